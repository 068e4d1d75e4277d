#pragma once
// Typing into a Linux peer with a Wayland desktop asks the user first. The sessions whose
// consent was given once: the prompt is not shown again for them until the control menu's
// reset or the session's page closes the session. By the session ID's text; process-wide,
// window thread. The consent a user asked to remember is the peer's option
// "allow-wayland-keyboard".
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

#include "ui_core/msgbox.hpp"

namespace ui_core {
class WindowContext;
}  // namespace ui_core
namespace ui_models {
class FFI;
}

namespace ui_remote {

// The peer option of the remembered consent.
inline constexpr const char* kAllowWaylandKeyboard = "allow-wayland-keyboard";

bool isWaylandKeyboardPromptSuppressedForConnection(const QString& session);
void setWaylandKeyboardPromptSuppressedForConnection(const QString& session);
void clearWaylandKeyboardPromptSuppressedForConnection(const QString& session);

// `allowed`: the peer's remembered consent; `linuxWayland`: the peer is a Linux Wayland desktop.
bool shouldShowWaylandKeyboardPrompt(bool allowed, const QString& session, bool linuxWayland);

// The page that explains why typing needs consent there; compiled in, opened in the browser.
inline constexpr const char* kWaylandKeyboardIssueUrl = "https://quillon.app/issues/wayland-keyboard-input";
// Opens it; false (logged) when the browser could not be started.
bool openWaylandKeyboardIssueUrl(ui_core::WindowContext& w);

// The prompt's state: OK runs the pending action once, then sets the session's keyboard
// input allowed, remembers the consent for the peer when asked, and suppresses the prompt
// for the session. While the action runs every control is disabled; an action that fails
// leaves the prompt open. Cancel drops the action. The message box's title, text and
// buttons are its own.
class WaylandKeyboardPromptModel : public ui_core::MessageBoxModel {
  Q_OBJECT
  Q_PROPERTY(QString whyLabel MEMBER whyLabel CONSTANT)
  Q_PROPERTY(QString rememberLabel MEMBER rememberLabel CONSTANT)
  Q_PROPERTY(bool remember READ remember NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
 public:
  using Pending = std::function<QFuture<void>()>;
  WaylandKeyboardPromptModel(ui_core::WindowContext& w, ui_models::FFI& ffi, QString session, QString peer,
                             Pending pending);
  ~WaylandKeyboardPromptModel() override;

  bool remember() const { return remember_; }
  bool busy() const { return busy_; }
  bool closed() const { return closed_; }

  Q_INVOKABLE void setRemember(bool on);
  Q_INVOKABLE void openWhy();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void enableAndContinue();
  // The dialog's future completed, by whatever path.
  void markClosed() { closed_ = true; }
  void attach(ui_core::Dialog& d);

  QString whyLabel, rememberLabel;

 signals:
  void changed();

 private:
  void closeDialog();
  void safeSetState(const std::function<void()>& change = {});
  void setKeyboardInputAllowed(bool on);
  void finish(bool remembered, bool persistFailed);

  QPointer<ui_core::WindowContext> w_;
  QPointer<ui_models::FFI> ffi_;
  QPointer<ui_core::Dialog> dialog_;
  QString session_, peer_;
  Pending pending_;
  bool remember_ = false, busy_ = false, closed_ = false;
  ui_core::DialogButtonModel *cancel_ = nullptr, *ok_ = nullptr;
};

// Opens the prompt on the session's dialog manager (neither a click beside it nor the back
// action closes it) and returns at once.
void showWaylandKeyboardInputWarningDialog(const QString& session, ui_models::FFI& ffi, const QString& peer,
                                           WaylandKeyboardPromptModel::Pending pending);

}  // namespace ui_remote

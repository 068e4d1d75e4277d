#pragma once
// The state of one terminal tab: its share of the peer's session, its TerminalModel
// registered there, the cell height its layout follows and whether its view may take the
// focus. The view draws it; the tab page makes and removes it with its tab.
#include <QMarginsF>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ui_core {
class DesktopTabController;
class Timer;
class WindowBus;
class WindowContext;
}  // namespace ui_core
namespace ui_models {
class FFI;
}

namespace ui_terminal {

class TerminalModel;

// The page's padding for a height: 14 left and right, 10 above and below, or, once a cell
// height is known and whole rows fit, the leftover height split above and below.
QMarginsF terminalPagePadding(double height, std::optional<double> cellHeight);

class TerminalPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool focusAllowed READ focusAllowed NOTIFY focusAllowedChanged)
  Q_PROPERTY(double cellHeight READ cellHeightOrZero NOTIFY cellHeightChanged)
 public:
  struct Args {
    QString id;
    std::optional<QString> password{};
    std::optional<bool> isSharedPassword{}, forceRelay{};
    std::optional<QString> connToken{};
    int terminalId = 1;
    QString tabKey{};
    // Given only when the window can take blocked clipboard writes.
    std::function<void(const QString&)> onClipboardWriteBlocked{};
    std::function<void(const QString&)> onClipboardWriteSucceeded{};
    // Where the model asks this window to restore the terminals the peer kept.
    ui_core::WindowBus* bus = nullptr;
  };

  // The page's start: the shared session, the model made and registered.
  TerminalPage(ui_core::WindowContext& w, ui_core::DesktopTabController& tabs, Args args,
               QObject* parent = nullptr);
  // The page's end: the model unregistered and disposed, the session released. The remote
  // terminal stays as the tab's close left it.
  ~TerminalPage() override;

  const QString& id() const { return args_.id; }
  int terminalId() const { return args_.terminalId; }
  const QString& tabKey() const { return args_.tabKey; }
  ui_models::FFI& ffi() { return *ffi_; }
  TerminalModel& model() { return *model_; }

  // After the page's first frame: names the window after the peer, then opens the
  // terminal at once on a session another tab already uses, or shows "Connecting..."
  // until the peer's information opens it.
  void shown();

  bool focusAllowed() const { return focus_allowed_; }
  std::optional<double> cellHeight() const { return cell_height_; }
  double cellHeightOrZero() const { return cell_height_.value_or(0); }
  Q_INVOKABLE QMarginsF padding(double height) const { return terminalPagePadding(height, cell_height_); }

 signals:
  void focusAllowedChanged();
  void cellHeightChanged();
  // The view should take the focus now (the page's tab is selected and it may).
  void focusRequested();

 private:
  void requestFocusIfSelected();
  bool selected() const;

  ui_core::WindowContext& w_;
  ui_core::DesktopTabController& tabs_;
  Args args_;
  std::shared_ptr<ui_models::FFI> ffi_;
  std::unique_ptr<TerminalModel> model_;
  bool focus_allowed_ = false;
  std::optional<double> cell_height_;
  std::unique_ptr<ui_core::Timer> focus_wait_, close_wait_;
  QMetaObject::Connection tab_state_;
};

}  // namespace ui_terminal

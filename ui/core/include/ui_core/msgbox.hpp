#pragma once
// Message boxes: the type's words decide the icon, the buttons and what OK does; the
// texts go through the message translation rule and show as plain text, with web
// addresses as links. Also the count-down button and the two close helpers.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/dialogs.hpp"
#include "ui_core/timers.hpp"

namespace ui_core {

class WindowContext;

// The view of every message box (a MessageBoxModel as its content).
inline const QUrl kMessageBoxView(QStringLiteral("qrc:/qt/qml/Quillon/Core/MessageBoxView.qml"));

// A dialog button; with `seconds` set it counts down once a second and, when `auto_press`
// is set, presses itself one tick after reaching 0.
class DialogButtonModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label READ label NOTIFY changed)
  Q_PROPERTY(bool outline MEMBER outline CONSTANT)
  Q_PROPERTY(bool danger MEMBER danger CONSTANT)
  Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
  Q_PROPERTY(int remaining READ remaining NOTIFY changed)
  Q_PROPERTY(QString glyph MEMBER glyph CONSTANT)
 public:
  DialogButtonModel(QString label, bool outline, std::function<void()> press)
      : outline(outline), base_label_(std::move(label)), press_(std::move(press)) {}
  // Starts the count-down (the timer belongs to the button).
  void count_down(TimerFactory& timers, int seconds, bool auto_press);

  QString label() const;
  bool enabled() const { return enabled_ && press_ != nullptr; }
  int remaining() const { return remaining_; }
  Q_INVOKABLE void press();
  // A button that follows a flag of its dialog (OK while the input is complete).
  void set_enabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit changed();
  }
  // Pressing once disables it (the Reconnect button).
  bool once = false;
  const bool outline;
  // Drawn red: a button that removes something.
  bool danger = false;
  // A glyph before the label: an SVG path on a 16 × 16 grid filled even-odd; none when empty.
  // Set before the button is shown.
  QString glyph;

 signals:
  void changed();

 private:
  void tick();
  QString base_label_;
  std::function<void()> press_;
  bool enabled_ = true;
  int remaining_ = -1;  // -1: no count-down
  bool auto_press_ = false;
  std::unique_ptr<Timer> timer_;
};

class MessageBoxModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
  Q_PROPERTY(QVariantList pieces MEMBER pieces CONSTANT)
  Q_PROPERTY(QString icon MEMBER icon CONSTANT)
  Q_PROPERTY(QString iconColour MEMBER icon_colour CONSTANT)
  Q_PROPERTY(QList<QObject*> buttons READ buttons CONSTANT)
 public:
  QString title, text, icon, icon_colour;
  QVariantList pieces;  // {text, link, target}
  std::vector<std::unique_ptr<DialogButtonModel>> owned;
  QList<QObject*> buttons() const;
  // Opens the link piece's target, only when it is a web address.
  Q_INVOKABLE void openLink(const QString& target);
  std::function<void(const QString&)> open_link;
};

struct MsgBoxArgs {
  QUuid session;
  QString type, title, text, link;
  std::function<void()> onSubmit;
  std::function<void(OverlayDialogManager&, const QUuid&, bool force_relay)> reconnect;
  std::optional<int> reconnectTimeout, submitTimeout;
};

// Fills a box's content from texts as they are shown: the type's icon in the window's
// look, the text in plain pieces and links; the buttons are the caller's.
void msgboxContent(MessageBoxModel& into, WindowContext& w, const QString& type,
                   const QString& title, const QString& text);
// The box's tag: session, type, title, text and link joined by "-".
QString msgbox_tag(const MsgBoxArgs& a);
void msgBox(WindowContext& w, OverlayDialogManager& dialogs, MsgBoxArgs args);
// A box with a title, a content model, given buttons; Escape closes it.
QFuture<QVariant> msgBoxCommon(WindowContext& w, OverlayDialogManager& dialogs,
                               const QString& title, std::unique_ptr<QObject> content, QUrl view);
// Closes the window's selected tab (or the tab of `id`); a terminal window closes itself.
void closeConnection(WindowContext& w, const std::optional<QString>& id = std::nullopt);
// The close request of a session window's toolbar: the connection-end note when the window
// asks for one (closing unless it reports the close cancelled), else a box that asks.
void clientClose(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs);

}  // namespace ui_core

#pragma once
// The entries of the session toolbar's menus, as records with their rules: an action entry,
// a check entry and a radio entry. Using one first re-sends the pointer's last position over
// the menu to the peer (ToolbarPointer), so that the peer's pointer is right again when the
// menu closes; an entry without an action is disabled and re-sends nothing. The menus
// themselves (the menus issue's items) build their rows from these. Window thread.
#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

namespace ui_models {
class FFI;
}

namespace ui_remote {

// The pointer's window position as the entries of an open menu last saw it, re-sent as a
// move without buttons when an entry is used; nothing is sent before a position is known.
class ToolbarPointer {
 public:
  using Send = std::function<void(QPointF)>;
  explicit ToolbarPointer(Send send) : send_(std::move(send)) {}
  // Through the session's input model.
  static ToolbarPointer of(ui_models::FFI& ffi);
  // A hover movement over an entry of a submenu.
  void track(QPointF windowPosition) { last_ = windowPosition; }
  void dismiss() const {
    if (last_ && send_) send_(*last_);
  }
  std::optional<QPointF> last() const { return last_; }

 private:
  Send send_;
  std::optional<QPointF> last_;
};

// An entry that runs an action; the menu closes when it is used.
struct ToolbarMenuButton {
  QString label;
  std::function<void()> onPressed;
  std::optional<QString> trailingIcon;
  bool enabled() const { return static_cast<bool>(onPressed); }
  // The icon after the label: its own, else in the product look the product menu icon of the
  // label's words (VqkMenuIcon names), none when there is none.
  std::optional<QString> icon(bool product) const;
  double iconSize(bool product) const;
  // Whether the menu closes.
  bool press(const ToolbarPointer& pointer) const;
};

// A check entry: used, it asks for the opposite of its value; the menu closes.
struct ToolbarCheckButton {
  QString label;
  bool value = false;
  std::function<void(bool)> onChanged;
  bool enabled() const { return static_cast<bool>(onChanged); }
  bool press(const ToolbarPointer& pointer) const;
};

// A radio entry of a group: checked while its value is the group's; used, it asks for its
// value; the pointer is re-sent and the menu closes only with `closeOnActivate`.
template <class T>
struct ToolbarRadioButton {
  QString label;
  T value{}, groupValue{};
  std::function<void(const T&)> onChanged;
  bool closeOnActivate = true;
  bool enabled() const { return static_cast<bool>(onChanged); }
  bool checked() const { return value == groupValue; }
  bool press(const ToolbarPointer& pointer) const {
    if (!onChanged) return false;
    if (closeOnActivate) pointer.dismiss();
    onChanged(value);
    return closeOnActivate;
  }
};

}  // namespace ui_remote

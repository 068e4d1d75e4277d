/*
 * Backs a switch with a getter and a setter that answer later. The stored value comes from the
 * getter, which is asked at construction and again after each set that was not cancelled.
 */
#include "ui_remote/menu_entry_switch.hpp"

#include "when_finished.hpp"

namespace ui_remote {

MenuEntrySwitch::MenuEntrySwitch(Getter getter, Setter setter, QString text, Options options,
                                 std::optional<Insets> padding)
    : MenuEntrySwitchBase(std::move(text), std::move(options), padding),
      getter_(std::move(getter)),
      setter_(std::move(setter)) {
  read();
}

void MenuEntrySwitch::read() {
  if (!getter_) return;
  whenFinished(this, getter_(), [this](QFuture<bool> f) {
    // A getter that failed or gave nothing leaves the value as it was.
    if (menuClosed() || f.isCanceled() || f.resultCount() == 0) return;
    const bool v = f.result();
    if (v != value_->value()) value_->set(v);
  });
}

void MenuEntrySwitch::setOption(std::optional<bool> value) {
  if (!value || !setter_) return;
  whenFinished(this, setter_(*value), [this](QFuture<void> f) {
    if (f.isCanceled()) return;
    // Reading back means that a set the system refused leaves the switch showing what the getter
    // reports.
    read();
  });
}

}  // namespace ui_remote

/*
 * Shows a boolean the caller shares, and stores the requested value in it once the setter
 * finishes, without reading anything back.
 */
#include "ui_remote/menu_entry_switch_sync.hpp"

#include <stdexcept>

#include "when_finished.hpp"

namespace ui_remote {

MenuEntrySwitchSync::MenuEntrySwitchSync(Setter setter, QString text, std::shared_ptr<ui_core::ObservableBool> value,
                                         Options options, std::optional<Insets> padding)
    : MenuEntrySwitchBase(std::move(text), std::move(options), padding), setter_(std::move(setter)), value_(std::move(value)) {
  // Rejected at construction because setOption() later dereferences the value unchecked.
  if (!value_) throw std::invalid_argument("MenuEntrySwitchSync: no value to show");
}

void MenuEntrySwitchSync::setOption(std::optional<bool> value) {
  if (!value || !setter_) return;
  const bool v = *value;
  whenFinished(this, setter_(v), [this, v](QFuture<void> f) {
    // A cancelled set leaves the shared value as it was.
    if (f.isCanceled()) return;
    if (v != value_->value()) value_->set(v);
  });
}

}  // namespace ui_remote

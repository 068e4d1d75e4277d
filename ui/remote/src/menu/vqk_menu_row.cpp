#include "ui_remote/vqk_menu_row.hpp"

#include <stdexcept>

#include "ui_remote/vqk_menu_icons.hpp"

namespace ui_remote {

VqkMenuRow::VqkMenuRow(LabelBuilder label, std::shared_ptr<ui_core::ObservableBool> enabled, std::function<void()> onTap,
                       std::shared_ptr<ui_core::ObservableBool> checked, bool destructive)
    : PopupMenuEntry(QStringLiteral("vqkRow")),
      enabled_(std::move(enabled)),
      on_tap_(std::move(onTap)),
      checked_(std::move(checked)),
      destructive_(destructive) {
  if (!enabled_) throw std::invalid_argument("VqkMenuRow: no enabled observable");
  const MenuContent content = label ? label(textStyle()) : MenuContent{};
  text_ = vqkMenuLabelOf(content).value_or(QString());
  if (const auto icon = vqkMenuIconFor(text_)) {
    icon_ = vqkIconName(*icon);
    icon_size_ = vqkMenuIconSize(*icon);
  }
  connect(enabled_.get(), &ui_core::ObservableBool::changed, this, &VqkMenuRow::enabledChanged);
  if (checked_) connect(checked_.get(), &ui_core::ObservableBool::changed, this, &VqkMenuRow::checkedChanged);
}

void VqkMenuRow::tap() {
  if (enabled() && on_tap_) on_tap_();
}

}  // namespace ui_remote

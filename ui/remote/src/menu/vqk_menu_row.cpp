#include "ui_remote/vqk_menu_row.hpp"

#include <stdexcept>

#include "ui_remote/vqk_menu_icons.hpp"

namespace ui_remote {

VqkMenuRow::VqkMenuRow(LabelBuilder label, std::shared_ptr<ui_core::ObservableBool> enabled, std::function<void()> onTap,
                       std::shared_ptr<ui_core::ObservableBool> checked, bool destructive)
    : PopupMenuEntry(QStringLiteral("vqkRow")),
      label_(std::move(label)),
      enabled_(std::move(enabled)),
      on_tap_(std::move(onTap)),
      checked_(std::move(checked)),
      destructive_(destructive) {
  if (!enabled_) throw std::invalid_argument("VqkMenuRow: no enabled observable");
  relabel();
  connect(enabled_.get(), &ui_core::ObservableBool::changed, this, [this] {
    emit enabledChanged();
    relabel();
  });
  if (checked_) connect(checked_.get(), &ui_core::ObservableBool::changed, this, &VqkMenuRow::checkedChanged);
}

void VqkMenuRow::relabel() {
  const MenuContent content = label_ ? label_(textStyle()) : MenuContent{};
  QString text = vqkMenuLabelOf(content).value_or(QString());
  QString icon;
  double size = icon_size_;
  if (on_trailing_) {
    icon = icon_;
  } else if (const auto found = vqkMenuIconFor(text)) {
    icon = vqkIconName(*found);
    size = vqkMenuIconSize(*found);
  }
  if (text == text_ && icon == icon_ && size == icon_size_) return;
  text_ = std::move(text);
  icon_ = std::move(icon);
  icon_size_ = size;
  emit textChanged();
}

void VqkMenuRow::setTrailing(const QString& icon, double scale, std::function<void()> onPressed) {
  on_trailing_ = std::move(onPressed);
  icon_ = icon;
  icon_size_ = kTrailingIconSize * scale;
}

void VqkMenuRow::tapTrailing() {
  if (enabled() && on_trailing_) on_trailing_();
}

void VqkMenuRow::tap() {
  if (enabled() && on_tap_) on_tap_();
}

}  // namespace ui_remote

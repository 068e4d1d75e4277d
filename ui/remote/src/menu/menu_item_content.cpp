#include "ui_remote/menu_item_content.hpp"

namespace ui_remote {

MenuItemContent::MenuItemContent(QString kind, bool hasCheck, std::optional<double> boxWidth, Insets padding)
    : kind_(std::move(kind)), has_check_(hasCheck), box_width_(boxWidth.value_or(-1)), padding_(padding) {}

void MenuItemContent::set(const State& s) {
  const State now{text_, greyed_, pressable_, checked_, check_enabled_};
  if (now == s) return;
  text_ = s.text;
  greyed_ = s.greyed;
  pressable_ = s.pressable;
  checked_ = s.checked;
  check_enabled_ = s.checkEnabled;
  emit changed();
}

void MenuItemContent::press() {
  if (pressable_ && onPress) onPress();
}

void MenuItemContent::pressTrailing() {
  if (pressable_ && onTrailing) onTrailing();
}

void MenuItemContent::check(bool on) {
  if (check_enabled_ && onCheck) onCheck(on);
}

}  // namespace ui_remote

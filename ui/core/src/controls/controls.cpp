#include "ui_core/controls.hpp"

#include <QQmlEngine>

#include <stdexcept>
#include <string>

#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

VqkMenuRowLook vqkMenuRowLook(bool dark, bool destructive, std::optional<bool> checked, bool hot, bool entry) {
  VqkMenuRowLook look;
  look.label = destructive ? kVqkDestructive : entry ? VqkPopupMenuStyle::label(dark) : VqkSet::label(dark);
  look.check = entry ? kVqkMenuEntryCheck : kVqkAccent;
  look.slot = !checked ? VqkMenuRowLook::Slot::None
              : *checked ? VqkMenuRowLook::Slot::Check
                         : VqkMenuRowLook::Slot::Empty;
  look.fill = hot ? VqkPopupMenuStyle::hot(dark) : qRgba(0, 0, 0, 0);
  return look;
}

VqkStyle::VqkStyle(Theme& theme) : theme_(&theme) {
  connect(&theme, &Theme::changed, this, &VqkStyle::changed);
}

VqkStyle* VqkStyle::create(QQmlEngine* engine, QJSEngine*) {
  WindowContext* w = WindowContext::of(engine);
  if (!w) return nullptr;
  // The engine owns it and deletes it with itself, before the window's theme.
  return new VqkStyle(w->theme());
}

bool VqkStyle::dark() const { return theme_ && theme_->dark(); }

QColor VqkStyle::comboBorder() const {
  const ColorThemeExtension ext = theme_ ? theme_->extension() : ColorThemeExtension::light();
  return QColor::fromRgba(ext.colours[ColorThemeExtension::comboBorder]);
}

QVariantMap VqkStyle::menuRow(bool destructive, const QVariant& checked, bool hot, bool entry) const {
  std::optional<bool> c;
  if (checked.isValid() && !checked.isNull()) c = checked.toBool();
  const VqkMenuRowLook look = vqkMenuRowLook(dark(), destructive, c, hot, entry);
  static constexpr const char* kSlots[] = {"none", "empty", "check"};
  return {{QStringLiteral("label"), QColor::fromRgba(look.label)},
          {QStringLiteral("slot"), QString::fromLatin1(kSlots[static_cast<int>(look.slot)])},
          {QStringLiteral("fill"), QColor::fromRgba(look.fill)},
          {QStringLiteral("check"), QColor::fromRgba(look.check)}};
}

ComboBox::ComboBox(QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString&)> onChanged, bool enabled, QObject* parent)
    : QObject(parent),
      keys_(std::move(keys)),
      values_(std::move(values)),
      on_changed_(std::move(onChanged)),
      enabled_(enabled) {
  if (keys_.size() != values_.size())
    throw std::invalid_argument("ComboBox: " + std::to_string(keys_.size()) + " keys but " +
                                std::to_string(values_.size()) + " display values");
  const qsizetype at = keys_.indexOf(initialKey);
  if (!values_.isEmpty()) current_ = values_[at < 0 ? 0 : at];
}

void ComboBox::setEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  emit enabledChanged();
}

void ComboBox::pick(const QString& value) {
  if (!enabled_ || value.isEmpty() || value == current_) return;
  const qsizetype at = values_.indexOf(value);
  if (at < 0) return;
  current_ = value;
  emit currentChanged();
  if (on_changed_) on_changed_(keys_[at]);
}

}  // namespace ui_core

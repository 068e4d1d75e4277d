/*
 * Builds one radio row per audio input, with the label shortened to fit and the full device name
 * kept as its value.
 */
#include "ui_remote/audio_input_menu.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>

namespace ui_remote {

QString elideMenuText(const QString& name, int maxWidth) {
  QFont font = QGuiApplication::font();
  // Widths are measured at 13 pixels, so the cut fits rows drawn at that size.
  font.setPixelSize(13);
  return QFontMetrics(font).elidedText(name, Qt::ElideRight, maxWidth);
}

MenuEntries audioInputRows(const ui_models::AudioDevicesInfo& info, std::function<void(const QString&)> choose,
                           const ToolbarMenuHooks& hooks, int maxWidth) {
  RadioMenus<QString> items;
  for (const QString& device : info.devices) {
    TRadioMenu<QString> item;
    item.label = elideMenuText(device, maxWidth);
    item.value = device;
    item.selectedValue = info.current;
    item.onChanged = choose;
    items.push_back(std::move(item));
  }
  return toolbarRows(items, hooks);
}

}  // namespace ui_remote

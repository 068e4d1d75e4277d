#include "ui_remote/popup_menu.hpp"

#include <algorithm>

namespace ui_remote {

PopupMenu::PopupMenu(PopupMenuEntries entries, QObject* parent)
    : QObject(parent), entries_(std::move(entries)), sizes_(entries_.size()) {}

PopupMenu::~PopupMenu() { closed(); }

QVariantList PopupMenu::entriesForView() const {
  QVariantList out;
  for (const auto& e : entries_) out.append(QVariant::fromValue(static_cast<QObject*>(e.get())));
  return out;
}

double PopupMenu::widest() const {
  double w = 0;
  for (const auto& s : sizes_)
    if (s) w = std::max(w, s->width());
  return w;
}

double PopupMenu::totalHeight() const {
  double h = 0;
  for (const auto& s : sizes_)
    if (s) h += s->height();
  return h;
}

void PopupMenu::setItemSize(int index, double width, double height) {
  if (index < 0 || index >= count()) return;
  const QSizeF size(width, height);
  auto& slot = sizes_[static_cast<size_t>(index)];
  if (slot == size) return;
  slot = size;
  emit itemSizesChanged();
}

void PopupMenu::closed() {
  if (closed_) return;
  closed_ = true;
  for (const auto& e : entries_) e->menuClosed();
}

}  // namespace ui_remote

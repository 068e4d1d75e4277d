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

void PopupMenu::setCurrentIndex(int index) {
  if (index < 0 || index >= count() || index == current_ || !entry(index)->usable()) return;
  current_ = index;
  emit currentIndexChanged();
}

bool PopupMenu::moveCurrent(bool down) {
  const int n = count();
  int at = current_ < 0 ? (down ? -1 : n) : current_;
  for (int tried = 0; tried < n; ++tried) {
    at = (at + (down ? 1 : n - 1)) % n;
    if (!entry(at)->usable()) continue;
    if (at != current_) {
      current_ = at;
      emit currentIndexChanged();
    }
    return true;
  }
  return false;
}

bool PopupMenu::useCurrent() {
  if (current_ < 0 || current_ >= count() || !entry(current_)->usable()) return false;
  entry(current_)->use();
  return true;
}

void PopupMenu::closed() {
  if (closed_) return;
  closed_ = true;
  for (const auto& e : entries_) e->menuClosed();
}

}  // namespace ui_remote

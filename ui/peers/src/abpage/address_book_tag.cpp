#include "ui_peers/address_book_tag.hpp"

#include <QColor>

namespace ui_peers {

AbTagChip abTagChip(const AbAccess& books, const QString& name, const QStringList& selection, bool showActionMenu,
                    const std::function<QString(const QString&)>& translate) {
  const bool untagged = name == AbAccess::kUntagged;
  AbTagChip c;
  c.name = name;
  c.label = untagged && translate ? translate(name) : name;
  c.color = books.getCurrentAbTagColor(name);
  c.selected = selection.contains(name);
  c.dot = !untagged;
  c.menu = showActionMenu && !untagged;
  return c;
}

QVariantMap toVariant(const AbTagChip& chip) {
  return {{"name", chip.name},
          {"label", chip.label},
          {"color", QColor::fromRgba(chip.color)},
          {"selected", chip.selected},
          {"dot", chip.dot},
          {"menu", chip.menu}};
}

QVariantList abTagChips(const AbAccess& books, const QStringList& names, const QStringList& selection,
                        bool showActionMenu, const std::function<QString(const QString&)>& translate) {
  QVariantList out;
  out.reserve(names.size());
  for (const QString& n : names) out << toVariant(abTagChip(books, n, selection, showActionMenu, translate));
  return out;
}

QStringList toggledTag(QStringList selection, const QString& name) {
  if (selection.contains(name)) selection.removeAll(name);
  else selection << name;
  return selection;
}

}  // namespace ui_peers

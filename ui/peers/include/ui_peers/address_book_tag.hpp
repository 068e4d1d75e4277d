#pragma once
// One address-book tag as a chip: its label, whether the given selection holds it, its
// colour from the current book, the dot before the label and whether it offers its menu.
// The reserved "Untagged" chip has no dot and never a menu. QML `AddressBookTag` draws the
// facts as a map (`toVariant`) and reports taps and menu requests back to its owner.
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include "ui_peers/books.hpp"

namespace ui_peers {

struct AbTagChip {
  QString name;
  // "Untagged" translated; any other name as stored.
  QString label;
  QRgb color = AbAccess::kUntaggedColor;
  bool selected = false;
  bool dot = false;
  bool menu = false;
};

AbTagChip abTagChip(const AbAccess& books, const QString& name, const QStringList& selection, bool showActionMenu,
                    const std::function<QString(const QString&)>& translate);
// {"name", "label", "color", "selected", "dot", "menu"}.
QVariantMap toVariant(const AbTagChip& chip);
// The chips of `names` in their order.
QVariantList abTagChips(const AbAccess& books, const QStringList& names, const QStringList& selection,
                        bool showActionMenu, const std::function<QString(const QString&)>& translate);

// A tap's new selection: the name leaves it when there, else joins it at the end.
QStringList toggledTag(QStringList selection, const QString& name);

}  // namespace ui_peers

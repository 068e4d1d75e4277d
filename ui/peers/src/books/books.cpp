#include "ui_peers/books.hpp"

#include "ui_core/rules.hpp"

namespace ui_peers {

const QString AbAccess::kUntagged = QStringLiteral("Untagged");
const QString NoBooks::kDummyName = QStringLiteral("dummpy");

QRgb AbAccess::getCurrentAbTagColor(const QString& tag) const {
  if (tag == kUntagged) return kUntaggedColor;
  const auto stored = tagColors();
  QList<QRgb> in_use;
  in_use.reserve(static_cast<qsizetype>(stored.size()));
  for (const auto& [name, colour] : stored) {
    if (name == tag) return colour;
    in_use << colour;
  }
  return ui_core::str2color2(tag, in_use);
}

bool AbAccess::currentIsPersonal() const {
  const QString name = currentName();
  return name == QLatin1String("My address book") || name == QLatin1String("Legacy address book");
}

}  // namespace ui_peers

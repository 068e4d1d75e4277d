#pragma once
// A platform's look on the product's peer cards and covers.
#include <QString>
#include <QVariantMap>

namespace ui_peers {

// Colours as "#RRGGBB".
struct VqkPeerVisual {
  QString label;
  QString asset;  // empty: a glyph instead
  QString light, dark;
  bool operator==(const VqkPeerVisual&) const = default;
  // By the lower-cased platform text, first match wins.
  static VqkPeerVisual forPlatform(const QString& platform);
  // {"label", "asset", "background"} for QML, the background of the theme.
  QVariantMap forQml(bool dark) const {
    return {{"label", label}, {"asset", asset}, {"background", dark ? this->dark : light}};
  }
};

}  // namespace ui_peers

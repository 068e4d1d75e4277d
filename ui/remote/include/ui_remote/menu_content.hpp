#pragma once
// What a menu entry's child builder makes: a small tree of texts, rows, columns and
// wrappers, enough for the label reading of the product rows. The views draw the label it
// holds as plain text.
#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace ui_remote {

// A text style of a menu label: the colour (unset: the theme's text colour), size, weight.
struct MenuTextStyle {
  std::optional<QColor> color;
  double size = 14;
  int weight = 400;
  bool operator==(const MenuTextStyle&) const = default;
};

struct MenuContent {
  enum class Kind { Text, RichText, Row, Column, Wrapper, Other };
  Kind kind = Kind::Text;
  // Text: the text; RichText: its plain text.
  QString text;
  MenuTextStyle style;
  std::vector<MenuContent> children;

  static MenuContent plain(QString text, MenuTextStyle style = {}) {
    return MenuContent{Kind::Text, std::move(text), std::move(style), {}};
  }
};

}  // namespace ui_remote

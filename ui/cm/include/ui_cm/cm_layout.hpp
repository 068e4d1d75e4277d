#pragma once
// Where the connection card and the side page (chat or file log) sit across the window's
// width: the card keeps 300 and shrinks by up to 50 before the side page gives way.
namespace ui_cm {

inline constexpr double kCardWidth = 300;
inline constexpr double kOpenWidth = 700;
inline constexpr double kMaxShrink = 50;

struct CmLayout {
  double card = 0;
  double side = 0;  // 0: no side page
  bool hasSide() const { return side > 0; }
  friend bool operator==(const CmLayout&, const CmLayout&) = default;
};

CmLayout cm_layout(double width);

}  // namespace ui_cm

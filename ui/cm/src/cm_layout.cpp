/*
 * Splits the window's width between the card and the side page, working from fixed widths and
 * keeping no state.
 */
#include "ui_cm/cm_layout.hpp"

namespace ui_cm {

CmLayout cm_layout(double width) {
  const bool wide = width > kCardWidth;
  double shrink = wide ? kOpenWidth - width : kCardWidth - width;
  // With 700 open and a limit of 50, a width of 680 gives shrink 20, so card 280 and side 400.
  if (shrink < 0 || shrink > kMaxShrink) shrink = 0;
  CmLayout l;
  l.card = kCardWidth - shrink;
  l.side = wide ? width - l.card : 0;
  return l;
}

}  // namespace ui_cm

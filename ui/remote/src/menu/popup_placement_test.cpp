// Where a popup menu's card lands: edges, above the top, right-to-left, sub-screens.
#include <gtest/gtest.h>

#include "ui_remote/popup_placement.hpp"

namespace ui_remote {
namespace {

TEST(PopupPlacement, CardsAreKeptInsideTheNearestSubScreen) {
  const QSizeF window(800, 600);
  const QSizeF card(200, 150);
  const Insets none{};
  const Insets safe{10, 20, 30, 40};
  const auto at = [&](double x, double y) { return RelativeRect::fromRect(QRectF(x, y, 0, 0), window); };
  const struct {
    const char* name;
    RelativeRect position;
    bool rtl;
    Insets padding;
    std::vector<QRectF> features;
    QPointF want;
  } cases[] = {
      {"open space: at the point, growing right and down", at(100, 100), false, none, {}, {100, 100}},
      {"near the right edge: pushed left to touch it", at(700, 100), false, none, {}, {600, 100}},
      {"near the right edge with padding: touches the safe edge", at(700, 100), false, safe, {}, {570, 100}},
      {"near the bottom: pushed up to touch it", at(100, 500), false, none, {}, {100, 450}},
      {"near the bottom with padding", at(100, 500), false, safe, {}, {100, 410}},
      {"above the top: on the safe top edge", at(100, -50), false, safe, {}, {100, 20}},
      {"left of the left edge: on the safe left edge", at(-40, 100), false, safe, {}, {10, 100}},
      {"bottom-right corner: both pushes", at(790, 590), false, none, {}, {600, 450}},
      // Right-to-left: the card's right edge on the position's right edge.
      {"right to left", RelativeRect::fromRect(QRectF(300, 100, 50, 20), window), true, none, {}, {150, 100}},
      {"right to left near the left edge", at(100, 100), true, none, {}, {0, 100}},
      // A hinge at x = 400: the card stays on the half nearest the position's centre.
      {"two halves, left one", at(350, 100), false, none, {QRectF(400, 0, 0, 600)}, {200, 100}},
      {"two halves, right one", at(420, 100), false, none, {QRectF(400, 0, 0, 600)}, {420, 100}},
      {"two halves, right one near its edge", at(700, 100), false, none, {QRectF(400, 0, 10, 600)}, {600, 100}},
      {"a wide hinge: right half starts after it", at(405, 100), false, none, {QRectF(400, 0, 10, 600)}, {410, 100}},
      {"a fold across: lower half", at(100, 310), false, none, {QRectF(0, 300, 800, 0)}, {100, 310}},
      {"a fold across: upper half, pushed up", at(100, 250), false, none, {QRectF(0, 300, 800, 0)}, {100, 150}},
  };
  for (const auto& c : cases) {
    PopupPlacementInput in{window, card, c.position, c.rtl, c.padding, c.features};
    EXPECT_EQ(popupMenuPosition(in), c.want) << c.name;
  }
}

TEST(PopupPlacement, SubScreensAndTheLargestCard) {
  EXPECT_EQ(popupSubScreens(QSizeF(800, 600), {}), std::vector<QRectF>{QRectF(0, 0, 800, 600)});
  EXPECT_EQ(popupSubScreens(QSizeF(800, 600), {QRectF(390, 0, 20, 600)}),
            (std::vector<QRectF>{QRectF(0, 0, 390, 600), QRectF(410, 0, 390, 600)}));
  // Equal distances: the first stays.
  PopupPlacementInput in{QSizeF(800, 600), QSizeF(100, 100), RelativeRect::fromRect(QRectF(400, 100, 0, 0), QSizeF(800, 600)),
                         false, {}, {QRectF(400, 0, 0, 600)}};
  EXPECT_EQ(popupMenuPosition(in), QPointF(300, 100));
  EXPECT_EQ(popupMenuMaxSize(QSizeF(800, 600), Insets{10, 20, 30, 40}), QSizeF(760, 540));
  EXPECT_EQ(popupMenuMaxSize(QSizeF(20, 20), Insets{10, 20, 30, 40}), QSizeF(0, 0));
}

}  // namespace
}  // namespace ui_remote

// The draggable divider in a real window: each move of a drag reports its horizontal step
// (also outside the divider, never limited), vertical moves report 0, hovering reports
// nothing; it draws its padded 1-wide line with the left-right resize cursor.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "recording_core.hpp"
#include "remote_items.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/draggable_divider.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

constexpr const char* kDividerRoot = R"(
import QtQuick
import QtQuick.Window
import Quillon.Remote
Window {
  width: 200; height: 120; visible: true; color: "white"
  property alias divider: divider
  DraggableDivider { id: divider; x: 100; y: 10; width: 2; height: 100; color: "#ff0000" }
}
)";

struct DividerWindow {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  DraggableDivider* divider = nullptr;
  std::vector<double> moves;
  bool open() {
    t = std::make_unique<ui_core::testing::TestWindow>("main", 5);
    register_remote_module();
    if (!t->show(kDividerRoot)) return false;
    divider = qvariant_cast<DraggableDivider*>(t->view->property("divider"));
    if (!divider) return false;
    divider->onPointerMove = [this](double dx) { moves.push_back(dx); };
    return true;
  }
  QWindow* win() const { return t->view.get(); }
};

TEST(DraggableDivider, ADragReportsEachHorizontalStepUntilTheRelease) {
  DividerWindow w;
  ASSERT_TRUE(w.open());
  // Hovering over it reports nothing.
  QTest::mouseMove(w.win(), QPoint(100, 50));
  QTest::mouseMove(w.win(), QPoint(101, 60));
  EXPECT_TRUE(w.moves.empty());

  QTest::mousePress(w.win(), Qt::LeftButton, {}, QPoint(101, 50));
  QTest::mouseMove(w.win(), QPoint(111, 50));
  QTest::mouseMove(w.win(), QPoint(106, 50));
  QTest::mouseMove(w.win(), QPoint(106, 90));      // straight down: 0
  QTest::mouseMove(w.win(), QPoint(190, 5));       // far outside it, unclamped
  QTest::mouseMove(w.win(), QPoint(3, 115));       // and back across the window
  QTest::mouseRelease(w.win(), Qt::LeftButton, {}, QPoint(3, 115));
  QTest::mouseMove(w.win(), QPoint(60, 60));       // after the release: nothing
  const std::vector<double> want{10, -5, 0, 84, -187};
  EXPECT_EQ(w.moves, want);
}

TEST(DraggableDivider, DrawsAPaddedOneWideLineWithTheResizeCursor) {
  DividerWindow w;
  ASSERT_TRUE(w.open());
  EXPECT_EQ(w.divider->cursor().shape(), Qt::SizeHorCursor);
  EXPECT_EQ(w.divider->implicitWidth(), 2);  // the line and 1 on its right
  ASSERT_TRUE(process_until([&] { return !w.t->view->grabWindow().isNull(); }, std::chrono::seconds(5)));
  const QImage grab = w.t->view->grabWindow();
  const qreal dpr = w.t->view->effectiveDevicePixelRatio();
  const auto at = [&](int x, int y) { return grab.pixelColor(QPointF(x * dpr, y * dpr).toPoint()); };
  EXPECT_EQ(at(100, 60), QColor(Qt::red));    // the line, on the left edge
  EXPECT_EQ(at(101, 60), QColor(Qt::white));  // the right padding
  EXPECT_EQ(at(100, 12), QColor(Qt::white));  // 4 above: top at 10 + 4
  EXPECT_EQ(at(100, 15), QColor(Qt::red));
  EXPECT_EQ(at(100, 107), QColor(Qt::white)); // 4 below: bottom at 110 - 4
  EXPECT_EQ(at(100, 104), QColor(Qt::red));
}

}  // namespace
}  // namespace ui_remote

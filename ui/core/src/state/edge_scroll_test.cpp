#include "ui_core/edge_scroll.hpp"

#include <gtest/gtest.h>

#include <QQuickWindow>

#include <vector>

#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

using std::chrono::microseconds;

struct FakeTicker : FrameTicker {
  Tick tick;
  int starts = 0;
  void start(Tick t) override {
    tick = std::move(t);
    ++starts;
  }
  void stop() override { tick = nullptr; }
  bool running() const override { return static_cast<bool>(tick); }
  void step(microseconds at) { tick(at); }
};

TEST(EdgeScroll, EachFrameMovesByTheVelocityScaledToItsWholeMilliseconds) {
  FakeTicker ticker;
  std::vector<QPointF> moves;
  EdgeScrollFallbackState s([&](QPointF p) { moves.push_back(p); }, ticker);
  s.velocity = QPointF(10, -5);
  s.start();
  ticker.step(microseconds(1000));  // the first tick only sets the clock
  EXPECT_TRUE(moves.empty());
  ticker.step(microseconds(17999));  // 16.999 ms: 16 whole
  ticker.step(microseconds(18500));  // 0.5 ms: no move
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_NEAR(moves[0].x(), 10 * 16 * 0.1 / 16.666666666666668, 1e-12);
  EXPECT_NEAR(moves[0].y(), -5 * 16 * 0.1 / 16.666666666666668, 1e-12);
  EXPECT_EQ(moves[1], QPointF(0, 0));
  s.start();  // already running: not restarted
  EXPECT_EQ(ticker.starts, 1);
  s.stop();
  s.start();  // a new start forgets the old clock
  ticker.step(microseconds(500));
  EXPECT_EQ(moves.size(), 2u);
  ticker.step(microseconds(2500));
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_NEAR(moves[2].x(), 10 * 2 * 0.1 / 16.666666666666668, 1e-12);
}

TEST(EdgeScroll, AQuickWindowTicksEveryFrameUntilStopped) {
  testing::gui_app();
  QQuickWindow window;
  window.resize(100, 100);
  window.show();
  ASSERT_TRUE(testing::process_until([&] { return window.isExposed(); }, std::chrono::seconds(5)));
  QuickFrameTicker ticker(&window);
  std::vector<microseconds> ticks;
  ticker.start([&](microseconds t) { ticks.push_back(t); });
  EXPECT_TRUE(testing::process_until([&] { return ticks.size() >= 3; }, std::chrono::seconds(10)));
  EXPECT_LE(ticks.front(), ticks.back());
  ticker.stop();
  EXPECT_FALSE(ticker.running());
  const auto seen = ticks.size();
  // Two more frames drawn, none of them ticked.
  int frames = 0;
  QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [&] {
    if (++frames < 2) window.update();
  });
  window.update();
  EXPECT_TRUE(testing::process_until([&] { return frames >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(ticks.size(), seen) << "no tick after stop";
}

}  // namespace
}  // namespace ui_core

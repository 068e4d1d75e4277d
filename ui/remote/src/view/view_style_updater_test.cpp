// The view style updater: layouts within a frame, on a ticker the test draws, and in a
// shown window offscreen; each update asks the session for its view style and tells the
// input model the size.
#include <gtest/gtest.h>

#include <QQuickWindow>

#include <cmath>
#include <vector>

#include "recording_core.hpp"
#include "ui_core/edge_scroll.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/view_style_updater.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

struct SeenSizes : ui_models::RelativeMouse {
  explicit SeenSizes(std::vector<QSizeF>& sizes) : sizes_(sizes) {}
  void updateImageWidgetSize(QSizeF s) override { sizes_.push_back(s); }
  std::vector<QSizeF>& sizes_;
};

struct DrawnTicker : ui_core::FrameTicker {
  Tick tick;
  void start(Tick t) override { tick = std::move(t); }
  void stop() override { tick = nullptr; }
  bool running() const override { return static_cast<bool>(tick); }
};

struct Updater {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t->w);
  std::vector<QSizeF> sizes;
  std::unique_ptr<ViewStyleUpdater> updater = std::make_unique<ViewStyleUpdater>();
  DrawnTicker* ticker = nullptr;
  Updater() {
    ffi->inputModel()->setRelativeMouse(std::make_unique<SeenSizes>(sizes));
    auto owned = std::make_unique<DrawnTicker>();
    ticker = owned.get();
    updater->setFrameTicker(std::move(owned));
    updater->setModels(ffi->canvasModel(), ffi->inputModel());
  }
  ~Updater() {
    updater.reset();
    ffi.reset();
    t.reset();
  }
  void frame() {
    if (ticker->tick) {
      auto tick = ticker->tick;
      tick(std::chrono::microseconds(16'000));
    }
  }
  std::size_t styled() {
    QCoreApplication::processEvents();
    return core.calls_of("sessionGetViewStyle").size();
  }
};

TEST(ViewStyleUpdater, LayoutsWithinAFrameUpdateOnceWithTheLastSize) {
  struct Layout {
    double width, height, ratio;
  };
  struct Case {
    const char* name;
    std::vector<Layout> before;  // laid out and drawn first
    std::vector<Layout> layouts;  // then these within one frame
    std::vector<QSizeF> updated;
  };
  const double inf = INFINITY;
  const Case cases[] = {
      {"a first layout", {}, {{800, 600, 1}}, {QSizeF(800, 600)}},
      {"three in a frame: one update, the last size",
       {},
       {{800, 600, 1}, {810, 600, 1}, {820, 610, 1}},
       {QSizeF(820, 610)}},
      {"the same size and ratio again: nothing", {{800, 600, 1}}, {{800, 600, 1}, {800, 600, 1}}, {}},
      {"the ratio alone: an update", {{800, 600, 1}}, {{800, 600, 2}}, {QSizeF(800, 600)}},
      {"an infinite width: nothing", {}, {{inf, 600, 1}}, {}},
      {"a height not a number: nothing", {{800, 600, 1}}, {{800, NAN, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Updater u;
    for (const Layout& l : c.before) {
      u.updater->layout(QSizeF(l.width, l.height), l.ratio);
      u.frame();
    }
    const std::size_t styled = u.styled();
    u.sizes.clear();
    for (const Layout& l : c.layouts) u.updater->layout(QSizeF(l.width, l.height), l.ratio);
    EXPECT_EQ(u.sizes.size(), 0u) << "before the frame";
    u.frame();
    EXPECT_EQ(u.sizes, c.updated);
    EXPECT_EQ(u.styled() - styled, c.updated.size());
    EXPECT_FALSE(u.updater->updateScheduled());
  }
}

TEST(ViewStyleUpdaterOffscreen, TheItemsGeometryUpdatesAfterTheWindowsFrame) {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t("remote", 3, &clock);
  ASSERT_TRUE(t.show());
  auto ffi = std::make_shared<ui_models::FFI>(*t.w);
  std::vector<QSizeF> sizes;
  ffi->inputModel()->setRelativeMouse(std::make_unique<SeenSizes>(sizes));
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  {
    ViewStyleUpdater updater(page);
    updater.setModels(ffi->canvasModel(), ffi->inputModel());
    updater.setSize(QSizeF(640, 400));
    updater.setSize(QSizeF(700, 420));
    EXPECT_TRUE(sizes.empty());
    ASSERT_TRUE(process_until([&] { return !sizes.empty(); }));
    EXPECT_EQ(sizes, std::vector<QSizeF>{QSizeF(700, 420)});
    EXPECT_EQ(core.calls_of("sessionGetViewStyle").size(), 1u);
  }
  // An updater that goes before its frame updates nothing.
  sizes.clear();
  {
    ViewStyleUpdater updater(page);
    updater.setModels(ffi->canvasModel(), ffi->inputModel());
    updater.setSize(QSizeF(500, 300));
    ASSERT_TRUE(updater.updateScheduled());
  }
  int swapped = 0;
  auto c = QObject::connect(t.view.get(), &QQuickWindow::frameSwapped, t.view.get(), [&] {
    if (++swapped < 3) t.view->update();
  });
  t.view->update();
  ASSERT_TRUE(process_until([&] { return swapped >= 3; }));
  QObject::disconnect(c);
  EXPECT_TRUE(sizes.empty());
  ffi.reset();
}

}  // namespace
}  // namespace ui_remote

// 1080p frames per second through a session's image view with all its layers (the scroll
// views, the pointer and touch regions, the cursor region and the painted cursor, the
// preview capture) against the same session container feeding one bare FrameView. Both
// lend the same 1920 × 1080 BGRA frame from a core that answers at once and draw it in the
// same offscreen window, so what is measured is the view's own cost per frame.
//
// RATIO remote_page_fps_vs_bare_frame_view = frames per second through the image view /
// frames per second of the bare view (higher is better; the target is 0.9 or more).
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "bridge/frame_view.hpp"
#include "common/lending_session.hpp"
#include "common/ratio.hpp"
#include "testing/testing.hpp"
#include "ui_remote/image_view.hpp"

namespace {

using ui_core::testing::process_until;

constexpr int kWidth = 1920, kHeight = 1080;

struct Env : quillon_bench::LendingSession {
  QQuickItem* page = nullptr;
  quillon_testing::TempDir previews;  // where the views leave their previews

  Env() : LendingSession(kWidth, kHeight, "Windows") {
    page = qvariant_cast<QQuickItem*>(t->view->property("page"));
    if (!page) page = t->view->contentItem();
    // A first frame: the views show pictures, not the waiting display.
    frame([] { return true; });
  }
  // One frame delivered and decoded; `shown` tells when the view under test has it.
  bool frame(const std::function<bool()>& shown) { return post(rgba()) && process_until(shown); }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

bridge::FrameView* frame_view(const ui_remote::ImageView& v) {
  if (v.frames().empty()) return nullptr;
  return v.frames().begin()->second->findChild<bridge::FrameView*>(QStringLiteral("frameView"));
}

// One frame: delivered, decoded, announced through the view's layers, the window's events
// run once (drawing when a frame of the window is due, as for the bare view).
void BM_image_view_frames_1080p(benchmark::State& st) {
  Env& e = env();
  ui_remote::ImageView view(e.t->w->engine(), *e.ffi, e.page, 0);
  view.capture()->setDirectory(e.previews.path());
  view.cursorPainted.set(true);
  e.ffi->canvasModel()->applyViewStyle(QStringLiteral("adaptive"), 1, false);
  bridge::FrameView* shown = nullptr;
  if (!process_until([&] { return (shown = frame_view(view)) != nullptr && !view.waiting(); }))
    st.SkipWithError("no picture");
  for (auto _ : st) {
    const int before = shown ? shown->frameCount() : 0;
    if (!shown || !e.frame([&] { return shown->frameCount() != before; }))
      st.SkipWithError("no frame");
    QCoreApplication::processEvents();
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_bare_frame_view_frames_1080p(benchmark::State& st) {
  Env& e = env();
  bridge::FrameView bare;
  bare.setSource(&e.ffi->imageModel()->source());
  bare.setParentItem(e.page);
  bare.setSize(e.page->size());
  for (auto _ : st) {
    const int before = bare.frameCount();
    if (!e.frame([&] { return bare.frameCount() != before; })) st.SkipWithError("no frame");
    QCoreApplication::processEvents();
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_image_view_frames_1080p)->Repetitions(10)->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_frame_view_frames_1080p)
    ->Repetitions(10)
    ->MinTime(0.3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Frames per second are the inverse of the time per frame: anchor time / our time.
  quillon_bench::add_ratio("remote_page_fps_vs_bare_frame_view",
                           "BM_image_view_frames_1080p/min_time:0.300/repeats:10_median",
                           "BM_bare_frame_view_frames_1080p/min_time:0.300/repeats:10_median",
                           quillon_bench::Better::Higher,
                           "frames per second, ours / anchor; target >= 0.9");
  return quillon_bench::run_interleaved(argc, argv);
}

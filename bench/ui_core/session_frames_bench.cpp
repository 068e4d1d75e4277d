// 1080p frames per second through a session's container (the stream item routed by the
// FFI, the image model's frame source, a FrameView in an offscreen window) against the
// frame source alone (FrameSource::onItem) feeding the same kind of view. Both lend the
// same 1920 × 1080 BGRA frame from a core that answers at once, so what is measured is the
// UI's own cost per frame.
//
// RATIO session_frames_1080p = frames per second through the FFI / frames per second of
// the bare frame source (higher is better; the target is 0.9 or more).
#include <benchmark/benchmark.h>

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

#include "bridge/frame_view.hpp"
#include "common/lending_session.hpp"
#include "common/ratio.hpp"

namespace {

using ui_core::testing::process_until;

constexpr int kWidth = 1920, kHeight = 1080;

struct Env : quillon_bench::LendingSession {
  std::unique_ptr<bridge::FrameView> ours, anchor_view;
  std::unique_ptr<bridge::FrameSource> anchor;

  Env() : LendingSession(kWidth, kHeight, "Linux") {
    anchor = std::make_unique<bridge::FrameSource>(ffi->impl(), QUuid::createUuid());
    anchor->setReported(0, QSize(kWidth, kHeight));
    QQuickItem* page = t->view->contentItem();
    ours = view_of(&ffi->imageModel()->source(), page);
    anchor_view = view_of(anchor.get(), page);
  }
  ~Env() {
    ours.reset();
    anchor_view.reset();
    anchor.reset();
  }
  static std::unique_ptr<bridge::FrameView> view_of(bridge::FrameSource* source, QQuickItem* page) {
    auto v = std::make_unique<bridge::FrameView>();
    v->setSource(source);
    v->setParentItem(page);
    v->setSize(QSizeF(640, 360));
    return v;
  }
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

// One frame: delivered, decoded into the view's picture, the window's events run once.
void BM_ffi_frames_1080p(benchmark::State& st) {
  Env& e = env();
  for (auto _ : st) {
    const int before = e.ours->frameCount();
    if (!e.post(quillon_bench::LendingSession::rgba())) st.SkipWithError("stream closed");
    if (!process_until([&] { return e.ours->frameCount() != before; })) st.SkipWithError("no frame");
    QCoreApplication::processEvents();
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_frame_source_frames_1080p(benchmark::State& st) {
  Env& e = env();
  const bridge::EventToUI rgba{bridge::EventToUI::Rgba{0}};
  for (auto _ : st) {
    const int before = e.anchor_view->frameCount();
    e.anchor->onItem(rgba);
    if (!process_until([&] { return e.anchor_view->frameCount() != before; })) st.SkipWithError("no frame");
    QCoreApplication::processEvents();
  }
  st.SetItemsProcessed(st.iterations());
}

}  // namespace

BENCHMARK(BM_ffi_frames_1080p)->Repetitions(10)->MinTime(0.3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_frame_source_frames_1080p)->Repetitions(10)->MinTime(0.3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // Frames per second are the inverse of the time per frame: anchor time / our time.
  quillon_bench::add_ratio("session_frames_1080p", "BM_ffi_frames_1080p/min_time:0.300/repeats:10_median",
                           "BM_frame_source_frames_1080p/min_time:0.300/repeats:10_median",
                           quillon_bench::Better::Higher, "frames per second, ours / anchor; target >= 0.9");
  return quillon_bench::run_interleaved(argc, argv);
}

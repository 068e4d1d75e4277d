// The snapshot a session view leaves when it closes: PreviewCapture painting a 1920 x 1080
// view's last frame at the preview scale (960 x 540) on the window's thread, against
// QImage::scaled of the same frame to 960 x 540 with smooth scaling. Offscreen, the frame a
// loopback session of the stand-in core sent.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <memory>

#include "bridge/frame_view.hpp"
#include "common/ratio.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"
#include "ui_core/previews.hpp"

namespace {

struct Env {
  Env() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    app = std::make_unique<QGuiApplication>(argc, argv);
    core.install();
    impl = std::make_unique<bridge::CorvellaImpl>(window);
    source = std::make_unique<bridge::FrameSource>(*impl, id);
    source->setReported(0, QSize(1920, 1080));
    (void)impl->sessionAddSync(id, QStringLiteral("one"), false, false, false, false, false, QString(), false,
                               QString(), false, std::nullopt);
    stream = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(impl->sessionStart(id, QStringLiteral("one")));
    stream->listen([this](const bridge::EventToUI& e) { source->onItem(e); }, [](std::exception_ptr) {}, [] {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (source->frames(0) == 0 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    capture.setSize({1920, 1080});
    view = std::make_unique<bridge::FrameView>(&capture);
    view->setSize({1920, 1080});
    view->setSource(source.get());
    capture.registerView(view.get());
  }

  int argc = 1;
  char name[24] = "preview_capture_bench";
  char* argv[2] = {name, nullptr};
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<QGuiApplication> app;
  core_standin::StandinCore core{*core_standin::parse_scenario(
      R"({"peers": [{"id": "one", "displays": [{"width": 1920, "height": 1080}]}]})")};
  bridge::BridgeWindow window;
  std::unique_ptr<bridge::CorvellaImpl> impl;
  QUuid id = QUuid::createUuid();
  std::unique_ptr<bridge::FrameSource> source;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream;
  ui_core::PreviewCapture capture;
  std::unique_ptr<bridge::FrameView> view;
};

Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_preview_capture(benchmark::State& st) {
  Env& e = env();
  if (e.source->frames(0) == 0) st.SkipWithError("no frame");
  for (auto _ : st) {
    QImage shot = e.capture.snapshot();
    if (shot.size() != QSize(960, 540)) st.SkipWithError("not 960 x 540");
    benchmark::DoNotOptimize(shot.constBits());
  }
}

void BM_qimage_smooth_scaled(benchmark::State& st) {
  Env& e = env();
  const QImage frame = e.source->image(0);
  if (frame.size() != QSize(1920, 1080)) st.SkipWithError("no frame");
  for (auto _ : st) {
    QImage shot = frame.scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    benchmark::DoNotOptimize(shot.constBits());
  }
}

}  // namespace

BENCHMARK(BM_preview_capture)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_qimage_smooth_scaled)->Unit(benchmark::kMillisecond)->Repetitions(10);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("preview_capture", "BM_preview_capture/repeats:10_median",
                           "BM_qimage_smooth_scaled/repeats:10_median", quillon_bench::Better::Lower,
                           "a 1920 x 1080 view's preview snapshot vs QImage::scaled(960, 540, smooth)");
  return quillon_bench::run_interleaved(argc, argv);
}

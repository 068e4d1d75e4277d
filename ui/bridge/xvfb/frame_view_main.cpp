// The frame view over the loopback peer, on a virtual display: lent frames through the
// hand-over, a pixel-buffer texture the core writes into, and a GPU texture drawn in GL
// (Mesa's software GL on the virtual display). Each path ends in the view's window
// showing the picture's red block top-left. Exits 77, a skip, without a display.
#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "bridge/frame_view.hpp"
#include "bridge/gpu_texture.hpp"
#include "core_frames/pattern.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace bridge {
namespace {

bool process_until(const std::function<bool()>& done,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

bool is_red(QRgb px) { return qRed(px) > 200 && qGreen(px) < 60 && qBlue(px) < 60; }

// The red block's middle row, left of the "R": red in a correct picture.
QPoint red_spot(QSize frame) {
  const core_frames::Square b = core_frames::red_block(frame.width(), frame.height());
  return {b.x + b.size / 8, b.y + b.size / 2};
}

constexpr const char* kViewQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Bridge
Window {
  width: 660; height: 380; visible: true; color: "black"
  property alias frame: frame
  FrameDisplay { id: frame; objectName: "frame"; x: 10; y: 10; width: 640; height: 360 }
}
)";

// The stand-in core with one peer, a window's session to it, and a window with the view.
struct Fixture : ::testing::Test {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<BridgeWindow> window;
  std::unique_ptr<CorvellaImpl> impl;
  std::unique_ptr<GpuTextureRenderer> gpu;
  std::unique_ptr<FrameSource> source;
  std::unique_ptr<BridgeStream<EventToUI>> stream;
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> view;
  QUuid id = QUuid::createUuid();
  int rgba_items = 0;

  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(
        R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})");
    ASSERT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    gpu = std::make_unique<GpuTextureRenderer>();
    window = std::make_unique<BridgeWindow>();
    impl = std::make_unique<CorvellaImpl>(*window);
    source = std::make_unique<FrameSource>(*impl, id, gpu.get());
    source->setReported(0, QSize(640, 360));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(kViewQml, QUrl(QStringLiteral("qrc:/test/view.qml")));
    view.reset(qobject_cast<QQuickWindow*>(c.create()));
    ASSERT_TRUE(view) << c.errorString().toStdString();
    frame()->setProperty("source", QVariant::fromValue<QObject*>(source.get()));
    ASSERT_TRUE(process_until([&] { return view->isExposed(); }));
    (void)impl->sessionAddSync(id, "one", false, false, false, false, false, QString(), false,
                               QString(), false, std::nullopt);
    stream = std::make_unique<BridgeStream<EventToUI>>(impl->sessionStart(id, "one"));
    stream->listen(
        [this](const EventToUI& e) {
          if (std::holds_alternative<EventToUI::Rgba>(e.v)) ++rgba_items;
          source->onItem(e);
        },
        [](std::exception_ptr) {}, [] {});
  }
  void TearDown() override {
    source.reset();  // its textures unregistered first
    if (impl) (void)impl->sessionClose(id);
    process_until([] { return false; }, std::chrono::seconds(0));
    stream.reset();
    view.reset();
    impl.reset();
    window.reset();
    gpu.reset();
    core.reset();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
  QQuickItem* frame() { return view->property("frame").value<QQuickItem*>(); }
  QObject* frame_view() { return frame()->findChild<QObject*>("frameView"); }
  // The window as drawn: the view's red spot for a 640x360 picture.
  bool window_shows_red() {
    const QImage shot = view->grabWindow();
    const QPoint spot = red_spot(QSize(640, 360)) + QPoint(10, 10);
    return !shot.isNull() && is_red(shot.pixel(spot * shot.width() / view->width()));
  }
  bool frames_beyond(std::uint64_t n) {
    return process_until([&] { return source->frames(0) > n; });
  }
};

TEST_F(Fixture, LentFramesAreDrawnAndEachGivenBack) {
  ASSERT_TRUE(frames_beyond(2));
  EXPECT_FALSE(frame_view()->property("waiting").toBool());
  EXPECT_EQ(frame_view()->property("path").toString(), "pixels");
  const QImage img = source->image(0);
  ASSERT_EQ(img.size(), QSize(640, 360));
  EXPECT_TRUE(is_red(img.pixel(red_spot(img.size()))));  // not blue: no swizzle
  EXPECT_TRUE(process_until([&] { return window_shows_red(); }));
  // Frames keep coming: each was given back, or the core would announce no next one.
  const int items = rgba_items;
  EXPECT_TRUE(process_until([&] { return rgba_items > items + 3; }));
  // After "close" no item is taken; the core frees what it still lent.
  source->closed();
  const std::uint64_t at_close = source->frames(0);
  process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(source->frames(0), at_close);
}

TEST_F(Fixture, APixelBufferTextureTheCoreWritesIsShownAndGoesBackToLentFrames) {
  ASSERT_TRUE(frames_beyond(0));
  ASSERT_TRUE(source->usePixelBufferTexture(0));
  ASSERT_TRUE(process_until([&] { return source->path(0) == FramePath::PixelBuffer; }));
  const std::uint64_t at = source->frames(0);
  ASSERT_TRUE(frames_beyond(at + 2));  // written again and again, no rgba items needed
  EXPECT_EQ(frame_view()->property("path").toString(), "pixel-buffer texture");
  EXPECT_TRUE(is_red(source->image(0).pixel(red_spot(QSize(640, 360)))));
  EXPECT_TRUE(process_until([&] { return window_shows_red(); }));
  // Unregistered: the core no longer writes into it, and lends frames again.
  source->removeTexture(0);
  EXPECT_EQ(source->path(0), FramePath::Pixels);
  const int items = rgba_items;
  EXPECT_TRUE(process_until([&] { return rgba_items > items + 2; }));
}

TEST_F(Fixture, AGpuTextureIsDrawnInGlAndShownByTheSceneGraph) {
  if (!gpu->available() || view->rendererInterface()->graphicsApi() != QSGRendererInterface::OpenGL)
    GTEST_SKIP() << "no shared GL context on this display";
  EXPECT_TRUE(impl->mainHasGpuTextureRender());
  ASSERT_TRUE(frames_beyond(0));
  ASSERT_TRUE(source->useGpuTexture(0));
  ASSERT_TRUE(process_until([&] { return source->path(0) == FramePath::Gpu; }));
  const std::uint64_t at = source->frames(0);
  ASSERT_TRUE(frames_beyond(at + 2));
  EXPECT_EQ(frame_view()->property("path").toString(), "GPU texture");
  // What the texture holds, read back from GL: the picture, red block top-left.
  const QImage held = source->gpuTexture(0)->read_back();
  ASSERT_EQ(held.size(), QSize(640, 360));
  EXPECT_TRUE(is_red(held.pixel(red_spot(held.size()))));
  EXPECT_TRUE(process_until([&] { return window_shows_red(); }));
  source->removeTexture(0);
  EXPECT_EQ(source->path(0), FramePath::Pixels);
  const int items = rgba_items;
  EXPECT_TRUE(process_until([&] { return rgba_items > items + 2; }));
}

TEST_F(Fixture, WithoutTheGpuRendererGpuTextureItemsChangeNothing) {
  ASSERT_TRUE(frames_beyond(0));
  FrameSource plain(*impl, id, nullptr);
  EXPECT_FALSE(plain.useGpuTexture(0));
  plain.onItem(EventToUI{EventToUI::Texture{0, true}});
  EXPECT_EQ(plain.path(0), FramePath::Pixels);
  EXPECT_EQ(plain.frames(0), 0u);
  // A texture item that names the pixel buffer is taken.
  plain.onItem(EventToUI{EventToUI::Texture{0, false}});
  EXPECT_EQ(plain.frames(0), 1u);
}

}  // namespace
}  // namespace bridge

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!std::getenv("DISPLAY")) return 77;
  // The X display and its GL, whatever platform the environment names for other tests;
  // the GPU textures' context shares its textures with the windows' ones.
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("QT_QUICK_BACKEND");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QGuiApplication app(argc, argv);
  bridge::register_qml_types();
  return RUN_ALL_TESTS();
}

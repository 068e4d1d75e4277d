// For a person: loopback sessions drawn on a virtual display, each display in a frame
// view of its own that takes every frame through the hand-over (or, for two, a
// pixel-buffer texture and a GPU texture the core draws into), shot into
// build/ui-screenshots/loopback/: the red "R" top-left, the crosshair after a pointer
// move made with xdotool, two displays of one session side by side, the texture paths,
// and a peer that sends no frames ("waiting for image"). Exits 77, a skip, without a
// display.
#include <QGuiApplication>
#include <QHoverEvent>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bridge/frame_view.hpp"
#include "bridge/gpu_texture.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"

namespace {

// The views of one window: each display of each session in a FrameDisplay.
constexpr const char* kFramesQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Bridge
Window {
  title: "loopback frames"
  x: 0; y: 0; width: 1280; height: 1140; visible: true; color: "#202020"
}
)";

constexpr const char* kDisplayQml = R"(
import Quillon.Bridge
FrameDisplay {}
)";

struct Session {
  // Each session as its own window of the app would have it: its source, and a view per
  // display at its place.
  Session(QQmlEngine& engine, QQuickItem* root, const QString& peer, std::vector<QRectF> places,
          std::vector<QSize> reported, bridge::GpuTextureRenderer* gpu)
      : impl(window), id(QUuid::createUuid()), source(impl, id, gpu) {
    QQmlComponent c(&engine);
    c.setData(kDisplayQml, QUrl(QStringLiteral("qrc:/gallery/display.qml")));
    for (std::size_t d = 0; d < places.size(); ++d) {
      source.setReported(static_cast<int>(d), reported[d]);
      auto* v = qobject_cast<QQuickItem*>(c.createWithInitialProperties(
          {{"source", QVariant::fromValue<QObject*>(&source)}, {"display", static_cast<int>(d)}}));
      if (!v) {
        std::fprintf(stderr, "%s\n", qPrintable(c.errorString()));
        continue;
      }
      v->setParentItem(root);
      v->setPosition(places[d].topLeft());
      v->setSize(places[d].size());
      views.emplace_back(v);
      pointers.push_back(std::make_unique<Pointer>(v, impl, id, reported[d]));
    }
    (void)impl.sessionAddSync(id, peer, false, false, false, false, false, QString(), false,
                              QString(), false, std::nullopt);
    stream = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(impl.sessionStart(id, peer));
    stream->listen([this](const bridge::EventToUI& e) { source.onItem(e); },
                   [](std::exception_ptr) {}, [] {});
    if (places.size() > 1) {
      QList<std::int32_t> all;
      for (std::size_t d = 0; d < places.size(); ++d) all.push_back(static_cast<std::int32_t>(d));
      (void)impl.sessionSwitchDisplay(id, all);
    }
  }
  // The pointer in the display's own pixels goes to the peer, which draws its crosshair.
  struct Pointer : QObject {
    Pointer(QQuickItem* view, bridge::CorvellaImpl& impl, QUuid session, QSize reported)
        : view_(view), impl_(impl), session_(session), reported_(reported) {
      view->setAcceptHoverEvents(true);
      view->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() != QEvent::HoverMove) return false;
      auto* h = static_cast<QHoverEvent*>(e);
      const double sx = reported_.width() / view_->width(),
                   sy = reported_.height() / view_->height();
      const nlohmann::json msg{
          {"x", std::to_string(static_cast<int>(h->position().x() * sx))},
          {"y", std::to_string(static_cast<int>(h->position().y() * sy))}};
      (void)impl_.sessionSendMouse(session_, QString::fromStdString(msg.dump()));
      return false;
    }
    QQuickItem* view_;
    bridge::CorvellaImpl& impl_;
    QUuid session_;
    QSize reported_;
  };
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl;
  QUuid id;
  bridge::FrameSource source;
  std::vector<std::unique_ptr<QQuickItem>> views;
  std::vector<std::unique_ptr<Pointer>> pointers;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream;
};

bool run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10'000)) return false;
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void settle(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || argc < 2) return 77;
  const std::filesystem::path out = std::filesystem::path(argv[1]) / "loopback";
  std::filesystem::create_directories(out);
  // The X display itself, whatever platform the environment names for other tests.
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("QT_QUICK_BACKEND");
  // The GPU textures' context shares its textures with the window's.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QGuiApplication app(argc, argv);
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  auto scenario = core_standin::parse_scenario(R"({"peers": [
      {"id": "one", "displays": [{"width": 640, "height": 360}]},
      {"id": "two", "displays": [{"width": 640, "height": 360}, {"x": 640, "width": 480, "height": 360}]},
      {"id": "silent", "no_frames": true, "displays": [{"width": 640, "height": 360}]}]})");
  if (!scenario) return 1;
  auto core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
  core->install();
  int failures = 0;
  {
    bridge::register_qml_types();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent top(&engine);
    top.setData(kFramesQml, QUrl(QStringLiteral("qrc:/gallery/frames.qml")));
    std::unique_ptr<QQuickWindow> view(qobject_cast<QQuickWindow*>(top.create()));
    if (!view) {
      std::fprintf(stderr, "%s\n", qPrintable(top.errorString()));
      return 1;
    }
    bridge::GpuTextureRenderer gpu;
    QQuickItem* root = view->contentItem();
    Session one(engine, root, "one", {QRectF(0, 0, 640, 360)}, {QSize(640, 360)}, &gpu);
    Session two(engine, root, "two", {QRectF(0, 380, 640, 360), QRectF(650, 380, 480, 360)},
                {QSize(640, 360), QSize(480, 360)}, &gpu);
    Session textured(engine, root, "one", {QRectF(0, 760, 630, 360)}, {QSize(640, 360)}, &gpu);
    textured.source.usePixelBufferTexture(0);
    Session in_gl(engine, root, "one", {QRectF(650, 760, 630, 360)}, {QSize(640, 360)}, &gpu);
    const bool gl = in_gl.source.useGpuTexture(0);
    if (!gl) std::fprintf(stderr, "no GPU textures on this display; that view shows lent frames\n");
    Session silent(engine, root, "silent", {QRectF(650, 0, 620, 360)}, {QSize(640, 360)}, &gpu);
    settle(1500);
    for (auto* s : {&one, &two, &textured, &in_gl})
      for (std::size_t d = 0; d < s->views.size(); ++d)
        if (s->source.frames(static_cast<int>(d)) == 0) {
          std::fprintf(stderr, "no frame in a view\n");
          ++failures;
        }
    if (textured.source.path(0) != bridge::FramePath::PixelBuffer ||
        (gl && in_gl.source.path(0) != bridge::FramePath::Gpu)) {
      std::fprintf(stderr, "a texture view shows lent frames\n");
      ++failures;
    }
    auto shot = [&](const char* name) {
      if (!run("import", {"-window", "root", QString::fromStdString((out / name).string())})) {
        std::fprintf(stderr, "import of %s failed\n", name);
        ++failures;
      }
    };
    shot("frames.png");
    // A pointer move over the first view: the peer draws its crosshair there.
    if (run("xdotool", {"mousemove", "320", "180"}) &&
        run("xdotool", {"mousemove", "400", "200"})) {
      settle(800);
      shot("crosshair.png");
    } else {
      std::fprintf(stderr, "xdotool is missing; no crosshair shot\n");
    }
    // The textures go before their sessions close, each once the core stopped drawing.
    textured.source.removeTexture(0);
    in_gl.source.removeTexture(0);
    for (auto* s : {&one, &two, &textured, &in_gl, &silent}) (void)s->impl.sessionClose(s->id);
    settle(200);
  }
  core.reset();
  std::printf("screenshots in %s\n", out.string().c_str());
  return failures ? 1 : 0;
}

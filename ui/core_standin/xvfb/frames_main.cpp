// For a person: loopback sessions drawn on a virtual display, each display in a view of
// its own that takes every frame through the hand-over (or, for one, the pixel-buffer
// texture the core draws into), shot into build/ui-screenshots/loopback/: the red "R"
// top-left, the crosshair after a pointer move made with xdotool, two displays of one
// session side by side, the texture path, and a peer that sends no frames ("waiting for
// image"). Exits 77, a skip, without a display.
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QQuickPaintedItem>
#include <QQuickWindow>
#include <QTimer>

#include <mutex>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bridge/frames.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"
#include "ui_abi/texture_sinks.hpp"

namespace {

// A pixel-buffer texture: the last picture the core drew into it.
class ImageSink : public ui_abi::TextureSink {
 public:
  void draw(const std::uint8_t* bgra, int width, int height) override {
    QImage copy = QImage(bgra, width, height, width * 4, QImage::Format_RGB32).copy();
    std::lock_guard lk(mu_);
    image_ = std::move(copy);
  }
  QImage image() {
    std::lock_guard lk(mu_);
    return image_;
  }

 private:
  std::mutex mu_;
  QImage image_;
};

// One display of a session: the last frame it was given, or "waiting for image".
class FrameView : public QQuickPaintedItem {
 public:
  FrameView(QQuickItem* parent, bridge::CorvellaImpl& impl, QUuid session, int display,
            QSize reported)
      : QQuickPaintedItem(parent),
        impl_(impl),
        session_(session),
        display_(display),
        reported_(reported) {
    setAcceptHoverEvents(true);
  }
  int display() const { return display_; }
  int frames = 0;
  // Draws through a texture the core fills instead of the frames it lends.
  void use_texture() {
    sink_ = std::make_shared<ImageSink>();
    handle_ = ui_abi::TextureSinks::process().add(sink_);
    impl_.sessionRegisterPixelbufferTexture(session_, static_cast<std::uint64_t>(display_),
                                            handle_);
    // The core announces the texture once; what it draws into it later shows as a
    // texture renderer would show it, at the screen's pace.
    auto* timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] { texture_drawn(); });
    timer->start(40);
  }
  ~FrameView() override {
    if (handle_) ui_abi::TextureSinks::process().remove(handle_);
  }
  // A texture item: the sink holds a new picture.
  void texture_drawn() {
    if (!sink_) return;
    image_ = sink_->image();
    if (image_.isNull()) return;
    ++frames;
    update();
  }
  void unregister() {
    if (handle_)
      impl_.sessionRegisterPixelbufferTexture(session_, static_cast<std::uint64_t>(display_), 0);
  }
  // One rgba item of this display: the frame is copied and given back at once.
  void take() {
    if (bridge::take_frame(impl_, reader_, session_, display_, reported_, image_)) ++frames;
    update();
  }
  void paint(QPainter* p) override {
    p->fillRect(boundingRect(), Qt::darkGray);
    if (image_.isNull()) {
      p->setPen(Qt::white);
      p->drawText(boundingRect(), Qt::AlignCenter, QStringLiteral("waiting for image"));
      return;
    }
    p->drawImage(boundingRect(), image_);
    if (sink_) {
      p->setPen(Qt::yellow);
      p->drawText(boundingRect().adjusted(8, 0, 0, -8), Qt::AlignLeft | Qt::AlignBottom,
                  QStringLiteral("pixel-buffer texture"));
    }
  }

 protected:
  // The pointer in the display's own pixels goes to the peer, which draws its crosshair.
  void hoverMoveEvent(QHoverEvent* e) override {
    const double sx = reported_.width() / width(), sy = reported_.height() / height();
    const nlohmann::json msg{{"x", std::to_string(static_cast<int>(e->position().x() * sx))},
                             {"y", std::to_string(static_cast<int>(e->position().y() * sy))}};
    (void)impl_.sessionSendMouse(session_, QString::fromStdString(msg.dump()));
  }

 private:
  bridge::CorvellaImpl& impl_;
  bridge::RgbaReader reader_;
  QUuid session_;
  int display_;
  QSize reported_;
  QImage image_;
  std::shared_ptr<ImageSink> sink_;
  std::uintptr_t handle_ = 0;
};

struct Session {
  // Each session as its own window of the app would have it.
  Session(QQuickItem* root, const QString& peer, std::vector<QRectF> places,
          std::vector<QSize> reported)
      : impl(window), id(QUuid::createUuid()) {
    for (std::size_t d = 0; d < places.size(); ++d) {
      auto* v = new FrameView(root, impl, id, static_cast<int>(d), reported[d]);
      v->setPosition(places[d].topLeft());
      v->setSize(places[d].size());
      views.push_back(v);
    }
    (void)impl.sessionAddSync(id, peer, false, false, false, false, false, QString(), false,
                              QString(), false, std::nullopt);
    stream = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(impl.sessionStart(id, peer));
    stream->listen(
        [this](const bridge::EventToUI& e) {
          if (auto* rgba = std::get_if<bridge::EventToUI::Rgba>(&e.v))
            for (auto* v : views)
              if (v->display() == rgba->field0) v->take();
          if (auto* t = std::get_if<bridge::EventToUI::Texture>(&e.v))
            for (auto* v : views)
              if (v->display() == t->field0) v->texture_drawn();
        },
        [](std::exception_ptr) {}, [] {});
    if (places.size() > 1) {
      QList<std::int32_t> all;
      for (std::size_t d = 0; d < places.size(); ++d) all.push_back(static_cast<std::int32_t>(d));
      (void)impl.sessionSwitchDisplay(id, all);
    }
  }
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl;
  QUuid id;
  std::vector<FrameView*> views;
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
    QQuickWindow view;
    view.setTitle(QStringLiteral("loopback frames"));
    view.setGeometry(0, 0, 1280, 1140);
    view.show();
    Session one(view.contentItem(), "one", {QRectF(0, 0, 640, 360)}, {QSize(640, 360)});
    Session two(view.contentItem(), "two", {QRectF(0, 380, 640, 360), QRectF(650, 380, 480, 360)},
                {QSize(640, 360), QSize(480, 360)});
    Session textured(view.contentItem(), "one", {QRectF(0, 760, 640, 360)}, {QSize(640, 360)});
    textured.views[0]->use_texture();
    Session silent(view.contentItem(), "silent", {QRectF(650, 0, 620, 360)}, {QSize(640, 360)});
    settle(1500);
    for (auto* s : {&one, &two, &textured})
      for (auto* v : s->views)
        if (v->frames == 0) {
          std::fprintf(stderr, "no frame in a view\n");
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
    // A texture goes only after the core no longer draws into it.
    textured.views[0]->unregister();
    for (auto* s : {&one, &two, &textured, &silent}) (void)s->impl.sessionClose(s->id);
    settle(200);
  }
  core.reset();
  std::printf("screenshots in %s\n", out.string().c_str());
  return failures ? 1 : 0;
}

// Desktop previews: the file rules, the stored files' forms and caps, the capture of a
// view's last picture, and a session window's preview showing in another window once that
// window is active again (offscreen, a loopback session of the stand-in core).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <fstream>

#include "bridge/frame_view.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"
#include "ui_core/previews.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

namespace fs = std::filesystem;
using testing::process_until;

mode_t preview_mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

QImage preview_picture(int w, int h, QColor c = Qt::red) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

void preview_write_bytes(const fs::path& p, const QByteArray& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
}

QByteArray preview_png_of(const QImage& img) {
  QByteArray out;
  QBuffer b(&out);
  b.open(QIODevice::WriteOnly);
  QImageWriter(&b, "png").write(img);
  return out;
}

void preview_set_mtime(const fs::path& p, std::int64_t seconds) {
  struct timespec t[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
}

TEST(DesktopPreviews, FileNamesIdsAndScale) {
  EXPECT_EQ(DesktopPreviews::filename("1234567890"), "peer-MTIzNDU2Nzg5MA.png");
  // URL-safe alphabet: "-" and "_" where plain Base64 has "+" and "/".
  EXPECT_EQ(DesktopPreviews::filename("~~~"), "peer-fn5-.png");
  EXPECT_EQ(DesktopPreviews::filename("???"), "peer-Pz8_.png");
  EXPECT_TRUE(preview_peer_usable(QString(160, 'a')));
  EXPECT_FALSE(preview_peer_usable(QString(161, 'a')));
  EXPECT_FALSE(preview_peer_usable(QString(80, QChar(0xe9)) + "a")) << "161 bytes in UTF-8";
  EXPECT_FALSE(preview_peer_usable(""));
  struct {
    QSizeF view;
    double scale;
  } const cases[] = {{{1920, 1080}, 0.5}, {{800, 500}, 1}, {{960, 1200}, 0.5}, {{0, 500}, 0}, {{3000, 600}, 0.32}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(preview_scale(c.view), c.scale) << c.view.width();
}

TEST(DesktopPreviews, FitModes) {
  using Fit = DesktopPreview::Fit;
  struct Case {
    Fit fit;
    QSizeF box, image;
    QRectF target, source;
  } const cases[] = {
      // A wide picture in a taller box: cover crops its sides, contain bands it.
      {Fit::Cover, {200, 200}, {960, 540}, {0, 0, 200, 200}, {210, 0, 540, 540}},
      {Fit::Contain, {200, 200}, {960, 540}, {0, 43.75, 200, 112.5}, {0, 0, 960, 540}},
      {Fit::Fill, {200, 200}, {960, 540}, {0, 0, 200, 200}, {0, 0, 960, 540}},
      // A tall box of the picture's proportions: all modes the same.
      {Fit::Cover, {480, 270}, {960, 540}, {0, 0, 480, 270}, {0, 0, 960, 540}},
      {Fit::Contain, {480, 270}, {960, 540}, {0, 0, 480, 270}, {0, 0, 960, 540}},
      {Fit::Cover, {300, 100}, {960, 600}, {0, 0, 300, 100}, {0, 140, 960, 320}},
  };
  for (const Case& c : cases) {
    const PreviewRects r = preview_rects(c.fit, c.box, c.image);
    EXPECT_EQ(r.target, c.target) << int(c.fit) << " " << c.box.width() << "x" << c.box.height();
    EXPECT_EQ(r.source, c.source) << int(c.fit) << " " << c.box.width() << "x" << c.box.height();
  }
}

TEST(DesktopPreviews, SaveWritesPrivateFilesLatestAndFindsThem) {
  quillon_testing::TempDir tmp;
  const fs::path dir = fs::path(tmp.path()) / "a" / "desktop-previews";
  ASSERT_TRUE(DesktopPreviews::save_now(dir, "peer one", preview_picture(40, 30)));
  EXPECT_EQ(preview_mode_of(dir), 0700u);
  const fs::path png = dir / "peer-cGVlciBvbmU.png";
  EXPECT_EQ(preview_mode_of(png), 0600u);
  EXPECT_EQ(preview_mode_of(dir / "latest.json"), 0600u);
  std::ifstream latest(dir / "latest.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(latest), {}), R"({"peer_id":"peer one"})");
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_FALSE(e.path().native().ends_with(".tmp")) << "no temporary file left: " << e.path();

  auto by_id = DesktopPreviews::find_now(dir, QStringLiteral("peer one"));
  ASSERT_TRUE(by_id && *by_id);
  EXPECT_EQ((*by_id)->path, png);
  auto last = DesktopPreviews::find_now(dir, std::nullopt);
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(**last, **by_id);
  const PreviewLoad load = DesktopPreviews::load_now(dir, std::nullopt);
  EXPECT_EQ(load.image.size(), QSize(40, 30));
  EXPECT_TRUE(DesktopPreviews::load_now(dir, std::nullopt, load.file).unchanged) << "not read again";

  // Unusable IDs are neither saved nor found.
  ASSERT_TRUE(DesktopPreviews::save_now(dir, QString(161, 'x'), preview_picture(4, 4)));
  EXPECT_FALSE(fs::exists(dir / DesktopPreviews::filename(QString(161, 'x')).toStdString()));
  ASSERT_TRUE(DesktopPreviews::save_now(dir, QString(160, 'x'), preview_picture(4, 4)));
  EXPECT_TRUE(*DesktopPreviews::find_now(dir, QString(160, 'x')));
  EXPECT_FALSE(*DesktopPreviews::find_now(dir, QString("")));
}

TEST(DesktopPreviews, TheFortyNinthPreviewRemovesTheOldest) {
  quillon_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(DesktopPreviews::save_now(dir, QString::number(i), preview_picture(2, 2)));
    // Peer 7 is the oldest, whatever the order of the writes.
    preview_set_mtime(dir / DesktopPreviews::filename(QString::number(i)).toStdString(), i == 7 ? 1000 : 2000 + i);
  }
  preview_write_bytes(dir / "notes.txt", "not counted");
  ASSERT_TRUE(DesktopPreviews::save_now(dir, "new", preview_picture(2, 2)));
  int pngs = 0;
  for (const auto& e : fs::directory_iterator(dir)) pngs += e.path().extension() == ".png";
  EXPECT_EQ(pngs, 48);
  EXPECT_FALSE(*DesktopPreviews::find_now(dir, QStringLiteral("7")));
  EXPECT_TRUE(*DesktopPreviews::find_now(dir, QStringLiteral("8")));
  EXPECT_TRUE(fs::exists(dir / "notes.txt"));
}

// What a bad file or a missing one shows: the fallback (no image), and never a decoded
// picture of a file that is not ours.
TEST(DesktopPreviews, BadFilesShowTheFallback) {
  quillon_testing::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path png = dir / "peer-cA.png";  // peer "p"
  struct Case {
    const char* name;
    const char* latest;  // null: no latest.json
    QByteArray file;     // empty: no preview file
    bool shows, failure;
  };
  QByteArray huge = preview_png_of(preview_picture(10, 10));
  huge.append(QByteArray(static_cast<int>(kPreviewMaxFileBytes), '\0'));
  const Case cases[] = {
      {"no latest.json", nullptr, preview_png_of(preview_picture(10, 10)), false, false},
      {"latest names the peer", R"({"peer_id":"p"})", preview_png_of(preview_picture(10, 10)), true, false},
      {"latest names a pruned peer", R"({"peer_id":"p"})", {}, false, false},
      {"latest without peer_id", R"({"other":1})", preview_png_of(preview_picture(10, 10)), false, false},
      {"latest not JSON", "{", preview_png_of(preview_picture(10, 10)), false, true},
      {"latest an array", R"(["p"])", preview_png_of(preview_picture(10, 10)), false, true},
      {"peer_id a number", R"({"peer_id":7})", preview_png_of(preview_picture(10, 10)), false, true},
      {"a PNG of 960 x 600", R"({"peer_id":"p"})", preview_png_of(preview_picture(960, 600)), true, false},
      {"a PNG wider than 960", R"({"peer_id":"p"})", preview_png_of(preview_picture(961, 10)), false, true},
      {"a PNG higher than 600", R"({"peer_id":"p"})", preview_png_of(preview_picture(10, 601)), false, true},
      {"a file over 4 MiB", R"({"peer_id":"p"})", huge, false, true},
      {"not a PNG", R"({"peer_id":"p"})", "GIF89a garbage", false, true},
      {"a cut PNG", R"({"peer_id":"p"})", preview_png_of(preview_picture(50, 50)).left(60), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "latest.json");
    fs::remove(png);
    if (c.latest) preview_write_bytes(dir / "latest.json", c.latest);
    if (!c.file.isEmpty()) preview_write_bytes(png, c.file);
    const PreviewLoad got = DesktopPreviews::load_now(dir, std::nullopt);
    EXPECT_EQ(!got.image.isNull(), c.shows);
    EXPECT_EQ(!got.failure.isEmpty(), c.failure) << got.failure.toStdString();
  }
}

// A core that lends one frame of a display of the given size.
struct PreviewLoopbackSession {
  explicit PreviewLoopbackSession(const std::string& peer, int w, int h)
      : core(*core_standin::parse_scenario(
            R"({"peers": [{"id": ")" + peer + R"(", "displays": [{"width": )" + std::to_string(w) +
            R"(, "height": )" + std::to_string(h) + "}]}]}")),
        impl((core.install(), window)),
        id(QUuid::createUuid()),
        source(impl, id) {
    source.setReported(0, QSize(w, h));
    (void)impl.sessionAddSync(id, QString::fromStdString(peer), false, false, false, false, false, QString(),
                              false, QString(), false, std::nullopt);
    stream = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(
        impl.sessionStart(id, QString::fromStdString(peer)));
    stream->listen([this](const bridge::EventToUI& e) { source.onItem(e); }, [](std::exception_ptr) {}, [] {});
  }
  ~PreviewLoopbackSession() {
    stream.reset();
    (void)impl.sessionClose(id);
  }
  core_standin::StandinCore core;
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl;
  QUuid id;
  bridge::FrameSource source;
  std::unique_ptr<bridge::BridgeStream<bridge::EventToUI>> stream;
};

constexpr const char* kPreviewSessionQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
import Quillon.Bridge
Window {
  width: 800; height: 450; visible: true
  property alias capture: capture
  property alias view: view
  PreviewCapture {
    id: capture; anchors.fill: parent; peerId: "one"
    FrameView { id: view; anchors.fill: parent }
  }
}
)";

constexpr const char* kPreviewHomeQml = R"(
import QtQuick
import QtQuick.Window
import Quillon.Core
Window {
  width: 400; height: 300; visible: true
  property alias card: card
  property alias hero: hero
  VqkDesktopPreview {
    id: card; width: 200; height: 120; peerId: "one"
    fallback: Component { Rectangle { objectName: "fallback"; color: "gray" } }
  }
  VqkDesktopPreview { id: hero; y: 150; width: 200; height: 120 }
}
)";

template <class T>
std::unique_ptr<T> preview_make(QQmlEngine& engine, const char* qml) {
  QQmlComponent c(&engine);
  c.setData(qml, QUrl(QStringLiteral("qrc:/test/previews.qml")));
  std::unique_ptr<T> o(qobject_cast<T*>(c.create()));
  if (!o) ADD_FAILURE() << c.errorString().toStdString();
  return o;
}

bool preview_has_item(QQuickWindow* w, const char* name) {
  for (QQuickItem* i : testing::all_items(w->contentItem()))
    if (i->objectName() == QLatin1String(name)) return true;
  return false;
}

DesktopPreview* preview_of_wrapper(QQuickItem* wrapper) {
  return wrapper->findChild<DesktopPreview*>("desktopPreview");
}

TEST(DesktopPreviews, ACapturedViewIsPaintedAtThePreviewScale) {
  testing::gui_app();
  bridge::register_qml_types();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  PreviewLoopbackSession s("one", 1920, 1080);
  ASSERT_TRUE(process_until([&] { return s.source.frames(0) > 0; }));
  PreviewCapture capture;
  capture.setSize({1920, 1080});
  bridge::FrameView view(&capture);
  view.setSize({1920, 1080});
  QString why;
  EXPECT_TRUE(capture.snapshot(&why).isNull()) << "no view registered";
  capture.registerView(&view);
  EXPECT_TRUE(capture.snapshot(&why).isNull()) << "the view has no source";
  view.setSource(&s.source);
  const QImage shot = capture.snapshot(&why);
  ASSERT_FALSE(shot.isNull()) << why.toStdString();
  EXPECT_EQ(shot.size(), QSize(960, 540));
  // The frame's own picture, halved: close to a smooth scaling of it everywhere.
  const QImage expected = s.source.image(0).scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  double diff = 0;
  for (int y = 0; y < 540; ++y)
    for (int x = 0; x < 960; ++x) {
      const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
      diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  EXPECT_LT(diff / (960.0 * 540 * 3), 4.0);
  capture.setSize({800, 500});
  view.setSize({800, 500});
  EXPECT_EQ(capture.snapshot().size(), QSize(800, 500)) << "never larger than the view";
  capture.setCapture([] { return false; });
  EXPECT_TRUE(capture.snapshot(&why).isNull());
}

// A session window closes; the main window, active again, shows the new preview on the
// peer's card and as the latest one; before that both show their fallback.
TEST(DesktopPreviews, AClosedSessionsPreviewShowsWhenTheMainWindowIsActiveAgain) {
  testing::gui_app();
  bridge::register_qml_types();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  PreviewLoopbackSession s("one", 1280, 720);
  testing::TestWindow t;
  QQmlEngine& engine = t.w->engine();
  auto home_window = preview_make<QQuickWindow>(engine, kPreviewHomeQml);
  ASSERT_TRUE(home_window);
  auto* card = preview_of_wrapper(home_window->property("card").value<QQuickItem*>());
  auto* hero = preview_of_wrapper(home_window->property("hero").value<QQuickItem*>());
  ASSERT_TRUE(card && hero);
  home_window->requestActivate();
  ASSERT_TRUE(process_until([&] { return card->reloads() > 0 && hero->reloads() > 0; }));
  EXPECT_FALSE(card->showing());
  EXPECT_TRUE(preview_has_item(home_window.get(), "fallback"));

  auto session = preview_make<QQuickWindow>(engine, kPreviewSessionQml);
  ASSERT_TRUE(session);
  auto* capture = qobject_cast<PreviewCapture*>(session->property("capture").value<QQuickItem*>());
  auto* view = qobject_cast<bridge::FrameView*>(session->property("view").value<QQuickItem*>());
  view->setSource(&s.source);
  capture->registerView(view);
  session->requestActivate();
  ASSERT_TRUE(process_until([&] { return s.source.frames(0) > 0 && session->isActive(); }));
  const fs::path stored = DesktopPreviews::directory() / "peer-b25l.png";
  session.reset();  // the session's window closes
  // The save runs on the pool; nothing signals its end to another window but the files,
  // "latest.json" last.
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] { return fs::exists(stored) && fs::exists(DesktopPreviews::directory() / "latest.json"); },
      std::chrono::seconds(30)));
  // Through another window, in case the main one took the focus back at once.
  auto other = preview_make<QQuickWindow>(engine, "import QtQuick.Window\nWindow { width: 10; height: 10; visible: true }");
  other->requestActivate();
  ASSERT_TRUE(process_until([&] { return other->isActive(); }));
  home_window->requestActivate();
  ASSERT_TRUE(process_until([&] { return card->showing() && hero->showing(); }, std::chrono::seconds(10)));
  EXPECT_EQ(card->shownFile()->path.filename(), "peer-b25l.png");
  EXPECT_EQ(QImage(card->fileName()).size(), QSize(800, 450));
  EXPECT_FALSE(preview_has_item(home_window.get(), "fallback"));

  // Another peer: the fallback until its own lookup ends (it has none).
  home_window->property("card").value<QQuickItem*>()->setProperty("peerId", "two");
  EXPECT_FALSE(card->showing());
  const int before = card->reloads();
  ASSERT_TRUE(process_until([&] { return card->reloads() > before; }));
  EXPECT_FALSE(card->showing());
}

}  // namespace
}  // namespace ui_core

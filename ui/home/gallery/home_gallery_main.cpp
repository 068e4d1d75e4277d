// The home page for a person, over the stand-in core in a temporary HOME with a few of its
// answers replaced per scene: the classic home with each notice card, the online status
// in its states, the incoming-only and outgoing-only panes; classic and product look,
// light and dark. Run on a display (ui/testing/with-xvfb); each scene is saved with
// `import -window` as <dir>/<look>-<theme>/home-<scene>.png. Last, a double click on the
// ID copies it to the display's clipboard, as `xclip -o` reads it.
#include <QDir>
#include <QProcess>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSysInfo>
#include <QTest>

#include <cstdio>
#include <map>

#include "core_standin/standin.hpp"
#include "testing/testing.hpp"
#include "ui_home/home_page.hpp"
#include "gallery_shots.hpp"
#include "window_fixture.hpp"

// fontconfig, libdbus and Qt's GL batch renderer keep allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:QSGBatchRenderer::Renderer::"
         "nodeWasAdded\n";
}

namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// The stand-in with some answers replaced, by operation name.
class SceneCore : public core_abi::Core {
 public:
  explicit SceneCore(core_standin::StandinCore& inner) : inner_(inner) { core_abi::install_core(this); }
  ~SceneCore() override { core_abi::install_core(nullptr); }
  void on_async(std::int64_t port, core_abi::Call call) override {
    if (auto it = answers.find(std::string(call.spec().method)); it != answers.end()) {
      core_abi::post_ok(port, it->second);
      return;
    }
    inner_.on_async(port, std::move(call));
  }
  void on_stream(std::int64_t port, core_abi::Call call) override { inner_.on_stream(port, std::move(call)); }
  std::expected<Value, std::string> on_sync(core_abi::Call call) override {
    if (auto it = answers.find(std::string(call.spec().method)); it != answers.end()) return it->second;
    return inner_.on_sync(std::move(call));
  }
  std::map<std::string, Value> answers;

 private:
  core_standin::StandinCore& inner_;
};

constexpr const char* kHomeQml = R"(
import QtQuick
import Quillon.Home
DesktopHomePage { anchors.fill: parent }
)";

struct Scene {
  const char* name;
  std::map<std::string, Value> answers;
  const char* update_url = "";
};

Value text(const char* s) { return Value{std::string(s)}; }

struct Gallery {
  QString dir;
  SceneCore& core;
  int shots = 0, failures = 0;

  void fail(const char* what, const QString& where) {
    std::fprintf(stderr, "home gallery: %s (%s)\n", what, qPrintable(where));
    ++failures;
  }

  void shoot(QQuickWindow* window, const QString& sub, const QString& scene) {
    const QString file = dir + "/" + sub + "/home-" + scene + ".png";
    if (const QString error = ui_core::testing::shoot_window(window, file); !error.isEmpty())
      return fail(qPrintable(error), file);
    ++shots;
    // Every text filled in: no argument left in braces, no key shown as it is.
    for (const QString& fault : ui_core::testing::shown_text_faults(window, false, {QSysInfo::machineHostName()}))
      fail(qPrintable(fault), file);
  }

  void run_scene(const Scene& s, const QString& sub) {
    core.answers = s.answers;
    ui_core::testing::TestWindow t;
    if (!t.show() && !t.show()) return fail("window not shown", QString::fromLatin1(s.name));
    t.view->setTitle(QStringLiteral("Quillon home gallery"));
    // Tall enough for the longest card.
    t.view->resize(800, 600);
    t.w->state().setUpdateUrl(QString::fromLatin1(s.update_url));
    // The logo slot shows the app's icon, as a resolved asset would.
    auto home = std::make_unique<ui_home::DesktopHomePageState>(
        *t.w, [](bool) { return QtFuture::makeReadyFuture(std::optional<QString>("assets/icon.png")); });
    QQmlComponent c(&t.w->engine());
    c.setData(kHomeQml, QUrl(QStringLiteral("qrc:/gallery/home.qml")));
    std::unique_ptr<QObject> view(
        c.isReady() ? c.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(home.get())}}) : nullptr);
    auto* item = qobject_cast<QQuickItem*>(view.get());
    if (!item) {
      for (const auto& e : c.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
      return fail("page not made", QString::fromLatin1(s.name));
    }
    item->setParentItem(t.view->contentItem()->childItems().at(0));
    // The first poll, tick and status line are in before the shot.
    auto& server = t.w->globalFFI()->model<ui_models::ServerModel>(*t.w);
    std::vector<QFuture<void>> reads{home->poll(), server.fetchID(), server.updatePasswordModel()};
    if (auto* online = qobject_cast<ui_home::OnlineStatusModel*>(home->onlineStatus()))
      reads.push_back(online->updateStatus());
    process_until([&] {
      for (auto& f : reads)
        if (!f.isFinished()) return false;
      return true;
    });
    shoot(t.view.get(), sub, QString::fromLatin1(s.name));
    view.reset();
    home.reset();
  }

  // The window's own services, so that the copy reaches the display's clipboard.
  void check_copy_id() {
    core.answers.clear();
    ui_core::DesktopServices desktop;
    ui_core::WindowContext w(desktop.services(), QStringLiteral("main"), 0);
    QFuture<void> started = w.init();
    process_until([&] { return started.isFinished(); });
    QQmlComponent root(&w.engine());
    root.setData(ui_core::testing::kRootQml, QUrl(QStringLiteral("qrc:/gallery/root.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(root.create()));
    if (!window || !process_until([&] { return window->isExposed(); }, std::chrono::seconds(10)))
      return fail("copy check: window not shown", "idField");
    auto home = std::make_unique<ui_home::DesktopHomePageState>(w);
    QQmlComponent c(&w.engine());
    c.setData(kHomeQml, QUrl(QStringLiteral("qrc:/gallery/home.qml")));
    std::unique_ptr<QObject> view(
        c.isReady() ? c.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(home.get())}}) : nullptr);
    auto* item = qobject_cast<QQuickItem*>(view.get());
    if (!item) return fail("copy check: page not made", "idField");
    item->setParentItem(window->contentItem()->childItems().at(0));
    QQuickItem* field = nullptr;
    for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
      if (i->objectName() == QLatin1String("idField")) field = i;
    auto& server = w.globalFFI()->model<ui_models::ServerModel>(w);
    const bool id_shown = process_until([&] {
      return field && !field->property("text").toString().isEmpty() && field->property("text") == server._serverId.text() &&
             server._serverId.id() != w.translate(QStringLiteral("Generating ...")).remove(u' ');
    });
    if (!id_shown) return fail("copy check: no ID shown", "idField");
    const QString shown = field->property("text").toString();
    const QPointF centre = field->mapToScene(QPointF(field->width() / 4, field->height() / 2));
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    const std::optional<QString> read = ui_core::testing::display_clipboard();
    if (!read) return fail("copy check: xclip did not finish", "idField");
    const QString copied = *read;
    if (copied != shown) {
      std::fprintf(stderr, "home gallery: the clipboard holds \"%s\", the ID field \"%s\"\n", qPrintable(copied),
                   qPrintable(shown));
      return fail("copy check: wrong clipboard", "idField");
    }
    std::printf("home gallery: a double click copied \"%s\"\n", qPrintable(copied));
    view.reset();
    home.reset();
  }

  void run_look(bool product, bool dark) {
    // The look and theme are read when a window starts: stored before it.
    const QString sub = ui_core::testing::store_look(product, dark);
    const char* pinned = "https://quillon.app/releases/1.4.0";
    const Value no = Value{false}, yes = Value{true};
    std::vector<Scene> scenes = {
        {"ready", {}},
        {"card-update", {{"mainIsInstalled", yes}, {"mainGetNewVersion", text("1.4.0")}}, pinned},
        {"card-download", {{"mainGetNewVersion", text("1.4.0")}}, pinned},
        {"card-service-error", {{"mainGetError", text("Failed to start the service: permission denied")}}},
        {"card-screen-recording", {{"mainIsCanScreenRecording", no}}},
        {"card-accessibility", {{"mainIsProcessTrusted", no}}},
        {"card-input-monitoring", {{"mainIsCanInputMonitoring", no}}},
        {"card-install-daemon", {{"mainIsInstalled", yes}, {"mainIsInstalledDaemon", no}}},
        {"status-connecting", {{"mainGetConnectStatus", text(R"({"status_num":0})")}}},
        {"status-not-ready", {{"mainGetConnectStatus", text(R"({"status_num":-1})")}}},
        {"status-service-stopped", {{"mainGetOption", text("Y")}}},
        {"incoming-only-quit", {{"isIncomingOnly", yes}}},
        {"outgoing-only-gear", {{"isOutgoingOnly", yes}, {"mainIsCanInputMonitoring", no}}},
    };
    // The product look shows the classic home until the shell lands: two scenes there.
    if (product) scenes.resize(2);
    for (const Scene& s : scenes) run_scene(s, sub);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_home_gallery <directory>\n");
    return 2;
  }
  qputenv("QUILLON_UI_ON_DISPLAY", "1");
  ui_core::testing::gui_app();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  core_standin::StandinCore standin{core_standin::Scenario{}};
  SceneCore core(standin);
  Gallery g{QString::fromLocal8Bit(argv[1]), core};
  for (bool product : {false, true})
    for (bool dark : {false, true}) g.run_look(product, dark);
  g.check_copy_id();
  std::printf("home gallery: %d shots in %s, %d failed\n", g.shots, argv[1], g.failures);
  return g.failures == 0 && g.shots > 0 ? 0 : 1;
}

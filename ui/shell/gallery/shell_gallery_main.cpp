// The shell for a person, over the stand-in core in a temporary HOME: the device page
// signed out, signed in and being controlled, the assist page, the more and account
// menus, an update notice, a stored preview in the hero, the settings' Network (also in the
// smallest window) and About (also with an update known)
// groups, the automation page and the peers pages; light and dark, Chinese and English. Run on a display with a window manager
// (ui/testing/with-xvfb); each scene is saved with `import -window` as
// <dir>/shell/<theme>-<lang>/<scene>.png. Last, real pointer clicks (xdotool): Copy ID puts
// the grouped ID on the display's clipboard, as `xclip -o` reads it, the assist hero's
// Connect connects the typed ID without its spaces, and the automation page's Copy MCP
// configuration puts the client configuration there.
#include <QProcess>
#include <QSysInfo>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <functional>

#include "api_server/api_server.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/testing.hpp"
#include "ui_core/previews.hpp"
#include "ui_home/home_page.hpp"
#include "ui_models/server_model.hpp"
#include "ui_shell/assist_page.hpp"
#include "ui_automation/automation_settings.hpp"
#include "ui_shell/peers_page.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/update.hpp"
#include "gallery_shots.hpp"
#include "window_fixture.hpp"

// fontconfig, libdbus and Qt's GL batch renderer keep allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:QSGBatchRenderer::Renderer::"
         "nodeWasAdded\n";
}

namespace {

using ui_core::testing::process_until;

constexpr const char* kHomeQml = R"(
import QtQuick
import Quillon.Home
DesktopHomePage { anchors.fill: parent }
)";

constexpr const char* kId = "123456789";

// One shell in a window of its own: the window context over the given services, the home
// page's state and the shell's model with a user name the scene sets.
struct ShellWindow {
  ui_core::Services services;
  ui_core::WindowContext w;
  std::unique_ptr<QQuickWindow> window;
  std::unique_ptr<ui_home::DesktopHomePageState> home;
  std::shared_ptr<ui_core::ObservableText> user = std::make_shared<ui_core::ObservableText>();
  ui_shell::ShellModel* shell = nullptr;
  std::unique_ptr<QObject> view;
  std::vector<ui_core::ConnectArgs> connects;

  explicit ShellWindow(ui_core::Services s) : services(s), w(s, QStringLiteral("main"), 0) {
    QFuture<void> started = w.init();
    process_until([&] { return started.isFinished(); });
  }
  bool show(QSize size = QSize(1240, 800)) {
    QQmlComponent root(&w.engine());
    root.setData(ui_core::testing::kRootQml, QUrl(QStringLiteral("qrc:/gallery/root.qml")));
    window.reset(qobject_cast<QQuickWindow*>(root.create()));
    if (!window) return false;
    window->setTitle(QStringLiteral("Quillon shell gallery"));
    window->resize(size);
    if (!process_until([&] { return window->isExposed(); }, std::chrono::seconds(10))) return false;
    home = std::make_unique<ui_home::DesktopHomePageState>(w);
    auto model = std::make_unique<ui_shell::ShellModel>(
        w,
        [this](const ui_core::ConnectArgs& a) {
          connects.push_back(a);
          return QtFuture::makeReadyFuture();
        },
        // The update row and badge speak the scene's language, as the app's do its window's.
        user, [this] { ui_shell::VqkUpdate::instance().start(w); });
    shell = model.get();
    home->setShellModel(std::move(model));
    QQmlComponent c(&w.engine());
    c.setData(kHomeQml, QUrl(QStringLiteral("qrc:/gallery/home.qml")));
    view.reset(c.isReady() ? c.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(home.get())}})
                           : nullptr);
    auto* item = qobject_cast<QQuickItem*>(view.get());
    if (!item) {
      for (const auto& e : c.errors()) std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
      return false;
    }
    item->setParentItem(window->contentItem()->childItems().at(0));
    // The own ID and the password are in, and a poll answered.
    auto& server = w.globalFFI()->model<ui_models::ServerModel>(w);
    std::vector<QFuture<void>> reads{server.fetchID(), server.updatePasswordModel(), shell->poll()};
    return process_until([&] {
      for (auto& f : reads)
        if (!f.isFinished()) return false;
      return item_named("vqkShell") != nullptr;
    });
  }
  QQuickItem* item_named(const QString& name) {
    for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
      if (i->objectName() == name && i->isVisible()) return i;
    return nullptr;
  }
  // The popup of that name has played its entry.
  bool opened(const char* name) {
    QObject* menu = view->findChild<QObject*>(QString::fromLatin1(name));
    return menu && process_until([&] { return menu->property("opened").toBool(); }, std::chrono::seconds(2));
  }
  QPoint centre_of(QQuickItem* i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint(); }
  ~ShellWindow() {
    view.reset();
    home.reset();
    window.reset();
    // What the pages dropped for later (a peers page and its cards, whose check timers run
    // on this window's clock) goes while the window's context and clock are still there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

struct Gallery {
  QString dir;
  core_standin::StandinCore& core;
  int shots = 0, failures = 0;

  void fail(const char* what, const QString& where) {
    std::fprintf(stderr, "shell gallery: %s (%s)\n", what, qPrintable(where));
    ++failures;
  }

  void shoot(QQuickWindow* window, const QString& sub, const QString& scene, const QStringList& data = {}) {
    const QString file = dir + "/shell/" + sub + "/" + scene + ".png";
    if (const QString error = ui_core::testing::shoot_window(window, file); !error.isEmpty())
      return fail(qPrintable(error), file);
    ++shots;
    // Every text of the scene filled in, and in the scene's language.
    for (const QString& fault : ui_core::testing::shown_text_faults(window, sub.endsWith("-zh"), data))
      fail(qPrintable(fault), file);
    // Nothing drawn over a text, and the page inside its own area.
    for (const QString& covered : ui_core::testing::covered_texts(window)) fail(qPrintable("covered: " + covered), file);
    for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
      if (i->objectName() == QLatin1String("pageArea"))
        for (const QString& out : ui_core::testing::drawn_outside(i)) fail(qPrintable("outside the page: " + out), file);
  }

  void status(const char* answer) {
    const std::string line =
        std::string(R"({"cmd":"connect_status","status":)") + nlohmann::json(std::string(answer)).dump() + "}";
    auto reply = core_standin::run_control_command(core, line);
    if (!reply.value("ok", false)) fail("control command refused", QString::fromStdString(reply.dump()));
  }

  struct Scene {
    const char* name;
    std::function<bool(ShellWindow&)> set;
    // The smallest window the shell allows, else the one it opens at.
    bool smallest = false;
  };

  void run_scene(const Scene& s, const QString& sub) {
    ui_core::testing::RecordingServices rec;
    ui_core::QtTimerFactory timers;
    ShellWindow sw(rec.with(timers));
    if (!sw.show(s.smallest ? QSize(1060, 700) : QSize(1240, 800))) return fail("shell not shown", QString::fromLatin1(s.name));
    if (!s.set(sw)) return fail("scene not reached", QString::fromLatin1(s.name));
    // The scene's own data: the device's name, its one-time password, the automation
    // profile's name and the device's key fingerprint (the About tab's).
    QFuture<QString> fingerprint = sw.w.ffi().impl()->mainGetFingerprint();
    if (!process_until([&] { return fingerprint.isFinished(); })) return fail("no fingerprint", QString::fromLatin1(s.name));
    const QStringList data{QSysInfo::machineHostName(),
                           sw.w.globalFFI()->model<ui_models::ServerModel>(sw.w).passwordText(), "default",
                           fingerprint.result()};
    shoot(sw.window.get(), sub, QString::fromLatin1(s.name), data);
    status(R"({"status_num":1,"video_conn_count":0})");
  }

  static bool wait_for(ShellWindow& sw, const char* name) {
    return process_until([&] { return sw.item_named(name) != nullptr; }, std::chrono::seconds(5));
  }
  // A window's first synthetic click may go unseen while it settles: up to three.
  static bool open_menu(ShellWindow& sw, const char* button, const char* menu) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      QQuickItem* i = sw.item_named(button);
      if (!i) return false;
      QTest::mouseClick(sw.window.get(), Qt::LeftButton, {}, sw.centre_of(i));
      if (sw.opened(menu)) return true;
    }
    return false;
  }

  static void set_look(bool dark, bool zh) {
    {
      // The theme and language are read when a window starts: stored before it.
      ui_core::testing::TestWindow setter;
      for (const auto& [key, value] : {std::pair{"vqk-classic-ui", ""}, std::pair{"theme", dark ? "dark" : "light"},
                                       std::pair{"lang", zh ? "zh-CN" : "en"}}) {
        QFuture<void> f = setter.w->ffi().impl()->mainSetLocalOption(key, value);
        process_until([&] { return f.isFinished(); });
      }
    }
  }
  static QString look_dir(bool dark, bool zh) { return QString(dark ? "dark" : "light") + "-" + (zh ? "zh" : "en"); }

  void run_look(bool dark, bool zh) {
    set_look(dark, zh);
    const QString sub = look_dir(dark, zh);
    const std::vector<Scene> scenes = {
        {"device-signed-out", [](ShellWindow& sw) { return wait_for(sw, "signInHero"); }},
        {"device-signed-in",
         [](ShellWindow& sw) {
           sw.user->set("alice");
           return wait_for(sw, "idleHero");
         }},
        {"device-controlled",
         [this](ShellWindow& sw) {
           sw.user->set("alice");
           status(R"({"status_num":1,"video_conn_count":2})");
           return wait_for(sw, "controlledBanner") && wait_for(sw, "elapsed");
         }},
        {"assist",
         [](ShellWindow& sw) {
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::assist));
           if (!wait_for(sw, "assistField")) return false;
           sw.shell->assist()->setText("123 456 789");
           return true;
         }},
        {"menu-more",
         [](ShellWindow& sw) {
           sw.user->set("alice");
           return wait_for(sw, "accountChip") && open_menu(sw, "moreButton", "moreMenu");
         }},
        {"menu-account",
         [](ShellWindow& sw) {
           sw.user->set("alice");
           return wait_for(sw, "accountChip") && open_menu(sw, "accountChip", "accountMenu");
         }},
        {"notice-update",
         [](ShellWindow& sw) {
           sw.user->set("alice");
           sw.w.state().setUpdateUrl(QStringLiteral("https://github.com/quillon/quillon/releases/tag/1.9.0"));
           sw.home->rebuildCards();
           return wait_for(sw, "noticeCard");
         }},
        {"preview-hero",
         [](ShellWindow& sw) {
           sw.user->set("alice");
           QImage shot(480, 300, QImage::Format_RGB32);
           shot.fill(QColor("#3A7D44"));
           if (!ui_core::DesktopPreviews::save_now(ui_core::DesktopPreviews::directory(), QStringLiteral("555"), shot))
             return false;
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::favorites));
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::device));
           return process_until([&] {
             QQuickItem* p = sw.item_named("heroPreview");
             return p && p->property("showing").toBool();
           }, std::chrono::seconds(5));
         }},
        {"settings-network",
         [](ShellWindow& sw) {
           sw.shell->openSettings(QStringLiteral("network"));
           return wait_for(sw, "wifiStatus");
         }},
        {"settings-about",
         [](ShellWindow& sw) {
           sw.shell->openSettings(QStringLiteral("about"));
           return wait_for(sw, "rowText");
         }},
        {"settings-network-smallest",
         [](ShellWindow& sw) {
           sw.shell->openSettings(QStringLiteral("network"));
           return wait_for(sw, "wifiStatus") && wait_for(sw, "automationSettingsLink");
         },
         true},
        {"automation-scrolled",
         [](ShellWindow& sw) {
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::automation));
           if (!wait_for(sw, "automationSettings")) return false;
           QQuickItem* scroll = nullptr;
           for (QQuickItem* i : ui_core::testing::all_items(sw.item_named("automationPage")))
             if (!scroll && i->inherits("QQuickFlickable")) scroll = i;
           if (!scroll || !process_until([&] { return scroll->property("contentHeight").toReal() > scroll->height(); }))
             return false;
           scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
           return true;
         },
         true},
        {"peers-all-signed-in",
         [](ShellWindow& sw) {
           sw.user->set("alice");
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::allDevices));
           return wait_for(sw, "MyGroupPeerView");
         }},
        {"peers-all-lan-list",
         [](ShellWindow& sw) {
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::allDevices));
           if (!wait_for(sw, "RecentPeersView")) return false;
           sw.shell->peers()->selectTab(QStringLiteral("lan"));
           sw.shell->peers()->setListLook(true);
           return wait_for(sw, "DiscoveredPeersView");
         }},
        {"automation",
         [](ShellWindow& sw) {
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::automation));
           // The page's first answer in: here the error of a host agent nobody serves.
           return wait_for(sw, "automationPage") && wait_for(sw, "errorText");
         }},
        {"peers-favorites",
         [](ShellWindow& sw) {
           ui_shell::VqkPeersPage::setLook(ui_shell::PeerUiType::grid);
           sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::favorites));
           return wait_for(sw, "FavoritePeersView");
         }},
    };
    for (const Scene& s : scenes) run_scene(s, sub);
  }

  // Over a core that knows an update: the About tab's row offers Download, with its dot.
  void run_update_look(bool dark, bool zh) {
    set_look(dark, zh);
    run_scene({"settings-about-update",
               [](ShellWindow& sw) {
                 sw.shell->openSettings(QStringLiteral("about"));
                 return wait_for(sw, "updateDot") && wait_for(sw, "rowButton");
               }},
              look_dir(dark, zh));
  }

  // Real pointer events through the window manager at an item's centre.
  bool pointer_click(ShellWindow& sw, const char* name) {
    QQuickItem* i = nullptr;
    if (!process_until([&] { return (i = sw.item_named(name)) != nullptr; }, std::chrono::seconds(5))) return false;
    const QPoint p = sw.centre_of(i);
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"mousemove", "--window", QString::number(sw.window->winId()),
                                               QString::number(p.x()), QString::number(p.y()), "click", "1"});
    return process_until([&] { return xdotool.state() == QProcess::NotRunning; }, std::chrono::seconds(10)) &&
           xdotool.exitCode() == 0;
  }

  // Clicks `name` until the display's clipboard holds `want`. A freshly mapped window may
  // miss its first click while the window manager settles it: up to three, each given
  // three seconds to reach the clipboard. False, what it held printed, when it never does.
  bool click_until_copied(ShellWindow& sw, const char* name, const QString& want) {
    std::optional<QString> copied;
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!pointer_click(sw, name)) break;
      if (process_until(
              [&] {
                copied = ui_core::testing::display_clipboard();
                return copied == want;
              },
              std::chrono::seconds(3)))
        return true;
    }
    std::fprintf(stderr, "shell gallery: the clipboard holds \"%s\"\n", qPrintable(copied.value_or("(unread)")));
    return false;
  }

  // The window's own services, so that the copy reaches the display's clipboard.
  void check_on_display() {
    ui_core::DesktopServices desktop;
    ShellWindow sw(desktop.services());
    if (!sw.show()) return fail("display check: shell not shown", "vqkShell");
    sw.window->requestActivate();
    process_until([&] { return sw.window->isActive(); }, std::chrono::seconds(5));
    sw.user->set("alice");
    if (!click_until_copied(sw, "action:copyId", QStringLiteral("123 456 789")))
      return fail("display check: wrong clipboard", "action:copyId");
    std::printf("shell gallery: Copy ID copied \"123 456 789\"\n");
    bool assist = false;
    for (int attempt = 0; attempt < 3 && !assist; ++attempt)
      assist = pointer_click(sw, "navAssist") && wait_for(sw, "assistField");
    if (!assist) return fail("display check: no assist page", "navAssist");
    sw.shell->assist()->setText("123 456 789");
    if (!pointer_click(sw, "assistConnect") ||
        !process_until([&] { return !sw.connects.empty(); }, std::chrono::seconds(5)))
      return fail("display check: Connect connected nothing", "assistConnect");
    if (sw.connects.back().id != QLatin1String(kId))
      return fail("display check: connected another ID", sw.connects.back().id);
    std::printf("shell gallery: the hero's Connect connected \"%s\"\n", qPrintable(sw.connects.back().id));
    check_mcp_copy(sw);
  }

  // The automation page's Copy MCP configuration: the display's clipboard holds the
  // document an AI client starts the tool with, the profile's non-ASCII text intact.
  void check_mcp_copy(ShellWindow& sw) {
    sw.shell->navigate(static_cast<int>(ui_shell::VqkNav::automation));
    if (!wait_for(sw, "copyConfig")) return fail("display check: no automation page", "copyConfig");
    auto* model = qvariant_cast<ui_automation::AutomationSettingsModel*>(sw.item_named("automationPage")->property("model"));
    model->setProfile(QStringLiteral(" 工作 "));
    const QString golden = QStringLiteral(
                               "{\n"
                               "  \"mcpServers\": {\n"
                               "    \"quillon\": {\n"
                               "      \"command\": \"%1/quillon-cli\",\n"
                               "      \"args\": [\n"
                               "        \"mcp\"\n"
                               "      ],\n"
                               "      \"env\": {\n"
                               "        \"QUILLON_AUTOMATION_PROFILE\": \"工作\"\n"
                               "      }\n"
                               "    }\n"
                               "  }\n"
                               "}")
                               .arg(QCoreApplication::applicationDirPath());
    if (!click_until_copied(sw, "copyConfig", golden))
      return fail("display check: wrong MCP configuration on the clipboard", "copyConfig");
    std::printf("shell gallery: Copy MCP configuration copied\n%s\n", qPrintable(golden));
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ui_shell_gallery <directory>\n");
    return 2;
  }
  if (!std::getenv("DISPLAY") || !quillon_testing::have_program("xclip") || !quillon_testing::have_program("xdotool"))
    return 77;
  qputenv("QUILLON_UI_ON_DISPLAY", "1");
  qputenv("QT_QPA_PLATFORM", "xcb");
  ui_core::testing::gui_app();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  // The automation page's polls go to a channel nobody serves, not to this user's host agent.
  quillon_testing::TempDir sockets;
  if (!jvq_common::config::set_ipc_socket_root(sockets.path().string())) return 1;
  if (!jvq_common::config::set_id(kId)) return 1;
  core_standin::StandinCore standin{core_standin::Scenario{}};
  standin.install();
  // The bell's message poll and the account dialogs ask this loopback server, no other.
  quillon_testing::ApiServer api([](const quillon_testing::ApiRequest&) {
    return quillon_testing::ApiReply{200, "{}", {}};
  });
  {
    ui_core::testing::TestWindow setter;
    QFuture<void> f = setter.w->ffi().impl()->mainSetOption("api-server", QString::fromStdString(api.url("127.0.0.1")));
    process_until([&] { return f.isFinished(); });
  }
  Gallery g{QString::fromLocal8Bit(argv[1]), standin};
  for (bool dark : {false, true})
    for (bool zh : {false, true}) g.run_look(dark, zh);
  {
    auto updating = core_standin::parse_scenario(
        R"({"flags": {"update_check": {"available": true, "version": "9.9.9", "url": "https://quillon.app/r"}}})");
    if (!updating) return 1;
    core_standin::StandinCore core{std::move(*updating)};
    core.install();
    for (bool dark : {false, true})
      for (bool zh : {false, true}) g.run_update_look(dark, zh);
    ui_shell::VqkUpdate::resetForTests();
  }
  standin.install();
  g.check_on_display();
  std::printf("shell gallery: %d shots in %s, %d failed\n", g.shots, argv[1], g.failures);
  return g.failures == 0 && g.shots > 0 ? 0 : 1;
}

// The app's windows in one process, on the offscreen platform over the stand-in core and
// its loopback peers.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "core_standin/standin.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/local_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_home/home_page.hpp"
#include "ui_peers/window_peers.hpp"
#include "ui_app/single_instance.hpp"
#include "ui_core/automation_indicator.hpp"
#include "ui_core/uni_links.hpp"
#include "bridge/frame_view.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/pointer_region.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/popup_menu.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"

// Fontconfig keeps its caches for the life of the process, which LeakSanitizer reports
// as a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_app {
namespace {

using ui_core::testing::process_until;

QJsonValue ask(ui_core::WindowSystem& windows, std::int64_t id, const QString& method, const QJsonValue& arg = {}) {
  QFuture<QJsonValue> f = windows.bus().call(0, id, method, arg);
  EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  return f.resultCount() > 0 ? f.result() : QJsonValue();
}

constexpr const char* kTwoPeers = R"({"peers": [
    {"id": "one", "displays": [{"width": 640, "height": 360}]},
    {"id": "two", "displays": [{"width": 640, "height": 360}]}]})";

struct StandinRun {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  // `local_options`: stored below the fresh HOME before the windows read them.
  explicit StandinRun(const char* scenario_text = kTwoPeers,
                      std::initializer_list<std::pair<const char*, const char*>> local_options = {}) {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    for (const auto& [key, value] : local_options)
      EXPECT_TRUE(jvq_common::config::set_local_option(key, value).has_value()) << key;
    auto scenario = core_standin::parse_scenario(scenario_text);
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
  }
};

// The main window's process over the stand-in core.
struct MainRun {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  MainRun() { run.start(); }
};

ui_core::CorvellaMultiWindowManager::SessionArgs peer(const QString& id) {
  ui_core::CorvellaMultiWindowManager::SessionArgs a;
  a.remoteId = id;
  return a;
}

// The dialog's view, once it has played its entry (opacity and scale of it and its frame).
bool settled(QQuickWindow* window) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem())) {
    if (!qvariant_cast<ui_core::CloseConfirmModel*>(item->property("model"))) continue;
    for (QQuickItem* i = item; i; i = i->parentItem())
      if (i->opacity() < 1 || i->scale() != 1) return false;
    return true;
  }
  return false;
}

ui_core::CloseConfirmModel* confirm_in(QQuickWindow* window) {
  if (!window) return nullptr;
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (auto* m = qvariant_cast<ui_core::CloseConfirmModel*>(item->property("model"))) return m;
  return nullptr;
}

// Closing a session window with two tabs asks first; OK drops the tabs, hides the window
// and tells the main window, which counts it as hidden.
TEST(AppRun, ClosingASessionWindowWithTwoTabsAsksHidesAndTellsTheMainWindow) {
  MainRun main;
  AppRun& run = main.run;
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
  manager.newRemoteDesktop(peer("one"), true);
  ASSERT_TRUE(process_until([&] { return !manager.findWindowsByType(ui_core::WindowType::RemoteDesktop).empty(); }));
  const std::int64_t id = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop).front();
  ASSERT_TRUE(process_until([&] { return run.windows().bus().has_handler(id); }));
  manager.newRemoteDesktop(peer("two"), true);
  ASSERT_TRUE(process_until([&] { return ask(run.windows(), id, "get_remote_list").toString() == "one,two"; }));
  QQuickWindow* window = run.windows().window(id);
  ASSERT_TRUE(window && window->isVisible());

  window->close();  // the window manager's close button
  ui_core::CloseConfirmModel* confirm = nullptr;
  ASSERT_TRUE(process_until([&] { return (confirm = confirm_in(window)) != nullptr; }));
  EXPECT_TRUE(window->isVisible()) << "refused until the user agrees";
  EXPECT_EQ(confirm->text, "Disconnect all devices?");
  const QString shots = QString::fromLocal8Bit(qgetenv("QUILLON_SCREENSHOTS"));
  if (!shots.isEmpty()) {
    QDir().mkpath(shots);
    EXPECT_TRUE(process_until([&] { return settled(window); }, std::chrono::seconds(5)));
    window->grabWindow().save(shots + "/close-confirm.png");
  }
  qobject_cast<ui_core::DialogButtonModel*>(confirm->buttons().at(1))->press();
  ASSERT_TRUE(process_until([&] { return !window->isVisible(); }));
  EXPECT_EQ(ask(run.windows(), id, "get_remote_list").toString(), "");
  EXPECT_TRUE(process_until([&] { return manager.inactiveWindows().count(id) == 1; }));
  EXPECT_TRUE(manager.activeWindows().count(0)) << "the main window stays";
}

// Every window's title says what it holds: a session window the selected tab's peer and
// its kind, the connection-manager and install windows their page, each with the app's name.
TEST(AppRun, EveryWindowIsTitledWithWhatItHolds) {
  {
    MainRun main;
    AppRun& run = main.run;
    EXPECT_EQ(run.windows().window(0)->title(), "Quillon");
    ui_core::CorvellaMultiWindowManager& manager = *run.manager();
    const struct {
      ui_core::WindowType type;
      const char* method;
      const char* title;
    } kinds[] = {
        // The tab's label: the peer's ID with its host's name.
        {ui_core::WindowType::RemoteDesktop, "new_remote_desktop", "one@loopback - Remote Desktop - Quillon"},
        {ui_core::WindowType::FileTransfer, "new_file_transfer", "one - File Transfer - Quillon"},
        {ui_core::WindowType::ViewCamera, "new_view_camera", "one@loopback - View Camera - Quillon"},
        {ui_core::WindowType::PortForward, "new_port_forward", "one - Port Forward - Quillon"},
        // The terminal's first tab is there before the window is shown.
        {ui_core::WindowType::Terminal, "new_terminal", "one #1 - Quillon"},
    };
    for (const auto& k : kinds) {
      auto args = peer("one");
      // A port-forward session names its mode, as every way of opening one does.
      if (k.type == ui_core::WindowType::PortForward) args.isRDP = false;
      manager.newSession(k.type, QString::fromLatin1(k.method), args, true);
      QQuickWindow* window = nullptr;
      EXPECT_TRUE(process_until([&] {
        auto ids = manager.findWindowsByType(k.type);
        window = ids.empty() ? nullptr : run.windows().window(ids.front());
        return window && window->isVisible() && window->title() == QLatin1String(k.title);
      })) << k.title << ": " << (window ? window->title().toStdString() : "no window");
    }
    // A second tab selected renames the window after its peer.
    manager.newRemoteDesktop(peer("two"), true);
    const std::int64_t id = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop).front();
    EXPECT_TRUE(process_until([&] { return run.windows().window(id)->title() == "two@loopback - Remote Desktop - Quillon"; }))
        << run.windows().window(id)->title().toStdString();
  }
  for (const auto& [kind, args, title] :
       {std::tuple{BootKind::ConnectionManager, QStringList{"--cm"}, "Connection manager - Quillon"},
        std::tuple{BootKind::Install, QStringList{"--install"}, "Installation - Quillon"}}) {
    StandinRun standin;
    AppRun run(kind, args);
    run.start();
    EXPECT_EQ(run.windows().window(0)->title(), title);
  }
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

// The main window's start asks for the software update and the rendezvous check, and
// starts the device's service, each once; the connection manager's does none of them.
TEST(AppRun, TheMainWindowsStartStartsTheServiceOnce) {
  auto count = [](StandinRun& standin, const char* op = "main_start_service") {
    int n = 0;
    for (const auto& e : standin.core->calls().entries()) n += e.op == op;
    return n;
  };
  {
    MainRun main;
    EXPECT_TRUE(ui_core::testing::process_until([&] { return count(main.standin) >= 1; }));
    EXPECT_TRUE(ui_core::testing::process_until(
        [&] { return count(main.standin, "main_get_software_update_url") >= 1; }, std::chrono::seconds(5)));
    ui_core::testing::process_until([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(count(main.standin), 1);
    EXPECT_EQ(count(main.standin, "main_check_connect_status"), 1);
    EXPECT_EQ(count(main.standin, "main_get_software_update_url"), 1);
  }
  StandinRun standin;
  AppRun cm(BootKind::ConnectionManager, {"--cm"});
  cm.start();
  ui_core::testing::process_until([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(count(standin), 0);
  EXPECT_EQ(count(standin, "main_check_connect_status"), 0);
}

// Remote-desktop and view-camera windows set up the input sources when they start and
// read the current one afresh; other kinds do not.
TEST(AppRun, DisplaySessionWindowsInitialiseTheInputSourcesWhenTheyStart) {
  MainRun main;
  AppRun& run = main.run;
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
  const auto one = peer("one");
  auto count = [&](const std::string& op) {
    int n = 0;
    for (const auto& e : main.standin.core->calls().entries()) n += e.op == op;
    return n;
  };
  const int before = count("main_init_input_source");
  manager.newSession(ui_core::WindowType::FileTransfer, "new_file_transfer", one, true);
  manager.newRemoteDesktop(one, true);
  ASSERT_TRUE(process_until([&] {
    auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
    auto files = manager.findWindowsByType(ui_core::WindowType::FileTransfer);
    return !ids.empty() && !files.empty() && run.windows().bus().has_handler(ids.front()) &&
           run.windows().bus().has_handler(files.front());
  }));
  EXPECT_EQ(count("main_init_input_source"), before + 1);
  // The remote window reads its floating boxes' places, once each; the file window none.
  std::vector<std::string> places;
  for (const auto& e : main.standin.core->calls().entries())
    if (e.op == "get_local_ui_option" && e.args.find("draggablePosition") != std::string::npos) places.push_back(e.args);
  EXPECT_EQ(places, (std::vector<std::string>{R"(k="draggablePositionChat")", R"(k="draggablePositionMobile")",
                                              R"(k="draggablePositionIOS")"}));
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

ui_core::LinkConfirmModel* link_confirm_in(QQuickWindow* window) {
  if (!window) return nullptr;
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (auto* m = qvariant_cast<ui_core::LinkConfirmModel*>(item->property("model"))) return m;
  return nullptr;
}

bool lists_peer(AppRun& run, const QString& peer) {
  for (std::int64_t id : run.manager()->findWindowsByType(ui_core::WindowType::RemoteDesktop))
    if (run.windows().bus().has_handler(id) && ask(run.windows(), id, "get_remote_list").toString().split(',').contains(peer))
      return true;
  return false;
}

// The link the app starts with opens after OK and hides the main window; a second start's
// link reaches the running app through the instance socket and is confirmed the same way.
// Neither password reaches the log.
TEST(AppRun, LinksOfTheStartAndOfASecondStartOpenTheirSessionsOnceConfirmed) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    StandinRun standin;
    AppRun run{BootKind::Main, {"quillon://one?password=pw-secret-43"}};
    run.start();
    QQuickWindow* main = run.windows().window(0);
    ui_core::LinkConfirmModel* confirm = nullptr;
    ASSERT_TRUE(process_until([&] { return (confirm = link_confirm_in(main)) != nullptr; }));
    EXPECT_TRUE(main->isVisible()) << "asked in the main window";
    EXPECT_TRUE(run.manager()->findWindowsByType(ui_core::WindowType::RemoteDesktop).empty()) << "nothing before OK";
    EXPECT_EQ(confirm->lines.value(0), "ID: one");
    qobject_cast<ui_core::DialogButtonModel*>(confirm->buttons().at(1))->press();
    ASSERT_TRUE(process_until([&] { return lists_peer(run, "one"); }));
    EXPECT_TRUE(process_until([&] { return !main->isVisible(); }));

    SingleInstance first(std::filesystem::path(standin.home.path()) / "instances", "main");
    ASSERT_FALSE(first.listen());
    QObject::connect(&first, &SingleInstance::received, &run, &AppRun::on_forwarded);
    SingleInstance second(std::filesystem::path(standin.home.path()) / "instances", "main");
    ASSERT_TRUE(second.forward({"quillon://two?password=pw-secret-44"}));
    ASSERT_TRUE(process_until([&] {
      confirm = link_confirm_in(main);
      return confirm && confirm->lines.value(0) == "ID: two";
    }));
    EXPECT_TRUE(main->isVisible());
    qobject_cast<ui_core::DialogButtonModel*>(confirm->buttons().at(1))->press();
    ASSERT_TRUE(process_until([&] { return lists_peer(run, "two"); }));
    EXPECT_TRUE(main->isVisible()) << "only the start's link hides the main window";
  }
  jvq_common::log::install_sink(nullptr, true);
  bool logged_link = false;
  for (const auto& e : sink->entries()) {
    EXPECT_EQ(e.message.find("pw-secret"), std::string::npos) << e.message;
    logged_link = logged_link || e.message.find("quillon://two?password=<redacted>") != std::string::npos;
  }
  EXPECT_TRUE(logged_link);
}

// An ID typed on the home page's connection page opens its session in a window of its
// own, directly, and relayed once the relay toggle is on.
TEST(AppRun, AnIdTypedOnTheHomePageOpensItsSessionDirectlyOrRelayed) {
  MainRun m;
  ASSERT_TRUE(m.run.home());
  ui_home::ConnectionPage* page = m.run.home()->connectionPage();
  ASSERT_TRUE(page);
  auto relayed = [&](const char* peer) {
    for (const auto& e : m.standin.core->calls().entries())
      if (e.op == "session_add_sync" && e.args.find(std::string("id=\"") + peer + "\"") != std::string::npos)
        return e.args.find("forceRelay=true") != std::string::npos ? 1 : 0;
    return -1;
  };
  page->edited("one", 3);
  page->onConnect();
  ASSERT_TRUE(process_until([&] { return lists_peer(m.run, "one"); }));
  EXPECT_EQ(relayed("one"), 0);
  page->setForceRelay(true);
  page->edited("two", 3);
  page->onConnect();
  ASSERT_TRUE(process_until([&] { return lists_peer(m.run, "two"); }));
  EXPECT_EQ(relayed("two"), 1);
  // The field shows the ID connected to.
  EXPECT_EQ(page->idController()->property("text").toString(), "two");
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

QQuickItem* item_named(QQuickWindow* window, const QString& name) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (item->objectName() == name && item->isVisible()) return item;
  return nullptr;
}

// Below `root` in the visual tree.
bool holds(QQuickItem* root, QQuickItem* item) {
  for (QQuickItem* i = item; i; i = i->parentItem())
    if (i == root) return true;
  return false;
}

QQuickItem* home_page_in(QQuickWindow* window) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (item->property("homeState").isValid() && item->isVisible()) return item;
  return nullptr;
}

// Classic look: the main window is the tab page, its Home tab the home page; the
// settings icon opens one Settings tab. No minimum size holds the window.
TEST(AppRun, ClassicMainWindowIsTheTabPageWithHomeAndSettings) {
  StandinRun standin(kTwoPeers, {{"vqk-classic-ui", "Y"}});
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* main = run.windows().window(0);
  ASSERT_TRUE(main && main->isVisible());
  QQuickItem* icon = nullptr;
  ASSERT_TRUE(process_until([&] { return (icon = item_named(main, "settingsIcon")) != nullptr; }));
  QQuickItem* pages = item_named(main, "tabPages");
  QQuickItem* home = home_page_in(main);
  ASSERT_TRUE(pages && home);
  EXPECT_TRUE(holds(pages, home)) << "the home page is the Home tab's page";
  EXPECT_EQ(main->minimumSize(), QSize(0, 0));
  ASSERT_TRUE(QMetaObject::invokeMethod(icon, "tapped"));
  ASSERT_TRUE(process_until([&] { return item_named(main, "tab:Settings") != nullptr; }));
  EXPECT_TRUE(item_named(main, "tab:Home"));
  EXPECT_TRUE(process_until([&] { return !home->isVisible(); })) << "Settings is selected";
}

// A language chosen on the settings tab: the main window's pages are made again in it
// (the tab bar, the settings page, the home page's connection card), no text of the old
// language is left, and the settings tab stays open.
TEST(AppRun, ALanguageChosenInTheSettingsTabRemakesTheMainWindowInIt) {
  StandinRun standin(kTwoPeers, {{"vqk-classic-ui", "Y"}, {"lang", "en"}});
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* main = run.windows().window(0);
  ASSERT_TRUE(main);
  auto shows = [&](const QString& text) {
    for (QQuickItem* item : ui_core::testing::all_items(main->contentItem()))
      if (item->property("text").toString() == text) return true;
    return false;
  };
  QQuickItem* icon = nullptr;
  ASSERT_TRUE(process_until([&] { return (icon = item_named(main, "settingsIcon")) != nullptr; }));
  ASSERT_TRUE(shows("Control Remote Desktop"));
  ASSERT_TRUE(QMetaObject::invokeMethod(icon, "tapped"));
  QQuickItem* lang = nullptr;
  ASSERT_TRUE(process_until([&] { return (lang = item_named(main, "row_lang")) != nullptr; }));
  auto* row = lang->property("row").value<QObject*>();
  ASSERT_NE(row, nullptr);
  auto* box = row->property("box").value<QObject*>();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(QMetaObject::invokeMethod(box, "pick", Q_ARG(QString, QStringLiteral("简体中文"))));
  ASSERT_TRUE(process_until([&] { return shows("控制远程桌面"); }, std::chrono::seconds(10)));
  for (const char* zh : {"设置", "首页", "常规", "语言"}) EXPECT_TRUE(shows(QString::fromUtf8(zh))) << zh;
  for (const char* en : {"Control Remote Desktop", "Settings", "Home", "General", "Language"})
    EXPECT_FALSE(shows(QString::fromUtf8(en))) << en;
  EXPECT_TRUE(process_until([&] { return item_named(main, "tab:Settings") != nullptr; }, std::chrono::seconds(3)));
  int changed = 0;
  for (const auto& e : standin.core->calls().entries()) changed += e.op == "main_change_language";
  EXPECT_EQ(changed, 1);
}

// Product look: the home page alone; the close button hides the main window and the
// process goes on (its main window still counts), and a second start shows it again.
TEST(AppRun, ProductMainWindowHidesOnCloseAndASecondStartShowsIt) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* main = run.windows().window(0);
  ASSERT_TRUE(main && main->isVisible());
  ASSERT_TRUE(process_until([&] { return home_page_in(main) != nullptr; }));
  EXPECT_TRUE(holds(item_named(main, "productHome"), home_page_in(main)));
  EXPECT_FALSE(item_named(main, "settingsIcon"));
  EXPECT_GT(main->minimumSize().width(), 0) << "the product look's minimum, bounded by the screen";

  main->close();  // the window manager's close button
  ASSERT_TRUE(process_until([&] { return !main->isVisible(); }, std::chrono::seconds(5)));
  EXPECT_EQ(run.windows().window(0), main) << "hidden, not closed";
  EXPECT_TRUE(run.manager()->activeWindows().count(0)) << "the app keeps running";

  SingleInstance first(std::filesystem::path(standin.home.path()) / "instances", "main");
  ASSERT_FALSE(first.listen());
  QObject::connect(&first, &SingleInstance::received, &run, &AppRun::on_forwarded);
  SingleInstance second(std::filesystem::path(standin.home.path()) / "instances", "main");
  ASSERT_TRUE(second.forward({}));
  EXPECT_TRUE(process_until([&] { return main->isVisible(); }));
}

// The default look shows the shell as the home page, and the stand-in's count of two
// connections into this device shows the banner within a second and a half.
TEST(AppRun, TheDefaultLookShowsTheShellWhoseBannerFollowsTheConnectStatus) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* main = run.windows().window(0);
  ASSERT_TRUE(main && main->isVisible());
  QQuickItem* shell = nullptr;
  ASSERT_TRUE(process_until([&] { return (shell = item_named(main, "vqkShell")) != nullptr; }));
  EXPECT_TRUE(holds(home_page_in(main), shell));
  EXPECT_FALSE(item_named(main, "leftPane"));
  EXPECT_FALSE(item_named(main, "controlledBanner"));
  auto reply = core_standin::run_control_command(
      *standin.core, R"({"cmd":"connect_status","status":"{\"status_num\":1,\"video_conn_count\":2}"})");
  ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(process_until([&] { return item_named(main, "controlledBanner") != nullptr; }, std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
}

// The sidebar's version badge in the main window, with an update known: the pointer on its
// text shows its tip, and a click there opens the update dialog.
TEST(AppRun, TheVersionBadgeOfTheMainWindowShowsItsTipAndOpensTheUpdateDialog) {
  StandinRun standin(R"({"flags": {"update_check": {"available": true, "version": "9.9.9", "notes": "Fixes."}}})");
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* main = run.windows().window(0);
  ASSERT_TRUE(main && main->isVisible());
  QQuickItem *badge = nullptr, *text = nullptr;
  ASSERT_TRUE(process_until([&] {
    badge = item_named(main, "versionBadge");
    text = item_named(main, "badgeText");
    return badge && text && text->property("text").toString() == QLatin1String("Update 9.9.9");
  }));
  // The text is drawn whole, inside the badge.
  EXPECT_GE(text->width(), text->implicitWidth());
  const QRectF drawn = text->mapRectToItem(badge, QRectF(0, 0, text->implicitWidth(), text->height()));
  EXPECT_TRUE(QRectF(0, 0, badge->width(), badge->height()).contains(drawn)) << badge->width();
  const QPoint centre = text->mapToScene(QPointF(text->implicitWidth() / 2, text->height() / 2)).toPoint();
  QTest::mouseMove(main, centre);
  EXPECT_TRUE(process_until([&] { return item_named(main, "badgeTip") != nullptr; }));
  QTest::mouseClick(main, Qt::LeftButton, {}, centre);
  ui_core::WindowContext* home = ui_core::WindowContext::of(qmlEngine(badge));
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(process_until([&] { return home->dialogs().find(QStringLiteral("vqk-update")) != nullptr; }));
}

// The main window's root holds the AI-control banner, which shows nothing at the start
// and nothing while the answers are errors (no host agent answers here), as long as no
// answer said that automation drives the desktop.
TEST(AppRun, TheAiControlBannerInTheMainWindowShowsNothingUntilAutomationIsActive) {
  MainRun main;
  QQuickWindow* window = main.run.windows().window(0);
  ASSERT_NE(window, nullptr);
  QQuickItem* panel = nullptr;
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (item->objectName() == "automationBanner") panel = item;
  ASSERT_NE(panel, nullptr);
  auto* indicator = qvariant_cast<ui_core::AutomationIndicator*>(panel->parentItem()->property("indicator"));
  ASSERT_NE(indicator, nullptr);
  EXPECT_FALSE(panel->isVisible()) << "no poll at the start";
  ASSERT_TRUE(process_until([&] { return !indicator->error().isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(indicator->active());
  EXPECT_FALSE(panel->isVisible()) << indicator->error().toStdString();
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

template <class T>
T* model_in(QQuickWindow* window) {
  if (!window) return nullptr;
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (auto* m = qobject_cast<T*>(item->property("model").value<QObject*>())) return m;
  return nullptr;
}

bridge::FrameSource* frames_in(QQuickWindow* window) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (auto* s = qobject_cast<bridge::FrameSource*>(item->property("source").value<QObject*>())) return s;
  return nullptr;
}

// A plain box with a button of this text, not a login dialog.
ui_core::DialogButtonModel* box_button(QQuickWindow* window, const QString& text) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem())) {
    auto* m = qobject_cast<ui_core::MessageBoxModel*>(item->property("model").value<QObject*>());
    if (!m || qobject_cast<ui_core::ConnectDialogModel*>(m)) continue;
    for (QObject* b : m->buttons())
      if (auto* button = qobject_cast<ui_core::DialogButtonModel*>(b); button && button->label() == text)
        return button;
  }
  return nullptr;
}

int calls_of(const core_standin::StandinCore& core, const std::string& op) {
  int n = 0;
  for (const auto& e : core.calls().entries()) n += e.op == op;
  return n;
}

constexpr const char* kPasswordPeer = R"({"peers": [
    {"id": "pw", "password": "right-pw", "displays": [{"width": 320, "height": 180}]}]})";

std::int64_t open_remote(AppRun& run, const QString& id) {
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
  manager.newRemoteDesktop(peer(id), true);
  std::int64_t window = -1;
  EXPECT_TRUE(process_until([&] {
    auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
    if (ids.empty() || !run.windows().bus().has_handler(ids.front())) return false;
    window = ids.front();
    return true;
  }));
  return window;
}

// A session window asks for the peer's password in its own dialog; a wrong one gets the
// box with Retry, which asks again, and the right one brings the frames.
TEST(AppRun, ASessionAsksForItsPasswordRetriesAWrongOneAndShowsFramesWithTheRightOne) {
  for (bool product : {false, true}) {
    SCOPED_TRACE(product ? "product" : "classic");
    StandinRun standin(kPasswordPeer, {{"vqk-classic-ui", product ? "" : "Y"}});
    AppRun run{BootKind::Main, {}};
    run.start();
    QQuickWindow* window = run.windows().window(open_remote(run, "pw"));
    ASSERT_TRUE(window);
    ui_core::ConnectDialogModel* ask = nullptr;
    ASSERT_TRUE(process_until([&] { return (ask = model_in<ui_core::ConnectDialogModel>(window)) != nullptr; }));
    EXPECT_TRUE(ask->has_password);
    ask->passwordField()->setProperty("text", QStringLiteral("wrong-pw"));
    ask->submit();
    ui_core::DialogButtonModel* retry = nullptr;
    ASSERT_TRUE(process_until([&] { return (retry = box_button(window, "Retry")) != nullptr; }));
    retry->press();
    // A fresh dialog (the first one may have left its address to it): its field empty.
    ui_core::ConnectDialogModel* again = nullptr;
    ASSERT_TRUE(process_until([&] {
      again = model_in<ui_core::ConnectDialogModel>(window);
      return again && again->passwordField()->property("text").toString().isEmpty() && !box_button(window, "Retry");
    }));
    again->passwordField()->setProperty("text", QStringLiteral("right-pw"));
    again->submit();
    bridge::FrameSource* frames = nullptr;
    ASSERT_TRUE(process_until([&] { return (frames = frames_in(window)) && frames->frames(0) > 0; }));
    EXPECT_EQ(calls_of(*standin.core, "session_close"), 0);
  }
}

// A peer with two-factor login asks for the code in its dialog; an authenticator's code
// (oathtool's) logs in and the frames come.
TEST(AppRun, ASessionAsksForTheTwoFactorCodeAndShowsFramesWithAnAuthenticatorsCode) {
  if (!quillon_testing::have_program("oathtool")) GTEST_SKIP() << "no oathtool";
  StandinRun standin(R"({"peers": [{"id": "tf", "password": "right-pw", "totp_secret": "JBSWY3DPEHPK3PXP",
                                    "displays": [{"width": 320, "height": 180}]}]})");
  AppRun run{BootKind::Main, {}};
  run.start();
  auto a = peer("tf");
  a.password = QStringLiteral("right-pw");
  run.manager()->newRemoteDesktop(a, true);
  QQuickWindow* window = nullptr;
  ui_core::TwoFaDialogModel* ask = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (std::int64_t id : run.manager()->findWindowsByType(ui_core::WindowType::RemoteDesktop))
      if ((window = run.windows().window(id)) && (ask = model_in<ui_core::TwoFaDialogModel>(window))) return true;
    return false;
  }));
  auto code = quillon_testing::run_command({"oathtool", "--totp", "-b", "JBSWY3DPEHPK3PXP"});
  ASSERT_EQ(code.exit_code, 0) << code.out;
  ask->codeField().setText(QString::fromStdString(code.out).trimmed());
  ASSERT_TRUE(ask->ready());
  ask->submit();
  bridge::FrameSource* frames = nullptr;
  EXPECT_TRUE(process_until([&] { return (frames = frames_in(window)) && frames->frames(0) > 0; }));
}

// OK on "ID does not exist" closes the tab of the ID; the window goes with its last tab
// (hidden, counted as such by the main window) and stays while another tab is left.
TEST(AppRun, OkOnAFailedConnectionClosesItsTabAndTheWindowWithItsLastTab) {
  for (bool product : {false, true}) {
    for (bool other_tab : {false, true}) {
      SCOPED_TRACE(std::string(product ? "product" : "classic") + (other_tab ? ", another tab" : ", the only tab"));
      StandinRun standin(kTwoPeers, {{"vqk-classic-ui", product ? "" : "Y"}});
      AppRun run{BootKind::Main, {}};
      run.start();
      ui_core::CorvellaMultiWindowManager& manager = *run.manager();
      const std::int64_t id = open_remote(run, other_tab ? "one" : "123123123");
      QQuickWindow* window = run.windows().window(id);
      ASSERT_TRUE(window);
      if (other_tab) manager.newRemoteDesktop(peer("123123123"), true);
      ui_core::DialogButtonModel* ok = nullptr;
      ASSERT_TRUE(process_until([&] { return (ok = box_button(window, "OK")) != nullptr; }));
      ASSERT_TRUE(window->isVisible());
      ok->press();
      ASSERT_TRUE(process_until([&] {
        return ask(run.windows(), id, "get_remote_list").toString() == (other_tab ? "one" : "");
      }));
      if (other_tab) {
        EXPECT_FALSE(process_until([&] { return !window->isVisible(); }, std::chrono::seconds(1)));
        EXPECT_TRUE(manager.activeWindows().count(id));
      } else {
        EXPECT_TRUE(process_until([&] { return !window->isVisible(); }));
        EXPECT_TRUE(process_until([&] { return manager.inactiveWindows().count(id) == 1; }));
        EXPECT_TRUE(manager.activeWindows().count(0)) << "the main window stays";
      }
    }
  }
}

// Cancel on the password dialog closes the session's tab, and with it the session.
TEST(AppRun, CancelOnThePasswordDialogClosesTheSession) {
  StandinRun standin(kPasswordPeer);
  AppRun run{BootKind::Main, {}};
  run.start();
  const std::int64_t id = open_remote(run, "pw");
  QQuickWindow* window = run.windows().window(id);
  ui_core::ConnectDialogModel* dialog = nullptr;
  ASSERT_TRUE(process_until([&] { return (dialog = model_in<ui_core::ConnectDialogModel>(window)) != nullptr; }));
  dialog->cancel();
  EXPECT_TRUE(process_until([&] { return calls_of(*standin.core, "session_close") == 1; }));
  EXPECT_EQ(ask(run.windows(), id, "get_remote_list").toString(), "");
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

// The core's administrator requests and the sessions it added, in order.
std::vector<std::string> admin_requests_and_adds(const core_standin::StandinCore& core) {
  std::vector<std::string> seen;
  for (const auto& e : core.calls().entries()) {
    if (e.op == "main_set_env") seen.push_back("env " + e.args);
    if (e.op == "session_add_sync") seen.push_back(e.args.find("id=\"one\"") != std::string::npos   ? "add one"
                                                   : e.args.find("id=\"two\"") != std::string::npos ? "add two"
                                                                                                : "add other");
  }
  return seen;
}
// The administrator terminal of "one", then the plain one of "two".
const std::vector<std::string> kAdminOneThenPlainTwo{R"(env key="IS_TERMINAL_ADMIN", value="Y")", "add one",
                                                     R"(env key="IS_TERMINAL_ADMIN", value="")", "add two"};

// The administrator request is the terminal session's own: "Y" just before an admin
// terminal's session is added and "" right after, so the next terminal is plain.
TEST(AppRun, OnlyTheAdminTerminalIsAddedWhileTheAdminRequestIsSet) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
  auto admin = peer("one");
  admin.isTerminalAdmin = true;
  auto added = [&] { return calls_of(*standin.core, "session_add_sync"); };
  const int before = added();
  manager.newTerminal(admin);
  ASSERT_TRUE(process_until([&] { return added() == before + 1; }));
  manager.newTerminal(peer("two"));
  ASSERT_TRUE(process_until([&] { return added() == before + 2; }));
  EXPECT_EQ(admin_requests_and_adds(*standin.core), kAdminOneThenPlainTwo);
}

// The peer models of the main window, through the context of its page.
ui_peers::WindowPeers* main_peers(AppRun& run) {
  QQuickWindow* main = run.windows().window(0);
  if (!main) return nullptr;
  for (QQuickItem* item : ui_core::testing::all_items(main->contentItem()))
    if (ui_core::WindowContext* w = qmlEngine(item) ? ui_core::WindowContext::of(qmlEngine(item)) : nullptr)
      return ui_peers::WindowPeers::of(*w);
  return nullptr;
}

// Peer cards of the main window ask for terminals through the window's connecting: the
// administrator terminal asks, a plain one after it (of another peer) does not.
TEST(AppRun, ACardsAdminTerminalThenItsPlainOneAskOnlyOnce) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  ui_peers::WindowPeers* peers = main_peers(run);
  ASSERT_TRUE(peers);
  auto card = [&](const char* id) {
    ui_core::Peer p;
    p.id = id;
    p.platform = "Windows";
    return peers->makeCard(p, ui_peers::PeerTabIndex::recent);
  };
  auto one = card("one"), two = card("two");
  auto added = [&] { return calls_of(*standin.core, "session_add_sync"); };
  const int before = added();
  one->run(ui_peers::CardEntry::terminalAdmin);
  ASSERT_TRUE(process_until([&] { return added() == before + 1; }));
  two->run(ui_peers::CardEntry::terminal);
  ASSERT_TRUE(process_until([&] { return added() == before + 2; }));
  EXPECT_EQ(admin_requests_and_adds(*standin.core), kAdminOneThenPlainTwo);
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

// The session container of a window's tab of `peer`, through the registry it is put in.
ui_models::FFI* session_of(QQuickWindow* window, const QString& peer) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (auto* view = qobject_cast<bridge::FrameView*>(item))
      if (auto* w = ui_core::WindowContext::of(qmlEngine(view)))
        if (auto found = w->registry().find<ui_models::FFI>(peer)) return found->get();
  return nullptr;
}

// The waiting-for-image dialog goes with the first frame.
TEST(SessionPage, TheFirstFrameClosesTheWaitingDialog) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* window = run.windows().window(open_remote(run, "one"));
  ASSERT_TRUE(window);
  ui_models::FFI* ffi = nullptr;
  ASSERT_TRUE(process_until([&] { return (ffi = session_of(window, "one")) != nullptr; }));
  bridge::FrameSource* frames = nullptr;
  ASSERT_TRUE(process_until([&] { return (frames = frames_in(window)) && frames->frames(0) > 0; }));
  EXPECT_EQ(calls_of(*standin.core, "session_on_waiting_for_image_dialog_show"), 1) << "it was shown";
  EXPECT_FALSE(ffi->ffiModel()->waitForFirstImage);
  const QString tag = ffi->session().toString(QUuid::WithoutBraces) + "-waiting-for-image";
  EXPECT_TRUE(process_until([&] {
    ui_core::Dialog* d = ffi->dialogs().find(tag);
    return !d || d->closing();
  }));
}

// The picture of a remote tab takes the pointer: a click on it reaches the peer.
TEST(SessionPage, AClickOnThePictureReachesThePeer) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* window = run.windows().window(open_remote(run, "one"));
  ASSERT_TRUE(window);
  ui_models::PointerRegion* region = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (auto* r = qobject_cast<ui_models::PointerRegion*>(item); r && r->width() > 0) region = r;
    ui_models::FFI* ffi = session_of(window, "one");
    return region && ffi && !ffi->ffiModel()->pi.displays.empty();
  }));
  const QPoint centre = region->mapToScene(QPointF(region->width() / 2, region->height() / 2)).toPoint();
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, centre, centre, window->mapToGlobal(centre), button, held, {});
    QCoreApplication::sendEvent(window, &e);
  };
  send(QEvent::MouseMove, Qt::NoButton, {});
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, {});
  EXPECT_TRUE(process_until([&] {
    for (const auto& e : standin.core->calls().entries())
      if (e.op == "session_send_mouse" && e.args.find(R"("type":"up")") != std::string::npos) return true;
    return false;
  }));
}

// A second window attaches to the session for its display and replays the first one's
// cached data; once the first lets the session go (closed without closing the session),
// the second keeps its frames, and only its own teardown closes the session.
TEST(SessionPage, ATakenOverSessionKeepsItsFramesAfterTheFirstWindowLetsItGo) {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  run.start();
  ui_core::CorvellaMultiWindowManager& manager = *run.manager();
  const std::int64_t a = open_remote(run, "one");
  QQuickWindow* first = run.windows().window(a);
  ASSERT_TRUE(process_until([&] { return frames_in(first) && frames_in(first)->frames(0) > 0; }));
  manager.openMonitorSession(a, "one", 0, 1, std::nullopt, static_cast<int>(ui_core::WindowType::RemoteDesktop));
  std::int64_t b = -1;
  ASSERT_TRUE(process_until([&] {
    for (std::int64_t id : manager.findWindowsByType(ui_core::WindowType::RemoteDesktop))
      if (id != a && run.windows().bus().has_handler(id)) b = id;
    return b >= 0;
  }));
  QQuickWindow* second = run.windows().window(b);
  // The replay ends with the display's first messages asked for again.
  ASSERT_TRUE(process_until([&] { return calls_of(*standin.core, "session_request_new_display_init_msgs") == 1; }));
  EXPECT_EQ(calls_of(*standin.core, "session_add_existed_sync"), 1);
  ui_models::FFI* taken = session_of(second, "one");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->ffiModel()->pi.displays.size(), 1u);

  const QJsonValue cached = ask(run.windows(), a, "get_cached_session_data", QStringLiteral(R"({"id":"one","close":true})"));
  ASSERT_TRUE(ui_models::CachedPeerData::fromString(cached.toString())) << cached.toString().toStdString();
  ASSERT_TRUE(process_until([&] { return ask(run.windows(), a, "get_remote_list").toString().isEmpty(); }));
  bridge::FrameSource* frames = nullptr;
  ASSERT_TRUE(process_until([&] { return (frames = frames_in(second)) != nullptr; }));
  const std::uint64_t before = frames->frames(0);
  EXPECT_TRUE(process_until([&] { return frames->frames(0) >= before + 3; }));
  EXPECT_EQ(calls_of(*standin.core, "session_close"), 0) << "the first window let the session go";

  run.windows().destroy(b);
  EXPECT_TRUE(process_until([&] { return calls_of(*standin.core, "session_close") == 1; }))
      << "sent before the second window's bridge went";
}

// Hostile items pushed into a live session through the stand-in: events that are not
// JSON objects are logged short and dropped, a frame for a display the peer lacks is
// given back, and the session goes on drawing.
TEST(SessionPage, HostileItemsAreDroppedAndTheSessionGoesOn) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    StandinRun standin;
    AppRun run{BootKind::Main, {}};
    run.start();
    QQuickWindow* window = run.windows().window(open_remote(run, "one"));
    ASSERT_TRUE(window);
    bridge::FrameSource* frames = nullptr;
    ASSERT_TRUE(process_until([&] { return (frames = frames_in(window)) && frames->frames(0) > 0; }));
    ui_models::FFI* ffi = session_of(window, "one");
    ASSERT_TRUE(ffi);
    const QByteArray id = ffi->session().toRfc4122();
    const std::string session(id.begin(), id.end());
    using ui_abi::Value;
    auto event = [](const std::string& text) { return Value{ui_abi::Array{Value{std::int32_t{0}}, Value{text}}}; };
    const std::uint64_t seen = ffi->itemsSeen();
    ASSERT_TRUE(standin.core->push_session(session, event(R"({"name":"peer_info","password":"pw-hostile-1")")));
    ASSERT_TRUE(standin.core->push_session(session, event("[" + std::string(5000, '1') + "]")));
    ASSERT_TRUE(standin.core->push_session(session, Value{ui_abi::Array{Value{std::int32_t{1}}, Value{std::int64_t{40}}}}));
    ASSERT_TRUE(process_until([&] { return ffi->itemsSeen() >= seen + 3; }));
    const std::uint64_t drawn = frames->frames(0);
    EXPECT_TRUE(process_until([&] { return frames->frames(0) >= drawn + 3; }));
    EXPECT_EQ(ffi->ffiModel()->pi.displays.size(), 1u);
  }
  jvq_common::log::install_sink(nullptr, true);
  EXPECT_TRUE(sink->contains("json.decode fail1(): "));
  EXPECT_TRUE(sink->contains("display 40"));
  for (const auto& e : sink->entries()) {
    EXPECT_EQ(e.message.find("pw-hostile-1"), std::string::npos) << e.message;
    if (e.message.find("json.decode fail1()") != std::string::npos) {
      EXPECT_LT(e.message.size(), 400u) << "cut to 256 characters";
    }
  }
}

// A window showing the frames of a session of `peer`; null when none came.
QQuickWindow* showing_remote(AppRun& run, const QString& peer) {
  QQuickWindow* window = run.windows().window(open_remote(run, peer));
  if (!window || !process_until([&] { return frames_in(window) && frames_in(window)->frames(0) > 0; })) return nullptr;
  return window;
}

// The Reconnect countdown of the session's open box, or -1.
int countdown_of(ui_models::FFI& ffi) {
  for (const QString& tag : ffi.dialogs().tags()) {
    ui_core::Dialog* d = ffi.dialogs().find(tag);
    auto* box = d && !d->closing() ? qobject_cast<ui_core::MessageBoxModel*>(d->content()) : nullptr;
    if (!box) continue;
    for (QObject* o : box->buttons())
      if (auto* b = qobject_cast<ui_core::DialogButtonModel*>(o); b && b->remaining() >= 0) return b->remaining();
  }
  return -1;
}

// The main window's process with a session window showing the frames of peer "one".
struct ShownSession {
  StandinRun standin;
  AppRun run{BootKind::Main, {}};
  QQuickWindow* window = nullptr;
  ui_models::FFI* ffi = nullptr;
  ShownSession() {
    run.start();
    window = showing_remote(run, "one");
    if (window) ffi = session_of(window, "one");
  }
  bool fault(const char* f) {
    return core_standin::run_control_command(
               *standin.core, std::string(R"({"cmd":"loopback","peer":"one","fault":")") + f + "\"}")["ok"] == true;
  }
  int reconnects() const { return calls_of(*standin.core, "session_reconnect"); }
  // A frame after the ones drawn so far.
  bool next_frame() {
    const std::uint64_t before = frames_in(window)->frames(0);
    return process_until([&] { return frames_in(window)->frames(0) > before; });
  }
};

// The main window's card of the session's peer shows how long the session has run.
TEST(SessionPage, TheMainWindowsCardOfTheSessionsPeerShowsItsTime) {
  ShownSession shown;
  ASSERT_TRUE(shown.window);
  ui_peers::WindowPeers* peers = main_peers(shown.run);
  ASSERT_TRUE(peers);
  auto card_of = [&](const char* id) {
    ui_core::Peer p;
    p.id = id;
    return peers->makeCard(p, ui_peers::PeerTabIndex::recent);
  };
  auto card = card_of("one"), other = card_of("two");
  const QRegularExpression running(QStringLiteral("^00:00:0\\d$"));
  ASSERT_TRUE(process_until([&] { return running.match(card->badge()).hasMatch(); }, std::chrono::seconds(3)))
      << card->badge().toStdString();
  EXPECT_EQ(other->badge(), "");
}

// A dropped connection retries after 1 s; a peer still gone then retries after 2 s, and
// the session comes back once it is there again.
TEST(SessionPage, ADroppedSessionCountsDownOneSecondThenTwo) {
  ShownSession s;
  ASSERT_TRUE(s.ffi);
  ASSERT_TRUE(s.fault("offline"));
  ASSERT_TRUE(process_until([&] { return countdown_of(*s.ffi) == 1; }));
  ASSERT_TRUE(process_until([&] { return countdown_of(*s.ffi) == 2; })) << "offline after the first retry";
  EXPECT_EQ(s.reconnects(), 1);
  ASSERT_TRUE(s.fault("online"));
  ASSERT_TRUE(s.next_frame());
  EXPECT_EQ(s.reconnects(), 2);
}

// A link of the app that a session receives waits for the user's confirmation like any
// other; nothing opens before it.
TEST(SessionPage, AReceivedLinkOfTheAppAsksTheUserFirst) {
  ShownSession s;
  ASSERT_TRUE(s.ffi);
  const QByteArray id = s.ffi->session().toRfc4122();
  const std::string session(id.begin(), id.end());
  const ui_abi::Value link{ui_abi::Array{ui_abi::Value{std::int32_t{0}},
                                         ui_abi::Value{std::string(R"({"name":"on_url_scheme_received","url":" quillon://two "})")}}};
  ASSERT_TRUE(s.standin.core->push_session(session, link));
  ui_core::LinkConfirmModel* confirm = nullptr;
  ASSERT_TRUE(process_until([&] { return (confirm = link_confirm_in(s.run.windows().window(0))) != nullptr; }));
  EXPECT_EQ(confirm->lines.value(0), "ID: two");
  EXPECT_FALSE(lists_peer(s.run, "two")) << "nothing before OK";
}

// A restarting peer is reconnected once at once; the session is back before the 5 s
// timer would reconnect again.
TEST(SessionPage, ARestartingPeerIsReconnectedOnce) {
  ShownSession s;
  ASSERT_TRUE(s.ffi);
  ASSERT_TRUE(s.fault("restarting"));
  ASSERT_TRUE(process_until([&] { return s.reconnects() == 1; }));
  ASSERT_TRUE(s.next_frame());
  EXPECT_TRUE(process_until([&] {
    const auto& timer = s.ffi->ffiModel()->restartReconnectTimer;
    return !timer || !timer->active();
  }));
  EXPECT_EQ(s.reconnects(), 1);
}

// A tab whose session owes its connection-end note asks for it when it closes: Cancel
// keeps the tab and its session, OK closes both.
TEST(SessionPage, ClosingATabAsksForItsNoteCancelKeepsItAndOkClosesIt) {
  StandinRun standin(R"({"peers": [{"id": "one", "audit_server": "https://audit.test",
      "displays": [{"width": 640, "height": 360}]}]})",
                     {{"allow-ask-for-note", "Y"}});
  AppRun run{BootKind::Main, {}};
  run.start();
  QQuickWindow* window = showing_remote(run, "one");
  ASSERT_TRUE(window);
  ui_models::FFI* ffi = session_of(window, "one");
  ASSERT_TRUE(ffi);
  QFuture<void> guid = ffi->impl().sessionSetAuditGuid(ffi->session(), "guid-5");
  ASSERT_TRUE(process_until([&] { return guid.isFinished(); }));
  ui_core::DesktopTabController* tabs = ffi->window().tabs();
  ASSERT_EQ(tabs->length(), 1);
  for (const char* answer : {"Cancel", "OK"}) {
    ASSERT_TRUE(tabs->tabs().front().onClose) << "the tab can be closed";
    tabs->tabs().front().onClose();
    ui_models::ConnEndAuditDialog* d = nullptr;
    ASSERT_TRUE(process_until([&] {
      return (d = ui_core::testing::open_dialog_content<ui_models::ConnEndAuditDialog>(ffi->dialogs())) != nullptr;
    })) << answer;
    EXPECT_EQ(tabs->length(), 1) << "nothing closes before the answer";
    if (std::string(answer) == "Cancel") {
      d->cancel();
      ASSERT_TRUE(process_until([&] { return ffi->dialogs().tags().isEmpty(); }));
      EXPECT_EQ(tabs->length(), 1);
      EXPECT_EQ(calls_of(*standin.core, "session_close"), 0);
    } else {
      d->submit();
      ASSERT_TRUE(process_until([&] { return tabs->length() == 0; }));
      EXPECT_TRUE(process_until([&] { return calls_of(*standin.core, "session_close") == 1; }));
    }
  }
}

// A session's "close" link closes the session windows, then the main window, and ends
// the process's event loop.
TEST(SessionPage, TheCloseLinkClosesEveryWindowAndEndsTheApp) {
  ShownSession s;
  ASSERT_TRUE(s.ffi);
  const QByteArray id = s.ffi->session().toRfc4122();
  const ui_abi::Value link{ui_abi::Array{ui_abi::Value{std::int32_t{0}},
                                         ui_abi::Value{std::string(R"({"name":"on_url_scheme_received","url":"close"})")}}};
  ASSERT_TRUE(s.standin.core->push_session(std::string(id.begin(), id.end()), link));
  // The application's own loop: its end leaves no quit behind for the tests after this.
  QTimer::singleShot(10'000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(s.run.windows().subWindowIds().empty());
  EXPECT_FALSE(s.run.windows().window(0)->isVisible());
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

// Another window asks the session window for its coordinates: the active session's canvas,
// the cursor at the peer's point under the canvas's origin, the window's frame and the
// displays where the peer has them; the main window passes them on to whoever asks it.
TEST(SessionPage, AnotherWindowReadsTheSessionWindowsCoordinates) {
  ShownSession s;
  ASSERT_TRUE(s.ffi);
  ASSERT_TRUE(process_until([&] { return s.ffi->imageModel()->hasImage() && s.ffi->ffiModel()->displaysRect(); }));
  const std::int64_t id = s.run.manager()->findWindowsByType(ui_core::WindowType::RemoteDesktop).front();
  const QJsonValue answer = ask(s.run.windows(), id, "remote_window_coords");
  ASSERT_TRUE(answer.isString()) << answer.type();
  auto coords = ui_models::RemoteWindowCoords::fromJson(answer.toString().toStdString());
  ASSERT_TRUE(coords) << coords.error().message;
  const ui_models::CanvasModel& canvas = *s.ffi->canvasModel();
  EXPECT_EQ(coords->canvas.x, canvas.x);
  EXPECT_EQ(coords->canvas.y, canvas.y);
  EXPECT_EQ(coords->canvas.scale, canvas.scale);
  EXPECT_EQ(coords->canvas.width, canvas.size.width());
  EXPECT_GT(canvas.size.width(), 0);
  const QRectF frame = *s.run.windows().controller(id)->frame();
  EXPECT_EQ(coords->windowRect, (ui_models::CoordsRect{frame.left(), frame.top(), frame.width(), frame.height()}));
  EXPECT_EQ(coords->remoteRect, (ui_models::CoordsRect{0, 0, 640, 360}));
  EXPECT_DOUBLE_EQ(coords->cursor.offset_x, -canvas.x / canvas.scale);
  EXPECT_DOUBLE_EQ(coords->cursor.offset_y, -canvas.y / canvas.scale);
  // The main window gathers the other windows' answers for the one asking.
  const QJsonValue all = ask(s.run.windows(), 0, "remote_window_coords", QString::number(id + 1));
  ASSERT_TRUE(all.isString());
  EXPECT_EQ(QJsonDocument::fromJson(all.toString().toUtf8()).array(), QJsonArray{answer});
}

// The edge band's pointer bump goes to the main window as {"dx", "dy"}; its answer comes
// back, and a call that fails counts as a refusal (the canvas scrolls on its own then).
TEST(SessionPage, ThePointerBumpGoesToTheMainWindow) {
  ShownSession s;
  ASSERT_TRUE(s.ffi);
  auto& bump = s.ffi->canvasModel()->bumpMouse;
  ASSERT_TRUE(bump);
  std::vector<QJsonValue> asked;
  s.run.windows().bus().set_handler(0, [&asked](std::int64_t, const QString& method, const QJsonValue& arg) {
    if (method != QLatin1String("bump_mouse")) return QtFuture::makeReadyFuture(QJsonValue());
    asked.push_back(arg);
    return QtFuture::makeReadyFuture(QJsonValue(true));
  });
  QFuture<bool> moved = bump(71, -3);
  ASSERT_TRUE(process_until([&] { return moved.isFinished(); }));
  EXPECT_TRUE(moved.result());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QJsonValue(QJsonObject{{"dx", 71}, {"dy", -3}}));
  s.run.windows().bus().remove_handler(0);
  QFuture<bool> refused = bump(1, 0);
  ASSERT_TRUE(process_until([&] { return refused.isFinished(); }));
  EXPECT_FALSE(refused.result());
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

// The tab bar of a session window.
ui_core::DesktopTab* bar_of(QQuickWindow* window) {
  for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
    if (item->objectName() == QLatin1String("sessionTabs"))
      return qobject_cast<ui_core::DesktopTab*>(item->property("tab").value<QObject*>());
  return nullptr;
}

// The tab menu open over the window's contents, if any.
ui_remote::MenuRoute* tab_menu_of(QQuickWindow* window) { return ui_remote::openMenuOf(*window->contentItem()); }

// A mouse press and release of `button` on the middle of the tab label of `peer`, as the
// window's events; the label once its session reported its connection, none before.
QQuickItem* press_tab_label(QQuickWindow* window, const QString& peer, Qt::MouseButton button) {
  QQuickItem* label = nullptr;
  if (!process_until([&] {
        label = item_named(window, "tabLabel:" + peer);
        return label && item_named(window, "connectionIcon");
      }))
    return nullptr;
  const QPoint at = label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint();
  QTest::mouseMove(window, at);
  QTest::mousePress(window, button, {}, at);
  QTest::mouseRelease(window, button, {}, at);
  return label;
}

// The text of each entry of an open tab menu ("-" for a divider).
QStringList tab_menu_texts(ui_remote::MenuRoute& route) {
  QStringList out;
  for (int i = 0; i < route.body()->count(); ++i) {
    ui_remote::PopupMenuEntry* e = route.body()->entry(i);
    auto* item = qobject_cast<ui_remote::PopupMenuItem*>(e);
    out << (e->kind().contains("ivider") ? QStringLiteral("-") : item ? item->content()->text() : e->property("text").toString());
  }
  return out;
}

int adds_of(const core_standin::StandinCore& core, const std::string& peer) {
  int n = 0;
  for (const auto& e : core.calls().entries())
    n += e.op == "session_add_sync" && e.args.find("id=\"" + peer + "\"") != std::string::npos;
  return n;
}

// "Move tab to new window" from a tab's menu: the main window opens a window that joins
// the running session, which shows its frames there without a new connection, and the
// source lets it go without closing it; a source left without tabs hides. A peer asked
// for again in its window only selects its tab, and the password given never reaches
// the log.
TEST(SessionPage, MovingATabToANewWindowTakesItsRunningSessionAlong) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    StandinRun standin;
    AppRun run{BootKind::Main, {}};
    run.start();
    ui_core::CorvellaMultiWindowManager& manager = *run.manager();
    auto with_password = peer("one");
    with_password.password = QStringLiteral("marker-pw-5521");
    manager.newRemoteDesktop(with_password, true);
    std::int64_t a = -1;
    ASSERT_TRUE(process_until([&] {
      auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
      if (ids.empty() || !run.windows().bus().has_handler(ids.front())) return false;
      a = ids.front();
      return ask(run.windows(), a, "get_remote_list").toString() == "one";
    }));
    QQuickWindow* source = run.windows().window(a);
    ASSERT_TRUE(process_until([&] { return frames_in(source) && frames_in(source)->frames(0) > 0; }));
    manager.newRemoteDesktop(peer("two"), true);
    ASSERT_TRUE(process_until([&] { return ask(run.windows(), a, "get_remote_list").toString() == "one,two"; }));

    // The same peer again selects its tab and connects nothing new.
    ASSERT_EQ(ask(run.windows(), a, "active_session", "two").toBool(), true);
    const int adds_one = adds_of(*standin.core, "one");
    EXPECT_TRUE(ask(run.windows(), a, "new_remote_desktop", QStringLiteral(R"({"id":"one"})")).isNull());
    ui_core::DesktopTab* bar = bar_of(source);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(process_until([&] { return bar->selected() == 0; }));
    EXPECT_EQ(ask(run.windows(), a, "get_remote_list").toString(), "one,two");
    EXPECT_EQ(adds_of(*standin.core, "one"), adds_one);

    // The menu of the first tab, opened by a right click on its label, moves it.
    ASSERT_TRUE(press_tab_label(source, "one", Qt::RightButton));
    ui_remote::MenuRoute* route = nullptr;
    ASSERT_TRUE(process_until([&] { return (route = tab_menu_of(source)) != nullptr; }));
    const int move = static_cast<int>(tab_menu_texts(*route).indexOf("Move tab to new window"));
    ASSERT_GE(move, 0) << tab_menu_texts(*route).join('|').toStdString();
    ui_remote::PopupMenuEntry* entry = route->body()->entry(move);
    if (auto* item = qobject_cast<ui_remote::PopupMenuItem*>(entry))
      item->content()->press();
    else
      QMetaObject::invokeMethod(entry, "tap");
    std::int64_t b = -1;
    ASSERT_TRUE(process_until([&] {
      for (std::int64_t id : manager.findWindowsByType(ui_core::WindowType::RemoteDesktop))
        if (id != a && run.windows().bus().has_handler(id) && ask(run.windows(), id, "get_remote_list").toString() == "one")
          b = id;
      return b >= 0;
    }));
    QQuickWindow* target = run.windows().window(b);
    ASSERT_TRUE(process_until([&] { return ask(run.windows(), a, "get_remote_list").toString() == "two"; }));
    bridge::FrameSource* frames = nullptr;
    ASSERT_TRUE(process_until([&] { return (frames = frames_in(target)) && frames->frames(0) > 0; }));
    const std::uint64_t before = frames->frames(0);
    EXPECT_TRUE(process_until([&] { return frames->frames(0) >= before + 3; })) << "the target shows frames";
    EXPECT_EQ(calls_of(*standin.core, "session_close"), 0);
    EXPECT_EQ(adds_of(*standin.core, "one"), adds_one) << "no second connection";
    EXPECT_TRUE(source->isVisible()) << "the source keeps its other tab";

    // The last tab moved away: the source hides within 20 passes of 100 ms.
    ASSERT_TRUE(ask(run.windows(), 0, "move_tab_to_new_window",
                    QStringLiteral("%1,two,%2,RemoteDesktop")
                        .arg(a)
                        .arg(ask(run.windows(), a, "get_session_id_list").toString().section(',', 1)))
                    .isNull());
    EXPECT_TRUE(process_until([&] { return !source->isVisible(); }, std::chrono::seconds(2)));
    EXPECT_EQ(ask(run.windows(), a, "get_remote_list").toString(), "");
    EXPECT_EQ(calls_of(*standin.core, "session_close"), 0);
  }
  jvq_common::log::install_sink(nullptr, true);
  bool logged_call = false;
  for (const auto& e : sink->entries()) {
    EXPECT_EQ(e.message.find("marker-pw-5521"), std::string::npos) << e.message;
    logged_call = logged_call || e.message.find("[Remote Page] call new_remote_desktop with args") != std::string::npos;
  }
  EXPECT_TRUE(logged_call) << "each call is logged first";
}

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

// A session window in each look, light and dark: its bar names the tab's peer and a right
// click on the tab opens the tab's menu over the picture (shots in tabs/ when asked for).
TEST(SessionPage, TheSessionWindowsBarAndTabMenuInEachLook) {
  for (bool product : {false, true})
    for (bool dark : {false, true}) {
      const std::string name = std::string(product ? "product" : "classic") + "-" + (dark ? "dark" : "light");
      SCOPED_TRACE(name);
      StandinRun standin(kTwoPeers, {{"vqk-classic-ui", product ? "" : "Y"}, {"theme", dark ? "dark" : "light"}});
      AppRun run{BootKind::Main, {}};
      run.start();
      QQuickWindow* window = run.windows().window(open_remote(run, "one"));
      ASSERT_TRUE(window);
      ASSERT_TRUE(process_until([&] { return frames_in(window) && frames_in(window)->frames(0) > 0; }));
      ui_core::DesktopTab* bar = bar_of(window);
      ASSERT_TRUE(bar);
      EXPECT_TRUE(bar->barVisible());
      EXPECT_EQ(bar->data(bar->index(0), ui_core::DesktopTab::LabelRole).toString(), "one@loopback");
      // Framed by the window's border, the bar inside it.
      QQuickItem* border = nullptr;
      for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
        if (item->objectName() == QLatin1String("windowBorder")) border = item;
      ASSERT_TRUE(border);
      EXPECT_TRUE(border->isVisible());
      for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
        if (item->objectName() == QLatin1String("tabBar")) {
          EXPECT_EQ(item->mapToScene(QPointF()), QPointF(1, 1));
        }
      // The connected session's label: its connection icon and link badge.
      ASSERT_TRUE(process_until([&] { return item_named(window, "connectionIcon") && item_named(window, "linkStatsBadge"); }));
      EXPECT_EQ(item_named(window, "connectionIcon")->property("source").toUrl(), QUrl("qrc:/assets/secure.svg"));
      EXPECT_TRUE(item_named(window, "linkStatsText")->property("text").toString().startsWith("TCP"));
      const QString shots = QString::fromLocal8Bit(qgetenv("QUILLON_SCREENSHOTS"));
      if (!shots.isEmpty()) {
        QDir().mkpath(shots + "/tabs");
        window->grabWindow().save(shots + "/tabs/session-tab-label-" + QString::fromStdString(name) + ".png");
      }
      // A left click on the label selects the tab and opens nothing; the secondary button
      // alone opens the tab's menu, once the peer's information arrived (it has: frames).
      ASSERT_TRUE(press_tab_label(window, "one", Qt::LeftButton));
      QTest::qWait(200);
      EXPECT_EQ(tab_menu_of(window), nullptr);
      ASSERT_TRUE(press_tab_label(window, "one", Qt::RightButton));
      ui_remote::MenuRoute* route = nullptr;
      ASSERT_TRUE(process_until([&] { return (route = tab_menu_of(window)) != nullptr; }));
      EXPECT_EQ(tab_menu_texts(*route).last(), "Close");
      EXPECT_FALSE(qobject_cast<ui_core::RightMenu*>(bar->rightMenu())->open()) << "one menu, the label's";
      if (!shots.isEmpty()) {
        // The popup has played its entry.
        QTest::qWait(400);
        window->grabWindow().save(shots + "/tabs/session-tab-menu-" + QString::fromStdString(name) + ".png");
      }
      route->close();
    }
}

}  // namespace
}  // namespace ui_app

// The app's windows in one process, on the offscreen platform over the stand-in core and
// its loopback peers.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>

#include "core_standin/standin.hpp"
#include "jvq_common/base/log.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_home/home_page.hpp"
#include "ui_app/single_instance.hpp"
#include "ui_core/uni_links.hpp"
#include "ui_core/close_confirm.hpp"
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

struct StandinRun {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  StandinRun() {
    ui_core::testing::gui_app();
    auto scenario = core_standin::parse_scenario(R"({"peers": [
        {"id": "one", "displays": [{"width": 640, "height": 360}]},
        {"id": "two", "displays": [{"width": 640, "height": 360}]}]})");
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

}  // namespace
}  // namespace ui_app

namespace ui_app {
namespace {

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

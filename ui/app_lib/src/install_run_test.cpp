// The install process (`--install`) over the stand-in core: with the example defaults the
// page asks for " startmenu printer" at the shown path and the process ends on close; a
// scenario fault on the request brings the page back with "Failed".
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QQuickItem>
#include <QTimer>

#include "core_standin/standin.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"


namespace ui_app {
namespace {

using ui_core::testing::process_until;

struct InstallRun {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  explicit InstallRun(const char* faults) {
    ui_core::testing::gui_app();
    auto scenario = core_standin::parse_scenario(std::string(R"({"flags": {"install_options":
        {"STARTMENUSHORTCUTS": "1", "DESKTOPSHORTCUTS": "0", "PRINTER": "1"}}, "faults": )") + faults + "}");
    EXPECT_TRUE(scenario) << scenario.error().message;
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
  }
  nlohmann::json installs() { return core->control("system", nlohmann::json::object()).value()["installs"]; }
};

QQuickItem* item_named(QQuickWindow* w, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(w->contentItem()))
    if (i->objectName() == QLatin1String(name)) return i;
  return nullptr;
}

TEST(InstallProcess, InstallsWithTheDefaultsAndEndsOnClose) {
  InstallRun standin("{}");
  AppRun run(BootKind::Install, {"--install"});
  run.start();
  QQuickWindow* window = run.windows().window(0);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(process_until([&] { return item_named(window, "install") != nullptr; }));
  EXPECT_EQ(window->size(), AppRun::kInstallSize);
  ui_home::InstallPageBody* body = run.installPage()->body();
  EXPECT_TRUE(item_named(window, "printer")->isVisible());
  const QString path = body->path();
  body->install();
  ASSERT_TRUE(process_until([&] { return standin.installs().size() == 1; }));
  EXPECT_EQ(standin.installs()[0]["options"], " startmenu printer");
  EXPECT_EQ(standin.installs()[0]["path"], path.toStdString());
  EXPECT_TRUE(item_named(window, "installing")->isVisible());

  // The close request ends the process's event loop.
  QEventLoop loop;
  QTimer::singleShot(0, [&] { run.windows().on_close_request(0); });
  QTimer::singleShot(10'000, [&] { loop.exit(99); });
  EXPECT_EQ(loop.exec(), 0);
  EXPECT_FALSE(window->isVisible());
}

TEST(InstallProcess, AFaultOnTheRequestEnablesThePageAgain) {
  InstallRun standin(R"({"installInstallMe": "no permission"})");
  AppRun run(BootKind::Install, {"--install"});
  run.start();
  QQuickWindow* window = run.windows().window(0);
  ASSERT_TRUE(process_until([&] { return item_named(window, "install") != nullptr; }));
  ui_home::InstallPageBody* body = run.installPage()->body();
  body->install();
  ASSERT_TRUE(process_until([&] { return body->enabled(); }));
  EXPECT_EQ(body->status(), "Failed");
  ASSERT_TRUE(process_until([&] { return item_named(window, "status")->isVisible(); }));
  EXPECT_FALSE(item_named(window, "installing")->isVisible());
}

}  // namespace
}  // namespace ui_app

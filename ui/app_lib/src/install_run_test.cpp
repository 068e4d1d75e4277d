// The install process (`--install`) over the stand-in core: with the example defaults the
// page asks for " startmenu printer" at the shown path and the process ends on close; a
// scenario fault on the request brings the page back with "Failed". On a real X display
// (ui/testing/with-xvfb with QUILLON_UI_ON_DISPLAY=1), driven by xdotool as a person would:
// "Change Path" opens a folder dialog that the display shows over the page, and its "Open"
// sets the path to the folder chosen there.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"
#include "x_display_testing.hpp"


namespace ui_app {
namespace {

using namespace std::chrono_literals;
using ui_core::testing::process_until;
using x_display::on_x_display;
using x_display::xdotool;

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

  // The close request ends the process's event loop. (The application's own loop: a nested
  // one would not start once another test of this process had ended the application's.)
  QTimer::singleShot(0, &run, [&] { run.windows().on_close_request(0); });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(10'000);
  EXPECT_EQ(QCoreApplication::exec(), 0);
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

bool click_on_display(QQuickItem* item) {
  const QPoint g = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  return xdotool({QStringLiteral("mousemove"), QString::number(g.x()), QString::number(g.y())}) &&
         xdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// What the X server shows of `area` (global coordinates) now.
QImage on_display(QRect area) {
  return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The share of pixels that differ between two grabs of one area.
double changed(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.isNull()) return 0;
  qint64 differ = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
  return static_cast<double>(differ) / (static_cast<double>(a.width()) * a.height());
}

TEST(InstallOnDisplay, ChangePathShowsAFolderDialogWhoseChoiceBecomesThePath) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  quillon_testing::reset_process_state_for_tests();
  // The default folder does not exist here: the dialog starts in the working directory,
  // which holds one folder.
  const auto start = home.path() / "start";
  std::filesystem::create_directories(start / "chosen");
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(start.string())));
  auto scenario = core_standin::parse_scenario("{}");
  ASSERT_TRUE(scenario) << scenario.error().message;
  auto core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
  core->install();
  {
    AppRun run(BootKind::Install, {"--install"});
    run.start();
    QQuickWindow* window = run.windows().window(0);
    ASSERT_NE(window, nullptr);
    QQuickItem* change = nullptr;
    ASSERT_TRUE(process_until([&] { return window->isExposed() && (change = item_named(window, "changePath")); }, 20s));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())});
    ASSERT_TRUE(process_until([&] { return window->isActive(); }, 10s));
    ui_home::InstallPageBody* body = run.installPage()->body();
    const QString before_path = body->path();
    // Where the window is now: the window manager may still place it.
    auto area = [&] { return QRect(window->mapToGlobal(QPoint(0, 0)), window->size()); };
    // The page as the display shows it, once drawn: two grabs alike (bounded).
    QImage before;
    ASSERT_TRUE(process_until(
        [&] {
          QImage now = on_display(area());
          const bool settled = !before.isNull() && now == before;
          before = std::move(now);
          return settled;
        },
        10s));

    ASSERT_TRUE(click_on_display(change));
    QObject* popup = nullptr;
    ASSERT_TRUE(process_until(
        [&] {
          for (QObject* o : window->findChildren<QObject*>())
            if (o->inherits("QQuickFolderDialogImpl") && o->property("opened").toBool()) popup = o;
          return popup != nullptr;
        },
        10s))
        << "no folder dialog opened in the install window";
    // The dialog covers much of the page, on the display itself (once the X server has
    // the frame: bounded).
    double share = 0;
    EXPECT_TRUE(process_until([&] { return (share = changed(before, on_display(area()))) > 0.2; }, 10s)) << share;
    ui_core::testing::save_screenshot(window, QStringLiteral("install/folder-dialog"));

    // Its "Open", clicked where the display shows it, takes the folder it has selected.
    QQuickItem* open = nullptr;
    QStringList texts;
    auto* content = popup->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(content, nullptr);
    for (QQuickItem* i : ui_core::testing::all_items(content->parentItem()))
      if (i->inherits("QQuickAbstractButton") && i->isVisible()) {
        const QString text = i->property("text").toString().remove(QLatin1Char('&'));
        texts << text;
        if (text == QLatin1String("Open")) open = i;
      }
    ASSERT_NE(open, nullptr) << texts.join(QLatin1String(", ")).toStdString();
    ASSERT_TRUE(click_on_display(open));
    const QString expected = QDir(QString::fromStdString((start / "chosen").string())).filePath(QStringLiteral("Quillon"));
    EXPECT_TRUE(process_until([&] { return body->path() == expected; }, 10s))
        << body->path().toStdString() << " (was " << before_path.toStdString() << ")";
    EXPECT_TRUE(process_until([&] { return !popup->property("visible").toBool(); }, 10s));
  }
  core.reset();
  QDir::setCurrent(cwd);
}

}  // namespace
}  // namespace ui_app

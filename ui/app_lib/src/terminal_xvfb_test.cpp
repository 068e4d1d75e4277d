// The terminal window on a real X display with a window manager (ui/testing/with-xvfb with
// QUILLON_UI_ON_DISPLAY=1), over the loopback peer's shells: a program's clipboard request
// (OSC 52) lands on the X clipboard as xclip reads it, at once when allowed and after Enable
// on the consent notice otherwise, 100 KiB whole across the peer's output pieces; Ctrl+W
// reaches the shell and Ctrl+Shift+W closes a tab; and the window as a person sees it, in
// both looks, light and dark (build/ui-screenshots/terminal/). Skipped elsewhere.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>

#include "core_standin/standin.hpp"
#include "jvq_common/config/local_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_terminal/terminal_model.hpp"
#include "ui_terminal/terminal_tab_page.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"
#include "x_display_testing.hpp"

#include "standin_run_testing.hpp"

namespace ui_app {
namespace {

using namespace std::chrono_literals;
using ui_core::testing::process_until;
using ui_terminal::TerminalPage;
using ui_terminal::TerminalTabPage;
using x_display::on_x_display;
using x_display::xdotool;

// Lets the window run for a while.
void pause(std::chrono::milliseconds ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The X clipboard as another program reads it, while this process serves it.
std::optional<QString> xclip_out() {
  QProcess p;
  p.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  if (!process_until([&] { return p.state() == QProcess::NotRunning; }, 10s)) {
    p.kill();
    p.waitForFinished(1000);
    return std::nullopt;
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

struct OnDisplay : testing::StandinAppRun {
  TerminalTabPage* tabs = nullptr;
  QQuickWindow* window = nullptr;

  // `options`: local options set before the app starts.
  using Options = std::vector<std::pair<std::string, std::string>>;
  explicit OnDisplay(const Options& options = {})
      : StandinAppRun(R"({"peers": [{"id": "term", "shell": "/bin/sh"}]})", [&options] {
          for (const auto& [k, v] : options) EXPECT_TRUE(jvq_common::config::set_local_option(k, v).has_value());
        }) {}
  // The window open with its first terminal running and drawn, and the keyboard's.
  ::testing::AssertionResult open() {
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = "term";
    run->manager()->newTerminal(a);
    const bool found = process_until(
        [&] {
          auto ids = run->manager()->findWindowsByType(ui_core::WindowType::Terminal);
          window = ids.empty() ? nullptr : run->windows().window(ids.front());
          if (!window || !window->isExposed()) return false;
          for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
            if (item->objectName() == QLatin1String("terminalTabPage"))
              tabs = qobject_cast<TerminalTabPage*>(item->property("tabPage").value<QObject*>());
          return tabs && tabs->page("term_1") && tabs->page("term_1")->model().opened() &&
                 tabs->page("term_1")->model().viewReady();
        },
        20s);
    if (!found) return ::testing::AssertionFailure() << "no terminal window with its terminal open";
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window->winId())});
    if (!process_until([&] { return window->isActive(); }, 10s))
      return ::testing::AssertionFailure() << "the terminal window did not become active";
    return ::testing::AssertionSuccess();
  }
  TerminalPage& page(const QString& key = QStringLiteral("term_1")) { return *tabs->page(key); }
  QString screen(const QString& key = QStringLiteral("term_1")) {
    QStringList lines;
    ui_terminal::CorvellaTerminal& t = page(key).model().terminal();
    for (int i = 0; i < t.lineCount(); ++i) lines << t.line(i).text();
    return lines.join(u'\n');
  }
  // Typed as the X keyboard types it, into the focused terminal.
  bool type(const QString& text) {
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), text}) &&
           xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  }
  bool shows(const QString& text, const QString& key = QStringLiteral("term_1")) {
    return process_until([&] { return tabs->page(key) && screen(key).contains(u'\n' + text); }, 20s);
  }
  void shot(const QString& name) {
    pause(400ms);
    ui_core::testing::save_screenshot(window, QStringLiteral("terminal/") + name);
  }
};

TEST(TerminalOnDisplay, AnAllowedClipboardRequestLandsOnTheXClipboardWholeAndKeysGoWhereTheyBelong) {
  if (!on_x_display() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
    GTEST_SKIP() << "needs an X display, xdotool and xclip";
  OnDisplay d(OnDisplay::Options{{"allow-terminal-clipboard-write", "Y"}});
  ASSERT_TRUE(d.open());
  ASSERT_TRUE(d.type(R"(printf '\033]52;c;aGVsbG8=\a'; echo D$((1))NE)"));
  ASSERT_TRUE(d.shows("D1NE")) << d.screen().toStdString();
  EXPECT_EQ(xclip_out(), QStringLiteral("hello"));

  // 100 KiB: more than two of the peer's 48 KiB output pieces.
  ASSERT_TRUE(d.type(R"X(head -c 102400 /dev/zero | tr '\0' q > big; printf '\033]52;c;%s\a' "$(base64 big | tr -d '\n')"; echo B$((1))G)X"));
  ASSERT_TRUE(d.shows("B1G")) << d.screen().toStdString();
  EXPECT_EQ(xclip_out(), QString(102400, u'q'));
  EXPECT_EQ(d.tabs->notice(), nullptr) << "allowed: no question";

  // Ctrl+W is the shell's: with its word erase off, cat shows it.
  ASSERT_TRUE(d.type("stty werase undef; cat -v"));
  pause(300ms);
  ASSERT_TRUE(xdotool({"key", "ctrl+w"}));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  EXPECT_TRUE(d.shows("^W")) << d.screen().toStdString();
  ASSERT_TRUE(xdotool({"key", "ctrl+c"}));

  // Ctrl+Shift+T opens a second terminal, Ctrl+Shift+W closes it.
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+t"}));
  ASSERT_TRUE(process_until([&] { return d.tabs->tabs().length() == 2 && d.tabs->page("term_2"); }, 10s));
  ASSERT_TRUE(process_until([&] { return d.page("term_2").model().opened(); }, 20s));
  ASSERT_TRUE(xdotool({"key", "ctrl+shift+w"}));
  EXPECT_TRUE(process_until([&] { return d.tabs->tabs().length() == 1; }, 10s));
  EXPECT_EQ(d.tabs->tabs().tabs().front().key, "term_1");
}

TEST(TerminalOnDisplay, AnUndecidedRequestAsksAndEnableCopiesAndRemembers) {
  if (!on_x_display() || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
    GTEST_SKIP() << "needs an X display, xdotool and xclip";
  OnDisplay d;
  ASSERT_TRUE(d.open());
  ASSERT_TRUE(d.type(R"(printf '\033]52;c;aGVsbG8=\a'; echo D$((1))NE)"));
  ASSERT_TRUE(d.shows("D1NE"));
  ASSERT_TRUE(process_until([&] { return d.tabs->notice() != nullptr; }, 10s)) << "the consent notice";
  ui_core::ToastModel* notice = d.tabs->notice();
  EXPECT_TRUE(notice->shownText().contains("term")) << notice->shownText().toStdString();
  EXPECT_EQ(notice->detail(), "hello");
  EXPECT_NE(xclip_out(), QStringLiteral("hello")) << "nothing written before the answer";

  // Enable, clicked as a person clicks it.
  QQuickItem* enable = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* item : ui_core::testing::all_items(d.window->contentItem()))
      if (item->objectName() == QLatin1String("noticePositive") && item->isVisible()) enable = item;
    return enable != nullptr;
  }));
  pause(300ms);
  const QPoint at = d.window->mapToGlobal(enable->mapToScene({enable->width() / 2, enable->height() / 2}).toPoint());
  ASSERT_TRUE(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(process_until([&] { return d.tabs->notice() == nullptr; }, 10s));
  EXPECT_EQ(xclip_out(), QStringLiteral("hello"));
  EXPECT_TRUE(process_until([] {
    return jvq_common::config::get_local_option("allow-terminal-clipboard-write") == "Y";
  }, 5s));
}

// The window with two tabs, its tab menu and both forms of the notice, in both looks,
// light and dark, for a person to look at.
TEST(TerminalOnDisplay, Screenshots) {
  if (!on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  for (bool product : {true, false})
    for (bool dark : {false, true}) {
      const QString look = QString(product ? "product" : "classic") + (dark ? "-dark" : "-light");
      SCOPED_TRACE(look.toStdString());
      OnDisplay d(OnDisplay::Options{{"vqk-classic-ui", product ? "" : "Y"}, {"theme", dark ? "dark" : "light"}});
      ASSERT_TRUE(d.open());
      d.window->resize(900, 520);
      d.tabs->addNewTerminalForCurrentPeer();
      ASSERT_TRUE(process_until([&] { return d.tabs->page("term_2") && d.page("term_2").model().opened(); }, 20s));
      d.tabs->tabs().jumpTo(0);
      ASSERT_TRUE(d.type(R"(printf '\033[1;34mbuild\033[0m  \033[32mREADME.md\033[0m  \033[33mnotes.txt\033[0m\n'; echo D$((1))NE)"));
      ASSERT_TRUE(d.shows("D1NE"));
      d.shot("window-two-tabs-" + look);

      d.tabs->openTabMenu("term_1", QPointF(120, 20));
      d.shot("tab-menu-" + look);
      // Escape closes it, as a person would.
      ASSERT_TRUE(xdotool({"key", "Escape"}));
      pause(400ms);

      const ui_terminal::TerminalClipboardSource source{"term", "term_1", 1};
      d.tabs->handleTerminalClipboardWriteBlocked(source, QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIGk"));
      ASSERT_TRUE(process_until([&] { return d.tabs->notice() != nullptr; }));
      d.shot("notice-enable-" + look);
      d.tabs->closeTerminalClipboardNotice();
      ASSERT_TRUE(process_until([&] { return d.tabs->notice() == nullptr; }, 5s));

      ASSERT_TRUE(jvq_common::config::set_local_option("allow-terminal-clipboard-write", "Y").has_value());
      d.tabs->handleTerminalClipboardWriteBlocked(source, QStringLiteral("a refused write, offered again"));
      ASSERT_TRUE(process_until([&] { return d.tabs->notice() != nullptr; }));
      EXPECT_EQ(d.tabs->notice()->positiveText(), "Copy to clipboard");
      d.shot("notice-copy-" + look);
    }
}

}  // namespace
}  // namespace ui_app

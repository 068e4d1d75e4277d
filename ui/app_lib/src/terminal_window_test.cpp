// The terminal window over the stand-in core and its loopback peer, whose terminals are
// shells on real pseudo-terminals: keys typed before the terminal opened arrive in order,
// the peer's tabs share one session, the window answers which peer it shows, a call that
// names no peer adds nothing, `exit 3` ends its tab, and a persistent peer's shells outlive
// the window and come back in their tabs with their output (its queries unanswered) while
// any other shell is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <QQuickItem>
#include <QQuickWindow>

#include "core_standin/standin.hpp"
#include "jvq_common/config/local_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_app/app_run.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_terminal/terminal_model.hpp"
#include "ui_terminal/terminal_tab_page.hpp"
#include "standin_run_testing.hpp"
#include "window_fixture.hpp"

namespace ui_app {
namespace {

using ui_core::testing::process_until;
using ui_terminal::TerminalPage;
using ui_terminal::TerminalTabPage;

// The app over the stand-in core with one peer whose terminals are shells.
struct TerminalWindowRun : testing::StandinAppRun {
  TerminalWindowRun() : StandinAppRun(kScenario) {}
  template <class Prepare>
  explicit TerminalWindowRun(Prepare prepare) : StandinAppRun(kScenario, prepare) {}
  static constexpr const char* kScenario = R"({"peers": [{"id": "term", "shell": "/bin/sh"}]})";
  void open() {
    ui_core::CorvellaMultiWindowManager::SessionArgs a;
    a.remoteId = "term";
    run->manager()->newTerminal(a);
  }
  // The newest terminal window (one closed before may still be listed).
  std::int64_t window_id() const {
    auto ids = run->manager()->findWindowsByType(ui_core::WindowType::Terminal);
    return ids.empty() ? -1 : ids.back();
  }
  TerminalTabPage* tab_page() const {
    QQuickWindow* window = run->windows().window(window_id());
    if (!window || !window->isVisible()) return nullptr;
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (item->objectName() == QLatin1String("terminalTabPage"))
        return qobject_cast<TerminalTabPage*>(item->property("tabPage").value<QObject*>());
    return nullptr;
  }
  QJsonValue call(const QString& method, const QJsonValue& arg, bool* failed = nullptr) {
    QFuture<QJsonValue> f = run->windows().bus().call(0, window_id(), method, arg);
    process_until([&] { return f.isFinished(); });
    try {
      return f.result();
    } catch (const std::exception&) {
      if (failed) *failed = true;
      return {};
    }
  }
};

QString screen(TerminalPage& page) {
  QStringList lines;
  ui_terminal::CorvellaTerminal& t = page.model().terminal();
  for (int i = 0; i < t.lineCount(); ++i) lines << t.line(i).text();
  return lines.join(u'\n');
}
void type(TerminalPage& page, const std::string& keys) {
  for (char c : keys) {
    if (c == '\r')
      page.model().terminal().keyInput(ui_terminal::TerminalKey::enter);
    else
      page.model().terminal().charInput(static_cast<char32_t>(c));
  }
}
// The line the shell printed (at a line's start, unlike the echo of the typed command).
bool printed(TerminalPage& page, const QString& text) { return screen(page).contains(u'\n' + text); }
bool shows(TerminalPage& page, const QString& text) {
  return process_until([&] { return printed(page, text); }, std::chrono::seconds(20));
}
pid_t shell_pid(TerminalPage& page) {
  type(page, "echo PID=$$\r");
  if (!shows(page, "PID=")) return 0;
  const QString s = screen(page);
  const qsizetype at = s.indexOf(QStringLiteral("\nPID=")) + 5;
  return static_cast<pid_t>(s.mid(at, s.indexOf(u'\n', at) - at).trimmed().toLong());
}

TEST(TerminalWindow, TabsOfAPeerShareOneSessionAndExitEndsItsTab) {
  TerminalWindowRun s;
  s.open();
  TerminalTabPage* tabs = nullptr;
  TerminalPage* first = nullptr;
  ASSERT_TRUE(process_until([&] { return (tabs = s.tab_page()) && (first = tabs->page("term_1")); }));
  // Typed while the session may still connect: held, then sent in order.
  type(*first, "echo A$((1))B; echo C$((2))D\r");
  ASSERT_TRUE(shows(*first, "C2D")) << screen(*first).toStdString();
  EXPECT_LT(screen(*first).indexOf("\nA1B"), screen(*first).indexOf("\nC2D"));

  tabs->addNewTerminalForCurrentPeer();
  TerminalPage* second = tabs->page("term_2");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(process_until([&] { return second->model().opened(); }, std::chrono::seconds(20)));
  EXPECT_EQ(s.calls("session_add_sync"), 1) << "one session for the peer's tabs";
  EXPECT_EQ(&first->ffi(), &second->ffi());

  // The selected tab's peer is the active one; another peer is not.
  EXPECT_EQ(s.call("active_session", QStringLiteral("term")), QJsonValue(true));
  EXPECT_EQ(s.call("active_session", QStringLiteral("other")), QJsonValue(false));
  // Calls that name no peer add nothing.
  bool refused = false;
  s.call("new_terminal", QStringLiteral(R"({"id": 5})"), &refused);
  EXPECT_TRUE(refused);
  s.call("new_terminal", QStringLiteral(R"({"peer": "term"})"));
  s.call("new_terminal", QJsonValue(3), &refused);
  EXPECT_EQ(tabs->tabs().length(), 2);

  // What the terminal shows as its tab goes.
  bool code_shown = false;
  auto closed = second->model().onTerminalClosed;
  second->model().onTerminalClosed = [&, closed] {
    code_shown = screen(*second).contains("Terminal closed with exit code: 3");
    closed();
  };
  type(*second, "exit 3\r");
  ASSERT_TRUE(process_until([&] { return tabs->tabs().length() == 1; }, std::chrono::seconds(20)));
  EXPECT_TRUE(code_shown);
  EXPECT_TRUE(first->model().opened());
}

// What the window asks of the peer as tabs close: a persistent peer's tab that is not its
// last closes its terminal (the shell goes within 3 s), its last tab leaves it running; any
// tab of another peer closes its terminal.
TEST(TerminalWindow, APersistentPeersLastTerminalIsLeftRunningOthersEndWithinThreeSeconds) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "persistent" : "not persistent");
    TerminalWindowRun s;
    s.open();
    TerminalTabPage* tabs = nullptr;
    TerminalPage* page = nullptr;
    ASSERT_TRUE(process_until([&] { return (tabs = s.tab_page()) && (page = tabs->page("term_1")); }));
    ASSERT_TRUE(process_until([&] { return page->model().opened(); }, std::chrono::seconds(20)));
    ui_models::FFI& ffi = page->ffi();
    if (keep) {
      QFuture<void> toggled = ffi.impl().sessionToggleOption(ffi.session(), TerminalTabPage::kPersistentOption);
      ASSERT_TRUE(process_until([&] { return toggled.isFinished(); }));
      ASSERT_TRUE(ffi.impl().sessionGetToggleOptionSync(ffi.session(), TerminalTabPage::kPersistentOption));
    }
    tabs->addNewTerminalForCurrentPeer();
    TerminalPage* second = tabs->page("term_2");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(process_until([&] { return second->model().opened(); }, std::chrono::seconds(20)));
    const pid_t first_pid = shell_pid(*page), second_pid = shell_pid(*second);
    ASSERT_GT(first_pid, 0);
    ASSERT_GT(second_pid, 0);

    (void)tabs->closeTab("term_2");
    ASSERT_TRUE(process_until([&] { return tabs->tabs().length() == 1; }, std::chrono::seconds(5)));
    EXPECT_TRUE(quillon_testing::wait_exited(second_pid, std::chrono::seconds(3))) << "a tab that is not the last";
    EXPECT_EQ(s.calls("session_close_terminal"), 1);
    EXPECT_FALSE(quillon_testing::wait_exited(first_pid, std::chrono::milliseconds(200)));

    (void)tabs->closeTab("term_1");
    ASSERT_TRUE(process_until([&] { return s.tab_page() == nullptr; }, std::chrono::seconds(10)));
    EXPECT_EQ(s.calls("session_close_terminal"), keep ? 1 : 2) << "the last tab of a persistent peer";
    if (!keep) {
      EXPECT_TRUE(quillon_testing::wait_exited(first_pid, std::chrono::seconds(3)));
    }
  }
}

// Inputs the window sent the peer that answer a cursor position query (ESC [ row ; col R).
int position_answers(const TerminalWindowRun& s) {
  int n = 0;
  for (const auto& e : s.core->calls().entries())
    if (e.op == "session_send_terminal_input") {
      const auto at = e.args.find("\x1b[");
      n += at != std::string::npos && e.args.find('R', at) != std::string::npos &&
           e.args.find(';', at) != std::string::npos;
    }
  return n;
}

// The window's close button with two tabs (no question asked): a persistent peer's shells
// run on, and the window opened again shows the first tab with its output replayed, brings
// the second back as the peer's kept terminal and reaches the same shells; the cursor
// query in the replayed output goes unanswered. Without persistence both shells end
// within 3 s of the close.
TEST(TerminalWindow, APersistentPeersShellsOutliveTheClosedWindowAndComeBackInTheirTabs) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "persistent" : "not persistent");
    pid_t pids[2] = {0, 0};
    {
      TerminalWindowRun s([] {
        EXPECT_TRUE(jvq_common::config::set_local_option("enable-confirm-closing-tabs", "N").has_value());
      });
      s.open();
      TerminalTabPage* tabs = nullptr;
      TerminalPage* first = nullptr;
      ASSERT_TRUE(process_until([&] { return (tabs = s.tab_page()) && (first = tabs->page("term_1")); }));
      ASSERT_TRUE(process_until([&] { return first->model().opened(); }, std::chrono::seconds(20)));
      if (keep) {
        ui_models::FFI& ffi = first->ffi();
        QFuture<void> toggled = ffi.impl().sessionToggleOption(ffi.session(), TerminalTabPage::kPersistentOption);
        ASSERT_TRUE(process_until([&] { return toggled.isFinished(); }));
      }
      tabs->addNewTerminalForCurrentPeer();
      TerminalPage* second = tabs->page("term_2");
      ASSERT_NE(second, nullptr);
      ASSERT_TRUE(process_until([&] { return second->model().opened(); }, std::chrono::seconds(20)));

      // A live query is answered; `read` takes the answer off the shell's input.
      type(*first, "printf '\\033[6n'; read reply; echo READ-DONE\r");
      ASSERT_TRUE(process_until([&] { return position_answers(s) == 1; }, std::chrono::seconds(20)));
      type(*first, "\r");
      ASSERT_TRUE(shows(*first, "READ-DONE")) << screen(*first).toStdString();
      type(*second, "echo SECOND-$((6*7))\r");
      ASSERT_TRUE(shows(*second, "SECOND-42")) << screen(*second).toStdString();
      pids[0] = shell_pid(*first);
      pids[1] = shell_pid(*second);
      ASSERT_GT(pids[0], 0);
      ASSERT_GT(pids[1], 0);

      QQuickWindow* window = s.run->windows().window(s.window_id());
      ASSERT_NE(window, nullptr);
      window->close();
      ASSERT_TRUE(process_until([&] { return s.tab_page() == nullptr; }, std::chrono::seconds(10)));
      if (!keep) {
        EXPECT_TRUE(quillon_testing::wait_exited(pids[0], std::chrono::seconds(3)));
        EXPECT_TRUE(quillon_testing::wait_exited(pids[1], std::chrono::seconds(3)));
        EXPECT_EQ(s.calls("session_close_terminal"), 2);
        continue;
      }
      EXPECT_EQ(s.calls("session_close_terminal"), 0);
      EXPECT_FALSE(quillon_testing::wait_exited(pids[0], std::chrono::milliseconds(500)));
      EXPECT_FALSE(quillon_testing::wait_exited(pids[1], std::chrono::milliseconds(1)));

      s.open();
      ASSERT_TRUE(process_until([&] { return (tabs = s.tab_page()) && (first = tabs->page("term_1")); },
                                std::chrono::seconds(20)));
      ASSERT_TRUE(shows(*first, "READ-DONE")) << "replayed: " << screen(*first).toStdString();
      ASSERT_TRUE(process_until([&] { return (second = tabs->page("term_2")) && second->model().opened(); },
                                std::chrono::seconds(20)))
          << "the kept terminal's tab is restored";
      ASSERT_TRUE(shows(*second, "SECOND-42")) << "replayed: " << screen(*second).toStdString();
      EXPECT_EQ(tabs->tabs().length(), 2);
      EXPECT_EQ(shell_pid(*first), pids[0]) << screen(*first).toStdString();
      EXPECT_EQ(shell_pid(*second), pids[1]) << screen(*second).toStdString();
      EXPECT_EQ(position_answers(s), 1) << "the replayed query is not answered";
    }
    // The app's end takes the kept shells with it.
    EXPECT_TRUE(quillon_testing::wait_exited(pids[0], std::chrono::seconds(5)));
    EXPECT_TRUE(quillon_testing::wait_exited(pids[1], std::chrono::seconds(5)));
  }
}

}  // namespace
}  // namespace ui_app

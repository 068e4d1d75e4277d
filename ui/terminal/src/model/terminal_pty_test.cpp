// A terminal tab against the stand-in core's loopback peer, whose terminals are shells on
// real pseudo-terminals (offscreen): keys typed before the open arrive in order, the shell
// sees the emulator's grid after a resize, and its exit code ends the tab.
#include <gtest/gtest.h>

#include <QTimer>

#include "core_standin/standin.hpp"
#include "model_fixture.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/tabs.hpp"
#include "ui_terminal/terminal_page.hpp"

namespace ui_terminal {
namespace pty_test {

using ui_core::testing::process_until;

struct LoopbackTerminal {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<ui_core::DesktopTabController> tabs;
  std::unique_ptr<TerminalPage> page;

  LoopbackTerminal() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "term", "shell": "/bin/sh"}]})");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("terminal", 5);
    EXPECT_TRUE(t->show());
    tabs = std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::terminal, t->w->timers());
    ui_core::TabInfo tab;
    tab.key = tab.label = QStringLiteral("term_1");
    tabs->add(tab);
    page = std::make_unique<TerminalPage>(*t->w, *tabs,
                                          TerminalPage::Args{.id = "term", .terminalId = 1, .tabKey = "term_1"});
    // As the view does: a frame follows every request.
    TerminalModel* m = &page->model();
    m->requestFrame = [m] { QTimer::singleShot(0, m, [m] { m->viewFrame(); }); };
  }
  ~LoopbackTerminal() {
    if (page) {
      (void)page->model().closeTerminal();
      process_until([&] { return !page->model().opened(); }, std::chrono::seconds(5));
    }
    page.reset();
    tabs.reset();
    t.reset();
    quillon_testing::wait_for_background_stores();
    core.reset();
  }
  void type(const std::string& keys) {
    for (char c : keys) {
      if (c == '\r')
        page->model().terminal().keyInput(TerminalKey::enter);
      else
        page->model().terminal().charInput(static_cast<char32_t>(c));
    }
  }
  QStringList lines() const { return testing::screen_text(page->model().terminal()).split(u'\n'); }
  // The index of the first line that ends with `text` (the shell's prompt may come first),
  // -1 when none does.
  int line_ending(const QString& text) const {
    const QStringList all = lines();
    for (int i = 0; i < all.size(); ++i)
      if (all[i].endsWith(text)) return i;
    return -1;
  }
  bool shows(const QString& text) {
    return process_until([&] { return line_ending(text) >= 0; }, std::chrono::seconds(20));
  }
};

TEST(TerminalLoopback, TypedBeforeOpenThenResizedThenExitEndsTheTab) {
  LoopbackTerminal l;
  l.page->shown();
  // Typed while the session still connects: held, then sent in order.
  // The printed lines differ from the typed command's echo.
  l.type("echo A$((1))B; echo C$((2))D\r");
  ASSERT_TRUE(process_until([&] { return l.page->model().opened(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(l.shows("C2D")) << l.lines().join('\n').toStdString();
  EXPECT_GE(l.line_ending("A1B"), 0);
  EXPECT_LT(l.line_ending("A1B"), l.line_ending("C2D"));

  l.page->model().terminal().resize(100, 30, 8, 16);
  l.type("stty size\r");
  EXPECT_TRUE(l.shows("30 100")) << l.lines().join('\n').toStdString();

  l.type("exit 3\r");
  EXPECT_TRUE(l.shows("Terminal closed with exit code: 3")) << l.lines().join('\n').toStdString();
  EXPECT_TRUE(process_until([&] { return l.tabs->length() == 0; }, std::chrono::seconds(5)));
  EXPECT_FALSE(l.page->model().opened());
}

}  // namespace pty_test
}  // namespace ui_terminal

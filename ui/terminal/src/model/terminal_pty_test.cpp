// A terminal tab against the stand-in core's loopback peer, whose terminals are shells on
// real pseudo-terminals (offscreen): keys typed before the open arrive in order, the shell
// sees the emulator's grid after a resize, and its exit code ends the tab.
#include <gtest/gtest.h>

#include "loopback_terminal.hpp"

namespace ui_terminal {
namespace pty_test {

using ui_core::testing::process_until;

using testing::LoopbackTerminal;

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

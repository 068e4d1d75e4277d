#include "ui_terminal/corvella_terminal.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ui_terminal {
namespace {


TEST(CorvellaTerminal, WritesTextAndAnswersQueries) {
  CorvellaTerminal t;
  EXPECT_EQ(t.viewWidth(), 80);
  EXPECT_EQ(t.viewHeight(), 24);
  std::string out;
  t.onOutput = [&out](std::string_view b) { out.append(b); };
  int changed = 0;
  t.onChanged = [&] { ++changed; };
  t.write("hello\r\n\x1b[31mred\x1b[0m");
  EXPECT_EQ(t.line(0).text(), "hello");
  EXPECT_EQ(t.line(1).text(), "red");
  EXPECT_EQ(t.line(1).cells[0].fg, terminalPalette().ansi[1]);
  EXPECT_EQ(t.line(0).cells[0].fg, terminalPalette().foreground);
  EXPECT_EQ(t.cursor(), QPoint(3, 1));
  EXPECT_GE(changed, 1);
  t.write("\x1b[6n");
  EXPECT_EQ(out, "\x1b[2;4R");
}

TEST(CorvellaTerminal, Utf8SplitAcrossWritesStaysOneCell) {
  CorvellaTerminal t;
  const std::string text = "a\xe4\xb8\xad" "b";  // a 中 b
  for (std::size_t split = 0; split <= text.size(); ++split) {
    CorvellaTerminal u;
    u.write(text.substr(0, split));
    u.write(text.substr(split));
    const TerminalLine line = u.line(0);
    EXPECT_EQ(line.cells[1].text, QString::fromUtf8("\xe4\xb8\xad")) << split;
    EXPECT_EQ(line.cells[1].width, 2) << split;
    EXPECT_EQ(line.cells[2].width, 0) << split;
    EXPECT_EQ(line.text(), QString::fromUtf8(text.c_str())) << split;
  }
}

TEST(CorvellaTerminal, KeepsScrollbackAndResizes) {
  CorvellaTerminal t(100, 20, 5);
  for (int i = 0; i < 200; ++i) t.write("line " + std::to_string(i) + "\r\n");
  EXPECT_EQ(t.lineCount(), 100);
  EXPECT_EQ(t.scrollbackLines(), 95);
  EXPECT_EQ(t.line(0).text(), "line 101");
  EXPECT_EQ(t.line(98).text(), "line 199");
  std::vector<int> sizes;
  t.onResize = [&](int c, int r, int cw, int ch) { sizes = {c, r, cw, ch}; };
  t.resize(30, 10, 8, 16);
  EXPECT_EQ(sizes, (std::vector<int>{30, 10, 8, 16}));
  EXPECT_EQ(t.viewWidth(), 30);
  EXPECT_EQ(t.viewHeight(), 10);
  EXPECT_EQ(t.lineCount(), 100);
  EXPECT_EQ(t.line(98).text(), "line 199");
  EXPECT_EQ(t.line(t.scrollbackLines()).text(), "line 191");
}

}  // namespace
}  // namespace ui_terminal

/*
 * Drives CorvellaTerminal with raw escape sequences and checks what it exposes: cells, line
 * indexes, modes, the bytes sent back and the clipboard callbacks. Most tests write to a fresh
 * terminal and read it back with line(), while out collects what would go to the program. Several
 * expected values follow from the grid size and the line limit passed to the constructor.
 */
#include "ui_terminal/corvella_terminal.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "log_testing.hpp"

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
  // cursor() is column then row, counted from 0. The report below is row then column, counted from
  // 1, so (3, 1) is answered as 2;4.
  EXPECT_EQ(t.cursor(), QPoint(3, 1));
  EXPECT_GE(changed, 1);
  t.write("\x1b[6n");
  EXPECT_EQ(out, "\x1b[2;4R");
}

TEST(CorvellaTerminal, CellsCarryColoursAndStyles) {
  struct Case {
    std::string sgr;
    QRgb fg;
    QRgb bg;
    bool defaultBg;
    bool bold, italic, underline, reverse, strike;
  };
  const TerminalPalette& p = terminalPalette();
  // 97 and 100 are the bright forms and land on palette entries 15 and 8. Index 196 is 16 + 5 *
  // 36, pure red in the colour cube, while index 4 stays a palette entry. With reverse set the
  // cell's colours are not swapped; only the flag tells.
  const std::vector<Case> cases = {
      {"", p.foreground, p.background, true, false, false, false, false, false},
      {"\x1b[31;42m", p.ansi[1], p.ansi[2], false, false, false, false, false, false},
      {"\x1b[97;100m", p.ansi[15], p.ansi[8], false, false, false, false, false, false},
      {"\x1b[38;5;196m", 0xFFFF0000, p.background, true, false, false, false, false, false},
      {"\x1b[38;5;4m", p.ansi[4], p.background, true, false, false, false, false, false},
      {"\x1b[48;2;1;2;3m", p.foreground, 0xFF010203, false, false, false, false, false, false},
      {"\x1b[1;3;4;7;9m", p.foreground, p.background, true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    CorvellaTerminal t;
    t.write(c.sgr + "X");
    const TerminalCell cell = t.line(0).cells[0];
    EXPECT_EQ(cell.text, "X");
    EXPECT_EQ(cell.fg, c.fg) << c.sgr;
    EXPECT_EQ(cell.bg, c.bg) << c.sgr;
    EXPECT_EQ(cell.defaultBg, c.defaultBg) << c.sgr;
    EXPECT_EQ(std::vector<bool>({cell.bold, cell.italic, cell.underline, cell.reverse, cell.strike}),
              std::vector<bool>({c.bold, c.italic, c.underline, c.reverse, c.strike}))
        << c.sgr;
  }
}

TEST(CorvellaTerminal, WritesFromItsOwnCallbacksComeAfter) {
  CorvellaTerminal t;
  // A local echo: the answer to the query is written back into the terminal.
  t.onOutput = [&t](std::string_view b) { t.write("<" + std::string(b.substr(1)) + ">"); };
  t.write("a\x1b[6nb");
  // The query is met after "a", hence column 2, and the echo lands behind "b" although the answer
  // was produced before "b" was read.
  EXPECT_EQ(t.line(0).text(), "ab<[1;2R>");
}

TEST(CorvellaTerminal, Utf8SplitAcrossWritesStaysOneCell) {
  CorvellaTerminal t;
  // The literal is split before b because b is a hex digit and would otherwise extend the \xad
  // escape.
  const std::string text = "a\xe4\xb8\xad" "b";  // a 中 b
  // The five bytes are cut at every place, both ends included; splits 2 and 3 fall inside the
  // three-byte character.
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

// Each case sends one request and names the log text, the text written and the text handed to the
// blocked callback. Empty strings stand for nothing written or blocked.
TEST(CorvellaTerminal, ClipboardRequests) {
  using P = TerminalClipboardWritePermission;
  struct Case {
    std::string request;
    P permission;
    bool writerWorks;
    std::string log;
    QString written;
    QString blocked;
  };
  // One character over the limit, so the request is refused for its length alone.
  const std::string big(CorvellaTerminal::kMaxOsc52Chars + 1, 'A');
  const std::vector<Case> cases = {
      {"\x1b]52;c;aGVsbG8=\x07", P::allowed, true, "", "hello", ""},
      {"\x1b]52;c;aGVsbG8=\x07", P::unconfigured, true, "Blocked OSC 52 write pending consent", "", "hello"},
      {"\x1b]52;c;aGVsbG8=\x07", P::denied, true, "Rejected unauthorized OSC 52 write", "", ""},
      {"\x1b]52;p;aGVsbG8=\x07", P::allowed, true, "Ignored unsupported OSC 52 selection", "", ""},
      {"\x1b]52;pc;aGVsbG8=\x07", P::allowed, true, "Ignored unsupported OSC 52 selections", "hello", ""},
      {"\x1b]52;;aGVsbG8=\x1b\\", P::allowed, true, "", "hello", ""},
      {"\x1b]52;x;aGVsbG8=\x07", P::allowed, true, "Rejected malformed OSC 52 command", "", ""},
      {"\x1b]52;c;aGVs;bG8=\x07", P::allowed, true, "Rejected malformed OSC 52 command", "", ""},
      {"\x1b]52;c\x07", P::allowed, true, "Rejected malformed OSC 52 command", "", ""},
      {"\x1b]52;c;?\x07", P::allowed, true, "Rejected OSC 52 clipboard query", "", ""},
      {"\x1b]52;c;" + big + "\x07", P::allowed, true, "Rejected oversized OSC 52 payload", "", ""},
      {"\x1b]52;c;aGVsbG8=aGk=\x07", P::allowed, true, "Rejected malformed OSC 52 payload", "", ""},
      {"\x1b]52;c;a*VsbG8=\x07", P::allowed, true, "Rejected malformed OSC 52 payload", "", ""},
      {"\x1b]52;c;/w==\x07", P::allowed, true, "Rejected malformed OSC 52 payload", "", ""},  // byte 0xFF
      {"\x1b]52;c;aGVsbG8=\x07", P::allowed, false, "OSC 52 clipboard write requires interaction", "", "hello"},
  };
  for (const Case& c : cases) {
    // A new log and terminal for each case, so that no message or callback result carries over.
    ui_models::log_testing::Logged logged;
    CorvellaTerminal t;
    QString written, blocked, succeeded;
    t.clipboardPermission = [&c] { return c.permission; };
    t.clipboardWriter = [&](const QString& text) {
      if (c.writerWorks) written = text;
      return c.writerWorks;
    };
    t.onClipboardWriteBlocked = [&](const QString& text) { blocked = text; };
    t.onClipboardWriteSucceeded = [&](const QString& text) { succeeded = text; };
    std::string out;
    t.onOutput = [&out](std::string_view b) { out.append(b); };
    t.write(c.request);
    // Shortened because one request is millions of characters long and would flood a failure
    // message.
    const std::string label = c.request.substr(0, 24);
    EXPECT_EQ(written, c.written) << label;
    // Success is reported exactly when the writer accepted the text, so both share one expected
    // value.
    EXPECT_EQ(succeeded, c.written) << label;
    EXPECT_EQ(blocked, c.blocked) << label;
    EXPECT_EQ(out, "") << label;  // nothing ever goes back to the program
    EXPECT_EQ(t.line(0).text(), "") << label;
    if (!c.log.empty()) {
      EXPECT_TRUE(logged.sink->contains("[CorvellaTerminal] " + c.log)) << label;
    }
  }
}

TEST(CorvellaTerminal, OversizedPayloadIsNotDecoded) {
  bool oversized = false;
  // Any length over the character limit is refused, even though the content is valid base64.
  EXPECT_FALSE(decodeClipboardPayload(std::string(CorvellaTerminal::kMaxOsc52Chars + 1, 'A'), &oversized));
  EXPECT_TRUE(oversized);
  // At the character limit, 16 MiB and two bytes decode: over the byte limit.
  EXPECT_FALSE(decodeClipboardPayload(std::string(CorvellaTerminal::kMaxOsc52Chars, 'A'), &oversized));
  EXPECT_TRUE(oversized);
  // The final group "AA==" holds one byte instead of three, so the decoded size falls from
  // 16,777,218 to 16,777,216, exactly the byte limit.
  const auto text =
      decodeClipboardPayload(std::string(CorvellaTerminal::kMaxOsc52Chars - 4, 'A') + "AA==", &oversized);
  EXPECT_FALSE(oversized);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 16'777'216);
}

TEST(CorvellaTerminal, EraseOfTheScrollbackKeepsTheScreen) {
  CorvellaTerminal t(10000, 80, 24);
  // The last line has no line break, so 500 lines fill the buffer with no empty one at the end:
  // 476 in the scrollback and 24 on the screen.
  for (int i = 0; i < 500; ++i) t.write("line " + std::to_string(i) + (i < 499 ? "\r\n" : ""));
  EXPECT_EQ(t.lineCount(), 500);
  t.write("\x1b[3J");
  EXPECT_EQ(t.lineCount(), 24);
  EXPECT_EQ(t.line(0).text(), "line 476");
  EXPECT_EQ(t.line(23).text(), "line 499");
  // The alternate screen has no scrollback of its own, so the count stays at the 24 rows.
  t.write("\x1b[?1049h");
  EXPECT_TRUE(t.isUsingAltBuffer());
  EXPECT_EQ(t.lineCount(), 24);
  t.eraseScrollbackOnly();  // nothing above the screen: nothing happens
  EXPECT_EQ(t.lineCount(), 24);
}

TEST(CorvellaTerminal, ResetClearsModesAndScreen) {
  CorvellaTerminal t;
  t.write("text\x1b[?1002;1006;2004h");
  EXPECT_EQ(t.mouseMode(), MouseMode::buttonEvent1002);
  EXPECT_EQ(t.mouseEncoding(), MouseEncoding::sgr);
  EXPECT_TRUE(t.bracketedPasteMode());
  EXPECT_TRUE(t.mouseModeReportsScroll());
  // The literal is split because c, a and f are hex digits and would be read as part of the \x1b
  // escape. ESC c is the full reset.
  t.write("\x1b" "cafter");
  EXPECT_EQ(t.mouseMode(), MouseMode::none);
  EXPECT_EQ(t.mouseEncoding(), MouseEncoding::normal);
  EXPECT_FALSE(t.bracketedPasteMode());
  // Indexed from the first screen row, so the check holds whether or not the reset moved old text
  // into the scrollback.
  EXPECT_EQ(t.line(t.scrollbackLines()).text(), "after");
}

TEST(CorvellaTerminal, KeysAndPastesReachTheProgram) {
  CorvellaTerminal t;
  std::string out;
  t.onOutput = [&out](std::string_view b) { out.append(b); };
  t.charInput(U'c', {.ctrl = true});
  t.charInput(U'x', {.alt = true});
  t.charInput(U'\u00e9');
  t.keyInput(TerminalKey::up);
  t.keyInput(TerminalKey::enter);
  t.keyInput(TerminalKey::f1);
  // In order: Ctrl+C as byte 3, Alt as an ESC prefix, é as two UTF-8 bytes, then the up, enter and
  // F1 sequences.
  EXPECT_EQ(out, "\x03\x1bx\xc3\xa9\x1b[A\r\x1bOP");
  out.clear();
  t.write("\x1b[?2004h");
  t.paste(QStringLiteral("ls\x1b[201~"));
  // The pasted ESC is removed, so the text's own "[201~" stays plain characters and cannot end the
  // bracketed paste early.
  EXPECT_EQ(out, "\x1b[200~ls[201~\x1b[201~");
}

TEST(CorvellaTerminal, SelectedTextFollowsLinesAndWideCharacters) {
  CorvellaTerminal t(100, 20, 3);
  // Four lines on three rows push "one" into the scrollback, so the selection spans both the ring
  // and the screen.
  t.write("one\r\n\xe4\xb8\xad\xe6\x96\x87 two  \r\nthree\r\nfour");
  TerminalSelection s;
  int changes = 0;
  s.changed = [&] { ++changes; };
  EXPECT_EQ(t.selectedText(s), "");
  s.select({1, 0}, {3, 2});  // line 0 is now in the scrollback
  EXPECT_EQ(t.selectedText(s).toStdString(), "ne\n\xe4\xb8\xad\xe6\x96\x87 two\nthr");
  // The same range made backwards gives the same text, yet it counts as a change because the ends
  // differ. With the first select and the clear that makes 3.
  s.select({3, 2}, {1, 0});
  EXPECT_EQ(t.selectedText(s).toStdString(), "ne\n\xe4\xb8\xad\xe6\x96\x87 two\nthr");
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(changes, 3);
}

TEST(CorvellaTerminal, CopyShortcutWritesTheSelection) {
  CorvellaTerminal t;
  t.write("copy me");
  TerminalSelection s;
  std::vector<QString> written;
  int fallbacks = 0;
  const TerminalKeyHandler handler = terminalCopyHandler(
      t, s, [&](const QString& text) { written.push_back(text); return true; },
      [&](const TerminalKeyEvent&) { ++fallbacks; return TerminalKeyResult::ignored; });
  const Modifiers ctrlShift{.shift = true, .ctrl = true};
  EXPECT_EQ(handler({Qt::Key_C, true, false, ctrlShift}), TerminalKeyResult::ignored);  // nothing selected
  // Columns 0 to 4 cover "copy". The handler built earlier sees this selection because it holds a
  // reference to s.
  s.select({0, 0}, {4, 0});
  EXPECT_EQ(handler({Qt::Key_C, true, false, ctrlShift}), TerminalKeyResult::handled);
  EXPECT_EQ(handler({Qt::Key_C, false, true, ctrlShift}), TerminalKeyResult::handled);
  EXPECT_EQ(handler({Qt::Key_C, false, false, ctrlShift}), TerminalKeyResult::handled);
  EXPECT_EQ(handler({Qt::Key_C, true, false, {.ctrl = true}}), TerminalKeyResult::ignored);
  // Three events were handled but only one of them copied. The fallback ran twice: once with
  // nothing selected and once for Ctrl+C without Shift.
  EXPECT_EQ(written, (std::vector<QString>{QStringLiteral("copy")}));
  EXPECT_EQ(fallbacks, 2);
}

}  // namespace
}  // namespace ui_terminal

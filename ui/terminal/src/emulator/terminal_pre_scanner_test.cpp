#include "terminal_pre_scanner.hpp"

#include <gtest/gtest.h>

#include <vterm.h>

#include <string>
#include <vector>

#include "ui_terminal/corvella_terminal.hpp"

namespace ui_terminal {
namespace {

constexpr int kCols = 40;
constexpr int kRows = 8;

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out.append(piece);
  return out;
}

// A recorded session: colours, wide text, a mode list, a 100 KiB clipboard request, an
// erase of the scrollback, a title ended by CAN, a cancelled request, a reset, a request
// ended by ST. `clipboardFree` is the same stream without the requests.
struct Recording {
  std::string stream;
  std::string clipboardFree;
  std::string bigPayload;
  std::size_t bigBegin = 0;
  std::size_t bigEnd = 0;
};

const Recording& recording() {
  static const Recording r = [] {
    Recording rec;
    for (int i = 0; i < 100 * 1024 / 4; ++i) rec.bigPayload += "aGkg";
    std::string head = "start \x1b[1;32mgreen\x1b[0m \xe4\xb8\xad\xe6\x96\x87 caf\xc3\xa9\r\n\x1b[?1000;1006h";
    for (int i = 0; i < 12; ++i) head += "row " + std::to_string(i) + " \x1b[34mblue\x1b[m\r\n";
    const std::string big = "\x1b]52;c;" + rec.bigPayload + "\x07";
    std::string tail = "after\r\n\x1b[3J\x1b[?2004;1002h\x1b]0;title\x18 seen\r\n";
    tail += "\x1b]52;c;aGVsbG8=\x18 cancelled\r\n";
    tail += "\x1b" "c" "reset \x1b[?1003;1015h\x1b]52;pc;d29ybGQ=\x1b\\end \xf0\x9f\x98\x80\r\n";
    tail += repeated("x", 50);
    rec.stream = head + big + tail;
    rec.bigBegin = head.size();
    rec.bigEnd = head.size() + big.size();
    std::string freeTail = tail;
    for (const std::string& cut : {std::string("\x1b]52;c;aGVsbG8=\x18"), std::string("\x1b]52;pc;d29ybGQ=\x1b\\")})
      freeTail.erase(freeTail.find(cut), cut.size());
    rec.clipboardFree = head + freeTail;
    return rec;
  }();
  return r;
}

// What a bare screen model shows for bytes written in one piece.
std::vector<std::string> bareScreen(const std::string& bytes) {
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  std::vector<std::string> rows;
  for (int r = 0; r < kRows; ++r) {
    std::string row;
    for (int c = 0; c < kCols; ++c) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{r, c}, &cell);
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && cell.chars[k] && cell.chars[k] != 0xFFFFFFFFu; ++k)
        row += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cell.chars[k]), 1).toStdString();
      if (!cell.chars[0]) row += ' ';
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  vterm_free(vt);
  return rows;
}

struct Observed {
  std::vector<std::string> screen;
  std::vector<QString> clipboard;
  int scrollback = 0;
  MouseMode mouse = MouseMode::none;
  MouseEncoding encoding = MouseEncoding::normal;
  bool bracketed = false;
  friend bool operator==(const Observed&, const Observed&) = default;
};

Observed feed(const std::vector<std::string_view>& pieces) {
  CorvellaTerminal t(10000, kCols, kRows);
  Observed seen;
  t.clipboardPermission = [] { return TerminalClipboardWritePermission::allowed; };
  t.clipboardWriter = [&seen](const QString& text) {
    seen.clipboard.push_back(text.left(8) + QString::number(text.size()));
    return true;
  };
  for (std::string_view piece : pieces) t.write(piece);
  seen.scrollback = t.scrollbackLines();
  seen.mouse = t.mouseMode();
  seen.encoding = t.mouseEncoding();
  seen.bracketed = t.bracketedPasteMode();
  for (int r = 0; r < kRows; ++r) seen.screen.push_back(t.line(seen.scrollback + r).text().toStdString());
  return seen;
}

TEST(TerminalPreScanner, EverySplitGivesTheUnsplitResult) {
  const Recording& rec = recording();
  const Observed whole = feed({rec.stream});
  ASSERT_EQ(whole.clipboard, (std::vector<QString>{QStringLiteral("hi hi hi76800"), QStringLiteral("world5")}));
  EXPECT_EQ(whole.scrollback, 2);  // erased by CSI 3 J; two lines scrolled off after it
  EXPECT_EQ(whole.mouse, MouseMode::anyEvent1003);
  EXPECT_EQ(whole.encoding, MouseEncoding::urxvt);
  EXPECT_FALSE(whole.bracketed);  // set, then cleared by the reset
  // The reset cleared the screen; what came after it is at the top.
  EXPECT_EQ(whole.screen[0], "reset end \xf0\x9f\x98\x80");
  EXPECT_EQ(whole.screen[2], repeated("x", 10));

  // The screen model, given the stream without the requests, shows the same cells.
  const std::vector<std::string> bare = bareScreen(rec.clipboardFree);
  EXPECT_EQ(bare, whole.screen);

  // Every split outside the long payload, and every 997th inside it.
  for (std::size_t at = 0; at <= rec.stream.size(); ++at) {
    if (at > rec.bigBegin + 16 && at + 16 < rec.bigEnd && (at - rec.bigBegin) % 997 != 0) continue;
    const std::string_view s(rec.stream);
    ASSERT_EQ(feed({s.substr(0, at), s.substr(at)}), whole) << "split at " << at;
  }
  // Byte by byte.
  std::vector<std::string_view> bytes;
  for (std::size_t at = 0; at < rec.stream.size(); ++at) bytes.push_back(std::string_view(rec.stream).substr(at, 1));
  EXPECT_EQ(feed(bytes), whole);
}

struct RecordingSink final : TerminalPreScanner::Sink {
  std::string passed;
  std::vector<std::string> events;
  void pass(std::string_view bytes) override { passed.append(bytes); }
  void osc52(const Osc52Request& r) override {
    events.push_back("52 " + r.selection + " " + std::to_string(r.arguments) + " " + r.data.substr(0, 12) +
                     (r.oversized ? " oversized" : ""));
  }
  void eraseScrollback() override { events.push_back("erase after " + std::to_string(passed.size())); }
};

TEST(TerminalPreScanner, RewritesAndTracks) {
  struct Case {
    std::string in;
    std::string passed;
    std::vector<std::string> events;
    TerminalModes modes;
  };
  const std::vector<Case> cases = {
      {"\x1b[?1000;1006h", "\x1b[?1000h\x1b[?1006h", {}, {MouseMode::pressRelease1000, MouseEncoding::sgr, false}},
      {"\x1b[?1002h\x1b[?1000l", "\x1b[?1002h\x1b[?1000l", {}, {MouseMode::buttonEvent1002, {}, false}},
      {"\x1b[?1002;1002l", "\x1b[?1002l\x1b[?1002l", {}, {}},
      {"\x1b[?9h\x1b[?2004h\x1b[?1005h", "\x1b[?9h\x1b[?2004h\x1b[?1005h", {}, {MouseMode::press9, MouseEncoding::utf8, true}},
      {"\x1b[?1000;123456h", "\x1b[?1000h\x1b[?123456h", {}, {MouseMode::pressRelease1000, {}, false}},
      {"\x1b[?1000h\x1b" "c", "\x1b[?1000h\x1b" "c", {}, {}},
      {"ab\x1b[3Jcd", "ab\x1b[3Jcd", {"erase after 6"}, {}},
      {"\x1b]52;c;aGk=\x07z", "z", {"52 c 2 aGk="}, {}},
      {"\x1b]52;c;aGk=\x1b\\z", "z", {"52 c 2 aGk="}, {}},
      {"\x1b]52;c;aGk=\x18z", "z", {}, {}},
      {"\x1b]52;c;aGk=\x1a" "z", "z", {}, {}},
      {"\x1b]52;c;aGk=\x1b[1mz", "\x1b[1mz", {}, {}},
      {"\x1b]52;x;a;b\x07", "", {"52 x 3 a"}, {}},
      {"\x1b]52;c\x07", "", {"52 c 1 "}, {}},
      {"\x1b]0;t\x18\x1b[?1000;1006h", "\x1b]0;t\x18\x1b[?1000h\x1b[?1006h", {}, {MouseMode::pressRelease1000, MouseEncoding::sgr, false}},
      {"\x1b]0;\x1b[?1000;1006h", "\x1b]0;\x1b[?1000h\x1b[?1006h", {}, {MouseMode::pressRelease1000, MouseEncoding::sgr, false}},
      {"\x1bP\x1b[?1000;9h", "\x1bP\x1b[?1000h\x1b[?9h", {}, {MouseMode::press9, {}, false}},
      {"\x1b]520;x\x07", "\x1b]520;x\x07", {}, {}},
  };
  for (const Case& c : cases) {
    TerminalPreScanner scanner;
    RecordingSink sink;
    scanner.scan(c.in, sink);
    EXPECT_EQ(sink.passed, c.passed) << c.in;
    EXPECT_EQ(sink.events, c.events) << c.in;
    EXPECT_EQ(scanner.modes(), c.modes) << c.in;
  }
}

TEST(TerminalPreScanner, HoldsNoLongSequenceBack) {
  TerminalPreScanner scanner;
  RecordingSink sink;
  const std::string digits(1000, '1');
  scanner.scan("\x1b[?", sink);
  for (std::size_t at = 0; at < digits.size(); at += 10) scanner.scan(std::string_view(digits).substr(at, 10), sink);
  EXPECT_GE(sink.passed.size(), 1000u - 64);
  scanner.scan("h\x1b[?1000;1006h", sink);
  EXPECT_EQ(sink.passed, "\x1b[?" + digits + "h\x1b[?1000h\x1b[?1006h");
  EXPECT_EQ(scanner.modes().mouseEncoding, MouseEncoding::sgr);
}

TEST(TerminalPreScanner, CapsTheReassembledPayload) {
  TerminalPreScanner scanner(10);
  RecordingSink sink;
  scanner.scan("\x1b]52;c;0123456789", sink);
  scanner.scan("A", sink);
  scanner.scan("\x07ok", sink);
  EXPECT_EQ(sink.events, (std::vector<std::string>{"52 c 2 0123456789 oversized"}));
  EXPECT_EQ(sink.passed, "ok");
  RecordingSink exact;
  scanner.scan("\x1b]52;c;0123456789\x07", exact);
  EXPECT_EQ(exact.events, (std::vector<std::string>{"52 c 2 0123456789"}));
}

}  // namespace
}  // namespace ui_terminal

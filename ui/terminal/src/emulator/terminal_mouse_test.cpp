/*
 * Checks the report encoder, the drag reporter and the wheel handler by comparing exact output
 * bytes. Encodings are tested against written-out strings and against libvterm's own reports. The
 * drag tests use a harness that collects terminal output and holds deferred jobs until runLater(),
 * so the state between the end of a press and the next turn can be examined. Modes are set by
 * writing escape sequences to the terminal, as a program would.
 */
#include "ui_terminal/terminal_mouse.hpp"

#include <gtest/gtest.h>

#include <vterm.h>

#include <deque>
#include <string>
#include <vector>

#include "ui_terminal/corvella_terminal.hpp"

namespace ui_terminal {
namespace {

using namespace std::string_literals;

TEST(TerminalMouse, EncodesReports) {
  struct Case {
    MouseEncoding encoding;
    int button;
    TerminalCellPos cell;
    bool release;
    std::string report;
  };
  // Cell {9, 4} is column 10, row 5, hence "10;5" in SGR and the bytes 42 and 37 (0x2a, 0x25) in
  // the normal form. Column 300 is too large for normal and becomes NUL, but in utf8 it is 332,
  // U+014C. Rows with a NUL need the s suffix, since a plain literal would end the string there.
  const std::vector<Case> cases = {
      {MouseEncoding::sgr, 0, {9, 4}, false, "\x1b[<0;10;5M"},
      {MouseEncoding::sgr, 0, {9, 4}, true, "\x1b[<0;10;5m"},
      {MouseEncoding::sgr, 4, {9, 4}, false, "\x1b[<4;10;5M"},
      {MouseEncoding::sgr, 64, {299, 0}, false, "\x1b[<64;300;1M"},
      {MouseEncoding::normal, 0, {9, 4}, false, "\x1b[M\x20\x2a\x25"},
      {MouseEncoding::normal, 0, {9, 4}, true, "\x1b[M\x23\x2a\x25"},
      {MouseEncoding::normal, 16 + 4, {9, 4}, true, "\x1b[M\x37\x2a\x25"},
      {MouseEncoding::normal, 0, {299, 4}, false, "\x1b[M\x20\0\x25"s},
      {MouseEncoding::normal, 0, {222, 4}, false, "\x1b[M\x20\xc3\xbf\x25"},  // column 223: the character 255
      {MouseEncoding::utf8, 0, {299, 4}, false, "\x1b[M\x20\xc5\x8c\x25"},   // U+014C
      {MouseEncoding::utf8, 0, {2015, 4}, false, "\x1b[M\x20\0\x25"s},
      {MouseEncoding::urxvt, 64, {4, 2}, false, "\x1b[96;5;3M"},
      {MouseEncoding::urxvt, 0, {9, 4}, true, "\x1b[35;10;5M"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(encodeTerminalMouseReport(c.encoding, c.button, c.cell, c.release), c.report)
        << static_cast<int>(c.encoding) << " " << c.button << " " << c.cell.col;
}

// What the screen model itself reports for a left press and release at a cell.
std::string libvtermReports(const std::string& modes, TerminalCellPos cell) {
  VTerm* vt = vterm_new(24, 400);
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  vterm_input_write(vt, modes.data(), modes.size());
  std::string out;
  // Installed before the mouse calls, as the reports arrive through it. The lambda captures
  // nothing, so it converts to a C function pointer, and the string travels in the user pointer.
  vterm_output_set_callback(vt, [](const char* s, size_t n, void* u) { static_cast<std::string*>(u)->append(s, n); },
                            &out);
  // Takes the row before the column, the reverse of TerminalCellPos. With only click tracking on,
  // the move sets the position and reports nothing itself.
  vterm_mouse_move(vt, cell.row, cell.col, VTERM_MOD_NONE);
  vterm_mouse_button(vt, 1, true, VTERM_MOD_NONE);
  vterm_mouse_button(vt, 1, false, VTERM_MOD_NONE);
  vterm_free(vt);
  return out;
}

TEST(TerminalMouse, AgreesWithTheScreenModelWhereItIsRight) {
  struct Case {
    std::string modes;
    MouseEncoding encoding;
  };
  for (const Case& c : {Case{"\x1b[?1000h\x1b[?1006h", MouseEncoding::sgr}, Case{"\x1b[?1000h\x1b[?1005h", MouseEncoding::utf8},
                        Case{"\x1b[?1000h", MouseEncoding::normal}}) {
    // The single-byte form is text only below 96 columns (the model sends raw bytes above).
    const int maxCol = c.encoding == MouseEncoding::normal ? 94 : 300;
    for (const int col : {0, 9, 94, 150, 222, 300}) {
      if (col > maxCol) continue;
      const TerminalCellPos cell{col, 4};
      // The model's output holds the press and the release together, so both encoded reports are
      // joined before comparing.
      EXPECT_EQ(encodeTerminalMouseReport(c.encoding, 0, cell) + encodeTerminalMouseReport(c.encoding, 0, cell, true),
                libvtermReports(c.modes, cell))
          << static_cast<int>(c.encoding) << " column " << col;
    }
  }
}

// Wires a terminal, a selection and a reporter together, with a queue in place of an event loop.
struct Harness {
  CorvellaTerminal terminal{10000, 400, 24};
  TerminalSelection selection;
  std::string out;
  std::deque<std::function<void()>> later;
  TerminalMouseDragReporter reporter{[this](std::function<void()> f) { later.push_back(std::move(f)); }};
  Harness() {
    terminal.onOutput = [this](std::string_view b) { out.append(b); };
  }
  void runLater() {
    // The limit of ten keeps jobs that queue further jobs from looping forever; the longest test
    // here queues four, one for each of three moves and one for the end.
    for (int i = 0; i < 10 && !later.empty(); ++i) {
      auto f = std::move(later.front());
      // Removed before it is called, so a job may add to the queue while it runs.
      later.pop_front();
      f();
    }
  }
  // Returns the output so far and empties it, so each check sees only what came after the last
  // one.
  std::string take() { return std::exchange(out, {}); }
};

// The fixed pointer number 1 makes all such events belong to the same press.
TerminalPointerEvent at(int col, int row, bool down, Modifiers mods = {}) {
  return TerminalPointerEvent{.pointer = 1, .isMouse = true, .primaryDown = down, .cell = {col, row}, .mods = mods};
}

TEST(TerminalMouseDragReporter, ReportsPressMotionAndRelease) {
  struct Case {
    std::string modes;
    bool taken;
    std::string press;
    std::string moves;  // two moves: to (10,4) twice, then (11,4)
    std::string release;
  };
  // Without tracking, or with mode 1000 alone, the press is left to the view. Motion adds 32 to
  // the button, so SGR shows 32 and the normal form 32 + 32 = 64 (0x40). The second move stays in
  // the same cell and is reported all the same.
  const std::vector<Case> cases = {
      {"", false, "", "", ""},
      {"\x1b[?1000h\x1b[?1006h", false, "", "", ""},
      {"\x1b[?1002h\x1b[?1006h", true, "\x1b[<0;10;5M", "\x1b[<32;11;5M\x1b[<32;11;5M\x1b[<32;12;5M", "\x1b[<0;12;5m"},
      {"\x1b[?1003h\x1b[?1006h", true, "\x1b[<0;10;5M", "\x1b[<32;11;5M\x1b[<32;11;5M\x1b[<32;12;5M", "\x1b[<0;12;5m"},
      {"\x1b[?1002h", true, "\x1b[M\x20\x2a\x25", "\x1b[M\x40\x2b\x25\x1b[M\x40\x2b\x25\x1b[M\x40\x2c\x25",
       "\x1b[M\x23\x2c\x25"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.terminal.write(c.modes);
    // Something is selected beforehand, so the later check for an empty selection proves that the
    // press cleared it.
    h.selection.select({0, 0}, {3, 0});
    EXPECT_EQ(h.reporter.handleDown(at(9, 4, true), h.terminal, &h.selection), c.taken) << c.modes;
    EXPECT_EQ(h.take(), c.press) << c.modes;
    if (!c.taken) continue;
    EXPECT_TRUE(h.selection.pointerInputSuspended());
    EXPECT_TRUE(h.selection.empty());
    for (const auto& e : {at(10, 4, true), at(10, 4, true), at(11, 4, true)})
      EXPECT_TRUE(h.reporter.handleMove(e, h.terminal, &h.selection));
    EXPECT_EQ(h.take(), c.moves) << c.modes;
    bool moved = false;
    // The end falls in the cell already reported, so the moved flag comes from the earlier moves.
    EXPECT_TRUE(h.reporter.handleEnd(at(11, 4, false), h.terminal, &h.selection, [&](bool m) { moved = m; }));
    EXPECT_EQ(h.take(), c.release) << c.modes;
    EXPECT_TRUE(moved);
    // The selection stays suspended until the next turn, so the view does not select.
    EXPECT_TRUE(h.selection.pointerInputSuspended());
    h.runLater();
    EXPECT_FALSE(h.selection.pointerInputSuspended());
    EXPECT_FALSE(h.reporter.active());
  }
}

TEST(TerminalMouseDragReporter, StopsWhenTrackingEndsOrAnotherPointerMoves) {
  Harness h;
  h.terminal.write("\x1b[?1002h\x1b[?1006h");
  ASSERT_TRUE(h.reporter.handleDown(at(0, 0, true, {.shift = true}), h.terminal, &h.selection));
  EXPECT_EQ(h.take(), "\x1b[<4;1;1M");
  TerminalPointerEvent other = at(1, 0, true);
  other.pointer = 2;
  // The press belongs to pointer 1, so this event is refused and changes nothing.
  EXPECT_FALSE(h.reporter.handleMove(other, h.terminal, &h.selection));
  h.terminal.write("\x1b[?1002l");
  int cancels = 0;
  // The first move after tracking ends calls the hook, but still returns true because the pointer
  // stays claimed until its end event.
  EXPECT_TRUE(h.reporter.handleMove(at(1, 0, true), h.terminal, &h.selection, [&] { ++cancels; }));
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(h.reporter.dragging());
  // With no release pending any more, the end calls the hook a second time instead of reporting.
  EXPECT_TRUE(h.reporter.handleEnd(at(1, 0, false), h.terminal, &h.selection, {}, [&] { ++cancels; }));
  EXPECT_EQ(h.take(), "");  // no release once tracking ended
  EXPECT_EQ(cancels, 2);
  h.runLater();
  EXPECT_FALSE(h.selection.pointerInputSuspended());
}

TEST(WheelButtonFixMouseHandler, ReportsWheelAtThePointerCell) {
  struct Case {
    std::string modes;
    TerminalMouseButton button;
    bool pressed;
    std::optional<TerminalCellPos> pointer;
    std::string report;
  };
  // Control is held throughout: buttons carry it, wheel reports never do.
  const std::vector<Case> cases = {
      {"\x1b[?1000h\x1b[?1015h", TerminalMouseButton::wheelUp, true, TerminalCellPos{4, 2}, "\x1b[96;5;3M"},
      {"\x1b[?1000h\x1b[?1015h", TerminalMouseButton::wheelDown, true, std::nullopt, "\x1b[97;2;2M"},
      {"\x1b[?1000h\x1b[?1006h", TerminalMouseButton::wheelUp, true, TerminalCellPos{4, 2}, "\x1b[<64;5;3M"},
      {"\x1b[?1000h\x1b[?1006h", TerminalMouseButton::wheelUp, false, TerminalCellPos{4, 2}, ""},
      {"", TerminalMouseButton::wheelUp, true, TerminalCellPos{4, 2}, ""},
      {"\x1b[?9h", TerminalMouseButton::wheelUp, true, TerminalCellPos{4, 2}, ""},
      {"\x1b[?1000h\x1b[?1006h", TerminalMouseButton::right, true, TerminalCellPos{4, 2}, "\x1b[<18;2;2M"},
      {"\x1b[?1000h\x1b[?1006h", TerminalMouseButton::right, false, TerminalCellPos{4, 2}, "\x1b[<18;2;2m"},
      {"\x1b[?9h", TerminalMouseButton::left, true, TerminalCellPos{4, 2}, "\x1b[M\x20\x22\x22"},
      {"\x1b[?9h", TerminalMouseButton::left, false, TerminalCellPos{4, 2}, ""},
  };
  // The event cell {1, 1} would be reported as 2;2 and the pointer cell {4, 2} as 5;3, so the
  // numbers show which one was used. Right with Ctrl is 2 + 16 = 18, while a wheel step stays 64
  // or 65. Mode 9 reports the left press without its modifier and gives nothing for the release or
  // the wheel.
  for (const Case& c : cases) {
    CorvellaTerminal t;
    std::string out;
    t.onOutput = [&out](std::string_view b) { out.append(b); };
    t.write(c.modes);
    t.setMouseHandler(std::make_shared<WheelButtonFixMouseHandler>([&c] { return c.pointer; }));
    t.mouseInput(TerminalMouseEvent{.button = c.button, .pressed = c.pressed, .cell = {1, 1}, .mods = {.ctrl = true}});
    EXPECT_EQ(out, c.report) << c.modes << " " << static_cast<int>(c.button);
  }
}

}  // namespace
}  // namespace ui_terminal

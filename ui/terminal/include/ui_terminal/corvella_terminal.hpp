#pragma once
// The terminal emulator of one remote terminal: the screen model fed with the remote
// program's raw output, its scrollback, the modes the program set, keyboard, mouse and
// paste input, and the clipboard writes the program asks for.
#include <QPoint>
#include <QRgb>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui_terminal/terminal_input.hpp"
#include "ui_terminal/terminal_mouse.hpp"

namespace ui_terminal {

// The terminal's colours (ARGB).
struct TerminalPalette {
  QRgb cursor;
  QRgb selection;
  QRgb foreground;
  QRgb background;
  // black, red, green, yellow, blue, magenta, cyan, white, then the bright ones.
  std::array<QRgb, 16> ansi;
  QRgb searchHitBackground;
  QRgb searchHitBackgroundCurrent;
  QRgb searchHitForeground;
};
const TerminalPalette& terminalPalette();

struct TerminalCell {
  QString text;  // the cell's grapheme; empty for a blank cell and the right half of a wide one
  int width = 1;  // 2 for a wide character, 0 for the cell its right half covers
  QRgb fg = 0;
  QRgb bg = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool reverse = false;
  bool strike = false;
  bool defaultBg = true;  // no background was asked for: the view's own shows
};

struct TerminalLine {
  std::vector<TerminalCell> cells;  // one per column
  QString text() const;            // the cells' text, blanks as spaces, trailing blanks cut
};

// Keys that are not text; function keys are `f1` + n - 1.
enum class TerminalKey {
  enter, tab, backspace, escape, up, down, left, right, insert, del, home, end, pageUp, pageDown,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  kp0, kp1, kp2, kp3, kp4, kp5, kp6, kp7, kp8, kp9, kpMult, kpPlus, kpComma, kpMinus, kpPeriod, kpDivide,
  kpEnter, kpEqual,
};

// A text selection over the lines of a terminal: anchor and extent as (column, line index).
class TerminalSelection {
 public:
  struct Position {
    int col = 0;
    int line = 0;
    friend bool operator==(const Position&, const Position&) = default;
    friend auto operator<=>(const Position& a, const Position& b) {
      return a.line != b.line ? a.line <=> b.line : a.col <=> b.col;
    }
  };
  std::optional<Position> anchor() const { return anchor_; }
  std::optional<Position> extent() const { return extent_; }
  void select(Position anchor, Position extent);
  bool empty() const { return !anchor_ || !extent_ || *anchor_ == *extent_; }
  void clear();
  void suspendPointerInput() { pointerInputSuspended_ = true; }
  void resumePointerInput() { pointerInputSuspended_ = false; }
  bool pointerInputSuspended() const { return pointerInputSuspended_; }
  // Told after every change of the selection.
  std::function<void()> changed;

 private:
  std::optional<Position> anchor_;
  std::optional<Position> extent_;
  bool pointerInputSuspended_ = false;
};

// An OSC 52 request as taken out of the output.
struct Osc52Request {
  std::string selection;
  std::string data;     // at most the payload limit's characters
  int arguments = 0;    // parts after the code, split at ";"
  bool oversized = false;
};

class CorvellaTerminal {
 public:
  static constexpr int kDefaultMaxLines = 10000;
  // The Base64 length of 16 MiB, and 16 MiB.
  static constexpr std::size_t kMaxOsc52Chars = 22'369'624;
  static constexpr std::size_t kMaxOsc52Bytes = 16'777'216;

  explicit CorvellaTerminal(int maxLines = kDefaultMaxLines, int cols = 80, int rows = 24);
  ~CorvellaTerminal();
  CorvellaTerminal(const CorvellaTerminal&) = delete;
  CorvellaTerminal& operator=(const CorvellaTerminal&) = delete;

  // Raw output bytes of the remote program (a UTF-8 sequence may be split across writes).
  void write(std::string_view bytes);
  void resize(int cols, int rows, int cellWidthPx, int cellHeightPx);
  int viewWidth() const { return cols_; }
  int viewHeight() const { return rows_; }

  // Bytes the terminal sends to the program: typed keys, answers to queries, mouse reports
  // and its own pastes.
  std::function<void(std::string_view)> onOutput;
  std::function<void(int cols, int rows, int cellWidthPx, int cellHeightPx)> onResize;
  std::function<void()> onChanged;
  std::function<void(const QString&)> onTitle;
  std::function<void()> onBell;

  // Clipboard writes of the program (OSC 52); an unset permission denies.
  std::function<TerminalClipboardWritePermission()> clipboardPermission;
  std::function<void(const QString&)> onClipboardWriteBlocked;
  std::function<void(const QString&)> onClipboardWriteSucceeded;
  std::function<bool(const QString&)> clipboardWriter;

  MouseMode mouseMode() const { return mouseMode_; }
  MouseEncoding mouseEncoding() const { return mouseEncoding_; }
  bool bracketedPasteMode() const { return bracketedPaste_; }
  bool isUsingAltBuffer() const { return altScreen_; }
  bool mouseModeReportsScroll() const;

  void keyInput(TerminalKey key, Modifiers mods = {});
  void charInput(char32_t ch, Modifiers mods = {});
  void paste(const QString& text);
  // Through the installed mouse handler (a WheelButtonFixMouseHandler unless replaced).
  void mouseInput(const TerminalMouseEvent& event);
  // Already encoded bytes, straight to the program.
  void textInput(std::string_view bytes);
  std::shared_ptr<TerminalMouseHandler> mouseHandler() const { return mouseHandler_; }
  void setMouseHandler(std::shared_ptr<TerminalMouseHandler> handler);
  // The terminal's own report for a non-wheel button in the current mode and encoding.
  std::optional<std::string> defaultMouseReport(const TerminalMouseEvent& event) const;

  // Lines of the current buffer: the scrollback (main buffer only), then the screen.
  int lineCount() const;
  int scrollbackLines() const;
  TerminalLine line(int index) const;
  // Lines dropped from the top of the scrollback since the start (selections follow lines).
  std::uint64_t droppedLines() const { return droppedLines_; }
  QPoint cursor() const;
  bool cursorVisible() const { return cursorVisible_; }

  // Keeps only the lines on screen of the current buffer.
  void eraseScrollbackOnly();
  QString selectedText(const TerminalSelection& selection) const;

 private:
  struct Impl;
  void handleOsc52(const Osc52Request& request);
  void writeClipboard(const QString& text);

  std::unique_ptr<Impl> impl_;
  int maxLines_;
  int cols_;
  int rows_;
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  MouseMode mouseMode_ = MouseMode::none;
  MouseEncoding mouseEncoding_ = MouseEncoding::normal;
  bool bracketedPaste_ = false;
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  std::uint64_t droppedLines_ = 0;
  std::shared_ptr<TerminalMouseHandler> mouseHandler_;
};

// The view's key handler: the copy shortcut with a selection puts the selected text on the
// clipboard through `writeClipboard` on key down and is handled on down, repeat and up;
// every other event goes to `fallback` (ignored without one).
TerminalKeyHandler terminalCopyHandler(const CorvellaTerminal& terminal, const TerminalSelection& selection,
                                       std::function<bool(const QString&)> writeClipboard,
                                       TerminalKeyHandler fallback = {});

// Decodes an OSC 52 payload: the text, or none with the reason in `oversized`.
std::optional<QString> decodeClipboardPayload(std::string_view data, bool* oversized);

}  // namespace ui_terminal

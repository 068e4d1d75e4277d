#pragma once
// Mouse reports for programs that track the mouse: the report encoder, the wheel handler
// installed on every terminal, and the left-button drag reporter for modes 1002 and 1003.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui_terminal/terminal_input.hpp"

namespace ui_terminal {

class CorvellaTerminal;
class TerminalSelection;

// Set with DEC private modes 9, 1000, 1002 and 1003.
enum class MouseMode { none, press9, pressRelease1000, buttonEvent1002, anyEvent1003 };
// Set with DEC private modes 1005, 1006 and 1015.
enum class MouseEncoding { normal, utf8, sgr, urxvt };

// A cell: column and row from 0 (the row counts lines of the current buffer).
struct TerminalCellPos {
  int col = 0;
  int row = 0;
  friend bool operator==(const TerminalCellPos&, const TerminalCellPos&) = default;
};

// Buttons with their codes; the wheel buttons are numbered 4 above their report codes.
enum class TerminalMouseButton : int { left = 0, middle = 1, right = 2, wheelUp = 68, wheelDown = 69 };

struct TerminalMouseEvent {
  TerminalMouseButton button = TerminalMouseButton::left;
  bool pressed = true;  // false: the button's release
  TerminalCellPos cell;
  Modifiers mods;
};

inline constexpr int kMouseShiftCode = 4;
inline constexpr int kMouseAltCode = 8;
inline constexpr int kMouseCtrlCode = 16;
inline constexpr int kMouseMotionCode = 32;
inline constexpr int kWheelUpCode = 64;
inline constexpr int kWheelDownCode = 65;

// The modifier bits of a button code.
int activeModifierCode(const Modifiers& mods);

// The character of value + 32 (UTF-8 encoded), or NUL when the value is above `limit`.
std::string legacyCoordinate(int value, int limit);

// The report for a button code at a cell; the text is UTF-8 (the channel carries text).
std::string encodeTerminalMouseReport(MouseEncoding encoding, int button, TerminalCellPos cell, bool release = false);

// The terminal's mouse-handler operation: a report for the event, or none.
class TerminalMouseHandler {
 public:
  virtual ~TerminalMouseHandler() = default;
  virtual std::optional<std::string> handle(const CorvellaTerminal& terminal, const TerminalMouseEvent& event) = 0;
};

// Wheel reports with the standard codes at the cell under the pointer; every other button
// goes to the terminal's own reporting.
class WheelButtonFixMouseHandler : public TerminalMouseHandler {
 public:
  using CellSource = std::function<std::optional<TerminalCellPos>()>;
  explicit WheelButtonFixMouseHandler(CellSource cellSource = {}) : cellSource_(std::move(cellSource)) {}
  std::optional<std::string> handle(const CorvellaTerminal& terminal, const TerminalMouseEvent& event) override;

 private:
  CellSource cellSource_;
};

// A pointer event as the drag reporter sees it, already mapped to a cell of the view.
struct TerminalPointerEvent {
  int pointer = 0;
  bool isMouse = true;
  bool primaryDown = false;  // the primary button is held (during a move or at the press)
  TerminalCellPos cell;
  Modifiers mods;
};

// Press, drag and release reports of the left button while the program tracks button or
// any events; the selection's pointer input is suspended meanwhile. Answers whether it took
// the event. `deferred` runs a task after the current event (the window's next turn).
class TerminalMouseDragReporter {
 public:
  using Deferred = std::function<void(std::function<void()>)>;
  using Hook = std::function<void()>;
  using FinishHook = std::function<void(bool moved)>;
  explicit TerminalMouseDragReporter(Deferred deferred);

  bool handleDown(const TerminalPointerEvent& event, CorvellaTerminal& terminal, TerminalSelection* view);
  bool handleMove(const TerminalPointerEvent& event, CorvellaTerminal& terminal, TerminalSelection* view,
                  const Hook& onCancel = {});
  bool handleEnd(const TerminalPointerEvent& event, CorvellaTerminal& terminal, TerminalSelection* view,
                 const FinishHook& onFinish = {}, const Hook& onCancel = {});
  void updateController(TerminalSelection* controller);
  void cancel();

  bool active() const { return pointer_.has_value(); }
  bool dragging() const { return dragging_; }
  TerminalCellPos lastReportedPosition() const { return lastReportedPosition_; }

 private:
  void finishRelease(const TerminalPointerEvent& event, CorvellaTerminal& terminal, const FinishHook& onFinish);
  void clearSelectionLater();

  Deferred deferred_;
  std::optional<int> pointer_;
  TerminalSelection* controller_ = nullptr;
  TerminalCellPos lastReportedPosition_;
  bool suspended_ = false;
  bool releasePending_ = false;
  bool dragging_ = false;
  bool moved_ = false;
  // Counts presses, so a deferred clean-up knows whether a new press began meanwhile.
  unsigned presses_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui_terminal

/*
 * Encodes mouse events as terminal reports and carries a primary-button drag from press to
 * release. The encoder is shared by the wheel handler, which returns its report, and the drag
 * reporter, which writes reports through the terminal's text input. A press claims one pointer and
 * suspends the selection view, moves and the end are accepted only from that pointer, and cancel()
 * gives the view back. With a deferred runner, clearing the selection after a move and the final
 * resume wait until the queued jobs run.
 */
#include "ui_terminal/terminal_mouse.hpp"

#include <QString>

#include "ui_terminal/corvella_terminal.hpp"

namespace ui_terminal {

namespace {

// Coordinates above these are sent as NUL in the single-character encodings.
constexpr int kNormalCoordinateLimit = 223;
// 2015 + 32 is 2047, the last code point that fits in two UTF-8 bytes.
constexpr int kUtf8CoordinateLimit = 2015;

bool tracksDrags(MouseMode mode) { return mode == MouseMode::buttonEvent1002 || mode == MouseMode::anyEvent1003; }

std::string utf8Char(int code) {
  const char32_t c = static_cast<char32_t>(code);
  return QString::fromUcs4(&c, 1).toStdString();
}

}  // namespace

int activeModifierCode(const Modifiers& mods) {
  return (mods.shift ? kMouseShiftCode : 0) | (mods.alt ? kMouseAltCode : 0) | (mods.ctrl ? kMouseCtrlCode : 0);
}

std::string legacyCoordinate(int value, int limit) {
  if (value > limit) return std::string(1, '\0');
  // Column 10 is sent as character 42, '*'; at the normal limit, 223 becomes character 255, which
  // takes two bytes in UTF-8.
  return utf8Char(value + 32);
}

std::string encodeTerminalMouseReport(MouseEncoding encoding, int button, TerminalCellPos cell, bool release) {
  // Cells count from 0, reports from 1.
  const int x = cell.col + 1;
  const int y = cell.row + 1;
  // These encodings have no separate release mark, so the low two bits become 3 while the modifier
  // bits 4, 8 and 16 stay: 20 turns into 23. SGR keeps the real button and marks release with a
  // final 'm'.
  const int b = release ? ((button & 0x1c) | 3) : button;
  switch (encoding) {
    case MouseEncoding::normal:
    case MouseEncoding::utf8: {
      const int limit = encoding == MouseEncoding::normal ? kNormalCoordinateLimit : kUtf8CoordinateLimit;
      return "\x1b[M" + utf8Char(b + 32) + legacyCoordinate(x, limit) + legacyCoordinate(y, limit);
    }
    case MouseEncoding::sgr:
      return "\x1b[<" + std::to_string(button) + ';' + std::to_string(x) + ';' + std::to_string(y) +
             (release ? 'm' : 'M');
    case MouseEncoding::urxvt:
      return "\x1b[" + std::to_string(b + 32) + ';' + std::to_string(x) + ';' + std::to_string(y) + 'M';
  }
  return {};
}

std::optional<std::string> WheelButtonFixMouseHandler::handle(const CorvellaTerminal& terminal,
                                                              const TerminalMouseEvent& event) {
  const bool wheel = event.button == TerminalMouseButton::wheelUp || event.button == TerminalMouseButton::wheelDown;
  if (!wheel) return terminal.defaultMouseReport(event);
  // Wheel events have no release report, so only the pressed half yields one.
  if (!terminal.mouseModeReportsScroll() || !event.pressed) return {};
  std::optional<TerminalCellPos> cell = cellSource_ ? cellSource_() : std::nullopt;
  // The subtraction turns wheelUp into 64 and wheelDown into 65. Modifiers are not added, and the
  // event's own cell serves when no source is set or it has no cell.
  return encodeTerminalMouseReport(terminal.mouseEncoding(), static_cast<int>(event.button) - 4,
                                   cell.value_or(event.cell));
}

TerminalMouseDragReporter::TerminalMouseDragReporter(Deferred deferred) : deferred_(std::move(deferred)) {}

bool TerminalMouseDragReporter::handleDown(const TerminalPointerEvent& event, CorvellaTerminal& terminal,
                                           TerminalSelection* view) {
  // A view that is already suspended is refused, so this reporter never takes over a suspension it
  // did not make.
  if (!event.isMouse || !event.primaryDown || !tracksDrags(terminal.mouseMode()) || !view ||
      view->pointerInputSuspended())
    return false;
  // Ends any earlier press first, handing its view back before the new one is stored.
  cancel();
  // Lets a finishing job still queued from an earlier press see that it is out of date.
  ++presses_;
  pointer_ = event.pointer;
  controller_ = view;
  suspended_ = true;
  releasePending_ = true;
  dragging_ = true;
  moved_ = false;
  controller_->suspendPointerInput();
  controller_->clear();
  lastReportedPosition_ = event.cell;
  // The primary button is code 0, so the modifier bits alone form the button value.
  terminal.textInput(encodeTerminalMouseReport(terminal.mouseEncoding(), activeModifierCode(event.mods), event.cell));
  return true;
}

bool TerminalMouseDragReporter::handleMove(const TerminalPointerEvent& event, CorvellaTerminal& terminal,
                                           TerminalSelection* view, const Hook& onCancel) {
  if (!pointer_ || event.pointer != *pointer_) return false;
  // Without a view the press cannot go on; the hook runs before the state is dropped, and no
  // release is sent.
  if (!view) {
    if (onCancel) onCancel();
    cancel();
    return true;
  }
  if (event.primaryDown) {
    if (dragging_ && tracksDrags(terminal.mouseMode())) {
      if (!(event.cell == lastReportedPosition_)) moved_ = true;
      lastReportedPosition_ = event.cell;
      // Reported on every move, also within the same cell.
      terminal.textInput(encodeTerminalMouseReport(
          terminal.mouseEncoding(), activeModifierCode(event.mods) + kMouseMotionCode, event.cell));
    } else {
      // Tracking was switched off in mid-press. Clearing releasePending_ makes the hook run once
      // here, and since dragging_ also ends, motion reports do not resume if tracking returns
      // during this press.
      if (!tracksDrags(terminal.mouseMode()) && releasePending_) {
        releasePending_ = false;
        if (onCancel) onCancel();
      }
      dragging_ = false;
    }
    clearSelectionLater();
    return true;
  }
  // The button is already up, so this move stands in for the missing end event and finishes the
  // press at once.
  if (releasePending_ && tracksDrags(terminal.mouseMode())) {
    finishRelease(event, terminal, {});
  } else if (onCancel) {
    onCancel();
  }
  cancel();
  return true;
}

bool TerminalMouseDragReporter::handleEnd(const TerminalPointerEvent& event, CorvellaTerminal& terminal,
                                          TerminalSelection* view, const FinishHook& onFinish, const Hook& onCancel) {
  if (!pointer_ || event.pointer != *pointer_) return false;
  if (view && releasePending_ && tracksDrags(terminal.mouseMode())) {
    finishRelease(event, terminal, onFinish);
  } else if (onCancel) {
    onCancel();
  }
  if (controller_) controller_->clear();
  // Further events of this pointer are refused from here on, while the view stays suspended until
  // cancel() runs.
  pointer_.reset();
  const unsigned press = presses_;
  TerminalSelection* const controller = controller_;
  std::weak_ptr<bool> alive = alive_;
  if (deferred_) {
    deferred_([this, alive, press, controller] {
      // The alive test must come first, as the other two read members. A newer press or a changed
      // controller leaves the job with nothing to do.
      if (alive.expired() || presses_ != press || controller_ != controller) return;
      if (controller_) controller_->clear();
      cancel();
    });
  } else {
    cancel();
  }
  return true;
}

void TerminalMouseDragReporter::finishRelease(const TerminalPointerEvent& event, CorvellaTerminal& terminal,
                                              const FinishHook& onFinish) {
  // Once dragging has stopped, the release goes to the last reported cell instead of the event's.
  TerminalCellPos cell = lastReportedPosition_;
  if (dragging_) {
    if (!(event.cell == lastReportedPosition_)) moved_ = true;
    lastReportedPosition_ = event.cell;
    cell = event.cell;
  }
  releasePending_ = false;
  // Runs before the release is sent, and moved_ already includes a change of cell in this last
  // event.
  if (onFinish) onFinish(moved_);
  terminal.textInput(encodeTerminalMouseReport(terminal.mouseEncoding(), activeModifierCode(event.mods), cell, true));
}

void TerminalMouseDragReporter::clearSelectionLater() {
  if (!deferred_) {
    if (controller_) controller_->clear();
    return;
  }
  // A weak copy lets the job notice that the reporter is gone without keeping anything alive.
  std::weak_ptr<bool> alive = alive_;
  deferred_([this, alive] {
    if (!alive.expired() && controller_) controller_->clear();
  });
}

void TerminalMouseDragReporter::cancel() {
  // Resumes only a suspension made by this reporter.
  if (suspended_ && controller_) controller_->resumePointerInput();
  pointer_.reset();
  controller_ = nullptr;
  suspended_ = false;
  releasePending_ = false;
  dragging_ = false;
  moved_ = false;
}

void TerminalMouseDragReporter::updateController(TerminalSelection* controller) {
  // With no press in progress this also finishes a release still waiting for its deferred job;
  // that job then finds no matching controller.
  if (!pointer_ || !controller_) {
    cancel();
    return;
  }
  if (controller == controller_) return;
  if (suspended_) controller_->resumePointerInput();
  controller_ = controller;
  // If the new view is null or already suspended elsewhere, it is not owned here, and dragging
  // stops with it.
  suspended_ = controller_ && !controller_->pointerInputSuspended();
  dragging_ = dragging_ && suspended_;
  if (suspended_) controller_->suspendPointerInput();
  if (controller_) controller_->clear();
}

}  // namespace ui_terminal

/*
 * Turns Qt's key, pointer, wheel and size events into calls on an attached terminal and its
 * selection, and keeps the scroll position that painting reads. A pointer event is offered to the
 * drag reporter first; what that leaves becomes a button or motion report, a selection drag or a
 * secondary click, depending on the terminal's mouse mode. A key is offered to the copy and paste
 * handler before it is typed. attach() hooks callbacks into the terminal and the selection, and
 * the destructor takes them out again. Lines are counted in three ways that must not be mixed:
 * screen rows, buffer lines, and lines counted since the buffer's start, dropped ones included.
 */
#include "ui_terminal/terminal_view.hpp"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "ui_core/services.hpp"
#include "ui_core/timers.hpp"

namespace ui_terminal {

namespace {

constexpr double kBasePaddingX = 14;
constexpr double kBasePaddingY = 10;

// The fields are filled by position, in the order shift, alt, ctrl. Other Qt modifiers, such as
// Meta, are dropped.
Modifiers modifiersOf(Qt::KeyboardModifiers m) {
  return Modifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::AltModifier),
                   m.testFlag(Qt::ControlModifier)};
}

// No value means the key has no code of its own here, and typeKey() goes on to its character or
// text.
std::optional<TerminalKey> terminalKeyOf(int key) {
  switch (key) {
    case Qt::Key_Return:
      return TerminalKey::enter;
    case Qt::Key_Enter:
      return TerminalKey::enter;
    case Qt::Key_Tab:
      return TerminalKey::tab;
    // Qt turns Shift+Tab into Backtab. Both map to tab, and typeKey() sets shift again to tell
    // them apart.
    case Qt::Key_Backtab:
      return TerminalKey::tab;
    case Qt::Key_Backspace:
      return TerminalKey::backspace;
    case Qt::Key_Escape:
      return TerminalKey::escape;
    case Qt::Key_Up:
      return TerminalKey::up;
    case Qt::Key_Down:
      return TerminalKey::down;
    case Qt::Key_Left:
      return TerminalKey::left;
    case Qt::Key_Right:
      return TerminalKey::right;
    case Qt::Key_Insert:
      return TerminalKey::insert;
    case Qt::Key_Delete:
      return TerminalKey::del;
    case Qt::Key_Home:
      return TerminalKey::home;
    case Qt::Key_End:
      return TerminalKey::end;
    case Qt::Key_PageUp:
      return TerminalKey::pageUp;
    case Qt::Key_PageDown:
      return TerminalKey::pageDown;
    default:
      break;
  }
  // Relies on both enumerations listing F1 to F12 in one unbroken run: F5 becomes f1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
    return static_cast<TerminalKey>(static_cast<int>(TerminalKey::f1) + (key - Qt::Key_F1));
  return std::nullopt;
}

TerminalKeyEvent keyEventOf(const QKeyEvent& e, bool down) {
  return TerminalKeyEvent{e.key(), down, e.isAutoRepeat(), modifiersOf(e.modifiers())};
}

}  // namespace

// Shares the height that whole rows leave over between top and bottom. For height 420 and cells of
// 18, 400 / 18 gives 22 rows or 396 pixels, and the remaining 24 become 12 above and 12 below. An
// unknown or unusable height or cell height gives the base padding.
QMarginsF terminalPadding(double height, std::optional<double> cellHeight) {
  const QMarginsF base(kBasePaddingX, kBasePaddingY, kBasePaddingX, kBasePaddingY);
  if (!std::isfinite(height) || height <= 0 || !cellHeight || !std::isfinite(*cellHeight) ||
      *cellHeight <= 0)
    return base;
  const double rows = std::floor((height - 2 * kBasePaddingY) / *cellHeight);
  // A view too low for one row keeps the base padding. Written as a negation so that NaN ends here
  // too.
  if (!(rows > 0)) return base;
  const double leftover = height - rows * *cellHeight;
  if (!std::isfinite(leftover) || leftover < 0) return base;
  return QMarginsF(kBasePaddingX, leftover / 2, kBasePaddingX, leftover / 2);
}

// The order of the families matters: Qt takes a glyph from a later one when the earlier ones lack
// it, which is how CJK text and emoji get theirs.
QFont terminalFont() {
  QFont f;
  f.setFamilies({"SF Mono", "Menlo", "JetBrains Mono", "Cascadia Mono", "Consolas",
                 "DejaVu Sans Mono", "Liberation Mono", "PingFang SC", "Microsoft YaHei",
                 "Noto Sans Mono CJK SC", "Noto Color Emoji", "Apple Color Emoji", "monospace"});
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  f.setKerning(false);
  // Sizes are logical pixels; Qt's points are 1/72 inch at 96 pixels to the inch.
  f.setPointSizeF(kTerminalFontSize * 72.0 / 96.0);
  return f;
}

// Refuses the user's scrolling while the alternate buffer is in use. Without a terminal the answer
// is true.
bool TerminalScrollController::shouldAcceptUserOffset() const {
  CorvellaTerminal* t = terminal_ ? terminal_() : nullptr;
  return !(t && t->isUsingAltBuffer());
}

// A selection being dragged: the cell it started at (its line counted from the start of the
// buffer, so that it follows the line as older ones drop off), the buffer it belongs to,
// and the pointer's last place in the view.
struct TerminalView::Drag {
  // A boundary between cells, from 0 to the view's width in columns, as boundaryAt() gives it.
  int col = 0;
  std::uint64_t line = 0;
  bool alt = false;
  QPointF last;
  // Set once auto-scrolling has moved the view during this drag; the moves and the release that
  // follow then select once more.
  bool autoScrolled = false;
};

// The scroller asks for terminal_ at each call, so it follows attach() without being rebuilt.
TerminalView::TerminalView(QQuickItem* parent)
    : QQuickPaintedItem(parent),
      reporter_([this](std::function<void()> task) { defer(std::move(task)); }),
      scroller_([this] { return terminal_; }) {
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton | Qt::MiddleButton);
  setAcceptHoverEvents(true);
  setFlag(ItemIsFocusScope, false);
  setFlag(ItemAcceptsInputMethod, false);
  setActiveFocusOnTab(true);
  setAntialiasing(true);
  font_ = terminalFont();
  bold_ = font_;
  bold_.setBold(true);
  italic_ = font_;
  italic_.setItalic(true);
  boldItalic_ = bold_;
  boldItalic_.setItalic(true);
  const QFontMetricsF fm(font_);
  // One advance serves for each column, so painting and hit testing both count on a fixed-pitch
  // font.
  cellWidth_ = fm.horizontalAdvance(QLatin1Char('W'));
  cellHeight_ = kTerminalFontSize * kTerminalLineHeight;
  // The baseline's distance from the cell's top, with the text centred in the line's height: a
  // cell of 20 with ascent 12 and descent 4 gives (20 - 16) / 2 + 12 = 14.
  ascent_ = (cellHeight_ - (fm.ascent() + fm.descent())) / 2 + fm.ascent();
  setFillColor(QColor::fromRgba(terminalPalette().background));
}

// The callbacks taken out here capture this view, and the terminal and selection may outlive it.
// The flag is cleared first, so that a wheel handler still held elsewhere answers with no cell.
TerminalView::~TerminalView() {
  *alive_ = false;
  // As attach(nullptr, nullptr), without repainting or telling a view on its way out.
  reporter_.cancel();
  endSelectionDrag();
  if (selection_) selection_->changed = nullptr;
  if (terminal_) {
    terminal_->onChanged = nullptr;
    restoreWheelHandler();
  }
}

// Either argument may be null. Attaching the same terminal with another selection keeps the scroll
// position and the grid; a different terminal starts at its bottom and is sized anew.
void TerminalView::attach(CorvellaTerminal* terminal, TerminalSelection* selection) {
  if (terminal != terminal_)
    reporter_.cancel();
  else if (selection != selection_)
    reporter_.updateController(selection);
  endSelectionDrag();
  if (selection_ && selection_ != selection) selection_->changed = nullptr;
  if (terminal_ && terminal_ != terminal) {
    terminal_->onChanged = nullptr;
    restoreWheelHandler();
  }
  // Compared before terminal_ is overwritten, as the set-up below is for a different terminal
  // only.
  const bool newTerminal = terminal != terminal_;
  terminal_ = terminal;
  selection_ = selection;
  if (selection_) selection_->changed = [this] { update(); };
  if (terminal_ && newTerminal) {
    terminal_->onChanged = [this] { terminalChanged(); };
    installWheelHandler();
    // Makes padding() return the base values and relayout() resize the terminal even if its grid
    // already has the right size.
    sized_ = false;
    top_.reset();
    // These must be the new terminal's numbers before relayout() runs, because followOutput()
    // compares against them.
    linesBefore_ = terminal_->lineCount();
    droppedBefore_ = terminal_->droppedLines();
    altBefore_ = terminal_->isUsingAltBuffer();
    relayout();
  }
  // The handler is made from this very terminal and selection, so each attach() drops the old one,
  // and none remains when either is null.
  keys_ = nullptr;
  if (terminal_ && selection_)
    keys_ = terminalCopyHandler(
        *terminal_, *selection_,
        [this](const QString& text) { return clipboard_ && (clipboard_->set_text(text), true); },
        [this](const TerminalKeyEvent& e) {
          // Handled even when the clipboard is empty, so that the shortcut itself is not typed
          // into the program.
          if (shouldHandleTerminalPasteShortcut(e, true)) {
            const QString text = clipboard_ ? clipboard_->text() : QString();
            if (!text.isEmpty() && terminal_) {
              // When set, onPaste takes the text in place of the terminal.
              if (onPaste)
                onPaste(text);
              else
                terminal_->paste(text);
              if (selection_) selection_->clear();
            }
            return TerminalKeyResult::handled;
          }
          // With nothing selected the copy shortcut still types nothing (it would interrupt).
          if (isSelectionCopyShortcut(e)) return TerminalKeyResult::handled;
          return fallbackKeyHandler ? fallbackKeyHandler(e) : TerminalKeyResult::ignored;
        });

  update();
  emit scrolled();
}

// Only the addresses are kept, so both objects must outlive their use by the view.
void TerminalView::setServices(ui_core::TimerFactory& timers, ui_core::Clipboard& clipboard) {
  timers_ = &timers;
  clipboard_ = &clipboard;
}

void TerminalView::installWheelHandler() {
  // The terminal shares ownership of the handler, which may therefore outlive the view. The flag
  // is checked before anything of the view is touched.
  std::weak_ptr<bool> alive = alive_;
  wheel_ = std::make_shared<WheelButtonFixMouseHandler>([this, alive]()
                                                            -> std::optional<TerminalCellPos> {
    if (alive.expired() || !*alive.lock() || !terminal_) return std::nullopt;
    const TerminalCellPos c = cellAt(lastPointer_);
    return TerminalCellPos{c.col, std::clamp(c.row - scrollTop(), 0, terminal_->viewHeight() - 1)};
  });
  // Must be read before our own handler is set, or there would be nothing to restore.
  previousHandler_ = terminal_->mouseHandler();
  terminal_->setMouseHandler(wheel_);
}

void TerminalView::restoreWheelHandler() {
  // A handler that someone else has set since then is left in place.
  if (terminal_ && terminal_->mouseHandler() == wheel_)
    terminal_->setMouseHandler(previousHandler_);
  previousHandler_.reset();
  wheel_.reset();
}

// Until the terminal has been sized for this view, the base padding applies; relayout() works out
// its first grid from that.
QMarginsF TerminalView::padding() const {
  return terminalPadding(height(), sized_ ? std::optional<double>(cellHeight_) : std::nullopt);
}

int TerminalView::rows() const { return terminal_ ? terminal_->viewHeight() : 0; }

// The highest possible top line, which is 0 while the buffer does not fill the view.
int TerminalView::scrollExtent() const {
  return terminal_ ? std::max(0, terminal_->lineCount() - terminal_->viewHeight()) : 0;
}

// An empty top_ means that the view follows the bottom. A stored one is clamped at each read, as
// the buffer may have become shorter.
int TerminalView::scrollTop() const {
  const int extent = scrollExtent();
  return top_ ? std::clamp(*top_, 0, extent) : extent;
}

void TerminalView::setTop(int top) {
  const int extent = scrollExtent();
  top = std::clamp(top, 0, extent);
  const int before = scrollTop();
  // Reaching the bottom forgets the position instead of storing it. With an extent of 76,
  // setTop(80) clears top_, and when output makes the extent 77 the view moves along; a stored 76
  // would stay behind.
  if (top >= extent)
    top_.reset();
  else
    top_ = top;
  if (before != scrollTop()) {
    update();
    emit scrolled();
  }
}

// The user's way to scroll, refused on the alternate buffer; setTop() itself does not ask.
bool TerminalView::scrollTo(int top) {
  if (!scroller_.shouldAcceptUserOffset()) return false;
  setTop(top);
  return true;
}

void TerminalView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
  // A mere change of position leaves the grid as it is.
  if (newGeometry.size() != oldGeometry.size()) relayout();
}

void TerminalView::relayout() {
  // An item without a size yet is skipped; geometryChange() calls again when it gets one.
  if (!terminal_ || !(width() > 0) || !(height() > 0)) return;
  const QMarginsF pad = padding();
  const int cols = std::max(1, static_cast<int>((width() - pad.left() - pad.right()) / cellWidth_));
  // The padding leaves whole rows; a rounding error must not cost one.
  const int rows =
      std::max(1, static_cast<int>((height() - pad.top() - pad.bottom()) / cellHeight_ + 1e-6));
  // The terminal is resized only when the grid changes, not for each pixel of a window being
  // dragged larger.
  if (!sized_ || cols != terminal_->viewWidth() || rows != terminal_->viewHeight()) {
    sized_ = true;
    terminal_->resize(cols, rows, static_cast<int>(std::lround(cellWidth_)),
                      static_cast<int>(std::lround(cellHeight_)));
    followOutput();
  }
  update();
}

void TerminalView::terminalChanged() {
  followOutput();
  update();
}

// Brings the scroll position in line with a changed buffer; the last seen values it compares with
// are updated on the way.
void TerminalView::followOutput() {
  if (!terminal_) return;
  const bool alt = terminal_->isUsingAltBuffer();
  const std::uint64_t dropped = terminal_->droppedLines();
  // Switching buffers returns to the bottom. Otherwise a view scrolled back keeps showing the same
  // text as old lines drop off: top 50 with 3 more lines dropped becomes 47, and it stops at 0.
  // The limit on the difference keeps the cast within int.
  if (alt != altBefore_)
    top_.reset();
  else if (top_ && dropped > droppedBefore_)
    top_ = std::max(
        0, *top_ - static_cast<int>(std::min<std::uint64_t>(dropped - droppedBefore_, 1u << 30)));
  altBefore_ = alt;
  droppedBefore_ = dropped;
  if (terminal_->lineCount() != linesBefore_) {
    linesBefore_ = terminal_->lineCount();
    emit scrolled();
  }
}

// The row in the answer is a line of the buffer, not of the screen. With 12 pixels of padding,
// cells of 18 and the top at 76, y = 50 gives 2 + 76 = 78. Points in the padding or outside the
// view give the nearest cell.
TerminalCellPos TerminalView::cellAt(QPointF p) const {
  if (!terminal_) return {};
  const QMarginsF pad = padding();
  const int col = static_cast<int>(std::floor((p.x() - pad.left()) / cellWidth_));
  const double row = std::floor((p.y() - pad.top()) / cellHeight_) + scrollTop();
  return TerminalCellPos{
      std::clamp(col, 0, terminal_->viewWidth() - 1),
      static_cast<int>(std::clamp(row, 0.0, std::max(0.0, terminal_->lineCount() - 1.0)))};
}

// Rounds to the nearest edge between cells, where cellAt() rounds down, so the column can equal
// the view's width. With 14 pixels of padding and cells of 9, x = 60 gives edge 5 and x = 64 gives
// edge 6. Needs a terminal, which the callers have checked.
TerminalSelection::Position TerminalView::boundaryAt(QPointF p) const {
  const TerminalCellPos c = cellAt(p);
  const double col = std::round((p.x() - padding().left()) / cellWidth_);
  return TerminalSelection::Position{
      static_cast<int>(std::clamp(col, 0.0, double(terminal_->viewWidth()))), c.row};
}

TerminalPointerEvent TerminalView::pointerEvent(const QMouseEvent& e, bool primaryDown) const {
  const TerminalCellPos c = cellAt(e.position());
  // Turns the buffer line back into a screen row, which is what mouse reports count in.
  const int row = terminal_ ? std::clamp(c.row - scrollTop(), 0, terminal_->viewHeight() - 1) : 0;
  return TerminalPointerEvent{
      static_cast<int>(e.pointingDevice() ? e.pointingDevice()->uniqueId().numericId() : 0),
      e.device() == nullptr || e.device()->type() == QInputDevice::DeviceType::Mouse, primaryDown,
      TerminalCellPos{c.col, row}, modifiersOf(e.modifiers())};
}

// Passes a press or release to the terminal and notes which buttons are down for it, so that
// mouseReleaseEvent() can match a release to its press. The caller has checked terminal_.
void TerminalView::report(const QMouseEvent& e, bool pressed) {
  TerminalMouseButton button = TerminalMouseButton::left;
  if (e.button() == Qt::RightButton)
    button = TerminalMouseButton::right;
  else if (e.button() == Qt::MiddleButton)
    button = TerminalMouseButton::middle;
  const TerminalPointerEvent p = pointerEvent(e, false);
  terminal_->mouseInput(TerminalMouseEvent{button, pressed, p.cell, p.mods});
  // Remembered so that reportMotion() does not name the same cell again.
  motionCell_ = p.cell;
  if (pressed)
    buttonsReported_ |= e.button();
  else
    buttonsReported_ &= ~static_cast<int>(e.button());
}

void TerminalView::mousePressEvent(QMouseEvent* e) {
  lastPointer_ = e->position();
  if (!terminal_ || !selection_) return e->ignore();
  forceActiveFocus(Qt::MouseFocusReason);
  e->accept();
  const bool primary = e->button() == Qt::LeftButton;
  // The reporter has the first say; a press it takes must not start a selection as well, so a
  // running drag ends.
  if (reporter_.handleDown(pointerEvent(*e, primary), *terminal_, selection_)) {
    motionCell_ = reporter_.lastReportedPosition();
    return endSelectionDrag();
  }
  if (selection_->pointerInputSuspended()) return;
  // While the program listens to the mouse, a click is the program's and selects nothing.
  if (terminal_->mouseMode() != MouseMode::none) return report(*e, true);
  if (!primary) return;
  endSelectionDrag();
  const TerminalSelection::Position c = boundaryAt(e->position());
  drag_ = std::make_unique<Drag>();
  drag_->col = c.col;
  drag_->line = terminal_->droppedLines() + static_cast<std::uint64_t>(c.line);
  drag_->alt = terminal_->isUsingAltBuffer();
  drag_->last = e->position();
  // A press alone only clears the selection; the first move begins a new one.
  selection_->clear();
}

void TerminalView::mouseMoveEvent(QMouseEvent* e) {
  lastPointer_ = e->position();
  if (!terminal_ || !selection_) return;
  const bool primary = e->buttons().testFlag(Qt::LeftButton);
  if (reporter_.handleMove(pointerEvent(*e, primary), *terminal_, selection_)) {
    motionCell_ = reporter_.lastReportedPosition();
    return;
  }
  if (!drag_) return reportMotion(e->position(), e->modifiers());
  // The left button is no longer held, so its release did not reach this drag.
  if (!primary) return endSelectionDrag();
  drag_->last = e->position();
  // Above the view scrolls towards older lines, at or below its lower edge towards newer ones, and
  // inside it not at all.
  setScrollDirection(e->position().y() < 0 ? -1 : e->position().y() >= height() ? 1 : 0);
  scrollSelection(false);
  // drag_ is tested again because the two calls before may have ended it. The deferred call copes
  // with the same, returning at once when no drag is left.
  if (drag_ && drag_->autoScrolled) defer([this] { scrollSelection(false); });
}

void TerminalView::mouseReleaseEvent(QMouseEvent* e) {
  lastPointer_ = e->position();
  if (!terminal_ || !selection_) return;
  // buttons() holds what is still down after this release, so it is false when the left button was
  // the one let go.
  const bool primary = e->buttons().testFlag(Qt::LeftButton);
  if (reporter_.handleEnd(pointerEvent(*e, primary), *terminal_, selection_)) {
    motionCell_ = reporter_.lastReportedPosition();
    return endSelectionDrag();
  }
  if (drag_ && e->button() == Qt::LeftButton) {
    if (drag_->autoScrolled) scrollSelection(false);
    return endSelectionDrag();
  }
  // A press that went to the terminal gets its release, whatever the mouse mode is by now.
  if (buttonsReported_ & e->button()) return report(*e, false);
  if (e->button() == Qt::RightButton && terminal_->mouseMode() == MouseMode::none &&
      !selection_->pointerInputSuspended())
    secondaryClick();
}

// With the grab gone no release will come, so everything that waits for one is dropped here.
void TerminalView::mouseUngrabEvent() {
  reporter_.cancel();
  endSelectionDrag();
  buttonsReported_ = 0;
}

void TerminalView::hoverMoveEvent(QHoverEvent* e) {
  lastPointer_ = e->position();
  // While the reporter follows a drag, the motion reports are its own.
  if (terminal_ && selection_ && !reporter_.active()) reportMotion(e->position(), e->modifiers());
  QQuickPaintedItem::hoverMoveEvent(e);
}

void TerminalView::reportMotion(QPointF p, Qt::KeyboardModifiers mods) {
  // Any-event tracking hears every move; button-event tracking the moves of a held button
  // whose press it heard (the left one's are the drag reporter's). One report per cell: a
  // cell that a press, release or drag report named is not reported again as a move (the
  // window's hover after a release, at the same place).
  const MouseMode mode = terminal_->mouseMode();
  if (selection_->pointerInputSuspended()) return;
  if (!(mode == MouseMode::anyEvent1003 || (mode == MouseMode::buttonEvent1002 && buttonsReported_ != 0))) {
    // Forgetting the cell lets the first move after tracking is switched on be reported, even in
    // the same cell.
    motionCell_.reset();
    return;
  }
  const QMouseEvent at(QEvent::MouseMove, p, p, Qt::NoButton, Qt::NoButton, mods);
  const TerminalPointerEvent e = pointerEvent(at, false);
  if (motionCell_ == e.cell) return;
  motionCell_ = e.cell;
  // With no button held and no modifiers the code comes to 3 + 32 = 35.
  const int button = buttonsReported_ & Qt::MiddleButton  ? 1
                     : buttonsReported_ & Qt::RightButton ? 2
                                                          : 3;
  terminal_->textInput(encodeTerminalMouseReport(
      terminal_->mouseEncoding(), button + activeModifierCode(e.mods) + kMouseMotionCode, e.cell));
}

void TerminalView::wheelEvent(QWheelEvent* e) {
  lastPointer_ = e->position();
  if (!terminal_) return e->ignore();
  e->accept();
  // Positive counts towards the bottom, the opposite of Qt's deltas, hence the minus signs.
  double lines = 0;
  if (!e->pixelDelta().isNull())
    lines = -e->pixelDelta().y() / cellHeight_;
  else
    lines = -e->angleDelta().y() / 120.0 * QGuiApplication::styleHints()->wheelScrollLines();
  wheelRemainder_ += lines;
  // Only whole lines are scrolled and the fraction is carried over: three events of 0.4 lines
  // scroll nothing, nothing, then one line with 0.2 left. Truncating towards zero does the same in
  // both directions.
  const int n = static_cast<int>(std::trunc(wheelRemainder_));
  wheelRemainder_ -= n;
  if (n == 0) return;
  if (!terminal_->isUsingAltBuffer()) {
    if (scroller_.shouldAcceptUserOffset()) setTop(scrollTop() + n);
    return;
  }
  // The full-screen program scrolls: a wheel report per line, or the arrow keys when the
  // program does not take wheel reports.
  const TerminalCellPos cell =
      pointerEvent(QMouseEvent(QEvent::MouseMove, e->position(), e->globalPosition(), Qt::NoButton,
                               Qt::NoButton, e->modifiers()),
                   false)
          .cell;
  const bool up = n < 0;
  // The limit bounds what a single event can send. terminal_ is tested in each round, as a
  // callback run by the input may detach it.
  for (int i = 0; i < std::min(std::abs(n), 1000) && terminal_; ++i) {
    if (terminal_->mouseModeReportsScroll())
      terminal_->mouseInput(TerminalMouseEvent{
          up ? TerminalMouseButton::wheelUp : TerminalMouseButton::wheelDown, true, cell, {}});
    else
      terminal_->keyInput(up ? TerminalKey::up : TerminalKey::down);
  }
}

// Copies the selection if there is one and pastes otherwise, unless onSecondaryClick takes over
// altogether.
void TerminalView::secondaryClick() {
  if (onSecondaryClick) return onSecondaryClick();
  if (!terminal_ || !selection_) return;
  if (!selection_->empty()) {
    // The text has to be read before clear() empties the selection.
    const QString text = terminal_->selectedText(*selection_);
    selection_->clear();
    if (clipboard_) clipboard_->set_text(text);
    return;
  }
  const QString text = clipboard_ ? clipboard_->text() : QString();
  if (!text.isEmpty()) terminal_->paste(text);
}

void TerminalView::keyPressEvent(QKeyEvent* e) { key(e, true); }
void TerminalView::keyReleaseEvent(QKeyEvent* e) { key(e, false); }

// Shortcuts come first, on press and release alike; only a press is typed. What neither takes is
// ignored, so that Qt can offer it to the parent item.
void TerminalView::key(QKeyEvent* e, bool down) {
  if (!terminal_) return e->ignore();
  if (keys_ && keys_(keyEventOf(*e, down)) == TerminalKeyResult::handled) return e->accept();
  if (down && typeKey(*e)) {
    // Typing brings the bottom back into view.
    setTop(scrollExtent());
    return e->accept();
  }
  e->ignore();
}

// Tries named keys, then letters and ASCII keys with Ctrl or Alt, then the event's text. True
// means that something was sent, which makes key() scroll to the bottom.
bool TerminalView::typeKey(const QKeyEvent& e) {
  const Modifiers mods = modifiersOf(e.modifiers());
  if (const auto k = terminalKeyOf(e.key())) {
    Modifiers m = mods;
    if (e.key() == Qt::Key_Backtab) m.shift = true;
    terminal_->keyInput(*k, m);
    return true;
  }
  if (mods.ctrl || mods.alt) {
    // The key itself, as Qt's text is already the control character or empty.
    const int k = e.key();
    if (k >= Qt::Key_A && k <= Qt::Key_Z) {
      // Alt+Shift+A sends 'A', while Ctrl+Shift+A sends 'a'. Shift is then passed as false, being
      // already part of the letter.
      const char32_t letter =
          static_cast<char32_t>((mods.shift && !mods.ctrl ? 'A' : 'a') + (k - Qt::Key_A));
      terminal_->charInput(letter, Modifiers{false, mods.alt, mods.ctrl});
      return true;
    }
    // In this range Qt's key codes equal the ASCII characters, so the code can be sent as it is.
    if (k >= 0x20 && k < 0x7f) {
      terminal_->charInput(static_cast<char32_t>(k), Modifiers{false, mods.alt, mods.ctrl});
      return true;
    }
  }
  bool typed = false;
  // Control characters in the text (below 0x20, DEL, and 0x80 to 0x9f) are left out. toUcs4()
  // joins surrogate pairs, so an emoji outside the basic plane goes as one character.
  for (const uint cp : e.text().toUcs4())
    if (cp >= 0x20 && cp != 0x7f && !(cp >= 0x80 && cp < 0xa0)) {
      terminal_->charInput(static_cast<char32_t>(cp), Modifiers{false, mods.alt, false});
      typed = true;
    }
  return typed;
}

void TerminalView::focusInEvent(QFocusEvent* e) {
  QQuickPaintedItem::focusInEvent(e);
  // The cursor is solid with focus and hollow without, so a change of focus needs a repaint.
  update();
}

void TerminalView::focusOutEvent(QFocusEvent* e) {
  QQuickPaintedItem::focusOutEvent(e);
  update();
}

void TerminalView::endSelectionDrag() {
  drag_.reset();
  stopAutoScroll();
}

void TerminalView::stopAutoScroll() {
  // The timer may be the one whose tick runs now: stopped here, freed with the next.
  if (autoScroll_) {
    autoScroll_->cancel();
    // When a tick finds the end of the buffer, this runs inside that timer's own callback, and
    // freeing the timer here could destroy the callback while it executes.
    retired_ = std::move(autoScroll_);
  }
  direction_ = 0;
}

void TerminalView::setScrollDirection(int direction) {
  // Further moves on the same side keep the running timer, so its interval does not start over.
  if (direction == direction_) return;
  stopAutoScroll();
  retired_.reset();  // no tick runs during a pointer event
  direction_ = direction;
  if (direction == 0) return;
  // The first step is taken at once, not after the interval. It may reach the end of the buffer or
  // end the drag, and then no timer is started.
  scrollSelection(true);
  if (direction_ == 0 || !drag_) return;
  // Used by views that were given no timers through setServices(), and shared among them.
  static ui_core::QtTimerFactory qtTimers;
  ui_core::TimerFactory& timers = timers_ ? *timers_ : qtTimers;
  autoScroll_ = timers.periodic(kAutoScrollMs, [this] { scrollSelection(true); });
}

// With `scroll` the view first moves one line in the current direction; without it, only the
// selection is extended to the pointer's last place.
void TerminalView::scrollSelection(bool scroll) {
  if (!drag_ || !terminal_ || !selection_) return;
  const std::uint64_t dropped = terminal_->droppedLines();
  // If the starting line has dropped off or the buffer was switched, the drag has nothing to hold
  // on to. It ends, and the selection is not changed here.
  if (terminal_->isUsingAltBuffer() != drag_->alt || drag_->line < dropped)
    return endSelectionDrag();
  if (scroll) {
    const int target = std::clamp(scrollTop() + direction_, 0, scrollExtent());
    if (target != scrollTop()) {
      setTop(target);
      drag_->autoScrolled = true;
    } else {
      // Nothing is left to scroll. This also resets direction_, so a later move outside the view
      // tries again.
      stopAutoScroll();
    }
  }
  selection_->select(
      TerminalSelection::Position{drag_->col, static_cast<int>(drag_->line - dropped)},
      boundaryAt(drag_->last));
}

void TerminalView::defer(std::function<void()> task) {
  // The view is the timer's context object, so a task still waiting when the view is destroyed
  // does not run.
  QTimer::singleShot(0, this, std::move(task));
}

void TerminalView::afterPaint() {
  if (onFrame) onFrame();
  emit frameDone();
}

}  // namespace ui_terminal

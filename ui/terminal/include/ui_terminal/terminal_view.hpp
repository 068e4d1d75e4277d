#pragma once
// The painted view of one remote terminal: its cells in the terminal's colours and font,
// the block cursor and the selection, the scrollback, keys typed into the terminal, and the
// pointer: the view's own selection (growing past an edge by one line every 50 ms), mouse
// reports for programs that track the mouse, and the wheel as reports or arrow keys while
// the alternate screen shows. Window thread only.
#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QMarginsF>
#include <QQuickPaintedItem>

#include <functional>
#include <memory>
#include <optional>

#include "ui_terminal/corvella_terminal.hpp"

namespace ui_core {
class Clipboard;
class Timer;
class TimerFactory;
}  // namespace ui_core

namespace ui_terminal {

// The text padding around the cells for a view `height` high: 14 left and right, 10 above
// and below until a cell height is known; then the whole rows sit centred.
QMarginsF terminalPadding(double height, std::optional<double> cellHeight);

// The terminal's font: its families in order of preference, 13.5 pixels.
QFont terminalFont();
inline constexpr double kTerminalFontSize = 13.5;
inline constexpr double kTerminalLineHeight = 1.25;

// Whether a user may move the scrollback: never while the alternate screen shows (its
// program owns the whole screen).
class TerminalScrollController {
 public:
  explicit TerminalScrollController(std::function<CorvellaTerminal*()> terminal)
      : terminal_(std::move(terminal)) {}
  bool shouldAcceptUserOffset() const;

 private:
  std::function<CorvellaTerminal*()> terminal_;
};

class TerminalView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int scrollTop READ scrollTop NOTIFY scrolled)
  Q_PROPERTY(int scrollExtent READ scrollExtent NOTIFY scrolled)
  Q_PROPERTY(int rows READ rows NOTIFY scrolled)
  Q_PROPERTY(double cellHeight READ cellHeight CONSTANT)
 public:
  static constexpr int kAutoScrollMs = 50;

  explicit TerminalView(QQuickItem* parent = nullptr);
  ~TerminalView() override;

  // The terminal shown and its selection (both outlive the view or are detached first with
  // nulls); the view installs its wheel handler on the terminal and gives the previous one
  // back when it lets go of it.
  void attach(CorvellaTerminal* terminal, TerminalSelection* selection);
  // The auto-scroll timer's clock and the clipboard of copy and paste.
  void setServices(ui_core::TimerFactory& timers, ui_core::Clipboard& clipboard);
  CorvellaTerminal* terminal() const { return terminal_; }
  TerminalSelection* selection() const { return selection_; }

  // After each painted frame (the terminal's model shows held output once the view has a size).
  std::function<void()> onFrame;
  // Replaces the right click's default (copy the selection, else paste the clipboard).
  std::function<void()> onSecondaryClick;
  // The paste shortcut's text (the terminal model's paste); unset: the terminal's own paste.
  std::function<void(const QString&)> onPaste;
  // Keys given to the terminal's copy handler before the view types them.
  TerminalKeyHandler fallbackKeyHandler;

  double cellWidth() const { return cellWidth_; }
  double cellHeight() const { return cellHeight_; }
  QMarginsF padding() const;
  // The first line shown, and the largest it can be.
  int scrollTop() const;
  int scrollExtent() const;
  int rows() const;
  // A scroll the user asked for (scroll bar, keys); refused while the alternate screen shows.
  Q_INVOKABLE bool scrollTo(int top);
  // The cell at a point of the view, column clamped to the width and row to the buffer.
  TerminalCellPos cellAt(QPointF p) const;
  // The nearest edge between cells there: where a selection made with the pointer ends.
  TerminalSelection::Position boundaryAt(QPointF p) const;
  // The right-click action.
  Q_INVOKABLE void secondaryClick();

  void paint(QPainter* painter) override;

 signals:
  void scrolled();
  void frameDone();

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseUngrabEvent() override;
  void hoverMoveEvent(QHoverEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  struct Drag;
  void relayout();
  void terminalChanged();
  void followOutput();
  void setTop(int top);
  TerminalPointerEvent pointerEvent(const QMouseEvent& e, bool primaryDown) const;
  void report(const QMouseEvent& e, bool pressed);
  void reportMotion(QPointF p, Qt::KeyboardModifiers mods);
  void key(QKeyEvent* e, bool down);
  bool typeKey(const QKeyEvent& e);
  void endSelectionDrag();
  void setScrollDirection(int direction);
  void stopAutoScroll();
  void scrollSelection(bool scroll);
  void defer(std::function<void()> task);
  void afterPaint();
  void installWheelHandler();
  void restoreWheelHandler();

  CorvellaTerminal* terminal_ = nullptr;
  TerminalSelection* selection_ = nullptr;
  ui_core::TimerFactory* timers_ = nullptr;
  ui_core::Clipboard* clipboard_ = nullptr;
  QFont font_;
  QFont bold_, italic_, boldItalic_;
  double cellWidth_ = 8;
  double cellHeight_ = 17;
  double ascent_ = 13;
  bool sized_ = false;      // the terminal was given this view's grid once
  std::optional<int> top_;  // none: the view follows the bottom
  int linesBefore_ = 0;     // the buffer's line count at the last change
  std::uint64_t droppedBefore_ = 0;
  bool altBefore_ = false;
  double wheelRemainder_ = 0;  // a part of a line the wheel turned
  QPointF lastPointer_;
  TerminalMouseDragReporter reporter_;
  TerminalScrollController scroller_;
  std::shared_ptr<WheelButtonFixMouseHandler> wheel_;
  std::shared_ptr<TerminalMouseHandler> previousHandler_;
  TerminalKeyHandler keys_;
  std::unique_ptr<Drag> drag_;
  std::unique_ptr<ui_core::Timer> autoScroll_;
  std::unique_ptr<ui_core::Timer> retired_;  // stopped by its own tick, freed later
  int direction_ = 0;
  int buttonsReported_ = 0;                    // mouse buttons whose press went to the program
  std::optional<TerminalCellPos> motionCell_;  // the cell of the last motion report
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui_terminal

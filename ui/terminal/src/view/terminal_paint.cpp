// The terminal's cells as painted: backgrounds, the selection over them, the text with its
// attributes, wide characters across two cells, and the block cursor (hollow without focus).
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui_terminal/terminal_view.hpp"

namespace ui_terminal {

namespace {

// The range is half open: its first position is selected, its second is not. From column 3 to
// column 7 of one line, cells 3 to 6 are painted as selected.
bool selected(
    const std::optional<std::pair<TerminalSelection::Position, TerminalSelection::Position>>& range,
    int col, int line) {
  if (!range) return false;
  const TerminalSelection::Position p{col, line};
  return !(p < range->first) && p < range->second;
}

// Whole pixels, so that neighbouring cells' fills meet without a seam.
QRectF snapped(const QRectF& r) {
  return QRectF(QPointF(std::round(r.left()), std::round(r.top())),
                QPointF(std::round(r.right()), std::round(r.bottom())));
}

}  // namespace

void TerminalView::paint(QPainter* painter) {
  const TerminalPalette& palette = terminalPalette();
  painter->fillRect(boundingRect(), QColor::fromRgba(palette.background));
  if (!terminal_) return;
  const QMarginsF pad = padding();
  const int rows = terminal_->viewHeight();
  const int cols = terminal_->viewWidth();
  const int count = terminal_->lineCount();
  const int top = scrollTop();
  std::optional<std::pair<TerminalSelection::Position, TerminalSelection::Position>> range;
  // A selection dragged backwards has its extent before its anchor. selected() needs the earlier
  // position first, so the two are put in order here.
  if (selection_ && !selection_->empty()) {
    const TerminalSelection::Position a = *selection_->anchor(), b = *selection_->extent();
    range = b < a ? std::pair(b, a) : std::pair(a, b);
  }
  const QPoint cursor = terminal_->cursor();
  const int cursorLine = count - rows + cursor.y();
  const bool showCursor =
      terminal_->cursorVisible() && cursorLine >= top && cursorLine < top + rows;
  const QColor selectionColor = QColor::fromRgba(palette.selection);

  for (int r = 0; r < rows && top + r < count; ++r) {
    const int index = top + r;
    const TerminalLine line = terminal_->line(index);
    const double y = pad.top() + r * cellHeight_;
    // A line may hold fewer cells than the grid has columns, or more, so only the columns both
    // have are read.
    const int n = std::min<int>(cols, static_cast<int>(line.cells.size()));
    for (int c = 0; c < n; ++c) {
      const TerminalCell& cell = line.cells[static_cast<std::size_t>(c)];
      // A cell of width 0 has no box of its own; a wide cell's box already spans both columns.
      if (cell.width == 0) continue;
      const QRectF box(pad.left() + c * cellWidth_, y, cellWidth_ * cell.width, cellHeight_);
      QRgb fg = cell.fg, bg = cell.bg;
      if (cell.reverse) std::swap(fg, bg);
      const bool isCursor = showCursor && index == cursorLine && c == cursor.x();
      // The default background was filled for the whole view at the start. A reversed cell is
      // filled in any case, as its background is now the former text colour.
      if (cell.reverse || !cell.defaultBg) painter->fillRect(snapped(box), QColor::fromRgba(bg));
      // Painted after the cell's background and before its text, so the glyph stays readable on
      // top.
      if (selected(range, c, index)) painter->fillRect(snapped(box), selectionColor);
      if (isCursor) {
        if (hasActiveFocus()) {
          painter->fillRect(snapped(box), QColor::fromRgba(palette.cursor));
          // The block covers the cell in the cursor's colour, so the glyph on it takes the
          // background's.
          fg = palette.background;
        } else {
          painter->setPen(QPen(QColor::fromRgba(palette.cursor), 1));
          // The half-pixel inset keeps the one-pixel outline inside the cell: a box from 10 to 18
          // is stroked along 10.5 and 17.5.
          painter->drawRect(snapped(box).adjusted(0.5, 0.5, -0.5, -0.5));
        }
      }
      if (cell.text.isEmpty() || cell.text == QLatin1String(" ")) continue;
      painter->setFont(cell.bold ? (cell.italic ? boldItalic_ : bold_)
                                 : (cell.italic ? italic_ : font_));
      painter->setPen(QColor::fromRgba(fg));
      double x = box.left();
      if (cell.width == 2) {
        // A wide glyph from another font sits centred on its two cells.
        const double advance = painter->fontMetrics().horizontalAdvance(cell.text);
        // A glyph wider than its two cells starts at their left edge and does not shift into the
        // cell before.
        x += std::max(0.0, (box.width() - advance) / 2);
      }
      // drawText places the baseline, not the top of the glyph, hence the added ascent.
      painter->drawText(QPointF(x, y + ascent_), cell.text);
      if (cell.underline)
        painter->drawLine(QPointF(box.left(), y + ascent_ + 2),
                          QPointF(box.right(), y + ascent_ + 2));
      if (cell.strike)
        painter->drawLine(QPointF(box.left(), y + ascent_ * 0.62),
                          QPointF(box.right(), y + ascent_ * 0.62));
    }
    // A selection past the line's cells (a line shorter than the grid).
    for (int c = n; c < cols; ++c)
      if (selected(range, c, index))
        painter->fillRect(snapped(QRectF(pad.left() + c * cellWidth_, y, cellWidth_, cellHeight_)),
                          selectionColor);
    // The loop over the cells ends at n, so a cursor beyond the line's last cell is handled here.
    if (showCursor && index == cursorLine && cursor.x() >= n && cursor.x() < cols) {
      const QRectF box(pad.left() + cursor.x() * cellWidth_, y, cellWidth_, cellHeight_);
      if (hasActiveFocus()) painter->fillRect(snapped(box), QColor::fromRgba(palette.cursor));
    }
  }
  // The frame's owner hears of it on the window's thread, after the frame.
  QMetaObject::invokeMethod(
      this, [this] { afterPaint(); }, Qt::QueuedConnection);
}

}  // namespace ui_terminal

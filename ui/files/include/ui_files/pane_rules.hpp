#pragma once
// The rules of one file-manager pane over its side's listing and selection: the shown
// list, clicks with Control and Shift, the header's sort, the type-ahead search, the
// column widths and the row texts. Pure functions: the pane's QObject runs them on input.
#include <QString>
#include <Qt>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ui_models/files.hpp"

namespace ui_files {

using ui_models::Entry;
using ui_models::SelectedItems;
using ui_models::SortBy;

// One row's height; also the unit of a type-ahead jump.
inline constexpr double kRowHeight = 30;

// The entries whose name holds `filter` (case-sensitive), in listing order; all of them
// for an empty filter.
std::vector<Entry> shown_entries(const std::vector<Entry>& listing, const QString& filter);

// A primary click that is no double click: Control toggles the entry (also with Shift),
// Shift selects the shown rows from the smallest to the largest position of the selected
// entries and the clicked one, and a plain click selects the entry alone.
void select_on_click(SelectedItems& selection, const std::vector<Entry>& shown, const Entry& entry,
                     Qt::KeyboardModifiers modifiers);

// The sort after a click on a column's header: the same column flips the direction,
// another one sorts ascending.
std::pair<SortBy, bool> sort_after_header_click(SortBy current, bool ascending, SortBy clicked);

// The type-ahead steps over the whole listing (not the filtered rows); each clears the
// selection and answers the position to jump to and select, or none. `search`: the first
// entry whose lower-case name starts with `text`. `next`: the first such entry after the
// first selected one, wrapping to the head; none when that selected entry is not listed.
std::optional<std::size_t> type_ahead_search(const std::vector<Entry>& listing, SelectedItems& selection,
                                             const QString& text);
std::optional<std::size_t> type_ahead_next(const std::vector<Entry>& listing, SelectedItems& selection,
                                           const QString& text);
// The scroll offset that shows row `index`, kept within 0..`max_offset`.
double jump_offset(std::size_t index, double max_offset);

// The header's column widths. They start at 11.5 % of the window each (the minimum a third
// of that) and scale with the window; a divider drag moves width between its two columns
// unless one would shrink to the minimum or below.
struct ColumnWidths {
  double name = 0, modified = 0, size = 0;
  double minimum = 0;
  std::optional<double> lastWindowWidth;

  void layout(double windowWidth);
  enum class Divider { nameModified, modifiedSize };
  // False when the move is refused.
  bool drag(Divider divider, double dx);
};

// The row texts: the name with every space a no-break space; the modified time as
// "yyyy-MM-dd HH:mm:ss" and three spaces (a drive: " "; a time out of range: empty); the
// size of a file (folders and drives: empty).
QString row_name(const Entry& e);
QString row_modified(const Entry& e);
QString row_size(const Entry& e);

// One item of the breadcrumb: its text, the path it opens, the last one bold; `thisPc`
// for a Windows side's "/", shown as the computer and "This PC".
struct Crumb {
  QString text, path;
  bool bold = false, thisPc = false;
  bool operator==(const Crumb&) const = default;
};
// The path split by the side's rules, each part opening the parts up to it joined again;
// nothing for an empty path.
std::vector<Crumb> crumb_items(const QString& path, bool isWindows, const QString& thisPc);

}  // namespace ui_files

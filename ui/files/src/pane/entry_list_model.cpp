/*
 * Feeds a pane's entries to QML as a flat list with named roles. A new listing, order or filter
 * replaces all rows in one reset, while changes of the selection or of the menu outline are
 * announced row by row, for the rows that differ. The selection marks are kept in a list parallel
 * to the rows, so both must be replaced together.
 */
#include "ui_files/entry_list_model.hpp"

#include <QSet>

#include "ui_files/pane_rules.hpp"

namespace ui_files {

namespace {

// One flag per row, in row order. The path is a quick first test; the selection itself decides,
// since entries can share a path and still differ.
std::vector<bool> selected_flags(const std::vector<ui_models::Entry>& rows, const ui_models::SelectedItems& selection) {
  // Paths first: a large selection is not searched once per row.
  QSet<QString> paths;
  for (const ui_models::Entry& e : selection.items()) paths.insert(e.path);
  std::vector<bool> flags(rows.size(), false);
  for (std::size_t i = 0; i < rows.size(); ++i)
    flags[i] = paths.contains(rows[i].path) && selection.contains(rows[i]);
  return flags;
}

}  // namespace

// Rows have no children, so a valid parent has none to count.
int EntryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

// The pointer leads into rows_ and is good until the next setRows. Null for a row out of range, -1
// included.
const ui_models::Entry* EntryListModel::entry(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &rows_[static_cast<std::size_t>(row)];
}

QVariant EntryListModel::data(const QModelIndex& index, int role) const {
  const ui_models::Entry* e = entry(index.row());
  if (!e || index.column() != 0) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case NameRole:
      return row_name(*e);
    case FullNameRole:
      return e->name;
    case PathRole:
      return e->path;
    case IsDriveRole:
      return e->isDrive();
    case IsFileRole:
      return e->isFile();
    case ModifiedRole:
      return row_modified(*e);
    case SizeRole:
      return row_size(*e);
    case SelectedRole:
      // An element of vector<bool> is a proxy object; the cast stores a plain bool in the
      // QVariant.
      return bool(selected_[row]);
    case OutlinedRole:
      // Compared by entry and not by row number, so the outline stays with its entry when the rows
      // are sorted anew.
      return menu_ && *menu_ == *e;
    case StripeRole:
      // By position: row 0 is plain, row 1 striped, whatever entries they hold.
      return row % 2 == 1;
    default:
      return {};
  }
}

QHash<int, QByteArray> EntryListModel::roleNames() const {
  return {{NameRole, "name"},           {FullNameRole, "fullName"}, {PathRole, "path"},
          {IsDriveRole, "isDrive"},     {IsFileRole, "isFile"},     {ModifiedRole, "modified"},
          {SizeRole, "size"},           {SelectedRole, "selected"}, {OutlinedRole, "outlined"},
          {StripeRole, "stripe"}};
}

// Rows and flags change inside the same reset, so a view cannot read one without the other.
void EntryListModel::setRows(std::vector<ui_models::Entry> rows, const ui_models::SelectedItems& selection) {
  beginResetModel();
  rows_ = std::move(rows);
  selected_ = selected_flags(rows_, selection);
  endResetModel();
}

// Going from the first of three rows to the third announces rows 0 and 2 and leaves row 1 alone.
// Relies on selected_ having one flag per row, which setRows ensures.
void EntryListModel::updateSelection(const ui_models::SelectedItems& selection) {
  std::vector<bool> now = selected_flags(rows_, selection);
  for (std::size_t i = 0; i < now.size(); ++i)
    if (now[i] != selected_[i]) {
      selected_[i] = now[i];
      changed(static_cast<int>(i), SelectedRole);
    }
}

void EntryListModel::setMenuEntry(const std::optional<ui_models::Entry>& entry) {
  if (menu_ == entry) return;
  // The new entry is stored before any signal goes out, because views read the role back at once.
  // Both the row losing the outline and the one gaining it are announced.
  const std::optional<ui_models::Entry> before = std::exchange(menu_, entry);
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if ((before && rows_[i] == *before) || (entry && rows_[i] == *entry)) changed(static_cast<int>(i), OutlinedRole);
}

void EntryListModel::changed(int row, int role) {
  const QModelIndex at = index(row);
  emit dataChanged(at, at, {role});
}

}  // namespace ui_files

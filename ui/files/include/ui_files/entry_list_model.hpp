#pragma once
// The rows of a file-manager pane: the shown entries with their texts and marks. A change
// of the selection or of the row whose menu is open tells only the rows it changed.
#include <QAbstractListModel>

#include <optional>
#include <vector>

#include "ui_models/files.hpp"

namespace ui_files {

class EntryListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    NameRole = Qt::UserRole + 1,  // spaces as no-break spaces
    FullNameRole,                 // the name as listed, for the tool tip
    PathRole,
    IsDriveRole,
    IsFileRole,
    ModifiedRole,
    SizeRole,
    SelectedRole,
    OutlinedRole,  // the row whose context menu is open
    StripeRole,    // rows at odd positions
  };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<ui_models::Entry>& rows() const { return rows_; }
  const ui_models::Entry* entry(int row) const;
  void setRows(std::vector<ui_models::Entry> rows, const ui_models::SelectedItems& selection);
  void updateSelection(const ui_models::SelectedItems& selection);
  void setMenuEntry(const std::optional<ui_models::Entry>& entry);

 private:
  void changed(int row, int role);
  std::vector<ui_models::Entry> rows_;
  std::vector<bool> selected_;
  std::optional<ui_models::Entry> menu_;
};

}  // namespace ui_files

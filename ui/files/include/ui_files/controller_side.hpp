#pragma once
// A pane's side over the session's file model: one `FileController`, the other side's
// listing for its sends, and the peer's version for Rename. The pane follows the
// controller's listing and sort; once the model is gone every read is empty and every
// action does nothing.
#include <QObject>
#include <QPointer>

#include "ui_files/file_manager_view.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"

namespace ui_files {

class ControllerSide : public QObject, public PaneSide {
  Q_OBJECT
 public:
  ControllerSide(ui_models::FileModel& model, bool isLocal, QObject* parent = nullptr);
  // The pane follows this side's listing and sort.
  void attach(FileManagerView& pane);

  bool isLocal() const override { return isLocal_; }
  const ui_models::FileDirectory& directory() const override;
  ui_models::SelectedItems& selectedItems() override;
  ui_models::SortBy sortBy() const override;
  bool sortAscending() const override;
  void openDirectory(const QString& path) override;
  void changeSortStyle(ui_models::SortBy sort, bool ascending) override;
  bool isWindows() const override;
  void goBack() override;
  void goToParentDirectory() override;
  void goToHomeDirectory() override;
  void refresh() override;
  QFuture<void> removeSelected() override;
  void sendSelected() override;
  bool showHidden() const override;
  void toggleShowHidden() override;
  bool canRename() const override;
  void renameEntry(const ui_models::Entry& entry) override;
  void createDir(const QString& path) override;
  ui_core::OverlayDialogManager* dialogs() override;
  QFuture<QString> platform() override;
  QFuture<ui_models::FileDirectory> fetchRoot() override;

 private:
  ui_models::FileController* self() const;
  ui_models::FileController* other() const;

  QPointer<ui_models::FileModel> model_;
  const bool isLocal_;
  // What a pane reads once the model went.
  ui_models::FileDirectory gone_;
  ui_models::SelectedItems goneSelection_;
};

}  // namespace ui_files

#pragma once
// A pane's side for tests: a listing, a selection and a sort that the test sets, and the
// opens and sorts the pane asks for.
#include <QPromise>
#include <QStringList>

#include <memory>

#include <vector>

#include "ui_core/dialogs.hpp"
#include "ui_files/file_manager_view.hpp"

namespace ui_files::testing {

inline ui_models::Entry entry(const QString& name, int type = 4, std::int64_t size = 0, std::int64_t modified = 0) {
  ui_models::Entry e;
  e.entryType = type;
  e.name = name;
  e.path = "/d/" + name;
  e.size = size;
  e.modifiedTime = modified;
  e.sortKey = name.toLower();
  return e;
}

inline std::vector<ui_models::Entry> entries(const QStringList& names) {
  std::vector<ui_models::Entry> out;
  for (const QString& n : names) out.push_back(entry(n));
  return out;
}

struct FakeSide : PaneSide {
  bool local = true;
  ui_models::FileDirectory listing;
  ui_models::SelectedItems selection{true};
  SortBy sort = SortBy::name;
  bool ascending = true;
  QStringList opened;
  std::vector<std::pair<SortBy, bool>> sorts;

  bool isLocal() const override { return local; }
  const ui_models::FileDirectory& directory() const override { return listing; }
  ui_models::SelectedItems& selectedItems() override { return selection; }
  SortBy sortBy() const override { return sort; }
  bool sortAscending() const override { return ascending; }
  void openDirectory(const QString& path) override { opened << path; }
  void changeSortStyle(SortBy s, bool a) override {
    sorts.emplace_back(s, a);
    sort = s;
    ascending = a;
  }
  bool windows = false;
  // The side's actions, in order, with the selection each one saw.
  QStringList acts;
  std::unique_ptr<QPromise<void>> removing;
  bool isWindows() const override { return windows; }
  void goBack() override { acts << "back"; }
  void goToParentDirectory() override { acts << "parent"; }
  void goToHomeDirectory() override { acts << "home"; }
  void refresh() override { acts << "refresh"; }
  QFuture<void> removeSelected() override {
    acts << "remove:" + selected().join(",");
    removing = std::make_unique<QPromise<void>>();
    removing->start();
    return removing->future();
  }
  void sendSelected() override { acts << "send:" + selected().join(","); }
  bool hidden = false, rename = true;
  bool showHidden() const override { return hidden; }
  void toggleShowHidden() override {
    hidden = !hidden;
    acts << "hidden";
  }
  bool canRename() const override { return rename; }
  void renameEntry(const ui_models::Entry& e) override { acts << "rename:" + e.name; }
  void createDir(const QString& path) override { acts << "mkdir:" + path; }
  ui_core::OverlayDialogManager* dialogManager = nullptr;
  ui_core::OverlayDialogManager* dialogs() override { return dialogManager; }
  QString platformName = "Linux";
  QFuture<QString> platform() override { return QtFuture::makeReadyFuture(platformName); }
  std::unique_ptr<QPromise<ui_models::FileDirectory>> rootRead;
  QFuture<ui_models::FileDirectory> fetchRoot() override {
    acts << "fetchRoot";
    rootRead = std::make_unique<QPromise<ui_models::FileDirectory>>();
    rootRead->start();
    return rootRead->future();
  }
  QStringList selected() const {
    QStringList out;
    for (const ui_models::Entry& e : selection.items()) out << e.name;
    return out;
  }
};

// The names of the selected entries, in selection order.
inline QStringList selected_names(const ui_models::SelectedItems& s) {
  QStringList out;
  for (const ui_models::Entry& e : s.items()) out << e.name;
  return out;
}

}  // namespace ui_files::testing

#pragma once
// One pane of the file-transfer page: the view state of one side (location mode, filter,
// column widths, click and type-ahead bookkeeping, the row whose menu is open) over what
// the side's controller holds (listing, selection, sort), which it reads through `PaneSide`.
// Window thread only; FileManagerPaneView.qml draws it.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QFuture>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/event_loop.hpp"
#include "ui_core/timers.hpp"
#include "ui_files/entry_list_model.hpp"
#include "ui_files/pane_rules.hpp"
#include "ui_remote/menu_entry_base.hpp"

class QQuickItem;
namespace ui_core {
class OverlayDialogManager;
class WindowContext;
}  // namespace ui_core

namespace ui_files {

// What a pane reads of its side and asks of it: the side's `FileController`, or a test's
// stand-in. The side calls the pane's `onDirectoryChanged` and `onSortChanged` when those
// change.
class PaneSide {
 public:
  virtual ~PaneSide() = default;
  virtual bool isLocal() const = 0;
  virtual const ui_models::FileDirectory& directory() const = 0;
  virtual ui_models::SelectedItems& selectedItems() = 0;
  virtual ui_models::SortBy sortBy() const = 0;
  virtual bool sortAscending() const = 0;
  virtual void openDirectory(const QString& path) = 0;
  virtual void changeSortStyle(ui_models::SortBy sort, bool ascending) = 0;
  // The side's path rules: Windows or POSIX.
  virtual bool isWindows() const = 0;
  virtual void goBack() = 0;
  virtual void goToParentDirectory() = 0;
  virtual void goToHomeDirectory() = 0;
  virtual void refresh() = 0;
  // Deletes the selected entries (with the controller's confirmation); done when the
  // deletions are.
  virtual QFuture<void> removeSelected() = 0;
  // One transfer job per selected entry into the other side's current directory.
  virtual void sendSelected() = 0;
  virtual bool showHidden() const = 0;
  // Flips the flag and reads the listing again.
  virtual void toggleShowHidden() = 0;
  // The peer can rename (its version is 1.3.0 or later).
  virtual bool canRename() const = 0;
  // Shows the rename dialog for the entry.
  virtual void renameEntry(const ui_models::Entry& entry) = 0;
  virtual void createDir(const QString& path) = 0;
  // The session's dialogs; null once the session is gone.
  virtual ui_core::OverlayDialogManager* dialogs() = 0;
  // This side's platform ("Linux", "Windows", ...) as the session reports it.
  virtual QFuture<QString> platform() = 0;
  // The listing of "/" (a Windows side's drives), with the side's hidden-files flag.
  virtual QFuture<ui_models::FileDirectory> fetchRoot() = 0;
};

// What the location field shows: the breadcrumb, the path editor or the search field.
enum class LocationStatus { bread, pathLocation, fileSearchBar };

class FileManagerView : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* entries READ entries CONSTANT)
  Q_PROPERTY(bool isLocal READ isLocal CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(int locationMode READ locationMode NOTIFY locationModeChanged)
  Q_PROPERTY(QString filterText READ filterText NOTIFY filterTextChanged)
  Q_PROPERTY(double nameWidth READ nameWidth NOTIFY columnsChanged)
  Q_PROPERTY(double modifiedWidth READ modifiedWidth NOTIFY columnsChanged)
  // 0 name, 1 modified, 2 size; another sort (type) marks no column.
  Q_PROPERTY(int sortColumn READ sortColumn NOTIFY sortChanged)
  Q_PROPERTY(bool sortAscending READ sortAscending NOTIFY sortChanged)
  Q_PROPERTY(QStringList headers READ headers CONSTANT)
  Q_PROPERTY(QString path READ path NOTIFY directoryChanged)
  // [{"text", "path", "bold", "thisPc"}] of the breadcrumb.
  Q_PROPERTY(QVariantList crumbs READ crumbs NOTIFY directoryChanged)
  // The path editor's text (the path) or the search field's (the filter).
  Q_PROPERTY(QString locationText READ locationText NOTIFY locationModeChanged)
  // The location action: "search", "none" (the path editor's grey cross) or "clear".
  Q_PROPERTY(QString locationAction READ locationAction NOTIFY locationModeChanged)
  // Delete and the transfer button: the selection holds an entry that is not a drive.
  Q_PROPERTY(bool canAct READ canAct NOTIFY selectionChanged)
  // The tool tips and labels of the bars, translated.
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
  // The side's platform for the header's tile; empty until known (the tile spins).
  Q_PROPERTY(QString platform READ platform NOTIFY platformChanged)
 public:
  // `translate`: the window's translation of a key; `doubleClickMs`: the system's
  // double-click time, read at each click.
  FileManagerView(PaneSide& side, ui_core::TimerFactory& timers, std::function<QString(const QString&)> translate,
                  std::function<std::int64_t()> doubleClickMs, QObject* parent = nullptr);
  ~FileManagerView() override;

  EntryListModel* entries() { return &model_; }
  bool isLocal() const { return side_.isLocal(); }
  QString title() const;
  int locationMode() const { return static_cast<int>(locationMode_); }
  LocationStatus location() const { return locationMode_; }
  const QString& filterText() const { return filterText_; }
  double nameWidth() const;
  double modifiedWidth() const;
  const ColumnWidths& columns() const { return columns_; }
  int sortColumn() const;
  bool sortAscending() const { return side_.sortAscending(); }
  QStringList headers() const;
  QString path() const { return side_.directory().path; }
  const std::optional<ui_models::Entry>& menuEntry() const { return menuEntry_; }

  // The window is `width` wide (each layout of the pane).
  Q_INVOKABLE void layoutWidth(double width);
  // A drag of divider 0 (Name | Modified) or 1 (Modified | Size).
  Q_INVOKABLE void dragDivider(int divider, double dx);
  Q_INVOKABLE void headerClicked(int column);
  // A primary click on shown row `row` with the keyboard modifiers held then.
  Q_INVOKABLE void rowClicked(int row, int modifiers);
  // A typed character; answers the list offset to jump to (limited to `maxOffset`) or -1.
  Q_INVOKABLE double typeAhead(const QString& character, double maxOffset);
  // The search field's text: clears the selection and filters the rows.
  Q_INVOKABLE void onSearchText(const QString& text);

  QVariantList crumbs() const;
  QString locationText() const;
  QString locationAction() const;
  bool canAct() const { return side_.selectedItems().valid(); }
  QVariantMap texts() const;
  const QString& platform() const { return platform_; }
  // Asks the side for its platform; a late answer for a gone pane is dropped.
  void loadPlatform();
  // A click on the location field outside its crumbs and text: the breadcrumb becomes the
  // path editor, anything else the breadcrumb (the filter stays). True when the text
  // field is then to take the focus.
  Q_INVOKABLE bool locationFieldClicked();
  // The text field lost the focus: back to the breadcrumb, except from the search field.
  Q_INVOKABLE void locationFocusLost();
  // The location action button; true when the text field is then to take the focus.
  Q_INVOKABLE bool locationActionClicked();
  // The text field's text changed: the search field filters at once.
  Q_INVOKABLE void locationEdited(const QString& text);
  // Return in the path editor or the search field: the text is opened as a path.
  Q_INVOKABLE void locationSubmitted(const QString& text);
  Q_INVOKABLE void crumbClicked(int index);
  Q_INVOKABLE void back();
  Q_INVOKABLE void parentDirectory();
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void home();
  // Delete: the controller's removal of the selection, then the selection is cleared.
  Q_INVOKABLE void deleteSelected();
  // Send or Receive: one job per selected entry, then the selection is cleared.
  Q_INVOKABLE void transfer();

  // The More menu: Show Hidden Files, Select All (the whole listing, shown or not) and
  // Unselect All, each closing the menu.
  ui_remote::MenuEntries moreMenuEntries();
  // The row's context menu: "Rename", for an entry that is no drive of a peer that can
  // rename; empty otherwise (and then no menu opens).
  ui_remote::MenuEntries rowMenuEntries(int row);
  // Opens them at a point of the window (scene coordinates); the row stays outlined while
  // its menu is open.
  Q_INVOKABLE void openMoreMenu(QQuickItem* context, QPointF at);
  Q_INVOKABLE void openRowMenu(int row, QQuickItem* context, QPointF at);
  // The root menu under the breadcrumb row (`width` wide, its left bottom corner at `at`):
  // "/" (a Windows side: "This PC", then its drives, each opening the drive and "\").
  // The remote pane waits for the drives under "Waiting"; a failed read leaves the first
  // entry only.
  Q_INVOKABLE void openRootMenu(QQuickItem* context, QPointF at, double width);
  // The entries for a side's drives (none on POSIX).
  ui_remote::MenuEntries rootMenuEntries(const std::vector<ui_models::Entry>& drives);
  // Create Folder: a name asked in the session's dialog; an empty one keeps the dialog, an
  // invalid one (or "." or "..") shows "Invalid folder name"; else the folder is made in
  // the current directory.
  Q_INVOKABLE void showCreateFolderDialog();

  // The window, for the menus' look; none in tests of the rules.
  ui_core::WindowContext* window = nullptr;
  void setLocationMode(LocationStatus mode);
  // The row whose context menu is open (outlined), or none.
  void setMenuEntry(const std::optional<ui_models::Entry>& entry);

 public slots:
  void onDirectoryChanged();
  void onSortChanged();

 signals:
  void locationModeChanged();
  void filterTextChanged();
  void columnsChanged();
  void directoryChanged();
  void sortChanged();
  void selectionChanged();
  void platformChanged();

 private:
  bool checkDoubleClick(const ui_models::Entry& entry);
  void rebuildRows();
  // Runs a rule that may change the selection many times, then tells the rows once.
  template <class F>
  auto batched(F&& f);

  PaneSide& side_;
  ui_core::TimerFactory& timers_;
  std::function<QString(const QString&)> translate_;
  std::function<std::int64_t()> doubleClickMs_;
  EntryListModel model_;
  LocationStatus locationMode_ = LocationStatus::bread;
  QString filterText_;
  ColumnWidths columns_;
  ui_core::TimeoutStringBuffer typeAheadBuffer_;
  std::int64_t lastClickMs_;
  // The entry of the last single click and the listing it was in: an entry of a newer
  // listing is another one, even with the same name.
  std::optional<std::pair<ui_models::Entry, int>> lastClickedEntry_;
  int listing_ = 0;
  std::optional<ui_models::Entry> menuEntry_;
  bool batching_ = false;
  QString platform_;
  QMetaObject::Connection selection_;
};

}  // namespace ui_files

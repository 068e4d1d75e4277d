/*
 * Turns one side's listing into the state a file pane shows, and the pane's clicks and typing into
 * calls on that side. Clicks on folders, crumbs and headers do not touch the rows; they ask the
 * side, and its answer comes back through onDirectoryChanged or onSortChanged, which rebuild the
 * rows. The selection belongs to the side, and the pane marks its rows from it. Menu and dialog
 * callbacks and asynchronous reads can come back after the pane is gone, so they hold a QPointer
 * and check it. The side is held by reference and must outlive the pane.
 */
#include "ui_files/file_manager_view.hpp"

#include <cmath>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"

namespace ui_files {

// The selection is connected before the first rows are built, which may well be none if no listing
// has come yet.
FileManagerView::FileManagerView(PaneSide& side, ui_core::TimerFactory& timers,
                                 std::function<QString(const QString&)> translate,
                                 std::function<std::int64_t()> doubleClickMs, QObject* parent)
    : QObject(parent),
      side_(side),
      timers_(timers),
      translate_(std::move(translate)),
      doubleClickMs_(std::move(doubleClickMs)),
      typeAheadBuffer_(timers),
      // One double-click time and a second more in the past: the first click is never the
      // second half of a double click.
      lastClickMs_(timers.now_ms() - doubleClickMs_() - 1000) {
  selection_ = connect(&side_.selectedItems(), &ui_models::SelectedItems::changed, this, [this] {
    // During a batch the rows wait for its end, but selectionChanged still goes out for each
    // change.
    if (!batching_) model_.updateSelection(side_.selectedItems());
    emit selectionChanged();
  });
  rebuildRows();
}

// Cut here by hand, because QObject's own destructor would do it only after model_ is gone, and a
// selection change in between would reach a dead member.
FileManagerView::~FileManagerView() { disconnect(selection_); }

// Both callbacks hold the window weakly. Without it a text stays untranslated and the double-click
// time is 0, and since no elapsed time is below 0, no click then counts as a double one.
std::unique_ptr<FileManagerView> FileManagerView::make(PaneSide& side, ui_core::WindowContext& w, QObject* parent) {
  QPointer<ui_core::WindowContext> window(&w);
  auto pane = std::make_unique<FileManagerView>(
      side, w.timers(),
      [window](const QString& key) { return window ? window->translate(key) : key; },
      [window]() -> std::int64_t {
        bridge::CorvellaImpl* impl = window ? window->ffi().impl() : nullptr;
        return impl ? bridge::call_guarded(ui_abi::Op::getDoubleClickTime, [&] { return impl->getDoubleClickTime(); })
                    : 0;
      },
      parent);
  // Set after construction: a pane made directly with the constructor has no window, and its menus
  // and dialogs have to allow for that.
  pane->window = &w;
  return pane;
}

// Runs several selection changes as one. Marking the rows walks the whole list, so doing it for
// every entry of a large selection would be slow. The guard's destructor marks them once after
// `f`, also when `f` throws. Batches must not be nested: the inner one would clear the flag for
// the rest of the outer one.
template <class F>
auto FileManagerView::batched(F&& f) {
  batching_ = true;
  struct Done {
    FileManagerView* v;
    ~Done() {
      v->batching_ = false;
      v->model_.updateSelection(v->side_.selectedItems());
    }
  } done{this};
  return f();
}

QString FileManagerView::title() const {
  return translate_(isLocal() ? QStringLiteral("Local Computer") : QStringLiteral("Remote Computer"));
}

// Whole pixels for drawing; columns_ keeps the fractions.
double FileManagerView::nameWidth() const { return std::floor(columns_.name); }
double FileManagerView::modifiedWidth() const { return std::floor(columns_.modified); }

int FileManagerView::sortColumn() const {
  switch (side_.sortBy()) {
    case SortBy::name:
      return 0;
    case SortBy::modified:
      return 1;
    case SortBy::size:
      return 2;
    case SortBy::type:
      break;
  }
  // Sorting by type has no column of its own, so no header shows an arrow.
  return -1;
}

QStringList FileManagerView::headers() const {
  return {translate_(QStringLiteral("Name")), translate_(QStringLiteral("Modified")), translate_(QStringLiteral("Size"))};
}

void FileManagerView::layoutWidth(double width) {
  // A width of 0, NaN or infinity can turn up before the view is laid out and would spoil the
  // stored column widths.
  if (!std::isfinite(width) || width <= 0) return;
  const ColumnWidths before = columns_;
  columns_.layout(width);
  // The first layout is announced even if the widths happen to equal the initial ones.
  if (columns_.name != before.name || columns_.modified != before.modified || !before.lastWindowWidth)
    emit columnsChanged();
}

void FileManagerView::dragDivider(int divider, double dx) {
  if (!std::isfinite(dx) || divider < 0 || divider > 1) return;
  // Divider 0 lies between name and modified, divider 1 between modified and size. Nothing is
  // announced when the drag could not move it.
  if (columns_.drag(divider == 0 ? ColumnWidths::Divider::nameModified : ColumnWidths::Divider::modifiedSize, dx))
    emit columnsChanged();
}

// Works out the next order from the current one and hands it to the side. The rows change when the
// side reports back through onSortChanged.
void FileManagerView::headerClicked(int column) {
  static constexpr SortBy kColumns[] = {SortBy::name, SortBy::modified, SortBy::size};
  if (column < 0 || column > 2) return;
  const auto [sort, ascending] = sort_after_header_click(side_.sortBy(), side_.sortAscending(), kColumns[column]);
  side_.changeSortStyle(sort, ascending);
}

// True for a second click on the same entry of the same listing within the double-click time. With
// 400 ms, clicks at 1000 and 1300 make a double click, while clicks at 1000 and 1400 do not, as
// the limit itself is excluded. The time is noted for every click, the entry only when it differs
// from the last one.
bool FileManagerView::checkDoubleClick(const ui_models::Entry& entry) {
  const std::int64_t now = timers_.now_ms(), previous = lastClickMs_;
  lastClickMs_ = now;
  if (lastClickedEntry_ && lastClickedEntry_->second == listing_ && lastClickedEntry_->first == entry)
    return now - previous < doubleClickMs_();
  lastClickedEntry_ = {entry, listing_};
  return false;
}

void FileManagerView::rowClicked(int row, int modifiers) {
  const ui_models::Entry* at = model_.entry(row);
  if (!at) return;
  // A copy, because opening a folder or changing the selection can lead to new rows, which would
  // leave the pointer dangling.
  const ui_models::Entry entry = *at;
  if (checkDoubleClick(entry)) {
    // The first click of the pair selected the entry; that selection must not carry over into the
    // folder being opened.
    side_.selectedItems().clear();
    side_.openDirectory(entry.path);
    return;
  }
  batched([&] {
    select_on_click(side_.selectedItems(), model_.rows(), entry, Qt::KeyboardModifiers(modifiers));
  });
}

// Selects the entry that matches the typed letters and returns the offset to scroll to, or -1 when
// there is nothing to scroll to. The buffer decides whether a key moves on to the next match or
// starts a search with the text so far.
double FileManagerView::typeAhead(const QString& character, double maxOffset) {
  if (character.isEmpty()) return -1;
  const ui_core::ListSearchAction action = typeAheadBuffer_.input(character);
  const std::vector<Entry>& listing = side_.directory().entries;
  // The return type is spelled out because the two returns, an int and the offset, would otherwise
  // not have to agree.
  return batched([&]() -> double {
    SelectedItems& selection = side_.selectedItems();
    const auto found = action == ui_core::ListSearchAction::next
                           ? type_ahead_next(listing, selection, typeAheadBuffer_.buffer())
                           : type_ahead_search(listing, selection, typeAheadBuffer_.buffer());
    if (!found) return -1;
    // The jump selects the entry at its place in the whole listing, shown or not.
    selection.clear();
    // `found` is an index into the full listing, not into the filtered rows, so it must not be
    // used with model_.
    selection.add(listing[*found]);
    return jump_offset(*found, maxOffset);
  });
}

// The selection is cleared even if the text is unchanged. Entries that a new filter hides would
// otherwise stay selected, and Delete or Send would act on rows nobody sees.
void FileManagerView::onSearchText(const QString& text) {
  side_.selectedItems().clear();
  if (filterText_ == text) return;
  filterText_ = text;
  emit filterTextChanged();
  rebuildRows();
}

void FileManagerView::setLocationMode(LocationStatus mode) {
  if (locationMode_ == mode) return;
  locationMode_ = mode;
  emit locationModeChanged();
}

// Kept here and in the row model; the model redraws the outline of the rows concerned.
void FileManagerView::setMenuEntry(const std::optional<ui_models::Entry>& entry) {
  menuEntry_ = entry;
  model_.setMenuEntry(entry);
}

void FileManagerView::onDirectoryChanged() {
  // Counted up for each listing, so a click before the change and one after it never pair up as a
  // double click, even on an equal entry. Sorting leaves the number alone.
  ++listing_;
  rebuildRows();
  emit directoryChanged();
}

void FileManagerView::onSortChanged() {
  rebuildRows();
  emit sortChanged();
}

// The root's label is translated here, so crumbs are built anew on each call rather than stored.
QVariantList FileManagerView::crumbs() const {
  QVariantList out;
  for (const Crumb& c : crumb_items(side_.directory().path, side_.isWindows(), translate_(QStringLiteral("This PC"))))
    out.push_back(QVariantMap{{"text", c.text}, {"path", c.path}, {"bold", c.bold}, {"thisPc", c.thisPc}});
  return out;
}

// What the location field starts with: the path when editing it, the filter when searching, and
// nothing while the crumbs show.
QString FileManagerView::locationText() const {
  switch (locationMode_) {
    case LocationStatus::pathLocation:
      return side_.directory().path;
    case LocationStatus::fileSearchBar:
      return filterText_;
    case LocationStatus::bread:
      break;
  }
  return {};
}

// The button beside the field opens the search from the crumbs, clears it while searching, and is
// absent while a path is being edited.
QString FileManagerView::locationAction() const {
  switch (locationMode_) {
    case LocationStatus::pathLocation:
      return QStringLiteral("none");
    case LocationStatus::fileSearchBar:
      return QStringLiteral("clear");
    case LocationStatus::bread:
      break;
  }
  return QStringLiteral("search");
}

// Keyed by the English text, so the view looks a translation up under the same word it would show
// untranslated.
QVariantMap FileManagerView::texts() const {
  QVariantMap out;
  for (const char* key : {"Back", "Parent directory", "Refresh File", "Search", "Clear", "Home", "Create Folder",
                          "Delete", "More", "Send", "Receive"})
    out.insert(QString::fromLatin1(key), translate_(QString::fromLatin1(key)));
  return out;
}

// Switches from the crumbs to path editing, and from either other mode back to the crumbs. True
// tells the view that the field is now open for typing a path.
bool FileManagerView::locationFieldClicked() {
  setLocationMode(locationMode_ == LocationStatus::bread ? LocationStatus::pathLocation : LocationStatus::bread);
  return locationMode_ == LocationStatus::pathLocation;
}

void FileManagerView::locationFocusLost() {
  // The search field stays when it loses the focus, as its filter is still at work on the rows.
  if (locationMode_ != LocationStatus::fileSearchBar) setLocationMode(LocationStatus::bread);
}

// True when the search field has just been opened and wants the focus.
bool FileManagerView::locationActionClicked() {
  switch (locationMode_) {
    case LocationStatus::bread:
      setLocationMode(LocationStatus::fileSearchBar);
      return true;
    case LocationStatus::fileSearchBar:
      // The filter goes before the mode does; otherwise the crumbs would show above a list that is
      // still filtered.
      onSearchText(QString());
      setLocationMode(LocationStatus::bread);
      return false;
    case LocationStatus::pathLocation:
      break;
  }
  return false;
}

void FileManagerView::locationEdited(const QString& text) {
  // A path being typed has no effect until it is submitted; a search filters with every edit.
  if (locationMode_ == LocationStatus::fileSearchBar) onSearchText(text);
}

void FileManagerView::locationSubmitted(const QString& text) { side_.openDirectory(text); }

// The crumbs are computed again from the current path, and the index is checked against them,
// since the view may have drawn an older path. The label is left empty because only the paths are
// used.
void FileManagerView::crumbClicked(int index) {
  const std::vector<Crumb> items = crumb_items(side_.directory().path, side_.isWindows(), QString());
  if (index < 0 || index >= static_cast<int>(items.size())) return;
  side_.openDirectory(items[static_cast<std::size_t>(index)].path);
}

// The selected entries belong to the folder being left, so they are dropped before the side moves
// on.
void FileManagerView::back() {
  side_.selectedItems().clear();
  side_.goBack();
}

void FileManagerView::parentDirectory() {
  side_.selectedItems().clear();
  side_.goToParentDirectory();
}

void FileManagerView::refresh() { side_.refresh(); }

void FileManagerView::home() { side_.goToHomeDirectory(); }

void FileManagerView::deleteSelected() {
  if (!canAct()) return;
  // The removal is handed the selection and may take a while, with questions in between, so it is
  // emptied only when the removal has finished.
  ui_core::after(side_.removeSelected(), this, [this] { side_.selectedItems().clear(); });
}

void FileManagerView::transfer() {
  if (!canAct()) return;
  side_.sendSelected();
  // Unlike a removal, sending is not waited for: the queue shows its progress from here on.
  side_.selectedItems().clear();
}

// The menu can stay open after the pane is gone, so each entry checks `self` before it acts.
ui_remote::MenuEntries FileManagerView::moreMenuEntries() {
  QPointer<FileManagerView> self(this);
  ui_remote::MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  ui_remote::MenuEntries entries;
  entries.push_back(std::make_shared<ui_remote::MenuEntrySwitch>(
      [self] { return QtFuture::makeReadyFuture(self && self->side_.showHidden()); },
      [self](bool) {
        if (self) self->side_.toggleShowHidden();
        return QtFuture::makeReadyFuture();
      },
      translate_(QStringLiteral("Show Hidden Files")), dismiss));
  entries.push_back(ui_remote::MenuEntryButton::text(
      translate_(QStringLiteral("Select All")),
      [self] {
        // Batched, because each entry added may announce a change.
        if (self) self->batched([&] { self->side_.selectedItems().selectAll(self->side_.directory().entries); });
      },
      dismiss));
  entries.push_back(ui_remote::MenuEntryButton::text(
      translate_(QStringLiteral("Unselect All")),
      [self] {
        if (self) self->side_.selectedItems().clear();
      },
      dismiss));
  return entries;
}

// Empty for a row out of range, for a drive and for a peer too old to rename. openRowMenu takes an
// empty list to mean no menu.
ui_remote::MenuEntries FileManagerView::rowMenuEntries(int row) {
  const ui_models::Entry* at = model_.entry(row);
  if (!at || at->isDrive() || !side_.canRename()) return {};
  QPointer<FileManagerView> self(this);
  ui_remote::MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  return {ui_remote::MenuEntryButton::text(
      translate_(QStringLiteral("Rename")),
      [self, entry = *at] {
        if (self) self->side_.renameEntry(entry);
      },
      dismiss)};
}

namespace {

// Without a window the menu takes the classic look in its light form.
QFuture<QVariant> show_at(ui_core::WindowContext* w, QQuickItem& context, const ui_remote::MenuEntries& entries,
                          QPointF at) {
  ui_remote::MenuConfig config;
  config.product = w && w->product();
  const bool dark = w && w->theme().dark();
  return ui_remote::showMenuAt(context, entries, config, at,
                               config.product ? ui_remote::productMenuOptions(dark) : ui_remote::classicMenuOptions());
}

}  // namespace

void FileManagerView::openMoreMenu(QQuickItem* context, QPointF at) {
  if (!context) return;
  (void)show_at(window, *context, moreMenuEntries(), at);
}

void FileManagerView::openRowMenu(int row, QQuickItem* context, QPointF at) {
  ui_remote::MenuEntries entries = rowMenuEntries(row);
  if (!context || entries.empty()) return;
  // entry(row) cannot be null here: rowMenuEntries returned something, and it does so only for an
  // existing row.
  setMenuEntry(*model_.entry(row));
  QPointer<FileManagerView> self(this);
  // Chosen, dismissed or failed to open: the outline goes.
  show_at(window, *context, entries, at).then(QtFuture::Launch::Sync, [self](QVariant) {
    if (self) self->setMenuEntry(std::nullopt);
  }).onFailed([self] {
    if (self) self->setMenuEntry(std::nullopt);
  });
}

// Does nothing without a window or a dialog manager, as when the side's model is gone.
void FileManagerView::showCreateFolderDialog() {
  ui_core::OverlayDialogManager* dialogs = side_.dialogs();
  if (!window || !dialogs) return;
  QPointer<FileManagerView> self(this);
  // Three outcomes: no value accepts the name, an empty text keeps the dialog open without a
  // message, and any other text is shown as the error. If the pane is gone the name is accepted,
  // and `submit` then does nothing.
  auto validator = [self](const QString& name) -> std::optional<QString> {
    if (!self) return std::nullopt;
    if (name.isEmpty()) return QString();  // nothing to make yet: the dialog stays
    // "." and ".." name existing folders and are refused by hand; other names are judged by the
    // rules of the side's platform.
    if (name == QLatin1String(".") || name == QLatin1String("..") ||
        !ui_models::PathUtil::validName(name, self->side_.isWindows()))
      return self->translate_(QStringLiteral("Invalid folder name"));
    return std::nullopt;
  };
  auto submit = [self](const QString& name) {
    if (!self) return;
    // The folder is read when the dialog is confirmed, so the new one is made in whatever folder
    // the pane shows by then.
    self->side_.createDir(ui_models::PathUtil::join(self->side_.directory().path, name, self->side_.isWindows()));
  };
  auto model = std::make_unique<ui_core::RenameDialogModel>(*window, QString(), submit, validator, std::function<void()>{});
  model->title = translate_(QStringLiteral("Create Folder"));
  model->name_label = translate_(QStringLiteral("Please enter the folder name"));
  model->clear_error_on_edit = true;
  // A folder with a plus cut out of it.
  model->title_glyph = QStringLiteral(
      "M 1 4 L 1 13 A 1 1 0 0 0 2 14 L 14 14 A 1 1 0 0 0 15 13 L 15 5.5 A 1 1 0 0 0 14 4.5 L 7.5 4.5 "
      "L 6 3 L 2 3 A 1 1 0 0 0 1 4 Z M 7.3 7 L 8.7 7 L 8.7 8.8 L 10.5 8.8 L 10.5 10.2 L 8.7 10.2 "
      "L 8.7 12 L 7.3 12 L 7.3 10.2 L 5.5 10.2 L 5.5 8.8 L 7.3 8.8 Z");
  // Cancel with a cross, OK with a check.
  model->setButtonGlyphs(
      QStringLiteral("M 4.2 3 L 8 6.8 L 11.8 3 L 13 4.2 L 9.2 8 L 13 11.8 L 11.8 13 L 8 9.2 L 4.2 13 L 3 11.8 "
                     "L 6.8 8 L 3 4.2 Z"),
      QStringLiteral("M 2.5 8.5 L 3.9 7.1 L 6.5 9.7 L 12.1 4.1 L 13.5 5.5 L 6.5 12.5 Z"));
  ui_core::showRenameDialog(*dialogs, std::move(model));
}

// The root and a divider, then on Windows the drives and another divider. With the drives "C:" and
// "D:" that is This PC, a divider, C:, D:, a divider, and choosing C: opens "C:\". Without drives
// the list ends after the first divider.
ui_remote::MenuEntries FileManagerView::rootMenuEntries(const std::vector<ui_models::Entry>& drives) {
  QPointer<FileManagerView> self(this);
  ui_remote::MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  const bool windows = side_.isWindows();
  auto open = [self](QString path) {
    return [self, path] {
      if (self) self->side_.openDirectory(path);
    };
  };
  ui_remote::MenuEntries entries;
  entries.push_back(ui_remote::MenuEntryButton::text(
      windows ? translate_(QStringLiteral("This PC")) : QStringLiteral("/"), open(QStringLiteral("/")), dismiss));
  entries.push_back(std::make_shared<ui_remote::MenuEntryDivider>());
  if (!windows || drives.empty()) return entries;
  for (const ui_models::Entry& d : drives)
    entries.push_back(ui_remote::MenuEntryButton::text(d.name, open(d.name + QLatin1Char('\\')), dismiss));
  entries.push_back(std::make_shared<ui_remote::MenuEntryDivider>());
  return entries;
}

// On Windows the drives have to be read before the menu can open; other platforms have just "/"
// and open it at once. A failed read still opens the menu, only without drives.
void FileManagerView::openRootMenu(QQuickItem* context, QPointF at, double width) {
  if (!context) return;
  QPointer<QQuickItem> item(context);
  QPointer<FileManagerView> self(this);
  auto show = [self, item, at, width](const std::vector<ui_models::Entry>& drives) {
    // The read may take long enough for the pane or the item the menu hangs on to disappear.
    if (!self || !item) return;
    ui_remote::MenuConfig config;
    config.product = self->window && self->window->product();
    if (width > 0) config.boxWidth = width;
    const bool dark = self->window && self->window->theme().dark();
    (void)ui_remote::showMenuAt(*item, self->rootMenuEntries(drives), config, at,
                                config.product ? ui_remote::productMenuOptions(dark) : ui_remote::classicMenuOptions());
  };
  if (!side_.isWindows()) return show({});
  // A loading dialog is shown for the remote side alone, where the read goes over the network.
  ui_core::OverlayDialogManager* dialogs = isLocal() ? nullptr : side_.dialogs();
  const QString loading = dialogs ? dialogs->showLoading(translate_(QStringLiteral("Waiting"))) : QString();
  QPointer<ui_core::OverlayDialogManager> manager(dialogs);
  // An empty tag means that no dialog was opened. The manager is held weakly because it can go
  // before the answer comes.
  auto done = [manager, loading] {
    if (manager && !loading.isEmpty()) manager->dismissByTag(loading);
  };
  side_.fetchRoot()
      .then(QtFuture::Launch::Sync,
            [show, done](const ui_models::FileDirectory& root) {
              // The loading dialog comes down first, so that it does not lie over the menu.
              done();
              show(root.entries);
            })
      .onFailed([show, done](const std::exception& e) {
        done();
        JVQ_WARN(kLogTarget, "buildBread fetchDirectory err={}", e.what());
        show({});
      });
}

void FileManagerView::loadPlatform() {
  QPointer<FileManagerView> self(this);
  // Continued in place, guarded by `self`: a continuation bound to a gone pane would
  // trip Qt's check when the read is dropped unanswered.
  side_.platform()
      .then(QtFuture::Launch::Sync,
            [self](const QString& p) {
              // An empty answer is dropped, so platform_ stays empty and the next listing asks
              // again. Several reads can be under way at once; a repeated answer is not announced
              // twice.
              if (!self || p.isEmpty() || p == self->platform_) return;
              self->platform_ = p;
              emit self->platformChanged();
            })
      .onFailed([] {});  // unread: the tile keeps spinning
}

// The one place where rows are made: the side's listing goes through the filter, and the marks are
// set anew from the current selection.
void FileManagerView::rebuildRows() {
  model_.setRows(shown_entries(side_.directory().entries, filterText_), side_.selectedItems());
}

}  // namespace ui_files

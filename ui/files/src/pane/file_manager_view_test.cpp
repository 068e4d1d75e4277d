// The pane's state over a side: double clicks, clicks through the rows, the header, the
// search text and the rows it tells of each change.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "pane_testing.hpp"
#include "window_fixture.hpp"
#include "ui_core/timers.hpp"
#include "ui_files/file_manager_view.hpp"
#include "ui_remote/menu_entry_button.hpp"

namespace ui_files {
namespace {

using testing::entries;
using testing::selected_names;

struct Pane {
  ui_core::FakeTimerFactory clock;
  testing::FakeSide side;
  std::unique_ptr<FileManagerView> view;
  explicit Pane(const QStringList& names) {
    side.listing.path = "/d";
    side.listing.entries = entries(names);
    view = std::make_unique<FileManagerView>(side, clock, [](const QString& s) { return "tr:" + s; },
                                             [] { return std::int64_t{400}; });
  }
};

TEST(FileManagerViewState, TwoClicksOnOneRowWithinTheDoubleClickTimeOpenIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int64_t>> clicks;  // row, ms after the previous click
    QStringList opened;
  } cases[] = {
      {"first click ever is single", {{0, 0}}, {}},
      {"double click", {{0, 0}, {0, 399}}, {"/d/a"}},
      {"too slow", {{0, 0}, {0, 400}}, {}},
      {"another row between", {{0, 0}, {1, 100}, {0, 100}}, {}},
      {"a third quick click opens again", {{0, 0}, {0, 100}, {0, 100}}, {"/d/a", "/d/a"}},
  };
  for (const Case& c : cases) {
    Pane p({"a", "b"});
    for (auto [row, after] : c.clicks) {
      p.clock.advance(after);
      p.view->rowClicked(row, 0);
    }
    EXPECT_EQ(p.side.opened, c.opened) << c.what;
    if (!c.opened.isEmpty()) {
      EXPECT_TRUE(p.side.selection.items().empty()) << c.what;
    }
  }
  // A new listing between the clicks makes the second one a single click.
  Pane p({"a", "b"});
  p.view->rowClicked(0, 0);
  p.view->onDirectoryChanged();
  p.clock.advance(50);
  p.view->rowClicked(0, 0);
  EXPECT_TRUE(p.side.opened.isEmpty());
  EXPECT_EQ(selected_names(p.side.selection), QStringList{"a"});
}

TEST(FileManagerViewState, ASelectionChangeTellsOnlyTheRowsItChanged) {
  Pane p({"r0", "r1", "r2", "r3", "r4", "r5"});
  EntryListModel& rows = *p.view->entries();
  QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
  auto told = [&] {
    QList<int> out;
    for (const auto& args : changed) out << args[0].value<QModelIndex>().row();
    changed.clear();
    std::sort(out.begin(), out.end());
    return out;
  };
  p.view->rowClicked(1, 0);
  EXPECT_EQ(told(), QList<int>{1});
  p.clock.advance(1000);
  p.view->rowClicked(4, Qt::ShiftModifier);
  EXPECT_EQ(told(), (QList<int>{2, 3, 4}));
  EXPECT_EQ(selected_names(p.side.selection), (QStringList{"r1", "r2", "r3", "r4"}));
  p.clock.advance(1000);
  p.view->rowClicked(2, Qt::ControlModifier);
  EXPECT_EQ(told(), QList<int>{2});
  EXPECT_FALSE(rows.data(rows.index(2), EntryListModel::SelectedRole).toBool());
  EXPECT_TRUE(rows.data(rows.index(3), EntryListModel::SelectedRole).toBool());
  // The outline of the row whose menu is open moves row by row too.
  p.view->setMenuEntry(*rows.entry(5));
  EXPECT_EQ(told(), QList<int>{5});
  EXPECT_TRUE(rows.data(rows.index(5), EntryListModel::OutlinedRole).toBool());
  p.view->setMenuEntry(std::nullopt);
  EXPECT_EQ(told(), QList<int>{5});
  // The side's own change (the controller's clear) reaches the rows as well.
  p.side.selection.clear();
  EXPECT_EQ(told(), (QList<int>{1, 3, 4}));
  EXPECT_EQ(rows.data(rows.index(1), EntryListModel::StripeRole).toBool(), true);
  EXPECT_EQ(rows.data(rows.index(2), EntryListModel::StripeRole).toBool(), false);
}

TEST(FileManagerViewState, TheSearchTextFiltersRowsAndClearsTheSelectionTypeAheadIgnoresIt) {
  Pane p({"docs", "Doc.txt", "readme"});
  p.view->rowClicked(2, 0);
  p.view->onSearchText("Doc");
  EXPECT_TRUE(p.side.selection.items().empty());
  ASSERT_EQ(p.view->entries()->rowCount(), 1);
  EXPECT_EQ(p.view->entries()->entry(0)->name, "Doc.txt");
  // A click on the shown row selects that entry, not the listing's first.
  p.clock.advance(1000);
  p.view->rowClicked(0, 0);
  EXPECT_EQ(selected_names(p.side.selection), QStringList{"Doc.txt"});
  // Type-ahead finds "readme", hidden by the filter, at its place in the whole listing.
  p.clock.advance(2000);
  EXPECT_EQ(p.view->typeAhead("r", 10'000), 60);
  EXPECT_EQ(selected_names(p.side.selection), QStringList{"readme"});
  p.view->onSearchText("");
  EXPECT_EQ(p.view->entries()->rowCount(), 3);
}

TEST(FileManagerViewState, HeaderClicksSortAndColumnsFollowTheWindow) {
  Pane p({"a"});
  EXPECT_EQ(p.view->headers(), (QStringList{"tr:Name", "tr:Modified", "tr:Size"}));
  EXPECT_EQ(p.view->title(), "tr:Local Computer");
  p.view->headerClicked(0);
  p.view->headerClicked(2);
  p.view->headerClicked(2);
  p.view->headerClicked(7);
  EXPECT_EQ(p.side.sorts, (std::vector<std::pair<SortBy, bool>>{
                              {SortBy::name, false}, {SortBy::size, true}, {SortBy::size, false}}));
  EXPECT_EQ(p.view->sortColumn(), 2);
  p.view->layoutWidth(1000);
  EXPECT_EQ(p.view->nameWidth(), 115);
  p.view->dragDivider(0, 10.7);
  EXPECT_EQ(p.view->nameWidth(), 125);  // whole pixels
  EXPECT_EQ(p.view->modifiedWidth(), 104);
  p.view->dragDivider(0, std::numeric_limits<double>::quiet_NaN());
  p.view->layoutWidth(0);
  EXPECT_EQ(p.view->nameWidth(), 125);
}

TEST(FileManagerViewState, TheLocationFieldMovesBetweenBreadcrumbPathEditorAndSearch) {
  using L = LocationStatus;
  enum Input { fieldClick, focusLost, action };
  struct Case {
    const char* what;
    std::vector<Input> inputs;
    L mode;
    QString filter;
  } cases[] = {
      {"a click opens the path editor", {fieldClick}, L::pathLocation, ""},
      {"a second click returns", {fieldClick, fieldClick}, L::bread, ""},
      {"leaving the path editor returns", {fieldClick, focusLost}, L::bread, ""},
      {"the path editor's cross does nothing", {fieldClick, action}, L::pathLocation, ""},
      {"search opens the search field", {action}, L::fileSearchBar, "ab"},
      {"leaving the search field keeps it", {action, focusLost}, L::fileSearchBar, "ab"},
      {"a click on the search field returns, filter kept", {action, fieldClick}, L::bread, "ab"},
      {"clear empties the filter and returns", {action, action}, L::bread, ""},
  };
  for (const Case& c : cases) {
    Pane p({"ab", "cd"});
    p.view->rowClicked(0, 0);
    for (Input i : c.inputs) {
      if (i == fieldClick) p.view->locationFieldClicked();
      if (i == focusLost) p.view->locationFocusLost();
      if (i == action) p.view->locationActionClicked();
      if (p.view->location() == L::fileSearchBar) p.view->locationEdited("ab");
    }
    EXPECT_EQ(p.view->location(), c.mode) << c.what;
    EXPECT_EQ(p.view->filterText(), c.filter) << c.what;
  }
  // The text shown: the path in the editor, the filter in the search field; Return opens
  // it as a path in both.
  Pane p({"ab"});
  EXPECT_TRUE(p.view->locationFieldClicked());
  EXPECT_EQ(p.view->locationText(), "/d");
  EXPECT_EQ(p.view->locationAction(), "none");
  p.view->locationEdited("/elsewhere");  // typed, not submitted: nothing
  EXPECT_EQ(p.view->filterText(), "");
  p.view->locationSubmitted("/elsewhere");
  p.view->locationFieldClicked();
  EXPECT_TRUE(p.view->locationActionClicked());
  p.view->locationEdited("Doc");
  EXPECT_EQ(p.view->locationText(), "Doc");
  EXPECT_EQ(p.view->locationAction(), "clear");
  p.view->locationSubmitted("Doc");
  EXPECT_EQ(p.side.opened, (QStringList{"/elsewhere", "Doc"}));
}

TEST(PaneRules, TheBreadcrumbSplitsByTheSideAndOpensThePartsUpToEach) {
  using C = std::vector<Crumb>;
  struct Case {
    const char* path;
    bool windows;
    C crumbs;
  } cases[] = {
      {"", false, {}},
      {"/", false, {{"/", "/", true}}},
      {"/home/me", false, {{"/", "/"}, {"home", "/home"}, {"me", "/home/me", true}}},
      {"/", true, {{"PC", "/", true, true}}},
      {"C:\\Users\\me", true, {{"C:\\", "C:\\"}, {"Users", "C:\\Users"}, {"me", "C:\\Users\\me", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(crumb_items(c.path, c.windows, "PC"), c.crumbs) << c.path;
}

TEST(FileManagerViewState, BarsClearTheSelectionAndDeleteClearsItOnlyOnceDone) {
  Pane p({"a", "b"});
  p.view->rowClicked(0, 0);
  p.view->back();
  EXPECT_TRUE(p.side.selection.items().empty());
  p.view->rowClicked(1, 0);
  p.view->parentDirectory();
  EXPECT_TRUE(p.side.selection.items().empty());
  p.view->refresh();
  p.view->home();
  p.side.listing.path = "/d/x/y";
  p.view->onDirectoryChanged();
  p.view->crumbClicked(1);
  p.view->crumbClicked(9);
  EXPECT_EQ(p.side.opened, QStringList{"/d"});
  // Nothing selected: Delete and Send do nothing.
  p.view->deleteSelected();
  p.view->transfer();
  p.clock.advance(1000);
  p.view->rowClicked(0, 0);
  EXPECT_TRUE(p.view->canAct());
  p.view->deleteSelected();
  EXPECT_EQ(p.side.selection.count(), 1);  // still awaiting the removal
  p.side.removing->finish();
  ASSERT_TRUE(ui_core::testing::process_until([&] { return p.side.selection.items().empty(); }));
  p.clock.advance(1000);
  p.view->rowClicked(1, 0);
  p.view->transfer();
  EXPECT_TRUE(p.side.selection.items().empty());
  EXPECT_EQ(p.side.acts, (QStringList{"back", "parent", "refresh", "home", "remove:a", "send:b"}));
  // Drives alone (after Select All at This PC) enable neither.
  p.side.selection.selectAll({testing::entry("C:", ui_models::kDriveEntryType)});
  EXPECT_FALSE(p.view->canAct());
  p.view->transfer();
  EXPECT_EQ(p.side.acts.size(), 6);
}

TEST(FileManagerViewState, MoreSelectsTheWholeListingAndRenameIsOfferedOnlyWhereItWorks) {
  Pane p({"docs", "Doc.txt", "readme"});
  p.side.listing.entries.push_back(testing::entry("C:", ui_models::kDriveEntryType));
  p.view->onDirectoryChanged();
  p.view->onSearchText("Doc");
  ui_remote::MenuEntries more = p.view->moreMenuEntries();
  ASSERT_EQ(more.size(), 3u);
  // Select All while the filter hides rows: every entry of the listing, the drive too.
  static_cast<ui_remote::MenuEntryButton&>(*more[1]).press(nullptr);
  EXPECT_EQ(selected_names(p.side.selection), (QStringList{"docs", "Doc.txt", "readme", "C:"}));
  EXPECT_TRUE(p.view->entries()->data(p.view->entries()->index(0), EntryListModel::SelectedRole).toBool());
  static_cast<ui_remote::MenuEntryButton&>(*more[2]).press(nullptr);
  EXPECT_TRUE(p.side.selection.items().empty());

  p.view->onSearchText("");
  struct Case {
    int row;
    bool canRename;
    bool offered;
  } cases[] = {{0, true, true}, {3, true, false}, {0, false, false}, {9, true, false}};
  for (const Case& c : cases) {
    p.side.rename = c.canRename;
    EXPECT_EQ(p.view->rowMenuEntries(c.row).size(), c.offered ? 1u : 0u) << c.row << c.canRename;
  }
  p.side.rename = true;
  ui_remote::MenuEntries row = p.view->rowMenuEntries(1);
  static_cast<ui_remote::MenuEntryButton&>(*row[0]).press(nullptr);
  EXPECT_EQ(p.side.acts, QStringList{"rename:Doc.txt"});
}

TEST(FileManagerViewState, TheRootMenuOffersSlashOrThisPcAndAWindowsSidesDrives) {
  auto pressed = [](const ui_remote::MenuEntries& entries, std::size_t i) {
    static_cast<ui_remote::MenuEntryButton&>(*entries.at(i)).press(nullptr);
  };
  Pane posix({"a"});
  ui_remote::MenuEntries entries = posix.view->rootMenuEntries({});
  ASSERT_EQ(entries.size(), 2u);  // "/" and a divider
  pressed(entries, 0);
  EXPECT_EQ(posix.side.opened, QStringList{"/"});

  Pane windows({"a"});
  windows.side.windows = true;
  windows.side.local = false;
  entries = windows.view->rootMenuEntries(
      {testing::entry("C:", ui_models::kDriveEntryType), testing::entry("D:", ui_models::kDriveEntryType)});
  ASSERT_EQ(entries.size(), 5u);  // This PC, divider, C:, D:, divider
  pressed(entries, 0);
  pressed(entries, 3);
  EXPECT_EQ(windows.side.opened, (QStringList{"/", "D:\\"}));
  // A Windows side reads its drives first; a failed read still opens the menu, logged.
  QQuickItem context;
  windows.view->openRootMenu(&context, {0, 0}, 200);
  ASSERT_TRUE(windows.side.rootRead);
  windows.side.rootRead->setException(std::make_exception_ptr(std::runtime_error("gone")));
  windows.side.rootRead->finish();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(windows.side.acts, QStringList{"fetchRoot"});
  posix.view->openRootMenu(&context, {0, 0}, 200);
  EXPECT_TRUE(posix.side.acts.isEmpty());  // POSIX: no read
}

}  // namespace
}  // namespace ui_files

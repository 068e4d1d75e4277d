// The pane's rules as tables: the filter, clicks with Control and Shift, the header's
// sort, type-ahead over the whole listing, the column widths and the row texts.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "pane_testing.hpp"
#include "ui_core/timers.hpp"
#include "ui_files/pane_rules.hpp"

namespace ui_files {
namespace {

using testing::entries;
using testing::entry;
using testing::selected_names;

TEST(PaneRules, TheFilterIsACaseSensitiveSubstringOfTheName) {
  const auto listing = entries({"docs", "Doc.txt", "readme", "my docs"});
  struct Case {
    const char* filter;
    QStringList shown;
  } cases[] = {{"", {"docs", "Doc.txt", "readme", "my docs"}}, {"Doc", {"Doc.txt"}},
               {"doc", {"docs", "my docs"}},                    {"zzz", {}},
               {" ", {"my docs"}}};
  for (const Case& c : cases) {
    QStringList got;
    for (const Entry& e : shown_entries(listing, c.filter)) got << e.name;
    EXPECT_EQ(got, c.shown) << c.filter;
  }
}

TEST(PaneRules, ClicksSelectAloneToggleWithControlAndRangeWithShift) {
  const auto shown = entries({"r0", "r1", "r2", "r3", "r4", "r5", "r6"});
  struct Step {
    int row;
    Qt::KeyboardModifiers mods;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    QStringList selected;
  } cases[] = {
      {"plain click", {{3, {}}}, {"r3"}},
      {"plain click replaces", {{3, {}}, {5, {}}}, {"r5"}},
      {"shift on empty selects the row alone", {{4, Qt::ShiftModifier}}, {"r4"}},
      {"shift after row 2 selects 2..5", {{2, {}}, {5, Qt::ShiftModifier}}, {"r2", "r3", "r4", "r5"}},
      {"shift upwards", {{5, {}}, {2, Qt::ShiftModifier}}, {"r2", "r3", "r4", "r5"}},
      {"shift spans the outermost selected", {{1, {}}, {6, Qt::ControlModifier}, {3, Qt::ShiftModifier}},
       {"r1", "r2", "r3", "r4", "r5", "r6"}},
      {"control adds", {{1, {}}, {4, Qt::ControlModifier}}, {"r1", "r4"}},
      {"control removes a selected row", {{1, {}}, {4, Qt::ControlModifier}, {1, Qt::ControlModifier}}, {"r4"}},
      {"control with shift toggles", {{1, {}}, {4, Qt::ControlModifier | Qt::ShiftModifier}}, {"r1", "r4"}},
      {"control with shift removes", {{1, {}}, {1, Qt::ControlModifier | Qt::ShiftModifier}}, {}},
  };
  for (const Case& c : cases) {
    SelectedItems sel(true);
    for (const Step& s : c.steps) select_on_click(sel, shown, shown[s.row], s.mods);
    EXPECT_EQ(selected_names(sel), c.selected) << c.what;
  }
  // Shift ranges count positions in the shown list: a selected entry the filter hides
  // takes no part, and a drive in the range is not selected.
  std::vector<Entry> with_drive = entries({"a", "b", "c"});
  with_drive.insert(with_drive.begin() + 1, entry("C:", ui_models::kDriveEntryType));
  SelectedItems sel(true);
  sel.add(entry("hidden"));
  select_on_click(sel, with_drive, with_drive[0], {});
  select_on_click(sel, with_drive, with_drive[3], Qt::ShiftModifier);
  EXPECT_EQ(selected_names(sel), (QStringList{"a", "b", "c"}));
  sel.clear();
  sel.add(entry("hidden"));
  select_on_click(sel, with_drive, with_drive[2], Qt::ShiftModifier);
  EXPECT_EQ(selected_names(sel), (QStringList{"b"}));
}

TEST(PaneRules, TheSortedColumnFlipsAndAnotherSortsAscending) {
  struct Case {
    SortBy current;
    bool ascending;
    SortBy clicked;
    std::pair<SortBy, bool> after;
  } cases[] = {{SortBy::name, true, SortBy::name, {SortBy::name, false}},
               {SortBy::name, false, SortBy::name, {SortBy::name, true}},
               {SortBy::name, false, SortBy::size, {SortBy::size, true}},
               {SortBy::modified, false, SortBy::modified, {SortBy::modified, true}},
               {SortBy::type, false, SortBy::modified, {SortBy::modified, true}}};
  for (const Case& c : cases)
    EXPECT_EQ(sort_after_header_click(c.current, c.ascending, c.clicked), c.after) << static_cast<int>(c.clicked);
}

TEST(PaneRules, TypeAheadSearchesTheWholeListingAndNextWrapsToTheHead) {
  const auto listing = entries({"Alpha", "data", "Docs", "echo", "dump"});
  SelectedItems sel(true);
  sel.add(listing[3]);
  EXPECT_EQ(type_ahead_search(listing, sel, "d"), 1u);
  EXPECT_TRUE(sel.items().empty());  // cleared before the jump selects
  EXPECT_EQ(type_ahead_search(listing, sel, "do"), 2u);
  EXPECT_EQ(type_ahead_search(listing, sel, "x"), std::nullopt);
  struct Case {
    int selected;  // -1: none
    std::optional<std::size_t> next;
  } cases[] = {{-1, 1}, {1, 2}, {2, 4}, {4, 1}, {0, 1}};
  for (const Case& c : cases) {
    sel.clear();
    if (c.selected >= 0) sel.add(listing[c.selected]);
    EXPECT_EQ(type_ahead_next(listing, sel, "d"), c.next) << c.selected;
  }
  // The selected entry is gone from the listing: nothing is found, the selection stays.
  sel.clear();
  sel.add(entry("gone"));
  EXPECT_EQ(type_ahead_next(listing, sel, "d"), std::nullopt);
  // No match anywhere clears the selection.
  sel.clear();
  sel.add(listing[1]);
  EXPECT_EQ(type_ahead_next(listing, sel, "q"), std::nullopt);
  EXPECT_TRUE(sel.items().empty());
  EXPECT_EQ(jump_offset(4, 1000), 120);
  EXPECT_EQ(jump_offset(40, 300), 300);
  EXPECT_EQ(jump_offset(3, -5), 0);
}

TEST(PaneRules, TheTypeAheadBufferStepsOnARepeatAndExtendsOtherwise) {
  // Through the pane: d, d within 1.5 s selects the first d-entry, then the next;
  // d, 2 s, o searches "o".
  ui_core::FakeTimerFactory clock;
  testing::FakeSide side;
  side.listing.entries = entries({"apple", "Data", "docs", "dump", "omega"});
  FileManagerView view(side, clock, [](const QString& s) { return s; }, [] { return std::int64_t{500}; });
  EXPECT_EQ(view.typeAhead("d", 1000), 30);
  EXPECT_EQ(selected_names(side.selection), QStringList{"Data"});
  clock.advance(1000);
  EXPECT_EQ(view.typeAhead("d", 1000), 60);
  EXPECT_EQ(selected_names(side.selection), QStringList{"docs"});
  clock.advance(100);
  EXPECT_EQ(view.typeAhead("D", 1000), 90);
  clock.advance(100);
  EXPECT_EQ(view.typeAhead("d", 1000), 30);  // past the last, from the head again
  clock.advance(2000);
  EXPECT_EQ(view.typeAhead("o", 1000), 120);
  EXPECT_EQ(selected_names(side.selection), QStringList{"omega"});
  clock.advance(100);
  EXPECT_EQ(view.typeAhead("z", 1000), -1);  // "oz": no match
  EXPECT_TRUE(side.selection.items().empty());
  clock.advance(2000);
  EXPECT_EQ(view.typeAhead("d", 1000), 30);
  clock.advance(100);
  EXPECT_EQ(view.typeAhead("o", 1000), 60);  // "do"
}

TEST(PaneRules, ColumnsStartAtAShareOfTheWindowScaleWithItAndKeepTheMinimum) {
  ColumnWidths c;
  c.layout(1000);
  EXPECT_DOUBLE_EQ(c.name, 115);
  EXPECT_DOUBLE_EQ(c.modified, 115);
  EXPECT_DOUBLE_EQ(c.size, 115);
  EXPECT_DOUBLE_EQ(c.minimum, 115.0 / 3);
  EXPECT_TRUE(c.drag(ColumnWidths::Divider::nameModified, 40));
  EXPECT_DOUBLE_EQ(c.name, 155);
  EXPECT_DOUBLE_EQ(c.modified, 75);
  // Modified would be at or below the minimum: refused, nothing moves.
  EXPECT_FALSE(c.drag(ColumnWidths::Divider::nameModified, 75 - 115.0 / 3));
  EXPECT_FALSE(c.drag(ColumnWidths::Divider::modifiedSize, -(75 - 115.0 / 3) - 1));
  EXPECT_DOUBLE_EQ(c.modified, 75);
  EXPECT_TRUE(c.drag(ColumnWidths::Divider::modifiedSize, -20));
  EXPECT_DOUBLE_EQ(c.modified, 55);
  EXPECT_DOUBLE_EQ(c.size, 135);
  // 20 % wider: every width and the minimum 20 % wider; the same width changes nothing.
  c.layout(1200);
  EXPECT_DOUBLE_EQ(c.name, 155 * 1.2);
  EXPECT_DOUBLE_EQ(c.modified, 55 * 1.2);
  EXPECT_DOUBLE_EQ(c.size, 135 * 1.2);
  EXPECT_DOUBLE_EQ(c.minimum, 115.0 / 3 * 1.2);
  c.layout(1200);
  EXPECT_DOUBLE_EQ(c.name, 155 * 1.2);
}

TEST(PaneRules, RowTextsOfDrivesFoldersAndFiles) {
  const Entry drive = entry("C:", ui_models::kDriveEntryType, 999, 1'714'571'107);
  const Entry folder = entry("my  docs", 1, 4096, 1'714'571'107);
  const Entry file = entry("a b.txt", 4, 512, 1'714'571'107);
  EXPECT_EQ(row_modified(drive), " ");
  EXPECT_EQ(row_size(drive), "");
  EXPECT_EQ(row_size(folder), "");
  EXPECT_EQ(row_size(file), "512.00 B");
  EXPECT_EQ(row_size(entry("big", 4, 3 * 1024 * 1024)), "3.00 MB");
  const QString shown = QDateTime::fromSecsSinceEpoch(1'714'571'107).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
  EXPECT_EQ(row_modified(file), shown + "   ");
  EXPECT_FALSE(row_modified(file).contains(".000"));
  EXPECT_EQ(row_modified(entry("late", 4, 0, 253'402'300'800)), "");
  EXPECT_EQ(row_modified(entry("early", 4, 0, -1)), "");
  EXPECT_EQ(row_name(folder), QString("my\u00A0\u00A0docs"));
  EXPECT_EQ(row_name(file), QString("a\u00A0b.txt"));
}

}  // namespace
}  // namespace ui_files

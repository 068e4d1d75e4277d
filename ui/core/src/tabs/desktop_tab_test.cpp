// The tab bar's rules (labels, what shows, out-of-sight tabs, closing, the wheel's
// debounce, the page cache), the main window's tab page, and both views offscreen.
#include <gtest/gtest.h>
#include <QDir>
#include <QQmlComponent>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "recording_core.hpp"
#include "ui_core/assets.hpp"
#include "ui_core/desktop_tab.hpp"
#include "windows/fake_windows.hpp"
#include "window_fixture.hpp"
#include "view_testing.hpp"

namespace ui_core {
namespace {

using testing::process_until;

// The label is the alias, or the id when the alias is empty, followed by "@" and the hostname
// unless the first part already contains it. A hostname that is missing, empty or not a string (7)
// leaves the first part alone, as does an unreadable record. Markup in a hostname stays in the
// label as it came, so a view has to show it as plain text.
TEST(DesktopTabLabel, AliasIdAndHostname) {
  const QString rec = R"({"info":{"hostname":"office-mac"}})";
  struct Case {
    const char* alias;
    QString record;
    const char* want;
  } cases[] = {
      {"Office", rec, "Office@office-mac"},
      {"My Office-Mac", rec, "My Office-Mac"},  // contained, ignoring case
      {"", rec, "123456789@office-mac"},
      {"", R"({"info":{"hostname":""}})", "123456789"},
      {"", R"({"info":{}})", "123456789"},
      {"", R"({"info":{"hostname":7}})", "123456789"},
      {"Office", "", "Office"},           // no record
      {"Office", "{not json", "Office"},  // a record that cannot be read
      {"", R"({"info":{"hostname":"<b>x</b>"}})", "123456789@<b>x</b>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(getDesktopTabLabel("123456789", c.alias, c.record), c.want) << c.alias << " " << c.record.toStdString();
}

TEST(TabbarGlyphs, DrawnInTheAskedColourAndOnlyByPlainName) {
  AssetImages images;
  // Counts pixels with alpha above 200 of 255, so faint edge pixels do not pass for a drawn glyph.
  // A null image has no rows and counts 0, which is also what the bad names below must give.
  auto opaque = [](const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 200;
    return n;
  };
  for (const char* name : {"add", "settings", "close", "dropdown", "home", "home-outline", "build", "build-outline"}) {
    // The colour travels in a query string, where "#" has to be written as %23: a bare "#" would
    // start the fragment of a URL.
    const QImage img = images.requestImage(QStringLiteral("tabbar/") + name + "?color=%23ff0000", nullptr, QSize(24, 24));
    EXPECT_GT(opaque(img), 10) << name;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QRgb p = img.pixel(x, y);
        // Partly covered edge pixels carry a lower alpha and may come back rounded, so the colour
        // is compared on fully opaque ones alone. QRgb is ordered alpha, red, green, blue:
        // 0xFFFF0000 is opaque red.
        if (qAlpha(p) == 255) {
          EXPECT_EQ(p, 0xFFFF0000u) << name;
        }
      }
  }
  // The two forms of a tab icon differ.
  EXPECT_NE(images.requestImage("tabbar/home", nullptr, QSize(24, 24)),
            images.requestImage("tabbar/home-outline", nullptr, QSize(24, 24)));
  // A path that climbs out, an empty name, an unknown one and one in the wrong case must all draw
  // nothing; "Add" fails although "add" exists.
  for (const char* bad : {"tabbar/../icon", "tabbar/", "tabbar/none", "tabbar/Add"})
    EXPECT_EQ(opaque(images.requestImage(bad, nullptr, QSize(24, 24))), 0) << bad;
}

// The key doubles as the label, so tests can find a tab by either. An empty on_close leaves the
// closing to the bar, which then removes the tab itself.
TabInfo bar_tab(const QString& key, std::function<void()> on_close = {}, bool closable = true) {
  TabInfo t;
  t.key = t.label = key;
  t.onClose = std::move(on_close);
  t.closable = closable;
  return t;
}

// Sets up a recording core, a clock that moves when a test calls advance(), and a window,
// controller and bar made by open(). A test puts its core answers in place before the step that
// reads them, and may call open() again for a fresh set.
struct TabBar : ::testing::Test {
  testing::RecordingCore core;
  FakeTimerFactory timers;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<DesktopTabController> c;
  std::unique_ptr<DesktopTab> bar;
  // The tabs, named t1, t2 and so on, are in the controller before the bar is built, so the bar
  // starts with them; tabs added later reach it as changes.
  void open(DesktopTabType type, int tabs, DesktopTabOptions o = {}) {
    t = std::make_unique<testing::TestWindow>("remote", 1, &timers);
    c = std::make_unique<DesktopTabController>(type, timers);
    for (int i = 0; i < tabs; ++i) c->add(bar_tab(QStringLiteral("t%1").arg(i + 1)));
    bar = std::make_unique<DesktopTab>(*t->w, *c, std::move(o));
  }
  // The bar was built on references to the window and the controller, so it goes first and the
  // window last.
  void TearDown() override {
    bar.reset();
    c.reset();
    t.reset();
  }
};

TEST_F(TabBar, TheLabelGetterReadsTheAliasAndPeerRecordOfTheCore) {
  open(DesktopTabType::remoteScreen, 0);
  // An answer is keyed by the call's name and its first argument, here the peer id. The option
  // name is not part of the key, so the test reads it from the recorded call instead.
  core.answers["mainGetPeerOptionSync:123456789"] = ui_abi::Value{std::string("Office")};
  core.answers["mainGetPeerSync:123456789"] =
      ui_abi::Value{std::string(R"({"info":{"hostname":"office-mac"}})")};
  EXPECT_EQ(tablabelGetter(*t->w, "123456789"), "Office@office-mac");
  EXPECT_EQ(core.calls_of("mainGetPeerOptionSync").at(0).text(1), "alias");
}

// A main or install bar with one tab hides its strip, while a session bar shows even a single tab.
// Tabs are 27 high on main and install bars and 28 on the session bars here; the bar itself stays
// 28 high in every row.
TEST_F(TabBar, WhichTabsTheStripShowsAndTheBarsHeight) {
  struct Case {
    DesktopTabType type;
    int tabs;
    bool strip;
    double tab_height;
  } cases[] = {
      {DesktopTabType::main, 1, false, 27},
      {DesktopTabType::main, 2, true, 27},
      {DesktopTabType::install, 1, false, 27},
      {DesktopTabType::remoteScreen, 1, true, 28},
      {DesktopTabType::terminal, 3, true, 28},
  };
  for (const Case& k : cases) {
    open(k.type, k.tabs);
    EXPECT_EQ(bar->stripVisible(), k.strip) << tab_type_text(k.type).toStdString();
    EXPECT_EQ(bar->tabHeight(), k.tab_height);
    EXPECT_EQ(bar->barHeight(), 28);
  }
  // Works on the window of the last row, the terminal one with three tabs: fullscreen takes the
  // whole bar away, and its height drops from 28 to 0 so that the page can use the space.
  t->w->state().setFullscreen(true, false);
  EXPECT_FALSE(bar->barVisible());
  EXPECT_EQ(bar->barHeight(), 0);
}

TEST_F(TabBar, TabsLessThanThreeQuartersVisibleGoToTheDropDown) {
  DesktopTabOptions o;
  // The getter turns a key into the text of a drop-down entry. The number before it is the tab's
  // place in the bar counted from one, not its place in the list: t3 is the sole entry and still
  // reads "3.".
  o.labelGetter = [](const QString& key) { return QStringLiteral("peer ") + key; };
  open(DesktopTabType::remoteScreen, 3, o);
  const QVariantList lefts{0, 100, 200}, widths{100, 100, 100};
  // The arguments are the tabs' left edges, their widths, the scroll offset and the viewport
  // width. Here 0 to 180 is in view: t2 spans 100 to 200 and shows 80 of 100, enough to stay,
  // while t3 starts at 200 and shows nothing.
  bar->stripGeometry(lefts, widths, 0, 180);  // the second tab 80 % visible
  EXPECT_EQ(bar->invisibleTabKeys(), QStringList{"t3"});
  ASSERT_TRUE(bar->dropDownVisible());
  const QVariantList entries = bar->dropDownEntries();
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(entries[0].toMap().value("text").toString(), "3. peer t3");

  bar->stripGeometry(lefts, widths, 0, 170);  // 70 %
  // The list is not in tab order: t3 went out of sight first and stands before t2, which joined it
  // with this call.
  EXPECT_EQ(bar->invisibleTabKeys(), (QStringList{"t3", "t2"}));
  // With the offset at 120 the view covers 120 to 300. t1 ends at 100 and is gone, t2 shows 80 of
  // its 100 and t3 shows completely, so both leave the list and t1 enters it.
  bar->stripGeometry(lefts, widths, 120, 180);  // scrolled: the first 0 %, the rest whole
  EXPECT_EQ(bar->invisibleTabKeys(), QStringList{"t1"});
  EXPECT_EQ(bar->dropDownEntries()[0].toMap().value("text").toString(), "1. peer t1");

  bar->chooseDropDown("t1");
  EXPECT_EQ(c->selected(), 0);
  // No new geometry is reported after the removal, so the list has to drop the key by itself;
  // otherwise the drop-down would offer a tab that no longer exists.
  c->remove(0);  // a key whose tab is gone leaves the list
  EXPECT_TRUE(bar->invisibleTabKeys().isEmpty());
  EXPECT_FALSE(bar->dropDownVisible());
}

// Three things must hold: a bar type that offers the drop-down, more than one tab, and a tab that
// is mostly hidden. At a viewport of 120 the second tab shows 20 of 100, which is enough for
// remote, file transfer and connection manager bars but not for terminal or main ones. A lone tab
// half out of sight brings no drop-down.
TEST_F(TabBar, TheDropDownOnlyOnSessionBarsWithSeveralTabsOutOfSight) {
  struct Case {
    DesktopTabType type;
    int tabs;
    double viewport;
    bool shown;
  } cases[] = {
      {DesktopTabType::remoteScreen, 2, 200, false},  // both whole
      {DesktopTabType::remoteScreen, 2, 120, true},
      {DesktopTabType::fileTransfer, 2, 120, true},
      {DesktopTabType::cm, 2, 120, true},
      {DesktopTabType::terminal, 2, 120, false},
      {DesktopTabType::main, 2, 120, false},
      {DesktopTabType::remoteScreen, 1, 50, false},  // a single tab
  };
  for (const Case& k : cases) {
    open(k.type, k.tabs);
    bar->stripGeometry({0, 100}, {100, 100}, 0, k.viewport);
    EXPECT_EQ(bar->dropDownVisible(), k.shown) << tab_type_text(k.type).toStdString() << " " << k.tabs;
  }
}

TEST_F(TabBar, ClosingRunsTheTabsOwnCloseOrRemovesIt) {
  open(DesktopTabType::remoteScreen, 2);
  int closes = 0;
  // This tab's callback counts and does nothing else. The tab therefore stays after close(2): a
  // tab with its own close is responsible for its own removal.
  c->add(bar_tab("own", [&] { ++closes; }));
  bar->close(2);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(c->length(), 3);  // only the callback ran
  // t1 has no callback, so the bar removes it and t2 moves down to index 0.
  bar->close(0);
  ASSERT_EQ(c->length(), 2);
  EXPECT_EQ(c->tabs()[0].key, "t2");
  bar->closeDropDown("t2");  // no close of its own: the drop-down's close does nothing
  EXPECT_EQ(c->length(), 2);
  // An index past the end is ignored, so a late click on a row that has just gone does no harm.
  bar->close(7);  // out of range
  EXPECT_EQ(c->length(), 2);
}

// The close button needs both a hover and a closable tab: row 3 reports the hover but never offers
// the button. Row 0 is neither selected nor hovered at first, so it starts without one.
TEST_F(TabBar, HoverShowsTheCloseButtonOfClosableTabsAndDividersSkipTheSelected) {
  open(DesktopTabType::remoteScreen, 3);
  c->add(bar_tab("fixed", {}, false));
  c->jumpTo(1);
  auto role = [&](int row, int r) { return bar->data(bar->index(row), r).toBool(); };
  EXPECT_FALSE(role(0, DesktopTab::ShowCloseRole));
  bar->setHovered(0, true);
  EXPECT_TRUE(role(0, DesktopTab::ShowCloseRole));
  bar->setHovered(3, true);
  EXPECT_TRUE(role(3, DesktopTab::HoveredRole));
  EXPECT_FALSE(role(3, DesktopTab::ShowCloseRole));
  bar->setHovered(0, false);
  EXPECT_FALSE(role(0, DesktopTab::ShowCloseRole));
  // Selected 1: no divider after it nor after the tab before it.
  const bool dividers[] = {false, false, true, true};
  // With tab 1 selected, rows 0 and 1 have no divider because it would touch the selected tab on
  // either side. Rows 2 and 3 keep theirs, the last tab included.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(role(i, DesktopTab::ShowDividerRole), dividers[i]) << i;
  // Hover stays with its tab when another one is added.
  bar->setHovered(2, true);
  c->add(bar_tab("t9"));
  EXPECT_TRUE(role(2, DesktopTab::HoveredRole));
}

TEST_F(TabBar, AnAddedTabIsInsertedAloneAndItsPageAppendedToTheCache) {
  open(DesktopTabType::remoteScreen, 0);
  // The pages are plain objects on the test's stack, so neither the controller nor the bar may
  // delete them.
  QObject p1, p2, p3;
  TabInfo a = bar_tab("a");
  a.page = &p1;
  c->add(a);
  // The spies are attached after the first tab, so they count the second add alone. It must arrive
  // as one inserted row: a model reset would make a view rebuild its delegates for the existing
  // tabs as well.
  QSignalSpy resets(bar.get(), &QAbstractItemModel::modelReset);
  QSignalSpy inserts(bar.get(), &QAbstractItemModel::rowsInserted);
  TabInfo b = bar_tab("b");
  b.page = &p2;
  c->add(b);
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(inserts.size(), 1);
  EXPECT_EQ(bar->rowCount(), 2);
  EXPECT_EQ(bar->pageObjects(), (QList<QObject*>{&p1, &p2}));
  // The same count keeps the cached list.
  c->remove(1);
  TabInfo b2 = bar_tab("b2");
  b2.page = &p3;
  // This read is what refreshes the cache, which is renewed when the number of tabs differs from
  // the cached one. Going from two tabs to one and back to two without a read in between would
  // still give p1 and p2.
  bar->pageObjects();  // one tab: rebuilt
  c->add(b2);
  EXPECT_EQ(bar->pageObjects(), (QList<QObject*>{&p1, &p3}));
}

// The page list is read at length one, then the tab is swapped for another, so the length is one
// again. The connection manager's bar returns the new page p2; a remote bar compares lengths, sees
// no change and still returns p1.
TEST_F(TabBar, ConnectionManagerBarsRebuildTheirPagesEveryTime) {
  QObject p1, p2;
  for (DesktopTabType type : {DesktopTabType::cm, DesktopTabType::remoteScreen}) {
    open(type, 0);
    TabInfo a = bar_tab("a");
    a.page = &p1;
    c->add(a);
    EXPECT_EQ(bar->pageObjects(), QList<QObject*>{&p1});
    // The list is replaced by one of the same length with another page.
    c->clear();
    TabInfo b = bar_tab("b");
    b.page = &p2;
    c->add(b);
    EXPECT_EQ(bar->pageObjects(), QList<QObject*>{type == DesktopTabType::cm ? &p2 : &p1});
  }
}

// Each turn restarts a 50 ms wait. The turn at 0 ms is dropped by the one at 30 ms, nothing has
// happened at 79 ms, and the scroll comes at 80 ms with the delta of the last turn alone, not the
// sum.
TEST_F(TabBar, OnlyTheLastWheelTurnOfABurstScrolls) {
  open(DesktopTabType::remoteScreen, 3);
  QSignalSpy scrolls(bar.get(), &DesktopTab::scrollTo);
  bar->wheel(10, 4, true);
  timers.advance(30);
  bar->wheel(10, 8, true);
  timers.advance(49);
  EXPECT_EQ(scrolls.size(), 0);
  timers.advance(1);
  ASSERT_EQ(scrolls.size(), 1);
  EXPECT_EQ(scrolls[0][0].toDouble(), 30);  // 10 + 2.5 * 8
  bar->wheel(0, 8, false);                  // nothing to scroll
  timers.advance(100);
  EXPECT_EQ(scrolls.size(), 1);
}

TEST_F(TabBar, ARightPressOnATabOpensItsMenuAtThePointer) {
  std::vector<QString> keys;
  std::function<void()> close_first;
  int renamed = 0;
  DesktopTabOptions o;
  o.tabMenuBuilder = [&](const QString& k, std::function<void()> close) {
    keys.push_back(k);
    // Each menu is handed its own close function. Keeping the first one lets the test call it
    // later, when another menu has taken its place.
    if (!close_first) close_first = close;
    return std::vector<MenuEntry>{{"Rename", [&] { ++renamed; }}, {"Pin", [] {}, false}};
  };
  open(DesktopTabType::terminal, 2, o);
  // The menu belongs to the window rather than to the bar: both ways of asking must give the same
  // object, which is why one menu can replace another.
  RightMenu& menu = rightMenuOf(*t->w);
  EXPECT_EQ(bar->rightMenu(), &menu);
  bar->secondaryPress(1, QPointF(40, 12));
  EXPECT_EQ(keys, std::vector<QString>{"t2"});
  ASSERT_TRUE(menu.open());
  EXPECT_EQ(menu.position(), QPointF(40, 12));
  EXPECT_EQ(menu.entries().size(), 2);
  // A disabled entry neither runs its action nor closes the menu; an enabled one does both.
  menu.choose(1);  // disabled
  EXPECT_TRUE(menu.open());
  menu.choose(0);
  EXPECT_EQ(renamed, 1);
  EXPECT_FALSE(menu.open());

  // One at a time: a later menu replaces the first, whose close leaves it open.
  bar->secondaryPress(0, QPointF(5, 5));
  EXPECT_EQ(menu.position(), QPointF(5, 5));
  close_first();
  EXPECT_TRUE(menu.open());
  // It closes by itself after five minutes.
  timers.advance(RightMenu::kCloseAfterMs - 1);
  EXPECT_TRUE(menu.open());
  timers.advance(1);
  EXPECT_FALSE(menu.open());
  // Without a builder no menu opens.
  open(DesktopTabType::remoteScreen, 2);
  bar->secondaryPress(0, QPointF(1, 1));
  EXPECT_FALSE(rightMenuOf(*t->w).open());
}

// Two taps less than 500 ms apart toggle the window: 499 counts, exactly 500 does not. A tap that
// completes a pair also starts the next, so three taps 200 ms apart maximise and then restore.
// Without showMaximize the taps do nothing.
TEST_F(TabBar, TapsOnTheEmptyBarWithinTheDoubleClickTimeToggleMaximise) {
  core.answers["getDoubleClickTime"] = ui_abi::Value{std::int32_t{500}};
  struct Case {
    bool showMaximize;
    std::vector<int> gaps;  // ms before each tap after the first
    std::vector<bool> maximized;  // after each tap
  } cases[] = {
      {true, {200, 200}, {false, true, false}},
      {true, {600, 499}, {false, false, true}},
      {true, {500}, {false, false}},
      {false, {100, 100}, {false, false, false}},  // the connection manager's bar
  };
  for (const Case& k : cases) {
    DesktopTabOptions o;
    o.showMaximize = k.showMaximize;
    open(DesktopTabType::remoteScreen, 1, o);
    testing::FakeWindowSystem sys;
    bar->set_window(&sys, 0);
    std::vector<bool> got;
    bar->emptyBarTap();
    got.push_back(sys.fake(0)->maximized);
    for (int gap : k.gaps) {
      timers.advance(gap);
      bar->emptyBarTap();
      got.push_back(sys.fake(0)->maximized);
    }
    EXPECT_EQ(got, k.maximized) << k.gaps[0];
    // The window's own state has to follow what the window system was told, or the two would
    // disagree about the next toggle.
    EXPECT_EQ(t->w->state().isMaximized(), k.maximized.back());
  }
}

TEST_F(TabBar, AnIncomingOnlyMainWindowOnItsHomeTabIgnoresTaps) {
  core.answers["getDoubleClickTime"] = ui_abi::Value{std::int32_t{500}};
  core.answers["isIncomingOnly"] = ui_abi::Value{true};
  t = std::make_unique<testing::TestWindow>("main", 0, &timers);
  // The controller is given to the window here instead of using the fixture's open(), so that the
  // window's own tabs tell whether its home tab is selected.
  t->w->set_tabs(std::make_unique<DesktopTabController>(DesktopTabType::main, timers));
  t->w->tabs()->add(bar_tab("Home"));
  DesktopTab home_bar(*t->w, *t->w->tabs());
  testing::FakeWindowSystem sys;
  home_bar.set_window(&sys, 0);
  home_bar.emptyBarTap();
  timers.advance(100);
  home_bar.emptyBarTap();
  EXPECT_FALSE(sys.fake(0)->maximized);
  t->w->tabs()->add(bar_tab("Settings"));  // selected: not the home page any more
  // No time has passed since the last ignored tap. Had that tap been remembered, this one would
  // maximise and the next, 100 ms later, would restore; ending maximised shows that ignored taps
  // leave no trace.
  home_bar.emptyBarTap();
  timers.advance(100);
  home_bar.emptyBarTap();
  EXPECT_TRUE(sys.fake(0)->maximized);
}

TEST_F(TabBar, PansMoveTheWindowAndAddButtonCallsTheMainWindow) {
  open(DesktopTabType::remoteScreen, 1);
  bar->emptyBarPanStart();  // no window yet: nothing
  testing::FakeWindowSystem sys;
  // The bar gets id 4 before that window exists. Created windows are numbered from 1, as 0 is
  // there from the start, so four calls are needed to reach 4. The log is then cleared to leave
  // the pan's entries alone.
  bar->set_window(&sys, 4);
  sys.createWindow("{}");
  sys.createWindow("{}");
  sys.createWindow("{}");
  sys.createWindow("{}");
  sys.log.clear();
  bar->emptyBarPanStart();
  bar->emptyBarPanEnd();
  EXPECT_EQ(sys.log, (QStringList{"drag 4", "movable 4 0"}));
  std::vector<std::pair<std::int64_t, QString>> calls;
  // Stands in for the main window, which has id 0. The caller's id must be that of the bar's
  // window, 4, and the call carries no argument.
  sys.bus().set_handler(0, [&](std::int64_t caller, const QString& method, const QJsonValue& arg) {
    calls.emplace_back(caller, method);
    EXPECT_TRUE(arg.isNull());
    return QtFuture::makeReadyFuture(QJsonValue());
  });
  bar->addButtonTap();
  // The call may be delivered through the event loop, so the test waits for it rather than reading
  // the list at once.
  ASSERT_TRUE(process_until([&] { return !calls.empty(); }));
  EXPECT_EQ(calls[0], (std::pair<std::int64_t, QString>{4, "main_window_on_top"}));
}

// Builds the main window's tab page with two makers, one for the home page and one for settings.
// Answers that shape the page, such as isIncomingOnly, are set before open().
struct MainTabPage : ::testing::Test {
  testing::RecordingCore core;
  FakeTimerFactory timers;
  std::unique_ptr<testing::TestWindow> t;
  std::unique_ptr<DesktopTabPage> page;
  int settings_made = 0;
  void open(bool product = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(product ? "" : "Y")};
    t = std::make_unique<testing::TestWindow>("main", 0, &timers);
    page = std::make_unique<DesktopTabPage>(
        *t->w, [] { return new QObject; },
        [this](const QString& initial) {
          // Counts how often a settings page is made and keeps the requested section in
          // objectName, so a test can see which request made the page.
          ++settings_made;
          auto* o = new QObject;
          o->setObjectName(initial);
          return o;
        });
  }
  // The page holds a reference to the window and takes its registration back when it goes, so it
  // must go before the window.
  void TearDown() override {
    page.reset();
    t.reset();
  }
  // Valid while the page and its controller exist: tab() turns null once the window drops its
  // controller, and this would then dereference null.
  DesktopTab& bar() { return *qobject_cast<DesktopTab*>(page->tab()); }
};

TEST_F(MainTabPage, HomeAloneThenOneSettingsTabThatClosesBackToHome) {
  open();
  EXPECT_EQ(t->w->tabs(), page->controller());
  EXPECT_FALSE(bar().stripVisible());
  EXPECT_TRUE(page->settingsIconVisible());
  EXPECT_EQ(bar().data(bar().index(0), DesktopTab::LabelRole).toString(), "Home");
  EXPECT_TRUE(bar().data(bar().index(0), DesktopTab::ToolTipRole).toString().isEmpty());
  page->onAddSetting();
  // Settings is already open, so this selects the existing tab and makes no second page. The
  // request for "about" does not reach the maker: objectName keeps "general", the section used
  // when none is named.
  page->onAddSetting("about");
  ASSERT_EQ(page->controller()->length(), 2);
  EXPECT_EQ(settings_made, 1);
  EXPECT_EQ(page->controller()->selected(), 1);
  EXPECT_EQ(page->controller()->widget("Settings")->objectName(), "general");
  EXPECT_TRUE(bar().stripVisible());
  bar().setHovered(0, true);
  // Home is hovered yet shows no close button, since it is the one tab the main window must keep.
  EXPECT_FALSE(bar().data(bar().index(0), DesktopTab::ShowCloseRole).toBool());  // Home stays
  bar().close(1);
  EXPECT_EQ(page->controller()->length(), 1);
  EXPECT_EQ(page->controller()->selected(), 0);
  page.reset();
  EXPECT_EQ(t->w->tabs(), nullptr);  // the registration goes with the page
}

TEST_F(MainTabPage, AnIncomingOnlyBuildHidesTheIconAndSizesTheWindowByTab) {
  core.answers["isIncomingOnly"] = ui_abi::Value{true};
  open();
  testing::FakeWindowSystem sys;
  // The hook is called when a size is to be set, so it may be put in place after the page has been
  // built.
  page->window_controller = [&] { return sys.controller(0); };
  EXPECT_FALSE(page->settingsIconVisible());
  EXPECT_TRUE(sys.log.isEmpty());  // creation resizes nothing
  page->onAddSetting();
  // Settings gets a resizable 768x600 window; going back to Home shrinks it to 282x338 and fixes
  // that size. The log holds the sizes, while the resizable flag is read from the fake window.
  EXPECT_EQ(sys.log, QStringList{"size 0 768x600"});
  EXPECT_TRUE(sys.fake(0)->resizable);
  bar().tap(0);
  EXPECT_EQ(sys.log.back(), "size 0 282x338");
  EXPECT_FALSE(sys.fake(0)->resizable);
}

TEST_F(MainTabPage, DisabledSettingsHideTheIcon) {
  core.answers["isDisableSettings"] = ui_abi::Value{true};
  open();
  EXPECT_FALSE(page->settingsIconVisible());
}

TEST_F(MainTabPage, OnAddSettingWithoutARegisteredControllerChangesNothing) {
  open();
  // The window owns the controller it was given, so dropping it ends the controller and everything
  // built on it. The page outlives them, its accessors turn null, and onAddSetting must check
  // before it makes a page.
  t->w->set_tabs(nullptr);  // the window drops its controller: the bar goes with it
  EXPECT_EQ(page->controller(), nullptr);
  EXPECT_EQ(page->tab(), nullptr);
  EXPECT_EQ(page->homePage(), nullptr);
  page->onAddSetting();
  EXPECT_EQ(settings_made, 0);
}

// ---- The views, offscreen ----

constexpr const char* kPageQml = R"(
import QtQuick
import Quillon.Core
Item { anchors.fill: parent; property var model
  DesktopTabPageView { anchors.fill: parent; page: parent.model } }
)";

constexpr const char* kBarQml = R"(
import QtQuick
import Quillon.Core
Item { anchors.fill: parent; property var model
  DesktopTabView { anchors.fill: parent; tab: parent.model } }
)";

// Has no size of its own, so the view showing it must give it one. The name is plain text and
// markup in it stays visible.
constexpr const char* kPlainPage = R"(
import QtQuick
Rectangle { color: "#4060a0"; property string name
  Text { anchors.centerIn: parent; textFormat: Text.PlainText; color: "white"; text: parent.name } }
)";

// Returns the first visible item with exactly this name, or null. isVisible() is false as well
// when a parent is hidden, so an item inside a hidden bar is not found.
QQuickItem* tabs_find(QQuickItem* root, const QString& name) {
  for (QQuickItem* i : testing::all_items(root))
    if (i->objectName() == name && i->isVisible()) return i;
  return nullptr;
}

// Creation is split so that the model and the parent are in place before completeCreate() finishes
// the item; completion handlers then see both. Setting the parent item gives no ownership, so the
// caller deletes the result, and does so while the model still lives. If the markup does not load,
// its errors become test failures and null is returned.
QQuickItem* tabs_load(testing::TestWindow& t, const char* qml, QObject* model) {
  QQmlComponent comp(&t.w->engine());
  comp.setData(qml, QUrl("qrc:/test/view.qml"));
  auto* item = qobject_cast<QQuickItem*>(comp.beginCreate(t.w->engine().rootContext()));
  if (!item) {
    for (const auto& e : comp.errors()) ADD_FAILURE() << e.toString().toStdString();
    return nullptr;
  }
  item->setProperty("model", QVariant::fromValue(model));
  item->setParentItem(t.view->property("page").value<QQuickItem*>());
  comp.completeCreate();
  return item;
}

QObject* tabs_plain_page(testing::TestWindow& t, const QString& name) {
  QQmlComponent comp(&t.w->engine());
  comp.setData(kPlainPage, QUrl("qrc:/test/plain.qml"));
  QObject* o = comp.create();
  o->setProperty("name", name);
  return o;
}

TEST(TabViews, TheMainPageOpensAndClosesItsSettingsTab) {
  for (bool dark : {false, true}) {
    testing::RecordingCore core;
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    testing::TestWindow t;
    ASSERT_TRUE(t.show());
    DesktopTabPage page(*t.w, [&] { return tabs_plain_page(t, "home"); },
                        [&](const QString&) { return tabs_plain_page(t, "settings"); });
    QQuickItem* view = tabs_load(t, kPageQml, &page);
    ASSERT_TRUE(view);
    QQuickItem* icon = nullptr;
    ASSERT_TRUE(process_until([&] { return (icon = tabs_find(view, "settingsIcon")) != nullptr; }));
    EXPECT_FALSE(tabs_find(view, "tabStrip"));
    // The icon sits at the bar's right end.
    EXPECT_NEAR(icon->mapToScene(QPointF(icon->width(), 0)).x(), 720, 1);
    testing::click_item(t.view.get(), icon);
    ASSERT_TRUE(process_until([&] { return tabs_find(view, "tab:Settings") != nullptr; }));
    QQuickItem* settings = tabs_find(view, "tab:Settings");
    // The close button is shown on hover, so the pointer must rest on the tab before the button
    // can be found.
    QTest::mouseMove(t.view.get(), settings->mapToScene(QPointF(settings->width() / 2, 10)).toPoint());
    QQuickItem* close = nullptr;
    // Placed after the label once the row has laid it out.
    ASSERT_TRUE(process_until([&] {
      close = tabs_find(settings, "tabClose");
      return close && close->x() > 0;
    }));
    EXPECT_FALSE(tabs_find(tabs_find(view, "tab:Home"), "tabClose"));
    testing::save_screenshot(t.view.get(), dark ? "tabs-main-settings-dark" : "tabs-main-settings-light");
    testing::click_item(t.view.get(), close);
    // The controller changes within the click, but the strip disappears only after the view has
    // caught up, hence the wait. The length is checked again afterwards to show that Home was not
    // closed as well.
    EXPECT_EQ(page.controller()->length(), 1);
    ASSERT_TRUE(process_until([&] { return tabs_find(view, "tabStrip") == nullptr; }));
    EXPECT_EQ(page.controller()->length(), 1);
    delete view;
  }
}

TEST(TabViews, ProductLookShowsTheHomePageAlone) {
  testing::RecordingCore core;
  core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("")};
  testing::TestWindow t;
  ASSERT_TRUE(t.show());
  // The settings maker is left empty because this test never opens a Settings tab.
  DesktopTabPage page(*t.w, [&] { return tabs_plain_page(t, "home"); }, {});
  QQuickItem* view = tabs_load(t, kPageQml, &page);
  ASSERT_TRUE(view);
  auto* home = qobject_cast<QQuickItem*>(page.homePage());
  // The home page must take the full height of 480. A bar of 28 above it would leave 452.
  ASSERT_TRUE(process_until([&] { return home->isVisible() && home->height() == 480; }));
  EXPECT_FALSE(tabs_find(view, "tabBar"));
  EXPECT_FALSE(tabs_find(view, "settingsIcon"));
  delete view;
}

TEST(TabViews, AStripTooNarrowForItsTabsOffersTheOnesOutOfSight) {
  testing::RecordingCore core;
  core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("Y")};
  testing::TestWindow t("remote", 1);
  ASSERT_TRUE(t.show());
  t.view->resize(520, 300);
  DesktopTabController c(DesktopTabType::remoteScreen, t.w->timers());
  for (const char* name : {"123456789@office-mac", "987654321@<b>build</b>", "555000111@lab"}) {
    TabInfo i;
    i.key = i.label = name;
    i.page = tabs_plain_page(t, name);
    // The controller becomes the page's owner, so the page is freed with it at the end of the
    // test.
    i.page->setParent(&c);
    c.add(i);
  }
  DesktopTabOptions o;
  o.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
  DesktopTab bar(*t.w, c, o);
  QQuickItem* view = tabs_load(t, kBarQml, &bar);
  ASSERT_TRUE(view);
  QQuickItem* drop = nullptr;
  ASSERT_TRUE(process_until([&] { return (drop = tabs_find(view, "tabDropDown")) != nullptr; }));
  // The first two labels fit in 520 pixels well enough; the third shows less than three quarters
  // and goes to the drop-down.
  EXPECT_EQ(bar.invisibleTabKeys(), QStringList{"555000111@lab"});
  // Outside text verbatim.
  bool verbatim = false;
  for (QQuickItem* i : testing::all_items(view))
    if (i->objectName() == "tabLabel" && i->property("text").toString() == "987654321@<b>build</b>") verbatim = true;
  EXPECT_TRUE(verbatim);
  // Moves the selection off the third tab first, so that index 2 at the end can only come from the
  // chosen entry.
  c.jumpTo(0);
  testing::click_item(t.view.get(), drop);
  QQuickItem* entry = nullptr;
  // The drop-down opens outside the loaded view's item tree, so the search starts at the window's
  // content item. A width above 0 means that the entry has been laid out and can be clicked.
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* i : testing::all_items(t.view->contentItem()))
      if (i->objectName() == "dropEntry:555000111@lab" && i->isVisible()) entry = i;
    return entry != nullptr && entry->width() > 0;
  }));
  // The menu opens inside the window.
  EXPECT_LE(entry->mapToScene(QPointF(entry->width(), 0)).x(), 520);
  testing::save_screenshot(t.view.get(), "tabs-remote-overflow");
  testing::click_item(t.view.get(), entry);
  EXPECT_EQ(c.selected(), 2);
  delete view;
}

// Fills the bar's tail slot with an add button. It takes its tab from the bar by id, as a
// component in the slot is created apart from the outer item.
constexpr const char* kSessionBarQml = R"(
import QtQuick
import Quillon.Core
Item { anchors.fill: parent; property var model
  DesktopTabView { id: bar; anchors.fill: parent; tab: parent.model
    tail: Component { AddButton { tab: bar.tab } } } }
)";

// Unlike tabs_find, searches the whole window, so it reaches menus too, and skips items that still
// have no width.
QQuickItem* tabs_find_anywhere(testing::TestWindow& t, const QString& name) {
  for (QQuickItem* i : testing::all_items(t.view->contentItem()))
    if (i->objectName() == name && i->isVisible() && i->width() > 0) return i;
  return nullptr;
}

QPoint tabs_centre(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Moves 60 pixels to the right in steps of 10, which carries the pointer past the usual drag
// distance, so the gesture is taken as a drag and not as a tap.
void tabs_pan(QQuickWindow* view, QPoint from) {
  QTest::mousePress(view, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 6; ++i) QTest::mouseMove(view, from + QPoint(10 * i, 0));
  QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(60, 0));
}

TEST(TabViews, TheEmptyBarMaximisesOnADoubleClickAndMovesTheWindowOnAPan) {
  testing::RecordingCore core;
  core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("Y")};
  core.answers["getDoubleClickTime"] = ui_abi::Value{std::int32_t{500}};
  testing::TestWindow t("remote", 1);
  ASSERT_TRUE(t.show());
  DesktopTabController c(DesktopTabType::remoteScreen, t.w->timers());
  c.add(bar_tab("123456789"));
  DesktopTab bar(*t.w, c);
  testing::FakeWindowSystem sys;
  sys.createWindow("{}");
  bar.set_window(&sys, 1);
  std::vector<std::pair<std::int64_t, QString>> calls;
  sys.bus().set_handler(0, [&](std::int64_t caller, const QString& method, const QJsonValue&) {
    calls.emplace_back(caller, method);
    return QtFuture::makeReadyFuture(QJsonValue());
  });
  QQuickItem* view = tabs_load(t, kSessionBarQml, &bar);
  ASSERT_TRUE(view);
  QQuickItem* tab = nullptr;
  ASSERT_TRUE(process_until([&] { return (tab = tabs_find_anywhere(t, "tab:123456789")) != nullptr; }));
  // Right of the single tab and halfway down the 28-high bar, so a press here lands on empty bar.
  const QPoint empty(400, 14);
  // Taps and pans that start on a tab are the tab's.
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, tabs_centre(tab));
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, tabs_centre(tab));
  tabs_pan(t.view.get(), tabs_centre(tab));
  // Two clicks and a pan, all starting on the tab, would maximise and drag the window if they
  // leaked through to the bar.
  EXPECT_TRUE(sys.log.filter("drag").isEmpty());
  EXPECT_FALSE(sys.fake(1)->maximized);

  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, empty);
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, empty);
  ASSERT_TRUE(process_until([&] { return sys.fake(1)->maximized; }));
  EXPECT_TRUE(t.w->state().isMaximized());
  // Drops whatever maximising wrote, so the comparison below sees the pan alone.
  sys.log.clear();
  tabs_pan(t.view.get(), empty);
  ASSERT_TRUE(process_until([&] { return sys.log.size() >= 2; }));
  EXPECT_EQ(sys.log, (QStringList{"drag 1", "movable 1 0"}));

  QQuickItem* add = tabs_find_anywhere(t, "addButton");
  ASSERT_TRUE(add);
  QTest::mouseMove(t.view.get(), tabs_centre(add));
  testing::save_screenshot(t.view.get(), "tabs-session-add-button");
  EXPECT_EQ(add->property("message").toString(), "New Connection");
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, tabs_centre(add));
  ASSERT_TRUE(process_until([&] { return !calls.empty(); }));
  EXPECT_EQ(calls[0], (std::pair<std::int64_t, QString>{1, "main_window_on_top"}));
  // A click on the button that also counted as a bar tap could pair with an earlier tap and
  // restore the window.
  EXPECT_TRUE(sys.fake(1)->maximized) << "a button is no tap of the bar";
  delete view;
}

TEST(TabViews, ARightClickOnATabOpensItsMenuInsideTheWindow) {
  for (bool dark : {false, true}) {
    testing::RecordingCore core;
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("Y")};
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
    testing::TestWindow t("terminal", 2);
    ASSERT_TRUE(t.show());
    t.view->resize(520, 300);
    DesktopTabController c(DesktopTabType::terminal, t.w->timers());
    c.add(bar_tab("555000111"));
    c.add(bar_tab("<b>lab</b>"));
    QStringList chosen;
    DesktopTabOptions o;
    o.tabMenuBuilder = [&](const QString& key, std::function<void()>) {
      // The action runs after the builder has returned, so it holds its own copy of the key; the
      // list it writes to outlives the menu and is taken by reference.
      return std::vector<MenuEntry>{{"Rename " + key, [&chosen, key] { chosen << key; }},
                                    {"Pin", [] {}, false}};
    };
    DesktopTab bar(*t.w, c, o);
    QQuickItem* view = tabs_load(t, kBarQml, &bar);
    ASSERT_TRUE(view);
    QQuickItem* tab = nullptr;
    ASSERT_TRUE(process_until([&] { return (tab = tabs_find_anywhere(t, "tab:<b>lab</b>")) != nullptr; }));
    QTest::mouseClick(t.view.get(), Qt::RightButton, {}, tabs_centre(tab));
    QQuickItem *entry = nullptr, *pin = nullptr;
    // Once the menu is laid out: its second entry under the first.
    ASSERT_TRUE(process_until([&] {
      entry = tabs_find_anywhere(t, "menuEntry:Rename <b>lab</b>");
      pin = tabs_find_anywhere(t, "menuEntry:Pin");
      // Before layout the two entries can share a position, and a click on one would hit the
      // other. Waiting until the second lies below the first makes the click points reliable.
      return entry && pin && pin->y() >= entry->y() + entry->height();
    }));
    const QRectF shown = entry->mapRectToScene(QRectF(0, 0, entry->width(), entry->height()));
    EXPECT_GE(shown.left(), 0);
    EXPECT_LE(shown.right(), 520);
    EXPECT_GE(shown.top(), 0);
    bool plain = false;
    // Checks the format as well as the text: the string alone would match even if the item
    // rendered the markup.
    for (QQuickItem* i : testing::all_items(entry))
      if (i->property("text").toString() == "Rename <b>lab</b>") plain = i->property("textFormat").toInt() == Qt::PlainText;
    EXPECT_TRUE(plain);
    testing::save_screenshot(t.view.get(), dark ? "tabs-right-menu-dark" : "tabs-right-menu-light");
    QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, tabs_centre(pin));
    EXPECT_TRUE(rightMenuOf(*t.w).open()) << "a disabled entry does nothing";
    QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, tabs_centre(entry));
    EXPECT_EQ(chosen, QStringList{"<b>lab</b>"});
    ASSERT_TRUE(process_until([&] { return tabs_find_anywhere(t, "menuEntry:Pin") == nullptr; }));
    // A press outside closes it too.
    QTest::mouseClick(t.view.get(), Qt::RightButton, {}, tabs_centre(tabs_find_anywhere(t, "tab:555000111")));
    ASSERT_TRUE(process_until([&] { return tabs_find_anywhere(t, "menuEntry:Pin") != nullptr; }));
    // Well below the bar and the menu in a 520x300 window, so the press hits neither an entry nor
    // a tab.
    QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, QPoint(260, 250));
    EXPECT_TRUE(process_until([&] { return !rightMenuOf(*t.w).open(); }));
    delete view;
  }
}

}  // namespace
}  // namespace ui_core

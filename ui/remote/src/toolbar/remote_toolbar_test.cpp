// The session toolbar's rules without a view, on a fake clock and hand-drawn frames,
// against a core that keeps the options: when it shows, the auto-collapse, the docking
// sync (single- and multi-edge, bounds, texts that are not numbers), a drag during a sync
// and a disposal during one, the drag's preview and commit, the cache, and the handle's
// icons and the close button.
#include <gtest/gtest.h>

#include <QUuid>

#include "manual_ticker.hpp"
#include "toolbar/toolbar_testing.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using E = ToolbarEdge;

// A hand-drawn frame source that leaves the bench's list when its toolbar goes.
struct FrameByHand : testing::ManualTicker {
  std::vector<FrameByHand*>* list = nullptr;
  ~FrameByHand() override {
    if (list) std::erase(*list, this);
  }
};

// The text the toolbar itself stores for a fraction, such as "1.0" for 1, so that comparisons
// match it letter for letter.
std::string dock_text(double f) { return toolbar_dock::fractionText(f).toStdString(); }

// One session to "peer" without a view, where time moves by hand: frame() runs the queued frame
// work, settle() delivers the bridge's answers and clock.advance() fires the timers. A toolbar
// from make() must go before its bench, because it uses the bench's state, session and ticker
// list.
struct Bench {
  testing::ToolbarCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 5, &clock};
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t.w);
  std::unique_ptr<ToolbarState> state;
  std::vector<FrameByHand*> tickers;
  // The page's side of the hover listener: the key it was set with and the callback, which a test
  // calls to move the pointer onto or off the picture.
  std::optional<int> hoverKey;
  std::function<void(bool)> hover;

  Bench() {
    ffi->id = QStringLiteral("peer");
    // Without this the first sync would return before reading anything, as no place is cached yet.
    ffi->ffiModel()->pi.isSet = true;
  }
  ~Bench() { core.hold = false; }
  std::unique_ptr<RemoteToolbar> make(QSizeF view = {1000, 600}) {
    // One state serves every toolbar of the bench, so a second one finds the flags already read.
    if (!state) state = std::make_unique<ToolbarState>(*t.w);
    ToolbarHooks hooks;
    hooks.setImageHoverListener = [this](int key, std::function<void(bool)> f) {
      hoverKey = key;
      hover = std::move(f);
    };
    hooks.clearImageHoverListener = [this](int key) {
      // The key must match, so a toolbar that goes late leaves the listener of a newer one in
      // place.
      if (hoverKey == key) {
        hoverKey.reset();
        hover = nullptr;
      }
    };
    hooks.ticker = [this] {
      auto ticker = std::make_unique<FrameByHand>();
      ticker->list = &tickers;
      tickers.push_back(ticker.get());
      return ticker;
    };
    // No area is passed, so no view is made; setViewSize below gives the docking sums a size to
    // work with.
    auto tb = std::make_unique<RemoteToolbar>(*t.w, QStringLiteral("peer"), *ffi, *state, std::move(hooks));
    tb->setViewSize(view);
    return tb;
  }
  // One frame of every toolbar's window, then the bridge's answers.
  void frame() {
    // Goes over a copy, so a ticker added during a tick does not upset the loop. One that is
    // switched off has nothing queued and is passed over.
    for (FrameByHand* tk : std::vector<FrameByHand*>(tickers))
      if (tk->on) tk->tick(std::chrono::microseconds(16000));
    settle();
  }
  void settle() {
    // Several rounds, because an answer can set off the next call: the sync asks for the fraction,
    // then drag-x, then perhaps the edge.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  void drain() {
    // Settling after each release lets the next chained read arrive before the loop looks again.
    // The limit of 100 ends a test whose calls would never run out.
    for (int i = 0; i < 100 && !core.held.empty(); ++i) {
      core.release_one();
      settle();
    }
  }
  bool until(const std::function<bool()>& done) { return process_until(done, std::chrono::seconds(5)); }
  // Tells an option that was never stored from one stored as an empty text.
  std::string peer(const char* key) { return core.peerOptions.count(key) ? core.peerOptions[key] : "<none>"; }
};

TEST(RemoteToolbarRules, ShowsOnceDockedAndTheFlagsAreReadUnlessHidden) {
  for (bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden" : "shown");
    Bench b;
    b.core.toggles["hide-toolbar"] = hidden;
    auto tb = b.make();
    // No frame has run, so neither the place nor the flags have been read.
    EXPECT_FALSE(tb->shown());
    EXPECT_FALSE(tb->dockingReady());
    b.frame();
    ASSERT_TRUE(b.until([&] { return b.state->initialized(); }));
    EXPECT_TRUE(tb->dockingReady());
    EXPECT_EQ(tb->shown(), !hidden);
    // The tab menu shows it again.
    b.state->switchHide(b.ffi->session());
    // The switch flips the flag in both rounds, so the toolbar that was shown is now hidden.
    EXPECT_EQ(tb->shown(), hidden);
  }
}

TEST(RemoteToolbarRules, WaitsForThePeerThenShowsAtTheRebuild) {
  Bench b;
  b.ffi->ffiModel()->pi.isSet = false;
  auto tb = b.make();
  b.frame();
  // The sync of the first frame returns early, with neither an entry nor the peer's information,
  // and a further frame does not bring it back.
  b.frame();
  EXPECT_FALSE(tb->dockingReady());
  EXPECT_FALSE(tb->shown());
  b.ffi->ffiModel()->pi.isSet = true;
  // The flip of isSet reaches rebuilt(), which only queues the sync; the next frame runs it.
  emit b.ffi->ffiModel()->changed();
  b.frame();
  ASSERT_TRUE(b.until([&] { return tb->dockingReady(); }));
  // Nothing is stored, so the toolbar falls back to the top edge and the middle.
  EXPECT_EQ(tb->edge(), E::Top);
  EXPECT_DOUBLE_EQ(tb->fraction(), 0.5);
}

TEST(RemoteToolbarRules, MadeAgainForTheSessionItShowsAtOnceWhereItWas) {
  Bench b;
  b.core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
  b.core.peerOptions["remote-menubar-edge"] = "right";
  b.core.peerOptions["remote-menubar-frac"] = "0.25";
  {
    // Goes at the end of this block, while its place stays in the window's cache.
    auto first = b.make();
    b.frame();
    ASSERT_TRUE(b.until([&] { return first->shown(); }));
    EXPECT_EQ(first->edge(), E::Right);
  }
  // The stored place changed meanwhile; the cache holds where it was.
  b.core.peerOptions["remote-menubar-edge"] = "left";
  auto again = b.make();
  // No frame has run for this toolbar: the place comes from the cache and the flags from the state
  // the first one filled.
  EXPECT_TRUE(again->shown());
  EXPECT_EQ(again->edge(), E::Right);
  EXPECT_DOUBLE_EQ(again->fraction(), 0.25);
  // Multi-edge docking turned off: the entry is outdated, the toolbar waits for its sync.
  b.core.localOptions["allow-multi-edge-toolbar-dock"] = "N";
  auto outdated = b.make();
  EXPECT_FALSE(outdated->dockingReady());
  b.frame();
  ASSERT_TRUE(b.until([&] { return outdated->dockingReady(); }));
  // The cached right edge and the stored left one both give way, as single-edge docking knows only
  // the top.
  EXPECT_EQ(outdated->edge(), E::Top);
}

// Each case stores texts, runs one sync and checks the place and what was written back.
// Single-edge docking writes its place each time; multi-edge docking takes it from the options and
// writes nothing. Bounds of 0.2 and 0.8 pull 0.95 down to 0.8 on the top edge but not on the right
// one, and crossed bounds, 0.9 and 0.1, are passed over, so 0.95 stays.
TEST(RemoteToolbarRules, SyncPlacesTheToolbarFromTheStoredTexts) {
  struct Case {
    const char* name;
    bool multi;
    // What the core holds before the sync: options of the peer, and options of this machine such
    // as the drag bounds.
    std::map<std::string, std::string> peer, local;
    E edge;
    double fraction;
    // What the sync writes back ("<none>": nothing).
    std::string writtenEdge, writtenFrac;
  } cases[] = {
      {"single-edge, from drag-x", false, {{"remote-menubar-drag-x", "0.3"}, {"remote-menubar-frac", "0.9"}, {"remote-menubar-edge", "left"}}, {}, E::Top, 0.3, "top", "0.3"},
      {"single-edge, nothing stored", false, {}, {}, E::Top, 0.5, "top", "0.5"},
      {"multi-edge, unknown edge", true, {{"remote-menubar-edge", "middle"}, {"remote-menubar-frac", "0.7"}}, {}, E::Top, 0.7, "<none>", "<none>"},
      {"multi-edge, left without a fraction", true, {{"remote-menubar-edge", "left"}, {"remote-menubar-drag-x", "0.2"}}, {}, E::Left, 0.5, "<none>", "<none>"},
      {"multi-edge, top without a fraction", true, {{"remote-menubar-drag-x", "0.2"}}, {}, E::Top, 0.2, "<none>", "<none>"},
      {"not a number", false, {{"remote-menubar-drag-x", "nan"}}, {}, E::Top, 0.5, "top", "0.5"},
      {"infinite", false, {{"remote-menubar-drag-x", "inf"}}, {}, E::Top, 0.5, "top", "0.5"},
      {"bounds on the top edge", false, {{"remote-menubar-drag-x", "0.95"}}, {{"remote-menubar-drag-left", "0.2"}, {"remote-menubar-drag-right", "0.8"}}, E::Top, 0.8, "top", "0.8"},
      {"bounds not on the sides", true, {{"remote-menubar-edge", "right"}, {"remote-menubar-frac", "0.95"}}, {{"remote-menubar-drag-left", "0.2"}, {"remote-menubar-drag-right", "0.8"}}, E::Right, 0.95, "<none>", "<none>"},
      {"crossed bounds", false, {{"remote-menubar-drag-x", "0.95"}}, {{"remote-menubar-drag-left", "0.9"}, {"remote-menubar-drag-right", "0.1"}}, E::Top, 0.95, "top", "0.95"},
      {"bounds that are no numbers", false, {{"remote-menubar-drag-x", "0.05"}}, {{"remote-menubar-drag-left", "nan"}, {"remote-menubar-drag-right", "x"}}, E::Top, 0.05, "top", "0.05"},
      {"whole numbers", false, {{"remote-menubar-drag-x", "1"}}, {}, E::Top, 1, "top", "1.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.core.peerOptions = c.peer;
    b.core.localOptions = c.local;
    // Set after the case's own map, which replaces all local options and would wipe it.
    b.core.localOptions["allow-multi-edge-toolbar-dock"] = c.multi ? "Y" : "";
    auto tb = b.make();
    b.frame();
    ASSERT_TRUE(b.until([&] { return tb->dockingReady(); }));
    // The place is applied before its writes are sent, so they need another turn to arrive.
    b.settle();
    EXPECT_EQ(tb->edge(), c.edge);
    EXPECT_DOUBLE_EQ(tb->fraction(), c.fraction);
    EXPECT_EQ(tb->multiEdgeDock(), c.multi);
    // Asks for the recorded call and not just the value, since a text the case stored itself would
    // otherwise pass for a write.
    const auto written = [&](const char* key) {
      return b.core.count("sessionPeerOption", key) ? b.peer(key) : std::string("<none>");
    };
    EXPECT_EQ(written("remote-menubar-edge"), c.writtenEdge);
    EXPECT_EQ(written("remote-menubar-frac"), c.writtenFrac);
  }
}

TEST(RemoteToolbarRules, MultiEdgeTurnedOnKeepsThePlaceAndWritesIt) {
  Bench b;
  b.core.peerOptions["remote-menubar-drag-x"] = "0.3";
  // Ignored at first, because single-edge docking does not read the edge; it is there to show that
  // the top comes from the mode.
  b.core.peerOptions["remote-menubar-edge"] = "bottom";
  auto tb = b.make();
  b.frame();
  ASSERT_TRUE(b.until([&] { return tb->dockingReady(); }));
  b.core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
  // With the stored texts gone, the place can only come from the cache entry, and any text found
  // at the end was written by the sync.
  b.core.peerOptions.clear();
  tb->rebuilt();
  b.frame();
  ASSERT_TRUE(b.until([&] { return tb->multiEdgeDock(); }));
  b.settle();
  EXPECT_EQ(tb->edge(), E::Top);
  EXPECT_DOUBLE_EQ(tb->fraction(), 0.3);
  EXPECT_EQ(b.peer("remote-menubar-edge"), "top");
  EXPECT_EQ(b.peer("remote-menubar-frac"), "0.3");
}

// The toolbar first docks at the top at 0.3, then a sync for multi-edge docking is caught with its
// first read unanswered. The drag must win over that sync in both rounds, and the mode change must
// still arrive afterwards.
TEST(RemoteToolbarRules, ADragDuringASyncDropsItsResultAndItRunsAgainAfter) {
  // The second step: a drag starts while the sync waits (`during`), or starts and ends.
  for (bool during : {true, false}) {
    SCOPED_TRACE(during ? "drag under way" : "drag over");
    Bench b;
    b.core.peerOptions["remote-menubar-drag-x"] = "0.3";
    auto tb = b.make();
    b.frame();
    ASSERT_TRUE(b.until([&] { return tb->shown(); }));
    // Multi-edge docking comes on; the page's rebuild syncs, and its reads wait.
    b.core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
    b.core.peerOptions["remote-menubar-edge"] = "bottom";
    b.core.hold = true;
    tb->rebuilt();
    b.frame();
    // The reads are chained, so only the first one is waiting.
    ASSERT_EQ(b.core.held.size(), 1u);
    tb->pointerDown({500, 10});
    tb->dragStart();
    tb->dragUpdate({700, 10});
    // In the second round dragging is already false when the answers come, and only the drag epoch
    // shows that the result is out of date.
    if (!during) tb->dragEnd();
    b.drain();
    // Dropped: still the single-edge place.
    EXPECT_FALSE(tb->multiEdgeDock());
    EXPECT_TRUE(tb->pendingDockingSync());
    if (during) {
      b.frame();
      EXPECT_EQ(b.core.held.size(), 0u);  // no rerun while dragging
      tb->dragEnd();
    }
    const double committed = tb->fraction();
    // Makes sure the drag really moved the toolbar, as the checks below would otherwise pass on
    // the old place.
    EXPECT_NE(committed, 0.3);
    b.core.hold = false;
    b.drain();
    // The drag ran while the toolbar was still in single-edge mode, so its commit stored drag-x
    // too, although the option was already on.
    EXPECT_EQ(b.peer("remote-menubar-drag-x"), dock_text(committed));
    b.frame();
    ASSERT_TRUE(b.until([&] { return tb->multiEdgeDock(); }));
    b.settle();
    // The rerun keeps the dragged place and writes it as the multi-edge one.
    EXPECT_FALSE(tb->pendingDockingSync());
    EXPECT_EQ(tb->edge(), E::Top);
    EXPECT_DOUBLE_EQ(tb->fraction(), committed);
    EXPECT_EQ(b.peer("remote-menubar-edge"), "top");
    EXPECT_EQ(b.peer("remote-menubar-frac"), dock_text(committed));
  }
}

TEST(RemoteToolbarRules, ADisposedToolbarAppliesAndWritesNothing) {
  Bench b;
  auto tb = b.make();
  b.core.hold = true;
  b.frame();
  // The sync has begun and waits for its first read, so the toolbar goes in the middle of it.
  ASSERT_FALSE(b.core.held.empty());
  ASSERT_TRUE(b.hoverKey);
  tb.reset();
  EXPECT_FALSE(b.hoverKey);
  // The answers come when nobody is left to use them; they must lead to neither a write nor a
  // cache entry.
  b.drain();
  EXPECT_EQ(b.core.count("sessionPeerOption", "remote-menubar-edge"), 0);
  EXPECT_TRUE(ToolbarDockingCache::of(*b.t.w).find(b.ffi->session()) == std::nullopt);
}

TEST(RemoteToolbarRules, DraggingAlongTheTopCommitsTheFractionEverywhere) {
  Bench b;
  b.core.localOptions["remote-menubar-drag-left"] = "0.1";
  b.core.localOptions["remote-menubar-drag-right"] = "0.9";
  auto tb = b.make();
  b.frame();
  ASSERT_TRUE(b.until([&] { return tb->shown(); }));
  // Without a view nothing is measured, so the size is given by hand.
  tb->measure({400, 60});
  // The unit spans 300 ... 700; the grip at 650 is 350 into it.
  tb->pointerDown({650, 50});
  tb->dragStart();
  EXPECT_TRUE(tb->previewShown());
  // Before any move the preview lies on the docked place: half of the free 1000 - 400 is 300.
  EXPECT_EQ(tb->previewRect(), QRectF(300, 0, 400, 60));
  tb->dragUpdate({800, 300});
  EXPECT_EQ(tb->previewEdge(), E::Top);
  // 800 - 350 puts the left end at 450, and 450 of the free 600 is 0.75.
  EXPECT_DOUBLE_EQ(*tb->previewFraction(), 0.75);
  EXPECT_EQ(tb->edge(), E::Top);
  EXPECT_DOUBLE_EQ(tb->fraction(), 0.5);  // until the commit
  tb->dragUpdate({2000, 300});
  // Far outside the view the fraction stops at the stored right bound, not at 1.
  EXPECT_DOUBLE_EQ(*tb->previewFraction(), 0.9);
  tb->dragEnd();
  b.settle();
  EXPECT_FALSE(tb->dragging());
  EXPECT_FALSE(tb->previewShown());
  EXPECT_DOUBLE_EQ(tb->fraction(), 0.9);
  EXPECT_EQ(b.peer("remote-menubar-edge"), "top");
  EXPECT_EQ(b.peer("remote-menubar-frac"), "0.9");
  // Single-edge docking reads this text first, so it has to follow the drag as well.
  EXPECT_EQ(b.peer("remote-menubar-drag-x"), "0.9");
  // A later session to the peer starts from there.
  Bench later;
  // The new bench has its own window and an empty cache, so the place can only come from the peer
  // options carried over. It has no stored bounds, which leaves 0.9 untouched.
  later.core.peerOptions = b.core.peerOptions;
  auto next = later.make();
  later.frame();
  ASSERT_TRUE(later.until([&] { return next->dockingReady(); }));
  EXPECT_DOUBLE_EQ(next->fraction(), 0.9);
}

TEST(RemoteToolbarRules, InMultiEdgeModeTheGripTakesItToTheLeftEdge) {
  Bench b;
  b.core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
  auto tb = b.make();
  b.frame();
  ASSERT_TRUE(b.until([&] { return tb->shown(); }));
  tb->measure({400, 60});
  tb->pointerDown({500, 30});
  tb->dragStart();
  tb->dragUpdate({30, 80});  // left 30, top 80 - 50: still on top
  EXPECT_EQ(tb->previewEdge(), E::Top);
  tb->dragUpdate({20, 300});
  EXPECT_EQ(tb->previewEdge(), E::Left);
  // Turned for the side: 60 x 400, the grab 200 along the toolbar, of 600 - 400.
  EXPECT_EQ(tb->previewRect().size(), QSizeF(60, 400));
  // 300 - 200 puts the top end at 100, half of the free 200.
  EXPECT_DOUBLE_EQ(*tb->previewFraction(), 0.5);
  tb->dragEnd();
  b.settle();
  EXPECT_EQ(tb->edge(), E::Left);
  EXPECT_EQ(b.peer("remote-menubar-edge"), "left");
  EXPECT_EQ(b.peer("remote-menubar-frac"), "0.5");
  // Multi-edge docking leaves drag-x alone, which keeps the single-edge place as it was.
  EXPECT_EQ(b.core.count("sessionPeerOption", "remote-menubar-drag-x"), 0);
  auto entry = ToolbarDockingCache::of(*b.t.w).find(b.ffi->session());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->edge, E::Left);
  // The mode in the entry is what lets a later toolbar tell whether it is outdated.
  EXPECT_TRUE(entry->multiEdgeDock);
}

TEST(RemoteToolbarRules, HandleStartWritesMissingBoundsBack) {
  Bench b;
  b.core.localOptions["remote-menubar-drag-left"] = "0.25";
  // This parses as a number but is not finite, so it counts as missing.
  b.core.localOptions["remote-menubar-drag-right"] = "inf";
  auto tb = b.make();
  // No frame is needed, because the constructor reads the bounds itself.
  b.settle();
  EXPECT_EQ(b.core.count("mainSetLocalOption", "remote-menubar-drag-left"), 0);
  EXPECT_EQ(b.core.count("mainSetLocalOption", "remote-menubar-drag-right"), 1);
  EXPECT_EQ(b.core.localOptions["remote-menubar-drag-right"], "1.0");
}

// Every case lets the countdown run its full length and differs only in what holds at the end. A
// pin, a pointer outside the picture or a drag is each enough to keep the toolbar open.
TEST(RemoteToolbarRules, CollapsesByItselfOnlyUnpinnedWithThePointerOnThePicture) {
  struct Case {
    const char* name;
    bool pinned, over, dragging;
    bool collapsed;
  } cases[] = {
      {"pointer on the picture", false, true, false, true},
      {"pinned", true, true, false, false},
      {"pointer outside", false, false, false, false},
      {"dragging", false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    if (c.pinned) b.core.answers["getLocalUiOption:remoteMenubarState"] = ui_abi::Value{std::string(R"({"pin":true})")};
    auto tb = b.make();
    b.frame();
    ASSERT_TRUE(b.until([&] { return tb->shown(); }));
    ASSERT_TRUE(b.hover);
    EXPECT_TRUE(tb->autoCollapsePending());  // the handle was drawn expanded
    // Entering starts the countdown again, and the fake clock has not moved, so all 5000 ms still
    // lie ahead.
    b.hover(true);
    if (!c.over) b.hover(false);
    // Starting a drag cancels the countdown altogether.
    if (c.dragging) tb->dragStart();
    // One millisecond short of the full time, to pin down the moment of the collapse and not just
    // the fact.
    b.clock.advance(4999);
    EXPECT_FALSE(tb->collapsed());
    b.clock.advance(1);
    EXPECT_EQ(tb->collapsed(), c.collapsed);
    // In memory only.
    EXPECT_EQ(b.core.count("sessionToggleOption", "collapse_toolbar"), 0);
  }
}

TEST(RemoteToolbarRules, EnteringThePictureRestartsTheCountdown) {
  Bench b;
  auto tb = b.make();
  b.frame();
  ASSERT_TRUE(b.until([&] { return tb->shown(); }));
  b.hover(true);
  b.clock.advance(3000);
  // Leaving does not restart the countdown; coming back on the next line does.
  b.hover(false);
  b.hover(true);
  b.clock.advance(3000);
  // 6000 ms after the first entry, past the time the old countdown would have ended, but only 3000
  // ms after the second.
  EXPECT_FALSE(tb->collapsed());
  b.clock.advance(2000);
  EXPECT_TRUE(tb->collapsed());
  // Expanded again by the handle: the handle drawn expanded counts again.
  tb->switchCollapse();
  EXPECT_FALSE(tb->collapsed());
  b.clock.advance(5000);
  // The pointer never left the picture after its second entry, so the countdown started by the
  // redrawn handle is enough.
  EXPECT_TRUE(tb->collapsed());
}

TEST(RemoteToolbarRules, CollapseArrowPointsToTheEdgeWhileExpanded) {
  struct Case {
    const char* edge;
    const char* expanded;
    const char* collapsed;
  } cases[] = {{"top", "chevron_up", "chevron_down"},
               {"right", "chevron_right", "chevron_left"},
               {"bottom", "chevron_down", "chevron_up"},
               {"left", "chevron_left", "chevron_right"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edge);
    Bench b;
    // Needed for every edge but the top, since single-edge docking would ignore the stored one.
    b.core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
    b.core.peerOptions["remote-menubar-edge"] = c.edge;
    auto tb = b.make();
    b.frame();
    ASSERT_TRUE(b.until([&] { return tb->shown(); }));
    EXPECT_EQ(tb->collapseIcon(), c.expanded);
    EXPECT_EQ(tb->collapseTooltip(), "Hide Toolbar");
    // Collapsing turns the arrow round but leaves the edge as it was, so each pair in the table
    // belongs to one docking place.
    tb->switchCollapse();
    EXPECT_EQ(tb->collapseIcon(), c.collapsed);
    EXPECT_EQ(tb->collapseTooltip(), "Show Toolbar");
  }
}

TEST(RemoteToolbarRules, PinButtonAndCloseButton) {
  Bench b;
  b.t.w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, b.clock));
  ui_core::TabInfo tab;
  // The key equals the id the toolbar was made with, so closing the connection finds this tab.
  tab.key = tab.label = QStringLiteral("peer");
  b.t.w->tabs()->add(tab);
  auto tb = b.make();
  // No frame has run: the pin works before the toolbar is docked or shown.
  EXPECT_EQ(tb->pinIcon(), "unpinned");
  EXPECT_EQ(tb->pinTooltip(), "Pin Toolbar");
  tb->switchPin();
  EXPECT_EQ(tb->pinIcon(), "pinned");
  EXPECT_EQ(tb->pinTooltip(), "Unpin Toolbar");
  // The note dialog cancelled the close: the tab stays.
  QPromise<bool> note;
  b.t.w->ask_note_on_close = [&](const QUuid&, ui_core::OverlayDialogManager&) {
    return std::optional<QFuture<bool>>(note.future());
  };
  // The question is still open here, so the toolbar must wait for the answer before it closes
  // anything.
  tb->closeSession();
  note.start();
  // True means that the user cancelled.
  note.addResult(true);
  note.finish();
  b.settle();
  EXPECT_EQ(b.t.w->tabs()->length(), 1);
  // No future at all: there is no note to ask for, so closing goes ahead directly.
  b.t.w->ask_note_on_close = [](const QUuid&, ui_core::OverlayDialogManager&) { return std::optional<QFuture<bool>>(); };
  tb->closeSession();
  EXPECT_TRUE(b.until([&] { return b.t.w->tabs()->length() == 0; }));
}

}  // namespace
}  // namespace ui_remote

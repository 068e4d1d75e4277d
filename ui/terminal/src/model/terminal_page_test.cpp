// A terminal tab's page over the recording core: the peer's one shared session counted by
// its pages, opening at once on a session another tab uses, the tab closed when the
// terminal ends, the focus once the view has a size, and the page's padding.
#include <gtest/gtest.h>

#include "model_fixture.hpp"
#include "session/session_testing.hpp"
#include "ui_core/tabs.hpp"
#include "ui_terminal/terminal_connections.hpp"
#include "ui_terminal/terminal_page.hpp"

namespace ui_terminal {
namespace page_test {

using testing::settle;

// Tests drive zero-delay timers by hand through the fake clock: work a page postpones happens when
// clock.advance(0) is called, not before.
struct Pages {
  testing::HoldingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t =
      std::make_unique<ui_core::testing::TestWindow>("terminal", 3, &clock);
  ui_core::DesktopTabController tabs{ui_core::DesktopTabType::terminal, clock};
  std::vector<std::unique_ptr<TerminalPage>> pages;

  // Pages refer to the window and have to go first. Resetting the window here also puts its end
  // before that of tabs, which the reverse order of the members alone would not do.
  ~Pages() {
    pages.clear();
    t.reset();
  }
  // The tab enters the controller before its page exists, so the page finds its key there from the
  // start. shown() is left to the test, which can then put events before the first frame.
  TerminalPage& add(const QString& peer, int id) {
    const QString key = peer + "_" + QString::number(id);
    ui_core::TabInfo tab;
    tab.key = tab.label = key;
    tabs.add(tab);
    pages.push_back(std::make_unique<TerminalPage>(*t->w, tabs, TerminalPage::Args{.id = peer, .terminalId = id,
                                                                                    .tabKey = key}));
    return *pages.back();
  }
  TerminalConnectionManager& connections() { return TerminalConnectionManager::of(*t->w); }
  // Gives 1 or 0, for whether the window's registry holds a terminal session of this peer; it does
  // not count pages.
  std::size_t registered(const QString& peer) {
    return t->w->registry().find<ui_models::FFI>("terminal_" + peer).has_value() ? 1 : 0;
  }
};

TEST(TerminalConnections, TabsOfOnePeerShareOneSessionUntilTheLastGoes) {
  Pages p;
  ASSERT_TRUE(p.t->show());
  TerminalPage& one = p.add("peer", 1);
  one.shown();
  EXPECT_EQ(one.ffi().dialogs().tags().size(), 1u) << "the first tab shows Connecting...";
  TerminalPage& two = p.add("peer", 2);
  EXPECT_EQ(&one.ffi(), &two.ffi());
  EXPECT_EQ(p.core.calls_of("sessionAddSync").size(), 1u);
  EXPECT_EQ(p.connections().getTerminalCount("peer"), 2);
  // Two pages now share the session, so shown() takes the branch for a count above 1 and opens
  // terminal 2 without a dialog.
  two.shown();
  settle();
  const auto opens = p.core.calls_of("sessionOpenTerminal");
  ASSERT_EQ(opens.size(), 1u) << "a tab of a connected session opens at once";
  EXPECT_EQ(testing::integer(opens[0], 1), 2);
  EXPECT_EQ(one.ffi().dialogs().tags().size(), 1u) << "and shows no second dialog";
  EXPECT_EQ(one.ffi().terminalModel(2), &two.model());

  // With one page left, the count drops from 2 to 1, the session stays open and only terminal 2 is
  // unregistered from it.
  p.pages.pop_back();
  settle();
  EXPECT_EQ(p.connections().getTerminalCount("peer"), 1);
  EXPECT_TRUE(p.connections().hasConnection("peer"));
  EXPECT_TRUE(p.core.calls_of("sessionClose").empty());
  EXPECT_EQ(one.ffi().terminalModel(2), nullptr);
  p.pages.pop_back();
  ASSERT_TRUE(testing::process_until([&] { return !p.core.calls_of("sessionClose").empty(); }));
  EXPECT_FALSE(p.connections().hasConnection("peer"));
  EXPECT_EQ(p.connections().getTerminalCount("peer"), 0);
  EXPECT_EQ(p.registered("peer"), 0u);
  p.connections().releaseConnection("peer");  // none stored: nothing
}

// A peer that answers before the tab's first frame: the session opened the terminal, and
// no "Connecting..." is left over it.
TEST(TerminalConnections, APeerThatAnsweredBeforeTheFirstFrameLeavesNoConnectingDialog) {
  Pages p;
  ASSERT_TRUE(p.t->show());
  TerminalPage& one = p.add("peer", 1);
  const auto starts = p.core.calls_of("sessionStart");
  ASSERT_FALSE(starts.empty());
  // The peer's information arrives while shown() has not run yet, so the later call finds it set
  // and returns before the dialog.
  ASSERT_TRUE(core_abi::post_ok(p.core.streams.at(starts.back().window),
                                ui_models::session_testing::event(QStringLiteral(R"({"name":"peer_info","version":"1.3.0","platform":"Linux"})"))));
  ASSERT_TRUE(testing::process_until([&] { return !p.core.calls_of("sessionOpenTerminal").empty(); }));
  one.shown();
  settle();
  EXPECT_TRUE(one.ffi().dialogs().tags().empty());
}

// A closed stored session is replaced by a new one counted from 1; the page of the old one
// leaving does not touch the new one.
TEST(TerminalConnections, AClosedSessionIsReplacedAndItsPagesLeaveTheNewOneAlone) {
  Pages p;
  TerminalPage& old = p.add("peer", 1);
  // The session is closed directly while its page still holds it, which leaves the page with a
  // session the manager no longer offers.
  QFuture<void> closed = old.ffi().close();
  ASSERT_TRUE(testing::process_until([&] { return closed.isFinished(); }));
  EXPECT_FALSE(p.connections().hasConnection("peer"));
  TerminalPage& fresh = p.add("peer", 2);
  EXPECT_NE(&old.ffi(), &fresh.ffi());
  EXPECT_EQ(p.core.calls_of("sessionAddSync").size(), 2u);
  EXPECT_EQ(p.connections().getTerminalCount("peer"), 1);
  // The old page releases with a pointer to its own session. That is not the stored one, so the
  // new session's count has to stay at 1.
  p.pages.erase(p.pages.begin());
  settle();
  EXPECT_EQ(p.connections().getTerminalCount("peer"), 1);
  EXPECT_TRUE(p.connections().hasConnection("peer"));
  EXPECT_EQ(p.connections().getExistingConnection("peer").get(), &fresh.ffi());
  EXPECT_EQ(p.registered("peer"), 1u);
}

TEST(TerminalPageState, TheTabClosesWhenTheTerminalEndsAndFocusWaitsForASize) {
  Pages p;
  TerminalPage& page = p.add("peer", 1);
  int focus = 0;
  QObject::connect(&page, &TerminalPage::focusRequested, [&] { ++focus; });
  EXPECT_FALSE(page.focusAllowed());
  EXPECT_FALSE(page.cellHeight());
  // The last argument is the cell height, 17, which the page passes on; 80 columns and 24 rows are
  // what permit the focus.
  page.model().terminal().resize(80, 24, 8, 17);
  p.clock.advance(0);
  EXPECT_TRUE(page.focusAllowed());
  EXPECT_EQ(page.cellHeight(), 17.0);
  EXPECT_EQ(focus, 1);
  page.model().handleTerminalResponse(testing::json(R"({"type":"closed","terminal_id":1,"exit_code":3})"));
  EXPECT_EQ(p.tabs.length(), 1) << "not from inside the model's own event";
  // The close was put on a zero-delay timer, so the tab goes when the clock is advanced and not
  // while the response is handled.
  p.clock.advance(0);
  EXPECT_EQ(p.tabs.length(), 0);
  EXPECT_TRUE(testing::screen_text(page.model().terminal()).isEmpty()) << "held until the view drew a frame";
  page.model().viewFrame();
  EXPECT_TRUE(testing::screen_text(page.model().terminal()).contains("Terminal closed with exit code: 3"));
}

// At height 40 with cells of 16, floor(20 / 16) = 1 row fits and 24 is left over, 12 a side. At
// height 25, floor(5 / 16) = 0 rows fit, so the base padding is returned, as it is for a missing,
// zero or infinite measure.
TEST(TerminalPagePadding, WholeRowsSitCentred) {
  struct Case {
    double height;
    std::optional<double> cell;
    QMarginsF padding;
  };
  const Case cases[] = {
      {510, 16, {14, 15, 14, 15}},
      {0, 16, {14, 10, 14, 10}},
      {510, std::nullopt, {14, 10, 14, 10}},
      {510, 0, {14, 10, 14, 10}},
      {40, 16, {14, 12, 14, 12}},
      {25, 16, {14, 10, 14, 10}},
      {std::numeric_limits<double>::infinity(), 16, {14, 10, 14, 10}},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalPagePadding(c.height, c.cell), c.padding) << c.height;
}

}  // namespace page_test
}  // namespace ui_terminal

// The peer tabs' state over the recording core: stored visibility, order and current tab
// (bad texts give the defaults), tabs the build leaves out, hiding and reordering with what
// they store, the deferred cached peers, and the selection clicks with and without Shift.
#include "ui_peers/peer_tab_model.hpp"

#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_peers {
namespace {

using ui_abi::Value;

struct TabModelTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  TabModelTest() { t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock); }
  void stored(const char* key, const char* value) {
    core.answers[std::string("getLocalUiOption:") + key] = Value{std::string(value)};
  }
  std::unique_ptr<PeerTabModel> make() {
    return std::make_unique<PeerTabModel>(t->w->ffi().impl(), clock, [](const QString& k) { return "t:" + k; });
  }
  std::vector<std::string> stores(const char* key) const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("setLocalUiOption"))
      if (c.text(0) == key) out.push_back(c.text(1));
    return out;
  }
};

TEST_F(TabModelTest, StoredOptionsAreUsedOnlyWhenWellFormed) {
  struct Case {
    const char* visible;
    const char* order;
    const char* index;
    std::vector<int> shown;  // visibleEnabledOrderedIndexs
    int current;
  } cases[] = {
      {"", "", "", {0, 1, 2, 3, 4}, 0},
      {"[true,false,true,true,true]", "", "1", {0, 2, 3, 4}, 0},   // a hidden current tab moves
      {"[1,0,1,1,1]", "", "2", {0, 1, 2, 3, 4}, 2},                // numbers are not booleans
      {"[false,false,true,true]", "", "", {0, 1, 2, 3, 4}, 0},     // four entries: ignored
      {"nope", "[4,3,2,1,0]", "3", {4, 3, 2, 1, 0}, 3},
      {"", "[0,0,1,2,3]", "7", {0, 1, 2, 3, 4}, 0},
      {"", "[0,1,2,3,5]", "-1", {0, 1, 2, 3, 4}, 0},
      {"", "[0,1,2,\"3\",4]", "abc", {0, 1, 2, 3, 4}, 0},
      {"[false,true,true,true,true]", "[3,0,1,2,4]", "9", {3, 1, 2, 4}, 3},
  };
  for (const Case& c : cases) {
    stored("peer-tab-visible", c.visible);
    stored("peer-tab-order", c.order);
    stored("peer-tab-index", c.index);
    auto m = make();
    EXPECT_EQ(m->visibleEnabledOrderedIndexs(), c.shown) << c.visible << " " << c.order;
    EXPECT_EQ(m->currentTab(), c.current) << c.visible << " " << c.order << " " << c.index;
  }
  EXPECT_TRUE(core.calls_of("setLocalUiOption").empty());  // nothing rewritten
}

TEST_F(TabModelTest, TabsTheBuildLeavesOutAreNeverListed) {
  core.answers["isDisableAb"] = Value{true};
  core.answers["mainGetLocalOption:disable-discovery-panel"] = Value{std::string("Y")};
  stored("peer-tab-index", "3");
  auto m = make();
  EXPECT_EQ(m->visibleEnabledOrderedIndexs(), (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(m->currentTab(), 0);
  core.answers["isDisableAb"] = Value{false};
  core.answers["isDisableAccount"] = Value{true};
  EXPECT_EQ(make()->visibleEnabledOrderedIndexs(), (std::vector<int>{0, 1}));
}

TEST_F(TabModelTest, HidingShowingAndReorderingStoreTheirListsAndNotify) {
  auto m = make();
  int notified = 0;
  QObject::connect(m.get(), &PeerTabModel::changed, [&] { ++notified; });
  m->setCurrentTab(1);
  m->setTabVisible(1, false);
  EXPECT_EQ(m->currentTab(), 0);
  m->setTabVisible(1, false);  // already hidden: nothing
  m->setTabVisible(7, true);
  EXPECT_EQ(stores("peer-tab-visible"), (std::vector<std::string>{"[true,false,true,true,true]"}));
  EXPECT_EQ(notified, 2);
  for (int i : {0, 2, 3, 4}) m->setTabVisible(i, false);
  m->setTabVisible(3, true);  // the only one left: current
  EXPECT_EQ(m->currentTab(), 3);

  auto r = make();
  r->reorder(0, 3);
  EXPECT_EQ(std::vector<int>(r->tabOrder().begin(), r->tabOrder().end()), (std::vector<int>{1, 2, 0, 3, 4}));
  r->reorder(4, 0);
  EXPECT_EQ(std::vector<int>(r->tabOrder().begin(), r->tabOrder().end()), (std::vector<int>{4, 1, 2, 0, 3}));
  r->reorder(5, 0);  // outside: nothing
  EXPECT_EQ(stores("peer-tab-order"), (std::vector<std::string>{"[1,2,0,3,4]", "[4,1,2,0,3]"}));
  EXPECT_EQ(r->tabTooltip(2), "t:Discovered");
  EXPECT_EQ(r->tabTooltip(9), "9");
}

std::vector<Peer> peers(std::initializer_list<const char*> ids) {
  std::vector<Peer> out;
  for (const char* id : ids) {
    Peer p;
    p.id = id;
    out.push_back(p);
  }
  return out;
}

std::vector<QString> selected(const PeerTabModel& m) {
  std::vector<QString> out;
  for (const Peer& p : m.selectedPeers()) out.push_back(p.id);
  return out;
}

TEST_F(TabModelTest, CachedPeersArriveLaterAndNotifyOnlyWhenEmptinessChanges) {
  auto m = make();
  int notified = 0;
  QObject::connect(m.get(), &PeerTabModel::changed, [&] { ++notified; });
  m->setCurrentTabCachedPeers(peers({"a", "b"}));
  EXPECT_TRUE(m->currentTabCachedPeers().empty());  // not during the caller's build
  clock.advance(0);
  EXPECT_EQ(m->currentTabCachedPeers().size(), 2u);
  EXPECT_EQ(notified, 1);
  m->setCurrentTabCachedPeers(peers({"c"}));
  clock.advance(0);
  EXPECT_EQ(notified, 1);
  m->setCurrentTabCachedPeers({});
  clock.advance(0);
  EXPECT_EQ(notified, 2);
  m->setCurrentTabCachedPeers(peers({"late"}));
  m.reset();  // a pending change goes with the model
  clock.advance(10);
}

TEST_F(TabModelTest, ShiftClicksSelectAndClearRanges) {
  auto m = make();
  m->setCurrentTabCachedPeers(peers({"a", "b", "c", "d", "e"}));
  clock.advance(0);
  const auto& c = m->currentTabCachedPeers();
  m->select(c[0]);  // outside multi-selection: nothing
  EXPECT_TRUE(m->selectedPeers().empty());
  m->setShiftDown(true);  // stored, nobody told
  m->setShiftDown(false);
  m->setMultiSelectionMode(true);
  m->select(c[1]);
  m->setShiftDown(true);
  m->select(c[3]);
  EXPECT_EQ(selected(*m), (std::vector<QString>{"b", "c", "d"}));
  m->select(c[2]);  // a selected peer: clears the range c..d
  EXPECT_EQ(selected(*m), (std::vector<QString>{"b"}));
  m->setShiftDown(false);
  m->select(c[4]);
  EXPECT_EQ(selected(*m), (std::vector<QString>{"b", "e"}));
  // The last clicked peer left the view: a Shift-click toggles the clicked one alone.
  m->setCurrentTabCachedPeers(peers({"a", "b", "c"}));
  clock.advance(0);
  m->setShiftDown(true);
  m->select(m->currentTabCachedPeers()[0]);
  EXPECT_EQ(selected(*m), (std::vector<QString>{"b", "e", "a"}));
  m->setMultiSelectionMode(false);
  m->setMultiSelectionMode(true);
  EXPECT_TRUE(m->selectedPeers().empty());
  EXPECT_TRUE(m->lastSelectedId().isEmpty());
  m->selectAll();
  EXPECT_EQ(selected(*m), (std::vector<QString>{"a", "b", "c"}));
}

}  // namespace
}  // namespace ui_peers

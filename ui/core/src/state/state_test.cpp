// Window state: shared per-peer states, the tab controller, StateGlobal, keep-awake keys
// and the host channel.
#include <gtest/gtest.h>

#include "ui_core/shared_state.hpp"
#include "ui_core/state_global.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

TEST(SharedStates, InitTwiceResetsFlagsKeepsObjectsAndPrivacyText) {
  StateRegistry r;
  initSharedStates(r, "p1");
  auto keyboard = *KeyboardEnabledState.find(r, "p1");
  int notified = 0;
  QObject::connect(keyboard.get(), &ObservableBool::changed, [&] { ++notified; });
  keyboard->set(false);
  (*PrivacyModeState.find(r, "p1"))->set("privacy_mode_impl_mag");
  (*UnreadChatCountState.find(r, "p1"))->set(4);
  const std::size_t objects = r.size();
  initSharedStates(r, "p1");
  EXPECT_EQ(r.size(), objects);
  EXPECT_EQ(KeyboardEnabledState.find(r, "p1")->get(), keyboard.get());
  EXPECT_TRUE(keyboard->value());
  EXPECT_EQ(notified, 2);  // the listener stays attached
  EXPECT_EQ((*PrivacyModeState.find(r, "p1"))->value(), "privacy_mode_impl_mag");
  EXPECT_EQ((*UnreadChatCountState.find(r, "p1"))->value(), 0);
  EXPECT_EQ(PeerBoolOption::tag("zoom-cursor", "p1"), "peer_{zoom-cursor}_p1");
  EXPECT_TRUE(r.is_registered<ObservableBool>("peer_{zoom-cursor}_p1"));
}

// Removing takes away every state creating made, and only that peer's.
TEST(SharedStates, RemoveUndoesInit) {
  StateRegistry r;
  initSharedStates(r, "other");
  const std::size_t others = r.size();
  initSharedStates(r, "p");
  EXPECT_EQ(r.size(), 2 * others);
  removeSharedStates(r, "p");
  EXPECT_EQ(r.size(), others);
  removeSharedStates(r, "other");
  EXPECT_EQ(r.size(), 0u);
}

TEST(SharedStates, RemoveFindErrorsAndTheRecordsThatFollowTabs) {
  StateRegistry r;
  removeSharedStates(r, "never");  // nothing registered: no error
  EXPECT_FALSE(CurrentDisplayState.find(r, "x").has_value());
  EXPECT_TRUE(CurrentDisplayState.find(r, "x").error().contains("current_display_x"));

  initSharedStates(r, "p");
  auto held = *BlockInputState.find(r, "p");
  auto conn = ConnectionTypeState::init(r, "p");
  auto stats = LinkStatsState::find(r, "p");
  EXPECT_EQ(LinkStatsState::find(r, "p").get(), stats.get());
  EXPECT_TRUE(stats->delay.value().isEmpty());
  EXPECT_FALSE(stats->fec.value());
  removeSharedStates(r, "p");
  EXPECT_FALSE(BlockInputState.find(r, "p").has_value());
  held->set(true);  // a holder keeps its object
  EXPECT_TRUE(ConnectionTypeState::find(r, "p").has_value());
  EXPECT_TRUE(r.is_registered<LinkStats>("link_stats_p"));

  EXPECT_FALSE(conn->isValid());
  conn->setSecure(false);
  conn->setDirect(false);
  conn->setStreamType("TCP");
  EXPECT_TRUE(conn->isValid());
  EXPECT_EQ(conn->icon(), "assets/insecure_relay.svg");
  EXPECT_EQ(ConnectionTypeState::init(r, "p").get(), conn.get());  // init keeps the record

  auto count = RemoteCountState::init(r);
  count->set(3);
  RemoteCountState::init(r);
  EXPECT_EQ(count->value(), 1);
}

TabInfo tab(const QString& key, const QString& label, QObject* page = nullptr) {
  TabInfo t;
  t.key = key;
  t.label = label;
  t.page = page;
  return t;
}

struct Tabs {
  FakeTimerFactory timers;
  DesktopTabController c{DesktopTabType::remoteScreen, timers};
  std::vector<QString> selected;
  std::vector<std::pair<int, QString>> removed;
  Tabs(std::initializer_list<const char*> keys, int select) {
    c.onSelected = [this](const QString& k) { selected.push_back(k); };
    c.onRemoved = [this](int i, const QString& k) { removed.emplace_back(i, k); };
    for (const char* k : keys) c.add(tab(QString::fromLatin1(k), QString::fromLatin1(k)));
    c.jumpTo(select, false);
  }
  QString selected_key() const {
    return c.selectedTab() ? c.selectedTab()->key : QStringLiteral("-");
  }
};

TEST(TabController, RemovalSelectsAsTheRulesSay) {
  struct Case {
    std::initializer_list<const char*> tabs;
    int selected;
    int remove;
    const char* expected;
  };
  const Case cases[] = {
      {{"A", "B", "C"}, 2, 2, "B"}, {{"A", "B", "C"}, 1, 2, "A"},      {{"A", "B", "C"}, 1, 0, "B"},
      {{"A", "B", "C"}, 1, 1, "A"}, {{"A", "B", "C", "D"}, 1, 2, "A"}, {{"A", "B", "C"}, 0, 5, "A"},
  };
  for (const Case& k : cases) {
    Tabs t(k.tabs, k.selected);
    t.c.remove(k.remove);
    EXPECT_EQ(t.selected_key(), k.expected) << "select " << k.selected << " remove " << k.remove;
  }
  Tabs only({"A"}, 0);
  only.c.remove(0);
  EXPECT_EQ(only.c.length(), 0);
  EXPECT_EQ(only.c.selected(), 0);
  EXPECT_TRUE(only.selected.empty());
  EXPECT_EQ(only.removed, (std::vector<std::pair<int, QString>>{{0, "A"}}));
  only.c.closeBy();  // empty: nothing
  EXPECT_EQ(only.removed.size(), 1u);
}

TEST(TabController, AddSelectJumpAndBuilds) {
  Tabs t({"A", "B"}, 0);
  QObject page_a;
  t.c.add(tab("A", "other label", &page_a));
  EXPECT_EQ(t.c.length(), 2);
  EXPECT_EQ(t.c.tabs()[0].label, "A");  // the first add's tab stays
  EXPECT_EQ(t.c.widget("A"), nullptr);
  EXPECT_TRUE(t.selected.empty());  // add selects without onSelected in an ordinary build
  EXPECT_TRUE(t.c.jumpTo(5));
  EXPECT_EQ(t.c.selected(), 5);
  EXPECT_EQ(t.c.selectedTab(), nullptr);
  EXPECT_TRUE(t.selected.empty());
  EXPECT_FALSE(t.c.jumpTo(-1));
  EXPECT_FALSE(t.c.jumpToByKey("Z"));
  t.c.clear();
  t.c.add(tab("N", "N"));
  EXPECT_EQ(t.selected_key(), "N");
  t.timers.advance(DesktopTabController::kDeferredMs);
  EXPECT_EQ(t.c.pageIndex(), 0);

  FakeTimerFactory timers;
  DesktopTabController limited(DesktopTabType::main, timers, true);
  std::vector<QString> picks;
  limited.onSelected = [&](const QString& k) { picks.push_back(k); };
  limited.add(tab("Home", "Home"));
  EXPECT_EQ(picks, std::vector<QString>{"Home"});

  Tabs two({"P", "P2"}, 0);
  two.c.add(tab("P", "P"));
  auto display_of = [](const TabInfo& tab) { return std::optional<int>(tab.label == "P" ? 0 : 1); };
  EXPECT_FALSE(two.c.jumpToByKeyAndDisplay("P", 1, display_of));
  EXPECT_TRUE(two.c.jumpToByKeyAndDisplay("P2", 1, display_of));
  EXPECT_EQ(two.selected_key(), "P2");
}

TEST(WindowState, FullscreenMaximiseAndInputSource) {
  std::vector<bool> window_calls;
  StateGlobal s(3, [&](bool on) { window_calls.push_back(on); });
  s.setFullscreen(true);
  s.setFullscreen(true);
  EXPECT_EQ(window_calls, std::vector<bool>{true});
  EXPECT_EQ(s.tabBarHeight(), 0);
  EXPECT_EQ(s.windowBorderWidth(), 0);
  EXPECT_FALSE(s.showTabBar());
  s.setMaximized(true);  // ignored while full screen
  EXPECT_FALSE(s.isMaximized());
  s.setFullscreen(false, false);
  EXPECT_EQ(window_calls.size(), 1u);
  EXPECT_EQ(s.resizeEdgeSize(), 5.0);
  s.setMaximized(true);
  EXPECT_EQ(s.resizeEdgeSize(), 0);

  int reads = 0;
  auto core = [&] {
    ++reads;
    return QStringLiteral("Input source 1");
  };
  EXPECT_EQ(s.getInputSource(core), "Input source 1");
  EXPECT_EQ(s.getInputSource(core), "Input source 1");
  EXPECT_EQ(reads, 1);
  s.getInputSource(core, true);
  EXPECT_EQ(reads, 2);
  // A core that names no input source is asked once too, not at every key.
  StateGlobal unnamed(4);
  int unnamed_reads = 0;
  auto none = [&] {
    ++unnamed_reads;
    return QString();
  };
  EXPECT_EQ(unnamed.getInputSource(none), "");
  EXPECT_EQ(unnamed.getInputSource(none), "");
  EXPECT_EQ(unnamed_reads, 1);
  unnamed.getInputSource(none, true);
  EXPECT_EQ(unnamed_reads, 2);

  s.setLastResolutionGroupValue("p", 0, QStringLiteral("1920x1080"));
  EXPECT_EQ(s.getLastResolutionGroupValue("p", 0), QStringLiteral("1920x1080"));
  EXPECT_EQ(s.getLastResolutionGroupValue("p", 1), std::nullopt);
  s.resetLastResolutionGroupValues("p");
  EXPECT_EQ(s.getLastResolutionGroupValue("p", 0), std::nullopt);

  std::vector<QString> heard;
  QObject::connect(&s, &StateGlobal::relativeMouseModeChanged,
                   [&](const QString& peer) { heard.push_back(peer); });
  s.setRelativeMouseMode("p", true);
  s.setRelativeMouseMode("p", true);  // unchanged: no one is told
  s.setRelativeMouseMode("q", false);
  s.removeRelativeMouseMode("p");
  s.removeRelativeMouseMode("never");
  EXPECT_EQ(heard, (std::vector<QString>{"p", "q", "p"}));
  EXPECT_EQ(s.relativeMouseModeState(), (QHash<QString, bool>{{"q", false}}));
}

TEST(WindowState, KeepAwakeIsCountedAcrossWindows) {
  RecordingKeepAwake lock;
  ProcessKeepAwake process(lock);
  bool option = false;
  WakelockManager a(process, [&] { return option; }), b(process, [&] { return true; });
  int key1 = 0, key2 = 0, key3 = 0;
  a.enable(&key1);  // option off: no key
  EXPECT_TRUE(lock.switches.empty());
  option = true;
  a.enable(&key1);
  a.enable(&key2);
  b.enable(&key3);
  EXPECT_EQ(lock.switches, std::vector<bool>{true});
  a.disable(&key1);
  a.disable(&key2);  // a's last key: b still holds the lock
  EXPECT_EQ(lock.switches, std::vector<bool>{true});
  option = false;
  b.disable(&key3);  // the option is not consulted on disable
  EXPECT_EQ(lock.switches, (std::vector<bool>{true, false}));
}

TEST(WindowState, HostChannelMethods) {
  RecordingHostChannel host;
  DiReroveduDeraduv util(host);
  EXPECT_FALSE(util.bumpMouse(3, -2).result());  // the host answers nothing
  host.answers["bumpMouse"] = true;
  EXPECT_TRUE(util.bumpMouse(1, 1).result());
  util.changeSystemWindowTheme(SystemWindowTheme::dark);
  util.terminate();
  ASSERT_EQ(host.calls.size(), 4u);
  EXPECT_EQ(host.calls[0].args.value("dx").toInt(), 3);
  EXPECT_EQ(host.calls[0].args.value("dy").toInt(), -2);
  EXPECT_EQ(host.calls[2].method, "setWindowTheme");
  EXPECT_EQ(host.calls[2].args.value("themeName").toString(), "dark");
  EXPECT_EQ(host.calls[3].method, "terminate");
}

}  // namespace
}  // namespace ui_core

// The terminal window's rules over the recording core on a fake clock: tab keys, the ids
// handed out, which remote terminals a close ends (a persistent peer keeps its last one and
// all of them when the window closes), the restore of kept terminals, the window's
// shortcuts, window arguments that name no peer, and the clipboard consent notice.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "model_fixture.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/widgets.hpp"
#include "ui_terminal/terminal_connections.hpp"
#include "ui_terminal/terminal_model.hpp"
#include "ui_terminal/terminal_tab_page.hpp"

namespace ui_terminal {
namespace tab_page_test {

using testing::settle;

// The recording core with terminal-persistent on for the sessions of `persistent` peers.
struct PeerCore : testing::HoldingCore {
  // Peer ids, not session ids. The set is read on each toggle query, so a test may fill it after
  // the window and its first tab exist.
  std::set<std::string> persistent;
  // Answers the toggle query per peer although the call carries just a session id. The method test
  // and the args are taken before the call is moved into the base, since it can't be read
  // afterwards.
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    const bool toggle = call.spec().method == std::string_view("sessionGetToggleOptionSync");
    const auto args = call.args;
    auto answered = HoldingCore::on_sync(std::move(call));
    if (!toggle || args.empty()) return answered;
    const auto* session = std::get_if<std::string>(&args[0]);
    // The recorded sessionAddSync calls serve as the session-to-peer map: text 0 is the session,
    // text 1 the peer. The first match decides; a session that was not added counts as not
    // persistent.
    for (const Seen& s : seen)
      if (s.op == "sessionAddSync" && session && s.text(0) == *session) return ui_abi::Value{persistent.count(s.text(1)) > 0};
    return ui_abi::Value{false};
  }
};

// Member order matters: the test window takes the address of the clock and the page takes a
// reference to the window, so each is declared after what it uses.
struct Window {
  PeerCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t =
      std::make_unique<ui_core::testing::TestWindow>("terminal", 3, &clock);
  std::unique_ptr<TerminalTabPage> page;

  explicit Window(const QJsonObject& args = {{"id", "peer"}}) {
    page = std::make_unique<TerminalTabPage>(*t->w, 3, args, TerminalTabPage::Hooks{});
  }
  // The page goes first because it refers to the window inside t. Work still pending is settled
  // between the two resets, while that window is alive.
  ~Window() {
    page.reset();
    settle();
    t.reset();
  }
  QStringList keys() const {
    QStringList out;
    for (const auto& tab : page->tabs().tabs()) out << tab.key;
    return out;
  }
  // The terminal of a tab, open on the peer.
  void open(const QString& key) {
    // A failed ASSERT leaves this helper but not the test that called it, so later checks still
    // run and may fail as well.
    TerminalPage* p = page->page(key);
    ASSERT_NE(p, nullptr) << key.toStdString();
    // The reply goes straight into the page's model. Its terminal id is read from the page, so it
    // matches the tab even when the id was handed out by the window.
    p->model().handleTerminalResponse(testing::json(
        QStringLiteral(R"({"type":"opened","terminal_id":%1,"success":true})").arg(p->terminalId())));
  }
  // The remote terminals closed so far: "peer_id" each, in order.
  QStringList closed() {
    // Settling first lets close calls that are still queued reach the record. The record covers
    // the whole life of the window, so expected lists grow from check to check and are not reset.
    settle();
    QStringList out;
    for (const auto& s : core.calls_of("sessionCloseTerminal")) {
      QString peer;
      // A close call names its session, not its peer, so the peer is looked up through the
      // matching add call. Without a match the peer part of the key stays empty.
      for (const auto& add : core.calls_of("sessionAddSync"))
        if (add.text(0) == s.text(0)) peer = QString::fromStdString(add.text(1));
      out << terminalTabKey(peer, static_cast<int>(testing::integer(s, 1)));
    }
    return out;
  }
  // Advancing by 0 gives timers that are already due a chance to run on each pass without moving
  // the fake time, so waiting for a close does not use up any delay.
  void wait(const QFuture<void>& f) {
    ASSERT_TRUE(testing::process_until([&] {
      clock.advance(0);
      return f.isFinished();
    }));
  }
};

TEST(TerminalTabKey, SplitsAtTheLastUnderscore) {
  struct Case {
    const char* key;
    std::optional<TerminalTabKey> parsed;
  };
  // Peer ids may hold underscores themselves: "my_peer_id_12" has to give "my_peer_id" and 12,
  // which a split at the first underscore would break.
  const Case cases[] = {
      {"peer_7", TerminalTabKey{"peer", 7}},
      {"my_peer_id_12", TerminalTabKey{"my_peer_id", 12}},
      {"123456789_1", TerminalTabKey{"123456789", 1}},
      {"peer", std::nullopt},      // no "_"
      {"_3", std::nullopt},        // its only "_" first
      {"peer_x", std::nullopt},    // no terminal id after it
      {"peer_", std::nullopt},
      {"peer_3x", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseTerminalTabKey(c.key), c.parsed) << c.key;
    // Parsed keys are also built again from their two parts, so building and parsing have to stay
    // exact inverses for these cases.
    if (c.parsed) {
      EXPECT_EQ(terminalTabKey(c.parsed->peerId, c.parsed->terminalId), c.key);
    }
  }
}

TEST(TerminalTabPage, IdsGivenRaiseTheNextOnlyWhenNotBelowItAndLabelsShowTheAlias) {
  Window w;
  // The alias is set after the constructor made peer_1, so that tab keeps the plain id in its
  // label while tabs added from here on show the alias.
  w.core.answers["mainGetPeerOptionSync:peer"] = ui_abi::Value{std::string("Build box")};
  EXPECT_EQ(w.keys(), QStringList{"peer_1"});
  EXPECT_EQ(w.page->nextTerminalId(), 2);
  // 5 is not below the next id 2, so the next becomes 5 + 1 = 6.
  w.page->addNewTerminal("peer", 5);
  EXPECT_EQ(w.page->nextTerminalId(), 6);
  w.page->addNewTerminal("peer", 1);  // its tab exists: selected, nothing added
  EXPECT_EQ(w.page->nextTerminalId(), 6);
  w.page->addNewTerminal("peer", 3);
  EXPECT_EQ(w.page->nextTerminalId(), 6) << "an id below the next one leaves it";
  // With no id given the tab takes the next one, 6, and the counter moves to 7. The gap at 2 and 4
  // is not filled.
  w.page->addNewTerminal("peer");
  EXPECT_EQ(w.keys(), (QStringList{"peer_1", "peer_5", "peer_3", "peer_6"}));
  EXPECT_EQ(w.page->nextTerminalId(), 7);
  EXPECT_EQ(w.page->tabs().tabs()[1].label, "Build box #5");
  EXPECT_EQ(w.page->tabs().tabs()[0].label, "peer #1") << "labels are read when the tab is made";
  w.page->addNewTerminal("stranger");  // no tab of that peer to copy from
  EXPECT_EQ(w.keys().size(), 4);

  Window fresh;
  fresh.page->addNewTerminal("peer", 1);
  EXPECT_EQ(fresh.page->nextTerminalId(), 2);
  EXPECT_EQ(fresh.keys(), QStringList{"peer_1"});
  EXPECT_EQ(fresh.core.calls_of("sessionAddSync").size(), 1u) << "every tab of a peer on one session";
}

TEST(TerminalTabPage, ArgumentsThatNameNoPeerAddNoTab) {
  struct Case {
    QJsonObject args;
    QStringList keys;
  };
  // An id that is missing, a number, empty or an array names no peer. A bad terminalId alone does
  // not reject the arguments: the tab gets the window's next id, here 1.
  const Case cases[] = {
      {{}, {}},
      {{{"id", 5}}, {}},
      {{{"id", ""}}, {}},
      {{{"id", QJsonArray{"p"}}}, {}},
      {{{"id", "p"}, {"terminalId", "x"}}, {"p_1"}},  // not an id: the next one
      {{{"id", "p"}, {"terminalId", 0}}, {"p_1"}},
      {{{"id", "p"}, {"terminalId", 4}}, {"p_4"}},
  };
  for (const Case& c : cases) {
    Window w(c.args);
    EXPECT_EQ(w.keys(), c.keys) << QJsonDocument(c.args).toJson().toStdString();
    // Runs after the keys were compared because the same arguments may add a further tab. The
    // result tells whether a peer was named, so it is true for p_4 even though that tab is already
    // open.
    EXPECT_EQ(w.page->addFromArgs(c.args), !c.keys.isEmpty());
  }
}

TEST(TerminalTabPage, APersistentPeerKeepsItsLastTerminalAndEveryOneWhenTheWindowCloses) {
  {
    // Two tabs of a persistent peer: the first close ends its terminal, the last keeps it.
    Window w;
    w.core.persistent = {"peer"};
    w.page->addNewTerminal("peer");
    w.open("peer_1");
    w.open("peer_2");
    // Two tabs of the peer are open at this point, so peer_2 is not the last one and its remote
    // terminal is ended.
    w.wait(w.page->closeTab("peer_2"));
    EXPECT_EQ(w.closed(), QStringList{"peer_2"});
    w.wait(w.page->closeTab("peer_1"));
    // The list has not grown: the tab of peer_1 goes away while its remote terminal stays.
    EXPECT_EQ(w.closed(), QStringList{"peer_2"});
    EXPECT_TRUE(w.keys().isEmpty());
  }
  {
    // Not persistent: every close ends its terminal; a second click while one runs does nothing.
    Window w;
    w.page->addNewTerminal("peer");
    w.open("peer_1");
    w.open("peer_2");
    // Both closes are started before any waiting, so the second meets the first still under way.
    // Its future must finish too, or a caller waiting on it would hang.
    QFuture<void> first = w.page->closeTab("peer_1");
    QFuture<void> again = w.page->closeTab("peer_1");
    w.wait(first);
    w.wait(again);
    EXPECT_EQ(w.closed(), QStringList{"peer_1"});
    EXPECT_EQ(w.keys(), QStringList{"peer_2"});
    w.wait(w.page->closeTab("peer_2"));
    EXPECT_EQ(w.closed(), (QStringList{"peer_1", "peer_2"}));
  }
  {
    // The window closes with both kinds: only the non-persistent peer's terminals end.
    Window w;
    w.core.persistent = {"peer"};
    w.page->addNewTerminal("peer");
    w.page->addFromArgs({{"id", "other"}});
    w.page->addNewTerminal("other");
    // Terminal ids are counted per window and not per peer: peer holds 1 and 2, so the first tab
    // of other gets 3.
    EXPECT_EQ(w.keys(), (QStringList{"peer_1", "peer_2", "other_3", "other_4"}));
    for (const QString& key : w.keys()) w.open(key);
    w.wait(w.page->closeAllTabs());
    EXPECT_EQ(w.closed(), (QStringList{"other_3", "other_4"}));
    EXPECT_TRUE(w.keys().isEmpty());
    // Once closing, a close of a persistent peer's terminal keeps it too.
    w.wait(w.page->closeTerminalSessionIfNeeded("peer_1", 2));
    // Still the two entries of other from above, so the extra call ended nothing.
    EXPECT_EQ(w.closed().size(), 2);
  }
}

TEST(TerminalTabPage, KeptTerminalsAreRestoredInOrderThreeHundredMillisecondsApart) {
  Window w;
  EXPECT_EQ(w.keys(), QStringList{"peer_1"});
  // The ids are sorted and those already open dropped: [3,1,2] with peer_1 open leaves 2 and 3.
  // The first opens at once, the next after the delay.
  w.page->restoreSessions(QStringLiteral(R"({"peer_id":"peer","persistent_sessions":[3,1,2]})"));
  EXPECT_EQ(w.keys(), (QStringList{"peer_1", "peer_2"}));
  // 299 ms and then 1 ms more pin the delay to exactly 300 ms.
  w.clock.advance(299);
  EXPECT_EQ(w.keys().size(), 2);
  w.clock.advance(1);
  EXPECT_EQ(w.keys(), (QStringList{"peer_1", "peer_2", "peer_3"}));
  EXPECT_EQ(w.page->nextTerminalId(), 4);
  w.clock.advance(1000);
  EXPECT_EQ(w.keys().size(), 3);

  // Nothing for a text that is not JSON, a peer without a tab here, or ids that are open.
  for (const char* bad : {"{", R"({"peer_id":"stranger","persistent_sessions":[5]})",
                          R"({"peer_id":"peer","persistent_sessions":[1,2,3]})"}) {
    w.page->restoreSessions(QString::fromUtf8(bad));
    w.clock.advance(1000);
    EXPECT_EQ(w.keys().size(), 3) << bad;
  }
  w.page->restoreSessions(QJsonValue(7));
  // No peer named: the selected tab's.
  w.page->restoreSessions(QStringLiteral(R"({"persistent_sessions":[9,"x",-1,9]})"));
  // Checked without moving the clock, so 9 has to be the first usable id: "x" and -1 are dropped
  // before the delays are handed out and take no slot.
  EXPECT_EQ(w.keys().last(), "peer_9");
}

TEST(TerminalTabPage, TheWindowsShortcutsAreCtrlShiftAndLeaveTheShellsKeysAlone) {
  // The tabs and selected fields set the state before the key press, the After fields what must
  // hold once it is handled. When consumed is false the window leaves the key to the terminal and
  // its tabs stay as they are.
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    int tabs, selected;
    bool consumed;
    int selectedAfter, tabsAfter;
  };
  const auto CS = Qt::ControlModifier | Qt::ShiftModifier;
  // With Shift held a digit can arrive as its symbol, so @ stands for 2 and ( for 9. A digit
  // beyond the last tab is not consumed, whereas Alt with an arrow is consumed even at either end,
  // where the selection stays put.
  const Case cases[] = {
      {"ctrl+shift+t", Qt::Key_T, CS, 1, 0, true, 1, 2},
      {"ctrl+alt+shift+t", Qt::Key_T, CS | Qt::AltModifier, 1, 0, true, 1, 2},
      {"ctrl+t", Qt::Key_T, Qt::ControlModifier, 1, 0, false, 0, 1},
      {"ctrl+w", Qt::Key_W, Qt::ControlModifier, 2, 0, false, 0, 2},
      {"ctrl+v", Qt::Key_V, Qt::ControlModifier, 1, 0, false, 0, 1},
      {"ctrl+shift+w, one tab", Qt::Key_W, CS, 1, 0, false, 0, 1},
      {"ctrl+shift+w", Qt::Key_W, CS, 3, 1, true, 0, 2},
      {"alt+left, first", Qt::Key_Left, Qt::AltModifier, 3, 0, true, 0, 3},
      {"alt+left", Qt::Key_Left, Qt::AltModifier, 3, 2, true, 1, 3},
      {"alt+right, last", Qt::Key_Right, Qt::AltModifier, 3, 2, true, 2, 3},
      {"alt+right", Qt::Key_Right, Qt::AltModifier, 3, 0, true, 1, 3},
      {"ctrl+shift+1", Qt::Key_1, CS, 3, 2, true, 0, 3},
      {"ctrl+shift+@ (2)", Qt::Key_At, CS, 3, 0, true, 1, 3},
      {"ctrl+shift+( (9), three tabs", Qt::Key_ParenLeft, CS, 3, 0, false, 0, 3},
      {"ctrl+1", Qt::Key_1, Qt::ControlModifier, 3, 0, false, 0, 3},
      {"left", Qt::Key_Left, Qt::NoModifier, 3, 1, false, 1, 3},
  };
  for (const Case& c : cases) {
    Window w;
    // Starts at 1 because the constructor has already made the first tab.
    for (int i = 1; i < c.tabs; ++i) w.page->addNewTerminal("peer");
    w.page->tabs().jumpTo(c.selected);
    QKeyEvent e(QEvent::KeyPress, c.key, c.mods);
    EXPECT_EQ(w.page->handleKeyEvent(e), c.consumed) << c.name;
    // Closing a tab finishes later, so the count is polled. The outcome is not asserted here: if
    // the count is not reached, the next check fails and names the case.
    testing::process_until([&] {
      w.clock.advance(0);
      return w.page->tabs().length() == c.tabsAfter;
    });
    EXPECT_EQ(w.page->tabs().length(), c.tabsAfter) << c.name;
    EXPECT_EQ(w.page->tabs().selected(), c.selectedAfter) << c.name;
  }
}

TEST(TerminalTabPage, TheClipboardNoticeAsksOnceAndEnableWritesAndRemembers) {
  Window w;
  // The two placeholders are filled in order with the peer and the number of characters, which the
  // checks on the shown text look for.
  w.core.answers["translate:terminal-clipboard-write-tip"] = ui_abi::Value{std::string(
      "A program on {} wants to copy {} characters to your clipboard. Enable lets terminal programs on every peer do this.")};
  w.open("peer_1");
  ui_core::RecordingClipboard& clipboard = w.t->services.clipboard;
  const TerminalClipboardSource source{"peer", "peer_1", 1};
  const QString text = QString(100, u'x');
  w.page->handleTerminalClipboardWriteBlocked(source, "first");
  // The second write replaces the first in the open notice, so one entry remains and the count
  // shown is 100, not the 5 of "first".
  w.page->handleTerminalClipboardWriteBlocked(source, text);  // the shown notice takes it
  ui_core::ToastModel* notice = w.page->notice();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(w.t->w->toasts().entries().size(), 1);
  EXPECT_TRUE(notice->sticky);
  EXPECT_EQ(notice->positiveText(), "Enable");
  EXPECT_EQ(notice->negativeText(), "Decline");
  EXPECT_TRUE(notice->shownText().contains("peer")) << notice->shownText().toStdString();
  EXPECT_TRUE(notice->shownText().contains("100"));
  EXPECT_TRUE(notice->shownText().contains("every peer"));
  // The preview is cut to 80 of the 100 characters and ends in an ellipsis.
  EXPECT_EQ(notice->detail(), QString(80, u'x') + QChar(0x2026));
  w.clock.advance(60'000);
  EXPECT_EQ(w.page->notice(), notice) << "it stays until answered";

  notice->positive();
  // The notice is dropped after its exit time, so each pass moves the clock that far. The notice
  // pointer is not used after this.
  ASSERT_TRUE(testing::process_until([&] {
    w.clock.advance(ui_core::Toasts::kProductExitMs);
    return w.page->notice() == nullptr;
  }));
  // The clipboard gets the full 100 characters of the latest write, not the shortened preview.
  EXPECT_EQ(clipboard.text(), text);
  bool stored = false;
  for (const auto& s : w.core.calls_of("mainSetLocalOption"))
    stored = stored || (s.text(0) == "allow-terminal-clipboard-write" && s.text(1) == "Y");
  EXPECT_TRUE(stored);
  EXPECT_TRUE(w.t->w->toasts().entries().isEmpty());
}

TEST(TerminalTabPage, TheOptionDecidesWhatTheNoticeOffersAndDeclineRemembersWithoutWriting) {
  struct Case {
    const char* option;
    bool shown;
    const char* positive;
    const char* negative;
  };
  // An empty option means the user has not decided yet, so the answer is offered as a lasting
  // choice. With "Y" the buttons concern this one write, and "N" shows nothing.
  const Case cases[] = {
      {"", true, "Enable", "Decline"},
      {"Y", true, "Copy to clipboard", "Dismiss"},  // a write the system refused
      {"N", false, "", ""},
  };
  for (const Case& c : cases) {
    Window w;
    w.core.answers["mainGetLocalOption:allow-terminal-clipboard-write"] = ui_abi::Value{std::string(c.option)};
    w.open("peer_1");
    w.page->handleTerminalClipboardWriteBlocked({"peer", "peer_1", 1}, "secret");
    ui_core::ToastModel* notice = w.page->notice();
    EXPECT_EQ(notice != nullptr, c.shown) << c.option;
    // For "N" there is no button to press, so the remaining checks do not apply.
    if (!notice) continue;
    EXPECT_EQ(notice->positiveText(), c.positive);
    EXPECT_EQ(notice->negativeText(), c.negative);
    notice->negative();
    ASSERT_TRUE(testing::process_until([&] {
      w.clock.advance(ui_core::Toasts::kProductExitMs);
      return w.page->notice() == nullptr;
    }));
    EXPECT_TRUE(w.t->services.clipboard.texts.empty()) << c.option;
    int stored = 0;
    for (const auto& s : w.core.calls_of("mainSetLocalOption"))
      stored += s.text(0) == "allow-terminal-clipboard-write" && s.text(1) == "N";
    // Decline stores "N" exactly once when nothing was decided. Dismiss under "Y" stores no "N",
    // so the earlier consent stays in force.
    EXPECT_EQ(stored, std::string(c.option).empty() ? 1 : 0) << c.option;
  }
}

TEST(TerminalTabPage, TheCloseButtonClosesEveryTabWithoutAskingWhenTheOptionIsOff) {
  Window w;
  // Set before the close button is handled, since a confirmation would leave the future below
  // waiting for an answer.
  w.core.answers["mainGetLocalOption:enable-confirm-closing-tabs"] = ui_abi::Value{std::string("N")};
  w.page->addNewTerminal("peer");
  w.page->addNewTerminal("peer");
  for (const QString& key : w.keys()) w.open(key);
  // The future's result tells whether the window may close. It must not finish before the tabs are
  // gone, as the checks after the wait read them directly.
  QFuture<bool> may = w.page->handleWindowCloseButton();
  ASSERT_TRUE(testing::process_until([&] {
    w.clock.advance(0);
    return may.isFinished();
  }));
  EXPECT_TRUE(may.result());
  EXPECT_TRUE(w.keys().isEmpty());
  EXPECT_TRUE(w.page->tabs().length() == 0);
  EXPECT_EQ(w.closed().size(), 3) << "not persistent: each remote terminal closed";
}

}  // namespace tab_page_test
}  // namespace ui_terminal

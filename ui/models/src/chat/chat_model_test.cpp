#include <gtest/gtest.h>

#include <QPromise>

#include "jvq_common/base/log.hpp"
#include "session/session_testing.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/chat.hpp"

namespace ui_models {
namespace chat_model_test {

using session_testing::Session;
using ui_core::testing::process_until;

QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

ChatEntry entry(const QString& text, const QString& who, const QDateTime& when = {}) {
  return ChatEntry{text, ChatSender{who, who}, when};
}

std::vector<QString> texts(const ChatModel& m, const MessageKey& k) {
  std::vector<QString> out;
  if (const MessageBody* b = m.find(k))
    for (const ChatEntry& e : b->chatMessages) out.push_back(e.text);
  return out;
}

// A connection manager's model over scripted clients and tabs.
struct Cm {
  Session s{"cm"};
  ChatModel& m;
  std::vector<ChatClient> clients;
  QString selected;
  bool typing = false;
  std::vector<std::int64_t> jumps, unread, cleared;
  std::vector<QSize> sizes;
  Cm() : m(*s.ffi->chatModel()) {
    m.isConnectionManager = true;
    m.cm.clients = [this] { return clients; };
    m.cm.jumpTo = [this](std::int64_t id) { jumps.push_back(id); };
    m.cm.selectedTabKey = [this] { return selected; };
    m.cm.addUnread = [this](std::int64_t id) { unread.push_back(id); };
    m.cm.clearUnread = [this](std::int64_t id) { cleared.push_back(id); };
    m.cm.showAndResize = [this](QSize size) {
      sizes.push_back(size);
      return QtFuture::makeReadyFuture();
    };
    m.input.hasFocus = [this] { return typing; };
  }
  void receive(std::int64_t id, const QString& text) {
    QFuture<void> f = m.receive(id, text);
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  std::vector<std::pair<std::int64_t, std::string>> sent() const {
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& c : s.core.calls_of("cmSendChat"))
      out.push_back({std::get<std::int64_t>(c.args.at(0)), c.text(1)});
    return out;
  }
};

TEST(ChatModel, KeysAreEqualByPeerAndDirectionOnly) {
  const struct {
    MessageKey a, b;
    bool equal;
  } cases[] = {
      {{"p", 3}, {"p", 9}, true},
      {{"p", clientModeID}, {"p", clientModeID}, true},
      {{"p", clientModeID}, {"p", 3}, false},
      {{"p", 3}, {"q", 3}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.peerId.toStdString() << c.b.connId;
}

TEST(ChatModel, APeerThatReconnectsKeepsItsHistoryAndRepliesGoToTheNewConnection) {
  Cm cm;
  cm.clients = {{5, "alice", "Alice", false}};
  cm.receive(5, "hello");
  // The first message of a fresh model makes its peer current.
  EXPECT_EQ(cm.m.currentKey().connId, 5);
  cm.clients = {{9, "alice", "Alice", false}};
  cm.receive(9, "back again");
  ASSERT_EQ(cm.m.messages().size(), 1u);
  EXPECT_EQ(cm.m.messages()[0].first.connId, 9);
  EXPECT_EQ(cm.m.currentKey().connId, 9);
  EXPECT_EQ(texts(cm.m, {"alice", 9}), (std::vector<QString>{"back again", "hello"}));
  cm.m.send(entry("  reply \n", cm.m.localUser().id));
  EXPECT_EQ(cm.sent(), (std::vector<std::pair<std::int64_t, std::string>>{{9, "reply"}}));
  EXPECT_EQ(texts(cm.m, {"alice", 9}).front(), "reply");
}

TEST(ChatModel, TwoConnectionsOfOnePeerShareAConversationAndRepliesGoToTheLastSelected) {
  Cm cm;
  cm.clients = {{1, "bob", "Bob", false}, {2, "bob", "Bob", false}};
  cm.receive(1, "one");
  cm.receive(2, "two");
  cm.m.changeCurrentKey({"bob", 1});
  cm.m.send(entry("to one", cm.m.localUser().id));
  EXPECT_EQ(cm.m.messages().size(), 1u);
  EXPECT_EQ(cm.sent().back().first, 1);
}

TEST(ChatModel, UnreadRisesOnlyWhileTheUserTypesInAnotherClientsChat) {
  const struct {
    bool typing;
    const char* selected;
    bool jumped;
  } cases[] = {{false, "", true}, {true, "7", true}, {true, "8", false}};
  for (const auto& c : cases) {
    Cm cm;
    cm.clients = {{7, "carol", "Carol", false}, {8, "dan", "Dan", false}};
    cm.typing = c.typing;
    cm.selected = QString::fromLatin1(c.selected);
    cm.receive(7, "hi");
    EXPECT_EQ(cm.jumps.size(), c.jumped ? 1u : 0u) << c.selected;
    EXPECT_EQ(cm.unread.size(), c.jumped ? 0u : 1u) << c.selected;
  }
}

TEST(ChatModel, MessagesWhoseSenderCannotBeFoundAreDroppedAndLoggedWithoutTheirText) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    Cm cm;
    cm.clients = {{1, "erin", "Erin", false}};
    cm.receive(42, "secret words");
    EXPECT_TRUE(cm.m.messages().empty());
    EXPECT_TRUE(cm.unread.empty());
    EXPECT_TRUE(sink->contains("Failed to receive msg, peerId is null"));
    // Empty text changes no window.
    cm.receive(1, "");
    EXPECT_TRUE(cm.sizes.empty());
    EXPECT_TRUE(cm.m.messages().empty());
    EXPECT_FALSE(sink->contains("secret words"));
  }
  jvq_common::log::install_sink(nullptr, true);
}

TEST(ChatModel, AConversationKeepsItsNewestEntries) {
  Cm cm;
  const MessageKey k{"f", 1};
  for (std::size_t i = 0; i <= kMaxChatEntries; ++i) cm.m.insertMessage(k, entry(QString::number(i), "f"));
  const auto got = texts(cm.m, k);
  ASSERT_EQ(got.size(), kMaxChatEntries);
  EXPECT_EQ(got.front(), QString::number(kMaxChatEntries));
  EXPECT_EQ(got.back(), "1");
}

TEST(ChatModel, MessagesAreStoredInTheOrderTheirWindowWorkEnds) {
  Cm cm;
  cm.clients = {{1, "g", "G", false}};
  cm.m.runsCmWindow = true;
  std::vector<std::shared_ptr<QPromise<void>>> shows;
  cm.m.cm.showCmWindow = [&] {
    auto p = std::make_shared<QPromise<void>>();
    p->start();
    shows.push_back(p);
    return p->future();
  };
  QFuture<void> first = cm.m.receive(1, "first");
  QFuture<void> second = cm.m.receive(1, "second");
  ASSERT_EQ(shows.size(), 2u);
  shows[1]->finish();
  ASSERT_TRUE(process_until([&] { return second.isFinished(); }));
  shows[0]->finish();
  ASSERT_TRUE(process_until([&] { return first.isFinished(); }));
  EXPECT_EQ(texts(cm.m, {"g", 1}), (std::vector<QString>{"first", "second"}));
}

TEST(ChatModel, ASecondSidePageToggleDuringARunningOneChangesNothing) {
  Cm cm;
  cm.clients = {{3, "h", "H", false}};
  cm.selected = "3";
  auto resize = std::make_shared<QPromise<void>>();
  resize->start();
  cm.m.cm.showAndResize = [&](QSize size) {
    cm.sizes.push_back(size);
    return resize->future();
  };
  QFuture<bool> shown = cm.m.toggleCMSidePage();
  QFuture<bool> again = cm.m.toggleCMSidePage();
  ASSERT_TRUE(again.isFinished());
  EXPECT_FALSE(again.result());
  resize->finish();
  ASSERT_TRUE(process_until([&] { return shown.isFinished(); }));
  EXPECT_TRUE(cm.m.isShowCMSidePage());
  EXPECT_FALSE(cm.m.togglingCmSidePage());
  EXPECT_EQ(cm.sizes, (std::vector<QSize>{{700, 490}}));
  EXPECT_EQ(cm.cleared, (std::vector<std::int64_t>{3}));
  // Hiding goes back to the narrow window, and a later toggle runs again.
  cm.m.cm.showAndResize = [&](QSize size) {
    cm.sizes.push_back(size);
    return QtFuture::makeReadyFuture();
  };
  QFuture<bool> hidden = cm.m.toggleCMSidePage();
  ASSERT_TRUE(process_until([&] { return hidden.isFinished(); }));
  EXPECT_FALSE(cm.m.isShowCMSidePage());
  EXPECT_EQ(cm.sizes.back(), QSize(300, 490));
}

TEST(ChatModel, SendingTrimsAndWhitespaceIsNeitherStoredNorSentButEnterClearsIt) {
  Session s;
  s.start(StartArgs{.id = "peer"});
  ChatModel& m = *s.ffi->chatModel();
  m.changeCurrentKey({"peer", clientModeID});
  const struct {
    const char* input;
    bool enter, shift, consumed;
    const char* stored;
  } cases[] = {
      {"   \n ", true, false, true, nullptr},
      {"", true, false, true, nullptr},
      {"line", false, false, false, nullptr},
      {"line", true, true, false, nullptr},
      {" <b>hi</b> <img src=x> ", true, false, true, "<b>hi</b> <img src=x>"},
  };
  for (const auto& c : cases) {
    m.inputText = QString::fromUtf8(c.input);
    EXPECT_EQ(m.handleInputKey(c.enter, c.shift), c.consumed) << c.input;
    if (c.consumed) {
      EXPECT_TRUE(m.inputText.isEmpty()) << c.input;
    }
  }
  const auto sent = s.core.calls_of("sessionSendChat");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text(1), "<b>hi</b> <img src=x>");
  EXPECT_EQ(texts(m, {"peer", clientModeID}), (std::vector<QString>{"<b>hi</b> <img src=x>"}));
  EXPECT_EQ(m.find({"peer", clientModeID})->chatMessages[0].sender.id, m.localUser().id);
  EXPECT_EQ(QUuid::fromString(m.localUser().id).version(), QUuid::Random);
}

TEST(ChatModel, SessionEventsReachTheModelAndAStartEmptiesTheClientConversation) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    Session s;
    s.start(StartArgs{.id = "peer"});
    ChatModel& m = *s.ffi->chatModel();
    bool attached = true;
    bool blocked = false;
    m.setOverlayState({[&](bool b) { blocked = b; }, [&] { return blocked; }, [&] { return attached; }});
    s.push(R"({"name":"chat_client_mode","text":"hey"})");
    s.push(R"({"name":"chat_client_mode"})");
    s.push(R"({"name":"chat_server_mode","id":"x1","text":"no"})");
    s.push(R"({"name":"chat_server_mode","id":7,"text":"no"})");
    ASSERT_TRUE(process_until([&] { return !texts(m, {"peer", clientModeID}).empty(); }));
    EXPECT_EQ(texts(m, {"peer", clientModeID}), (std::vector<QString>{"hey"}));
    EXPECT_EQ(m.messages().size(), 1u);
    EXPECT_TRUE(sink->contains("Failed to receive msg, the id is not a number: x1"));
    // The message opened the chat window over the session, blocking the view behind it.
    EXPECT_TRUE(m.chatOverlayShown());
    EXPECT_TRUE(blocked);
    EXPECT_EQ(m.chatOverlayPosition(), QPointF(20, 80));
    // A click on the view behind it unfocuses it; a press inside focuses it again.
    blocked = false;
    m.onMiddleBlockedChanged(false);
    EXPECT_FALSE(m.chatWindowFocused());
    m.onChatWindowPressed();
    EXPECT_TRUE(m.chatWindowFocused());
    EXPECT_TRUE(blocked);
    s.ffi->start(StartArgs{.id = "peer"});
    EXPECT_TRUE(texts(m, {"peer", clientModeID}).empty());
    EXPECT_NE(m.find({"peer", clientModeID}), nullptr);
  }
  jvq_common::log::install_sink(nullptr, true);
}

TEST(ChatModel, VoiceCallStatusFollowsTheEventsAndOnlyTheConnectionManagerTakesIncoming) {
  for (bool isCm : {false, true}) {
    Session s;
    s.start();
    ChatModel& m = *s.ffi->chatModel();
    m.isConnectionManager = isCm;
    const struct {
      const char* event;
      VoiceCallStatus session, cm;
    } steps[] = {
        {"on_voice_call_waiting", VoiceCallStatus::waitingForResponse, VoiceCallStatus::waitingForResponse},
        {"on_voice_call_incoming", VoiceCallStatus::waitingForResponse, VoiceCallStatus::incoming},
        {"on_voice_call_started", VoiceCallStatus::connected, VoiceCallStatus::connected},
        {"on_voice_call_closed", VoiceCallStatus::notStarted, VoiceCallStatus::notStarted},
    };
    for (const auto& st : steps) {
      s.push(QStringLiteral(R"({"name":"%1"})").arg(QLatin1String(st.event)));
      EXPECT_EQ(m.voiceCallStatus(), isCm ? st.cm : st.session) << st.event << isCm;
    }
  }
}

TEST(ChatModel, AClientMessageInABackgroundTabRaisesUnreadOrBringsAMinimisedWindowUp) {
  for (bool minimized : {false, true}) {
    Session s;
    s.start(StartArgs{.id = "peer"});
    ChatModel& m = *s.ffi->chatModel();
    auto unread = ui_core::UnreadChatCountState.init(s.t->w->registry(), "peer");
    std::vector<std::string> calls;
    m.windowHooks.isMinimized = [&] { return minimized; };
    m.windowHooks.tabInBackground = [](const QString&) { return true; };
    m.windowHooks.windowOnTop = [&](bool self) { calls.push_back(self ? "top:self" : "top:cm"); };
    m.windowHooks.jumpToTab = [&](const QString& p) { calls.push_back("jump:" + p.toStdString()); };
    QFuture<void> f = m.receive(clientModeID, "ping");
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    EXPECT_EQ(unread->value(), minimized ? 0 : 1);
    EXPECT_EQ(calls, minimized ? (std::vector<std::string>{"top:self", "jump:peer"}) : std::vector<std::string>{});
  }
}

TEST(ChatModel, AReopenedChatWindowOpensWhereItWasDroppedAndFocusFollowsAfterADelay) {
  Session s;
  s.start();
  ChatModel& m = *s.ffi->chatModel();
  m.setOverlayState({{}, {}, [] { return true; }});
  int focus = 0;
  m.input.requestFocus = [&] { ++focus; };
  m.toggleChatOverlay(QPointF(5, 17));
  EXPECT_EQ(m.chatOverlayPosition(), QPointF(5, 17));
  s.clock.advance(kChatFocusDelayMs - 1);
  EXPECT_EQ(focus, 0);
  s.clock.advance(1);
  EXPECT_EQ(focus, 1);
  m.setChatWindowPosition(QPointF(300, 40));
  m.toggleChatOverlay();
  EXPECT_FALSE(m.chatOverlayShown());
  m.toggleChatOverlay();
  EXPECT_EQ(m.chatOverlayPosition(), QPointF(300, 40));
  s.ffi->chatModel()->close();
  EXPECT_FALSE(m.chatOverlayShown());
  // Without an attached overlay nothing is inserted.
  m.setOverlayState({});
  m.showChatWindowOverlay();
  EXPECT_FALSE(m.chatOverlayShown());
}

TEST(ChatLayout, HeadersAndGroupsAcrossGapsAndMidnight) {
  const QString me = "me";
  const QDateTime now = at(2026, 3, 7, 12, 0);
  struct Row {
    const char* who;
    QDateTime when;
    const char* header;  // null: none
    bool grouped;
  };
  const struct {
    const char* name;
    std::vector<Row> rows;  // newest first
  } cases[] = {
      {"4 minutes apart",
       {{"me", at(2026, 3, 7, 9, 9), nullptr, false}, {"me", at(2026, 3, 7, 9, 5), "9:05", true}}},
      {"6 minutes apart",
       {{"me", at(2026, 3, 7, 9, 11), "9:11", false}, {"me", at(2026, 3, 7, 9, 5), "9:05", false}}},
      {"other sender",
       {{"p", at(2026, 3, 7, 9, 6), nullptr, false}, {"me", at(2026, 3, 7, 9, 5), "9:05", false}}},
      {"across midnight",
       {{"me", at(2026, 3, 7, 0, 1), nullptr, false}, {"me", at(2026, 3, 6, 23, 58), "3/6 23:58", true}}},
      {"long gap",
       {{"p", at(2026, 3, 7, 10, 0), "10:00", false}, {"p", at(2025, 12, 24, 8, 3), "12/24 8:03", false}}},
  };
  for (const auto& c : cases) {
    std::vector<ChatEntry> entries;
    for (const Row& r : c.rows) entries.push_back(entry("t", QString::fromLatin1(r.who), r.when));
    const auto rows = chatLayout(entries, now, me);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].header.value_or("-"), QString::fromLatin1(c.rows[i].header ? c.rows[i].header : "-"))
          << c.name << i;
      EXPECT_EQ(rows[i].grouped, c.rows[i].grouped) << c.name << i;
      EXPECT_EQ(rows[i].spaceBelow(), c.rows[i].grouped ? 2 : 8) << c.name << i;
    }
  }
}

}  // namespace chat_model_test
}  // namespace ui_models

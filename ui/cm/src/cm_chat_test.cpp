// The connection manager's chat in process, offscreen, over the stand-in core in the
// connection manager's role with host sessions on its channel: a session's message opens
// the chat beside its card and Enter sends the reply back to that session; a message for
// another tab while the user types counts as unread there until that tab is selected; the
// card's side button opens and closes the chat; an ended connection's page keeps its
// history without an input.
#include <gtest/gtest.h>

#include <QTest>

#include "cm_session/cm_session_double.hpp"
#include "cm_testing.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_models/chat.hpp"
#include "ui_remote/chat_page.hpp"

namespace ui_cm {
namespace {

using quillon_testing::CmSessionDouble;
using ui_core::testing::process_until;

// Each character typed on the window's focused item.
void type(QWindow* window, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

ipc::LoginNotice authorized(std::int32_t id, const char* peer, const char* name) {
  ipc::LoginNotice n;
  n.id = id;
  n.peer_id = peer;
  n.name = name;
  n.authorized = true;
  n.keyboard = n.clipboard = n.audio = n.file = true;
  return n;
}

struct ChatRun : testing::CmRun {
  ui_models::ChatModel& chat() { return *v->page->chatPage()->model(); }
  ui_remote::ChatPage& page() { return *v->page->chatPage(); }
  // The texts of the shown conversation, newest first.
  QStringList texts() {
    QStringList out;
    for (const QVariant& r : page().rows()) out << r.toMap().value("text").toString();
    return out;
  }
  QQuickItem* input() { return v->shown("chatInput"); }
  int cmSendChats(const std::string& text) {
    int n = 0;
    for (const auto& e : core->calls().entries())
      n += e.op == "cm_send_chat" && e.args.find(text) != std::string::npos;
    return n;
  }
};

TEST(CmChat, ASessionsMessageOpensTheChatBesideItsCardAndEnterSendsTheReplyBack) {
  ChatRun r;
  auto s = r.login(authorized(7, "111222333", "alice"));
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::ChatMessage{{"hi <b>there</b>"}}}));
  ASSERT_TRUE(process_until([&] { return r.texts() == QStringList{"hi <b>there</b>"}; }));
  // The side page opened with the window widened to it.
  ASSERT_TRUE(process_until([&] { return r.v->view->width() == 700 && r.input() != nullptr; }));
  EXPECT_TRUE(r.chat().isShowCMSidePage());
  // Shown verbatim.
  QStringList shown;
  for (QQuickItem* i : ui_core::testing::all_items(r.v->view->contentItem()))
    if (i->objectName() == "chatBubbleText" && i->isVisible()) shown << i->property("text").toString();
  EXPECT_EQ(shown, QStringList{"hi <b>there</b>"});

  r.v->view->requestActivate();
  r.input()->forceActiveFocus();
  type(r.v->view.get(), "see you");
  EXPECT_EQ(r.page().inputText(), "see you");
  QTest::keyClick(r.v->view.get(), Qt::Key_Return);
  auto got = s->wait_for("ChatMessage");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (ipc::Data{ipc::data::ChatMessage{{"see you"}}}));
  EXPECT_EQ(r.cmSendChats("see you"), 1);
  EXPECT_EQ(r.texts(), (QStringList{"see you", "hi <b>there</b>"}));
  EXPECT_EQ(r.page().inputText(), "");
  // Enter on an empty input sends nothing.
  QTest::keyClick(r.v->view.get(), Qt::Key_Return);
  QTest::qWait(100);
  EXPECT_EQ(r.texts().size(), 2);
}

TEST(CmChat, AMessageForAnotherTabWhileTypingCountsThereUntilThatTabIsSelected) {
  ChatRun r;
  auto a = r.login(authorized(7, "111222333", "alice"));
  auto b = r.login(authorized(8, "444555666", "bob"));
  // Bob's tab settles (its connection may be listed again) before Alice's is selected.
  QTest::qWait(500);
  r.timers.advance(0);
  r.v->server().jumpTo(7);
  r.timers.advance(0);
  ASSERT_TRUE(process_until([&] { return r.v->server().tabController().selectedTab()->key == "7"; }));
  ASSERT_TRUE(a->send(ipc::Data{ipc::data::ChatMessage{{"from alice"}}}));
  ASSERT_TRUE(process_until([&] { return r.texts() == QStringList{"from alice"} && r.input() != nullptr; }));
  ASSERT_TRUE(process_until([&] { return r.v->server().tabController().selectedTab()->key == "7"; }));
  r.v->view->requestActivate();
  r.input()->forceActiveFocus();
  ASSERT_TRUE(process_until([&] { return r.input()->hasActiveFocus(); }));
  type(r.v->view.get(), "typing");

  ASSERT_TRUE(b->send(ipc::Data{ipc::data::ChatMessage{{"from bob"}}}));
  ui_models::Client* bob = r.v->server().clients().find(8);
  ASSERT_TRUE(process_until([&] { return bob->unreadChatMessageCount() == 1; }));
  // The user's tab and conversation stay.
  EXPECT_EQ(r.v->server().tabController().selectedTab()->key, "7");
  EXPECT_EQ(r.texts(), QStringList{"from alice"});
  EXPECT_EQ(r.v->server().clients().find(7)->unreadChatMessageCount(), 0);

  r.v->server().jumpTo(8);
  r.timers.advance(0);
  ASSERT_TRUE(process_until([&] { return bob->unreadChatMessageCount() == 0; }));
  EXPECT_EQ(r.texts(), QStringList{"from bob"});
  EXPECT_EQ(r.chat().currentKey().connId, 8);
}

TEST(CmChat, TheCardsSideButtonOpensAndClosesTheChatOfItsConnection) {
  ChatRun r;
  auto s = r.login(authorized(6, "121212121", "dave"));
  CmCardModel* card = r.v->page->card(6);
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->showSideButton());
  EXPECT_EQ(card->sideButtonIcon(), "cm-chat");
  // The action the button's click check runs.
  card->toggleSidePage();
  ASSERT_TRUE(process_until([&] { return r.v->view->width() == 700 && r.input() != nullptr; }));
  EXPECT_TRUE(r.chat().currentKey().same({"121212121", 6}));
  EXPECT_TRUE(r.v->page->state().sidePageOpen());
  card->toggleSidePage();
  ASSERT_TRUE(process_until([&] { return r.v->view->width() == 300; }));
  EXPECT_FALSE(r.chat().isShowCMSidePage());
  EXPECT_FALSE(r.v->page->state().sidePageOpen());
}

TEST(CmChat, AnEndedConnectionsPageShowsItsHistoryWithoutAnInput) {
  ChatRun r;
  auto s = r.login(authorized(9, "777888999", "carol"));
  ASSERT_TRUE(s->send(ipc::Data{ipc::data::ChatMessage{{"bye"}}}));
  ASSERT_TRUE(process_until([&] { return r.input() != nullptr; }));
  EXPECT_FALSE(r.page().readOnly());
  s->close();
  ASSERT_TRUE(process_until([&] { return r.v->server().clients().find(9)->disconnected; }));
  ASSERT_TRUE(process_until([&] { return r.page().readOnly(); }));
  EXPECT_TRUE(process_until([&] { return r.input() == nullptr; }));
  EXPECT_EQ(r.v->shown("chatInputBar"), nullptr);
  EXPECT_EQ(r.texts(), QStringList{"bye"});
  // Nothing reaches the model's input either.
  r.page().setInputText("late");
  r.page().send();
  EXPECT_EQ(r.cmSendChats("late"), 0);
  EXPECT_EQ(r.texts(), QStringList{"bye"});
}

}  // namespace
}  // namespace ui_cm

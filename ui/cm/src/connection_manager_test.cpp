// The window body's rules over a recording core's clients: a selected tab makes its
// connection current (a key that is no number or names no client changes nothing), the
// close button asks before closing several connections unless told not to, and pointer
// activity keeps the window from minimising.
#include <gtest/gtest.h>

#include <QTest>

#include "cm_testing.hpp"
#include "recording_core.hpp"

namespace ui_cm {
namespace {

using ui_core::testing::process_until;
using ui_models::ClientFields;

// Ids count up from 7 and peer ids from 123456780, so the second client is id 8 with peer id
// 123456781.
QString listing(int count, bool authorized = false) {
  QString out = QStringLiteral("[");
  for (int i = 0; i < count; ++i) {
    ClientFields c;
    c.id = 7 + i;
    c.name = QStringLiteral("peer %1").arg(i);
    c.peerId = QString::number(123456780 + i);
    c.authorized = authorized;
    out += (i ? QStringLiteral(",") : QString()) + c.toJson();
  }
  return out + QStringLiteral("]");
}

// The core's answers are set before the view is opened, because the page asks for the client list
// in its constructor. The constructor then waits until the server model holds the expected number
// of clients, so a test starts with the list in place.
struct BodyRig {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<testing::CmView> v;
  int terminated = 0;
  QString title;
  BodyRig(int clients, bool authorized = false, const char* confirm = "") {
    core.answers["cmGetClientsState"] = ui_abi::Value{listing(clients, authorized).toStdString()};
    core.answers["mainGetLocalOption:enable-confirm-closing-tabs"] = ui_abi::Value{std::string(confirm)};
    v = std::make_unique<testing::CmView>(&timers);
    EXPECT_TRUE(v->open());
    v->page->terminate = [this] { ++terminated; };
    v->page->setTitle = [this](const QString& t) { title = t; };
    EXPECT_TRUE(process_until([&] { return v->server().clients().length() == clients; }));
  }
  ui_core::OverlayDialogManager& dialogs() { return *v->w->globalFFI()->dialogManager; }
};

TEST(ConnectionManager, ASelectedTabMakesItsConnectionCurrent) {
  BodyRig r(2);
  ui_models::Client* second = r.v->server().clients().find(8);
  ASSERT_TRUE(second);
  second->setUnreadChatMessageCount(3);
  // "x8" and "" fail the number conversion, while "99" converts but finds no client. The title is
  // still empty here because fake time has not moved, so no card's first-frame timer has selected
  // a tab.
  for (const char* bad : {"x8", "", "99"}) {
    r.v->page->state().selectHandler(bad);
    EXPECT_EQ(r.title, "") << bad;
    EXPECT_EQ(r.v->files().jobTable(8), nullptr) << bad;
  }
  r.v->page->state().selectHandler("8");
  EXPECT_TRUE(r.title.startsWith("123456781 - ")) << r.title.toStdString();
  EXPECT_NE(r.v->files().jobTable(8), nullptr);
  // After the next frame.
  EXPECT_EQ(second->unreadChatMessageCount(), 3);
  // Runs the zero-delay timer that selectHandler started, and with it the cards' own first-frame
  // timers.
  r.timers.advance(0);
  EXPECT_EQ(second->unreadChatMessageCount(), 0);
}

// One connection closes without a question. With two, only the option value "N" skips the
// question; an empty value asks just as "Y" does.
TEST(ConnectionManager, TheCloseButtonAsksOnlyBeforeClosingSeveralConnections) {
  struct Case {
    int clients;
    const char* option;
    bool asks;
  };
  for (const Case c : {Case{1, "", false}, Case{2, "", true}, Case{2, "N", false}, Case{2, "Y", true}}) {
    SCOPED_TRACE(std::to_string(c.clients) + " " + c.option);
    BodyRig r(c.clients, false, c.option);
    r.v->page->closeButton();
    if (!c.asks) {
      EXPECT_TRUE(process_until([&] { return r.terminated == 1; }));
      EXPECT_TRUE(r.dialogs().tags().isEmpty());
      continue;
    }
    ASSERT_TRUE(process_until([&] { return !r.dialogs().tags().isEmpty(); }));
    EXPECT_EQ(r.terminated, 0);
    // Escape answers no: the process must not end and the clients must stay listed. The short real
    // wait gives a wrong close time to show itself. The button is then pressed again, to check
    // that a refusal does not block a later close.
    ui_core::testing::press_dialog_key(r.dialogs(), Qt::Key_Escape);
    QTest::qWait(50);
    EXPECT_EQ(r.terminated, 0);
    EXPECT_EQ(r.v->server().clients().length(), c.clients);
    r.v->page->closeButton();
    ASSERT_TRUE(process_until([&] { return !r.dialogs().tags().isEmpty(); }));
    ui_core::testing::press_dialog_key(r.dialogs(), Qt::Key_Return);
    EXPECT_TRUE(process_until([&] { return r.terminated == 1; }));
    // The count covers both rounds, so two calls mean one for each client after Return and none
    // after Escape.
    EXPECT_EQ(r.core.calls_of("cmCloseConnection").size(), 2u);
  }
}

// The client is authorized here, unlike in the tests above, and the hidden timer must be pending
// before the pointer moves, or the cancel would prove nothing.
TEST(ConnectionManager, PointerActivityKeepsTheWindowFromMinimising) {
  BodyRig r(1, true);
  int minimized = 0;
  r.v->page->minimize = [&] { ++minimized; };
  ASSERT_TRUE(r.v->server().clients().at(0)->authorized);
  // Shown under a resting pointer: still pending.
  QTest::qWait(100);
  ASSERT_TRUE(r.v->server().cmHiddenTimerPending());
  QTest::mouseMove(r.v->view.get(), QPoint(150, 200));
  QTest::mouseMove(r.v->view.get(), QPoint(160, 220));
  EXPECT_TRUE(process_until([&] { return !r.v->server().cmHiddenTimerPending(); }));
  // Moves fake time on after the cancel, to check that nothing left behind minimises the window.
  r.timers.advance(4000);
  EXPECT_EQ(minimized, 0);
}

}  // namespace
}  // namespace ui_cm

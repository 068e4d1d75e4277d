// The connection manager's chat side page at 700 × 490 in the product and the classic
// look, light and dark, over a recording core's client (build/ui-screenshots/chat/ when
// QUILLON_UI_SCREENSHOTS is set); a second shot of an ended connection's page.
#include <gtest/gtest.h>

#include "cm_testing.hpp"
#include "recording_core.hpp"
#include "ui_models/chat.hpp"
#include "ui_remote/chat_page.hpp"

namespace ui_cm {
namespace {

using ui_core::testing::process_until;

// Draws the chat page for every mix of look, theme and ended state, eight passes in all. Each pass
// builds its own core, timers and view, so no state carries over. The core's answers are set
// before the view opens, the messages go in once the client is listed, and toggling the chat page
// widens the window before the picture is taken.
TEST(CmChatShots, TheChatPageInBothLooksLightAndDark) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true})
      for (const bool ended : {false, true}) {
        const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
        SCOPED_TRACE(look.toStdString());
        ui_models::ClientFields c;
        c.id = 4;
        c.name = QStringLiteral("Alice <b>desk</b>");
        c.peerId = QStringLiteral("104456789");
        c.authorized = true;
        c.disconnected = ended;
        c.keyboard = c.clipboard = true;
        ui_core::testing::RecordingCore core;
        core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(product ? "" : "Y")};
        core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(dark ? "dark" : "light")};
        core.answers["cmGetClientsState"] = ui_abi::Value{("[" + c.toJson() + "]").toStdString()};
        ui_core::FakeTimerFactory timers;
        // Moves the fake clock to a fixed point, so the message times worked out from it do not
        // depend on when the test runs.
        timers.advance(1'767'200'000'000);
        testing::CmView v(&timers);
        ASSERT_TRUE(v.open(QSize(300, 490)));
        ASSERT_TRUE(process_until([&] { return v.page->hasClients(); }));
        timers.advance(0);
        ui_models::ChatModel& chat = *v.page->chatPage()->model();
        // Peer id and connection id together pick the conversation, so both must match the listed
        // client.
        const ui_models::MessageKey key{c.peerId, c.id};
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(timers.now_ms());
        const ui_models::ChatSender peer{c.peerId, c.name};
        chat.insertMessage(key, {"Hi, I'm connected now", peer, now.addDays(-1)});
        chat.insertMessage(key, {"Could you open the <img src=x> report?", peer, now.addSecs(-600)});
        chat.insertMessage(key, {"Sure, one moment", chat.localUser(), now.addSecs(-540)});
        chat.insertMessage(key, {"Done, it's on the desktop", chat.localUser(), now.addSecs(-500)});
        chat.insertMessage(key, {"Thanks!", peer, now.addSecs(-30)});
        (void)chat.toggleCMChatPage(key);
        ASSERT_TRUE(process_until([&] { return v.view->width() == 700; }));
        // Holds for both states: an open connection must show the input bar, an ended one must
        // not.
        EXPECT_TRUE(process_until([&] { return (v.shown("chatInputBar") == nullptr) == ended; }));
        // Real time, not the fake clock, so that drawing can settle after the window has widened.
        QTest::qWait(300);
        ui_core::testing::save_screenshot(v.view.get(), "chat/cm-" + look + (ended ? "-ended" : ""));
      }
}

}  // namespace
}  // namespace ui_cm

// The connection manager's call cards and audio input menu for a person, in the product
// and the classic look, light and dark (build/ui-screenshots/chat/ when
// QUILLON_UI_SCREENSHOTS is set): a call the peer asks for, a running call at 01:23, and
// the running call's audio input menu opened from its microphone (classic: "Audio input").
#include <gtest/gtest.h>

#include <QTest>

#include "cm_testing.hpp"
#include "recording_core.hpp"
#include "ui_cm/cm_call.hpp"
#include "ui_cm/cm_card.hpp"

namespace ui_cm {
namespace cm_call_shots_test {

using ui_abi::Value;
using ui_core::testing::process_until;
using ui_models::ClientFields;

TEST(CmCallShots, TheCallCardsAndTheInputMenuInBothLooksLightAndDark) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true})
      for (const char* scene : {"incoming", "on-call", "audio-menu"}) {
        const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
        SCOPED_TRACE((look + " " + scene).toStdString());
        ClientFields c;
        c.id = 3;
        c.name = QStringLiteral("Alice's <b>desktop</b>");
        c.peerId = QStringLiteral("123456789");
        c.authorized = true;
        c.keyboard = c.clipboard = c.audio = true;
        (std::string_view(scene) == "incoming" ? c.incomingVoiceCall : c.inVoiceCall) = true;
        ui_core::testing::RecordingCore core;
        core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
        core.answers["mainGetLocalOption:theme"] = Value{std::string(dark ? "dark" : "light")};
        core.answers["cmGetClientsState"] = Value{("[" + c.toJson() + "]").toStdString()};
        core.answers["mainAudioSupportLoopback"] = Value{true};
        core.answers["mainGetSoundInputs"] =
            Value{ui_abi::Array{Value{std::string("Built-in Microphone")}, Value{std::string("USB Headset")}}};
        core.answers["getVoiceCallInputDevice"] = Value{std::string("USB Headset")};
        core.answers["cmGetClickTime"] = Value{0.0};
        ui_core::FakeTimerFactory timers;
        testing::CmView v(&timers);
        ASSERT_TRUE(v.open(QSize(300, 490)));
        ASSERT_TRUE(process_until([&] { return v.page->hasClients(); }));
        timers.advance(0);
        CmCardModel* card = v.page->card(3);
        ASSERT_TRUE(card);
        timers.advance(83'000);
        if (std::string_view(scene) == "audio-menu") {
          int shown = 0;
          QObject::connect(&card->call(), &CmCallModel::menuShown, [&] { ++shown; });
          QQuickItem* button = nullptr;
          ASSERT_TRUE(process_until(
              [&] { return (button = v.shown(product ? "cmCallMic" : "cmButton_audioInput")) != nullptr; }));
          const QPointF at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
          QTest::mousePress(v.view.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
          // The classic button asks the guard first.
          if (!product) {
            process_until([&] { return v.page->guard().pending() > 0; });
            timers.advance(kClickWaitMs);
          }
          ASSERT_TRUE(process_until([&] { return shown == 1; }));
          QTest::mouseRelease(v.view.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        } else {
          ASSERT_TRUE(process_until([&] {
            return v.shown(product ? (std::string_view(scene) == "incoming" ? "cmIncomingCallCard" : "cmInCallCard")
                                   : (std::string_view(scene) == "incoming" ? "cmButton_voiceAccept"
                                                                           : "cmButton_stopVoice")) != nullptr;
          }));
        }
        QTest::qWait(400);
        ui_core::testing::save_screenshot(v.view.get(), "chat/call-cm-" + look + "-" + scene);
      }
}

}  // namespace cm_call_shots_test
}  // namespace ui_cm

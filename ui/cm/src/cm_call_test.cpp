// A connection's voice call in the connection-manager window over a recording core: which
// card or buttons each look shows for the client's call flags, the bridge calls of the
// cards' buttons, the running call's time counting from its card's first showing, and the
// audio input menu (the connection manager's inputs, the default stored empty, none: the
// window's message box instead).
#include "ui_cm/cm_call.hpp"

#include <gtest/gtest.h>

#include <QQuickItem>

#include "cm_testing.hpp"
#include "recording_core.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_cm/cm_card.hpp"
#include "ui_models/server_model.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_cm {
namespace cm_call_test {

using ui_abi::Value;
using ui_core::testing::process_until;
using ui_models::ClientFields;

struct CallRig : testing::CardRig {
  int noDevices = 0;

  explicit CallRig(bool product = true, bool show = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
    open(show);
  }
  CmCallModel& make(ClientFields f) {
    makeCard(std::move(f)).noAudioInput = [this] { ++noDevices; };
    return card->call();
  }
  void set(const std::function<void(ClientFields&)>& change) {
    change(*client);
    client->notify();
  }
};

ClientFields accepted() {
  ClientFields c;
  c.id = 7;
  c.name = "Alice <b>desk</b>";
  c.peerId = "123456789";
  c.authorized = true;
  return c;
}

TEST(CmCall, EachLookShowsTheCallItsOwnWay) {
  const struct Case {
    const char* what;
    std::function<void(ClientFields&)> change;
    bool incoming, inCall;
    const char* classicRows;
    const char* productRows;
  } cases[] = {
      {"no call", [](ClientFields&) {}, false, false, "disconnect", "disconnect"},
      {"asked for one", [](ClientFields& c) { c.incomingVoiceCall = true; }, true, false,
       "voiceAccept,voiceDismiss|disconnect", "disconnect"},
      {"in one", [](ClientFields& c) { c.inVoiceCall = true; }, false, true, "audioInput,stopVoice|disconnect",
       "disconnect"},
      {"in one, asked for another", [](ClientFields& c) { c.inVoiceCall = c.incomingVoiceCall = true; }, true, true,
       "audioInput,stopVoice|voiceAccept,voiceDismiss|disconnect", "disconnect"},
      {"not yet accepted", [](ClientFields& c) { c.authorized = false, c.incomingVoiceCall = true; }, false, false,
       "cancel,accept", "cancel,accept"},
      {"ended", [](ClientFields& c) { c.disconnected = c.inVoiceCall = true; }, false, false, "close", "close"},
  };
  for (const bool product : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (product ? " (product)" : " (classic)"));
      CallRig r(product);
      ClientFields f = accepted();
      c.change(f);
      CmCallModel& call = r.make(f);
      EXPECT_EQ(call.incoming(), c.incoming);
      EXPECT_EQ(call.inCall(), c.inCall);
      EXPECT_EQ(r.rows(), product ? c.productRows : c.classicRows);
      EXPECT_EQ(call.name(), "Alice <b>desk</b>");
    }
}

TEST(CmCall, TheCardsButtonsAnswerAndEndTheCallThroughTheGuard) {
  CallRig r;
  CmCallModel& call = r.make(accepted());
  r.set([](ClientFields& c) { c.incomingVoiceCall = true; });
  EXPECT_TRUE(call.incoming());
  call.accept();
  call.decline();
  ASSERT_TRUE(process_until([&] { return r.core.calls_of("cmHandleIncomingVoiceCall").size() == 2; }));
  const auto answers = r.core.calls_of("cmHandleIncomingVoiceCall");
  EXPECT_EQ(std::get<std::int64_t>(answers[0].args[0]), 7);
  EXPECT_EQ(std::get<bool>(answers[0].args[1]), true);
  EXPECT_EQ(std::get<bool>(answers[1].args[1]), false);
  // The card stays until the core reports the answer.
  EXPECT_TRUE(call.incoming());
  call.hangUp();
  ASSERT_TRUE(process_until([&] { return r.core.calls_of("cmCloseVoiceCall").size() == 1; }));
  EXPECT_EQ(std::get<std::int64_t>(r.core.calls_of("cmCloseVoiceCall")[0].args[0]), 7);
  // The classic buttons make the same calls.
  r.card->press("voiceAccept");
  r.card->press("stopVoice");
  EXPECT_TRUE(process_until([&] {
    return r.core.calls_of("cmHandleIncomingVoiceCall").size() == 3 && r.core.calls_of("cmCloseVoiceCall").size() == 2;
  }));
}

TEST(CmCall, AClickJudgedRemoteAnswersNothing) {
  CallRig r;
  r.guard->allowRemote = [] { return false; };
  // The remote side clicked just now.
  r.core.answers["cmGetClickTime"] = Value{static_cast<double>(r.timers.now_ms())};
  CmCallModel& call = r.make(accepted());
  r.set([](ClientFields& c) { c.incomingVoiceCall = true; });
  call.accept();
  ASSERT_TRUE(process_until([&] { return r.guard->pending() == 1; }));
  r.timers.advance(kClickWaitMs);
  process_until([&] { return r.guard->pending() == 0; });
  QCoreApplication::processEvents();
  EXPECT_TRUE(r.core.calls_of("cmHandleIncomingVoiceCall").empty());
}

TEST(CmCall, TheRunningCallCountsFromItsCardsFirstShowing) {
  CallRig r;
  CmCallModel& call = r.make(accepted());
  EXPECT_EQ(call.timer(), nullptr);
  r.timers.advance(30'000);
  r.set([](ClientFields& c) { c.inVoiceCall = true; });
  auto* timer = qobject_cast<ui_models::CallTimer*>(call.timer());
  ASSERT_TRUE(timer);
  r.timers.advance(90'000);
  EXPECT_EQ(timer->text(), "01:30");
  // Another change of the client keeps the count.
  r.set([](ClientFields& c) { c.incomingVoiceCall = true; });
  EXPECT_EQ(call.timer(), timer);
  r.set([](ClientFields& c) { c.inVoiceCall = c.incomingVoiceCall = false; });
  EXPECT_EQ(call.timer(), nullptr);
  r.set([](ClientFields& c) { c.inVoiceCall = true; });
  EXPECT_EQ(qobject_cast<ui_models::CallTimer*>(call.timer())->text(), "00:00");
}

TEST(CmCall, TheAudioInputMenuListsTheInputsAndStoresTheDefaultEmpty) {
  CallRig r(true, true);
  r.core.answers["mainAudioSupportLoopback"] = Value{true};
  r.core.answers["mainGetSoundInputs"] = Value{ui_abi::Array{Value{std::string("Mic A")}}};
  r.core.answers["getVoiceCallInputDevice"] = Value{std::string("Mic A")};
  CmCallModel& call = r.make(accepted());
  r.set([](ClientFields& c) { c.inVoiceCall = true; });
  auto* page = qvariant_cast<QQuickItem*>(r.t->view->property("page"));
  ASSERT_TRUE(page);
  int shown = 0;
  QObject::connect(&call, &CmCallModel::menuShown, [&] { ++shown; });
  call.openAudioInput(page, QPointF(40, 40));
  ASSERT_TRUE(process_until([&] { return shown == 1; }));
  // The connection manager's own input.
  const auto asked = r.core.calls_of("getVoiceCallInputDevice");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(std::get<bool>(asked.back().args.at(0)), true);
  ui_remote::MenuRoute* menu = ui_remote::openMenuOf(*page);
  ASSERT_TRUE(menu);
  QQuickItem* system = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* i : ui_core::testing::all_items(r.t->view->contentItem()))
      if (i->isVisible() && (i->objectName() == "menuItem:System Sound" || i->objectName() == "vqkMenuRow:System Sound"))
        system = i;
    return system != nullptr;
  }));
  ui_core::testing::click_item(r.t->view.get(), system);
  ASSERT_TRUE(process_until([&] { return r.core.calls_of("setVoiceCallInputDevice").size() == 1; }));
  const auto set = r.core.calls_of("setVoiceCallInputDevice")[0];
  EXPECT_EQ(std::get<bool>(set.args.at(0)), true);
  EXPECT_EQ(set.text(1), "");
  EXPECT_EQ(r.noDevices, 0);
}

TEST(CmCall, NoInputDeviceShowsTheMessageInsteadOfAMenu) {
  CallRig r(false, true);
  r.core.answers["mainAudioSupportLoopback"] = Value{false};
  r.core.answers["mainGetSoundInputs"] = Value{ui_abi::Array{}};
  CmCallModel& call = r.make(accepted());
  r.set([](ClientFields& c) { c.inVoiceCall = true; });
  auto* page = qvariant_cast<QQuickItem*>(r.t->view->property("page"));
  // The classic button: through the guard.
  call.pressAudioInput(page, QPointF(40, 40));
  ASSERT_TRUE(process_until([&] { return r.noDevices == 1; }));
  EXPECT_EQ(ui_remote::openMenuOf(*page), nullptr);
}

}  // namespace cm_call_test
}  // namespace ui_cm

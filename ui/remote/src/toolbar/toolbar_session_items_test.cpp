// The toolbar's session items without a view, on a fake clock against a recording core:
// when the recording and voice-call buttons show and how, the recording's confirmation
// toasts and their 3 s wait, the saved place's shortening, the voice-call button following
// the peer's call events, the chat and call rows' bridge calls, and the mobile actions button.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/widgets.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_models/side_models.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/toolbar_session_items.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_models::VoiceCallStatus;

struct ItemsBench {
  testing::ToolbarCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 5, &clock};
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t.w);
  ToolbarState state{*t.w};
  std::function<QFuture<void>(const QJsonObject&)> events;

  ItemsBench() {
    ffi->id = QStringLiteral("peer");
    ffi->ffiModel()->pi.isSet = true;
    events = ffi->ffiModel()->startEventListener(ffi->session(), ffi->id);
    t.w->root_layer().setAttached(true);
  }
  std::unique_ptr<RemoteToolbar> toolbar() {
    return std::make_unique<RemoteToolbar>(*t.w, QStringLiteral("peer"), *ffi, state, ToolbarHooks{});
  }
  void settle() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  }
  void event(const char* name) {
    events(QJsonObject{{"name", name}});
    settle();
  }
  QStringList toasts() const {
    QStringList out;
    for (QObject* o : t.w->toasts().entries()) out << qobject_cast<ui_core::ToastModel*>(o)->text;
    return out;
  }
  std::vector<bool> recordCalls() const {
    std::vector<bool> out;
    for (const auto& s : core.calls_of("sessionRecordScreen"))
      for (const auto& a : s.args)
        if (const bool* b = std::get_if<bool>(&a)) out.push_back(*b);
    return out;
  }
};

TEST(RecordButton, ShowsWhileItCanBeUsed) {
  ItemsBench b;
  struct Case {
    RecordButtonFacts facts;
    std::optional<QString> tooltip;
  };
  const Case cases[] = {
      {{false, false, false}, "Start session recording"},
      {{true, false, false}, std::nullopt},
      {{false, false, true}, std::nullopt},
      // A running recording keeps its button, so that it can be stopped.
      {{true, true, false}, "Stop session recording"},
      {{false, true, true}, "Stop session recording"},
  };
  for (const Case& c : cases) {
    const auto look = recordButtonLook(*b.t.w, c.facts);
    ASSERT_EQ(look.has_value(), c.tooltip.has_value());
    if (!look) continue;
    EXPECT_EQ(look->tooltip, *c.tooltip);
    EXPECT_EQ(look->icon, "rec");
    EXPECT_EQ(look->color.rgba(), c.facts.recording ? toolbar_look::kRedAccent : 0xFF2C8CFF);
  }
}

TEST(VoiceCallButton, FollowsTheCallStatus) {
  ItemsBench b;
  EXPECT_FALSE(voiceCallLook(*b.t.w, VoiceCallStatus::notStarted));
  EXPECT_FALSE(voiceCallLook(*b.t.w, VoiceCallStatus::incoming));
  const auto waiting = voiceCallLook(*b.t.w, VoiceCallStatus::waitingForResponse);
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->icon, "call_wait");
  EXPECT_EQ(waiting->tooltip, "Waiting");
  EXPECT_EQ(waiting->color.rgba(), toolbar_look::kRedAccent);
  const auto connected = voiceCallLook(*b.t.w, VoiceCallStatus::connected);
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->icon, "voice_call");
  EXPECT_EQ(connected->color.rgba(), 0xFF2C8CFF);
}

TEST(RecordFeedback, ShortPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/Users/ann/Movies/Quillon", "~/Movies/Quillon"},
      {"/Users/ann", "~"},
      {"/home/ann/Movies", "/home/ann/Movies"},
      {"/Volumes/Users/ann", "/Volumes/Users/ann"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shortPath(in), out) << in;
}

TEST(RecordFeedback, ConfirmedWithinThreeSecondsOrTheErrorToast) {
  QTemporaryDir saved;
  ASSERT_TRUE(saved.isValid());
  struct Case {
    const char* what;
    bool recording;  // before
    std::optional<std::int64_t> confirmAfterMs;
    QString dir;
    QStringList toasts;
  };
  const Case cases[] = {
      {"started", false, 10, "", {"Recording started · click again to stop"}},
      {"stopped, saved", true, 2999, saved.path(), {"Recording saved to " + saved.path()}},
      {"stopped, no such place", true, 0, saved.path() + "/gone", {}},
      {"start not confirmed", false, std::nullopt, "", {"Recording did not start, please retry"}},
      {"stop not confirmed", true, std::nullopt, "", {"Recording did not stop, please retry"}},
      {"confirmed too late", false, 3000, "", {"Recording did not start, please retry"}},
  };
  for (const Case& c : cases) {
    ItemsBench b;
    ui_models::RecordingModel& model = *b.ffi->recordingModel();
    model.recording = c.recording;
    QFuture<void> done = vqkToggleRecording(*b.t.w, model, [dir = c.dir] { return dir; });
    b.settle();
    EXPECT_EQ(b.recordCalls(), std::vector<bool>{!c.recording}) << c.what;
    if (c.confirmAfterMs && *c.confirmAfterMs < kRecordConfirmMs) {
      b.clock.advance(*c.confirmAfterMs);
      model.updateStatus(!c.recording);
    } else {
      b.clock.advance(kRecordConfirmMs - 1);
      EXPECT_FALSE(done.isFinished()) << c.what;
      EXPECT_TRUE(b.toasts().isEmpty()) << c.what;
      b.clock.advance(1);
      if (c.confirmAfterMs) model.updateStatus(!c.recording);
    }
    b.settle();
    EXPECT_TRUE(done.isFinished()) << c.what;
    EXPECT_EQ(b.toasts(), c.toasts) << c.what;
  }
}

TEST(RecordFeedback, AFailedRequestFailsWithoutAToast) {
  ItemsBench b;
  b.core.failures["sessionRecordScreen"] = "no";
  ui_models::RecordingModel& model = *b.ffi->recordingModel();
  model.recording = true;
  QFuture<void> done = vqkToggleRecording(*b.t.w, model, [] { return QString(); });
  bool failed = false;
  auto after = done.onFailed([&](const std::exception&) { failed = true; });
  b.settle();
  EXPECT_TRUE(failed);
  b.clock.advance(kRecordConfirmMs);
  EXPECT_TRUE(b.toasts().isEmpty());
}

TEST(ToolbarSessionItems, PlacesFollowTheirSession) {
  ItemsBench b;
  b.ffi->ffiModel()->permissions.insert("recording", false);
  auto tb = b.toolbar();
  auto* record = qobject_cast<ToolbarButtonModel*>(tb->slot(10));
  auto* voice = qobject_cast<ToolbarSubmenuButton*>(tb->slot(9));
  auto* mobile = qobject_cast<ToolbarButtonModel*>(tb->slot(3));
  ASSERT_TRUE(record && voice && mobile);
  EXPECT_FALSE(record->visible());
  b.ffi->recordingModel()->updateStatus(true);
  EXPECT_TRUE(record->visible());
  EXPECT_EQ(record->tooltip(), "Stop session recording");

  EXPECT_FALSE(voice->visible());
  b.event("on_voice_call_waiting");
  EXPECT_TRUE(voice->visible());
  EXPECT_EQ(voice->tooltip(), "Waiting");
  // Pressing "Waiting" withdraws the request; the button goes with the peer's answer.
  voice->press(nullptr);
  b.settle();
  EXPECT_EQ(b.core.calls_of("sessionCloseVoiceCall").size(), 1u);
  b.event("on_voice_call_closed");
  EXPECT_FALSE(voice->visible());
  b.event("on_voice_call_incoming");
  EXPECT_FALSE(voice->visible());
  b.event("on_voice_call_started");
  EXPECT_EQ(voice->tooltip(), "Voice call");

  EXPECT_FALSE(mobile->visible());
  b.ffi->ffiModel()->pi.platform = "Android";
  emit b.ffi->ffiModel()->changed();
  EXPECT_TRUE(mobile->visible());
  for (int i = 0; i < 2; ++i) {
    const bool shown = b.ffi->dialogs().mobileActionsOverlayVisible();
    EXPECT_EQ(mobile->color().rgba(), shown ? 0xFF2C8CFF : toolbar_look::kInactive);
    mobile->press(nullptr);
    EXPECT_EQ(b.ffi->dialogs().mobileActionsOverlayVisible(), !shown);
    EXPECT_EQ(mobile->color().rgba(), shown ? toolbar_look::kInactive : 0xFF2C8CFF);
  }
}

TEST(ToolbarSessionItems, ChatAndCallRows) {
  ItemsBench b;
  TextMenus chat = chatItems(*b.t.w, *b.ffi, [] { return std::optional<QPointF>(QPointF(40, 8)); });
  ASSERT_EQ(chat.size(), 2u);
  EXPECT_EQ(chat[0].label, "Text chat");
  EXPECT_EQ(chat[1].label, "Voice call");
  chat[1].action();
  b.settle();
  EXPECT_EQ(b.core.calls_of("sessionRequestVoiceCall").size(), 1u);
  // No input devices yet: the divider, then "End call".
  TextMenus call = voiceCallItems(*b.t.w, *b.ffi);
  ASSERT_EQ(call.size(), 2u);
  EXPECT_TRUE(call[0].isDivider);
  EXPECT_EQ(call[1].label, "End call");
  call[1].action();
  b.settle();
  EXPECT_EQ(b.core.calls_of("sessionCloseVoiceCall").size(), 1u);
}

}  // namespace
}  // namespace ui_remote

// A session window's call HUD in the app over the stand-in core's loopback peer, which
// takes every voice call: asked for, the HUD shows "Calling…", then "On a voice call" with
// the peer's ID, and its hang-up ends the call and takes the HUD away.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "bridge/frame_view.hpp"
#include "standin_run_testing.hpp"
#include "ui_core/multi_window.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/call_hud.hpp"
#include "view_testing.hpp"

namespace ui_app {
namespace call_hud_loopback_test {

using ui_core::testing::process_until;

TEST(CallHudLoopback, CallingThenOnAVoiceCallThenGone) {
  testing::StandinAppRun s(R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})");
  ui_core::CorvellaMultiWindowManager& manager = *s.run->manager();
  ui_core::CorvellaMultiWindowManager::SessionArgs args;
  args.remoteId = QStringLiteral("one");
  manager.newRemoteDesktop(args, true);
  QQuickWindow* window = nullptr;
  ASSERT_TRUE(process_until([&] {
    auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
    window = ids.empty() ? nullptr : s.run->windows().window(ids.front());
    return window != nullptr;
  }));
  ui_models::FFI* ffi = nullptr;
  ui_remote::VqkCallHud* hud = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem())) {
      if (auto* view = qobject_cast<bridge::FrameView*>(item))
        if (auto* w = ui_core::WindowContext::of(qmlEngine(view)))
          if (auto found = w->registry().find<ui_models::FFI>(QStringLiteral("one"))) ffi = found->get();
      if (item->objectName() == QLatin1String("callHud"))
        hud = qobject_cast<ui_remote::VqkCallHud*>(item->property("hud").value<QObject*>());
    }
    return ffi && hud && ffi->ffiModel()->pi.isSet;
  }));
  EXPECT_FALSE(hud->shown());
  std::vector<QString> seen;
  QObject heard;
  QObject::connect(hud, &ui_remote::VqkCallHud::changed, &heard, [&] { seen.push_back(hud->title()); });
  (void)ffi->impl().sessionRequestVoiceCall(ffi->session());
  ASSERT_TRUE(process_until([&] { return hud->title() == QStringLiteral("On a voice call"); }));
  EXPECT_EQ(hud->subtitle(), QStringLiteral("one"));
  // Drawn: its title and its button.
  QQuickItem* hangUp = nullptr;
  ASSERT_TRUE(process_until([&] {
    QQuickItem* title = ui_core::testing::shown_item(window, "callTitle");
    hangUp = ui_core::testing::shown_item(window, "callHangUp");
    return title && title->property("text").toString() == QStringLiteral("On a voice call") && hangUp;
  }));
  ui_core::testing::click_item(window, hangUp);
  ASSERT_TRUE(process_until([&] { return !hud->shown(); }));
  EXPECT_EQ(seen, (std::vector<QString>{QString::fromUtf8("Calling…"), QStringLiteral("On a voice call"), QString()}));
  EXPECT_TRUE(process_until([&] {
    QQuickItem* item = ui_core::testing::shown_item(window, "callHud");
    return item == nullptr;
  }));
  EXPECT_EQ(s.calls("session_close_voice_call"), 1);
}

}  // namespace call_hud_loopback_test
}  // namespace ui_app

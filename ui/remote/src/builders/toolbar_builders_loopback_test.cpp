// The display menu's entries over the stand-in core and a loopback Windows peer, offscreen:
// privacy mode chosen from its entry comes back as the peer's privacy mode state, and a
// codec chosen from the peer's codecs reaches the core as a codec renegotiation.
#include <gtest/gtest.h>

#include "core_standin/standin.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core_testing.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/toolbar_choices.hpp"
#include "ui_remote/toolbar_privacy.hpp"
#include "ui_remote/toolbar_toggles.hpp"
#include "window_fixture.hpp"

namespace ui_remote::builder_loopback {
namespace {

using ui_core::testing::process_until;

// Order of the members matters. HOME points to the temporary directory before the core starts, and
// since members go in reverse, the window goes before the core and HOME is restored last of all
// but the directory.
struct LoopbackPage {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<RemotePage> page;

  LoopbackPage() {
    ui_core::testing::gui_app();
    // The peer can encode AV1 but not VP8, H264 or H265, and has two displays side by side, the
    // second starting at x 320.
    auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "win", "platform": "Windows",
        "codecs": {"vp8": false, "av1": true, "h264": false, "h265": false},
        "displays": [{"width": 320, "height": 200}, {"x": 320, "width": 320, "height": 200}]}]})");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 5);
    page = std::make_unique<RemotePage>(*t->w, QJsonObject{{"id", "win"}});
    // The peer's info arrives over the connection, so the tests can rely on it only after this
    // wait. A constructor cannot use ASSERT, so a timeout is recorded and the test goes on.
    EXPECT_TRUE(process_until([&] { return ffi().ffiModel()->pi.isSet; }, std::chrono::seconds(10)));
  }
  // Closing finishes through the event loop, so events are run until it is done. Only then is the
  // page destroyed, while its window and the core are still there.
  ~LoopbackPage() {
    auto closed = page->close();
    process_until([&] { return closed.isFinished(); }, std::chrono::seconds(10));
    page.reset();
  }
  ui_models::FFI& ffi() { return page->ffi(); }
  // Counts the calls in the core's own log, which names them in snake case, unlike the camel case
  // of the C++ methods.
  int logged(const std::string& op) const {
    int n = 0;
    for (const auto& e : core->calls().entries()) n += e.op == op;
    return n;
  }
};

TEST(ToolbarBuildersLoopback, PrivacyModeFromItsEntryComesBackAsThePeersState) {
  LoopbackPage p;
  const SessionSnapshot s = snapshotOf(p.ffi());
  const ToggleMenus menus = toolbarPrivacyMode(s.privacyMode, s, ToolbarActionContext::of(p.ffi()));
  ASSERT_EQ(menus.size(), 1u);
  ASSERT_TRUE(menus.front().enabled());
  menus.front().onChanged(true);
  auto state = ui_core::PrivacyModeState.find(p.t->w->registry(), "win");
  ASSERT_TRUE(state);
  // The entry only sends a request. The state fills when the peer's answer has come back, so a
  // non-empty value shows the whole round trip.
  EXPECT_TRUE(process_until([&] { return !(*state)->value().isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ((*state)->value(), "privacy_mode_impl_mag");
  EXPECT_EQ(p.logged("session_toggle_option"), 1);
  EXPECT_TRUE(RemotePages::of(*p.t->w).privacyToggledLately(p.ffi().session()));
}

TEST(ToolbarBuildersLoopback, ACodecChosenFromThePeersCodecsRenegotiates) {
  LoopbackPage p;
  const SessionSnapshot s = snapshotOf(p.ffi());
  auto reads = bridgeReadsOf(p.ffi());
  // The reads are passed by reference, so they are held in a variable that lives until the future
  // has finished.
  QFuture<RadioMenus<QString>> built = toolbarCodec(s, *reads, ToolbarActionContext::of(p.ffi()));
  ASSERT_TRUE(process_until([&] { return built.isFinished(); }, std::chrono::seconds(10)));
  const RadioMenus<QString> menus = built.result();
  QStringList values;
  for (const auto& m : menus) values << m.value;
  // VP9 is listed although the peer's flags do not name it, while codecs flagged false are left
  // out.
  ASSERT_EQ(values, QStringList({"auto", "vp9", "av1"}));
  menus.back().onChanged(QStringLiteral("av1"));
  EXPECT_TRUE(process_until([&] { return p.logged("session_change_prefer_codec") == 1; }, std::chrono::seconds(10)));
  // Read back from the core, to show that the choice was stored and not just announced.
  auto stored = p.ffi().impl().sessionGetOption(p.ffi().session(), QStringLiteral("codec-preference"));
  ASSERT_TRUE(process_until([&] { return stored.isFinished(); }, std::chrono::seconds(10)));
  EXPECT_EQ(stored.result(), QStringLiteral("av1"));
}

}  // namespace
}  // namespace ui_remote::builder_loopback

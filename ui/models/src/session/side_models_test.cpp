// Recording, the quality monitor, elevation and received URLs of a session.
#include <gtest/gtest.h>

#include "session/session_testing.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using namespace session_testing;

// The displays field is itself JSON text inside a string, hence the escaped quotes. Display 1, the
// middle one of three, is current.
const char* const kThreeDisplays =
    R"({"name":"peer_info","version":"1.3.0","platform":"Windows","sas_enabled":"false","current_display":"1","displays":"[{\"width\":4,\"height\":2},{\"width\":4,\"height\":2},{\"width\":4,\"height\":2}]"})";

// The events build on one another: each expectation depends on what the earlier pushes left in
// data.
TEST(SessionQuality, FiguresFollowTheShownDisplaysAndBadOnesLeaveTheEarlier) {
  Session s;
  s.start();
  s.push(kThreeDisplays);
  QualityMonitorModel& q = *s.ffi->qualityMonitorModel();
  // Two figures for three displays: display 1 is shown, so its 25 is taken, and display 2 has
  // none.
  s.push(R"({"name":"update_quality_status","speed":"1 Mb/s","fps":"{\"0\":30,\"1\":25}","delay":"12","fec":"true"})");
  EXPECT_EQ(q.data.fps, "25");
  EXPECT_EQ(q.data.speed, "1 Mb/s");
  // Set directly on the model to show all displays without another peer_info. Display 2 then fills
  // in as "0".
  s.ffi->ffiModel()->pi.currentDisplay = -1;
  s.push(R"({"name":"update_quality_status","speed":"","fps":"{\"0\":30,\"1\":25}"})");
  EXPECT_EQ(q.data.fps, "30 25 0");
  EXPECT_EQ(q.data.speed, "1 Mb/s") << "an empty figure keeps the earlier";
  s.push(R"({"name":"update_quality_status","speed":"9 Mb/s","fps":"{not json"})");
  EXPECT_EQ(q.data.speed, "1 Mb/s") << "a figure that fails to decode drops the whole update";
  // The map decodes, but "nan" is no finite number, so display 0 falls back to "0" like the absent
  // display 2 while display 1 keeps its 1.
  s.push(R"({"name":"update_quality_status","fps":"{\"0\":\"nan\",\"1\":1}"})");
  EXPECT_EQ(q.data.fps, "0 1 0");
  // Delay and fec came with the first event only; the later ones lacked them and must not have
  // cleared them. The key "peer" is the id that start() uses by default.
  auto stats = ui_core::LinkStatsState::find(s.t->w->registry(), "peer");
  EXPECT_EQ(stats->delay.value(), "12");
  EXPECT_TRUE(stats->fec.value());
}

// Walks one full cycle of start, report and stop, reading the core's recorded calls after each
// toggle.
TEST(SessionRecording, StartingRefreshesTheVideoFirstAndOnlyTheCoreSetsTheState) {
  Session s;
  s.start();
  s.push(kThreeDisplays);
  RecordingModel& r = *s.ffi->recordingModel();
  QFuture<void> started = r.toggle();
  // The record call is made from a continuation of the refresh, so the list of ops is complete
  // only once the future finishes.
  ASSERT_TRUE(process_until([&] { return started.isFinished(); }));
  std::vector<std::string> ops = s.ops_of({"sessionRefresh", "sessionRecordScreen"});
  EXPECT_EQ(ops, (std::vector<std::string>{"sessionRefresh", "sessionRecordScreen"}));
  // The core accepted the request, yet the state waits for its record_status event.
  EXPECT_FALSE(r.recording);
  s.push(R"({"name":"record_status","start":"true"})");
  EXPECT_TRUE(r.recording);
  QFuture<void> stopped = r.toggle();
  ASSERT_TRUE(process_until([&] { return stopped.isFinished(); }));
  // The list holds the calls since the session began: the second toggle added a record call but no
  // second refresh.
  ops = s.ops_of({"sessionRefresh", "sessionRecordScreen"});
  EXPECT_EQ(ops, (std::vector<std::string>{"sessionRefresh", "sessionRecordScreen",
                                           "sessionRecordScreen"}));
  EXPECT_EQ(s.core.calls_of("sessionRecordScreen").back().args[1], core_abi::Arg{false});

  // Only remote-desktop and camera processes record.
  Session files("file transfer");
  files.start();
  // push() returns once the container took the item, so the false below means the event was
  // ignored, not that it is still on its way.
  files.push(R"({"name":"record_status","start":"true"})");
  EXPECT_FALSE(files.ffi->recordingModel()->recording);
}

TEST(SessionElevation, OnlyAWindowsPeerWithoutSasCanBeAskedAndRunningFollowsTheEvent) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"name":"peer_info","platform":"Windows","sas_enabled":"false","displays":"[]"})", true},
      {R"({"name":"peer_info","platform":"Windows","sas_enabled":"true","displays":"[]"})", false},
      {R"({"name":"peer_info","platform":"Linux","displays":"[]"})", false},
  };
  for (const auto& [peer_info, can] : cases) {
    Session s;
    s.start();
    // Running is made true first; otherwise the check after peer_info would pass without any
    // reset.
    s.push(R"({"name":"portable_service_running","running":"true"})");
    EXPECT_TRUE(s.ffi->elevationModel()->running);
    s.push(peer_info);
    EXPECT_EQ(s.ffi->elevationModel()->canElevate, can) << peer_info;
    EXPECT_FALSE(s.ffi->elevationModel()->running) << "a new peer_info starts unelevated";
  }
}

TEST(SessionUrls, AnAppLinkGoesThroughTheDeepLinkHandlingCloseClosesAndTheRestRaise) {
  struct Case {
    const char* url;
    bool taken;
    std::vector<std::string> want;
  };
  // taken is what the link handler answers. The first URL has spaces that must be trimmed before
  // the prefix matches; the second is declined and so also raises the window; the third lacks the
  // prefix and never reaches the handler.
  const Case cases[] = {
      {" quillon://connect/123 ", true, {"link quillon://connect/123"}},
      {"quillon://connect/123", false, {"link quillon://connect/123", "top"}},
      {"https://quillon.example/connect/123", true, {"top"}},
      {"close", true, {"close"}},
  };
  for (const Case& c : cases) {
    Session s;
    s.core.answers["mainUriPrefixSync"] = Value{std::string("quillon://")};
    std::vector<std::string> seen;
    s.ffi->urlSchemeHooks.handleUriLink = [&](const QString& url) {
      seen.push_back("link " + url.toStdString());
      return c.taken;
    };
    s.ffi->urlSchemeHooks.closeAllInstances = [&] { seen.push_back("close"); };
    s.ffi->urlSchemeHooks.windowOnTop = [&] { seen.push_back("top"); };
    s.start();
    s.push(QString(R"({"name":"on_url_scheme_received","url":"%1"})").arg(c.url));
    // Closing is posted to the event loop, so "close" may be recorded only after push() has
    // returned.
    EXPECT_TRUE(process_until([&] { return seen.size() == c.want.size(); }));
    EXPECT_EQ(seen, c.want) << c.url;
  }
}

}  // namespace
}  // namespace ui_models

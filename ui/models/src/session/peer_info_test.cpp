// The peer and its displays: how reports are read (numbers that are no numbers, sizes no
// screen has, lists that do not decode) and what the session does with them.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

#include "session/session_testing.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using namespace session_testing;

QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(PeerDisplays, EachDisplayOfAReportIsReadByItsRules) {
  struct Case {
    const char* map;
    double x, y;
    int width, height;
    double scale;
    int original_width;
  };
  const Case cases[] = {
      {R"({"x":-1920,"y":10.5,"width":1920,"height":1080})", -1920, 10.5, 1920, 1080, 1, -1},
      {R"({"width":3840,"height":2160,"scaled_width":"1920"})", 0, 0, 3840, 2160, 2, -1},
      {R"({"width":3840,"height":2160,"scaled_width":"4000"})", 0, 0, 3840, 2160, 1, -1},
      {R"({"width":3840,"height":2160,"scaled_width":"wide"})", 0, 0, 3840, 2160, 1, -1},
      {R"({"width":3840,"height":2160,"scaled_width":"0"})", 0, 0, 3840, 2160, 1, -1},
      // Texts Qt reads as numbers, and positions no desktop has.
      {R"({"x":"nan","y":"inf","width":800,"height":600})", 0, 0, 800, 600, 1, -1},
      {R"({"x":"-inf","y":1e300,"width":800,"height":600})", 0, 0, 800, 600, 1, -1},
      {R"({"width":0,"height":600})", 0, 0, 1080, 720, 1, -1},
      {R"({"width":16385,"height":600})", 0, 0, 1080, 720, 1, -1},
      {R"({"width":800.5,"height":600})", 0, 0, 1080, 720, 1, -1},
      {R"({"width":"nan","height":"inf"})", 0, 0, 1080, 720, 1, -1},
      {R"({"width":16384,"height":1,"original_width":0,"original_height":0})", 0, 0, 16384, 1, 1,
       0},
      {R"({"original_width":-5,"original_height":"x"})", 0, 0, 1080, 720, 1, -1},
  };
  for (const Case& c : cases) {
    const Display d = evtToDisplay(obj(c.map));
    EXPECT_EQ(d.x, c.x) << c.map;
    EXPECT_EQ(d.y, c.y) << c.map;
    EXPECT_EQ(d.width, c.width) << c.map;
    EXPECT_EQ(d.height, c.height) << c.map;
    EXPECT_EQ(d.scale, c.scale) << c.map;
    EXPECT_EQ(d.originalWidth, c.original_width) << c.map;
  }
}

TEST(PeerDisplays, ListsAndResolutionsThatDoNotDecodeAreNone) {
  EXPECT_FALSE(decodeDisplays("{}"));
  EXPECT_FALSE(decodeDisplays("[1]"));
  EXPECT_FALSE(decodeDisplays("[{"));
  EXPECT_EQ(decodeDisplays("[]")->size(), 0u);
  QJsonArray many;
  for (int i = 0; i < 40; ++i) many.append(QJsonObject{{"width", 100 + i}, {"height", 100}});
  const auto kept = decodeDisplays(QString::fromUtf8(QJsonDocument(many).toJson()));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), static_cast<std::size_t>(kMaxDisplays));
  EXPECT_EQ(kept->back().width, 115);

  EXPECT_FALSE(decodeResolutions("nope"));
  EXPECT_FALSE(decodeResolutions(R"({"resolutions":{}})"));
  const auto sorted = decodeResolutions(
      R"({"resolutions":[{"width":1280,"height":720},{"width":1920,"height":1080},{"width":0,"height":5},{"width":1920,"height":1200},{"width":"800","height":600},{"width":1e300,"height":2}]})");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(*sorted, (std::vector<Resolution>{{1920, 1200}, {1920, 1080}, {1280, 720}}));
  EXPECT_EQ(sorted->front().toString(), "Resolution(1920,1200)");
  QJsonArray lots;
  for (int i = 1; i <= 200; ++i) lots.append(QJsonObject{{"width", i}, {"height", i}});
  const auto capped = decodeResolutions(QString::fromUtf8(QJsonDocument(lots).toJson()));
  ASSERT_EQ(capped->size(), static_cast<std::size_t>(kMaxResolutions));
  EXPECT_EQ(capped->front().width, 200);
}

TEST(PeerDisplays, TheRectangleDividesByScalesForALinuxPeerEvenForOneDisplay) {
  Display a;
  a.width = 3840;
  a.height = 2160;
  a.scale = 2;
  Display b;
  b.x = 3840;
  b.width = 1000;
  b.height = 3000;
  EXPECT_EQ(displaysRectOf({a}, false, "Windows"), QRectF(0, 0, 3840, 2160));
  EXPECT_EQ(displaysRectOf({a}, false, "Linux"), QRectF(0, 0, 1920, 1080));
  EXPECT_EQ(displaysRectOf({a, b}, true, "Windows"), QRectF(0, 0, 4840, 3000));
  EXPECT_FALSE(displaysRectOf({}, true, "Linux"));
}

const char* const kDisplaysPeer =
    R"({"name":"peer_info","version":"1.3.0","platform":"Windows","current_display":"0",
        "displays":"[{\"width\":1280,\"height\":720},{\"x\":1280,\"width\":1920,\"height\":1080}]",
        "features":"{\"privacy_mode\":true}","platform_additions":"{\"is_installed\":true}",
        "resolutions":"{\"resolutions\":[{\"width\":1280,\"height\":720}]}"})";

struct Peer : Session {
  Peer() {
    start();
    push(QString::fromUtf8(kDisplaysPeer).simplified());
  }
  const PeerInfo& pi() const { return ffi->ffiModel()->pi; }
};

TEST(PeerDisplays, APeerInfoSetsThePeerAndReportsTheShownDisplaysSize) {
  Peer s;
  EXPECT_TRUE(s.pi().isSet);
  EXPECT_EQ(s.pi().displaysCount(), 2);
  EXPECT_TRUE(s.pi().features.privacyMode);
  EXPECT_TRUE(s.pi().isInstalled());
  EXPECT_EQ(s.pi().resolutions, (std::vector<Resolution>{{1280, 720}}));
  EXPECT_EQ(s.pi().primaryDisplay, 0);
  ASSERT_TRUE(process_until([&] { return s.count("sessionSetSize") == 1; }));
  const auto set = s.core.calls_of("sessionSetSize").back();
  EXPECT_EQ(set.args[1], core_abi::Arg{std::uint64_t{0}});
  EXPECT_EQ(set.args[2], core_abi::Arg{std::uint64_t{1280}});
  EXPECT_EQ(set.args[3], core_abi::Arg{std::uint64_t{720}});
  // The cached copy leaves the resolutions out.
  EXPECT_FALSE(s.ffi->ffiModel()->cachedPeerData.peerInfo.contains("resolutions"));
}

TEST(PeerDisplays, TouchModeIsTheLocalOptionElseTheSessionsOwn) {
  struct Case {
    const char* platform;
    const char* local;
    const char* session;
    bool touch;
  };
  const Case cases[] = {{"Android", "N", "", true},
                        {"Windows", "Y", "", true},
                        {"Windows", "N", "Y", false},
                        {"Windows", "", "Y", true},
                        {"Windows", "", "", false}};
  for (const Case& c : cases) {
    Session s;
    s.core.answers["mainGetLocalOption:touch-mode"] = Value{std::string(c.local)};
    s.core.answers["sessionGetOption"] = Value{std::string(c.session)};
    s.start();
    s.push(QString(R"({"name":"peer_info","platform":"%1","displays":"[]"})").arg(c.platform));
    EXPECT_TRUE(process_until([&] { return s.ffi->ffiModel()->touchMode == c.touch; }))
        << c.platform << " " << c.local << " " << c.session;
  }
}

// Reports that name a display the peer lacks, or carry what does not decode, change nothing.
TEST(PeerDisplays, BadReportsAreIgnoredAndTheOldValuesKept) {
  const char* const cases[] = {
      R"({"name":"switch_display","display":"7","x":"0","y":"0","width":"10","height":"10"})",
      R"({"name":"switch_display","display":"-1","width":"10","height":"10"})",
      R"({"name":"switch_display","display":"one","width":"10","height":"10"})",
      R"({"name":"follow_current_display","display_idx":"7"})",
      R"({"name":"follow_current_display","display_idx":"nan"})",
      R"({"name":"sync_peer_info","displays":"not a list"})",
      R"({"name":"sync_peer_info","displays":"[3]"})",
      R"({"name":"sync_platform_additions","platform_additions":"[1,2"})",
      R"({"name":"peer_info","version":"1.3.0","platform":"Windows","current_display":"0","displays":"{","features":"[","platform_additions":"x","resolutions":"7"})",
  };
  for (const char* c : cases) {
    Peer s;
    const std::vector<Display> before = s.pi().displays;
    const int current = s.pi().currentDisplay;
    const std::size_t switches = s.count("sessionSwitchDisplay");
    s.push(c);
    EXPECT_EQ(s.pi().displays, before) << c;
    EXPECT_EQ(s.pi().currentDisplay, current) << c;
    EXPECT_TRUE(s.pi().features.privacyMode) << c;
    EXPECT_TRUE(s.pi().isInstalled()) << c;
    EXPECT_EQ(s.pi().resolutions.size(), 1u) << c;
    EXPECT_EQ(s.count("sessionSwitchDisplay"), switches) << c;
  }
}

TEST(PeerDisplays, ASwitchReplacesTheDisplayWithNumbersThatAreNumbers) {
  Peer s;
  s.push(
      R"({"name":"switch_display","display":"1","x":"nan","y":"inf","width":"2560","height":"1440","cursor_embedded":"1","original_width":"2560","original_height":"1440"})");
  const Display& d = s.pi().displays[1];
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.width, 2560);
  EXPECT_TRUE(d.cursorEmbedded);
  EXPECT_TRUE(d.isOriginalResolution());
  EXPECT_EQ(s.pi().currentDisplay, 1);
  s.push(R"({"name":"follow_current_display","display_idx":"0"})");
  EXPECT_EQ(s.pi().currentDisplay, 0);
  EXPECT_EQ(s.count("sessionSwitchDisplay"), 1u);
}

TEST(PeerDisplays, AnUnpluggedDisplaySwitchesToThePrimaryOne) {
  Peer s;
  ASSERT_TRUE(s.t->show());
  s.push(R"({"name":"follow_current_display","display_idx":"1"})");
  s.push(R"({"name":"sync_peer_info","displays":"[{\"width\":1280,\"height\":720}]"})");
  EXPECT_EQ(s.pi().displaysCount(), 1);
  const auto switches = s.core.calls_of("sessionSwitchDisplay");
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_EQ(switches.back().args[2], core_abi::Arg{std::vector<std::int32_t>{0}});
  EXPECT_TRUE(process_until([&] {
    for (const QString& tag : s.ffi->dialogs().tags())
      if (tag.contains("display_is_plugged_out_msg")) return true;
    return false;
  }));
}

}  // namespace
}  // namespace ui_models

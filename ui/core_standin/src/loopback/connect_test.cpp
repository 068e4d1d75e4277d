// The connect script through the real bridge: prompts, answers and what follows them.
#include <gtest/gtest.h>

#include <fstream>

#include "app_core/peer_store.hpp"
#include "core_frames/pattern.hpp"
#include "core_standin/peer_layer.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "loopback/peer.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

using testing::LoopbackCore;
using testing::Probe;
using testing::ProbeOptions;

constexpr const char* kSecret = "JBSWY3DPEHPK3PXP";

const std::string kScenario = R"({"peers": [
  {"id": "open", "displays": [{"width": 320, "height": 180}]},
  {"id": "pw", "password": "s3cret", "displays": [{"width": 320, "height": 180}]},
  {"id": "tf", "password": "s3cret", "totp_secret": "JBSWY3DPEHPK3PXP", "displays": [{"width": 320, "height": 180}]},
  {"id": "tf-no-trust", "totp_secret": "JBSWY3DPEHPK3PXP", "trusted_devices": false,
   "displays": [{"width": 320, "height": 180}]},
  {"id": "insecure", "insecure": true, "displays": [{"width": 320, "height": 180}]},
  {"id": "relay", "relay_hint": true, "displays": [{"width": 320, "height": 180}]},
  {"id": "drops", "drop_after_frames": 3, "frame_interval_ms": 5, "displays": [{"width": 320, "height": 180}]},
  {"id": "gone", "online": false}
]})";

// The code oathtool makes for the secret now, as a user's authenticator would.
std::string oath_code() {
  auto r = quillon_testing::run_command({"oathtool", "--totp", "-b", kSecret});
  std::string code = r.out;
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  return r.exit_code == 0 ? code : std::string();
}

// Everything after a successful login, in order.
void expect_logged_in(Probe& p) {
  auto info = p.next("peer_info");
  ASSERT_TRUE(info);
  EXPECT_EQ((*info)["platform"], "Linux");
  auto displays = nlohmann::json::parse((*info)["displays"].get<std::string>());
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0]["width"], 320);
  EXPECT_TRUE(p.next("permission"));
  EXPECT_TRUE(p.next("cursor_id"));
  auto waiting = p.next("msgbox", "success");
  ASSERT_TRUE(waiting);
  EXPECT_EQ((*waiting)["text"], "Connected, waiting for image...");
  EXPECT_TRUE(p.wait([&] { return !p.frames.empty(); })) << "no frame";
  bool cursor = false;
  for (const auto& item : p.items)
    cursor |= std::holds_alternative<bridge::EventToUI::Cursor>(item.v);
  EXPECT_TRUE(cursor) << "no cursor image";
}

TEST(LoopbackConnect, PasswordTwoFactorAndInsecureTable) {
  if (!quillon_testing::have_program("oathtool")) GTEST_SKIP() << "oathtool is not installed";
  LoopbackCore lc(kScenario);
  struct Step {
    std::string expect_type;  // the msgbox the script asks with ("" : logged in)
    std::function<QFuture<void>(Probe&)> answer;
  };
  auto login = [](const char* pw) {
    return [pw](Probe& p) { return p.impl.sessionLogin(p.id, "", "", pw, false); };
  };
  auto code = [](bool trust) {
    return [trust](Probe& p) {
      return p.impl.sessionSend2Fa(p.id, QString::fromStdString(" " + oath_code() + " "), trust);
    };
  };
  struct Case {
    const char* name;
    const char* peer;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no password", "open", {{"", nullptr}}},
      {"right password", "pw", {{"input-password", login("s3cret")}, {"", nullptr}}},
      {"wrong, then right",
       "pw",
       {{"input-password", login("guess")},
        {"re-input-password", login("s3cret ")},
        {"re-input-password", login("s3cret")},
        {"", nullptr}}},
      {"password and code",
       "tf",
       {{"input-password", login("s3cret")}, {"input-2fa", code(false)}, {"", nullptr}}},
      {"wrong code",
       "tf",
       {{"input-password", login("s3cret")},
        {"input-2fa", [](Probe& p) { return p.impl.sessionSend2Fa(p.id, "000000x", false); }},
        {"input-2fa", code(false)},
        {"", nullptr}}},
      {"trusted device",
       "tf",
       {{"input-password", login("s3cret")}, {"input-2fa", code(true)}, {"", nullptr}}},
      {"trust skips the code", "tf", {{"input-password", login("s3cret")}, {"", nullptr}}},
      {"a peer without trusted devices asks always",
       "tf-no-trust",
       {{"input-2fa", code(true)}, {"", nullptr}}},
      {"", "tf-no-trust", {{"input-2fa", code(false)}, {"", nullptr}}},
      {"insecure, continue",
       "insecure",
       {{"insecure-connection", [](Probe& p) { return p.impl.sessionSetCommon(p.id, "Y"); }},
        {"", nullptr}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p(c.peer);
    p.open();
    auto ready = p.next("connection_ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["secure"], std::string(c.peer) == "insecure" ? "false" : "true");
    EXPECT_EQ((*ready)["direct"], "true");
    for (const Step& step : c.steps) {
      if (step.expect_type.empty()) {
        expect_logged_in(p);
        break;
      }
      ASSERT_TRUE(p.next("msgbox", step.expect_type)) << "no " << step.expect_type;
      p.await(step.answer(p));
    }
    p.await(p.impl.sessionClose(p.id));
    EXPECT_TRUE(p.wait([&] { return p.closed; }));
  }
}

TEST(LoopbackConnect, ClosingAtTheInsecureBoxEndsTheScript) {
  LoopbackCore lc(kScenario);
  Probe p("insecure");
  p.open();
  ASSERT_TRUE(p.next("msgbox", "insecure-connection"));
  p.await(p.impl.sessionSetCommon(p.id, "N"));
  p.await(p.impl.sessionLogin(p.id, "", "", "", false));
  EXPECT_FALSE(p.has_pending("peer_info"));
  EXPECT_TRUE(p.frames.empty());
  // The same answer again changes nothing either.
  p.await(p.impl.sessionSetCommon(p.id, "Y"));
  EXPECT_FALSE(p.has_pending("peer_info"));
}

TEST(LoopbackConnect, ARememberedPasswordIsSealedAndUsedNextTime) {
  LoopbackCore lc(kScenario);
  {
    Probe p("pw");
    p.open();
    ASSERT_TRUE(p.next("msgbox", "input-password"));
    EXPECT_EQ(p.await(p.impl.sessionGetRemember(p.id)), std::optional<bool>(false));
    p.await(p.impl.sessionLogin(p.id, "", "", "s3cret", true));
    ASSERT_TRUE(p.next("peer_info"));
    EXPECT_EQ(p.await(p.impl.sessionGetRemember(p.id)), std::optional<bool>(true));
    p.await(p.impl.sessionClose(p.id));
  }
  quillon_testing::wait_for_background_stores();
  // The file holds the password sealed, never in the clear.
  auto file = jvq_common::peer_config_file_name("pw");
  ASSERT_TRUE(file);
  ASSERT_TRUE(quillon_testing::wait_until([&] {
    auto c = jvq_common::load_peer_config("pw");
    return std::string(c.password.begin(), c.password.end()) == "s3cret";
  }));
  bool found = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(lc.home.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << entry.path();
    found |= entry.path().filename() == file->filename();
  }
  EXPECT_TRUE(found);
  Probe again("pw");
  again.open();
  auto ready = again.next("connection_ready");
  ASSERT_TRUE(ready);
  expect_logged_in(again);
  EXPECT_EQ(again.events.end(),
            std::find_if(again.events.begin(), again.events.end(),
                         [](const auto& e) { return e.value("type", "") == "input-password"; }));
}

TEST(LoopbackConnect, ADroppedConnectionReconnectsOnTheSameStream) {
  LoopbackCore lc(kScenario);
  Probe p("drops");
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  auto first_id = p.impl.sessionGetConnSessionId(p.id);
  auto drop = p.next("msgbox", "error");
  ASSERT_TRUE(drop);
  EXPECT_EQ((*drop)["hasRetry"], "true");
  EXPECT_EQ((*drop)["title"], "Connection Error");
  const std::size_t frames_before = p.frames.size();
  EXPECT_GE(frames_before, 2u);
  (void)p.impl.sessionReconnect(p.id, false);
  ASSERT_TRUE(p.next("connection_ready"));
  ASSERT_TRUE(p.next("peer_info"));
  EXPECT_TRUE(p.wait([&] { return p.frames.size() > frames_before + 2; }))
      << "frames do not come back";
  EXPECT_NE(p.impl.sessionGetConnSessionId(p.id), first_id) << "a new connection";
  EXPECT_FALSE(p.ended);
  EXPECT_FALSE(p.failed);
}

TEST(LoopbackConnect, RelayHintUnknownAndOfflinePeers) {
  LoopbackCore lc(kScenario);
  {
    Probe p("relay");
    p.open();
    ASSERT_TRUE(p.next("msgbox", "relay-hint"));
    (void)p.impl.sessionReconnect(p.id, true);
    auto ready = p.next("connection_ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["direct"], "false");
    EXPECT_EQ((*ready)["stream_type"], "Relay");
    EXPECT_TRUE(p.next("peer_info"));
  }
  for (auto [peer, text] :
       {std::pair{"nobody", "ID does not exist"}, {"gone", "Remote desktop is offline"}}) {
    Probe p(peer);
    p.open();
    auto box = p.next("msgbox", "error");
    ASSERT_TRUE(box) << peer;
    EXPECT_EQ((*box)["text"], text);
  }
}

// The shipped app's core and a test host started without a scenario file answer the
// default peers: one that lets anyone in, one that asks for its password, one reached only
// through the relay and one offline; any other ID does not exist.
TEST(LoopbackConnect, WithoutAScenarioFileTheDefaultPeersAnswer) {
  bridge::testing::app();
  for (bool shipped : {true, false}) {
    SCOPED_TRACE(shipped ? "the app's core" : "the stand-in without a scenario file");
    quillon_testing::TempDir home;
    quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
    quillon_testing::reset_process_state_for_tests();
    quillon_testing::ScopedEnv scenario("QUILLON_STANDIN_SCENARIO", std::nullopt);
    quillon_testing::ScopedEnv control("QUILLON_STANDIN_CONTROL", std::nullopt);
    std::shared_ptr<void> core;
    if (shipped) {
      auto host = std::make_unique<app_core::AppHost>(app_core::ProcessRole::Main, app_core::Flags{},
                                                      default_peers());
      add_loopback_and_app_parts(*host);
      host->install();
      core = std::move(host);
    } else {
      auto started = start_standin_from_environment();
      ASSERT_TRUE(started) << started.error().message;
      core = std::move(*started);
    }
    auto logged_in = [](Probe& p) {
      EXPECT_TRUE(p.next("peer_info"));
      EXPECT_TRUE(p.wait([&] { return !p.frames.empty(); })) << "no frame";
    };
    {
      Probe p("123456789");
      p.open();
      ASSERT_TRUE(p.next("connection_ready"));
      logged_in(p);
    }
    {
      Probe p("234567890");
      p.open();
      ASSERT_TRUE(p.next("msgbox", "input-password"));
      p.await(p.impl.sessionLogin(p.id, "", "", "loopback", false));
      logged_in(p);
    }
    {
      Probe p("345678901");
      p.open();
      ASSERT_TRUE(p.next("msgbox", "relay-hint"));
      (void)p.impl.sessionReconnect(p.id, true);
      auto ready = p.next("connection_ready");
      ASSERT_TRUE(ready);
      EXPECT_EQ((*ready)["stream_type"], "Relay");
      logged_in(p);
    }
    for (auto [peer, text] :
         {std::pair{"456789012", "Remote desktop is offline"}, {"999999999", "ID does not exist"}}) {
      Probe p(peer);
      p.open();
      auto box = p.next("msgbox", "error");
      ASSERT_TRUE(box) << peer;
      EXPECT_EQ((*box)["text"], text) << peer;
    }
    core.reset();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
}

TEST(LoopbackConnect, ControlSocketFaults) {
  LoopbackCore lc(kScenario);
  Probe p("open");
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  auto fault = [&](const std::string& f) {
    return run_control_command(*lc.core,
                               R"({"cmd":"loopback","peer":"open","fault":")" + f + "\"}");
  };
  EXPECT_EQ(fault("no-frames")["ok"], true);
  p.await(p.impl.sessionRefresh(p.id, 0));
  // A frame drawn while the fault arrived may still be on its way.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  p.wait([&] { return std::chrono::steady_clock::now() > settled; });
  const std::size_t paused_at = p.frames.size();
  EXPECT_EQ(fault("restarting")["ok"], true);
  ASSERT_TRUE(p.next("msgbox", "restarting"));
  EXPECT_EQ(p.frames.size(), paused_at);
  (void)p.impl.sessionReconnect(p.id, false);
  ASSERT_TRUE(p.next("peer_info"));
  EXPECT_EQ(fault("frames")["ok"], true);
  EXPECT_TRUE(p.wait([&] { return p.frames.size() > paused_at; }));
  EXPECT_EQ(fault("drop")["ok"], true);
  EXPECT_TRUE(p.next("msgbox", "error"));
  EXPECT_TRUE(run_control_command(*lc.core, R"({"cmd":"loopback","peer":"open","fault":"melt"})")
                  .contains("error"));
  EXPECT_TRUE(run_control_command(*lc.core, R"({"cmd":"loopback","peer":"nobody","fault":"drop"})")
                  .contains("error"));
}

}  // namespace
}  // namespace core_standin::loopback

namespace core_standin::loopback {
namespace {

TEST(LoopbackSessions, WindowsAttachCountAndCloseWithTheirFrames) {
  LoopbackCore lc(R"({"peers": [{"id": "two", "frame_interval_ms": 5,
      "displays": [{"width": 320, "height": 180}, {"x": 320, "width": 160, "height": 90}]}]})");
  Probe a("two", ProbeOptions{.release_frames = false});
  a.open();
  ASSERT_TRUE(a.next("peer_info"));
  ASSERT_TRUE(a.wait([&] { return !a.frames.empty(); }));
  EXPECT_EQ(a.impl.peerGetSessionsCount("two", 0), 1u);
  EXPECT_EQ(a.impl.peerGetSessionsCount("two", 1), 0u);
  EXPECT_TRUE(a.impl.willSessionCloseCloseSession(a.id));
  EXPECT_FALSE(a.impl.sessionIsMultiUiSession(a.id));
  // The frame stays lent and unchanged: no second frame of that display comes.
  const std::uint64_t size = a.impl.sessionGetRgbaSize(a.id, 0);
  EXPECT_EQ(size, 320u * 180u * 4u);
  const std::uint8_t* px =
      session_get_rgba(a.id.toString(QUuid::WithoutBraces).toUtf8().constData(), 0);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(core_frames::pixel_at(px, 320, 10, 10), core_frames::kPatternRed);
  EXPECT_EQ(session_get_rgba(a.id.toString(QUuid::WithoutBraces).toUtf8().constData(), -1),
            nullptr);
  EXPECT_EQ(session_get_rgba("not a uuid", 0), nullptr);

  Probe b("two");
  EXPECT_EQ(b.impl.sessionAddExistedSync("two", b.id, {1}, false), "");
  b.start(QList<std::int32_t>{1});
  ASSERT_TRUE(b.wait([&] { return b.frames.size() >= 3; }));
  for (auto d : b.frames) EXPECT_EQ(d, 1) << "only the display handed over";
  EXPECT_EQ(a.impl.peerGetSessionsCount("two", 0), 2u);
  EXPECT_FALSE(a.impl.willSessionCloseCloseSession(a.id));
  EXPECT_TRUE(b.impl.sessionIsMultiUiSession(b.id));
  EXPECT_EQ(a.frames.size(),
            1u + static_cast<std::size_t>(std::count(a.frames.begin(), a.frames.end(), 1)))
      << "display 0 waits for its frame to come back";

  Probe c("two");
  EXPECT_EQ(c.impl.sessionAddExistedSync("nobody", c.id, {0}, false), "no session with nobody");
  EXPECT_EQ(c.impl.sessionAddExistedSync("two", c.id, {7}, false), "no display 7");
  EXPECT_EQ(c.impl.sessionAddExistedSync("two", c.id, {0}, true), "no session with two")
      << "no camera connection";

  // Closing the first window frees the frame it never gave back; its stream ends after
  // "close", and the other window goes on.
  a.await(a.impl.sessionClose(a.id));
  EXPECT_TRUE(a.wait([&] { return a.ended; }));
  EXPECT_TRUE(a.closed);
  EXPECT_EQ(a.impl.sessionGetRgbaSize(a.id, 0), 0u);
  EXPECT_EQ(session_get_rgba(a.id.toString(QUuid::WithoutBraces).toUtf8().constData(), 0), nullptr);
  a.impl.sessionNextRgba(a.id, 0);
  EXPECT_EQ(b.impl.peerGetSessionsCount("two", 0), 1u);
  const std::size_t seen = b.frames.size();
  EXPECT_TRUE(b.wait([&] { return b.frames.size() > seen + 2; }));
}

TEST(LoopbackConnect, ThePeersOsPasswordIsKeptSealed) {
  LoopbackCore lc(kScenario);
  Probe p("open");
  p.open();
  ASSERT_TRUE(p.next("peer_info"));
  const QString password = QStringLiteral("Os Pass 1");
  p.await(p.impl.sessionPeerOption(p.id, "os-password", password));
  p.await(p.impl.sessionPeerOption(p.id, "auto-login", "Y"));
  EXPECT_EQ(p.await(p.impl.sessionGetOption(p.id, "os-password")), password);
  EXPECT_EQ(p.await(p.impl.sessionGetOption(p.id, "auto-login")), QStringLiteral("Y"));
  auto settings = lc.core->peer_store().settings("open");
  {
    std::lock_guard lk(settings->mu);
    const std::string stored = settings->config.options["os-password"];
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("Os Pass 1"), std::string::npos) << stored;
    EXPECT_EQ(settings->config.options["auto-login"], "Y");
  }
  // Emptied, it reads as empty.
  p.await(p.impl.sessionPeerOption(p.id, "os-password", ""));
  EXPECT_EQ(p.await(p.impl.sessionGetOption(p.id, "os-password")).value_or("x"), QString());
}

}  // namespace
}  // namespace core_standin::loopback

namespace core_standin::loopback {
namespace {

TEST(LoopbackConnect, APeerWithoutSeveralUiSessionsReportsAnOlderVersion) {
  LoopbackCore lc(R"({"peers": [
    {"id": "multi", "version": "1.3.0", "displays": [{"width": 320, "height": 180}]},
    {"id": "single", "version": "1.3.0", "multi_ui_session": false, "displays": [{"width": 320, "height": 180}]}
  ]})");
  for (const auto& [peer, version] : {std::pair{"multi", "1.3.0"}, std::pair{"single", "1.2.3"}}) {
    Probe p(peer);
    p.open();
    auto info = p.next("peer_info");
    ASSERT_TRUE(info) << peer;
    EXPECT_EQ((*info)["version"], version) << peer;
  }
  EXPECT_FALSE(parse_peer_script(nlohmann::json::parse(R"({"id": "x", "multi_ui_session": "no"})")));
}

}  // namespace
}  // namespace core_standin::loopback

// The login request's fields per session kind, the derived quality, frame rate, display
// name and trust hash, and the decoder statement, read back from the encoded message.
#include "client/login_request.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "client/decoder_support.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "stand_in_agent.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;
namespace msg = jvq_common::msg;

class LoginRequest : public testing::StandInAgentTest {
 protected:
  LoginConfig login(std::string_view peer, std::uint8_t type,
                    const std::function<void(jvq_common::PeerConfig&)>& edit = {}) {
    if (edit) {
      auto p = jvq_common::load_peer_config(peer);
      edit(p);
      jvq_common::store_peer_config(p, peer);
    }
    LoginConfig c = new_login_config();
    init_login_config(c, peer, type, std::nullopt, false, std::nullopt);
    return c;
  }
  // Through the wire form, as the device reads it.
  msg::PeerLogin build(const LoginConfig& c, std::string a = "", std::string b = "",
                       std::vector<std::uint8_t> caller = {}) {
    auto m = build_login_request(c, std::move(a), std::move(b), std::move(caller));
    auto back = jvq_common::peer_message_parse(jvq_common::peer_message_to_bytes(m));
    EXPECT_TRUE(back);
    EXPECT_TRUE(back->has_peer_login());
    return *back->peer_login();
  }
  quillon_testing::ScopedEnv no_vtdec_{"VQK_NO_VTDEC", std::nullopt};
  quillon_testing::ScopedEnv admin_{"IS_TERMINAL_ADMIN", std::nullopt};
};

TEST_F(LoginRequest, TerminalLogin) {
  auto l =
      build(login("T", 5, [](auto& p) { p.options["terminal-service-id"] = "svc"; }), "one", "two");
  EXPECT_EQ(l.peer_id, "T");
  EXPECT_EQ(l.my_id, config::get_id());
  EXPECT_EQ(l.version, "1.5.0");
  EXPECT_EQ(l.platform, "Mac OS");
  ASSERT_TRUE(l.has_terminal());
  EXPECT_EQ(l.terminal()->service_id, "svc");
  ASSERT_TRUE(l.terminal_texts);
  EXPECT_EQ(l.terminal_texts->first, "one");
  EXPECT_EQ(l.terminal_texts->second, "two");
  EXPECT_FALSE(l.options);
  EXPECT_TRUE(l.auth_bytes.empty());
  EXPECT_TRUE(l.trusted_device_digest.empty());
  EXPECT_FALSE(l.automation_login);

  auto persistent = login("T2", 5, [](auto& p) {
    p.terminal_persistent = true;
    p.options["terminal-admin-service-id"] = "admin-svc";
  });
  persistent.is_terminal_admin = true;
  l = build(persistent, "", "", {7, 8});
  ASSERT_TRUE(l.options);
  msg::SessionOptions only;
  only.terminal_persistent = msg::OptionToggle::ON;
  EXPECT_EQ(*l.options, only);
  EXPECT_EQ(l.terminal()->service_id, "admin-svc");
  EXPECT_EQ(std::vector<std::uint8_t>(l.auth_bytes.begin(), l.auth_bytes.end()),
            (std::vector<std::uint8_t>{7, 8}));
}

TEST_F(LoginRequest, SessionKindsOtherThanTheDesktop) {
  auto ft = build(login("F", 1,
                        [](auto& p) {
                          p.info.username = "alice";
                          p.options["remote_dir"] = R"({"alice":"/Users/alice/Docs","bob":"/b"})";
                          p.options["remote_show_hidden"] = "x";
                        }),
                  "ignored", "ignored");
  ASSERT_TRUE(ft.has_file_transfer());
  EXPECT_EQ(ft.file_transfer()->remote_dir, "/Users/alice/Docs");
  EXPECT_TRUE(ft.file_transfer()->show_hidden);
  EXPECT_FALSE(ft.options);
  EXPECT_FALSE(ft.terminal_texts);
  for (const char* bad : {R"({"alice":"/a","n":1})", R"({"alice":"/a"} x)", "[]", "nope"}) {
    auto l = build(login("F", 1, [&](auto& p) { p.options["remote_dir"] = bad; }));
    EXPECT_EQ(l.file_transfer()->remote_dir, "") << bad;
  }
  auto pf = login("PF", 2);
  pf.port_forward_host = "10.0.0.2";
  pf.port_forward_port = 3389;
  pf.port_forward_flag = true;
  auto l = build(pf);
  ASSERT_TRUE(l.has_port_forward());
  EXPECT_EQ(l.port_forward()->host, "10.0.0.2");
  EXPECT_EQ(l.port_forward()->port, 3389);
  EXPECT_TRUE(l.port_forward()->flag);
  EXPECT_FALSE(l.options);
  l = build(login("C", 4));
  EXPECT_TRUE(l.has_camera_view());
  EXPECT_TRUE(l.options);
}

TEST_F(LoginRequest, ImageQualityAndFrameRate) {
  const struct {
    const char* quality;
    const char* allow_uhd;
    msg::ImageQuality code;
  } qualities[] = {
      {"low", "", msg::ImageQuality::LOW},          {"best", "", msg::ImageQuality::BEST},
      {"native", "", msg::ImageQuality::NATIVE},    {"uhd", "", msg::ImageQuality::ULTRA_HD},
      {"uhd", "N", msg::ImageQuality::BEST},        {"uhd", "n", msg::ImageQuality::ULTRA_HD},
      {"balanced", "", msg::ImageQuality::NOT_SET}, {"other", "", msg::ImageQuality::NOT_SET},
  };
  for (const auto& q : qualities) {
    ASSERT_TRUE(config::set_text(config::local_keys::kVqkAllowUhd, q.allow_uhd));
    auto l = build(login("Q", 0, [&](auto& p) { p.image_quality = q.quality; }));
    ASSERT_TRUE(l.options);
    EXPECT_EQ(l.options->image_quality, q.code) << q.quality << q.allow_uhd;
    EXPECT_EQ(l.options->custom_image_quality, 0);
    EXPECT_EQ(l.options->custom_fps, 30);
  }

  // No rendezvous host is known here, so an unconfirmed direct path gets the relayed caps.
  const struct {
    const char* quality;
    std::vector<std::int32_t> custom;
    const char* fps;
    std::uint8_t direct;
    std::int32_t want_quality;  // times 256
    std::int32_t want_fps;
  } cases[] = {
      {"custom", {150}, "", DIRECT_UNKNOWN, 50 * 256, 30},
      {"custom", {150}, "", DIRECT_RELAYED, 50 * 256, 30},
      {"custom", {150}, "", DIRECT_YES, 150 * 256, 60},
      {"custom", {}, "", DIRECT_YES, 50 * 256, 60},
      {"custom", {80}, "", DIRECT_UNKNOWN, 80 * 256, 30},
      {"balanced", {}, "+90", DIRECT_YES, 0, 90},
      {"balanced", {}, "+90", DIRECT_UNKNOWN, 0, 30},
      {"balanced", {}, "4", DIRECT_YES, 0, 30},
      {"balanced", {}, "121", DIRECT_YES, 0, 30},
      {"balanced", {}, " 50", DIRECT_YES, 0, 30},
      {"balanced", {}, "5", DIRECT_YES, 0, 5},
      {"balanced", {}, "120", DIRECT_YES, 0, 120},
      {"custom", {}, "9x", DIRECT_YES, 50 * 256, 60},
      {"balanced", {}, "+-50", DIRECT_YES, 0, 30},
      {"balanced", {}, "99999999999", DIRECT_YES, 0, 30},
      {"balanced", {}, "-50", DIRECT_YES, 0, 30},
  };
  for (const auto& t : cases) {
    auto c = login("Q", 0, [&](auto& p) {
      p.image_quality = t.quality;
      p.custom_image_quality = t.custom;
      p.options["custom-fps"] = t.fps;
    });
    c.direct = t.direct;
    auto l = build(c);
    const auto label = std::string(t.quality) + "/" + t.fps + "/" + std::to_string(t.direct);
    EXPECT_EQ(l.options->image_quality, msg::ImageQuality::NOT_SET) << label;
    EXPECT_EQ(l.options->custom_image_quality, t.want_quality) << label;
    EXPECT_EQ(l.options->custom_fps, t.want_fps) << label;
    std::lock_guard lk(c.custom_fps->mu);
    EXPECT_EQ(c.custom_fps->fps, t.want_fps) << label;
  }
}

TEST_F(LoginRequest, SwitchesAndViewOnly) {
  auto l = build(login("S", 0, [](auto& p) {
    p.lock_after_session_end = p.show_remote_cursor = p.disable_audio = p.enable_file_copy_paste =
        true;
    p.follow_remote_cursor = p.follow_remote_window = p.show_my_cursor = true;
  }));
  const auto ON = msg::OptionToggle::ON, OFF = msg::OptionToggle::NOT_SET;
  EXPECT_EQ(l.options->lock_after_session_end, ON);
  EXPECT_EQ(l.options->show_remote_cursor, ON);
  EXPECT_EQ(l.options->disable_audio, ON);
  EXPECT_EQ(l.options->disable_clipboard, OFF);
  EXPECT_EQ(l.options->enable_file_copy_paste, ON);
  EXPECT_EQ(l.options->view_only, OFF);
  EXPECT_EQ(l.options->follow_remote_cursor, ON);
  EXPECT_EQ(l.options->follow_remote_window, ON);
  EXPECT_EQ(l.options->show_my_cursor, OFF);

  l = build(login("S", 0, [](auto& p) { p.view_only = true; }));
  EXPECT_EQ(l.options->lock_after_session_end, OFF);
  EXPECT_EQ(l.options->show_remote_cursor, ON);
  EXPECT_EQ(l.options->disable_clipboard, ON);
  EXPECT_EQ(l.options->enable_file_copy_paste, OFF);
  EXPECT_EQ(l.options->view_only, ON);
  EXPECT_EQ(l.options->show_my_cursor, ON);
  EXPECT_EQ(l.options->terminal_persistent, OFF);
}

TEST_F(LoginRequest, DisplayNameTrustHashAndOtherServer) {
  ASSERT_TRUE(
      config::set_text(config::local_keys::kUserInfo,
                       R"({"display_name":"   ","name":"émile  van  dam","avatar":" x.png "})"));
  auto l = build(login("N", 0));
  EXPECT_EQ(l.my_name, "Émile Van Dam");
  EXPECT_EQ(l.avatar, "x.png");
  ASSERT_TRUE(config::set_text(config::local_keys::kUserInfo,
                               R"({"display_name":" Zoë ","name":"ignored"})"));
  EXPECT_EQ(build(login("N", 0)).my_name, "Zoë");
  ASSERT_TRUE(config::set_text(config::local_keys::kUserInfo, "not json"));
  EXPECT_EQ(build(login("N", 0)).my_name, capitalize_words(ipc::current_username()));

  EXPECT_TRUE(build(login("H", 0, [](auto& p) {
                p.options["trust-this-device"] = "y";
              })).trusted_device_digest.empty());
  auto trusted = build(login("H", 0, [](auto& p) {
                   p.options["trust-this-device"] = "Y";
                 })).trusted_device_digest;
  auto secret = jvq_common::password_security::machine_secret_key();
  if (secret) {
    std::vector<std::uint8_t> want(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(want.data(), reinterpret_cast<const unsigned char*>(secret->data()),
                       secret->size());
    EXPECT_EQ(std::vector<std::uint8_t>(trusted.begin(), trusted.end()), want);
  }

  l = build(login("D@srv.example?key=k", 5));
  EXPECT_EQ(l.peer_id, "D");
  EXPECT_EQ(l.my_id, config::get_id() + "@" + config::get_rendezvous_server());
}

TEST(CapitalizeWords, FullUpperCaseOfEachFirstCharacter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"john smith", "John Smith"},
      {"  a\t\tb  ", "A B"},
      {"\u00dfer", "SSer"},
      {"\u01c6x", "\u01c4x"},
      {"   ", ""},
      {"", ""},
      {"ﬁne day", "FIne Day"},
      {"istanbul", "Istanbul"},
      {"a\u3000b\u00a0c", "A B C"},
      {"9lives", "9lives"},
      {"\xff"
       "abc",
       "\xff"
       "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(capitalize_words(c.in), c.out) << c.in;
}

class DecoderSupport : public testing::StandInAgentTest {
 protected:
  quillon_testing::ScopedEnv no_vtdec_{"VQK_NO_VTDEC", std::nullopt};
};

TEST_F(DecoderSupport, PreferencesExclusionsAndTheEnvironment) {
  const struct {
    const char* preference;
    msg::CodecPreference want;
  } prefs[] = {
      {"vp9", msg::CodecPreference::VP9},   {"h264", msg::CodecPreference::H264},
      {"h265", msg::CodecPreference::H265}, {"vp8", msg::CodecPreference::VP8},
      {"av1", msg::CodecPreference::AV1},   {"H264", msg::CodecPreference::AUTO},
      {"auto", msg::CodecPreference::AUTO},
  };
  for (const auto& p : prefs) {
    auto c = jvq_common::load_peer_config("V");
    c.options["codec-preference"] = p.preference;
    c.options["i444"] = "Y";
    jvq_common::store_peer_config(c, "V");
    auto d = decoder_support_for_peer("V", {});
    EXPECT_EQ(d.prefer, p.want) << p.preference;
    EXPECT_EQ(d.i444, 1);
    EXPECT_EQ(decoder_support_for_peer("", {}).prefer, msg::CodecPreference::AUTO);
  }
  const struct {
    std::vector<std::uint8_t> excluded;
    std::int32_t vp8, vp9, av1, h265;
  } kinds[] = {
      {{}, 1, 1, 1, 1},  {{3, 5}, 1, 1, 1, 1}, {{0, 2}, 0, 1, 0, 1},
      {{1}, 1, 0, 1, 1}, {{4, 9}, 1, 1, 1, 0},
  };
  for (const auto& k : kinds) {
    auto d = decoder_support_for_peer("", k.excluded);
    EXPECT_EQ(d.vp8, k.vp8);
    EXPECT_EQ(d.vp9, k.vp9);
    EXPECT_EQ(d.av1, k.av1);
    EXPECT_EQ(d.h265, k.h265);
    ASSERT_TRUE(d.flag_set);
    EXPECT_FALSE(d.flag_set->flag_1);
    EXPECT_TRUE(d.flag_set->flag_2);
    EXPECT_TRUE(d.flag_set->flag_3);
    EXPECT_EQ(d.h264 == 1, d.openh264);
  }
  quillon_testing::ScopedEnv empty("VQK_NO_VTDEC", "");
  EXPECT_EQ(decoder_support_for_peer("", {}).h265, 0);
}

}  // namespace
}  // namespace client

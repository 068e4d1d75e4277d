// Login state: peer ID forms, relay and WebSocket decisions, the connection token and
// the terminal-administrator flag, on a private settings directory.
#include "client/login_config.hpp"

#include <gtest/gtest.h>

#include "rendezvous_api/rendezvous_stream.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/socks.hpp"
#include "stand_in_agent.hpp"

namespace client {
namespace {

namespace config = jvq_common::config;

class Login : public testing::StandInAgentTest {
 protected:
  LoginConfig init(std::string_view peer, std::uint8_t type = 5,
                   std::optional<std::string_view> token = {}) {
    LoginConfig c = new_login_config();
    init_login_config(c, peer, type, std::nullopt, false, token);
    return c;
  }
  void peer_option(const std::string& id, const std::string& key, const std::string& value) {
    auto p = jvq_common::load_peer_config(id);
    p.options[key] = value;
    jvq_common::store_peer_config(p, id);
  }
  quillon_testing::ScopedEnv admin_{"IS_TERMINAL_ADMIN", std::nullopt};
};

TEST_F(Login, EmptyRecord) {
  const LoginConfig c = new_login_config();
  EXPECT_EQ(c.direct, DIRECT_UNKNOWN);
  EXPECT_EQ(c.password_source.kind, PasswordSource::Kind::Undefined);
  EXPECT_FALSE(c.other_server);
  EXPECT_EQ(c.config, jvq_common::default_peer_config());
}

TEST_F(Login, PeerIdForms) {
  const std::string builtin(rendezvous_api::builtin_rendezvous_key());
  const struct {
    const char* peer;
    const char* id;
    std::optional<OtherServer> other;
    bool force_relay;
  } cases[] = {
      {"123456789", "123456789", std::nullopt, false},
      {"123456789/r", "123456789", std::nullopt, true},
      {"123456789\\r", "123456789", std::nullopt, true},
      {"r", "r", std::nullopt, false},
      {"/r", "", std::nullopt, true},
      {"D@public", "D@public", OtherServer{"D", "public", builtin}, false},
      {"D@public?key=abc", "D@public", OtherServer{"D", "public", builtin}, false},
      {"D@srv.example:21116?KEY=first&key=second", "D@srv.example:21116",
       OtherServer{"D", "srv.example:21116", "second"}, false},
      {"D@srv?key=first&KEY=second&noeq&key", "D@srv", OtherServer{"D", "srv", "second"}, false},
      {"D@srv?x=1", "D@srv", OtherServer{"D", "srv", ""}, false},
      {"D/r@srv?key=k@ignored", "D@srv", OtherServer{"D", "srv", "k"}, true},
      {"D\\r@srv", "D@srv", OtherServer{"D", "srv", ""}, true},
      {"D@srv?key=a=b", "D@srv", OtherServer{"D", "srv", "a=b"}, false},
  };
  for (const auto& t : cases) {
    const LoginConfig c = init(t.peer);
    EXPECT_EQ(c.id, t.id) << t.peer;
    EXPECT_EQ(c.other_server, t.other) << t.peer;
    EXPECT_EQ(c.force_relay, t.force_relay) << t.peer;
    EXPECT_EQ(c.relay_required, t.force_relay) << t.peer;
    EXPECT_EQ(c.websocket_mode, t.force_relay) << t.peer;
    EXPECT_EQ(c.conn_type, 5) << t.peer;
    EXPECT_NE(c.session_id, 0u) << t.peer;
    EXPECT_EQ(c.direct, DIRECT_UNKNOWN);
  }
}

TEST_F(Login, PeerOptionsFillTheServerKeyAndForceTheRelay) {
  peer_option("D@srv", "other-server-key", "stored");
  EXPECT_EQ(init("D@srv?x=1").other_server->key, "stored");
  EXPECT_EQ(init("D@srv?key=given").other_server->key, "given");
  peer_option("P", "force-always-relay", "Y");
  EXPECT_TRUE(init("P").force_relay);
  peer_option("Q", "force-always-relay", "y");
  EXPECT_FALSE(init("Q").force_relay);
}

TEST_F(Login, ProxyAndWebSocketDecisions) {
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "Y"));
  LoginConfig c = init("P");
  EXPECT_FALSE(c.relay_required);
  EXPECT_TRUE(c.websocket_mode);
  ASSERT_TRUE(config::set_text(config::keys::kAllowWebsocket, "y"));
  EXPECT_FALSE(init("P").websocket_mode);
  ASSERT_TRUE(config::set_socks(config::Socks5Server{"127.0.0.1:1080", "", ""}));
  c = init("P");
  EXPECT_FALSE(c.force_relay);
  EXPECT_TRUE(c.relay_required);
  EXPECT_TRUE(c.websocket_mode);

  auto shared = std::make_shared<SharedLoginConfig>();
  shared->value = c;
  EXPECT_TRUE(websocket_mode(*shared));
  EXPECT_TRUE(relay_required(*shared));
  set_connection_direct(*shared, DIRECT_YES);
  EXPECT_EQ(shared->value.direct, DIRECT_YES);
}

TEST_F(Login, ConnectionTokens) {
  const struct {
    const char* token;
    bool taken;
    std::vector<std::uint8_t> password;
    PasswordSource source;
    std::uint64_t session_id;  // 0: a random one
  } cases[] = {
      {R"({"password":[1,255],"password_source":"Undefined","session_id":0})",
       true,
       {1, 255},
       {},
       0},
      {R"({"session_id":77,"password":[],"password_source":{"SharedAb":"ab"},"extra":1})",
       true,
       {},
       {PasswordSource::Kind::SharedAb, {}, "ab"},
       77},
      {R"({"password":[9],"password_source":{"PersonalAb":[3,4]},"session_id":18446744073709551615})",
       true,
       {9},
       {PasswordSource::Kind::PersonalAb, {3, 4}, ""},
       18446744073709551615ull},
      {R"([[5],"Undefined",12])", true, {5}, {}, 12},
      {R"({"password":[1,2],"password_source":"Undefined"})", false, {}, {}, 0},
      {R"("bare text")", false, {}, {}, 0},
      {"bare text", false, {}, {}, 0},
      {R"({"password":[1],"password_source":"Undefined","session_id":5,"session_id":6})",
       false,
       {},
       {},
       0},
      {R"({"password":[256],"password_source":"Undefined","session_id":5})", false, {}, {}, 0},
      {R"({"password":[1.5],"password_source":"Undefined","session_id":5})", false, {}, {}, 0},
      {R"({"password":[1],"password_source":"undefined","session_id":5})", false, {}, {}, 0},
      {R"({"password":[1],"password_source":"Undefined","session_id":-5})", false, {}, {}, 0},
      {R"({"password":[1],"password_source":{"SharedAb":"a","PersonalAb":[]},"session_id":5})",
       false,
       {},
       {},
       0},
      {R"([[5],"Undefined"])", false, {}, {}, 0},
      {R"({"password":[1],"password_source":"Undefined","session_id":5} x)", false, {}, {}, 0},
  };
  for (const auto& t : cases) {
    EXPECT_EQ(parse_conn_token(t.token).has_value(), t.taken) << t.token;
    const LoginConfig c = init("P", 0, std::string_view(t.token));
    EXPECT_EQ(c.password, t.password) << t.token;
    EXPECT_EQ(c.password_source, t.source) << t.token;
    EXPECT_NE(c.session_id, 0u) << t.token;
    if (t.session_id != 0) {
      EXPECT_EQ(c.session_id, t.session_id) << t.token;
    }
  }
  EXPECT_NE(init("P").session_id, init("P").session_id);
}

TEST_F(Login, TerminalAdministratorOnlyForTerminalsAndAnUpperCaseY) {
  const struct {
    std::optional<std::string> env;
    std::uint8_t type;
    bool admin;
  } cases[] = {
      {"Y", 5, true}, {"y", 5, false}, {"Y", 0, false}, {std::nullopt, 5, false}, {"YES", 5, false},
  };
  for (const auto& t : cases) {
    quillon_testing::ScopedEnv env("IS_TERMINAL_ADMIN", t.env);
    EXPECT_EQ(init("P", t.type).is_terminal_admin, t.admin)
        << t.env.value_or("(unset)") << int(t.type);
  }
}

TEST_F(Login, PeerAndToggleOptions) {
  peer_option("P", "some-option", "v");
  peer_option("P", "view-only", "");
  auto p = jvq_common::load_peer_config("P");
  p.view_only = true;
  jvq_common::store_peer_config(p, "P");
  const LoginConfig c = init("P");
  EXPECT_EQ(get_peer_option(c, "some-option"), "v");
  EXPECT_EQ(get_peer_option(c, "absent"), "");
  EXPECT_TRUE(get_toggle_option(c, "view-only"));
  EXPECT_FALSE(get_toggle_option(c, "privacy-mode"));
  EXPECT_TRUE(get_toggle_option(c, "some-option"));
  EXPECT_FALSE(get_toggle_option(c, "absent"));
  EXPECT_EQ(login_error_text(std::nullopt), "automation login failed");
  EXPECT_EQ(login_error_text(std::string("denied")), "denied");
}

}  // namespace
}  // namespace client

#include "jvq_common/webrtc/ice_servers.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "jvq_common/base/log.hpp"

using jvq_common::webrtc::builtin_stun_server;
using jvq_common::webrtc::IceServer;
using jvq_common::webrtc::load_ice_servers;

namespace {

std::vector<std::string> urls_of(const std::vector<IceServer>& list) {
  std::vector<std::string> out;
  for (const auto& s : list)
    for (const auto& u : s.urls) out.push_back(u);
  return out;
}

struct LogCapture {
  std::shared_ptr<jvq_common::log::MemorySink> sink =
      std::make_shared<jvq_common::log::MemorySink>();
  LogCapture() { jvq_common::log::install_sink(sink, true); }
  ~LogCapture() { jvq_common::log::install_sink(nullptr, true); }
};

}  // namespace

TEST(IceServers, Normalisation) {
  LogCapture log;
  struct {
    const char* text;
    std::vector<std::string> urls;  // without the built-in entry
    const char* warning;            // null: none
  } cases[] = {
      {"  stun:host.example  ", {"stun:host.example:3478"}, nullptr},
      {"stun:[2001:db8::1]:5349", {"stun:[2001:db8::1]:5349"}, nullptr},
      {"stun:[2001:db8::1]", {"stun:[2001:db8::1]:3478"}, nullptr},
      {"stun:[2001:db8::1]:x", {"stun:[2001:db8::1]:3478"}, nullptr},
      {"stun:[2001:db8::1", {}, nullptr},
      {"STUN:Host:+99", {"stun:Host:99"}, nullptr},
      {"stun://[2001:DB8:0:0::1]:7", {"stun:[2001:db8::1]:7"}, nullptr},
      {"stun://host", {"stun:host:3478"}, nullptr},
      {"turn:host:3478",
       {},
       "Ignoring TURN server without credentials: turn:host:3478 (use turn://user:pass@host:port)"},
      {"turns://u@host", {}, "Ignoring TURN server without credentials: turns:host:3478"},
      {"stun:2001:db8::1",
       {},
       "Ignoring ICE server 2001:db8::1: bracket IPv6 literals as [addr]:port"},
      {"stun:host:99999", {}, "Ignoring ICE server host:99999: invalid port"},
      {"stun:host:x", {}, "Ignoring ICE server host:x: invalid port"},
      // User information in the opaque form is no host; its password is not shown.
      {"turn:user:secretpass@host:3478",
       {},
       "Ignoring ICE server <redacted>@host:3478: bracket IPv6 literals as [addr]:port"},
      {"stun:secretpass@host:x", {}, "Ignoring ICE server <redacted>@host:x: invalid port"},
      {"stun://host:99999", {}, nullptr},
      {"http://host:80", {}, nullptr},
      {"stun:", {}, nullptr},
      {"stun:?x", {}, nullptr},
      {"not a url", {}, nullptr},
      {"stun:a.example,,stun:b.example:1,", {"stun:a.example:3478", "stun:b.example:1"}, nullptr},
      // As a URL parser reads them: tabs and line breaks anywhere are dropped, C0 controls
      // at either end are trimmed.
      {"stun:ho\tst:34\n78", {"stun:host:3478"}, nullptr},
      {" \x01stun:host\r\n", {"stun:host:3478"}, nullptr},
      {"\x01\x1fstun:host\x02", {"stun:host:3478"}, nullptr},
      {"stun::3478",
       {"stun::3478:3478"},
       nullptr},  // nothing before the colon: all of it is the host
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log.sink->clear();
    auto list = load_ice_servers(c.text);
    auto urls = urls_of(list);
    bool has_stun = false;
    for (const auto& u : c.urls) has_stun |= u.starts_with("stun");
    if (!has_stun) {
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(list.front(), builtin_stun_server());
      urls.erase(urls.begin(), urls.begin() + static_cast<long>(builtin_stun_server().urls.size()));
    }
    EXPECT_EQ(urls, c.urls);
    EXPECT_FALSE(log.sink->contains("secretpass"));
    if (c.warning) {
      EXPECT_TRUE(log.sink->contains(c.warning));
    } else {
      EXPECT_TRUE(log.sink->entries().empty());
    }
  }
}

TEST(IceServers, BuiltInListHasTheFourPublicServersInOrder) {
  std::vector<std::string> ports;
  for (const auto& u : builtin_stun_server().urls) {
    ASSERT_TRUE(u.starts_with("stun:")) << u;
    ports.push_back(u.substr(u.rfind(':') + 1));
  }
  EXPECT_EQ(ports, (std::vector<std::string>{"3478", "19302", "3478", "443"}));
}

TEST(IceServers, TurnCredentialsAndOrder) {
  auto list = load_ice_servers(
      "turn://us%20er:p%40ss%FF@turn.example:3478?transport=udp, turns://a:b@t2.example:5349");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], builtin_stun_server());  // only TURN named: the built-in STUN comes first
  EXPECT_EQ(list[1].urls, std::vector<std::string>{"turn:turn.example:3478"});
  EXPECT_EQ(list[1].username, "us er");
  EXPECT_EQ(list[1].credential, "p@ss\uFFFD");
  EXPECT_EQ(list[2].urls, std::vector<std::string>{"turns:t2.example:5349"});

  auto one = load_ice_servers("stuns:s.example:5349,turn://a:b@t.example");
  ASSERT_EQ(one.size(), 2u);  // a "stuns" entry counts as STUN
  EXPECT_EQ(one[0].urls, std::vector<std::string>{"stuns:s.example:5349"});

  // Every TURN credential taken is registered for redaction.
  jvq_common::log::reset_redactions_for_tests();
  load_ice_servers("turn://turnuser1:turnsecret9@t.example");
  EXPECT_EQ(jvq_common::log::redact("user turnuser1 pass turnsecret9"),
            "user <redacted> pass <redacted>");
  jvq_common::log::reset_redactions_for_tests();

  auto empty = load_ice_servers("");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].urls.size(), 4u);
}

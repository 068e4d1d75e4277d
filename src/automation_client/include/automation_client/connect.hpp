#pragma once
// Opening the controller's automation connection to one device: the session
// connection, the encrypted stream, the login with an account ticket, the device's
// automation support, the grant on disk and the challenge's nonce.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "automation_client/account.hpp"
#include "automation_client/client.hpp"
#include "client/login_config.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/transport/stream.hpp"

namespace automation_client {

// What the session connection client hands over for one attempt.
struct SessionLink {
  jvq_common::ConnStream stream;
  bool direct = false;
  std::int32_t feedback = 0;
  std::string rendezvous_server;
};

// The session connection client as one attempt uses it: the connection to the device,
// sharing the attempt's login state (from which the login request is built later).
struct SessionConnector {
  std::function<boost::asio::awaitable<Result<SessionLink>>(
      std::string device_id, std::string server_key, std::string token, client::LoginState state,
      LoginErrorSlot& slot)>
      connect;
};

// The session connection client itself (client_start, for a terminal connection); it
// also brings the peer's stored direct_failures up to date when the result asks for it.
SessionConnector session_client_connector();

struct ConnectOptions {
  // From the secured stream to the accepted login reply.
  std::chrono::milliseconds login_wait{30000};
  ExchangeLimits exchange;
  SessionConnector connector;  // none: session_client_connector()
};

// Largest frame the stream takes once connected: the largest reply's raw part and
// document and their packet around them.
inline constexpr std::size_t kAutomationMaxFrame = 0x2201000;

boost::asio::awaitable<Result<AutomationConnection>> connect_automation(std::string device_id,
                                                                        ConnectOptions options);

}  // namespace automation_client

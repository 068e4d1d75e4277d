#pragma once
// The login state of one outgoing session: which peer (and on which rendezvous server),
// whether it must be relayed, the password and session ID a connection token carries,
// and what the connection turned out to be. The caller shares it with the connection
// tasks behind a reader-writer lock that is never held across a wait.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/peer_config/peer_config.hpp"

namespace client {

struct PasswordSource {
  enum class Kind { PersonalAb, SharedAb, Undefined };
  Kind kind = Kind::Undefined;
  std::vector<std::uint8_t> personal_ab;  // PersonalAb
  std::string shared_ab;                  // SharedAb
  bool operator==(const PasswordSource&) const = default;
};

// The connection token: {"password": [bytes], "password_source": ..., "session_id": n}
// or the array of the same three values.
struct ConnToken {
  std::vector<std::uint8_t> password;
  PasswordSource password_source;
  std::uint64_t session_id = 0;  // 0: make one
  bool operator==(const ConnToken&) const = default;
};

// Errors: not JSON, a member missing or of the wrong form, a member given twice.
[[nodiscard]] jvq_common::Result<ConnToken> parse_conn_token(std::string_view text);

struct OtherServer {
  std::string id;      // the peer's ID on that server
  std::string server;  // "public", or an address
  std::string key;     // that server's key (empty: unknown)
  bool operator==(const OtherServer&) const = default;
};

enum Direct : std::uint8_t { DIRECT_RELAYED = 0, DIRECT_YES = 1, DIRECT_UNKNOWN = 2 };

// The custom frame rate a session's login request chose; the rest of the session
// reads it, so it has a lock of its own.
struct CustomFpsCell {
  std::mutex mu;
  std::optional<std::int32_t> fps;
};

struct LoginConfig {
  std::string id;
  std::uint8_t conn_type = 0;
  jvq_common::PeerConfig config;
  std::optional<OtherServer> other_server;
  std::optional<std::string> switch_uuid;
  bool force_relay = false;
  bool relay_required = false;
  bool websocket_mode = false;
  std::vector<std::uint8_t> password;
  PasswordSource password_source;
  std::uint64_t session_id = 0;
  bool is_terminal_admin = false;
  std::uint8_t direct = DIRECT_UNKNOWN;
  // Port-forward and RDP sessions.
  std::string port_forward_host;
  std::uint32_t port_forward_port = 0;
  bool port_forward_flag = false;
  // Decoder kinds (0 to 5) the session must not be sent.
  std::vector<std::uint8_t> excluded_decoders;
  std::shared_ptr<CustomFpsCell> custom_fps = std::make_shared<CustomFpsCell>();
};

// The shared form.
struct SharedLoginConfig {
  mutable std::shared_mutex mu;
  LoginConfig value;
};
using LoginState = std::shared_ptr<SharedLoginConfig>;

LoginConfig new_login_config();

// "id/r" or "id\r" asks for a relay: removes the marker and answers true.
bool strip_relay_marker(std::string& id);

// Sets the record up for `peer_id` ("id", "id/r", "id@server?key=..."); a token that
// does not parse is ignored. Never fails.
void init_login_config(LoginConfig& config, std::string_view peer_id, std::uint8_t conn_type,
                       std::optional<std::string> switch_uuid, bool force_relay,
                       std::optional<std::string_view> token);

bool websocket_mode(const SharedLoginConfig& state);
bool relay_required(const SharedLoginConfig& state);
void set_connection_direct(SharedLoginConfig& state, std::uint8_t direct);

std::string login_error_text(const std::optional<std::string>& text);

// The peer's stored option `name`, empty when absent.
std::string get_peer_option(const LoginConfig& config, std::string_view name);
// The session switch `name` ("view-only", "privacy-mode", ...); any other name is on
// when the peer option of that name is non-empty.
bool get_toggle_option(const LoginConfig& config, std::string_view name);

}  // namespace client

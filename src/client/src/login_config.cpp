#include "client/login_config.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>
#include <set>

#include "rendezvous_api/rendezvous_stream.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/peer_config/connection_settings.hpp"

namespace client {

using jvq_common::Error;
using jvq_common::Result;
using nlohmann::json;

namespace {

Error token_error(std::string what) {
  return Error{"invalid connection token: " + std::move(what)};
}

// The reader keeps the last of two equal member names; a token must not have any.
bool has_duplicate_member(std::string_view text) {
  std::vector<std::optional<std::set<std::string>>> open;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open.emplace_back(std::set<std::string>{});
        break;
      case json::parse_event_t::array_start:
        open.emplace_back(std::nullopt);
        break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open.empty() && open.back() && !open.back()->insert(parsed.get<std::string>()).second)
          duplicate = true;
        break;
      case json::parse_event_t::value:
        break;
    }
    return true;
  };
  try {
    const json walked = json::parse(text.begin(), text.end(), cb);
    (void)walked;
  } catch (const json::exception&) {
    return true;
  }
  return duplicate;
}

[[nodiscard]] Result<std::vector<std::uint8_t>> byte_array(const json& v) {
  if (!v.is_array()) return std::unexpected(token_error("bytes must be an array"));
  std::vector<std::uint8_t> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_number_integer() || e.get<std::int64_t>() < 0 || e.get<std::int64_t>() > 255)
      return std::unexpected(token_error("a byte must be an integer 0 to 255"));
    out.push_back(static_cast<std::uint8_t>(e.get<std::int64_t>()));
  }
  return out;
}

[[nodiscard]] Result<PasswordSource> password_source_of(const json& v) {
  PasswordSource s;
  if (v.is_string() && v.get<std::string>() == "Undefined") return s;
  if (!v.is_object() || v.size() != 1)
    return std::unexpected(token_error("unknown password source"));
  // Through the object iterator itself: the items() view is a temporary, and binding to
  // what it dereferences to left the key dangling.
  const auto it = v.begin();
  const std::string& name = it.key();
  const json& value = it.value();
  if (name == "PersonalAb") {
    auto bytes = byte_array(value);
    if (!bytes) return std::unexpected(bytes.error());
    s.kind = PasswordSource::Kind::PersonalAb;
    s.personal_ab = std::move(*bytes);
    return s;
  }
  if (name == "SharedAb" && value.is_string()) {
    s.kind = PasswordSource::Kind::SharedAb;
    s.shared_ab = value.get<std::string>();
    return s;
  }
  return std::unexpected(token_error("unknown password source"));
}

[[nodiscard]] Result<ConnToken> token_of(const json* password, const json* source,
                                         const json* session_id) {
  if (!password || !source || !session_id)
    return std::unexpected(token_error("a member is missing"));
  ConnToken t;
  auto bytes = byte_array(*password);
  if (!bytes) return std::unexpected(bytes.error());
  t.password = std::move(*bytes);
  auto s = password_source_of(*source);
  if (!s) return std::unexpected(s.error());
  t.password_source = std::move(*s);
  if (!session_id->is_number_unsigned())
    return std::unexpected(token_error("session_id must be an unsigned integer"));
  t.session_id = session_id->get<std::uint64_t>();
  return t;
}

std::uint64_t random_session_id() {
  std::uint64_t id = 0;
  std::array<std::uint8_t, 8> b{};
  if (jvq_common::random_bytes(b)) {
    for (auto x : b) id = id << 8 | x;
  } else {
    std::random_device rd;
    id = std::uint64_t{rd()} << 32 | rd();
  }
  return id == 0 ? 1 : id;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string server_key_from_arguments(std::string_view args) {
  std::string key;
  while (true) {
    auto amp = args.find('&');
    auto piece = args.substr(0, amp);
    if (auto eq = piece.find('=');
        eq != std::string_view::npos && ascii_lower(piece.substr(0, eq)) == "key")
      key = std::string(piece.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    args.remove_prefix(amp + 1);
  }
  return key;
}

}  // namespace

bool strip_relay_marker(std::string& id) {
  if (id.size() >= 2 && (id.ends_with("/r") || id.ends_with("\\r"))) {
    id.resize(id.size() - 2);
    return true;
  }
  return false;
}

Result<ConnToken> parse_conn_token(std::string_view text) {
  auto v = jvq_common::json::parse_value(text);
  if (!v)
    return std::unexpected(
        token_error(std::string(jvq_common::json::without_reader_prefix(v.error().message))));
  if (has_duplicate_member(text)) return std::unexpected(token_error("a member is given twice"));
  if (v->is_array()) {
    if (v->size() != 3) return std::unexpected(token_error("the array must hold three values"));
    return token_of(&(*v)[0], &(*v)[1], &(*v)[2]);
  }
  if (!v->is_object()) return std::unexpected(token_error("not an object"));
  auto member = [&](const char* name) -> const json* {
    auto it = v->find(name);
    return it == v->end() ? nullptr : &*it;
  };
  return token_of(member("password"), member("password_source"), member("session_id"));
}

LoginConfig new_login_config() {
  LoginConfig c;
  c.config = jvq_common::default_peer_config();
  return c;
}

void init_login_config(LoginConfig& c, std::string_view peer_id, std::uint8_t conn_type,
                       std::optional<std::string> switch_uuid, bool force_relay,
                       std::optional<std::string_view> token) {
  std::string id;
  if (auto at = peer_id.find('@'); at != std::string_view::npos) {
    std::string raw(peer_id.substr(0, at));
    auto rest = peer_id.substr(at + 1);
    rest = rest.substr(0, rest.find('@'));
    auto q = rest.find('?');
    std::string server(rest.substr(0, q));
    std::string key = server == "public" ? std::string(rendezvous_api::builtin_rendezvous_key())
                                         : (q == std::string_view::npos
                                                ? std::string()
                                                : server_key_from_arguments(rest.substr(q + 1)));
    if (strip_relay_marker(raw)) force_relay = true;
    id = raw + "@" + server;
    c.other_server = OtherServer{std::move(raw), std::move(server), std::move(key)};
  } else {
    id = std::string(peer_id);
    if (strip_relay_marker(id)) force_relay = true;
  }
  c.id = id;
  c.conn_type = conn_type;
  c.config = jvq_common::load_peer_config(c.id);

  c.session_id = 0;
  if (token) {
    if (auto t = parse_conn_token(*token)) {
      c.password = std::move(t->password);
      c.password_source = std::move(t->password_source);
      c.session_id = t->session_id;
    }
  }
  if (c.session_id == 0) c.session_id = random_session_id();

  c.force_relay = force_relay || get_peer_option(c, "force-always-relay") == "Y";
  c.relay_required = c.force_relay || jvq_common::is_proxy_set();
  c.websocket_mode =
      c.relay_required || jvq_common::is_websocket_allowed();
  if (c.other_server && c.other_server->key.empty()) {
    if (auto k = get_peer_option(c, "other-server-key"); !k.empty())
      c.other_server->key = std::move(k);
  }
  c.direct = DIRECT_UNKNOWN;
  c.switch_uuid = std::move(switch_uuid);
  const char* admin = std::getenv("IS_TERMINAL_ADMIN");
  c.is_terminal_admin = conn_type == 5 && admin != nullptr && std::string_view(admin) == "Y";
}

bool websocket_mode(const SharedLoginConfig& state) {
  std::shared_lock lk(state.mu);
  return state.value.websocket_mode;
}

bool relay_required(const SharedLoginConfig& state) {
  std::shared_lock lk(state.mu);
  return state.value.relay_required;
}

void set_connection_direct(SharedLoginConfig& state, std::uint8_t direct) {
  std::unique_lock lk(state.mu);
  state.value.direct = direct;
}

std::string login_error_text(const std::optional<std::string>& text) {
  return text ? *text : std::string("automation login failed");
}

std::string get_peer_option(const LoginConfig& config, std::string_view name) {
  auto it = config.config.options.find(std::string(name));
  return it == config.config.options.end() ? std::string() : it->second;
}

bool get_toggle_option(const LoginConfig& config, std::string_view name) {
  const auto& p = config.config;
  const struct {
    std::string_view name;
    bool value;
  } switches[] = {
      {"view-only", p.view_only},
      {"privacy-mode", p.privacy_mode},
      {"disable-audio", p.disable_audio},
      {"allow_swap_key", p.allow_swap_key},
      {"show-my-cursor", p.show_my_cursor},
      {"disable-clipboard", p.disable_clipboard},
      {"show-remote-cursor", p.show_remote_cursor},
      {"terminal-persistent", p.terminal_persistent},
      {"show-quality-monitor", p.show_quality_monitor},
      {"follow-remote-cursor", p.follow_remote_cursor},
      {"follow-remote-window", p.follow_remote_window},
      {"lock-after-session-end", p.lock_after_session_end},
      {"enable-file-copy-paste", p.enable_file_copy_paste},
  };
  for (const auto& s : switches)
    if (s.name == name) return s.value;
  return !get_peer_option(config, name).empty();
}

}  // namespace client

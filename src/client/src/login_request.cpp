#include "client/login_request.hpp"

#include <sodium.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <charconv>
#include <map>
#include <nlohmann/json.hpp>

#include "client/decoder_support.hpp"
#include "rendezvous_api/api.hpp"
#include "ipc/connection.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/json/value.hpp"

namespace client {

namespace msg = jvq_common::msg;
namespace utf8 = jvq_common::utf8;
using nlohmann::json;

namespace {

constexpr std::string_view kVersion = "1.5.0";
constexpr std::string_view kPlatform = "Mac OS";

std::string trimmed(std::string_view s) { return std::string(utf8::trim_white_space(s)); }

// "user_info" as a JSON object, or null.
json user_info() {
  auto v = jvq_common::json::parse_value(
      jvq_common::config::get(jvq_common::config::local_keys::kUserInfo));
  if (!v || !v->is_object()) return nullptr;
  return std::move(*v);
}

std::string text_member(const json& object, const char* name) {
  if (!object.is_object()) return {};
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string avatar() {
  std::string a = rendezvous_api::get_builtin_setting("avatar");
  if (a.empty()) a = trimmed(text_member(user_info(), "avatar"));
  a = trimmed(a);
  if (!a.starts_with('/')) return a;
  std::string api =
      rendezvous_api::get_api_server_from(rendezvous_api::get_cached_option("api-server"),
                                  rendezvous_api::get_cached_option("custom-rendezvous-server"));
  if (api.empty()) return a;
  while (api.ends_with('/')) api.pop_back();
  return api + a;
}

std::string display_name() {
  std::string name = rendezvous_api::get_builtin_setting("display-name");
  if (name.empty()) {
    const json info = user_info();
    name = trimmed(text_member(info, "display_name"));
    if (name.empty()) name = text_member(info, "name");
  }
  if (name.empty()) name = ipc::current_username();
  return capitalize_words(name);
}

std::vector<std::uint8_t> trust_hash(const LoginConfig& c) {
  if (get_peer_option(c, "trust-this-device") != "Y") return {};
  auto key = jvq_common::password_security::machine_secret_key();
  if (!key) return {};
  std::vector<std::uint8_t> out(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(key->data()), key->size());
  return out;
}

std::string remote_dir(const LoginConfig& c) {
  auto v = jvq_common::json::parse_value(get_peer_option(c, "remote_dir"));
  if (!v || !v->is_object()) return {};
  for (const auto& [user, dir] : v->items())
    if (!dir.is_string()) return {};
  return text_member(*v, c.config.info.username.c_str());
}

// An optional sign and digits only, within the signed 32-bit range.
std::optional<std::int32_t> decimal_i32(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || p != s.data() + s.size()) return std::nullopt;
  return v;
}

msg::OptionToggle on(bool b) { return b ? msg::OptionToggle::ON : msg::OptionToggle::NOT_SET; }

msg::SessionOptions full_options(const LoginConfig& c) {
  const auto& p = c.config;
  msg::SessionOptions o;
  const bool capped =
      rendezvous_api::rendezvous_host_or_cached(rendezvous_api::get_cached_option("custom-rendezvous-server"))
          .empty() &&
      c.direct != DIRECT_YES;
  const bool custom = p.image_quality == "custom";
  if (p.image_quality == "low") {
    o.image_quality = msg::ImageQuality::LOW;
  } else if (p.image_quality == "best") {
    o.image_quality = msg::ImageQuality::BEST;
  } else if (p.image_quality == "native") {
    o.image_quality = msg::ImageQuality::NATIVE;
  } else if (p.image_quality == "uhd") {
    o.image_quality = jvq_common::config::get(jvq_common::config::local_keys::kVqkAllowUhd)
                          ? msg::ImageQuality::ULTRA_HD
                          : msg::ImageQuality::BEST;
  } else if (custom) {
    const auto fresh = jvq_common::load_peer_config(c.id);
    std::int32_t q = fresh.custom_image_quality.empty() ? 50 : fresh.custom_image_quality.front();
    if (capped && q > 100) q = 50;
    o.custom_image_quality = static_cast<std::int32_t>(static_cast<std::int64_t>(q) * 256);
  }
  std::int32_t fps = custom ? 60 : 30;
  if (auto f = decimal_i32(get_peer_option(c, "custom-fps")); f && *f >= 5 && *f <= 120) fps = *f;
  if (capped && fps > 30) fps = 30;
  {
    std::lock_guard lk(c.custom_fps->mu);
    c.custom_fps->fps = fps;
  }
  o.custom_fps = fps;
  o.decoding = decoder_support_for_peer(c.id, c.excluded_decoders);
  const bool view_only = p.view_only;
  o.lock_after_session_end = on(p.lock_after_session_end && !view_only);
  o.show_remote_cursor = on(view_only || p.show_remote_cursor);
  o.disable_audio = on(p.disable_audio);
  o.disable_clipboard = on(view_only || p.disable_clipboard);
  o.enable_file_copy_paste = on(!view_only && p.enable_file_copy_paste);
  o.view_only = on(view_only);
  o.follow_remote_cursor = on(get_toggle_option(c, "follow-remote-cursor"));
  o.follow_remote_window = on(get_toggle_option(c, "follow-remote-window"));
  o.show_my_cursor = on(view_only && p.show_my_cursor);
  return o;
}

}  // namespace

std::string capitalize_words(std::string_view name) {
  std::string out;
  for (const auto& word : utf8::split_white_space(name)) {
    if (!out.empty()) out += ' ';
    UChar32 cp = 0;
    std::int32_t i = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(word.data()), i,
            static_cast<std::int32_t>(word.size()), cp);
    if (cp < 0) {
      out += word;  // an invalid byte is kept as it is
      continue;
    }
    UChar buf16[2];
    std::int32_t n16 = 0;
    U16_APPEND_UNSAFE(buf16, n16, cp);
    UChar upper[8];
    UErrorCode err = U_ZERO_ERROR;
    const std::int32_t n = u_strToUpper(upper, 8, buf16, n16, "root", &err);
    if (U_FAILURE(err)) {
      out += word;
      continue;
    }
    for (std::int32_t k = 0; k < n;) {
      UChar32 u = 0;
      U16_NEXT(upper, k, n, u);
      utf8::append_code_point(out, static_cast<char32_t>(u));
    }
    out.append(word, static_cast<std::size_t>(i));
  }
  return out;
}

jvq_common::PeerMessage build_login_request(const LoginConfig& c, std::string text1,
                                            std::string text2,
                                            std::vector<std::uint8_t> caller_bytes) {
  msg::PeerLogin login;
  std::string my_id = jvq_common::config::get_id();
  if (c.other_server) {
    login.peer_id = c.other_server->id;
    my_id += "@" + jvq_common::config::get_rendezvous_server();
  } else {
    login.peer_id = c.id;
  }
  login.my_id = std::move(my_id);
  login.my_name = display_name();
  login.avatar = avatar();
  login.version = std::string(kVersion);
  login.platform = std::string(kPlatform);
  login.trusted_device_digest = jvq_common::pb::SharedBytes(trust_hash(c));
  login.session_id = c.session_id;
  if (!caller_bytes.empty())
    login.auth_bytes = jvq_common::pb::SharedBytes(std::move(caller_bytes));
  switch (c.conn_type) {
    case 1: {
      msg::FileTransferTarget t;
      t.remote_dir = remote_dir(c);
      t.show_hidden = !get_peer_option(c, "remote_show_hidden").empty();
      login.set_file_transfer(std::move(t));
      break;
    }
    case 2:
    case 3: {
      msg::PortForwardTarget t;
      t.host = c.port_forward_host;
      t.port = static_cast<std::int32_t>(c.port_forward_port);
      t.flag = c.port_forward_flag;
      login.set_port_forward(std::move(t));
      break;
    }
    case 4:
      login.set_camera_view(msg::CameraViewTarget{});
      break;
    case 5: {
      msg::TerminalTarget t;
      t.service_id = get_peer_option(
          c, c.is_terminal_admin ? "terminal-admin-service-id" : "terminal-service-id");
      login.set_terminal(std::move(t));
      msg::TextPair texts;
      texts.first = std::move(text1);
      texts.second = std::move(text2);
      login.terminal_texts = std::move(texts);
      if (c.config.terminal_persistent) {
        msg::SessionOptions o;
        o.terminal_persistent = msg::OptionToggle::ON;
        login.options = std::move(o);
      }
      break;
    }
    default:
      break;
  }
  if (c.conn_type == 0 || c.conn_type == 4) login.options = full_options(c);
  jvq_common::PeerMessage m;
  m.set_peer_login(std::move(login));
  return m;
}

}  // namespace client

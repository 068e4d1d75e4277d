#include "rendezvous_api/custom_client.hpp"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "signed_data.hpp"

namespace rendezvous_api {
namespace {

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace

std::string_view custom_client_public_key() { return QUILLON_CUSTOM_CLIENT_KEY; }

void load_custom_client_config(std::string_view text) {
  load_custom_client_config(text, custom_client_public_key());
}

void load_custom_client_config(std::string_view text, std::string_view public_key_base64) {
  if (sodium_init() < 0) {
    JVQ_ERROR(kTarget, "Failed to dec custom client config");
    return;
  }
  auto signed_message = jvq_common::base64::decode(text);
  if (!signed_message) {
    JVQ_ERROR(kTarget, "Failed to decode custom client config");
    return;
  }
  auto key = jvq_common::base64::decode(public_key_base64);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES) {
    JVQ_ERROR(kTarget, "Failed to parse public key of custom client");
    return;
  }
  auto opened = detail::open_signed(*signed_message, *key);
  if (!opened) {
    JVQ_ERROR(kTarget, "Failed to dec custom client config");
    return;
  }
  std::string message(opened->begin(), opened->end());

  // A member named twice counts with its later value.
  auto parsed = jvq_common::json::parse_value(message);
  if (!parsed || !parsed->is_object()) {
    JVQ_ERROR(kTarget, "Failed to parse custom client config");
    return;
  }
  nlohmann::json config = std::move(*parsed);

  if (auto it = config.find("app-name"); it != config.end()) {
    if (it->is_string()) {
      if (auto r = jvq_common::config::set_app_name(it->get<std::string>()); !r)
        JVQ_ERROR(kTarget, "Refused custom application name: {}", r.error().message);
    }
    config.erase(it);
  }
  if (auto it = config.find("default-settings"); it != config.end()) {
    jvq_common::config::apply_custom_client_settings(*it, false);
    config.erase(it);
  }
  if (auto it = config.find("override-settings"); it != config.end()) {
    jvq_common::config::apply_custom_client_settings(*it, true);
    config.erase(it);
  }
  for (const auto& [name, value] : config.items())
    if (value.is_string())
      jvq_common::config::insert_preset_setting(name, value.get<std::string>());
}

void load_custom_client_beside(const std::filesystem::path& executable) {
  load_custom_client_beside(executable, custom_client_public_key());
}

void load_custom_client_beside(const std::filesystem::path& executable,
                               std::string_view public_key_base64) {
  auto dir = executable.parent_path();
  if (dir.empty()) return;
  auto path = dir / "../Resources" / "custom.txt";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  auto text = jvq_common::fs::read_file(path, 1u << 20, jvq_common::fs::FollowLink::Yes);
  if (!text || !jvq_common::utf8::is_valid(*text)) {
    JVQ_ERROR(kTarget, "Failed to read custom client config");
    return;
  }
  load_custom_client_config(jvq_common::utf8::trim_white_space(*text), public_key_base64);
}

void load_custom_client() {
  if (auto exe = running_executable()) load_custom_client_beside(*exe);
}

}  // namespace rendezvous_api

// Two-factor authentication and its bot. The secret of a set-up lives in memory until a
// code for it is verified; then it is kept sealed in the device option "2fa" (the bot
// token likewise in "bot"), never in the clear. Codes go through one gate, so that a
// new secret does not reset the bound on guessing.
#include <fmt/format.h>

#include "identity/part.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"

namespace app_core::identity {

namespace cfg = jvq_common::config;
namespace secrets = jvq_common::password_security;

namespace {

constexpr std::size_t kTotpSecretBytes = 20;
constexpr std::size_t kMinBotSecret = 30;
constexpr const char* kInvalidBotToken = "Invalid bot token";

// Percent-encodes everything but the unreserved characters (the label of the URI).
std::string uri_escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~')
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

// A bot token: the bot's number, ":", and its secret of letters, digits, "_" and "-".
bool bot_token_shape(std::string_view token) {
  auto colon = token.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  for (char c : token.substr(0, colon))
    if (c < '0' || c > '9') return false;
  auto rest = token.substr(colon + 1);
  if (rest.size() < kMinBotSecret) return false;
  for (char c : rest)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// Seals `secret` into the device option `key`; false (logged) when it cannot be kept
// sealed, in which case nothing is stored.
bool store_sealed(const cfg::keys::Text& key, const std::string& secret) {
  auto sealed = secrets::encrypt_secret_or_keep(secret, secrets::kSecretMaxChars);
  if (!sealed || sealed->empty() || *sealed == secret) {
    JVQ_ERROR(kTarget, "the {} secret cannot be sealed; not stored", key.name);
    return false;
  }
  if (auto set = cfg::set(key, *sealed); !set) {
    JVQ_ERROR(kTarget, "the {} secret was not stored: {}", key.name, set.error().message);
    return false;
  }
  return true;
}

}  // namespace

std::string IdentityPart::generate_2fa() {
  std::vector<std::uint8_t> key(kTotpSecretBytes);
  if (auto drawn = jvq_common::random_bytes(key); !drawn)
    throw std::runtime_error(drawn.error().message);
  std::string secret = base32_encode(key);
  {
    std::lock_guard lk(mu_);
    pending_2fa_ = secret;
  }
  const std::string app = cfg::app_name();
  return fmt::format("otpauth://totp/{}:{}?secret={}&issuer={}", uri_escape(app),
                     uri_escape(cfg::get_id()), secret, uri_escape(app));
}

bool IdentityPart::verify_2fa(std::string code) {
  code = std::string(jvq_common::utf8::trim_white_space(code));
  std::optional<std::string> secret;
  {
    std::lock_guard lk(mu_);
    secret = pending_2fa_;
  }
  if (!secret) return false;
  if (!gate_.check(*secret, code, options_.unix_seconds())) return false;
  if (!store_sealed(cfg::keys::kTwoFactorSecret, *secret)) return false;
  std::lock_guard lk(mu_);
  if (pending_2fa_ == secret) pending_2fa_.reset();
  return true;
}

bool IdentityPart::has_valid_sealed(const cfg::keys::Text& option) {
  const std::string stored = cfg::get(option);
  if (stored.empty()) return false;
  auto opened = secrets::decrypt_secret_or_keep(stored);
  if (!opened.decrypted || opened.text.empty()) return false;
  if (option.name == cfg::keys::kTwoFactorSecret.name)
    return base32_decode(opened.text).has_value();
  return bot_token_shape(opened.text);
}

std::string IdentityPart::verify_bot(std::string token) {
  token = std::string(jvq_common::utf8::trim_white_space(token));
  if (!bot_token_shape(token)) return kInvalidBotToken;
  // The bot service is not asked here: the stand-in keeps the token for the bot's
  // notifications without reaching any outside server.
  if (!store_sealed(cfg::keys::kBotToken, token)) return "Failed";
  return {};
}

}  // namespace app_core::identity

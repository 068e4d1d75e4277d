// Signing in through a provider, played from the scenario's "account_auth": the first
// poll of an attempt shows the provider's page, the next one completes with its login
// reply, whose access token is kept (local options "access_token" and "user_info") when
// the user asked to be remembered. The UI opens the page in a browser, so only an
// http or https address is ever passed on.
#include "identity/part.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/local_config.hpp"
#include "log_target.hpp"

namespace app_core::identity {

namespace {

constexpr const char* kRequesting = "Requesting account auth";
constexpr const char* kLoggedIn = "Login account auth";

bool http_url(const std::string& url) {
  auto lower = url.substr(0, 8);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t scheme = lower.starts_with("https://")  ? 8
                             : lower.starts_with("http://") ? 7
                                                            : 0;
  if (!scheme || url.size() <= scheme) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return true;
}

json state(const char* state_msg, std::string failed_msg) {
  return json{{"state_msg", state_msg}, {"failed_msg", std::move(failed_msg)}};
}

// The token of a single sign-on is the core's to keep, as after a password sign-in; only
// the main process writes the settings files.
void keep_sign_in(const json& body, ProcessRole role) {
  if (role != ProcessRole::Main) {
    JVQ_WARN(kTarget, "sign-in not kept: this process writes no settings");
    return;
  }
  namespace cfg = jvq_common::config;
  auto stored =
      cfg::set(cfg::local_keys::kAccessToken, body.value("access_token", std::string()));
  if (auto user = body.find("user"); stored && user != body.end())
    stored = cfg::set(cfg::local_keys::kUserInfo, user->dump());
  if (!stored) JVQ_ERROR(kTarget, "sign-in not kept: {}", stored.error().message);
}

}  // namespace

void IdentityPart::account_auth(std::string provider, bool remember_me) {
  std::lock_guard lk(mu_);
  auth_ = Auth{std::move(provider), remember_me, 0};
}

void IdentityPart::account_auth_cancel() {
  std::lock_guard lk(mu_);
  auth_ = Auth{};
}

std::string IdentityPart::account_auth_result() {
  std::lock_guard lk(mu_);
  if (auth_.provider.empty()) return {};
  const json* entry = nullptr;
  if (auto flags = core_.flags().find("account_auth"); flags != core_.flags().end()) {
    auto it = flags->second.find(auth_.provider);
    if (it != flags->second.end()) entry = &*it;
  }
  if (!entry) return state(kRequesting, "No such provider: " + auth_.provider).dump();
  const std::string url = entry->value("url", std::string());
  if (!http_url(url)) {
    JVQ_WARN(kTarget, "sign-in page of {} refused: not an http or https address", auth_.provider);
    return state(kRequesting, "Invalid sign-in address").dump();
  }
  ++auth_.polls;
  auto body = entry->find("auth_body");
  if (auth_.polls == 1 || body == entry->end()) {
    json s = state(kRequesting, "");
    s["url"] = url;
    s["url_launched"] = false;
    return s.dump();
  }
  if (auth_.polls == 2 && auth_.remember_me) keep_sign_in(*body, core_.role());
  json s = state(kLoggedIn, "");
  s["url"] = url;
  s["auth_body"] = *body;
  return s.dump();
}

jvq_common::Result<void> check_identity_flags(const std::map<std::string, json>& flags) {
  auto it = flags.find("account_auth");
  if (it == flags.end()) return {};
  if (!it->second.is_object()) return jvq_common::fail("flag \"account_auth\" is not an object");
  for (const auto& [provider, entry] : it->second.items()) {
    if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string())
      return jvq_common::fail("account_auth \"" + provider + "\" has no text \"url\"");
    if (entry.contains("auth_body") && !entry["auth_body"].is_object())
      return jvq_common::fail("account_auth \"" + provider + "\": \"auth_body\" is not an object");
  }
  return {};
}

}  // namespace app_core::identity

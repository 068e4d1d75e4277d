#include "jvq_common/config/socks.hpp"

#include "config/options_internal.hpp"
#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/keys.hpp"
#include "jvq_common/config/store.hpp"

namespace jvq_common::config {
namespace {

constexpr std::string_view kUrl = keys::kProxyUrl.name;
constexpr std::string_view kUser = keys::kProxyUsername.name;
constexpr std::string_view kPassword = keys::kProxyPassword.name;

std::string value_or_empty(const OptionMap& m, std::string_view key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

bool default_holds(const OptionMap& d, std::string_view key, const std::string& value) {
  auto it = d.find(key);
  return it != d.end() && it->second == value;
}

}  // namespace

std::optional<Socks5Server> socks_from_options(const OptionMap& options) {
  auto it = options.find(kUrl);
  if (it == options.end()) return std::nullopt;
  return Socks5Server{it->second, value_or_empty(options, kUser),
                      value_or_empty(options, kPassword)};
}

std::optional<Socks5Server> get_socks() {
  const auto& t = detail::option_tables();
  if (auto forced = socks_from_options(t[OptionTable::OverrideSettings])) return forced;
  {
    auto& s = detail::config2_state();
    std::shared_lock lk(s.mu);
    if (s.rec.socks) return s.rec.socks;
  }
  return socks_from_options(t[OptionTable::DefaultSettings]);
}

Result<void> set_socks(const std::optional<Socks5Server>& socks) {
  const auto& t = detail::option_tables();
  if (t[OptionTable::OverrideSettings].contains(kUrl)) return {};
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  if (s.rec.socks) {
    if (socks && *socks == *s.rec.socks) return {};
  } else {
    if (!socks) return {};
    const OptionMap& d = t[OptionTable::DefaultSettings];
    const bool equals_default = d.contains(kUrl) && default_holds(d, kUrl, socks->proxy) &&
                                default_holds(d, kUser, socks->username) &&
                                default_holds(d, kPassword, socks->password);
    if (equals_default) return {};
  }
  log::replace_redaction(s.rec.socks ? s.rec.socks->password : std::string(),
                         socks ? socks->password : std::string());
  s.rec.socks = socks;
  return store_config2(s.rec);
}

}  // namespace jvq_common::config

#pragma once
// The proxy in force: forced by the custom configuration ("proxy-url",
// "proxy-username", "proxy-password" in the override table), else the user's saved
// choice (`Config2.socks`), else the custom configuration's default.
#include <optional>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

std::optional<Socks5Server> socks_from_options(const OptionMap& options);
std::optional<Socks5Server> get_socks();
// Saves the user's choice (nullopt clears it). Nothing is saved while a proxy is
// forced, or when the choice equals the default table's proxy and nothing is saved.
[[nodiscard]] Result<void> set_socks(const std::optional<Socks5Server>& socks);

}  // namespace jvq_common::config

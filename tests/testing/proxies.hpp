#pragma once
// Real proxy servers started on loopback for a test: tinyproxy (HTTP forwarding and
// CONNECT) and microsocks (SOCKS5). Each returns null when the server did not come up.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "testing/testing.hpp"

namespace quillon_testing {

struct ProxyCredentials {
  std::string user, password;
};

// `dir` receives the configuration and the error output. With `via`, tinyproxy adds
// its "Via" header to forwarded requests (so a server can tell they came through it).
std::unique_ptr<Child> start_tinyproxy(const std::filesystem::path& dir, unsigned short port,
                                       std::optional<ProxyCredentials> auth = std::nullopt,
                                       bool via = false);
std::unique_ptr<Child> start_microsocks(const std::filesystem::path& dir, unsigned short port,
                                        std::optional<ProxyCredentials> auth = std::nullopt);

}  // namespace quillon_testing

#pragma once
// Real proxy servers started on loopback for a test: tinyproxy (HTTP forwarding and
// CONNECT) and microsocks (SOCKS5), each on a port held for it. Each returns null when
// the server did not come up.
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
std::unique_ptr<Child> start_tinyproxy(const std::filesystem::path& dir, const HeldPort& port,
                                       std::optional<ProxyCredentials> auth = std::nullopt,
                                       bool via = false);
std::unique_ptr<Child> start_microsocks(const std::filesystem::path& dir, const HeldPort& port,
                                        std::optional<ProxyCredentials> auth = std::nullopt);
// Any other server on a held port, its error output in `dir`.
std::unique_ptr<Child> start_on(const std::filesystem::path& dir,
                                const std::vector<std::string>& argv, const HeldPort& port);

}  // namespace quillon_testing

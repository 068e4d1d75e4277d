#pragma once
// The parts of an absolute URL (WHATWG rules, the transport's reader) that the API code
// looks at.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace rendezvous_api::detail {

struct UrlParts {
  std::string scheme;                 // lower case
  std::string host;                   // normalised, IPv6 in brackets; may be empty
  std::optional<std::uint16_t> port;  // only when given and not the scheme's default
  std::string path;                   // "/" when none
  std::optional<std::string> query;   // after "?", without the fragment
};

[[nodiscard]] jvq_common::Result<UrlParts> parse_url(std::string_view text);

// scheme://host[:port]path: no user information, query or fragment;
// "<invalid-url>" when the text does not parse or has no host.
std::string url_for_log(std::string_view url);

}  // namespace rendezvous_api::detail

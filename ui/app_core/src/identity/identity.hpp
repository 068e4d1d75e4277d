#pragma once
// Who this device is and who may reach it, on the settings store: the ID (a change is
// checked again here), UUID and key fingerprint, the one-time and permanent passwords,
// the unlock PIN, trusted devices, two-factor authentication and its bot (secrets kept
// sealed in the device options "2fa" and "bot"), signing in through a provider, and the
// automation settings, which go to the user's host agent over its IPC channel.
//
// Scenario flag read here:
//   "account_auth": {"<provider>": {"url": text, "auth_body": object (optional)}}
//     a sign-in with a provider shows its "url" (http or https only) on the first poll
//     and completes with "auth_body" on the next; without "auth_body" it never ends.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app_core/component.hpp"
#include "jvq_common/base/error.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::identity {

struct IdentityOptions {
  // Seconds since the epoch, for the two-factor codes; the system clock when empty.
  std::function<std::uint64_t()> unix_seconds;
};

std::unique_ptr<Component> make_identity_part(PartHost& core, IdentityOptions options = {});

[[nodiscard]] jvq_common::Result<void> check_identity_flags(
    const std::map<std::string, nlohmann::json>& flags);

// A new ID as the core accepts it: an ASCII letter first, 6 to 16 characters, only
// ASCII letters, digits, "_" and "-".
bool is_valid_new_id(std::string_view id);

}  // namespace app_core::identity

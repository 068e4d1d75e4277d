#pragma once
// The option stores (device options, local options, UI-only values, session defaults,
// built-in options), the keyboard layout, the command keys and the app's environment
// values, over the settings store of jvq_common. Reads answer from the store's memory on
// the caller's thread; writes run one after another off the caller's thread and reply
// once the file is written, so a read after the reply sees the value.
#include <memory>
#include <string>
#include <string_view>

#include "app_core/component.hpp"
#include "jvq_common/base/error.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::stores {

std::unique_ptr<Component> make_option_stores(PartHost& core);

// An environment value of the app: what the UI set (kept here, never put into the
// process's environment, which other threads read), else the process's own.
std::string app_env(std::string_view key);

// "whitelist": IPv4 addresses with an optional prefix length of 1 to 32, IPv6 ones with
// one of 1 to 128, joined by ","; "id-whitelist": peer IDs joined by ",". Empty text and
// "," are no list. The error names the first entry that does not parse.
[[nodiscard]] jvq_common::Result<void> check_ip_whitelist(std::string_view value);
[[nodiscard]] jvq_common::Result<void> check_id_whitelist(std::string_view value);

}  // namespace app_core::stores

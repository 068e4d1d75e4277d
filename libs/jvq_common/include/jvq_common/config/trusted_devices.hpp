#pragma once
// Trusted devices (two-factor authentication), sealed in Config2.trusted_devices
// and decoded into a process-wide cache. Entries expire 90 days after `time`.
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/records.hpp"

namespace jvq_common::config {

inline constexpr std::int64_t kTrustedDeviceValidityMs = 90LL * 24 * 3600 * 1000;
inline constexpr std::size_t kMaxTrustedDevicesJson = 1048576;

std::vector<TrustedDevice> load_trusted_devices();
// Prunes, seals and stores the list. Error: nothing could be stored (too large,
// sealing failed) or the file could not be written.
[[nodiscard]] Result<void> store_trusted_devices(std::vector<TrustedDevice> list);
[[nodiscard]] Result<void> remove_trusted_devices(const std::vector<ByteVector>& hwids);
// The list as compact JSON ("[]" when empty).
std::string get_trusted_devices_json();

// Compact JSON of a list, and its tolerant reader (nullopt on any error).
std::string trusted_devices_to_json(const std::vector<TrustedDevice>& list);
std::optional<std::vector<TrustedDevice>> parse_trusted_devices(std::string_view json);
// Drops entries older than 90 days at `now_ms`; true when any was dropped.
bool prune_trusted_devices(std::vector<TrustedDevice>& list, std::int64_t now_ms);

}  // namespace jvq_common::config

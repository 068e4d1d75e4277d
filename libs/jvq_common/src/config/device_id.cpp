#include "jvq_common/config/device_id.hpp"

#include <algorithm>

#include "config/settings_toml.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"

namespace jvq_common::config {

std::optional<std::array<std::uint8_t, 6>> choose_link_address(
    std::span<const LinkLayerRecord> records) {
  for (const auto& r : records) {
    if (r.sdl_family != kAfLinkFamily || r.sdl_len < 20) continue;
    const std::size_t n = r.sdl_nlen;
    const std::size_t a = r.sdl_alen;
    if (a < 1 || n + a > 11) continue;
    if (n + 6 > r.sdl_data.size()) continue;  // no room for six address bytes
    std::array<std::uint8_t, 6> b{};
    std::copy_n(r.sdl_data.begin() + static_cast<std::ptrdiff_t>(n), 6, b.begin());
    if (std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; })) continue;
    return b;
  }
  return std::nullopt;
}

std::uint32_t id_number_from_address(const std::array<std::uint8_t, 6>& b) {
  return (static_cast<std::uint32_t>(b[2] & 0x1F) << 24) |
         (static_cast<std::uint32_t>(b[3]) << 16) | (static_cast<std::uint32_t>(b[4]) << 8) | b[5];
}

std::optional<std::string> generate_auto_id() {
  auto records = system_info()->link_layer_addresses();
  std::optional<std::array<std::uint8_t, 6>> address;
  if (records) address = choose_link_address(*records);
  if (!address) {
    // A machine with no hardware address (a container, a namespace with only loopback)
    // would otherwise stay without an ID for ever; a random one in the same range is
    // stored by the caller and so stays the same from then on.
    std::array<std::uint8_t, 6> random{};
    if (!random_bytes(std::span(random).subspan(2))) return std::nullopt;
    address = random;
    JVQ_WARN(detail::kConfigTarget, "No usable link-layer address, generating a random id");
  }
  const std::uint32_t id = id_number_from_address(*address);
  JVQ_INFO(detail::kConfigTarget, "Generated id {}", id);
  return std::to_string(id);
}

std::optional<std::string> generate_new_id() {
  if (option_table_value(OptionTable::BuiltinSettings, "allow-hostname-as-id") != "Y")
    return generate_auto_id();
  auto name = system_info()->host_name();
  if (!name) {
    JVQ_WARN(detail::kConfigTarget, "Failed to get hostname, \"{}\", fallback to auto id",
             name.error().message);
    return generate_auto_id();
  }
  std::replace(name->begin(), name->end(), ' ', '-');
  return *name;
}

}  // namespace jvq_common::config

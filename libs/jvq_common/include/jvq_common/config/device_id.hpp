#pragma once
// The device ID: stored in `Config`, generated from the host name (when the built-in
// setting "allow-hostname-as-id" is "Y") or from a link-layer address.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "jvq_common/base/error.hpp"
#include "jvq_common/config/platform.hpp"

namespace jvq_common::config {

// The ID, generated and stored when there is none; empty when none can be made.
std::string get_id();
[[nodiscard]] Result<void> set_id(std::string id);
std::optional<std::string> generate_new_id();
// Numeric form: 29 bits of the first usable link-layer address, in decimal; 29 random
// bits where the machine has no usable address (nothing only if the random source fails).
std::optional<std::string> generate_auto_id();

// The six address bytes of the first usable record, in list order.
std::optional<std::array<std::uint8_t, 6>> choose_link_address(
    std::span<const LinkLayerRecord> records);
// Bytes 2..5 as a big-endian number with its three highest bits cleared.
std::uint32_t id_number_from_address(const std::array<std::uint8_t, 6>& address);

}  // namespace jvq_common::config

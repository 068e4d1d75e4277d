#pragma once
// Random values that become secrets or record names. Unlike Uuid::new_v4, which gives
// up the process, these report a broken random source to the caller, which then
// fails the one operation and writes nothing.
#include <cstdint>
#include <span>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/uuid.hpp"

namespace jvq_common {

// Fills `out` from libsodium's generator. Fails ("random source unavailable") when the
// library cannot start, or when 16 or more bytes come out all zero, which a working
// source gives with a probability of 2^-128; `out` is zeroed on failure.
[[nodiscard]] Result<void> random_bytes(std::span<std::uint8_t> out);

// A version-4 UUID from random_bytes.
[[nodiscard]] Result<Uuid> random_uuid_v4();

// Tests only: replaces the generator (null restores libsodium's).
using RandomSource = void (*)(std::span<std::uint8_t> out);
void set_random_source_for_tests(RandomSource source);

}  // namespace jvq_common

/*
 * Fills buffers from libsodium, or from a source set by a test, and builds version 4 UUIDs from
 * sixteen such bytes.
 */
#include "jvq_common/base/random.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace jvq_common {
namespace {

std::atomic<RandomSource> test_source{nullptr};

}  // namespace

void set_random_source_for_tests(RandomSource source) { test_source.store(source); }

Result<void> random_bytes(std::span<std::uint8_t> out) {
  if (auto source = test_source.load()) {
    source(out);
  } else {
    if (sodium_init() < 0) {
      sodium_memzero(out.data(), out.size());
      return fail("random source unavailable");
    }
    randombytes_buf(out.data(), out.size());
  }
  // Sixteen zero bytes come up by chance once in 2^128, so they mean a broken source. Shorter
  // buffers are exempt: a single byte is rightly zero once in 256.
  if (out.size() >= 16 &&
      std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0; }))
    return fail("random source unavailable");  // already all zero
  return {};
}

Result<Uuid> random_uuid_v4() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto r = random_bytes(bytes); !r) return std::unexpected(r.error());
  return Uuid::v4_from_random(bytes);
}

}  // namespace jvq_common

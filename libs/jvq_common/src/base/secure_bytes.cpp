/*
 * Zeroes memory through sodium_memzero, which the compiler will not optimise away.
 */
#include "jvq_common/base/secure_bytes.hpp"

#include <sodium.h>

namespace jvq_common {

void secure_wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr && n > 0) sodium_memzero(p, n);
}

}  // namespace jvq_common

#pragma once
// Message digests written as text.
#include <string>
#include <string_view>

namespace jvq_common {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace jvq_common

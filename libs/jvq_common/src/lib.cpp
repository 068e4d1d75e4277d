#include "jvq_common/lib.hpp"


namespace jvq_common {

std::chrono::steady_clock::time_point deadline_after_ms(std::uint64_t ms) {
  using namespace std::chrono;
  auto now = steady_clock::now();
  auto room = duration_cast<milliseconds>(steady_clock::time_point::max() - now).count();
  if (ms >= static_cast<std::uint64_t>(room))
    return now + duration_cast<steady_clock::duration>(hours(24 * 365 * 30));
  return now + milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace jvq_common

#pragma once
// Durations in log lines: a decimal number with the largest unit that keeps it at or
// above 1 (s, ms, µs, ns).
#include <fmt/format.h>

#include <chrono>
#include <string>

namespace client::detail {

inline std::string format_elapsed(std::chrono::nanoseconds d) {
  const double ns = static_cast<double>(d.count());
  if (ns >= 1e9) return fmt::format("{}s", ns / 1e9);
  if (ns >= 1e6) return fmt::format("{}ms", ns / 1e6);
  if (ns >= 1e3) return fmt::format("{}µs", ns / 1e3);
  return fmt::format("{}ns", d.count());
}

}  // namespace client::detail

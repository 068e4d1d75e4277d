#pragma once
// Send-path statistics: first-send waits, chunk and byte counts, queue peaks, reported
// every five seconds while data flows and the information level of "vqk::sctp" is on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chansctp/types.hpp"

namespace chansctp {

inline constexpr const char* kStatsTarget = "vqk::sctp";

struct SctpSendStats {
  static constexpr std::size_t MAX_WAIT_SAMPLES = 8192;
  static constexpr Duration kWindow = std::chrono::seconds(5);

  explicit SctpSendStats(TimePoint start) : window_start(start) {}

  std::vector<std::uint32_t> samples;  // microseconds
  TimePoint window_start;
  std::uint64_t chunks = 0;
  std::uint64_t bytes = 0;
  std::uint64_t pending_peak = 0;
  std::uint64_t inflight_peak = 0;
};

// Records one first transmission; at the end of a window writes the report and starts
// the next. `wait` is none when the enqueue instant lies after `now`.
void sctp_send_stats(SctpSendStats& stats, const std::string& name, std::optional<Duration> wait,
                     std::uint64_t length, std::uint64_t pending_bytes,
                     std::uint64_t inflight_bytes, TimePoint now);

}  // namespace chansctp

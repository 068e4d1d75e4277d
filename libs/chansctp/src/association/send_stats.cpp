/*
 * Gathers figures on first transmissions in a caller-owned SctpSendStats and logs them once a
 * window has run its length. Each recorded call adds its chunk first and only then looks at the
 * clock; no timer runs, so an idle window stays open until the next chunk. Nothing here locks the
 * struct, so calls on the same one must not overlap.
 */
#include "association/send_stats.hpp"

#include <algorithm>

#include "jvq_common/base/log.hpp"

namespace chansctp {

void sctp_send_stats(SctpSendStats& s, const std::string& name, std::optional<Duration> wait,
                     std::uint64_t length, std::uint64_t pending_bytes,
                     std::uint64_t inflight_bytes, TimePoint now) {
  using jvq_common::log::Level;
  if (!jvq_common::log::enabled(Level::Info, kStatsTarget)) return;
  ++s.chunks;
  s.bytes += length;
  if (s.samples.size() < SctpSendStats::MAX_WAIT_SAMPLES) {
    std::uint64_t us = 0;
    if (wait && *wait > Duration::zero())
      us = static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::microseconds>(*wait).count());
    s.samples.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(us, 0xFFFFFFFFu)));
  }
  s.pending_peak = std::max(s.pending_peak, pending_bytes);
  s.inflight_peak = std::max(s.inflight_peak, inflight_bytes);
  if (now < s.window_start || now - s.window_start < SctpSendStats::kWindow) return;

  // Never zero: this call has just added a sample or the list was already full, so n - 1 cannot
  // wrap. With n=4 the indexes are 1, 2 and 3.
  const std::size_t n = s.samples.size();
  if (n >= 2) std::sort(s.samples.begin(), s.samples.end());
  auto ms = [&](std::size_t i) { return s.samples[i] / 1000.0; };
  JVQ_INFO(kStatsTarget,
           "[{}] sctp send: chunks n={} kept={} bytes={} first-send wait "
           "p50/p95/max={:.2f}/{:.2f}/{:.2f}ms "
           "pending peak={}B inflight(sent, unacked) peak={}B",
           name, s.chunks, n, s.bytes, ms((n - 1) * 50 / 100), ms((n - 1) * 95 / 100), ms(n - 1),
           s.pending_peak, s.inflight_peak);
  s.samples = {};
  s.window_start = now;
  s.chunks = s.bytes = s.pending_peak = s.inflight_peak = 0;
}

}  // namespace chansctp

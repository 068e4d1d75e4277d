// SACK processing, RTT and RTO, congestion control, loss detection and retransmission
// gathering of an association.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "association/association_internal.hpp"
#include "jvq_common/base/log.hpp"

namespace chansctp {

using Code = SctpError::Code;

namespace {

// Adds in 64 bits, so two 32-bit values cannot wrap, and caps the result: 4294967000 + 1200 gives
// 4294967295.
std::uint32_t sat_add32(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}
// Bytes a DATA chunk takes in a packet: payload, padding and the 16-byte chunk header. A 5-byte
// payload is padded to 8 and takes 24.
std::size_t wire_size(const ChunkPayloadData& c) {
  return c.user_data.size() + padding_of(c.user_data.size()) + 16;
}
// Yields zero if the clock went backwards, so the expiry tests do not see a negative age.
Duration elapsed_since(TimePoint now, TimePoint then) {
  return now > then ? now - then : Duration::zero();
}

}  // namespace

// Feeds one round-trip time in milliseconds into the smoothed mean and deviation, then derives the
// RTO as srtt + 4 * rttvar within its bounds. A first sample of 100 gives srtt 100, rttvar 50 and
// 300 before clamping. A second of 60 gives rttvar (80 + 300) / 8 = 47.5, srtt 760 >> 3 = 95 and
// 285. These figures assume rttvar_floor is lower.
std::uint64_t RtoEstimator::update(std::uint64_t r) {
  // Zero stands for "no sample yet", so after a 0 ms sample the next one is again treated as the
  // first.
  if (srtt == 0) {
    srtt = r;
    rttvar = static_cast<double>(r) * 0.5;
  } else {
    // Uses the old srtt, so it has to run before srtt is updated.
    double diff = std::fabs(static_cast<double>(srtt) - static_cast<double>(r));
    rttvar = (2.0 * diff + 6.0 * rttvar) * 0.125;
    srtt = (r + 7 * srtt) >> 3;
  }
  // With steady samples the deviation shrinks towards zero and the RTO would close in on srtt
  // itself; the floor keeps a margin.
  if (rttvar < rttvar_floor) rttvar = rttvar_floor;
  // Converting a double too large for the integer type is undefined, hence the cap before the
  // cast. The sum after it saturates for the same range.
  double var4 = 4.0 * rttvar;
  std::uint64_t v = var4 <= 0        ? 0
                    : var4 >= 1.8e19 ? std::numeric_limits<std::uint64_t>::max()
                                     : static_cast<std::uint64_t>(var4);
  std::uint64_t sum = v > std::numeric_limits<std::uint64_t>::max() - srtt
                          ? std::numeric_limits<std::uint64_t>::max()
                          : srtt + v;
  rto = std::clamp<std::uint64_t>(sum, rto_min, RTO_MAX);
  return rto;
}

void SctpAssociation::log_cwnd(const char* what) const {
  JVQ_TRACE(kInternalTarget, "[{}] updated cwnd={} ssthresh={} inflight={} ({})", name, cwnd,
            ssthresh, inflight_queue.byte_total(), what);
}

void SctpAssociation::rtt_sample(TimePoint since) {
  const TimePoint now = clock->now();
  if (now < since) {
    JVQ_DEBUG(kInternalTarget, "[{}] SACK: system clock went backwards, skipping RTT sample", name);
    return;
  }
  auto r = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
  rto_mgr.update(r);
  JVQ_TRACE(kInternalTarget, "[{}] SACK: measured-rtt={} srtt={} new-rto={}", name, r, rto_mgr.srtt,
            rto_mgr.rto);
}

// Applies one SACK in a fixed order: remove what is cumulatively acknowledged, mark gap blocks,
// move the ack point, credit streams, recompute rwnd, detect losses, then settle FORWARD TSN, T3
// and shutdown. It sends nothing itself; it sets flags that collect_outbound_packets serves. An
// acknowledged TSN that is not in flight is returned as an error.
SctpResult<void> SctpAssociation::handle_sack(const ChunkSelectiveAck& s) {
  JVQ_TRACE(kInternalTarget, "[{}] {}, SACK: cumTSN={} a_rwnd={}", name, cumulative_tsn_ack_point,
            s.cumulative_tsn_ack, s.advertised_receiver_window_credit);
  const auto state = get_state();
  if (state != SctpAssociationState::Established &&
      state != SctpAssociationState::ShutdownPending &&
      state != SctpAssociationState::ShutdownReceived)
    return {};
  shared->stats.n_sacks.fetch_add(1, std::memory_order_relaxed);
  const std::uint32_t cum = s.cumulative_tsn_ack;
  // A serial-number test: with the ack point at 100, a SACK for 98 gives 4294967294 and is dropped
  // as old. An equal value gives 0 and continues, since its gap blocks may hold news.
  if (cum - cumulative_tsn_ack_point >= (1u << 31)) {
    JVQ_DEBUG(kInternalTarget, "[{}] SACK Cumulative ACK {} is older than ACK point {}", name, cum,
              cumulative_tsn_ack_point);
    return {};
  }
  // Done before loss detection, which uses the reordering window this may widen.
  if (congestion_control_off && !s.duplicate_tsn.empty()) duplicate_report();

  std::vector<std::pair<std::uint16_t, std::int64_t>> acked_per_stream;
  auto add_bytes = [&](std::uint16_t sid, std::size_t n) {
    for (auto& [id, v] : acked_per_stream)
      if (id == sid) {
        v += static_cast<std::int64_t>(n);
        return;
      }
    acked_per_stream.emplace_back(sid, static_cast<std::int64_t>(n));
  };
  // Notes when each newly acknowledged chunk was last sent. miss_indications uses the records up
  // for this SACK and clears them.
  auto record = [&](const ChunkPayloadData& c) {
    if (congestion_control_off)
      ack_records.push_back(AckRecord{c.sent_at, c.sent_seq, c.nsent == 1});
  };

  // Highest TSN newly acknowledged by this SACK. Outside fast recovery, chunks at or above it get
  // no miss indication.
  std::uint32_t htna = cum;
  bool cum_ack_advanced = false;
  const std::uint32_t count = cum - cumulative_tsn_ack_point;
  // Counting by distance keeps the loop correct when TSNs wrap. The ack point itself moves only
  // after the gap blocks are handled.
  for (std::uint32_t k = 1; k <= count; ++k) {
    const std::uint32_t i = cumulative_tsn_ack_point + k;
    auto c = inflight_queue.pop(i);
    if (!c) return sctp_fail(Code::ErrInflightQueueTsnPop);
    // A chunk acknowledged earlier by a gap block was credited then; counting it again would
    // release its bytes twice.
    if (!c->acked) {
      record(*c);
      if (k == 1) t3_rtx->stop();
      add_bytes(c->stream_identifier, c->user_data.size());
      // A resent chunk gives no sample, because its acknowledgement could belong to either copy.
      // Raising the floor to the next TSN limits this path to about one sample per round trip: if
      // 50 to 59 are acknowledged with 60 next, 50 is measured and the rest are skipped.
      if (c->nsent == 1 && sna32gte(c->tsn, rtt_sample_tsn_floor)) {
        rtt_sample_tsn_floor = next_tsn_to_send;
        rtt_sample(c->since);
      }
    }
    // Checked for already acknowledged chunks too, because the exit point may have been covered by
    // a gap block before.
    if (in_fast_recovery && c->tsn == fast_recovery_exit_point) {
      JVQ_DEBUG(kInternalTarget, "[{}] exit fast-recovery", name);
      in_fast_recovery = false;
    }
  }

  for (const auto& g : s.gap_ack_blocks) {
    if (g.start > g.end) continue;
    // A 32-bit counter: a block ending at 65535 ends the loop.
    for (std::uint32_t off = g.start; off <= g.end; ++off) {
      // Gap offsets are relative to the cumulative ack: with cum 1000, a block from 2 to 4 covers
      // TSNs 1002 to 1004.
      const std::uint32_t t = cum + off;
      ChunkPayloadData* c = inflight_queue.get(t);
      if (!c) return sctp_fail(Code::ErrTsnRequestNotExist);
      if (c->acked) continue;
      // Marks the chunk but leaves it queued until the cumulative ack passes it. The returned byte
      // count is what gets credited to the stream.
      std::size_t n = inflight_queue.mark_acked(t);
      record(*c);
      add_bytes(c->stream_identifier, n);
      JVQ_TRACE(kInternalTarget, "[{}] tsn={} has been sacked", name, t);
      // No floor test here, so every chunk sent once and newly reported in a gap block gives a
      // sample. The raised floor then keeps the cumulative path from measuring chunks already
      // sent.
      if (c->nsent == 1) {
        rtt_sample_tsn_floor = next_tsn_to_send;
        rtt_sample(c->since);
      }
      if (sna32lt(htna, t)) htna = t;
    }
  }

  // A peer may hold only so many TSNs above its cumulative ack and drop the rest
  // (usrsctp keeps some hundreds): what it reports holding bounds what is sent ahead.
  if (congestion_control_off && sna32gt(htna, cum) && htna - cum > peer_held_tsns)
    peer_held_tsns = htna - cum;

  std::uint64_t total = 0;
  for (const auto& [id, n] : acked_per_stream) total += static_cast<std::uint64_t>(n);

  if (sna32lt(cumulative_tsn_ack_point, cum)) {
    JVQ_TRACE(kInternalTarget, "[{}] SACK: cumTSN advanced: {} -> {}", name,
              cumulative_tsn_ack_point, cum);
    cumulative_tsn_ack_point = cum;
    cum_ack_advanced = true;
    if (inflight_queue.is_empty()) {
      JVQ_TRACE(kInternalTarget, "[{}] SACK: no more packet in-flight (pending={})", name,
                shared->pending_queue.chunk_count());
      t3_rtx->stop();
    } else {
      JVQ_TRACE(kInternalTarget, "[{}] T3-rtx timer start (pt2)", name);
      t3_rtx->start(rto_mgr.rto);
    }
    // The total includes bytes acknowledged by gap blocks, but the window grows only when the
    // cumulative ack moves.
    window_growth(static_cast<std::uint32_t>(total));
  }

  for (const auto& [id, n] : acked_per_stream) {
    auto it = streams.find(id);
    if (it == streams.end()) continue;
    // Callbacks are collected rather than run, so none of them executes in the middle of SACK
    // processing.
    if (auto cb = it->second->release_buffered_amount(n)) deferred.push_back(std::move(cb));
  }

  const std::uint64_t in_flight = inflight_queue.byte_total();
  // The credit also covers data still in flight, so that is taken off: 100000 advertised with
  // 30000 in flight leaves 70000. If more is in flight than advertised, the result is 0 instead of
  // a wrapped value.
  rwnd = s.advertised_receiver_window_credit > in_flight
             ? static_cast<std::uint32_t>(s.advertised_receiver_window_credit - in_flight)
             : 0;

  if (auto r = miss_indications(cum, htna, cum_ack_advanced); !r) return r;

  // What a full window held back (new data, marked chunks beyond the budget) may go now;
  // nothing else wakes the loop once the writers are done. (With FORWARD TSN in use it
  // is woken below in any case.)
  if (shared->pending_queue.chunk_count() > 0 || retransmit_marked) shared->wake_write_loop();

  if (use_forward_tsn) {
    // The FORWARD TSN point may not lag behind the ack point, or the scan would look for chunks
    // already removed.
    if (sna32lt(advanced_peer_tsn_ack_point, cumulative_tsn_ack_point))
      advanced_peer_tsn_ack_point = cumulative_tsn_ack_point;
    advance_forward_tsn_point("handleSack");
    shared->wake_write_loop();
  }

  if (!inflight_queue.is_empty()) {
    JVQ_TRACE(kInternalTarget, "[{}] T3-rtx timer start (pt3)", name);
    // Every accepted SACK that leaves data in flight reaches this start, including one that did
    // not move the ack point.
    t3_rtx->start(rto_mgr.rto);
  } else if (state == SctpAssociationState::ShutdownReceived) {
    // The peer asked for shutdown and the last chunk is now acknowledged, so the SHUTDOWN ACK can
    // go out.
    shutdown_ack_due = true;
    set_state(SctpAssociationState::ShutdownAckSent);
    shared->wake_write_loop();
  }
  return {};
}

// How far past the ack point a new TSN may lie in low-latency mode. Zero means the peer has not
// yet shown holding anything above its ack, so the plain chunk cap applies. Otherwise a peer seen
// holding 1600 gets 200 more, or kPeerHeldMargin if larger, up to the cap.
std::uint32_t SctpAssociation::low_latency_tsn_reach() const {
  const auto cap = static_cast<std::uint32_t>(LOW_LATENCY_INFLIGHT_CHUNKS);
  if (peer_held_tsns == 0) return cap;
  // The margin lets a peer that holds more show it, a little more each loss.
  return std::min(cap, peer_held_tsns + std::max(kPeerHeldMargin, peer_held_tsns / 8));
}

// Moves the point over the unbroken run of given-up chunks after it. With the point at 10, chunks
// 11 and 12 given up and 13 not, it stops at 12.
void SctpAssociation::advance_forward_tsn_point(const char* where) {
  for (;;) {
    const ChunkPayloadData* c = inflight_queue.get(advanced_peer_tsn_ack_point + 1);
    if (!c || !c->abandoned()) break;
    ++advanced_peer_tsn_ack_point;
  }
  // Also true when the point did not move but is still ahead, so later SACKs repeat the FORWARD
  // TSN until the peer's ack catches up.
  if (sna32gt(advanced_peer_tsn_ack_point, cumulative_tsn_ack_point)) {
    forward_tsn_due = true;
    JVQ_DEBUG(kInternalTarget, "[{}] {} {}: sna32GT({}, {})", name, where, true,
              advanced_peer_tsn_ack_point, cumulative_tsn_ack_point);
  }
}

// Up to ssthresh, cwnd grows by the acknowledged bytes, at most doubling. Above it, one mtu is
// added per cwnd of acknowledged bytes: with cwnd 12000, mtu 1200 and 13400 bytes collected, cwnd
// becomes 13200 and 1400 carry over. Both need pending data, because a window that is not holding
// back the sender has not been tested.
void SctpAssociation::window_growth(std::uint32_t acked) {
  const std::size_t pending = shared->pending_queue.chunk_count();
  if (cwnd <= ssthresh) {
    if (!in_fast_recovery && pending > 0) {
      cwnd = sat_add32(cwnd, std::min(acked, cwnd));
      JVQ_TRACE(kInternalTarget, "[{}] updated cwnd={} ssthresh={} acked={} (SS)", name, cwnd,
                ssthresh, acked);
    } else {
      JVQ_TRACE(kInternalTarget,
                "[{}] cwnd did not grow: cwnd={} ssthresh={} acked={} FR={} pending={}", name, cwnd,
                ssthresh, acked, in_fast_recovery, pending);
    }
  } else {
    partial_bytes_acked = sat_add32(partial_bytes_acked, acked);
    if (partial_bytes_acked >= cwnd && pending > 0) {
      partial_bytes_acked -= cwnd;
      cwnd = sat_add32(cwnd, mtu);
      JVQ_TRACE(kInternalTarget, "[{}] updated cwnd={} ssthresh={} acked={} (CA)", name, cwnd,
                ssthresh, acked);
    }
  }
}

// Decides which chunks count as lost and sets fast_retransmit_due. With congestion control it
// counts SACKs that pass a chunk over; in low-latency mode it counts acknowledged chunks sent
// later. Three indications mean lost in both modes.
SctpResult<void> SctpAssociation::miss_indications(std::uint32_t cum, std::uint32_t htna,
                                                   bool cum_ack_advanced) {
  if (!congestion_control_off) {
    if (in_fast_recovery && !cum_ack_advanced) return {};
    // Outside recovery, only chunks below htna are counted: with cum 10 and htna 15, those are 11
    // to 14. In recovery, the limit lies just past the last chunk in flight.
    const std::uint32_t limit =
        in_fast_recovery ? cum + static_cast<std::uint32_t>(inflight_queue.size()) + 1 : htna;
    for (std::uint32_t t = cum + 1; sna32lt(t, limit); ++t) {
      ChunkPayloadData* c = inflight_queue.get(t);
      if (!c) return sctp_fail(Code::ErrTsnRequestNotExist);
      if (c->acked || c->abandoned() || c->miss_indicator >= 3) continue;
      // The first chunk to reach three cuts the window once; others reaching three in the same
      // loop find recovery already on. With cwnd 12000 and mtu 1200, both ssthresh and cwnd become
      // 6000.
      if (++c->miss_indicator == 3 && !in_fast_recovery) {
        in_fast_recovery = true;
        fast_recovery_exit_point = htna;
        ssthresh = std::max(cwnd / 2, 4 * mtu);
        cwnd = ssthresh;
        partial_bytes_acked = 0;
        fast_retransmit_due = true;
        log_cwnd("FR");
      }
    }
    if (in_fast_recovery && cum_ack_advanced) fast_retransmit_due = true;
    return {};
  }

  // Low-latency mode: a chunk is lost once enough chunks sent after it (and at least a
  // reordering window later) have been acknowledged.
  const Duration srtt = std::chrono::milliseconds(rto_mgr.srtt);
  bool reordering = false;
  std::optional<TimePoint> latest = latest_delivered_sent_at;
  for (const auto& r : ack_records) {
    if (!r.first_transmission) continue;
    // Compares with the newest send time known before this SACK, so the order of records within
    // one SACK does not count as reordering. Resent chunks are left out because it is unclear
    // which copy arrived.
    if (latest_delivered_sent_at && r.sent_at < *latest_delivered_sent_at) reordering = true;
    if (!latest || r.sent_at > *latest) latest = r.sent_at;
  }
  latest_delivered_sent_at = latest;
  const TimePoint now = clock->now();
  if (reordering) {
    reorder_window_mult = std::max<std::uint32_t>(reorder_window_mult, 1);
    reordering_seen_at = now;
  }
  // Evidence fades after 16 smoothed round trips: without new duplicate reports the multiplier
  // drops to at most 1, and without any sign of reordering it drops to 0.
  if (dsack_seen_at && elapsed_since(now, *dsack_seen_at) > 16 * srtt) {
    reorder_window_mult = std::min<std::uint32_t>(reorder_window_mult, 1);
    dsack_seen_at.reset();
  }
  if (reordering_seen_at && elapsed_since(now, *reordering_seen_at) > 16 * srtt) {
    reorder_window_mult = 0;
    reordering_seen_at.reset();
  }
  // Each step is a quarter of srtt, capped at one srtt: 80 ms with multiplier 2 gives 40 ms.
  reorder_window = std::min(srtt, (srtt / 4) * reorder_window_mult);
  // The binary searches below need this order. Searching by sent_at works on it too, because
  // sent_seq and sent_at are stamped together at each sending.
  if (ack_records.size() >= 2)
    std::sort(ack_records.begin(), ack_records.end(), [](const AckRecord& a, const AckRecord& b) {
      if (a.sent_seq != b.sent_seq) return a.sent_seq < b.sent_seq;
      if (a.sent_at != b.sent_at) return a.sent_at < b.sent_at;
      return a.first_transmission < b.first_transmission;
    });
  const std::size_t n = inflight_queue.size();
  if (n == 0) {
    // Records left behind would be counted again with the next SACK.
    ack_records.clear();
    return {};
  }
  const std::size_t records = ack_records.size();
  bool lost = false;
  // Chunks in flight are consecutive from c + 1 and were first sent in TSN order. No
  // acknowledged chunk was sent after one at or past the newest record, and past a
  // chunk sent once at or after it, every later TSN was (first) sent later still.
  const std::uint64_t newest = records ? ack_records.back().sent_seq : 0;
  auto& chunks = inflight_queue.chunks();
  for (std::uint32_t k = 1; k <= n && records; ++k) {
    // The loop indexes the queue directly instead of looking up TSNs, so it verifies that entries
    // really are consecutive.
    if (chunks[k - 1].tsn != cum + k) return sctp_fail(Code::ErrTsnRequestNotExist);
    ChunkPayloadData* c = &chunks[k - 1];
    // A chunk sent once ends the scan, while a resent one is just passed over: its number is new,
    // but later TSNs may still carry older ones.
    if (c->sent_seq >= newest) {
      if (c->nsent == 1) break;
      continue;
    }
    if (c->acked || c->miss_indicator >= 3 || c->abandoned()) continue;
    auto a = static_cast<std::size_t>(
        std::lower_bound(ack_records.begin(), ack_records.end(), c->sent_seq,
                         [](const AckRecord& r, std::uint64_t v) { return r.sent_seq < v; }) -
        ack_records.begin());
    const TimePoint bound = c->sent_at + reorder_window;
    auto b = static_cast<std::size_t>(
        std::lower_bound(ack_records.begin(), ack_records.end(), bound,
                         [](const AckRecord& r, TimePoint v) { return r.sent_at < v; }) -
        ack_records.begin());
    // Counts records both sent after this chunk and at least the window later. For a chunk sent at
    // 100 ms with a 20 ms window, later sendings at 105, 121 and 130 give a = 0, b = 1 and two
    // indications.
    std::size_t later = records - std::max(a, b);
    // Adds up across SACKs; since the records are cleared each time, one acknowledgement is not
    // counted twice for a chunk.
    c->miss_indicator =
        static_cast<std::uint32_t>(std::min<std::size_t>(c->miss_indicator + later, 3));
    if (c->miss_indicator == 3) lost = true;
  }
  ack_records.clear();
  if (lost) {
    fast_retransmit_due = true;
    shared->wake_write_loop();
  }
  return {};
}

// A duplicate suggests that a chunk was resent although the peer had it, so the reordering window
// is widened by one step. This happens at most once per srtt, so several reports from one burst
// count as one, and stops at 4, a full srtt.
void SctpAssociation::duplicate_report() {
  const Duration srtt = std::chrono::milliseconds(rto_mgr.srtt);
  const TimePoint now = clock->now();
  if (!reorder_mult_raised_at || elapsed_since(now, *reorder_mult_raised_at) >= srtt) {
    reorder_window_mult = std::min<std::uint32_t>(reorder_window_mult + 1, 4);
    reorder_mult_raised_at = now;
  }
  reordering_seen_at = now;
  dsack_seen_at = now;
}

// After a timeout, sending restarts from one mtu: cwnd 12000 with mtu 1200 becomes 1200, and
// ssthresh 6000 lets it regrow quickly to half its former size.
void SctpAssociation::t3_congestion_response() {
  ssthresh = std::max(cwnd / 2, 4 * mtu);
  cwnd = mtu;
  log_cwnd("RTO");
}

// Marks the message as given up when its stream's limit is reached and returns whether the chunk
// now counts as abandoned. That can still be false right after marking, while part of the message
// is unsent. Callers pass true when the chunk is about to be resent.
bool SctpAssociation::check_partial_reliability(const ChunkPayloadData& c,
                                                bool retransmission_due) {
  // Given up only once all of the message is in flight: before that a FORWARD TSN
  // could not skip it, so it is still sent.
  auto abandoned = [&] { return c.abandoned(); };
  // Without FORWARD TSN the peer could not be told to skip a chunk, so none is marked. DCEP
  // messages are exempt from the limits as well.
  if (!use_forward_tsn || c.payload_type == PayloadProtocolIdentifier::Dcep) return abandoned();
  auto it = streams.find(c.stream_identifier);
  if (it == streams.end()) {
    JVQ_ERROR(kInternalTarget, "[{}] stream {} not found)", name, c.stream_identifier);
    return abandoned();
  }
  const auto& s = *it->second;
  const std::uint32_t v = s.reliability_value();
  switch (s.reliability_type()) {
    case ReliabilityType::Rexmit:
      // nsent includes the first sending, and the test runs before the resend: at a limit of 3, a
      // chunk sent three times is given up.
      if (retransmission_due && c.nsent >= v) {
        c.set_abandoned();
        JVQ_TRACE(kInternalTarget, "[{}] marked as abandoned: tsn={} ppi={} (remix: {})", name,
                  c.tsn, display(c.payload_type), c.nsent);
      }
      break;
    case ReliabilityType::Timed: {
      const TimePoint now = clock->now();
      // since is set at the first sending and left alone by resends, so they do not extend the
      // lifetime.
      if (now < c.since) break;
      auto e = static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(now - c.since).count());
      if (e >= v) {
        c.set_abandoned();
        JVQ_TRACE(kInternalTarget, "[{}] marked as abandoned: tsn={} ppi={} (timed: {}ms)", name,
                  c.tsn, display(c.payload_type), e);
      }
      break;
    }
    default:
      break;
  }
  return abandoned();
}

// Fills packets greedily and keeps the chunk order. With mtu 1200, two chunks of 500 wire bytes
// share a packet and a third opens the next. A chunk too big for the mtu still gets a packet of
// its own, as an empty packet is not flushed.
std::vector<Packet> SctpAssociation::bundle_data_chunks(
    std::vector<ChunkPayloadData> chunks) const {
  std::vector<Packet> out;
  std::vector<Chunk> current;
  std::size_t size = Packet::kHeaderSize;
  for (auto& c : chunks) {
    std::size_t sz = wire_size(c);
    if (size + sz > mtu && !current.empty()) {
      out.push_back(make_packet(std::move(current)));
      current.clear();
      size = Packet::kHeaderSize;
    }
    size += sz;
    current.emplace_back(std::move(c));
  }
  if (!current.empty()) out.push_back(make_packet(std::move(current)));
  return out;
}

// Resends lost chunks from the oldest on and leaves the originals in flight. With congestion
// control, a chunk is resent here at most once and stays at three misses; in low-latency mode it
// qualifies until it has been sent six times.
std::vector<Packet> SctpAssociation::gather_fast_retransmission() {
  fast_retransmit_due = false;
  std::vector<Packet> out;
  std::vector<Chunk> current;
  std::size_t size = Packet::kHeaderSize;
  const TimePoint now = clock->now();
  for (std::uint32_t t = cumulative_tsn_ack_point + 1;; ++t) {
    ChunkPayloadData* c = inflight_queue.get(t);
    if (!c) break;
    if (c->acked || c->abandoned()) continue;
    const std::size_t sz = wire_size(*c);
    const bool candidate = congestion_control_off ? c->nsent <= 5 && c->miss_indicator >= 3
                                                  : c->nsent < 2 && c->miss_indicator >= 3;
    // Lost, and out of transmissions: abandoned instead of resent.
    if (candidate && check_partial_reliability(*c, true)) {
      // Lets collect_outbound_packets move the FORWARD TSN point over this chunk in the same pass.
      newly_abandoned = true;
      continue;
    }
    if (!congestion_control_off) {
      if (c->nsent >= 2 || c->miss_indicator < 3) continue;
      if (size + sz > mtu) break;  // one packet per gathering
      size += sz;
      ++c->nsent;
    } else {
      if (c->nsent > 5 || c->miss_indicator < 3) continue;
      if (size + sz > mtu) {
        if (current.empty()) break;
        out.push_back(make_packet(std::move(current)));
        current.clear();
        size = Packet::kHeaderSize + sz;
      } else {
        size += sz;
      }
      ++c->nsent;
      // Stamps the copy as a fresh sending. With its misses cleared, it can be found lost again,
      // judged against chunks sent after this copy.
      c->sent_seq = next_sent_seq++;
      c->sent_at = now;
      c->miss_indicator = 0;
    }
    shared->stats.n_fast_retrans.fetch_add(1, std::memory_order_relaxed);
    JVQ_TRACE(kInternalTarget, "[{}] fast-retransmit: tsn={} sent={} htna={}", name, c->tsn,
              c->nsent, fast_recovery_exit_point);
    current.emplace_back(*c);
  }
  if (!current.empty()) out.push_back(make_packet(std::move(current)));
  return out;
}

// Resends chunks flagged for retransmission, oldest first, as far as the budget reaches. Those
// left over keep their flag, and retransmit_marked stays set until a pass finds no flagged chunk,
// so later passes continue the work.
std::vector<Packet> SctpAssociation::gather_marked_retransmission() {
  if (!retransmit_marked) return {};
  std::uint64_t marked = 0;
  bool any = false;
  for (const auto& c : inflight_queue.chunks()) {
    if (!c.retransmit) continue;
    any = true;
    if (!c.acked && !c.abandoned()) marked += c.user_data.size();
  }
  if (!any) {
    retransmit_marked = false;
    return {};
  }
  // Marked bytes were already taken off rwnd as in flight, so they are added back. With rwnd 0,
  // 3000 marked bytes and cwnd 1200, the budget is 1200; in low-latency mode it is the full 3000.
  const std::uint32_t allowance = sat_add32(marked, rwnd);
  const std::uint64_t budget = congestion_control_off ? allowance : std::min(allowance, cwnd);
  const TimePoint now = clock->now();
  std::vector<ChunkPayloadData> list;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0;; ++i) {
    ChunkPayloadData* c = inflight_queue.get(cumulative_tsn_ack_point + 1 + i);
    if (!c) break;
    if (!c->retransmit) continue;
    const std::size_t n = c->user_data.size();
    // A zero-window probe: the head when even the allowance cannot take it, which only
    // a chunk left out of `marked` (one given up) can be. It goes out alone, given up
    // or not; other given-up chunks are left to the FORWARD TSN.
    const bool probe = i == 0 && allowance < n;
    if (check_partial_reliability(*c, true)) {
      newly_abandoned = true;
      if (!probe) {
        c->retransmit = false;
        continue;
      }
    }
    total += n;
    // Stops instead of trying smaller chunks further on, so the order holds. The flag is cleared
    // only below, which leaves this chunk due for a later pass.
    if (!probe && total > budget) break;
    c->retransmit = false;
    ++c->nsent;
    if (congestion_control_off) {
      c->sent_seq = next_sent_seq++;
      c->sent_at = now;
      c->miss_indicator = 0;
    }
    JVQ_TRACE(kInternalTarget, "[{}] retransmitting tsn={} ssn={} sent={}", name, c->tsn,
              c->stream_sequence_number, c->nsent);
    list.push_back(*c);
    if (probe) break;
  }
  return bundle_data_chunks(std::move(list));
}

}  // namespace chansctp

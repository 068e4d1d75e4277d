// What an association sends: control packets, retransmissions, new DATA within the
// windows, RECONFIG, fast retransmissions, SACK, FORWARD TSN and shutdown chunks, in
// that order, gathered once per write-loop pass.
#include <fmt/format.h>

#include "association/association_internal.hpp"
#include "jvq_common/base/log.hpp"

namespace chansctp {

// Moves one chunk from pending to in flight, giving it the next TSN and send sequence number.
// Callers check the windows first, because nothing here does. The chunk is both stored in
// inflight_queue and returned for bundling; nullopt means the pop failed and no TSN was used up.
std::optional<ChunkPayloadData> SctpAssociation::take_next_data_chunk(bool beginning_fragment,
                                                                      bool unordered) {
  auto& pq = shared->pending_queue;
  auto c = pq.pop(beginning_fragment, unordered);
  if (!c) {
    JVQ_ERROR(kInternalTarget, "[{}] failed to pop from pending queue", name);
    return std::nullopt;
  }
  // Has to come before the reliability check below, since a message can be given up only when its
  // last fragment is in flight.
  if (c->ending_fragment) c->set_all_inflight();
  c->tsn = next_tsn_to_send++;
  const TimePoint now = clock->now();
  std::optional<Duration> wait;
  // Reads the old sent_at before it is overwritten below. If the clock went backwards, wait stays
  // empty instead of going negative.
  if (now >= c->sent_at) wait = now - c->sent_at;
  c->since = now;
  c->nsent = 1;
  c->sent_seq = next_sent_seq++;
  c->sent_at = now;
  c->immediate_sack = congestion_control_off;
  // The result is ignored, so the chunk goes out even if it is given up here. Passing false rules
  // out the retransmission limit, and a time limit counts from the since value set just above.
  check_partial_reliability(*c, false);
  JVQ_TRACE(kInternalTarget, "[{}] sending ppi={} tsn={} ssn={} sent={} len={} ({},{})", name,
            static_cast<std::uint32_t>(c->payload_type), c->tsn, c->stream_sequence_number,
            c->nsent, c->user_data.size(), c->beginning_fragment, c->ending_fragment);
  inflight_queue.insert_chunk(*c);
  sctp_send_stats(send_stats, name, wait, c->user_data.size(), pq.byte_count(),
                  inflight_queue.byte_total(), now);
  return c;
}

// Turns the due flags and queues into packets, clearing each flag as it is served. The bool is
// false after an abort or a SHUTDOWN COMPLETE, when nothing more is to be sent. The state is read
// once, so every later step judges by the same value.
std::pair<std::vector<Packet>, bool> SctpAssociation::collect_outbound_packets() {
  std::vector<Packet> out;
  bool keep_running = true;
  auto append = [&](std::vector<Packet>&& v) {
    for (auto& p : v) out.push_back(std::move(p));
  };
  while (!control_packets.empty()) {
    out.push_back(std::move(control_packets.front()));
    control_packets.pop_front();
  }
  // Tested after the control queue is drained, so packets already queued there still leave.
  if (abort_due) return {std::move(out), false};

  const auto state = get_state();
  const bool established = state == SctpAssociationState::Established;
  const bool shutting = state == SctpAssociationState::ShutdownPending ||
                        state == SctpAssociationState::ShutdownReceived ||
                        state == SctpAssociationState::ShutdownSent;
  if (!established && !shutting && state != SctpAssociationState::ShutdownAckSent)
    return {std::move(out), true};

  // Runs before new DATA because its budget is computed from rwnd, which the loop below lowers.
  if (established || shutting) append(gather_marked_retransmission());

  if (established) {
    // New DATA.
    auto& pq = shared->pending_queue;
    std::vector<ChunkPayloadData> taken;
    std::vector<std::uint16_t> reset_list;
    if (pq.chunk_count() > 0) {
      while (auto head = pq.peek()) {
        // A zero-length entry marks a stream reset, not data. It takes no TSN and no window; its
        // stream goes into the RECONFIG built below.
        if (head->length == 0) {
          reset_list.push_back(head->stream_identifier);
          if (!pq.pop(head->beginning_fragment, head->unordered)) {
            JVQ_ERROR(kInternalTarget, "failed to pop from pending queue");
            break;
          }
          continue;
        }
        const std::size_t len = head->length;
        // Without congestion control, fixed byte and chunk limits replace cwnd, along with a limit
        // on TSN distance. With the ack point at 100 and next TSN 151, the distance is 51,
        // counting the chunk about to be sent. Unsigned subtraction keeps this right across TSN
        // wrap.
        if (congestion_control_off) {
          if (inflight_queue.byte_total() + len > LOW_LATENCY_INFLIGHT_BYTES ||
              inflight_queue.size() >= LOW_LATENCY_INFLIGHT_CHUNKS ||
              next_tsn_to_send - cumulative_tsn_ack_point > low_latency_tsn_reach())
            break;
        } else if (inflight_queue.byte_total() + len > cwnd) {
          break;
        }
        // Keeps the subtraction below from wrapping. The next SACK handled recomputes rwnd from
        // the peer's credit.
        if (len > rwnd) break;
        rwnd -= static_cast<std::uint32_t>(len);
        auto c = take_next_data_chunk(head->beginning_fragment, head->unordered);
        if (!c) break;
        taken.push_back(std::move(*c));
      }
      // With nothing in flight, no acknowledgement would come to report a reopened window, so
      // sending would stall without this probe.
      if (taken.empty() && inflight_queue.is_empty()) {
        // Zero-window probe: one chunk regardless of the windows.
        if (auto head = pq.peek(); head && head->length > 0)
          if (auto c = take_next_data_chunk(head->beginning_fragment, head->unordered))
            taken.push_back(std::move(*c));
      }
    }
    if (!taken.empty()) {
      JVQ_TRACE(kInternalTarget, "[{}] T3-rtx timer start (pt1)", name);
      t3_rtx->start(rto_mgr.rto);
      append(bundle_data_chunks(std::move(taken)));
    }

    // RECONFIG.
    if (!reset_list.empty() || reconfig_retransmit_due) {
      // Resent before a new request is added to outstanding_requests, so the new one does not go
      // out twice in this pass.
      if (reconfig_retransmit_due) {
        reconfig_retransmit_due = false;
        JVQ_DEBUG(kInternalTarget, "[{}] retransmit {} RECONFIG chunk(s)", name,
                  outstanding_requests.size());
        for (const auto& [rsn, rc] : outstanding_requests) out.push_back(make_packet(rc));
      }
      if (!reset_list.empty()) {
        const std::uint32_t rsn = next_request_sequence_number++;
        // The last TSN assigned so far, 500 if the next is 501. It is taken after the DATA loop so
        // that it covers data sent in this pass ahead of the reset.
        const std::uint32_t last = next_tsn_to_send - 1;
        JVQ_DEBUG(kInternalTarget, "[{}] sending RECONFIG: rsn={} tsn={} streams=[{}]", name, rsn,
                  last, join(reset_list.begin(), reset_list.end(), ", ", [](std::uint16_t s) {
                    return std::to_string(s);
                  }));
        ParamOutgoingResetRequest req{rsn, 0, last, reset_list};
        ChunkReconfig rc;
        rc.param_a = Param{req};
        // Kept by request number so that a later pass can resend it.
        outstanding_requests[rsn] = rc;
        out.push_back(make_packet(std::move(rc)));
      }
      if (!outstanding_requests.empty()) t_reconfig->start(rto_mgr.rto);
    }
  }

  if (established || shutting) {
    // Fast retransmissions.
    if (fast_retransmit_due) {
      auto pkts = gather_fast_retransmission();
      // When the oldest outstanding chunk is resent, T3 is stopped and started to give that copy a
      // full RTO. Otherwise the earlier deadline could expire before its acknowledgement can
      // arrive.
      if (congestion_control_off && !pkts.empty()) {
        const std::uint32_t head = cumulative_tsn_ack_point + 1;
        bool has_head = false;
        for (const auto& p : pkts)
          for (const auto& c : p.chunks)
            if (const auto* d = c.as<ChunkPayloadData>(); d && d->tsn == head) has_head = true;
        if (has_head) {
          t3_rtx->stop();
          t3_rtx->start(rto_mgr.rto);
        }
      }
      append(std::move(pkts));
    }

    // SACK.
    if (ack_state == AckState::Immediate) {
      ack_state = AckState::Idle;
      ChunkSelectiveAck sack;
      sack.cumulative_tsn_ack = peer_last_tsn;
      sack.gap_ack_blocks = payload_queue.gap_ack_blocks(peer_last_tsn);
      sack.duplicate_tsn = payload_queue.take_duplicates();
      // Keep the SACK within one packet.
      const std::size_t room = mtu >= 28 ? (mtu - 28) / 4 : 0;
      // Gap blocks take precedence over duplicates. With an mtu of 1228, room is 300 entries, so
      // 250 gap blocks leave 50 for duplicates; an mtu under 28 empties both lists.
      if (sack.gap_ack_blocks.size() > room) sack.gap_ack_blocks.resize(room);
      const std::size_t dup_room = room - sack.gap_ack_blocks.size();
      if (sack.duplicate_tsn.size() > dup_room) sack.duplicate_tsn.resize(dup_room);
      sack.advertised_receiver_window_credit = receive_window_credit().credit;
      JVQ_DEBUG(kInternalTarget, "[{}] sending SACK: {}", name, Chunk(sack).display());
      out.push_back(make_packet(std::move(sack)));
    }
  }

  // Messages given up while gathering above are skipped in this same pass.
  if (newly_abandoned) {
    // Must precede the FORWARD TSN step, as advancing the point is what sets forward_tsn_due.
    newly_abandoned = false;
    if (established && use_forward_tsn) advance_forward_tsn_point("collect");
  }
  if (established && forward_tsn_due) {
    forward_tsn_due = false;
    // The peer may have caught up since the flag was set, in which case there is nothing left to
    // skip.
    if (sna32gt(advanced_peer_tsn_ack_point, cumulative_tsn_ack_point)) {
      std::vector<ChunkForwardTsnStream> per_stream;
      const std::uint32_t count = advanced_peer_tsn_ack_point - cumulative_tsn_ack_point;
      for (std::uint32_t k = 1; k <= count; ++k) {
        const ChunkPayloadData* c = inflight_queue.get(cumulative_tsn_ack_point + k);
        if (!c) break;
        auto it = std::find_if(
            per_stream.begin(), per_stream.end(),
            [&](const ChunkForwardTsnStream& s) { return s.identifier == c->stream_identifier; });
        // Keeps one entry per stream, holding its newest sequence number in serial order: after
        // 65535, a chunk numbered 0 replaces it.
        if (it == per_stream.end())
          per_stream.push_back({c->stream_identifier, c->stream_sequence_number});
        else if (sna16lt(it->sequence, c->stream_sequence_number))
          it->sequence = c->stream_sequence_number;
      }
      std::string streams_text;
      for (const auto& s : per_stream)
        streams_text += fmt::format("(si={} ssn={})", s.identifier, s.sequence);
      JVQ_TRACE(kInternalTarget, "[{}] building fwd_tsn: newCumulativeTSN={} cumTSN={} - {}", name,
                advanced_peer_tsn_ack_point, cumulative_tsn_ack_point, streams_text);
      out.push_back(
          make_packet(ChunkForwardTsn{advanced_peer_tsn_ack_point, std::move(per_stream)}));
    }
  }

  if (shutting || state == SctpAssociationState::ShutdownAckSent) {
    if (shutdown_ack_due) {
      shutdown_ack_due = false;
      out.push_back(make_packet(ChunkShutdownAck{}));
      t2_shutdown->start(rto_mgr.rto);
    } else if (shutdown_complete_due) {
      // Ends the loop without starting a timer, because SHUTDOWN COMPLETE gets no reply.
      shutdown_complete_due = false;
      out.push_back(make_packet(ChunkShutdownComplete{}));
      keep_running = false;
    }
  }
  return {std::move(out), keep_running};
}

}  // namespace chansctp

// Streams of an association: creation, removal, stream reset (RE-CONFIG) and the
// stream side of a received FORWARD TSN.
#include <fmt/format.h>

#include "association/association_internal.hpp"
#include "jvq_common/base/log.hpp"

namespace chansctp {

using Code = SctpError::Code;

// Puts the stream in the map only once the accept queue, if one is needed, has taken it. A full
// queue therefore leaves no entry: the caller gets null, and the next chunk for the same id finds
// nothing in the map and tries again.
std::shared_ptr<SctpStreamImpl> SctpAssociation::make_stream(std::uint16_t id, bool accept) {
  auto s = std::make_shared<SctpStreamImpl>(shared, ex, id, max_payload_size);
  if (accept) {
    if (!accept_queue.try_send(boost::system::error_code{}, s)) {
      JVQ_DEBUG(kInternalTarget, "[{}] dropped a new stream due to accept_ch full", name);
      return nullptr;
    }
    JVQ_DEBUG(kInternalTarget, "[{}] accepted a new stream (streamIdentifier: {})", name, id);
  }
  // This assignment would replace a live stream, so stream_for_data and open_local_stream both
  // look the id up before they call.
  streams[id] = s;
  return s;
}

std::shared_ptr<SctpStreamImpl> SctpAssociation::stream_for_data(std::uint16_t id) {
  auto it = streams.find(id);
  if (it != streams.end()) return it->second;
  return make_stream(id, true);
}

SctpResult<std::shared_ptr<SctpStreamImpl>> SctpAssociation::open_local_stream(
    std::uint16_t id, PayloadProtocolIdentifier ppi) {
  if (streams.count(id)) return sctp_fail(Code::ErrStreamAlreadyExist);
  auto s = make_stream(id, false);
  if (!s) return sctp_fail(Code::ErrStreamCreateFailed);
  s->default_payload_type = static_cast<std::uint32_t>(ppi);
  return s;
}

void SctpAssociation::remove_stream(std::uint16_t id) {
  auto it = streams.find(id);
  if (it == streams.end()) return;
  // The reference is moved out first so that the stream outlives its map entry and removed() runs
  // when a lookup no longer finds it.
  auto s = std::move(it->second);
  streams.erase(it);
  s->removed();
}

SctpResult<std::vector<Packet>> SctpAssociation::handle_reconfig(const ChunkReconfig& c) {
  JVQ_TRACE(kInternalTarget, "[{}] handle_reconfig", name);
  std::vector<Packet> reply;
  if (c.param_a)
    if (auto r = handle_reconfig_parameter(*c.param_a, reply); !r)
      return std::unexpected(r.error());
  if (c.param_b)
    if (auto r = handle_reconfig_parameter(*c.param_b, reply); !r)
      return std::unexpected(r.error());
  return reply;
}

SctpResult<void> SctpAssociation::handle_reconfig_parameter(const Param& p,
                                                            std::vector<Packet>& reply) {
  if (const auto* req = p.as<ParamOutgoingResetRequest>()) {
    // RFC 6525 5.2.2: requests are numbered from the peer's initial TSN; only the next
    // number is performed, the previous one is a retransmission.
    const std::uint32_t rsn = req->reconfig_request_sequence_number;
    // With 100 expected, 100 is new, 99 is a repeat, and 98 or 101 gets ErrorBadSequenceNumber.
    // The subtraction below is unsigned, so when 0 is expected the repeat is 0xFFFFFFFF.
    if (rsn == peer_next_request_sequence_number) {
      // Checked before the counter moves: a refused number stays the expected one, so the peer can
      // send it again later.
      if (pending_reset_requests.size() >= kMaxPendingResetRequests) {
        reset_response(rsn, ReconfigResult::ErrorRequestAlreadyInProgress, reply);
        return {};
      }
      ++peer_next_request_sequence_number;
      // Stored before the attempt because success erases the entry; what stays is a request still
      // waiting for data. The parameter is passed on, not the stored copy, since
      // perform_stream_reset reads it after that erase.
      pending_reset_requests[rsn] = *req;
      perform_stream_reset(*req, true, reply);
    } else if (rsn == peer_next_request_sequence_number - 1) {
      if (pending_reset_requests.count(rsn)) {
        pending_reset_requests[rsn] = *req;
        perform_stream_reset(*req, true, reply);
      } else {
        // Already carried out, so the answer is repeated without touching streams, which may have
        // been opened afresh under the same id.
        reset_response(rsn, ReconfigResult::SuccessPerformed, reply);
      }
    } else {
      reset_response(rsn, ReconfigResult::ErrorBadSequenceNumber, reply);
    }
    return {};
  }
  if (const auto* resp = p.as<ParamReconfigResponse>()) {
    outstanding_requests.erase(resp->reconfig_response_sequence_number);
    if (outstanding_requests.empty()) t_reconfig->stop();
    return {};
  }
  return sctp_fail(Code::ErrParameterType);
}

void SctpAssociation::reset_response(std::uint32_t rsn, ReconfigResult result,
                                     std::vector<Packet>& reply) {
  ChunkReconfig rc;
  rc.param_a = Param{ParamReconfigResponse{rsn, result}};
  Packet p = make_packet(std::move(rc));
  JVQ_DEBUG(kInternalTarget, "[{}] RESET RESPONSE: {}", name, p.display());
  reply.push_back(std::move(p));
}

void SctpAssociation::perform_stream_reset(const ParamOutgoingResetRequest& req, bool echo,
                                           std::vector<Packet>& reply) {
  ReconfigResult result;
  // Removing a stream before the data sent ahead of the reset has arrived would lose that data.
  // With peer_last_tsn at 118, a request naming 120 is answered InProgress and stays pending. The
  // comparison is serial, so 0xFFFFFFFF counts as before 5.
  if (sna32lte(req.sender_last_tsn, peer_last_tsn)) {
    JVQ_DEBUG(kInternalTarget, "[{}] resetStream(): senderLastTSN={} <= peer_last_tsn={}", name,
              req.sender_last_tsn, peer_last_tsn);
    std::vector<std::uint16_t> echoed;
    for (auto id : req.stream_identifiers) {
      // Ids no longer held are not echoed, so the two sides' requests to each other come to an
      // end.
      if (!streams.count(id)) continue;
      if (echo) echoed.push_back(id);
      remove_stream(id);
    }
    pending_reset_requests.erase(req.reconfig_request_sequence_number);
    result = ReconfigResult::SuccessPerformed;
    if (!echoed.empty()) {
      const std::uint32_t rsn = next_request_sequence_number++;
      ParamOutgoingResetRequest own{rsn, req.reconfig_request_sequence_number, next_tsn_to_send - 1,
                                    echoed};
      ChunkReconfig rc;
      rc.param_a = Param{own};
      // A copy is kept until the response to rsn arrives; it must be taken before rc is moved into
      // the packet.
      outstanding_requests[rsn] = rc;
      reply.push_back(make_packet(std::move(rc)));
    }
  } else {
    JVQ_DEBUG(kInternalTarget, "[{}] resetStream(): senderLastTSN={} > peer_last_tsn={}", name,
              req.sender_last_tsn, peer_last_tsn);
    result = ReconfigResult::InProgress;
  }
  reset_response(req.reconfig_request_sequence_number, result, reply);
}

void SctpAssociation::forward_tsn_stream_update(const ChunkForwardTsn& f) {
  auto update = [](SctpStreamImpl& s, auto&& op) {
    bool readable = s.with_queue([&](ReassemblyQueue& q) {
      op(q);
      return q.readable();
    });
    if (readable) s.wake_reader();
  };
  // The stream's own ordering setting governs what this side sends; what the peer
  // skipped is dropped whatever it is.
  for (const auto& e : f.streams) {
    auto it = streams.find(e.identifier);
    if (it == streams.end()) continue;
    update(*it->second, [&](ReassemblyQueue& q) { q.forward_ordered(e.sequence); });
  }
  // The chunk lists no streams for unordered data, so every stream gets the new cumulative TSN.
  for (auto& [id, s] : streams)
    update(*s, [&](ReassemblyQueue& q) { q.forward_unordered(f.new_cumulative_tsn); });
}

}  // namespace chansctp

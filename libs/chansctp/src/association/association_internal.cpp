/*
 * Runs the SCTP association's state machine: handshake, shutdown, inbound chunks, acknowledgement
 * timing, retransmission timeouts and close. The read loop gives each datagram to handle_inbound,
 * which validates it and passes its chunks to the handlers. These change state under mu, leave
 * replies in control_packets or raise flags such as shutdown_ack_due, and wake the write loop,
 * which collects what is to be sent. The read loop, write loop and handle take mu before calling
 * in; after_unlock is the exception, as it locks mu itself and then runs the deferred work without
 * it.
 */
#include "association/association_internal.hpp"

#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/random.hpp"

namespace chansctp {

using Code = SctpError::Code;
using jvq_common::log::Level;

namespace {

// Maps 0 to 1 and leaves other values alone. Tag 0 marks a packet that carries an INIT, so our own
// tag must not be 0; the first TSN goes through the same mapping.
std::uint32_t non_zero(std::uint32_t v) { return v == 0 ? 1 : v; }

}  // namespace

// Random numbers are drawn outside the constructor, so a failing generator is reported as an error
// and the constructor works from given values. The first four bytes of numbers become the TSN, the
// last four the tag.
jvq_common::Result<SctpAssociation::Draws> SctpAssociation::draw() {
  Draws d;
  std::array<std::uint8_t, 8> numbers{};
  if (auto r = jvq_common::random_bytes(numbers); !r) return std::unexpected(r.error());
  if (auto r = jvq_common::random_bytes(d.state_cookie); !r) return std::unexpected(r.error());
  d.initial_tsn = get_u32(numbers.data());
  d.verification_tag = get_u32(numbers.data() + 4);
  return d;
}

// Construction takes two steps because weak_from_this yields nothing until a shared pointer owns
// the object, and the timers need that weak pointer. An association built without this function
// has no timers.
std::shared_ptr<SctpAssociation> SctpAssociation::create(const SctpAssociationConfig& config,
                                                         const Executor& ex, const Draws& draws) {
  auto a = std::make_shared<SctpAssociation>(config, ex, draws);
  std::lock_guard lk(a->mu);
  a->create_timers();
  return a;
}

// Zero sizes and a null clock in the config select the defaults. The send side starts as if
// everything before the first TSN were acknowledged: with initial_tsn 1000 the next TSN is 1000
// and both ack points are 999. Several members are initialised from earlier ones (clock from
// shared, the TSN counters from initial_tsn), so their declaration order matters.
SctpAssociation::SctpAssociation(const SctpAssociationConfig& config, const Executor& executor,
                                 const Draws& draws)
    : shared(std::make_shared<AssociationShared>(
          executor, config.clock ? config.clock : steady_clock(), config.name,
          config.max_message_size ? config.max_message_size : kDefaultMaxMessageSize)),
      clock(shared->clock),
      ex(executor),
      net_conn(config.net_conn),
      name(config.name),
      max_receive_buffer_size(config.max_receive_buffer_size ? config.max_receive_buffer_size
                                                             : kDefaultReceiveBuffer),
      congestion_control_off(WEBRTC_CONGESTION_CONTROL_OFF.load()),
      local_verification_tag(0),
      initial_tsn(non_zero(draws.initial_tsn)),
      next_tsn_to_send(initial_tsn),
      rtt_sample_tsn_floor(initial_tsn),
      next_request_sequence_number(initial_tsn),
      cumulative_tsn_ack_point(initial_tsn - 1),
      advanced_peer_tsn_ack_point(initial_tsn - 1),
      inflight_queue(shared->inflight_count),
      send_stats(clock->now()),
      handshake_result(executor, 1),
      accept_queue(executor, kAcceptQueueCapacity),
      read_strand(boost::asio::make_strand(executor)) {
  local_verification_tag = non_zero(draws.verification_tag);
  state_cookie_draw = draws.state_cookie;
  // With congestion control off, both the minimum timeout and the variance floor are lower, so
  // lost data is sent again sooner.
  rto_mgr.rto_min = congestion_control_off ? 100 : 400;
  rto_mgr.rttvar_floor = congestion_control_off ? 10.0 : 27.5;
  JVQ_TRACE(kInternalTarget, "[{}] updated cwnd={} ssthresh={} inflight={} (INI)", name, cwnd,
            ssthresh, inflight_queue.byte_total());
}

SctpAssociation::~SctpAssociation() = default;

void SctpAssociation::create_timers() {
  // The timers hold the association weakly; a strong pointer would form a cycle, since the
  // association owns them.
  TimerContext ctx{weak_from_this(), clock, ex};
  t1_init = std::make_unique<RtxTimer>(ctx, RtxTimerKind::T1Init, 8);
  t1_cookie = std::make_unique<RtxTimer>(ctx, RtxTimerKind::T1Cookie, 8);
  t2_shutdown = std::make_unique<RtxTimer>(ctx, RtxTimerKind::T2Shutdown, 0);
  t3_rtx = std::make_unique<RtxTimer>(ctx, RtxTimerKind::T3Rtx, 0);
  t_reconfig = std::make_unique<RtxTimer>(ctx, RtxTimerKind::Reconfig, 0);
  ack_timer = std::make_unique<AckTimer>(ctx);
}

void SctpAssociation::set_state(SctpAssociationState s) {
  // The exchange returns the previous state in the same step, so the change can be logged exactly,
  // and the handle can read the state without taking mu.
  auto old = state_from_byte(shared->state.exchange(static_cast<std::uint8_t>(s)));
  if (old != s)
    JVQ_DEBUG(kInternalTarget, "[{}] state change: '{}' => '{}'", name, display(old), display(s));
}

// Stamps the current ports and the peer's tag on the packet. A handshake handler must therefore
// store these from the INIT or INIT ACK before it builds a reply.
Packet SctpAssociation::make_packet(Chunk c) const {
  Packet p{source_port, destination_port, remote_verification_tag, {}};
  p.chunks.push_back(std::move(c));
  return p;
}

Packet SctpAssociation::make_packet(std::vector<Chunk> cs) const {
  return Packet{source_port, destination_port, remote_verification_tag, std::move(cs)};
}

// ---------------------------------------------------------------- handshake

SctpResult<void> SctpAssociation::start_client() {
  // The read loop is already running and may have closed the association, for instance after a
  // failed recv.
  if (closed) return sctp_fail(Code::ErrAssociationClosedBeforeConn);
  // The loops run before this: a peer that started first may have completed the
  // handshake already (its COOKIE ECHO answered while Closed). That association stands;
  // an INIT now would put it back in CookieWait, where it neither sends nor acknowledges.
  if (handshake_done) return {};
  set_state(SctpAssociationState::CookieWait);
  // No data has been sent yet, so the INIT offers the whole receive buffer as window and
  // next_tsn_to_send is still the initial TSN.
  ChunkInit init;
  init.initiate_tag = local_verification_tag;
  init.advertised_receiver_window_credit = max_receive_buffer_size;
  init.num_outbound_streams = local_outbound_stream_limit;
  init.num_inbound_streams = local_inbound_stream_limit;
  init.initial_tsn = next_tsn_to_send;
  init.params.push_back(Param{ParamSupportedExtensions{
      {ChunkType{ChunkType::kReconfig}, ChunkType{ChunkType::kForwardTsn}}}});
  // Kept so that T1 can send the same INIT again. It is dropped once an INIT ACK or a matching
  // COOKIE ECHO makes it pointless.
  init_for_retransmit = std::move(init);
  if (auto r = send_init(); !r) return r;
  t1_init->start(rto_mgr.rto);
  return {};
}

SctpResult<void> SctpAssociation::send_init() {
  // T1 calls this as well, so a timeout that comes after the stored INIT was dropped ends in an
  // error that is merely logged.
  if (!init_for_retransmit) return sctp_fail(Code::ErrInitNotStoredToSend);
  JVQ_DEBUG(kInternalTarget, "[{}] sending INIT", name);
  source_port = destination_port = kPort;
  // The packet is built by hand because the peer's tag is not known yet: an INIT must travel with
  // tag 0, which verification_tag_ok demands on the other side.
  Packet p{kPort, kPort, 0, {}};
  p.chunks.push_back(*init_for_retransmit);
  control_packets.push_back(std::move(p));
  shared->wake_write_loop();
  return {};
}

SctpResult<void> SctpAssociation::send_cookie_echo() {
  if (!cookie_echo_for_retransmit) return sctp_fail(Code::ErrCookieEchoNotStoredToSend);
  JVQ_DEBUG(kInternalTarget, "[{}] sending COOKIE-ECHO", name);
  // Queues a copy, so the stored chunk remains for the next T1 timeout.
  control_packets.push_back(make_packet(*cookie_echo_for_retransmit));
  shared->wake_write_loop();
  return {};
}

// Before the association is established, this takes over the peer's parameters and answers with an
// INIT ACK, but leaves the state as it is. Only the peer's COOKIE ECHO, carrying the cookie handed
// out here, completes a passive open.
SctpResult<std::vector<Packet>> SctpAssociation::handle_init(const Packet& p,
                                                             const ChunkInit& init) {
  const auto state = get_state();
  auto supported_ext = [] {
    return Param{ParamSupportedExtensions{
        {ChunkType{ChunkType::kReconfig}, ChunkType{ChunkType::kForwardTsn}}}};
  };
  switch (state) {
    case SctpAssociationState::Established: {
      // A late or repeated INIT (simultaneous open): answer it with what we announced
      // before and change nothing; the peer drops the answer unless it still needs it.
      JVQ_DEBUG(kInternalTarget, "[{}] chunkInit received in state '{}'", name, display(state));
      // The cookie is created with the first INIT ACK sent from here. Without one there is no
      // earlier answer to repeat.
      if (!local_state_cookie) return std::vector<Packet>{};
      // This announces initial_tsn and not next_tsn_to_send: data may have been sent by now, and
      // the peer has to count from the first TSN.
      ChunkInit ack{true,
                    local_verification_tag,
                    max_receive_buffer_size,
                    local_outbound_stream_limit,
                    local_inbound_stream_limit,
                    initial_tsn,
                    {Param{*local_state_cookie}, supported_ext()}};
      // The reply goes to the tag in this INIT, which may differ from the stored one that
      // make_packet would use.
      Packet reply{source_port, destination_port, init.initiate_tag, {}};
      reply.chunks.push_back(std::move(ack));
      return std::vector<Packet>{std::move(reply)};
    }
    case SctpAssociationState::ShutdownAckSent:
    case SctpAssociationState::ShutdownPending:
    case SctpAssociationState::ShutdownReceived:
    case SctpAssociationState::ShutdownSent:
      JVQ_ERROR(kInternalTarget, "[{}] chunkInit received in state '{}'", name, display(state));
      return sctp_fail(Code::ErrHandleInitState);
    default:
      JVQ_DEBUG(kInternalTarget, "[{}] chunkInit received in state '{}'", name, display(state));
      break;
  }

  // Our outbound streams are bounded by what the peer takes in, and the other way round.
  local_inbound_stream_limit = std::min(local_inbound_stream_limit, init.num_outbound_streams);
  // If we would open 1024 streams and the peer accepts 256, the limit becomes 256. Taking the
  // minimum again for a repeated INIT can lower a limit but not raise it.
  local_outbound_stream_limit = std::min(local_outbound_stream_limit, init.num_inbound_streams);
  shared->outbound_streams.store(local_outbound_stream_limit);
  remote_verification_tag = init.initiate_tag;
  // Ports are seen from the other end: the peer's destination is our source.
  source_port = p.destination_port;
  destination_port = p.source_port;
  // The last TSN received is set one before the peer's first, so that its first DATA chunk is the
  // next in order. An initial TSN of 0 wraps to 4294967295, which the serial number comparisons
  // allow for.
  peer_last_tsn = init.initial_tsn - 1;
  peer_next_request_sequence_number = init.initial_tsn;
  // Taken into the windows when the handshake ends without an INIT ACK of the peer
  // (a passive open, or a simultaneous one whose INIT ACK was lost).
  peer_init_window = init.advertised_receiver_window_credit;

  for (const auto& param : init.params) {
    if (const auto* ext = param.as<ParamSupportedExtensions>()) {
      for (auto t : ext->chunk_types) {
        if (t.value == ChunkType::kForwardTsn) {
          JVQ_DEBUG(kInternalTarget, "[{}] use ForwardTSN (on init)", name);
          use_forward_tsn = true;
        }
      }
    }
  }
  if (!use_forward_tsn) JVQ_WARN(kInternalTarget, "[{}] not using ForwardTSN (on init)", name);

  std::vector<Param> params;
  for (const auto& param : init.params) {
    // Bit 0x4000 of a parameter type asks for a report when the type is not known. An unknown
    // 0xC123 has the bit set and is returned in the INIT ACK; an unknown 0x8123 does not and is
    // passed over.
    const auto* u = param.as<ParamUnknown>();
    if (u && !param_type::known(u->typ) && (u->typ & 0x4000))
      params.push_back(Param{ParamUnrecognized{std::make_shared<const Param>(param)}});
  }
  // One cookie serves the whole life of the association, so a COOKIE ECHO that answers any of our
  // INIT ACKs, first or repeated, will match.
  if (!local_state_cookie) {
    local_state_cookie = ParamStateCookie{
        Bytes(std::vector<std::uint8_t>(state_cookie_draw.begin(), state_cookie_draw.end()))};
  }
  params.push_back(Param{*local_state_cookie});
  params.push_back(supported_ext());

  ChunkInit ack{true,
                local_verification_tag,
                max_receive_buffer_size,
                local_outbound_stream_limit,
                local_inbound_stream_limit,
                next_tsn_to_send,
                std::move(params)};
  return std::vector<Packet>{make_packet(std::move(ack))};
}

SctpResult<std::vector<Packet>> SctpAssociation::handle_init_ack(const Packet& p,
                                                                 const ChunkInit& ack) {
  const auto state = get_state();
  JVQ_DEBUG(kInternalTarget, "[{}] chunkInitAck received in state '{}'", name, display(state));
  // A retransmitted INIT can bring a second INIT ACK after the first has moved the state on; it
  // must not reset the windows or the peer's TSN.
  if (state != SctpAssociationState::CookieWait) return std::vector<Packet>{};

  local_inbound_stream_limit = std::min(local_inbound_stream_limit, ack.num_outbound_streams);
  local_outbound_stream_limit = std::min(local_outbound_stream_limit, ack.num_inbound_streams);
  shared->outbound_streams.store(local_outbound_stream_limit);
  remote_verification_tag = ack.initiate_tag;
  peer_last_tsn = ack.initial_tsn - 1;
  peer_next_request_sequence_number = ack.initial_tsn;
  if (source_port != p.destination_port || destination_port != p.source_port) {
    JVQ_WARN(kInternalTarget, "[{}] handle_init_ack: port mismatch", name);
    return std::vector<Packet>{};
  }
  rwnd = ack.advertised_receiver_window_credit;
  JVQ_DEBUG(kInternalTarget, "[{}] initial rwnd={}", name, rwnd);
  // Starting the threshold at the peer's window lets slow start run until a loss lowers it or the
  // window is reached.
  ssthresh = rwnd;
  log_cwnd("INI");
  t1_init->stop();
  init_for_retransmit.reset();

  std::optional<Bytes> cookie;
  for (const auto& param : ack.params) {
    if (const auto* c = param.as<ParamStateCookie>()) {
      cookie = c->cookie;
    } else if (const auto* ext = param.as<ParamSupportedExtensions>()) {
      for (auto t : ext->chunk_types) {
        if (t.value == ChunkType::kForwardTsn) {
          JVQ_DEBUG(kInternalTarget, "[{}] use ForwardTSN (on initAck)", name);
          use_forward_tsn = true;
        }
      }
    } else if (param.as<ParamForwardTsnSupported>()) {
      // A peer can announce this extension by its own parameter as well as in the list of
      // supported chunk types; either is enough.
      use_forward_tsn = true;
    }
  }
  if (!use_forward_tsn) JVQ_WARN(kInternalTarget, "[{}] not using ForwardTSN (on initAck)", name);
  // There is nothing to echo without a cookie, so the handshake cannot go on. The error ends the
  // read loop, which closes the association.
  if (!cookie) return sctp_fail(Code::ErrInitAckNoCookie);
  // The cookie goes back unchanged, since the peer compares it with the one it issued.
  cookie_echo_for_retransmit = ChunkCookieEcho{*cookie};
  if (auto r = send_cookie_echo(); !r) return std::unexpected(r.error());
  // From here T1-cookie covers the loss of either the COOKIE ECHO or its acknowledgement, in place
  // of the INIT timer stopped above.
  t1_cookie->start(rto_mgr.rto);
  set_state(SctpAssociationState::CookieEchoed);
  return std::vector<Packet>{};
}

void SctpAssociation::handshake_succeeded() {
  // In a simultaneous open both a COOKIE ECHO and a COOKIE ACK can complete the handshake. Only
  // the first may report, as start_association reads a single result.
  if (handshake_done) return;
  handshake_done = true;
  handshake_result.try_send(boost::system::error_code{}, -1);
}

std::vector<Packet> SctpAssociation::handle_cookie_echo(const ChunkCookieEcho& c) {
  const auto state = get_state();
  JVQ_DEBUG(kInternalTarget, "[{}] COOKIE-ECHO received in state '{}'", name, display(state));
  // Without a cookie of our own no INIT has been answered, so this echo cannot belong to a
  // handshake here.
  if (!local_state_cookie) {
    JVQ_DEBUG(kInternalTarget, "[{}] COOKIE-ECHO received before initialization", name);
    return {};
  }
  const bool matches = c.cookie == local_state_cookie->cookie;
  switch (state) {
    case SctpAssociationState::Closed:
    case SctpAssociationState::CookieWait:
    case SctpAssociationState::CookieEchoed:
      // The state Closed stands both for not yet started and for torn down. The closed flag tells
      // them apart, so that a late COOKIE ECHO does not revive a finished association.
      if (!matches || closed) return {};
      // In CookieEchoed the window was already taken from the INIT ACK. In the other two states
      // only the peer's INIT has supplied one.
      if (state != SctpAssociationState::CookieEchoed) {
        rwnd = peer_init_window;
        ssthresh = rwnd;
        JVQ_DEBUG(kInternalTarget, "[{}] initial rwnd={} (from INIT)", name, rwnd);
        log_cwnd("INI");
      }
      // With both sides opening at once, our own INIT or COOKIE ECHO may still be waiting for an
      // answer; its retransmission has to end here too.
      t1_init->stop();
      init_for_retransmit.reset();
      t1_cookie->stop();
      cookie_echo_for_retransmit.reset();
      set_state(SctpAssociationState::Established);
      handshake_succeeded();
      return {make_packet(ChunkCookieAck{})};
    case SctpAssociationState::Established:
      if (!matches) return {};
      // The peer repeats its COOKIE ECHO when our COOKIE ACK was lost, so it is acknowledged again
      // without touching the state.
      return {make_packet(ChunkCookieAck{})};
    default:
      return {};
  }
}

void SctpAssociation::handle_cookie_ack() {
  const auto state = get_state();
  JVQ_DEBUG(kInternalTarget, "[{}] COOKIE-ACK received in state '{}'", name, display(state));
  // If the peer's COOKIE ECHO has already established the association, a COOKIE ACK that follows
  // has nothing left to do.
  if (state != SctpAssociationState::CookieEchoed) return;
  t1_cookie->stop();
  cookie_echo_for_retransmit.reset();
  set_state(SctpAssociationState::Established);
  handshake_succeeded();
}

void SctpAssociation::handle_shutdown() {
  if (get_state() != SctpAssociationState::Established) return;
  // The acknowledgement can go out at once only when none of our data is in flight. Otherwise the
  // state ShutdownReceived records that the peer has asked and that data is still outstanding.
  if (inflight_queue.is_empty()) {
    shutdown_ack_due = true;
    set_state(SctpAssociationState::ShutdownAckSent);
    shared->wake_write_loop();
  } else {
    set_state(SctpAssociationState::ShutdownReceived);
  }
}

void SctpAssociation::handle_shutdown_ack() {
  if (get_state() != SctpAssociationState::ShutdownAckSent) return;
  t2_shutdown->stop();
  shutdown_complete_due = true;
  shared->wake_write_loop();
}

void SctpAssociation::handle_shutdown_complete() {
  if (get_state() != SctpAssociationState::ShutdownAckSent) return;
  t2_shutdown->stop();
  // Closing sets closed, so handle_inbound skips the remaining chunks; the read loop then ends
  // through the cancel signal that the close posts.
  close_association_state();
}

// ---------------------------------------------------------------- inbound

bool SctpAssociation::verification_tag_ok(const Packet& p) const {
  // One INIT anywhere in the packet settles the matter: the tag must be 0, because the sender
  // cannot know ours yet. An INIT ACK follows the ordinary rule below.
  for (const auto& c : p.chunks) {
    const auto* init = c.as<ChunkInit>();
    if (init && !init->is_ack) return p.verification_tag == 0;
  }
  if (p.verification_tag == local_verification_tag) return true;
  // ABORT and SHUTDOWN COMPLETE with the T bit carry the peer's own tag.
  bool reflected = false;
  for (const auto& c : p.chunks) {
    if (const auto* a = c.as<ChunkAbort>()) reflected = reflected || a->tag_reflected;
    if (const auto* s = c.as<ChunkShutdownComplete>()) reflected = reflected || s->tag_reflected;
  }
  // The test for a non-zero remote tag matters before the handshake: a peer tag not yet learned
  // must not match a packet that carries tag 0.
  return reflected && remote_verification_tag != 0 && p.verification_tag == remote_verification_tag;
}

// Returns true only when a chunk handler fails, which makes the read loop close the association. A
// packet that cannot be parsed, fails its checks or has the wrong tag is counted and dropped, and
// the association goes on. The caller holds mu and calls after_unlock afterwards.
bool SctpAssociation::handle_inbound(const Bytes& raw) {
  auto p = Packet::unmarshal(raw);
  if (!p) {
    ++n_unparsable;
    JVQ_WARN(kInternalTarget, "[{}] unable to parse SCTP packet {}", name, p.error().message());
    return false;
  }
  if (auto c = p->check(); !c) {
    ++n_invalid;
    JVQ_WARN(kInternalTarget, "[{}] failed validating packet {}", name, c.error().message());
    return false;
  }
  if (!verification_tag_ok(*p)) {
    ++n_wrong_tag;
    JVQ_WARN(kInternalTarget, "[{}] dropping packet with verification tag {} (expected {})", name,
             p->verification_tag, local_verification_tag);
    return false;
  }
  // Once an ABORT is due, nothing more from the peer is processed while it waits to be sent.
  if (abort_due) return false;
  // Handlers only note that they want an acknowledgement, and end_of_packet_ack decides once. A
  // packet with three DATA chunks thus leads to one SACK and not three.
  delayed_ack_requested = immediate_ack_requested = false;
  for (const auto& c : p->chunks) {
    auto r = handle_chunk(*p, c);
    if (!r) {
      JVQ_WARN(kAssociationTarget, "[{}] failed to handle_inbound: {}", name, r.error().message());
      return true;
    }
    // Returning here also skips end_of_packet_ack, so an association that is closed or aborting
    // does not schedule a SACK.
    if (closed || abort_due) return false;
    // The chunks before the stop were handled, so the packet still gets its acknowledgement below.
    if (*r == ChunkOutcome::StopPacket) break;
  }
  end_of_packet_ack();
  return false;
}

// Dispatches on the chunk type and queues whatever packets the handler returns, so handlers need
// not wake the write loop for their replies. An error from the check or the handler goes up to
// handle_inbound and ends the association.
SctpResult<ChunkOutcome> SctpAssociation::handle_chunk(const Packet& p, const Chunk& c) {
  if (auto r = c.check(); !r) return std::unexpected(r.error());
  SctpResult<std::vector<Packet>> reply = std::vector<Packet>{};
  ChunkOutcome outcome = ChunkOutcome::Continue;
  std::visit(
      Overload{
          [&](const ChunkInit& i) { reply = i.is_ack ? handle_init_ack(p, i) : handle_init(p, i); },
          [&](const ChunkAbort& a) {
            for (const auto& e : a.error_causes)
              JVQ_DEBUG(kInternalTarget, "[{}] ABORT cause: {}", name, e.display());
            // An ABORT is passed on as an error on purpose: it takes the same way out as a failed
            // chunk, and the read loop closes the association.
            reply = sctp_fail(Code::ErrChunk);
          },
          [&](const ChunkError& e) {
            // The peer reports a problem; the association goes on.
            JVQ_WARN(kInternalTarget, "[{}] peer reported: {}", name, Chunk(e).display());
          },
          [&](const ChunkHeartbeat& h) { reply = handle_heartbeat(h); },
          [&](const ChunkCookieEcho& ce) { reply = handle_cookie_echo(ce); },
          [&](const ChunkCookieAck&) { handle_cookie_ack(); },
          [&](const ChunkPayloadData& d) { reply = handle_data(d); },
          [&](const ChunkSelectiveAck& s) {
            if (auto r = handle_sack(s); !r) reply = std::unexpected(r.error());
          },
          [&](const ChunkReconfig& rc) { reply = handle_reconfig(rc); },
          [&](const ChunkForwardTsn& f) { reply = handle_forward_tsn(f); },
          [&](const ChunkShutdown&) { handle_shutdown(); },
          [&](const ChunkShutdownAck&) { handle_shutdown_ack(); },
          [&](const ChunkShutdownComplete&) { handle_shutdown_complete(); },
          [&](const ChunkHeartbeatAck&) {},
          [&](const ChunkUnknown& u) {
            auto r = handle_unknown(u);
            if (!r)
              reply = std::unexpected(r.error());
            else
              outcome = *r;
          }},
      static_cast<const ChunkVariant&>(c));
  if (!reply) return std::unexpected(reply.error());
  if (!reply->empty()) {
    for (auto& pk : *reply) control_packets.push_back(std::move(pk));
    shared->wake_write_loop();
  }
  return outcome;
}

// Puts the whole chunk in wire form into the error cause, so the peer can see what was refused. It
// serves unknown types and also a FORWARD TSN that was not negotiated.
SctpResult<Packet> SctpAssociation::unrecognized_chunk_report(const Chunk& c) const {
  auto raw = c.marshal();
  if (!raw) return std::unexpected(raw.error());
  ChunkError err;
  err.error_causes.push_back(
      ErrorCause{ErrorCause::kUnrecognizedChunkType, Bytes(std::move(*raw))});
  return make_packet(std::move(err));
}

SctpResult<ChunkOutcome> SctpAssociation::handle_unknown(const ChunkUnknown& c) {
  // RFC 4960 3.2: the two upper bits of the type say whether to go on with the packet
  // and whether to report the chunk.
  const std::uint8_t bits = c.hdr.typ.value >> 6;
  // Type 0xC1 gives bits 3: report it and go on. 0x41 gives 1: report it and drop the rest of the
  // packet. 0x81 gives 2: go on silently. 0x01 gives 0: drop the rest silently.
  const bool report = bits & 1;
  const bool skip = bits & 2;
  if (report) {
    auto pk = unrecognized_chunk_report(Chunk(c));
    if (!pk) return std::unexpected(pk.error());
    control_packets.push_back(std::move(*pk));
    shared->wake_write_loop();
  }
  if (!skip) {
    JVQ_DEBUG(kInternalTarget, "[{}] {}: rest of the packet discarded", name, c.hdr.display());
    return ChunkOutcome::StopPacket;
  }
  return ChunkOutcome::Continue;
}

// What is left of the receive buffer after the bytes held for reassembly in all streams. With a
// buffer of 1000000 and 300000 held, the credit is 700000. Chunks that fill gaps may push held
// beyond the buffer; the credit is then 0 and does not wrap around. The raw sum is returned too,
// because handle_data limits that excess.
SctpAssociation::Credit SctpAssociation::receive_window_credit() {
  std::uint64_t held = 0;
  for (auto& [id, s] : streams)
    held += s->with_queue([](ReassemblyQueue& q) { return q.held_bytes(); });
  std::uint32_t credit = held >= max_receive_buffer_size
                             ? 0
                             : static_cast<std::uint32_t>(max_receive_buffer_size - held);
  return Credit{credit, held};
}

SctpResult<std::vector<Packet>> SctpAssociation::handle_data(const ChunkPayloadData& d) {
  JVQ_TRACE(kInternalTarget, "[{}] DATA: tsn={} immediateSack={} len={}", name, d.tsn,
            d.immediate_sack, d.user_data.size());
  shared->stats.n_datas.fetch_add(1, std::memory_order_relaxed);
  if (d.user_data.empty()) {
    // RFC 4960 6.2. Receive credit counts user bytes only, so such chunks would
    // otherwise be held without limit.
    JVQ_WARN(kInternalTarget, "[{}] DATA chunk without user data (tsn={}): aborting", name, d.tsn);
    // The error cause names the offending chunk by its TSN.
    std::vector<std::uint8_t> tsn;
    put_u32(tsn, d.tsn);
    ChunkAbort abort;
    abort.error_causes.push_back(ErrorCause{ErrorCause::kNoUserData, Bytes(std::move(tsn))});
    // The ABORT returned below is queued by handle_chunk; this flag makes handle_inbound ignore
    // what arrives after it.
    abort_due = true;
    return std::vector<Packet>{make_packet(std::move(abort))};
  }
  // New means neither queued nor at or before the last TSN received in order. With peer_last_tsn
  // 100, 101 is new while 100 and 99 are duplicates. The serial comparison also makes 0 new after
  // 4294967295.
  const bool is_new =
      !payload_queue.get(d.tsn) && d.tsn != peer_last_tsn && !sna32lt(d.tsn, peer_last_tsn);
  if (!is_new) {
    // A duplicate suggests that our SACK was lost, so it is recorded and, through the argument at
    // the end, acknowledged without delay.
    payload_queue.push_duplicate(d.tsn);
  } else {
    if (!stream_for_data(d.stream_identifier)) {
      JVQ_DEBUG(kInternalTarget, "discard {}", d.stream_sequence_number);
      // The chunk leaves before it enters payload_queue, so its TSN is not recorded as received.
      return std::vector<Packet>{};
    }
    const Credit c = receive_window_credit();
    bool accepted = false;
    if (c.credit > 0) {
      accepted = payload_queue.push(d, peer_last_tsn);
    } else if (!payload_queue.is_empty()) {
      // A chunk that fills a gap is taken even with a full buffer (it lets messages
      // complete and be read), up to one more buffer's worth.
      if (sna32lt(d.tsn, *payload_queue.last_tsn()) && c.held < 2ull * max_receive_buffer_size) {
        JVQ_DEBUG(
            kInternalTarget,
            "[{}] receive buffer full, but accepted as this is a missing chunk with tsn={} ssn={}",
            name, d.tsn, d.stream_sequence_number);
        accepted = payload_queue.push(d, peer_last_tsn);
      }
    } else {
      JVQ_DEBUG(kInternalTarget, "[{}] receive buffer full. dropping DATA with tsn={} ssn={}", name,
                d.tsn, d.stream_sequence_number);
    }
    // A stream gets the data only if payload_queue took the TSN; otherwise data that is not
    // acknowledged could be delivered and then arrive again.
    if (accepted) {
      auto it = streams.find(d.stream_identifier);
      if (it != streams.end()) it->second->receive(d);
    }
  }
  return update_peer_last_tsn_and_ack(d.immediate_sack || !is_new);
}

// The information is returned exactly as it came, since only the sender knows how to read it. A
// heartbeat without it gets no answer.
std::vector<Packet> SctpAssociation::handle_heartbeat(const ChunkHeartbeat& h) {
  JVQ_TRACE(kInternalTarget, "[{}] chunkHeartbeat", name);
  if (h.params.empty()) return {};
  const auto* info = h.params[0].as<ParamHeartbeatInfo>();
  if (!info) {
    JVQ_WARN(kInternalTarget, "[{}] failed to handle Heartbeat, no ParamHeartbeatInfo", name);
    return {};
  }
  return {make_packet(ChunkHeartbeatAck{{Param{ParamHeartbeatInfo{info->heartbeat_information}}}})};
}

SctpResult<std::vector<Packet>> SctpAssociation::handle_forward_tsn(const ChunkForwardTsn& f) {
  JVQ_TRACE(kInternalTarget, "[{}] FwdTSN: {}", name, Chunk(f).display());
  // Without agreement on the extension the chunk is treated like an unknown one: it is reported
  // and no TSN is skipped.
  if (!use_forward_tsn) {
    JVQ_WARN(kInternalTarget, "[{}] received FwdTSN but not enabled", name);
    auto pk = unrecognized_chunk_report(Chunk(f));
    if (!pk) return std::unexpected(pk.error());
    return std::vector<Packet>{std::move(*pk)};
  }
  JVQ_TRACE(kInternalTarget, "[{}] should send ack? newCumTSN={} peer_last_tsn={}", name,
            f.new_cumulative_tsn, peer_last_tsn);
  // The new point brings nothing new, say 103 when peer_last_tsn is 105. The peer seems to have
  // missed our last SACK, so another goes out at once.
  if (sna32lte(f.new_cumulative_tsn, peer_last_tsn)) {
    JVQ_TRACE(kInternalTarget, "[{}] sending ack on Forward TSN", name);
    ack_state = AckState::Immediate;
    ack_timer->stop();
    shared->wake_write_loop();
    return std::vector<Packet>{};
  }
  // One step, however far the new point lies.
  while (auto first = payload_queue.first_tsn()) {
    // With 104, 107 and 110 queued and a new point of 108, the loop removes 104 and 107 and stops
    // at 110.
    if (!sna32lte(*first, f.new_cumulative_tsn)) break;
    payload_queue.pop(*first);
  }
  // This must be set before the call below, which carries on from it: with a new point of 108 and
  // 109 already queued, it moves up to 109.
  peer_last_tsn = f.new_cumulative_tsn;
  forward_tsn_stream_update(f);
  return update_peer_last_tsn_and_ack(false);
}

// Moves peer_last_tsn over every TSN that now follows without a gap, retries waiting stream resets
// and chooses between an immediate and a delayed acknowledgement.
SctpResult<std::vector<Packet>> SctpAssociation::update_peer_last_tsn_and_ack(bool immediate_sack) {
  JVQ_DEBUG(kInternalTarget, "[{}] peer_last_tsn = {}", name, peer_last_tsn);
  std::vector<Packet> reply;
  // From 100, with 101, 102 and 104 queued, the loop stops at 102. The 104 that remains shows a
  // gap, which asks for an immediate SACK below.
  while (payload_queue.pop(peer_last_tsn + 1)) {
    ++peer_last_tsn;
    JVQ_DEBUG(kInternalTarget, "[{}] peer_last_tsn = {}", name, peer_last_tsn);
  }
  if (!pending_reset_requests.empty()) {
    // The requests are copied first, so the map may change while a reset is carried out.
    std::vector<ParamOutgoingResetRequest> copies;
    for (const auto& [rsn, req] : pending_reset_requests) copies.push_back(req);
    for (const auto& req : copies) perform_stream_reset(req, false, reply);
  }
  const bool loss = !payload_queue.is_empty();
  if (loss)
    JVQ_TRACE(kInternalTarget, "[{}] packetloss: {}", name, payload_queue.gap_text(peer_last_tsn));
  // A state other than Idle means that an earlier packet's acknowledgement is still waiting. The
  // second packet in a row therefore forces it out, and the delay applies only to a lone packet.
  if (loss || immediate_sack || ack_state != AckState::Idle)
    immediate_ack_requested = true;
  else
    delayed_ack_requested = true;
  return reply;
}

void SctpAssociation::end_of_packet_ack() {
  // An immediate request outweighs a delayed one from the same packet, and stopping the timer
  // keeps it from firing for a SACK already on its way.
  if (immediate_ack_requested) {
    ack_state = AckState::Immediate;
    ack_timer->stop();
    shared->wake_write_loop();
  } else if (delayed_ack_requested) {
    ack_state = AckState::Delay;
    ack_timer->start();
  }
}

// ---------------------------------------------------------------- timers

void SctpAssociation::on_retransmission_timeout(RtxTimerKind id, std::uint64_t n_rtos) {
  switch (id) {
    case RtxTimerKind::T1Init:
      if (auto r = send_init(); !r)
        JVQ_DEBUG(kInternalTarget, "[{}] failed to retransmit init (n_rtos={}): {}", name, n_rtos,
                  r.error().message());
      break;
    case RtxTimerKind::T1Cookie:
      if (auto r = send_cookie_echo(); !r)
        JVQ_DEBUG(kInternalTarget, "[{}] failed to retransmit cookie-echo (n_rtos={}): {}", name,
                  n_rtos, r.error().message());
      break;
    case RtxTimerKind::T2Shutdown:
      JVQ_DEBUG(kInternalTarget, "[{}] retransmission of shutdown timeout (n_rtos={})", name,
                n_rtos);
      // The timer may fire after the state has moved on, when a repeated SHUTDOWN ACK would be out
      // of place.
      if (get_state() == SctpAssociationState::ShutdownAckSent) {
        shutdown_ack_due = true;
        shared->wake_write_loop();
      }
      break;
    case RtxTimerKind::T3Rtx: {
      shared->stats.n_t3_timeouts.fetch_add(1, std::memory_order_relaxed);
      t3_congestion_response();
      // What may not be sent again is given up first, so the skip covers it.
      for (auto& c : inflight_queue.chunks())
        if (!c.acked && !c.abandoned()) check_partial_reliability(c, true);
      // Chunks just given up need no resending if the peer understands FORWARD TSN; it can be told
      // to skip them.
      if (use_forward_tsn) advance_forward_tsn_point("on_retransmission_timeout");
      JVQ_DEBUG(kInternalTarget, "[{}] T3-rtx timed out: n_rtos={} cwnd={} ssthresh={}", name,
                n_rtos, cwnd, ssthresh);
      // Chunks received beyond a gap are already acknowledged and abandoned ones are skipped, so
      // only the rest is marked. The assignment also sets retransmit_marked, the flag for the
      // association as a whole.
      for (auto& c : inflight_queue.chunks())
        if (!c.acked && !c.abandoned()) c.retransmit = retransmit_marked = true;
      shared->wake_write_loop();
      break;
    }
    case RtxTimerKind::Reconfig:
      reconfig_retransmit_due = true;
      shared->wake_write_loop();
      break;
  }
}

// Only the two handshake timers have someone to tell: start_association is waiting, and the code
// sent here becomes its error. For the other timers nothing is done.
void SctpAssociation::on_retransmission_failure(RtxTimerKind id) {
  switch (id) {
    case RtxTimerKind::T1Init:
      JVQ_ERROR(kInternalTarget, "[{}] retransmission failure: T1-init", name);
      handshake_result.try_send(boost::system::error_code{},
                                static_cast<int>(Code::ErrHandshakeInitAck));
      break;
    case RtxTimerKind::T1Cookie:
      JVQ_ERROR(kInternalTarget, "[{}] retransmission failure: T1-cookie", name);
      handshake_result.try_send(boost::system::error_code{},
                                static_cast<int>(Code::ErrHandshakeCookieEcho));
      break;
    default:
      break;
  }
}

void SctpAssociation::on_ack_timeout() {
  JVQ_TRACE(kInternalTarget, "[{}] ack timed out (ack_state: {})", name, display(ack_state));
  shared->stats.n_ack_timeouts.fetch_add(1, std::memory_order_relaxed);
  ack_timer->stop();
  // The delay has run out without a second packet, so the waiting acknowledgement becomes due at
  // once.
  ack_state = AckState::Immediate;
  shared->wake_write_loop();
}

// The list is swapped out under the lock and run without it, so the deferred functions may take mu
// again. Work they add goes into the emptied list and waits for the next call.
void SctpAssociation::after_unlock() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard lk(mu);
    work.swap(deferred);
  }
  for (auto& f : work) f();
}

// ---------------------------------------------------------------- close

void SctpAssociation::close_association_state() {
  // The read loop, the write loop, the handle's close and a SHUTDOWN COMPLETE can all lead here.
  // The first call does the work and later ones change nothing. The caller holds mu.
  if (closed) return;
  closed = true;
  const auto state = get_state();
  // Closed counts as under way too, for a server still waiting for its first INIT. Without a
  // result, start_association would wait on. A handshake that is done has already reported.
  const bool under_way = !handshake_done && (state == SctpAssociationState::CookieWait ||
                                             state == SctpAssociationState::CookieEchoed ||
                                             state == SctpAssociationState::Closed);
  set_state(SctpAssociationState::Closed);
  if (under_way)
    handshake_result.try_send(boost::system::error_code{},
                              static_cast<int>(Code::ErrAssociationClosedBeforeConn));
  JVQ_DEBUG(kInternalTarget, "[{}] closing association..", name);
  // The null checks cover an association whose timers have not been created.
  for (auto* t :
       {t1_init.get(), t1_cookie.get(), t2_shutdown.get(), t3_rtx.get(), t_reconfig.get()})
    if (t) t->stop();
  if (ack_timer) ack_timer->stop();
  // The signal is emitted on the read strand because it must not race with the read loop that uses
  // its slot. The lambda owns the signal, so it lives until the post has run.
  boost::asio::post(read_strand,
                    [sig = read_cancel] { sig->emit(boost::asio::cancellation_type::terminal); });
  shared->write_loop_wake.close();
  // Writers waiting for send budget are released with an error.
  shared->pending_queue.close();
  // Wakes a pending accept_stream, which then returns null.
  accept_queue.close();
  // The ids are collected first because remove_stream changes the map being walked.
  std::vector<std::uint16_t> ids;
  for (const auto& [id, s] : streams) ids.push_back(id);
  for (auto id : ids) remove_stream(id);
  JVQ_DEBUG(kInternalTarget, "[{}] association closed", name);
  const auto& st = shared->stats;
  JVQ_DEBUG(kInternalTarget, "[{}] stats nDATAs (in) : {}", name, st.n_datas.load());
  JVQ_DEBUG(kInternalTarget, "[{}] stats nSACKs (in) : {}", name, st.n_sacks.load());
  JVQ_DEBUG(kInternalTarget, "[{}] stats nT3Timeouts : {}", name, st.n_t3_timeouts.load());
  JVQ_DEBUG(kInternalTarget, "[{}] stats nAckTimeouts: {}", name, st.n_ack_timeouts.load());
  JVQ_DEBUG(kInternalTarget, "[{}] stats nFastRetrans: {}", name, st.n_fast_retrans.load());
}

}  // namespace chansctp

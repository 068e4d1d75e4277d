// One association driven with hand-made packets; what it sends is taken from its
// outbound gathering directly.
#include <gtest/gtest.h>

#include "association/association_internal.hpp"
#include "testing/sim.hpp"

namespace chansctp {
namespace {

using namespace chansctp::testing;
using Code = SctpError::Code;
constexpr std::uint32_t kPeerTag = 0xABCDEF01;

struct Unit {
  explicit Unit(bool cc_off = true, std::uint32_t peer_tsn = 9, std::uint32_t rwnd_buf = 0,
                std::uint32_t our_tsn = 1000)
      : peer_tsn(peer_tsn) {
    WEBRTC_CONGESTION_CONTROL_OFF = cc_off;
    SctpAssociationConfig cfg = sim.config(0, "u");
    cfg.max_receive_buffer_size = rwnd_buf;
    a = SctpAssociation::create(cfg, sim.io.get_executor(),
                                SctpAssociation::Draws{our_tsn, 0x11111111, {}});
    WEBRTC_CONGESTION_CONTROL_OFF = true;
  }

  Packet packet(std::vector<Chunk> cs, std::optional<std::uint32_t> tag = std::nullopt) {
    return Packet{5000, 5000, tag.value_or(a->local_verification_tag), std::move(cs)};
  }
  // Returns whether the association asked its read loop to end.
  bool feed(const Packet& p) {
    auto raw = p.marshal().value();
    std::lock_guard lk(a->mu);
    return a->handle_inbound(Bytes(std::move(raw)));
  }
  bool feed(Chunk c) { return feed(packet({std::move(c)})); }
  std::vector<Packet> out() {
    std::lock_guard lk(a->mu);
    return a->collect_outbound_packets().first;
  }
  template <class T>
  std::vector<T> out_chunks() {
    std::vector<T> v;
    for (auto& p : out())
      for (auto& c : p.chunks)
        if (auto* t = c.as<T>()) v.push_back(*t);
    return v;
  }
  // What the next pass sends: the TSNs of its DATA chunks and how many FORWARD TSNs.
  std::pair<std::vector<std::uint32_t>, std::size_t> resent_and_forward_tsns() {
    std::pair<std::vector<std::uint32_t>, std::size_t> r;
    for (auto& p : out())
      for (auto& ch : p.chunks) {
        if (auto* d = ch.as<ChunkPayloadData>()) r.first.push_back(d->tsn);
        if (ch.as<ChunkForwardTsn>()) ++r.second;
      }
    return r;
  }
  ChunkInit init(std::uint16_t out_streams = 1024, std::uint16_t in_streams = 1024,
                 std::vector<Param> params = {}) {
    if (params.empty())
      params.push_back(Param{ParamSupportedExtensions{{ChunkType{130}, ChunkType{192}}}});
    return ChunkInit{false,      kPeerTag, 1 << 20,          out_streams,
                     in_streams, peer_tsn, std::move(params)};
  }
  // Passive handshake: INIT in, INIT ACK out, COOKIE ECHO in.
  void establish(std::vector<Param> init_params = {}) {
    feed(packet({init(1024, 1024, std::move(init_params))}, 0));
    auto acks = out_chunks<ChunkInit>();
    ASSERT_EQ(acks.size(), 1u);
    Bytes cookie;
    for (auto& p : acks[0].params)
      if (auto* c = p.as<ParamStateCookie>()) cookie = c->cookie;
    feed(ChunkCookieEcho{cookie});
    ASSERT_EQ(a->get_state(), SctpAssociationState::Established);
    out();
  }
  ChunkPayloadData data(std::uint32_t tsn, std::size_t len = 100, bool b = true, bool e = true,
                        std::uint16_t ssn = 0, std::uint16_t sid = 1) {
    ChunkPayloadData d;
    d.tsn = tsn;
    d.stream_identifier = sid;
    d.stream_sequence_number = ssn;
    d.beginning_fragment = b;
    d.ending_fragment = e;
    d.payload_type = PayloadProtocolIdentifier::Binary;
    d.user_data = Bytes(std::vector<std::uint8_t>(len, 7));
    return d;
  }
  std::shared_ptr<SctpStreamImpl> stream(std::uint16_t sid) {
    std::lock_guard lk(a->mu);
    auto it = a->streams.find(sid);
    return it == a->streams.end() ? nullptr : it->second;
  }
  // Queues `n` messages of `len` bytes on stream `sid` and lets them leave.
  std::vector<ChunkPayloadData> send(std::uint16_t sid, int n, std::size_t len) {
    std::shared_ptr<SctpStreamImpl> s = stream(sid);
    if (!s) {
      std::lock_guard lk(a->mu);
      s = a->open_local_stream(sid, PayloadProtocolIdentifier::Binary).value();
    }
    for (int i = 0; i < n; ++i)
      spawn(sim.io, [s, len]() -> boost::asio::awaitable<void> {
        co_await s->write(Bytes(std::vector<std::uint8_t>(len, 1)),
                          PayloadProtocolIdentifier::Binary);
      });
    sim.io.restart();
    sim.io.poll();
    return out_chunks<ChunkPayloadData>();
  }
  void advance(Duration d) {
    sim.clock->run_until(
        sim.io, [] { return false; }, d);
  }

  Sim sim;
  std::uint32_t peer_tsn;
  std::shared_ptr<SctpAssociation> a;
};

TEST(AssociationUnit, InitAckAnswersWithLimitsReportsAndSameCookie) {
  Unit u;
  auto init =
      u.init(20, 10,
             {Param{ParamUnknown{0xC00F, Bytes::copy_of("abc")}}, Param{ParamUnknown{0x8001, {}}}});
  u.feed(u.packet({init}, 0));
  auto acks = u.out_chunks<ChunkInit>();
  ASSERT_EQ(acks.size(), 1u);
  const auto& ack = acks[0];
  EXPECT_TRUE(ack.is_ack);
  // Our outbound streams are what the peer takes in, and the other way round.
  EXPECT_EQ(ack.num_outbound_streams, 10);
  EXPECT_EQ(ack.num_inbound_streams, 20);
  EXPECT_EQ(ack.initiate_tag, u.a->local_verification_tag);
  EXPECT_EQ(ack.initial_tsn, 1000u);
  ASSERT_EQ(ack.params.size(), 3u);
  const auto* unrec = ack.params[0].as<ParamUnrecognized>();
  ASSERT_TRUE(unrec);
  EXPECT_EQ(unrec->param->type_code(), 0xC00F);
  EXPECT_TRUE(ack.params[1].as<ParamStateCookie>());
  EXPECT_TRUE(ack.params[2].as<ParamSupportedExtensions>());
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Closed);

  u.feed(u.packet({init}, 0));  // the peer resends its INIT
  auto again = u.out_chunks<ChunkInit>();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].params[1].as<ParamStateCookie>()->cookie,
            ack.params[1].as<ParamStateCookie>()->cookie);
  EXPECT_EQ(again[0].initial_tsn, ack.initial_tsn);

  // A cookie that is not ours is ignored; ours establishes, twice answered.
  u.feed(ChunkCookieEcho{Bytes::copy_of("not ours")});
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Closed);
  u.feed(ChunkCookieEcho{ack.params[1].as<ParamStateCookie>()->cookie});
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established);
  EXPECT_EQ(u.out_chunks<ChunkCookieAck>().size(), 1u);
  u.feed(ChunkCookieEcho{ack.params[1].as<ParamStateCookie>()->cookie});
  EXPECT_EQ(u.out_chunks<ChunkCookieAck>().size(), 1u);

  // A late INIT in the established state is answered and changes nothing.
  std::uint32_t last = u.a->peer_last_tsn;
  EXPECT_FALSE(u.feed(u.packet({u.init()}, 0)));
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established);
  EXPECT_EQ(u.out_chunks<ChunkInit>().size(), 1u);
  EXPECT_EQ(u.a->peer_last_tsn, last);
}

// However the handshake went, the peer's window (and the slow-start threshold) come
// from what the peer announced: its INIT ACK, or its INIT when no INIT ACK arrived.
TEST(AssociationUnit, PeerWindowFromEveryHandshakePath) {
  enum class Path { Passive, ActiveLostInitAck, Active };
  struct Case {
    const char* name;
    Path path;
    std::uint32_t window;
  };
  for (const Case& c :
       {Case{"passive", Path::Passive, 1u << 20},
        Case{"active, INIT ACK lost, peer's COOKIE ECHO first", Path::ActiveLostInitAck, 1u << 20},
        Case{"active", Path::Active, 500000}}) {
    SCOPED_TRACE(c.name);
    Unit u(false);
    if (c.path != Path::Passive) {
      std::lock_guard lk(u.a->mu);
      ASSERT_TRUE(u.a->start_client());
    }
    u.out();
    if (c.path == Path::Active) {
      ChunkInit ack = u.init();
      ack.is_ack = true;
      ack.advertised_receiver_window_credit = c.window;
      ack.params.push_back(Param{ParamStateCookie{Bytes::copy_of("cookie")}});
      u.feed(ack);
      EXPECT_EQ(u.out_chunks<ChunkCookieEcho>().size(), 1u);
      u.feed(ChunkCookieAck{});
    } else {
      u.feed(u.packet({u.init()}, 0));
      auto acks = u.out_chunks<ChunkInit>();  // lost on the way, for the second path
      ASSERT_EQ(acks.size(), 1u);
      for (auto& p : acks[0].params)
        if (auto* ck = p.as<ParamStateCookie>()) u.feed(ChunkCookieEcho{ck->cookie});
      u.out();
    }
    ASSERT_EQ(u.a->get_state(), SctpAssociationState::Established);
    EXPECT_EQ(u.a->rwnd, c.window);
    EXPECT_EQ(u.a->ssthresh, c.window);
    // The first window of the standard mode (4380 bytes) leaves in the first pass.
    EXPECT_EQ(u.send(1, 4, 1000).size(), 4u);
  }
}

// Handshake and state rules that one changed line would break.
TEST(AssociationUnit, HandshakeEdgeCases) {
  // An INIT ACK from other ports changes no state and sends no COOKIE ECHO.
  {
    Unit u;
    {
      std::lock_guard lk(u.a->mu);
      ASSERT_TRUE(u.a->start_client());
    }
    auto inits = u.out_chunks<ChunkInit>();
    ASSERT_EQ(inits.size(), 1u);
    // Our INIT lists RE-CONFIG, then FORWARD TSN.
    ASSERT_EQ(inits[0].params.size(), 1u);
    const auto* ext = inits[0].params[0].as<ParamSupportedExtensions>();
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->chunk_types, (std::vector<ChunkType>{ChunkType{ChunkType::kReconfig},
                                                        ChunkType{ChunkType::kForwardTsn}}));
    ChunkInit ack = u.init();
    ack.is_ack = true;
    ack.params.push_back(Param{ParamStateCookie{Bytes::copy_of("cookie")}});
    for (auto [src, dst] : {std::pair<std::uint16_t, std::uint16_t>{5001, 5000}, {5000, 5001}}) {
      SCOPED_TRACE(::testing::Message() << src << " -> " << dst);
      u.feed(Packet{src, dst, u.a->local_verification_tag, {Chunk{ack}}});
      EXPECT_EQ(u.a->get_state(), SctpAssociationState::CookieWait);
      EXPECT_TRUE(u.out_chunks<ChunkCookieEcho>().empty());
    }
    // T1-init goes on resending the INIT.
    u.advance(std::chrono::milliseconds(u.a->rto_mgr.rto + 10));
    EXPECT_EQ(u.out_chunks<ChunkInit>().size(), 1u);
  }
  // In the established state: a wrong cookie is not answered, SHUTDOWN COMPLETE is ignored.
  {
    Unit u;
    u.feed(u.packet({u.init()}, 0));
    auto acks = u.out_chunks<ChunkInit>();
    ASSERT_EQ(acks.size(), 1u);
    // Our INIT ACK lists RE-CONFIG, then FORWARD TSN, after the cookie.
    const auto* ext = acks[0].params.back().as<ParamSupportedExtensions>();
    ASSERT_TRUE(ext);
    EXPECT_EQ(ext->chunk_types, (std::vector<ChunkType>{ChunkType{ChunkType::kReconfig},
                                                        ChunkType{ChunkType::kForwardTsn}}));
    Bytes cookie;
    for (auto& p : acks[0].params)
      if (auto* ck = p.as<ParamStateCookie>()) cookie = ck->cookie;
    u.feed(ChunkCookieEcho{cookie});
    ASSERT_EQ(u.a->get_state(), SctpAssociationState::Established);
    u.out();
    u.feed(ChunkCookieEcho{Bytes::copy_of("not ours")});
    EXPECT_TRUE(u.out_chunks<ChunkCookieAck>().empty());
    EXPECT_FALSE(u.feed(ChunkShutdownComplete{}));
    EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established);
    EXPECT_FALSE(u.a->closed);
  }
}

// FORWARD TSN is used only when the peer lists it: in its INIT through the supported
// extensions alone; in its INIT ACK there or by the Forward-TSN-Supported parameter.
TEST(AssociationUnit, ForwardTsnNegotiation) {
  struct Case {
    const char* name;
    bool active;  // we sent the INIT and read the peer's INIT ACK
    std::vector<Param> params;
    bool used;
  };
  const auto ext = [](std::vector<ChunkType> types) {
    return Param{ParamSupportedExtensions{std::move(types)}};
  };
  const ChunkType reconfig{ChunkType::kReconfig}, forward{ChunkType::kForwardTsn};
  for (const Case& c :
       {Case{"INIT listing it", false, {ext({reconfig, forward})}, true},
        Case{"INIT not listing it", false, {ext({reconfig})}, false},
        Case{"INIT with the parameter only", false, {Param{ParamForwardTsnSupported{}}}, false},
        Case{"INIT ACK listing it", true, {ext({reconfig, forward})}, true},
        Case{"INIT ACK not listing it", true, {ext({reconfig})}, false},
        Case{
            "INIT ACK with the parameter only", true, {Param{ParamForwardTsnSupported{}}}, true}}) {
    SCOPED_TRACE(c.name);
    Unit u;
    if (!c.active) {
      u.establish(c.params);
    } else {
      {
        std::lock_guard lk(u.a->mu);
        ASSERT_TRUE(u.a->start_client());
      }
      u.out();
      ChunkInit ack = u.init(1024, 1024, c.params);
      ack.is_ack = true;
      ack.params.push_back(Param{ParamStateCookie{Bytes::copy_of("cookie")}});
      u.feed(ack);
      ASSERT_EQ(u.a->get_state(), SctpAssociationState::CookieEchoed);
    }
    EXPECT_EQ(u.a->use_forward_tsn, c.used);
  }
}

// Write-path rules: DCEP messages always go ordered; nothing is written before the
// association is established.
TEST(AssociationUnit, WritePathEdgeCases) {
  {
    Unit u;
    u.establish();
    std::shared_ptr<SctpStreamImpl> s;
    {
      std::lock_guard lk(u.a->mu);
      s = u.a->open_local_stream(1, PayloadProtocolIdentifier::Binary).value();
    }
    s->set_reliability(true, ReliabilityType::Reliable, 0);
    for (auto ppi : {PayloadProtocolIdentifier::Dcep, PayloadProtocolIdentifier::Binary})
      spawn(u.sim.io, [s, ppi]() -> boost::asio::awaitable<void> {
        co_await s->write(Bytes(std::vector<std::uint8_t>(10, 1)), ppi);
      });
    u.sim.io.restart();
    u.sim.io.poll();
    auto sent = u.out_chunks<ChunkPayloadData>();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& c : sent)
      EXPECT_EQ(c.unordered, c.payload_type != PayloadProtocolIdentifier::Dcep);
  }
  {
    Unit u;
    std::shared_ptr<SctpStreamImpl> s;
    {
      std::lock_guard lk(u.a->mu);
      s = u.a->open_local_stream(1, PayloadProtocolIdentifier::Binary).value();
    }
    std::optional<SctpResult<std::size_t>> w;
    spawn(u.sim.io, [s, &w]() -> boost::asio::awaitable<void> {
      w = co_await s->write(Bytes(std::vector<std::uint8_t>(10, 1)),
                            PayloadProtocolIdentifier::Binary);
    });
    u.sim.io.restart();
    u.sim.io.poll();
    ASSERT_TRUE(w.has_value());
    ASSERT_FALSE(*w);
    EXPECT_EQ(w->error(), SctpError::Code::ErrPayloadDataStateNotExist);
    EXPECT_EQ(u.a->shared->pending_queue.chunk_count(), 0u);
  }
}

// RTO floors and the RTT-variance floor of each mode: the same samples, other results.
TEST(AssociationUnit, RtoFloorsPerMode) {
  struct Case {
    bool cc_off;
    std::vector<std::uint64_t> samples;
    std::uint64_t rto;
    double rttvar;
  };
  for (const Case& c :
       {Case{true,
             {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
              1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
             1040,
             10.0},
        Case{false,
             {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000,
              1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
             1110,
             27.5},
        Case{true, {20}, 100, 10.0}, Case{false, {20}, 400, 27.5}}) {
    SCOPED_TRACE(c.cc_off ? "low-latency" : "standard");
    Unit u(c.cc_off);
    std::uint64_t rto = 0;
    for (auto r : c.samples) rto = u.a->rto_mgr.update(r);
    EXPECT_EQ(rto, c.rto);
    EXPECT_EQ(u.a->rto_mgr.rttvar, c.rttvar);
  }
}

TEST(AssociationUnit, CookieEchoGivesUpAfterEightResends) {
  Unit u;
  {
    std::lock_guard lk(u.a->mu);
    ASSERT_TRUE(u.a->start_client());
  }
  ASSERT_EQ(u.out_chunks<ChunkInit>().size(), 1u);
  ChunkInit ack{
      true, kPeerTag, 1 << 20, 1024, 1024, 9, {Param{ParamStateCookie{Bytes::copy_of("cookie")}}}};
  u.feed(ack);
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::CookieEchoed);
  std::size_t echoes = u.out_chunks<ChunkCookieEcho>().size();
  for (int i = 0; i < 9; ++i) {
    u.advance(30s);
    echoes += u.out_chunks<ChunkCookieEcho>().size();
  }
  EXPECT_EQ(echoes, 9u);  // the first and eight resends
  int code = 0;
  EXPECT_TRUE(
      u.a->handshake_result.try_receive([&](boost::system::error_code, int c) { code = c; }));
  EXPECT_EQ(code, static_cast<int>(Code::ErrHandshakeCookieEcho));
}

TEST(AssociationUnit, VerificationTagIsChecked) {
  Unit u;
  u.establish();
  EXPECT_FALSE(u.feed(u.packet({u.data(9)}, 0x1234)));
  EXPECT_EQ(u.a->n_wrong_tag, 1u);
  EXPECT_FALSE(u.stream(1));
  // An ABORT must carry our tag, or with the T bit the peer's own (written by hand:
  // we never set that bit).
  auto abort_with_t = [&](std::uint32_t tag) {
    auto raw = u.packet({ChunkAbort{}}, tag).marshal().value();
    raw[13] = 1;
    raw[8] = raw[9] = raw[10] = raw[11] = 0;
    std::uint32_t crc = crc32c(raw);
    for (int i = 0; i < 4; ++i) raw[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    std::lock_guard lk(u.a->mu);
    return u.a->handle_inbound(Bytes(raw));
  };
  EXPECT_FALSE(abort_with_t(0x5555));
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established);
  EXPECT_FALSE(u.feed(u.packet({ChunkAbort{}}, kPeerTag)));  // no T bit, peer's tag
  EXPECT_EQ(u.a->n_wrong_tag, 3u);
  EXPECT_TRUE(abort_with_t(kPeerTag));
}

TEST(AssociationUnit, UnknownChunkTypesFollowTheirUpperBits) {
  struct Case {
    std::uint8_t type;
    bool data_handled;
    bool reported;
  };
  for (const auto& c : std::vector<Case>{
           {0x3F, false, false}, {0x7F, false, true}, {0xBF, true, false}, {0xFF, true, true}}) {
    Unit u;
    u.establish();
    ChunkUnknown unknown{ChunkHeader{ChunkType{c.type}, 0, 5}, Bytes::copy_of("12345")};
    EXPECT_FALSE(u.feed(u.packet({unknown, u.data(9)})));
    EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established) << int(c.type);
    EXPECT_EQ(u.stream(1) != nullptr, c.data_handled) << int(c.type);
    auto errors = u.out_chunks<ChunkError>();
    ASSERT_EQ(errors.size(), c.reported ? 1u : 0u) << int(c.type);
    if (c.reported) {
      EXPECT_EQ(errors[0].error_causes.at(0).code, ErrorCause::kUnrecognizedChunkType);
      EXPECT_EQ(errors[0].error_causes[0].raw.size(), 9u);  // the chunk, whole
    }
  }
}

TEST(AssociationUnit, ErrorChunkIsLoggedNotFatalAbortIs) {
  Unit u;
  u.establish();
  EXPECT_FALSE(u.feed(ChunkError{{ErrorCause{ErrorCause::kInvalidStreamIdentifier, {}}}}));
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established);
  EXPECT_TRUE(u.feed(ChunkAbort{}));
}

TEST(AssociationUnit, RefusedDatagramsAndAFailingChunk) {
  Unit u;
  u.establish();
  auto raw = u.packet({u.data(9)}).marshal().value();
  raw[20] ^= 1;  // the stream identifier: the checksum no longer matches
  {
    std::lock_guard lk(u.a->mu);
    EXPECT_FALSE(u.a->handle_inbound(Bytes(raw)));
  }
  EXPECT_EQ(u.a->n_unparsable, 1u);
  Packet no_port = u.packet({u.data(9)});
  no_port.source_port = 0;
  EXPECT_FALSE(u.feed(no_port));
  EXPECT_EQ(u.a->n_invalid, 1u);
  EXPECT_FALSE(u.stream(1));
  // The second of three chunks fails its check: the first is handled, the third is not,
  // no acknowledgement is prepared, and the read loop is told to end.
  ChunkInit bad = u.init();
  bad.is_ack = true;
  bad.initiate_tag = 0;
  EXPECT_TRUE(u.feed(u.packet({u.data(9), bad, u.data(10, 100, true, true, 1)})));
  EXPECT_TRUE(u.stream(1));
  EXPECT_EQ(u.a->peer_last_tsn, 9u);
  EXPECT_EQ(u.a->ack_state, AckState::Idle);
  EXPECT_FALSE(u.a->ack_timer->is_running());
}

// RFC 4960 6.2: a DATA chunk without user data is answered with an ABORT carrying
// "No User Data" and its TSN, and ends the association once that is sent; nothing of
// the packet or of later ones is taken in.
TEST(AssociationUnit, EmptyDataChunkIsAnsweredWithAbort) {
  Unit u;
  u.establish();
  u.feed(u.data(9, 10));
  ASSERT_EQ(u.a->peer_last_tsn, 9u);
  EXPECT_FALSE(u.feed(u.packet({u.data(10, 0), u.data(11, 10, true, true, 1)})));
  EXPECT_EQ(u.a->peer_last_tsn, 9u);
  EXPECT_FALSE(u.a->payload_queue.get(11));
  u.feed(u.data(12, 10, true, true, 2));
  EXPECT_FALSE(u.a->payload_queue.get(12));
  std::pair<std::vector<Packet>, bool> pass;
  {
    std::lock_guard lk(u.a->mu);
    pass = u.a->collect_outbound_packets();
  }
  EXPECT_FALSE(pass.second);  // the write loop ends, which closes the association
  std::vector<ChunkAbort> aborts;
  for (auto& p : pass.first) {
    EXPECT_EQ(p.verification_tag, kPeerTag);
    for (auto& c : p.chunks) {
      EXPECT_FALSE(c.as<ChunkPayloadData>());
      EXPECT_FALSE(c.as<ChunkSelectiveAck>());
      if (auto* a = c.as<ChunkAbort>()) aborts.push_back(*a);
    }
  }
  ASSERT_EQ(aborts.size(), 1u);
  ASSERT_EQ(aborts[0].error_causes.size(), 1u);
  EXPECT_EQ(aborts[0].error_causes[0].display(), "No User Data");
  EXPECT_EQ(aborts[0].error_causes[0].raw, Bytes(std::vector<std::uint8_t>{0, 0, 0, 10}));
}

TEST(AssociationUnit, FullAcceptQueueLeavesANewStreamUnacknowledged) {
  Unit u;
  u.establish();
  for (std::uint16_t sid = 1; sid <= SctpAssociation::kAcceptQueueCapacity; ++sid)
    u.feed(u.data(8 + sid, 10, true, true, 0, sid));
  EXPECT_EQ(u.a->peer_last_tsn, 24u);
  u.feed(u.data(25, 10, true, true, 0, 17));
  EXPECT_FALSE(u.stream(17));
  EXPECT_EQ(u.a->peer_last_tsn, 24u);  // neither kept nor acknowledged: the peer sends it again
  EXPECT_TRUE(u.a->payload_queue.is_empty());
  // Once a stream is taken, the retransmission opens the new one.
  EXPECT_TRUE(u.a->accept_queue.try_receive(
      [](boost::system::error_code, std::shared_ptr<SctpStreamImpl>) {}));
  u.feed(u.data(25, 10, true, true, 0, 17));
  EXPECT_TRUE(u.stream(17));
  EXPECT_EQ(u.a->peer_last_tsn, 25u);
}

TEST(AssociationUnit, DataAcceptanceWithAFullBuffer) {
  Unit u(true, 9, 3000);
  u.establish();
  EXPECT_EQ(u.a->peer_last_tsn, 8u);
  u.feed(u.data(10, 1000, true, false));
  u.feed(u.data(14, 2000, true, false, 1));
  EXPECT_EQ(u.a->receive_window_credit().credit, 0u);
  u.feed(u.data(12, 10, false, false));  // fills a gap: taken
  EXPECT_TRUE(u.a->payload_queue.get(12));
  u.feed(u.data(15, 10, false, false, 1));  // past the last TSN: dropped
  EXPECT_FALSE(u.a->payload_queue.get(15));
  u.feed(u.data(9, 10, false, false));  // fills the head gap
  EXPECT_EQ(u.a->peer_last_tsn, 10u);
  auto sacks = u.out_chunks<ChunkSelectiveAck>();
  ASSERT_FALSE(sacks.empty());
  EXPECT_EQ(sacks.back().cumulative_tsn_ack, 10u);
  EXPECT_EQ(sacks.back().gap_ack_blocks, (std::vector<GapAckBlock>{{2, 2}, {4, 4}}));
  EXPECT_EQ(sacks.back().advertised_receiver_window_credit, 0u);
  // Gap filling past zero credit stops at twice the buffer.
  u.feed(u.data(13, 3000, false, false));  // 3020 held: taken
  EXPECT_TRUE(u.a->payload_queue.get(13));
  u.feed(u.data(11, 10, false, false));  // 6020 held: dropped
  EXPECT_FALSE(u.a->payload_queue.get(11));
}

TEST(AssociationUnit, SackFitsOnePacket) {
  Unit u;
  u.establish();
  // 300 gaps and a duplicate: the SACK keeps the first (MTU - 28) / 4 blocks only.
  for (std::uint32_t i = 0; i < 300; ++i)
    u.feed(u.data(10 + 2 * i, 10, true, true, static_cast<std::uint16_t>(i)));
  u.feed(u.data(10, 10));
  ASSERT_EQ(u.a->payload_queue.duplicate_count(), 1u);
  auto pkts = u.out();
  ASSERT_EQ(pkts.size(), 1u);
  const auto* sack = pkts[0].chunks.at(0).as<ChunkSelectiveAck>();
  ASSERT_TRUE(sack);
  EXPECT_EQ(sack->cumulative_tsn_ack, 8u);
  EXPECT_EQ(sack->gap_ack_blocks.size(), (u.a->mtu - 28) / 4);
  EXPECT_EQ(sack->gap_ack_blocks.front(), (GapAckBlock{2, 2}));
  EXPECT_TRUE(sack->duplicate_tsn.empty());  // no room left; not kept for later
  EXPECT_EQ(u.a->payload_queue.duplicate_count(), 0u);
  EXPECT_LE(pkts[0].marshal().value().size(), u.a->mtu);
}

TEST(AssociationUnit, DuplicatesAreReportedAndTsnWraps) {
  Unit u(true, 0);
  u.establish();
  EXPECT_EQ(u.a->peer_last_tsn, 0xFFFFFFFFu);
  u.feed(u.data(0));
  EXPECT_EQ(u.a->peer_last_tsn, 0u);
  u.out();
  u.feed(u.data(0));
  EXPECT_EQ(u.a->ack_state, AckState::Immediate);
  auto sacks = u.out_chunks<ChunkSelectiveAck>();
  ASSERT_EQ(sacks.size(), 1u);
  EXPECT_EQ(sacks[0].duplicate_tsn, (std::vector<std::uint32_t>{0}));
  std::vector<std::uint8_t> buf(200);
  auto got = u.stream(1)->with_queue([&](ReassemblyQueue& q) { return q.read(buf); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, 100u);
  EXPECT_FALSE(u.stream(1)->with_queue([&](ReassemblyQueue& q) { return q.readable(); }));
}

TEST(AssociationUnit, DelayedAckThenImmediate) {
  Unit u;
  u.establish();
  u.feed(u.data(9));
  EXPECT_EQ(u.a->ack_state, AckState::Delay);
  EXPECT_TRUE(u.out_chunks<ChunkSelectiveAck>().empty());
  u.feed(u.data(10));
  EXPECT_EQ(u.a->ack_state, AckState::Immediate);
  EXPECT_EQ(u.out_chunks<ChunkSelectiveAck>().size(), 1u);
  u.feed(u.data(11));
  u.advance(250ms);  // the 200 ms timer fires
  EXPECT_EQ(u.a->shared->stats.n_ack_timeouts.load(), 1u);
  EXPECT_EQ(u.out_chunks<ChunkSelectiveAck>().size(), 1u);
}

TEST(AssociationUnit, ForwardTsnJumpsInOneStep) {
  Unit u(true, 91);
  u.establish();
  EXPECT_EQ(u.a->peer_last_tsn, 90u);
  u.feed(u.data(95, 10, true, false));
  u.feed(u.data(105, 10, true, false, 1));
  u.feed(ChunkForwardTsn{100, {{1, 0}}});
  EXPECT_EQ(u.a->peer_last_tsn, 100u);
  EXPECT_FALSE(u.a->payload_queue.get(95));
  EXPECT_TRUE(u.a->payload_queue.get(105));
  EXPECT_EQ(u.stream(1)->with_queue([](ReassemblyQueue& q) { return q.held_bytes(); }), 10u);
  // Far ahead: one step, not two billion.
  u.feed(ChunkForwardTsn{100 + 0x7FFFFFF0u, {}});
  EXPECT_EQ(u.a->peer_last_tsn, 100 + 0x7FFFFFF0u);
  EXPECT_TRUE(u.a->payload_queue.is_empty());
  // Not after the point: acknowledged at once.
  u.out();
  u.feed(ChunkForwardTsn{u.a->peer_last_tsn - 5, {}});
  EXPECT_EQ(u.out_chunks<ChunkSelectiveAck>().size(), 1u);
}

TEST(AssociationUnit, HeartbeatAnsweredAndForwardTsnRefusedWithoutNegotiation) {
  Unit u;
  u.establish({Param{ParamUnknown{0x8001, {}}}});  // no FORWARD TSN in the peer's INIT
  EXPECT_FALSE(u.a->use_forward_tsn);
  EXPECT_FALSE(u.feed(ChunkHeartbeat{{Param{ParamHeartbeatInfo{Bytes::copy_of("8 bytes!")}}}}));
  auto acks = u.out_chunks<ChunkHeartbeatAck>();
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].params.at(0).as<ParamHeartbeatInfo>()->heartbeat_information,
            Bytes::copy_of("8 bytes!"));
  EXPECT_FALSE(u.feed(ChunkForwardTsn{100, {}}));
  EXPECT_EQ(u.a->peer_last_tsn, 8u);
  auto errors = u.out_chunks<ChunkError>();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].error_causes.at(0).code, ErrorCause::kUnrecognizedChunkType);
  EXPECT_EQ(errors[0].error_causes[0].raw[0], ChunkType::kForwardTsn);
}

ChunkReconfig reset_request(std::uint32_t rsn, std::uint32_t last_tsn,
                            std::vector<std::uint16_t> sids) {
  ChunkReconfig rc;
  rc.param_a = Param{ParamOutgoingResetRequest{rsn, 0, last_tsn, std::move(sids)}};
  return rc;
}

TEST(AssociationUnit, PeerStreamResetPerformedDeferredAndNumbered) {
  Unit u;
  u.establish();
  u.feed(u.data(9, 10, true, true, 0, 1));
  u.feed(u.data(10, 10, true, true, 0, 3));
  u.out();
  const std::uint32_t next_rsn = u.a->next_request_sequence_number;
  // Performed at once: the echo request precedes the response.
  u.feed(reset_request(9, 10, {1, 2}));
  auto pkts = u.out();
  std::vector<const ChunkReconfig*> rcs;
  for (auto& p : pkts)
    for (auto& c : p.chunks)
      if (auto* r = c.as<ChunkReconfig>()) rcs.push_back(r);
  ASSERT_EQ(rcs.size(), 2u);
  const auto* echo = rcs[0]->param_a->as<ParamOutgoingResetRequest>();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->stream_identifiers, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(echo->reconfig_response_sequence_number, 9u);
  EXPECT_EQ(echo->sender_last_tsn, 999u);
  EXPECT_EQ(rcs[1]->param_a->as<ParamReconfigResponse>()->result, ReconfigResult::SuccessPerformed);
  EXPECT_EQ(u.a->next_request_sequence_number, next_rsn + 1);
  EXPECT_FALSE(u.stream(1));
  EXPECT_TRUE(u.stream(3));

  // Ahead of the data: in progress until the data is in.
  u.feed(reset_request(10, 12, {3}));
  auto resp = u.out_chunks<ChunkReconfig>();
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(resp[0].param_a->as<ParamReconfigResponse>()->result, ReconfigResult::InProgress);
  u.feed(u.data(11, 10, true, true, 1, 3));
  EXPECT_TRUE(u.stream(3));
  u.out();
  u.feed(u.data(12, 10, true, true, 2, 3));
  EXPECT_FALSE(u.stream(3));
  resp = u.out_chunks<ChunkReconfig>();
  ASSERT_EQ(resp.size(), 1u);  // no echo from a retry
  EXPECT_EQ(resp[0].param_a->as<ParamReconfigResponse>()->result, ReconfigResult::SuccessPerformed);

  // A retransmission of a performed request leaves a reopened stream alone.
  u.feed(u.data(13, 10, true, true, 0, 3));
  u.out();
  u.feed(reset_request(10, 12, {3}));
  EXPECT_TRUE(u.stream(3));
  resp = u.out_chunks<ChunkReconfig>();
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(resp[0].param_a->as<ParamReconfigResponse>()->result, ReconfigResult::SuccessPerformed);
  // A number out of sequence is refused.
  u.feed(reset_request(77, 12, {3}));
  EXPECT_TRUE(u.stream(3));
  resp = u.out_chunks<ChunkReconfig>();
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(resp[0].param_a->as<ParamReconfigResponse>()->result,
            ReconfigResult::ErrorBadSequenceNumber);

  // Requests waiting for their data are bounded; one more is refused and not counted.
  std::uint32_t rsn = 11;
  for (std::size_t i = 0; i < SctpAssociation::kMaxPendingResetRequests; ++i)
    u.feed(reset_request(rsn++, 500, {3}));
  EXPECT_EQ(u.a->pending_reset_requests.size(), SctpAssociation::kMaxPendingResetRequests);
  u.out();
  u.feed(reset_request(rsn, 500, {3}));
  resp = u.out_chunks<ChunkReconfig>();
  ASSERT_EQ(resp.size(), 1u);
  EXPECT_EQ(resp[0].param_a->as<ParamReconfigResponse>()->result,
            ReconfigResult::ErrorRequestAlreadyInProgress);
  EXPECT_EQ(u.a->pending_reset_requests.size(), SctpAssociation::kMaxPendingResetRequests);
  EXPECT_EQ(u.a->peer_next_request_sequence_number, rsn);
}

TEST(AssociationUnit, OurStreamResetAndItsResponse) {
  Unit u;
  u.establish();
  auto sent = u.send(4, 1, 10);
  ASSERT_EQ(sent.size(), 1u);
  spawn(u.sim.io, [s = u.stream(4)]() -> boost::asio::awaitable<void> { co_await s->shutdown(); });
  u.sim.io.restart();
  u.sim.io.poll();
  auto rcs = u.out_chunks<ChunkReconfig>();
  ASSERT_EQ(rcs.size(), 1u);
  const auto* req = rcs[0].param_a->as<ParamOutgoingResetRequest>();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->stream_identifiers, (std::vector<std::uint16_t>{4}));
  EXPECT_EQ(req->sender_last_tsn, sent[0].tsn);
  EXPECT_TRUE(u.a->t_reconfig->is_running());
  ChunkReconfig resp;
  resp.param_a = Param{ParamReconfigResponse{req->reconfig_request_sequence_number,
                                             ReconfigResult::SuccessPerformed}};
  u.feed(resp);
  EXPECT_FALSE(u.a->t_reconfig->is_running());
  EXPECT_TRUE(u.a->outstanding_requests.empty());
}

TEST(AssociationUnit, SackRttAndRto) {
  Unit u;
  u.establish();
  auto c1 = u.send(1, 1, 100);
  ASSERT_EQ(c1.size(), 1u);
  u.advance(120ms);
  u.feed(ChunkSelectiveAck{c1[0].tsn, 1 << 20, {}, {}});
  EXPECT_EQ(u.a->rto_mgr.srtt, 120u);
  EXPECT_EQ(u.a->rto_mgr.rttvar, 60.0);
  EXPECT_EQ(u.a->rto_mgr.rto, 360u);
  auto c2 = u.send(1, 1, 100);
  u.advance(100ms);
  u.feed(ChunkSelectiveAck{c2[0].tsn, 1 << 20, {}, {}});
  EXPECT_EQ(u.a->rto_mgr.srtt, 117u);
  EXPECT_EQ(u.a->rto_mgr.rttvar, 50.0);
  EXPECT_EQ(u.a->rto_mgr.rto, 317u);
  EXPECT_TRUE(u.a->inflight_queue.is_empty());
  EXPECT_FALSE(u.a->t3_rtx->is_running());
}

// The peer's window is what it advertises less what is still in flight.
TEST(AssociationUnit, PeerWindowLessBytesInFlight) {
  Unit u(false);
  u.establish();
  auto c = u.send(1, 4, 1000);
  ASSERT_EQ(c.size(), 4u);
  u.feed(ChunkSelectiveAck{c[0].tsn, 10000, {}, {}});
  EXPECT_EQ(u.a->rwnd, 7000u);
  u.feed(ChunkSelectiveAck{c[0].tsn, 10000, {{2, 2}}, {}});  // a gap block takes one more out
  EXPECT_EQ(u.a->rwnd, 8000u);
  u.feed(ChunkSelectiveAck{c[3].tsn, 10000, {}, {}});
  EXPECT_EQ(u.a->rwnd, 10000u);
  u.send(1, 1, 1000);
  u.feed(ChunkSelectiveAck{c[3].tsn, 500, {}, {}});  // less than in flight: none
  EXPECT_EQ(u.a->rwnd, 0u);
}

// Karn's rule: a chunk sent more than once gives no RTT sample, whether the cumulative
// ack or a gap block acknowledges it.
TEST(AssociationUnit, NoRttSampleFromRetransmittedChunks) {
  struct Case {
    const char* name;
    bool by_gap_block;
  };
  for (const Case& k : {Case{"cumulative ack", false}, Case{"gap block", true}}) {
    SCOPED_TRACE(k.name);
    Unit u;
    u.establish();
    auto c = u.send(1, 2, 100);
    ASSERT_EQ(c.size(), 2u);
    u.advance(600ms);  // T3-rtx (500 ms) expires: both resent
    ASSERT_EQ(u.out_chunks<ChunkPayloadData>().size(), 2u);
    const std::uint64_t rto = u.a->rto_mgr.rto;
    u.advance(50ms);
    if (k.by_gap_block)
      u.feed(ChunkSelectiveAck{c[0].tsn - 1, 1 << 20, {{2, 2}}, {}});
    else
      u.feed(ChunkSelectiveAck{c[1].tsn, 1 << 20, {}, {}});
    EXPECT_EQ(u.a->rto_mgr.srtt, 0u);
    EXPECT_EQ(u.a->rto_mgr.rto, rto);
    // A chunk sent once does give one.
    auto fresh = u.send(1, 1, 100);
    ASSERT_EQ(fresh.size(), 1u);
    u.advance(40ms);
    u.feed(ChunkSelectiveAck{fresh[0].tsn, 1 << 20, {}, {}});
    EXPECT_EQ(u.a->rto_mgr.srtt, 40u);
  }
}

// A FORWARD TSN names, for each stream, the largest SSN it skips.
TEST(AssociationUnit, ForwardTsnCarriesTheLargestSsnPerStream) {
  Unit u;
  u.establish();
  for (std::uint16_t sid : {1, 2}) {
    std::lock_guard lk(u.a->mu);
    auto s = u.a->open_local_stream(sid, PayloadProtocolIdentifier::Binary).value();
    s->set_reliability(false, ReliabilityType::Timed, 0);  // abandoned when first sent
  }
  std::vector<ChunkPayloadData> sent;
  for (std::uint16_t sid : {1, 2, 1, 1})
    for (auto& c : u.send(sid, 1, 10)) sent.push_back(c);
  ASSERT_EQ(sent.size(), 4u);
  u.feed(ChunkSelectiveAck{sent[0].tsn - 1, 1 << 20, {}, {}});  // nothing new acknowledged
  auto fwd = u.out_chunks<ChunkForwardTsn>();
  ASSERT_EQ(fwd.size(), 1u);
  EXPECT_EQ(fwd[0].new_cumulative_tsn, sent[3].tsn);
  ASSERT_EQ(fwd[0].streams.size(), 2u);
  EXPECT_EQ(fwd[0].streams[0].identifier, 1);
  EXPECT_EQ(fwd[0].streams[0].sequence, 2);
  EXPECT_EQ(fwd[0].streams[1].identifier, 2);
  EXPECT_EQ(fwd[0].streams[1].sequence, 0);
}

TEST(AssociationUnit, SackFailuresAndOldAcks) {
  Unit u;
  u.establish();
  auto c = u.send(1, 3, 100);
  ASSERT_EQ(c.size(), 3u);
  const std::uint32_t first = c[0].tsn;
  // An old cumulative ack (2^31 behind) is ignored.
  EXPECT_FALSE(u.feed(ChunkSelectiveAck{first - 1 + 0x80000000u, 1 << 20, {}, {}}));
  EXPECT_EQ(u.a->inflight_queue.size(), 3u);
  // A gap block up to 65535 over three chunks ends in an error, not an endless loop.
  EXPECT_TRUE(u.feed(ChunkSelectiveAck{first - 1, 1 << 20, {{1, 65535}}, {}}));
}

TEST(AssociationUnit, SackAcrossTheTsnWrap) {
  Unit u(true, 9, 0, 0xFFFFFFFEu);
  u.establish();
  auto c = u.send(1, 4, 100);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[3].tsn, 1u);
  // Cumulative ack of the first; the gap block covers 0xFFFFFFFF..0 across the wrap.
  EXPECT_FALSE(u.feed(ChunkSelectiveAck{0xFFFFFFFEu, 1 << 20, {{1, 2}}, {}}));
  EXPECT_EQ(u.a->cumulative_tsn_ack_point, 0xFFFFFFFEu);
  EXPECT_TRUE(u.a->inflight_queue.get(0xFFFFFFFFu)->acked);
  EXPECT_TRUE(u.a->inflight_queue.get(0)->acked);
  EXPECT_FALSE(u.a->inflight_queue.get(1)->acked);
  EXPECT_FALSE(u.feed(ChunkSelectiveAck{1, 1 << 20, {}, {}}));
  EXPECT_TRUE(u.a->inflight_queue.is_empty());
  EXPECT_EQ(u.a->cumulative_tsn_ack_point, 1u);
}

TEST(AssociationUnit, StandardModeFastRecoveryAndT3) {
  Unit u(false);
  u.establish();
  EXPECT_EQ(u.a->rto_mgr.rto_min, 400u);
  EXPECT_EQ(u.a->ssthresh, 1u << 20);
  auto c = u.send(1, 4, 1000);
  ASSERT_EQ(c.size(), 4u);
  u.a->cwnd = 20000;
  const std::uint32_t t0 = c[0].tsn;
  // Three SACKs that miss the first chunk.
  for (int i = 1; i <= 3; ++i)
    u.feed(ChunkSelectiveAck{t0 - 1, 1 << 20, {{2, static_cast<std::uint16_t>(i + 1)}}, {}});
  EXPECT_TRUE(u.a->in_fast_recovery);
  EXPECT_EQ(u.a->cwnd, 10000u);
  EXPECT_EQ(u.a->ssthresh, 10000u);
  auto resent = u.out_chunks<ChunkPayloadData>();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].tsn, t0);
  EXPECT_EQ(u.a->shared->stats.n_fast_retrans.load(), 1u);
  u.feed(ChunkSelectiveAck{t0 + 3, 1 << 20, {}, {}});
  EXPECT_FALSE(u.a->in_fast_recovery);

  auto more = u.send(1, 2, 1000);
  ASSERT_EQ(more.size(), 2u);
  const std::uint32_t before = u.a->cwnd;
  u.advance(1s);  // T3-rtx expires once
  EXPECT_EQ(u.a->shared->stats.n_t3_timeouts.load(), 1u);
  EXPECT_EQ(u.a->cwnd, u.a->mtu);
  EXPECT_EQ(u.a->ssthresh, std::max(before / 2, 4 * u.a->mtu));
  // Both chunks are marked; the standard mode resends what one MTU of window allows.
  auto rtx = u.out_chunks<ChunkPayloadData>();
  ASSERT_EQ(rtx.size(), 1u);
  EXPECT_EQ(rtx[0].tsn, more[0].tsn);
}

// Both loss responses of the standard mode halve the window into the threshold, never
// below four MTUs; Fast Recovery entry keeps the window at the threshold, a T3-rtx
// time-out leaves one MTU.
TEST(AssociationUnit, LossResponsesKeepFourMtusAtLeast) {
  struct Case {
    bool t3;
    std::uint32_t cwnd, ssthresh, cwnd_after;
  };
  for (const Case& c : {Case{false, 20000, 10000, 10000}, Case{false, 6000, 4764, 4764},
                        Case{true, 20000, 10000, 1191}, Case{true, 6000, 4764, 1191}}) {
    SCOPED_TRACE(::testing::Message()
                 << (c.t3 ? "T3-rtx, cwnd " : "Fast Recovery, cwnd ") << c.cwnd);
    Unit u(false);
    u.establish();
    auto sent = u.send(1, 4, 1000);
    ASSERT_EQ(sent.size(), 4u);
    u.a->cwnd = c.cwnd;
    if (c.t3) {
      u.advance(std::chrono::milliseconds(u.a->rto_mgr.rto + 10));
      ASSERT_EQ(u.a->shared->stats.n_t3_timeouts.load(), 1u);
    } else {
      const std::uint32_t t0 = sent[0].tsn;
      for (int i = 1; i <= 3; ++i)
        u.feed(ChunkSelectiveAck{t0 - 1, 1 << 20, {{2, static_cast<std::uint16_t>(i + 1)}}, {}});
      ASSERT_TRUE(u.a->in_fast_recovery);
    }
    EXPECT_EQ(u.a->ssthresh, c.ssthresh);
    EXPECT_EQ(u.a->cwnd, c.cwnd_after);
  }
}

// A message counts as abandoned only once all of it is in flight: before that, a T3-rtx
// time-out still resends its fragments (a FORWARD TSN could not skip them yet).
TEST(AssociationUnit, T3ResendsAnAbandonedMessageNotYetAllInFlight) {
  struct Case {
    const char* name;
    std::size_t message;
    std::size_t first_pass;  // fragments the first window (4380 bytes) lets out
    bool resent;
  };
  for (const Case& c : {Case{"ten fragments, three in flight", 11600, 3, true},
                        Case{"two fragments, both in flight", 2000, 2, false}}) {
    SCOPED_TRACE(c.name);
    Unit u(false);
    u.establish();
    {
      std::lock_guard lk(u.a->mu);
      auto s = u.a->open_local_stream(1, PayloadProtocolIdentifier::Binary).value();
      s->set_reliability(false, ReliabilityType::Timed, 0);  // abandoned when first sent
    }
    auto sent = u.send(1, 1, c.message);
    ASSERT_EQ(sent.size(), c.first_pass);
    ASSERT_TRUE(sent[0].flags->abandoned.load());
    u.advance(1s);  // T3-rtx expires once
    ASSERT_EQ(u.a->shared->stats.n_t3_timeouts.load(), 1u);
    auto [resent, forward_tsns] = u.resent_and_forward_tsns();
    if (c.resent) {
      EXPECT_EQ(resent, std::vector<std::uint32_t>{sent[0].tsn});  // one MTU of window
      EXPECT_EQ(forward_tsns, 0u);
    } else {
      EXPECT_TRUE(resent.empty());
      EXPECT_EQ(forward_tsns, 1u);
    }
  }
}

// Retransmission of marked chunks: a marked head the allowance cannot take (left out of
// the marked bytes because it was given up) goes out alone as a zero-window probe and
// ends the walk; a given-up head within the allowance is left to the FORWARD TSN.
TEST(AssociationUnit, AGivenUpHeadBeyondTheAllowanceIsSentAloneAsAProbe) {
  struct Case {
    const char* name;
    std::uint32_t rwnd;
    std::vector<std::uint32_t> resent;  // indices into the chunks sent first
  };
  for (const Case& c : {Case{"zero window", 0, {0}}, Case{"open window", 1 << 20, {1}}}) {
    SCOPED_TRACE(c.name);
    Unit u;
    u.establish();
    {
      std::lock_guard lk(u.a->mu);
      auto s = u.a->open_local_stream(1, PayloadProtocolIdentifier::Binary).value();
      s->set_reliability(false, ReliabilityType::Timed, 0);  // abandoned when first sent
    }
    auto head = u.send(1, 1, 200);
    auto behind = u.send(2, 1, 100);  // reliable
    ASSERT_EQ(head.size(), 1u);
    ASSERT_EQ(behind.size(), 1u);
    ASSERT_TRUE(head[0].abandoned());
    const std::uint32_t tsns[] = {head[0].tsn, behind[0].tsn};
    {
      // Both marked, as a T3-rtx time-out leaves chunks that are given up afterwards.
      std::lock_guard lk(u.a->mu);
      for (std::uint32_t t : tsns) u.a->inflight_queue.get(t)->retransmit = true;
      u.a->retransmit_marked = true;
      u.a->rwnd = c.rwnd;
    }
    auto [resent, forward_tsns] = u.resent_and_forward_tsns();
    std::vector<std::uint32_t> want;
    for (std::uint32_t k : c.resent) want.push_back(tsns[k]);
    EXPECT_EQ(resent, want);
    EXPECT_EQ(forward_tsns, 1u);  // the given-up head is skipped at the peer either way
    std::lock_guard lk(u.a->mu);
    EXPECT_FALSE(u.a->inflight_queue.get(tsns[0])->retransmit);
    EXPECT_EQ(u.a->inflight_queue.get(tsns[0])->nsent, c.rwnd == 0 ? 2u : 1u);
    // After a probe the chunk behind waits for the next gathering.
    EXPECT_EQ(u.a->inflight_queue.get(tsns[1])->retransmit, c.rwnd == 0);
  }
}

// The loops run before the client start, so a peer that started first can complete the
// handshake (its COOKIE ECHO answered while this side is still Closed) before the start
// sends its INIT: the association stays Established, sends no INIT and acknowledges data.
TEST(AssociationUnit, AHandshakeCompletedBeforeTheClientStartIsKept) {
  Unit u;
  u.establish();  // INIT in, INIT ACK out, COOKIE ECHO in, all before the client start
  {
    std::lock_guard lk(u.a->mu);
    ASSERT_TRUE(u.a->start_client());
    EXPECT_EQ(u.a->get_state(), SctpAssociationState::Established);
    EXPECT_FALSE(u.a->t1_init->is_running());
  }
  auto d = u.data(u.peer_tsn);
  d.immediate_sack = true;
  u.feed(d);
  std::size_t inits = 0;
  std::vector<ChunkSelectiveAck> sacks;
  for (auto& p : u.out())
    for (auto& c : p.chunks) {
      if (c.as<ChunkInit>()) ++inits;
      if (auto* s = c.as<ChunkSelectiveAck>()) sacks.push_back(*s);
    }
  EXPECT_EQ(inits, 0u);
  ASSERT_EQ(sacks.size(), 1u);
  EXPECT_EQ(sacks[0].cumulative_tsn_ack, u.peer_tsn);
}

// A SACK wakes the write loop while data waits, also without FORWARD TSN: data held
// back by a full window leaves once the window opens, not only at the next write.
TEST(AssociationUnit, ASackWakesTheWriteLoopWhileDataWaits) {
  for (bool forward_tsn : {true, false}) {
    SCOPED_TRACE(forward_tsn ? "with FORWARD TSN" : "without FORWARD TSN");
    Unit u(false);
    std::vector<Param> ext;
    ext.push_back(Param{ParamSupportedExtensions{
        forward_tsn ? std::vector<ChunkType>{ChunkType{130}, ChunkType{192}}
                    : std::vector<ChunkType>{ChunkType{130}}}});
    u.establish(std::move(ext));
    ASSERT_EQ(u.a->use_forward_tsn, forward_tsn);
    auto first = u.send(1, 8, 1000);  // the initial window takes four
    ASSERT_EQ(first.size(), 4u);
    // The write loop's wake-up: drain what the writes left, then wait.
    bool woken = false;
    for (int i = 0; i < 8; ++i) {
      woken = false;
      spawn(u.sim.io, [&]() -> boost::asio::awaitable<void> {
        woken = co_await u.a->shared->write_loop_wake.wait();
      });
      u.sim.io.restart();
      u.sim.io.poll();
      if (!woken) break;
    }
    ASSERT_FALSE(woken);
    u.feed(ChunkSelectiveAck{first.back().tsn, 1 << 20, {}, {}});
    u.sim.io.restart();
    u.sim.io.poll();
    EXPECT_TRUE(woken);
    EXPECT_FALSE(u.out_chunks<ChunkPayloadData>().empty());
    u.a->shared->write_loop_wake.close();  // ends the waiter
    u.sim.io.restart();
    u.sim.io.poll();
  }
}

TEST(AssociationUnit, LowLatencyLossByLaterAcks) {
  Unit u(true);
  u.establish();
  auto c = u.send(1, 4, 100);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_TRUE(c[0].immediate_sack);
  const std::uint32_t t0 = c[0].tsn;
  u.feed(ChunkSelectiveAck{t0 - 1, 1 << 20, {{2, 4}}, {}});
  EXPECT_EQ(u.a->inflight_queue.get(t0)->miss_indicator, 3u);
  EXPECT_FALSE(u.a->in_fast_recovery);
  auto resent = u.out_chunks<ChunkPayloadData>();
  ASSERT_EQ(resent.size(), 1u);
  EXPECT_EQ(resent[0].tsn, t0);
  EXPECT_EQ(u.a->inflight_queue.get(t0)->nsent, 2u);
  EXPECT_EQ(u.a->inflight_queue.get(t0)->miss_indicator, 0u);
}

TEST(AssociationUnit, ShutdownFromThePeer) {
  Unit u;
  u.establish();
  auto c = u.send(1, 1, 100);
  u.feed(ChunkShutdown{u.a->peer_last_tsn});
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::ShutdownReceived);
  u.feed(ChunkSelectiveAck{c[0].tsn, 1 << 20, {}, {}});
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::ShutdownAckSent);
  EXPECT_EQ(u.out_chunks<ChunkShutdownAck>().size(), 1u);
  EXPECT_TRUE(u.a->t2_shutdown->is_running());  // resends SHUTDOWN ACK until answered
  u.feed(ChunkShutdownComplete{});
  EXPECT_EQ(u.a->get_state(), SctpAssociationState::Closed);
  EXPECT_TRUE(u.a->closed);
}

// While shutting down, fast retransmissions and SACKs still leave; once SHUTDOWN ACK is
// sent, neither does.
TEST(AssociationUnit, FastRetransmissionsAndSacksByShutdownState) {
  struct Case {
    SctpAssociationState state;
    bool sent;
  };
  for (const Case& c : {Case{SctpAssociationState::Established, true},
                        Case{SctpAssociationState::ShutdownReceived, true},
                        Case{SctpAssociationState::ShutdownPending, true},
                        Case{SctpAssociationState::ShutdownAckSent, false}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Unit u(true);
    u.establish();
    auto first = u.send(1, 1, 100);
    ASSERT_EQ(first.size(), 1u);
    u.a->inflight_queue.get(first[0].tsn)->miss_indicator = 3;
    u.a->fast_retransmit_due = true;
    u.a->ack_state = AckState::Immediate;
    u.a->set_state(c.state);
    std::size_t resent = 0, sacks = 0;
    for (auto& p : u.out())
      for (auto& ch : p.chunks) {
        if (auto* d = ch.as<ChunkPayloadData>(); d && d->tsn == first[0].tsn) ++resent;
        if (ch.as<ChunkSelectiveAck>()) ++sacks;
      }
    EXPECT_EQ(resent, c.sent ? 1u : 0u);
    EXPECT_EQ(sacks, c.sent ? 1u : 0u);
  }
}

}  // namespace
}  // namespace chansctp

namespace chansctp {
namespace {

TEST(AssociationUnit, WindowGrowth) {
  struct Case {
    std::uint32_t cwnd, ssthresh, pba, acked;
    bool pending;
    std::uint32_t want_cwnd, want_pba;
  };
  for (const auto& c : std::vector<Case>{{4380, 65535, 0, 10000, true, 8760, 0},
                                         {4380, 65535, 0, 10000, false, 4380, 0},
                                         {10000, 5000, 0, 6000, true, 10000, 6000},
                                         {10000, 5000, 6000, 5000, true, 11191, 1000}}) {
    Unit u(false);
    u.establish();
    if (c.pending) {
      // Something waits in the pending queue: a window too small to take it.
      u.a->rwnd = 0;
      u.send(1, 1, 10);  // the zero-window probe
      u.send(1, 1, 10);  // stays pending
      ASSERT_EQ(u.a->shared->pending_queue.chunk_count(), 1u);
    }
    u.a->cwnd = c.cwnd;
    u.a->ssthresh = c.ssthresh;
    u.a->partial_bytes_acked = c.pba;
    u.a->window_growth(c.acked);
    EXPECT_EQ(u.a->cwnd, c.want_cwnd) << c.cwnd << " " << c.acked;
    EXPECT_EQ(u.a->partial_bytes_acked, c.want_pba);
  }
}

TEST(AssociationUnit, BufferedAmountLowRunsOutsideTheLock) {
  Unit u;
  u.establish();
  auto c = u.send(1, 1, 100);
  auto s = u.stream(1);
  ASSERT_EQ(s->buffered_amount(), 100u);
  s->set_buffered_amount_low(60);
  int calls = 0;
  bool lock_free = false;
  s->on_buffered_amount_low([&] {
    ++calls;
    lock_free = u.a->mu.try_lock();
    if (lock_free) u.a->mu.unlock();
  });
  u.feed(ChunkSelectiveAck{c[0].tsn, 1 << 20, {}, {}});
  EXPECT_EQ(calls, 0);  // queued for after the lock
  u.a->after_unlock();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(lock_free);
  EXPECT_EQ(s->buffered_amount(), 0u);
  // Only a downward crossing fires; releasing more than is buffered stops at 0.
  EXPECT_FALSE(s->release_buffered_amount(10));
  auto c2 = u.send(1, 1, 100);
  EXPECT_TRUE(s->release_buffered_amount(150));
  EXPECT_EQ(s->buffered_amount(), 0u);
}

// Low-latency caps on new DATA: 1024 chunks or 1048576 bytes in flight, whatever cwnd says.
TEST(AssociationUnit, LowLatencyInflightCaps) {
  struct Case {
    const char* name;
    int first;  // messages that go out first
    std::size_t first_len;
    std::size_t next_len;
    bool taken;
  };
  for (const Case& c : {Case{"1023 chunks in flight", 1023, 1, 1, true},
                        Case{"1024 chunks in flight", 1024, 1, 1, false},
                        Case{"reaches 1048576 bytes", 903, 1160, 1096, true},
                        Case{"passes 1048576 bytes", 903, 1160, 1097, false}}) {
    SCOPED_TRACE(c.name);
    Unit u(true);
    u.establish();
    u.a->cwnd = 1;  // ignored in this mode
    u.a->rwnd = 1u << 30;
    // The pending queue's budget lets only part of the writers in per pass.
    std::size_t sent = u.send(1, c.first, c.first_len).size();
    for (int pass = 0; pass < 100 && sent < static_cast<std::size_t>(c.first); ++pass) {
      u.sim.io.restart();
      u.sim.io.poll();
      sent += u.out_chunks<ChunkPayloadData>().size();
    }
    ASSERT_EQ(sent, static_cast<std::size_t>(c.first));
    ASSERT_EQ(u.a->inflight_queue.size(), sent);
    EXPECT_EQ(u.send(1, 1, c.next_len).size(), c.taken ? 1u : 0u);
  }
}

// The low-latency mode resends a lost chunk while it has been sent at most five times.
// One sent six times is not taken at all: not resent, and not given up by its stream's
// retransmission limit either (that check is for chunks taken).
TEST(AssociationUnit, LowLatencyFastRetransmitFiveSendsAtMost) {
  struct Case {
    std::uint32_t nsent;
    std::optional<std::uint32_t> rexmit_limit;
    std::size_t resent;
  };
  for (const Case& c : {Case{5, std::nullopt, 1}, Case{6, std::nullopt, 0}, Case{6, 6, 0}}) {
    SCOPED_TRACE(::testing::Message() << c.nsent << " sends, limit " << c.rexmit_limit.value_or(0));
    Unit u(true);
    u.establish();
    auto sent = u.send(1, 4, 100);
    ASSERT_EQ(sent.size(), 4u);
    if (c.rexmit_limit)
      u.stream(1)->set_reliability(false, ReliabilityType::Rexmit, *c.rexmit_limit);
    const std::uint32_t t0 = sent[0].tsn;
    u.a->inflight_queue.get(t0)->nsent = c.nsent;
    u.feed(ChunkSelectiveAck{t0 - 1, 1 << 20, {{2, 4}}, {}});
    ASSERT_EQ(u.a->inflight_queue.get(t0)->miss_indicator, 3u);
    auto [resent, forward_tsns] = u.resent_and_forward_tsns();
    EXPECT_EQ(resent.size(), c.resent);
    EXPECT_EQ(forward_tsns, 0u);
    EXPECT_FALSE(u.a->inflight_queue.get(t0)->abandoned());
  }
}

// A low-latency fast retransmission of the first unacknowledged chunk restarts T3-rtx,
// so the time-out counts from the resend.
TEST(AssociationUnit, LowLatencyFastRetransmitOfTheHeadRestartsT3) {
  Unit u(true);
  u.establish();
  auto c = u.send(1, 4, 100);
  ASSERT_EQ(c.size(), 4u);
  const auto rto = std::chrono::milliseconds(u.a->rto_mgr.rto);
  ASSERT_TRUE(u.a->t3_rtx->is_running());
  u.advance(rto * 3 / 4);
  u.feed(ChunkSelectiveAck{c[0].tsn - 1, 1 << 20, {{2, 4}}, {}});
  ASSERT_EQ(u.out_chunks<ChunkPayloadData>().size(), 1u);
  const auto new_rto = std::chrono::milliseconds(u.a->rto_mgr.rto);  // the SACK gave an RTT sample
  ASSERT_GT(new_rto, rto / 2);
  u.advance(rto / 2);  // past the first start's expiry
  EXPECT_EQ(u.a->shared->stats.n_t3_timeouts.load(), 0u);
  u.advance(new_rto - rto / 2 + 1ms);
  EXPECT_EQ(u.a->shared->stats.n_t3_timeouts.load(), 1u);
}

// What leaves in each state: shutting down still resends, but takes no new DATA; once
// SHUTDOWN ACK is sent nothing but shutdown chunks leave.
TEST(AssociationUnit, RetransmissionsByShutdownState) {
  struct Case {
    SctpAssociationState state;
    std::size_t resent;  // of the chunk marked by T3-rtx
    bool new_data;
  };
  for (const Case& c : {Case{SctpAssociationState::Established, 1, true},
                        Case{SctpAssociationState::ShutdownReceived, 1, false},
                        Case{SctpAssociationState::ShutdownPending, 1, false},
                        Case{SctpAssociationState::ShutdownAckSent, 0, false}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    Unit u(true);
    u.establish();
    auto first = u.send(1, 1, 100);
    ASSERT_EQ(first.size(), 1u);
    u.advance(std::chrono::milliseconds(u.a->rto_mgr.rto + 10));  // T3-rtx marks it
    ASSERT_EQ(u.a->shared->stats.n_t3_timeouts.load(), 1u);
    // A second message waits in the pending queue: no window for it.
    u.a->rwnd = 0;
    {
      auto s = u.stream(1);
      spawn(u.sim.io, [s]() -> boost::asio::awaitable<void> {
        co_await s->write(Bytes(std::vector<std::uint8_t>(50, 1)),
                          PayloadProtocolIdentifier::Binary);
      });
      u.sim.io.restart();
      u.sim.io.poll();
    }
    ASSERT_EQ(u.a->shared->pending_queue.chunk_count(), 1u);
    u.a->rwnd = 1 << 20;
    u.a->set_state(c.state);
    std::size_t resent = 0;
    bool new_data = false;
    for (const auto& d : u.out_chunks<ChunkPayloadData>()) {
      if (d.tsn == first[0].tsn)
        ++resent;
      else
        new_data = true;
    }
    EXPECT_EQ(resent, c.resent);
    EXPECT_EQ(new_data, c.new_data);
  }
}

// The reordering allowance: duplicate reports raise the multiplier at most once per SRTT
// (up to 4); 16 SRTT after the last duplicate report it falls to 1, 16 SRTT after the
// last reordering to 0. The window is SRTT / 4 times the multiplier, at most SRTT.
TEST(AssociationUnit, ReorderWindowRaiseAndDecay) {
  {
    Unit u(true);
    u.establish();
    u.a->rto_mgr.srtt = 100;
    u.a->duplicate_report();
    u.advance(10ms);
    u.a->duplicate_report();
    EXPECT_EQ(u.a->reorder_window_mult, 1u);
    u.advance(90ms);  // one SRTT after the raise
    u.a->duplicate_report();
    EXPECT_EQ(u.a->reorder_window_mult, 2u);
    for (int i = 0; i < 5; ++i) {
      u.advance(100ms);
      u.a->duplicate_report();
    }
    EXPECT_EQ(u.a->reorder_window_mult, 4u);
  }
  struct Case {
    const char* name;
    Duration dsack_age, reordering_age;
    std::uint32_t mult;
    Duration window;
  };
  for (const Case& c : {Case{"both recent", 1600ms, 1600ms, 4, 100ms},
                        Case{"duplicates old", 1601ms, 1600ms, 1, 25ms},
                        Case{"reordering old too", 1601ms, 1601ms, 0, 0ms}}) {
    SCOPED_TRACE(c.name);
    Unit u(true);
    u.establish();
    u.a->rto_mgr.srtt = 100;
    u.advance(2s);
    const TimePoint now = u.sim.clock->now();
    u.a->reorder_window_mult = 4;
    u.a->dsack_seen_at = now - c.dsack_age;
    u.a->reordering_seen_at = now - c.reordering_age;
    ASSERT_TRUE(
        u.a->miss_indications(u.a->cumulative_tsn_ack_point, u.a->cumulative_tsn_ack_point, false));
    EXPECT_EQ(u.a->reorder_window_mult, c.mult);
    EXPECT_EQ(u.a->reorder_window, c.window);
  }
}

// Miss indications during Fast Recovery: a SACK that does not move the cumulative ack
// adds none; one that does counts every chunk in flight, not only those below the
// highest TSN newly acknowledged, and asks for a fast retransmission.
TEST(AssociationUnit, MissIndicationsInFastRecovery) {
  Unit u(false);
  u.establish();
  auto c = u.send(1, 8, 100);
  ASSERT_EQ(c.size(), 8u);
  const std::uint32_t t0 = c[0].tsn;
  auto miss = [&](std::uint32_t k) { return u.a->inflight_queue.get(t0 + k)->miss_indicator; };
  for (int i = 1; i <= 3; ++i)
    u.feed(ChunkSelectiveAck{t0 - 1, 1 << 20, {{2, static_cast<std::uint16_t>(i + 1)}}, {}});
  ASSERT_TRUE(u.a->in_fast_recovery);
  ASSERT_EQ(u.out_chunks<ChunkPayloadData>().size(), 1u);  // t0 resent
  ASSERT_FALSE(u.a->fast_retransmit_due);

  // t5 and t6 acknowledged, the cumulative ack stays: t4 gets no miss indication.
  u.feed(ChunkSelectiveAck{t0 - 1, 1 << 20, {{2, 4}, {6, 7}}, {}});
  EXPECT_EQ(miss(4), 0u);
  EXPECT_FALSE(u.a->fast_retransmit_due);

  // t0 acknowledged: t4 and t7 (above the highest TSN acknowledged) each get one.
  u.feed(ChunkSelectiveAck{t0, 1 << 20, {{1, 3}, {5, 6}}, {}});
  ASSERT_TRUE(u.a->in_fast_recovery);
  EXPECT_EQ(miss(4), 1u);
  EXPECT_EQ(miss(7), 1u);
  EXPECT_TRUE(u.a->fast_retransmit_due);
}

// A first transmission acknowledged after one sent later is reordering: the multiplier
// rises to 1 and the window to SRTT / 4. A resent chunk acknowledged late is not.
TEST(AssociationUnit, ReorderingRaisesTheWindowToAQuarterSrtt) {
  for (bool resent : {false, true}) {
    SCOPED_TRACE(resent ? "late chunk was resent" : "late chunk sent once");
    Unit u(true);
    u.establish();
    auto first = u.send(1, 1, 100);
    u.advance(10ms);
    auto second = u.send(1, 1, 100);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    u.advance(50ms);
    // The second arrives first: nothing was delivered before it, so no reordering yet.
    u.feed(ChunkSelectiveAck{first[0].tsn - 1, 1 << 20, {{2, 2}}, {}});
    ASSERT_GT(u.a->rto_mgr.srtt, 0u);
    EXPECT_EQ(u.a->reorder_window_mult, 0u);
    if (resent) u.a->inflight_queue.get(first[0].tsn)->nsent = 2;
    u.feed(ChunkSelectiveAck{second[0].tsn, 1 << 20, {}, {}});
    EXPECT_EQ(u.a->reorder_window_mult, resent ? 0u : 1u);
    EXPECT_EQ(
        u.a->reorder_window,
        resent ? Duration::zero() : Duration(std::chrono::milliseconds(u.a->rto_mgr.srtt)) / 4);
  }
}

// Low-latency mode: once a SACK shows the peer holding h TSNs above its cumulative ack,
// new data goes at most h + max(64, h / 8) TSNs above it, and never more than the fixed
// cap of 1024.
TEST(AssociationUnit, LowLatencyNewDataStaysNearWhatThePeerHolds) {
  struct Case {
    std::uint16_t held;
    std::size_t taken;
  };
  for (const Case& c : {Case{50, 64}, Case{600, 75}, Case{1000, 24}}) {
    SCOPED_TRACE(c.held);
    Unit u(true);
    u.establish();
    u.a->rwnd = 1u << 30;
    auto pass_all = [&](std::size_t want) {
      std::size_t sent = u.send(1, static_cast<int>(want), 1).size();
      for (int pass = 0; pass < 100 && sent < want; ++pass) {
        u.sim.io.restart();
        u.sim.io.poll();
        sent += u.out_chunks<ChunkPayloadData>().size();
      }
      return sent;
    };
    const std::uint32_t t0 = u.a->next_tsn_to_send;
    ASSERT_EQ(pass_all(100), 100u);
    const std::uint32_t cum = t0 + 99;
    u.feed(ChunkSelectiveAck{cum, 1 << 20, {}, {}});
    u.a->rwnd = 1u << 30;
    ASSERT_EQ(pass_all(c.held), c.held);
    // All but the first of the next `held` acknowledged.
    u.feed(ChunkSelectiveAck{cum, 1 << 20, {{2, c.held}}, {}});
    u.a->rwnd = 1u << 30;
    std::size_t taken = 0;
    auto count = [&](const std::vector<ChunkPayloadData>& v) {
      for (const auto& d : v)
        if (sna32gt(d.tsn, cum + c.held)) ++taken;
    };
    count(u.send(1, 200, 1));
    for (int pass = 0; pass < 20; ++pass) {
      u.sim.io.restart();
      u.sim.io.poll();
      count(u.out_chunks<ChunkPayloadData>());
    }
    EXPECT_EQ(taken, c.taken);
  }
}

}  // namespace
}  // namespace chansctp

#pragma once
// The protocol state of one association and every handler that changes it. All
// members are guarded by `mu` (the association lock) unless they live in `shared`;
// every method here expects the caller to hold it.
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "jvq_common/base/error.hpp"

#include "association/send_stats.hpp"
#include "association/shared.hpp"
#include "packet.hpp"
#include "queue/payload_queue.hpp"
#include "stream/stream.hpp"
#include "timer/ack_timer.hpp"
#include "timer/rtx_timer.hpp"

namespace chansctp {

inline constexpr const char* kAssociationTarget = "chansctp::association";
inline constexpr const char* kInternalTarget = "chansctp::association::association_internal";

// RFC 4960 6.3.1 with this program's floors and clamps; whole milliseconds.
struct RtoEstimator {
  std::uint64_t srtt = 0;
  double rttvar = 0.0;
  std::uint64_t rto = 500;
  std::uint64_t rto_min = 100;
  double rttvar_floor = 10.0;
  // Folds in one measurement of `r` ms; returns the new RTO.
  std::uint64_t update(std::uint64_t r);
};

struct AckRecord {
  TimePoint sent_at;
  std::uint64_t sent_seq;
  bool first_transmission;
};

// What the rest of a packet gets after one chunk.
enum class ChunkOutcome { Continue, StopPacket };

class SctpAssociation : public TimerObserver, public std::enable_shared_from_this<SctpAssociation> {
 public:
  static constexpr std::uint32_t kMtu = 1191;
  static constexpr std::uint32_t kMaxPayloadSize = 1160;
  static constexpr std::uint32_t kInitialCwnd = 4380;
  static constexpr std::uint32_t kDefaultReceiveBuffer = 1048576;
  static constexpr std::uint32_t kDefaultMaxMessageSize = 65536;
  static constexpr std::uint16_t kPort = 5000;
  static constexpr std::size_t kAcceptQueueCapacity = 16;
  static constexpr std::size_t kReadBufferSize = 8192;
  static constexpr std::size_t SERIALIZE_BUFFER_SIZE = 16384;
  // Low-latency mode: fixed caps replace the congestion window for new data.
  static constexpr std::uint32_t LOW_LATENCY_INFLIGHT_BYTES = 1048576;
  static constexpr std::size_t LOW_LATENCY_INFLIGHT_CHUNKS = 1024;
  // Below the constant, what a peer has shown it holds above its cumulative ack bounds
  // how far ahead new TSNs go, plus a margin to learn more (see low_latency_tsn_reach).
  static constexpr std::uint32_t kPeerHeldMargin = 64;
  // Peer reset requests waiting for their data; more are answered "in progress".
  static constexpr std::size_t kMaxPendingResetRequests = 32;

  // The association's random numbers, drawn before it exists so that a broken random
  // source fails the start instead of the association.
  struct Draws {
    std::uint32_t initial_tsn = 0;
    std::uint32_t verification_tag = 0;
    std::array<std::uint8_t, 32> state_cookie{};
  };
  [[nodiscard]] static jvq_common::Result<Draws> draw();
  static std::shared_ptr<SctpAssociation> create(const SctpAssociationConfig& config,
                                                 const Executor& ex, const Draws& draws);
  SctpAssociation(const SctpAssociationConfig& config, const Executor& ex, const Draws& draws);
  ~SctpAssociation() override;

  // TimerObserver
  std::mutex& association_lock() override { return mu; }
  void on_retransmission_timeout(RtxTimerKind id, std::uint64_t n_rtos) override;
  void on_retransmission_failure(RtxTimerKind id) override;
  void on_ack_timeout() override;
  void after_unlock() override;

  // ---- state and handshake
  void set_state(SctpAssociationState s);
  SctpAssociationState get_state() const { return shared->get_state(); }
  // Queues the INIT of an active open (state CookieWait) and starts T1-init.
  [[nodiscard]] SctpResult<void> start_client();
  [[nodiscard]] SctpResult<void> send_init();
  [[nodiscard]] SctpResult<void> send_cookie_echo();
  [[nodiscard]] SctpResult<std::vector<Packet>> handle_init(const Packet& p, const ChunkInit& init);
  [[nodiscard]] SctpResult<std::vector<Packet>> handle_init_ack(const Packet& p,
                                                                const ChunkInit& ack);
  std::vector<Packet> handle_cookie_echo(const ChunkCookieEcho& c);
  void handle_cookie_ack();
  void handle_shutdown();
  void handle_shutdown_ack();
  void handle_shutdown_complete();
  void handshake_succeeded();

  // ---- inbound
  // One received datagram; returns whether the read loop must end.
  bool handle_inbound(const Bytes& raw);
  bool verification_tag_ok(const Packet& p) const;
  [[nodiscard]] SctpResult<ChunkOutcome> handle_chunk(const Packet& p, const Chunk& c);
  [[nodiscard]] SctpResult<std::vector<Packet>> handle_data(const ChunkPayloadData& d);
  std::vector<Packet> handle_heartbeat(const ChunkHeartbeat& h);
  [[nodiscard]] SctpResult<std::vector<Packet>> handle_forward_tsn(const ChunkForwardTsn& f);
  [[nodiscard]] SctpResult<ChunkOutcome> handle_unknown(const ChunkUnknown& c);
  [[nodiscard]] SctpResult<Packet> unrecognized_chunk_report(const Chunk& c) const;
  struct Credit {
    std::uint32_t credit;
    std::uint64_t held;
  };
  Credit receive_window_credit();
  [[nodiscard]] SctpResult<std::vector<Packet>> update_peer_last_tsn_and_ack(bool immediate_sack);
  void end_of_packet_ack();

  // ---- SACK, RTT, congestion control
  [[nodiscard]] SctpResult<void> handle_sack(const ChunkSelectiveAck& s);
  void rtt_sample(TimePoint since);
  void window_growth(std::uint32_t acked);
  [[nodiscard]] SctpResult<void> miss_indications(std::uint32_t cum, std::uint32_t htna,
                                                  bool cum_ack_advanced);
  void duplicate_report();
  void t3_congestion_response();
  std::vector<Packet> gather_fast_retransmission();
  std::vector<Packet> gather_marked_retransmission();
  // RFC 3758 sender side. A lifetime is checked whenever asked; a retransmission limit
  // only when a retransmission is due, so data in flight is never skipped early.
  // Returns whether the chunk's message is abandoned.
  bool check_partial_reliability(const ChunkPayloadData& c, bool retransmission_due);
  std::vector<Packet> bundle_data_chunks(std::vector<ChunkPayloadData> chunks) const;
  void advance_forward_tsn_point(const char* where);
  void log_cwnd(const char* what) const;

  // ---- streams, reset and FORWARD TSN
  std::shared_ptr<SctpStreamImpl> make_stream(std::uint16_t id, bool accept);
  std::shared_ptr<SctpStreamImpl> stream_for_data(std::uint16_t id);
  [[nodiscard]] SctpResult<std::shared_ptr<SctpStreamImpl>> open_local_stream(
      std::uint16_t id, PayloadProtocolIdentifier ppi);
  void remove_stream(std::uint16_t id);
  [[nodiscard]] SctpResult<std::vector<Packet>> handle_reconfig(const ChunkReconfig& c);
  [[nodiscard]] SctpResult<void> handle_reconfig_parameter(const Param& p,
                                                           std::vector<Packet>& reply);
  void perform_stream_reset(const ParamOutgoingResetRequest& req, bool echo,
                            std::vector<Packet>& reply);
  void reset_response(std::uint32_t rsn, ReconfigResult result, std::vector<Packet>& reply);
  void forward_tsn_stream_update(const ChunkForwardTsn& f);

  // ---- outbound
  std::pair<std::vector<Packet>, bool> collect_outbound_packets();
  std::optional<ChunkPayloadData> take_next_data_chunk(bool beginning_fragment, bool unordered);
  Packet make_packet(Chunk c) const;
  Packet make_packet(std::vector<Chunk> cs) const;

  // ---- close
  void close_association_state();

  // ---- the record
  std::mutex mu;
  const std::shared_ptr<AssociationShared> shared;
  const std::shared_ptr<Clock> clock;
  const Executor ex;
  const std::shared_ptr<DatagramConn> net_conn;
  const std::string name;
  const std::uint32_t mtu = kMtu;
  const std::uint32_t max_payload_size = kMaxPayloadSize;
  const std::uint32_t max_receive_buffer_size;
  const bool congestion_control_off;

  std::uint32_t local_verification_tag;
  std::uint32_t remote_verification_tag = 0;
  std::uint16_t source_port = 0, destination_port = 0;
  std::uint16_t local_inbound_stream_limit = 65535, local_outbound_stream_limit = 65535;
  const std::uint32_t initial_tsn;
  std::uint32_t next_tsn_to_send;
  std::uint32_t peer_last_tsn = 0;
  std::uint32_t rtt_sample_tsn_floor;
  std::uint32_t next_request_sequence_number;
  std::uint32_t cumulative_tsn_ack_point;
  std::uint32_t advanced_peer_tsn_ack_point;
  std::uint64_t next_sent_seq = 0;
  // The peer's next stream-reset request sequence number (its initial TSN first).
  std::uint32_t peer_next_request_sequence_number = 0;

  std::uint32_t cwnd = kInitialCwnd, rwnd = 0, ssthresh = 0, partial_bytes_acked = 0;
  std::uint32_t peer_init_window = 0;  // a_rwnd of the peer's INIT
  // Low-latency mode: the most TSNs above its cumulative ack a SACK of the peer has shown
  // it holding (0: no gap seen yet).
  std::uint32_t peer_held_tsns = 0;
  // How far above the peer's cumulative ack a new TSN may go.
  std::uint32_t low_latency_tsn_reach() const;
  bool in_fast_recovery = false;
  std::uint32_t fast_recovery_exit_point = 0;
  std::vector<AckRecord> ack_records;
  std::optional<TimePoint> latest_delivered_sent_at, reorder_mult_raised_at, reordering_seen_at,
      dsack_seen_at;
  Duration reorder_window{};
  std::uint32_t reorder_window_mult = 0;
  RtoEstimator rto_mgr;

  AckState ack_state = AckState::Idle;
  bool delayed_ack_requested = false, immediate_ack_requested = false;
  bool use_forward_tsn = false;
  bool forward_tsn_due = false, fast_retransmit_due = false, reconfig_retransmit_due = false;
  bool shutdown_ack_due = false, shutdown_complete_due = false;
  // An ABORT is queued: nothing more is taken in, and the write loop ends (closing the
  // association) once it has sent it.
  bool abort_due = false;
  bool retransmit_marked = false;  // some in-flight chunk may carry `retransmit`
  bool newly_abandoned = false;    // a gathering step gave up a lost message

  PayloadQueue payload_queue;
  PayloadQueue inflight_queue;
  std::deque<Packet> control_packets;
  SctpSendStats send_stats;
  std::optional<ChunkInit> init_for_retransmit;
  std::optional<ParamStateCookie> local_state_cookie;
  // What local_state_cookie becomes at the first INIT.
  std::array<std::uint8_t, 32> state_cookie_draw{};
  std::optional<ChunkCookieEcho> cookie_echo_for_retransmit;
  std::map<std::uint32_t, ChunkReconfig> outstanding_requests;
  std::map<std::uint32_t, ParamOutgoingResetRequest> pending_reset_requests;
  std::unordered_map<std::uint16_t, std::shared_ptr<SctpStreamImpl>> streams;

  std::unique_ptr<RtxTimer> t1_init, t1_cookie, t2_shutdown, t3_rtx, t_reconfig;
  std::unique_ptr<AckTimer> ack_timer;

  // Handshake outcome: -1 for success, else an SctpError code.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, int)>
      handshake_result;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code,
                                                     std::shared_ptr<SctpStreamImpl>)>
      accept_queue;
  // The close ends the read loop's pending read by cancelling it on the loop's strand:
  // cheaper per datagram than racing every read against a close channel. The write
  // loop ends on the closed wake-up channel.
  boost::asio::strand<Executor> read_strand;
  const std::shared_ptr<boost::asio::cancellation_signal> read_cancel =
      std::make_shared<boost::asio::cancellation_signal>();
  bool closed = false;
  bool handshake_done = false;
  // Counters of datagrams refused before their chunks were handled (tests read them).
  std::uint64_t n_unparsable = 0, n_invalid = 0, n_wrong_tag = 0;

  // Work that must not run under the lock (stream callbacks); run by after_unlock().
  std::vector<std::function<void()>> deferred;

 private:
  void create_timers();
};

}  // namespace chansctp

#pragma once
// One KCP conversation without I/O: datagrams go in through input(), come out through
// the output callback, and time is whatever the caller passes in (milliseconds of any
// monotonic clock, wrapping at 32 bits). Segments are the standard 24-byte
// little-endian layout, so any standard KCP peer with the same settings interoperates.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace kcp_stream {

// The settings of one conversation.
struct KcpSettings {
  std::uint32_t mtu = 1200;
  std::uint32_t send_window = 1024;
  std::uint32_t recv_window = 1024;
  bool nodelay = true;
  std::uint32_t interval_ms = 10;
  std::uint32_t fast_resend = 2;
  bool no_congestion_window = true;
  bool stream_mode = true;
};

// What input() did with a datagram. Anything but Accepted leaves the conversation as
// it was: a datagram is checked whole before any of its segments is applied.
enum class InputResult {
  Accepted,
  TooShort,  // shorter than one segment header, or a partial header at the end
  WrongConversation,
  BadLength,  // a segment claims more data than the datagram holds
  UnknownCommand,
};

// Parsed segment header.
struct SegmentHeader {
  std::uint32_t conv = 0;
  std::uint8_t cmd = 0;
  std::uint8_t frg = 0;
  std::uint16_t wnd = 0;
  std::uint32_t ts = 0;
  std::uint32_t sn = 0;
  std::uint32_t una = 0;
  std::uint32_t len = 0;
};

class Kcp {
 public:
  static constexpr std::size_t kOverhead = 24;
  static constexpr std::uint8_t kCmdPush = 81, kCmdAck = 82, kCmdWask = 83, kCmdWins = 84;

  using Output = std::function<void(std::span<const std::uint8_t>)>;

  Kcp(std::uint32_t conv, const KcpSettings& settings, Output output);
  Kcp(const Kcp&) = delete;
  Kcp& operator=(const Kcp&) = delete;

  // Queues bytes for sending. Stream mode takes any size; message mode refuses (false)
  // a message of more fragments than the peer's receive window can hold.
  bool send(std::span<const std::uint8_t> data);
  // Copies received bytes into `out`. Stream mode returns whatever is ready (0: none);
  // message mode returns one whole message, or 0 when none is complete or it does not
  // fit (see peek_size).
  std::size_t recv(std::span<std::uint8_t> out);
  // Bytes of the next whole message (message mode) or of all ready bytes (stream
  // mode); 0 when nothing is ready.
  std::size_t peek_size() const;

  // Feeds one datagram received from the peer; `now_ms` dates the acknowledgements.
  InputResult input(std::span<const std::uint8_t> datagram, std::uint32_t now_ms);
  // Runs the timers; call at least every interval (check() says when next).
  void update(std::uint32_t now_ms);
  // When update() next has work to do.
  std::uint32_t check(std::uint32_t now_ms) const;
  // Sends pending acknowledgements, window probes and due segments now.
  void flush();

  std::uint32_t conv() const { return conv_; }
  // Segments waiting to be acknowledged or to be sent.
  std::size_t wait_send() const { return snd_buf_.size() + snd_queue_.size(); }
  // True after a segment was sent `dead_link` times, or waited 131 s, without an
  // acknowledgement.
  bool dead() const { return dead_; }
  std::uint32_t mss() const { return mss_; }
  std::uint32_t send_window() const { return snd_wnd_; }
  std::uint32_t congestion_window() const { return cwnd_; }
  bool congestion_control() const { return !nocwnd_; }
  std::uint32_t srtt() const { return rx_srtt_; }
  std::uint32_t rto() const { return rx_rto_; }

  // Decodes the header at the start of `bytes` (needs at least kOverhead bytes).
  static SegmentHeader decode_header(std::span<const std::uint8_t> bytes);
  static void encode_header(const SegmentHeader& h, std::uint8_t* out);
  // The checks of input() without applying anything.
  static InputResult validate(std::span<const std::uint8_t> datagram, std::uint32_t conv);

 private:
  struct Segment {
    SegmentHeader h;
    std::uint32_t resendts = 0;
    std::uint32_t rto = 0;
    std::uint32_t fastack = 0;
    std::uint32_t xmit = 0;
    std::uint32_t first_sent = 0;  // time of the first send, for the dead-link bound
    std::vector<std::uint8_t> data;
  };

  std::uint16_t wnd_unused() const;
  void update_ack(std::int32_t rtt);
  void shrink_buf();
  void parse_ack(std::uint32_t sn);
  void parse_una(std::uint32_t una);
  void parse_fastack(std::uint32_t sn, std::uint32_t ts);
  void parse_data(Segment seg);
  void move_ready();
  void append(const SegmentHeader& h, std::span<const std::uint8_t> data);
  void flush_out();

  std::uint32_t conv_, mtu_, mss_;
  std::uint32_t snd_una_ = 0, snd_nxt_ = 0, rcv_nxt_ = 0;
  std::uint32_t ssthresh_;
  std::int32_t rx_rttval_ = 0, rx_srtt_ = 0;
  std::int32_t rx_rto_, rx_minrto_;
  std::uint32_t snd_wnd_, rcv_wnd_, rmt_wnd_, cwnd_ = 0, probe_ = 0;
  std::uint32_t current_ = 0, interval_, ts_flush_;
  bool nodelay_;
  bool updated_ = false;
  std::uint32_t ts_probe_ = 0, probe_wait_ = 0;
  std::uint32_t dead_link_, incr_ = 0;
  bool dead_ = false;
  std::uint32_t fastresend_, fastlimit_;
  bool nocwnd_, stream_;
  std::deque<Segment> snd_queue_, rcv_queue_, snd_buf_, rcv_buf_;
  std::size_t rcv_offset_ = 0;  // bytes of rcv_queue_.front() already read (stream mode)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> acklist_;  // (sn, ts)
  std::vector<std::uint8_t> buffer_;
  Output output_;
};

}  // namespace kcp_stream

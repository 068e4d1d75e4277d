#pragma once
// ConnStream: one message-oriented connection over framed TCP (direct or through a
// proxy tunnel), WebSocket or WebRTC, with a send time-out and, after a key
// exchange, per-frame secretbox encryption (StreamKey).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/bytes_codec.hpp"

namespace jvq_common {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// ---- StreamKey ----

using Key32 = std::array<std::uint8_t, 32>;

// Transcript of a rendezvous key exchange, input of the version-1 derivation.
struct KeyTranscript {
  std::vector<std::uint8_t> first_public_key;   // connecting side's ephemeral box key
  std::vector<std::uint8_t> second_public_key;  // server's box key, as received
  std::uint32_t transcript_value = 0;           // version the server offered
  std::uint32_t version = 0;                    // negotiated version (0 or 1)
};

// Label hashed first into each direction key. It is a protocol constant: both ends
// must use the same 8 bytes, so a peer-compatible value is dropped in here.
inline constexpr std::array<char, 8> kSessionKeyLabel = {'q', 'l', 'n', 's', 'k', 'd', 'v', '1'};

// Per-stream key state; keys are wiped when replaced or released.
class StreamKey {
 public:
  static constexpr std::size_t kTagLen = 16;

  // One key for both directions (version 0).
  explicit StreamKey(const Key32& key);
  // Separate keys per direction (version 1).
  StreamKey(const Key32& send_key, const Key32& recv_key);
  ~StreamKey();
  StreamKey(StreamKey&& o) noexcept;
  StreamKey& operator=(StreamKey&& o) noexcept;
  StreamKey(const StreamKey&) = delete;
  StreamKey& operator=(const StreamKey&) = delete;

  const Key32& key() const { return key_; }
  const std::optional<Key32>& recv_key() const { return recv_key_; }
  std::uint64_t send_seq() const { return send_seq_; }
  std::uint64_t recv_seq() const { return recv_seq_; }

  static std::array<std::uint8_t, 24> nonce(std::uint64_t counter);

  // Seals `plain` into `out` (plain.size() + 16 bytes), advancing send_seq.
  void seal_into(std::span<const std::uint8_t> plain, std::uint8_t* out);
  ByteBuf seal(std::span<const std::uint8_t> plain);
  // Opens a received frame in place. Frames of 0 or 1 byte pass unchanged and are
  // not counted; anything else that does not open is "decryption error".
  [[nodiscard]] Result<void> decrypt_frame(ByteBuf& frame);

  void wipe() noexcept;

 private:
  Key32 key_{};
  std::uint64_t send_seq_ = 0;
  std::uint64_t recv_seq_ = 0;
  std::optional<Key32> recv_key_;
};

// BLAKE2b keyed with `shared` over label, direction, transcript value, version and
// both public keys.
[[nodiscard]] Result<Key32> derive_direction_key(const Key32& shared, std::uint8_t direction,
                                                 const KeyTranscript& t);
// Both direction keys; the side with `role` set seals with direction 1. `shared` is
// wiped in every case.
[[nodiscard]] Result<StreamKey> derive_session_keys(Key32& shared, bool role,
                                                    const KeyTranscript& t);

// ---- Byte streams under a framed TCP transport ----

// A connected byte stream: a TCP socket, a tunnel through a proxy (buffered CONNECT
// tunnel, TLS to an HTTPS proxy, negotiated SOCKS5 stream) or a KCP conversation.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads some bytes; 0 means the peer closed. Cancellation via the awaiting
  // coroutine's cancellation slot loses no data.
  virtual asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) = 0;
  // read_some for the rest of a frame already begun, where a stream that can take bytes
  // already there without a trip through the scheduler does so.
  virtual asio::awaitable<Result<std::size_t>> read_more(std::span<std::uint8_t> buf) {
    return read_some(buf);
  }
  virtual asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> buf) = 0;
  virtual void close() noexcept = 0;
  virtual asio::any_io_executor get_executor() = 0;
  // The TCP socket at the bottom of the stream, for a TLS layer put on top of it; null
  // for a stream over another carrier (KCP over UDP).
  virtual tcp::socket* lowest_layer() { return nullptr; }
};

std::unique_ptr<ByteStream> make_tcp_byte_stream(tcp::socket socket);
// Serves `prefix` (bytes already read past a proxy's reply) before reading `inner`.
std::unique_ptr<ByteStream> make_prefixed_stream(std::unique_ptr<ByteStream> inner, ByteBuf prefix);

// Receive outcome: a payload, or nullopt at the end of the stream.
using Frame = std::optional<ByteBuf>;

// One framed TCP connection.
class TcpTransport {
 public:
  static constexpr std::size_t kInitialBuffer = 8 * 1024;

  TcpTransport(std::unique_ptr<ByteStream> socket, tcp::endpoint local_addr,
               std::size_t max_frame_len = FrameCodec::kDefaultMaxFrameLen);
  ~TcpTransport();

  asio::awaitable<Result<Frame>> poll_next();
  // A payload that can be delivered without reading the socket, if any.
  std::optional<Result<Frame>> poll_buffered();
  asio::awaitable<Result<void>> send_bytes(std::span<const std::uint8_t> payload);

  const tcp::endpoint& local_addr() const { return local_addr_; }
  std::optional<StreamKey>& stream_key() { return stream_key_; }
  std::uint64_t send_timeout_ms() const { return send_timeout_ms_; }
  void set_send_timeout_ms(std::uint64_t ms) { send_timeout_ms_ = ms; }
  std::size_t max_frame_len() const { return codec_.max_frame_len(); }
  void set_max_frame_len(std::size_t n) { codec_.set_max_frame_len(n); }
  ByteStream& socket() { return *socket_; }
  void close() noexcept;

 private:
  std::optional<Result<Frame>> decode_step();
  asio::awaitable<Result<void>> write_out();
  [[nodiscard]] Result<Frame> deliver(ByteBuf payload);

  std::unique_ptr<ByteStream> socket_;
  FrameCodec codec_;
  ByteBuf read_buf_;
  std::size_t last_large_ = 0;  // bytes on the wire of the last frame, when it was large
  bool eof_ = false, decodable_ = false, errored_ = false;
  ByteBuf write_buf_;
  tcp::endpoint local_addr_;
  std::optional<StreamKey> stream_key_;
  std::uint64_t send_timeout_ms_ = 0;
  std::optional<std::string> failed_;  // set once a send timed out or broke mid-frame
};

class WebSocketTransport;  // websocket.hpp

// Which session description of a WebRTC peer connection an operation reads.
enum class DescriptionSide { Local, Remote };

// The ICE candidate pair a WebRTC connection selected; each candidate is written as
// its "candidate:" line, with its type ("host", "srflx", "prflx" or "relay").
struct WebRtcCandidatePair {
  std::string local;
  std::string remote;
  std::string local_type;
  std::string remote_type;
};

// One look at the queue of local ICE candidates, which never waits: a candidate (its
// RTCIceCandidateInit JSON text), nothing yet, or the end of gathering.
struct LocalCandidatePoll {
  std::optional<std::string> candidate;
  bool ended = false;
};

// The WebRTC carrier; the WebRTC transport provides the implementation. It never
// holds a StreamKey: a version-0 key exchange only marks it secured. The methods with
// a body are what a carrier without a peer connection (a test double) answers.
class WebRtcStream {
 public:
  virtual ~WebRtcStream() = default;
  virtual asio::awaitable<Result<Frame>> recv_reassemble() = 0;
  virtual asio::awaitable<Result<void>> send_gated(ByteBuf payload) = 0;
  // Sets the secured flag in the shared connection state.
  virtual void mark_secured() = 0;
  // Starts the close of the shared connection on the WebRTC runtime without waiting.
  virtual void close_async() noexcept = 0;

  virtual bool secured() const { return false; }
  // Bound of one reassembled frame.
  virtual void set_max_frame_size(std::size_t) {}
  virtual std::size_t max_frame_size() const { return FrameCodec::kDefaultMaxFrameLen; }
  // A second handle on the same connection, channels, queues and flags (null when the
  // carrier cannot share itself). Dropping a clone does not close the connection.
  virtual std::unique_ptr<WebRtcStream> clone() const { return nullptr; }
  // The session's key fingerprint: of the own offer on the offering side, of the remote
  // offer on the answering side.
  virtual std::string fingerprint() const { return {}; }
  // The local offer or answer as endpoint text ("webrtc://" + Base64).
  virtual std::string local_endpoint() const { return {}; }
  virtual bool relay_only() const { return false; }
  // Applies the peer's answer, given as endpoint text.
  virtual asio::awaitable<Result<void>> set_remote_description(std::string endpoint_text) {
    (void)endpoint_text;
    co_return fail("PeerConnection description is not set");
  }
  // Adds one trickled remote candidate (RTCIceCandidateInit JSON); empty text adds none.
  virtual asio::awaitable<Result<void>> add_remote_candidate(std::string json) {
    (void)json;
    co_return Result<void>{};
  }
  virtual LocalCandidatePoll next_local_candidate() {
    return LocalCandidatePoll{std::nullopt, true};
  }
  // Returns once the data channel is open; fails with "WebRTC connection closed: " and
  // the reason when the connection closes first.
  virtual asio::awaitable<Result<void>> wait_send_gate() { co_return Result<void>{}; }
  // None while no pair is selected.
  virtual asio::awaitable<std::optional<WebRtcCandidatePair>> selected_candidate_pair() {
    co_return std::nullopt;
  }
  // The "fingerprint" attribute of the chosen description (session level, else the
  // application section); "PeerConnection description is not set" without one.
  virtual asio::awaitable<Result<std::string>> dtls_fingerprint(DescriptionSide side) {
    (void)side;
    co_return fail("PeerConnection description is not set");
  }
};

class ConnStream {
 public:
  using Variant = std::variant<std::unique_ptr<TcpTransport>, std::unique_ptr<WebSocketTransport>,
                               std::unique_ptr<WebRtcStream>>;

  explicit ConnStream(std::unique_ptr<TcpTransport> t);
  explicit ConnStream(std::unique_ptr<WebSocketTransport> t);
  explicit ConnStream(std::unique_ptr<WebRtcStream> t);
  ConnStream(ConnStream&&) noexcept;
  ConnStream& operator=(ConnStream&&) noexcept;
  ~ConnStream();  // drop_stream

  TcpTransport* tcp() noexcept;
  WebSocketTransport* websocket() noexcept;
  WebRtcStream* webrtc() noexcept;
  // The key of a TCP or WebSocket stream (null for WebRTC).
  std::optional<StreamKey>* stream_key() noexcept;
  void set_send_timeout_ms(std::uint64_t ms);
  // The largest payload taken from now on: a frame on TCP and WebRTC, a message on
  // WebSocket. One over it fails the receive and ends the stream.
  void set_max_frame_len(std::size_t n);
  std::size_t max_frame_len() noexcept;
  // The connection's strand (null for WebRTC, which runs on a runtime of its own):
  // tasks that use the stream belong there; the stream functions move there anyway.
  asio::any_io_executor executor() noexcept;

 private:
  void drop() noexcept;
  Variant v_;
};

// Waits for the next payload (nullopt: end of stream).
asio::awaitable<Result<Frame>> stream_poll_next(ConnStream& s);
// The same bounded by `deadline`; a payload already buffered wins over an expired
// deadline, and a payload that arrives as the deadline fires is delivered, never
// dropped. Time-out: "deadline has elapsed".
asio::awaitable<Result<Frame>> stream_next_budgeted(ConnStream& s,
                                                    std::chrono::steady_clock::time_point deadline);
// Sends one payload as one frame / message (sealed when a key is installed).
asio::awaitable<Result<void>> stream_send_bytes(ConnStream& s,
                                                std::span<const std::uint8_t> payload);

// A message that serialises itself (every generated protobuf message does).
template <class M>
concept SerializableMessage = requires(const M& m, std::string* out) {
  { m.SerializeToString(out) } -> std::convertible_to<bool>;
};

template <SerializableMessage M>
asio::awaitable<Result<void>> stream_send_msg(ConnStream& s, const M& msg) {
  std::string bytes;
  if (!msg.SerializeToString(&bytes)) co_return fail("failed to serialize message");
  co_return co_await stream_send_bytes(
      s, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size()));
}

// Installs `session_key` on the stream by the transcript's negotiated version; the key
// is wiped on refusal, and after use.
[[nodiscard]] Result<void> set_key_for_version(ConnStream& s, Key32& session_key, bool role,
                                               const KeyTranscript& transcript);

// ---- WebRTC connect hook ----

// The connector takes the endpoint text (remote endpoint: this side answers; text that
// decodes to nothing: this side offers), the send time-out, relay-only and want-media.
using WebRtcConnector = std::function<asio::awaitable<Result<std::unique_ptr<WebRtcStream>>>(
    std::string endpoint, std::uint64_t timeout_ms, bool relay_only, bool want_media)>;
// Installed by the WebRTC transport; without one, connects fail with
// "WebRTC I/O runtime unavailable".
void set_webrtc_connector(WebRtcConnector c);
asio::awaitable<Result<ConnStream>> webrtc_stream_connect(std::string endpoint,
                                                          std::uint64_t timeout_ms,
                                                          bool relay_only = false,
                                                          bool want_media = false);

}  // namespace jvq_common

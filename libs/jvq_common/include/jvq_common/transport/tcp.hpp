#pragma once
// The framed TCP carrier of ConnStream over a byte stream (a TCP socket or a tunnel),
// and TCP connection set-up: reusable bound sockets, connects under a time-out, the
// direct framed connection, and address-text splitting.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/transport/carrier.hpp"
#include "jvq_common/transport/conn_stream.hpp"
#include "jvq_common/transport/stream_key.hpp"

namespace jvq_common {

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

// One framed TCP connection: the carrier of ConnStream over a ByteStream.
class TcpTransport final : public Carrier {
 public:
  static constexpr std::size_t kInitialBuffer = 8 * 1024;

  TcpTransport(std::unique_ptr<ByteStream> socket, tcp::endpoint local_addr,
               std::size_t max_frame_len = FrameCodec::kDefaultMaxFrameLen);
  ~TcpTransport() override;

  asio::awaitable<Result<Frame>> poll_next() override;
  // A payload that can be delivered without reading the socket, if any.
  std::optional<Result<Frame>> poll_buffered() override;
  asio::awaitable<Result<void>> send_bytes(std::span<const std::uint8_t> payload) override;
  // Written into the connection's one write buffer, after the frame's header, and sealed
  // there.
  asio::awaitable<Result<void>> send_written(std::size_t size,
                                             std::function<void(std::uint8_t*)> write) override;

  const tcp::endpoint& local_addr() const { return local_addr_; }
  std::optional<StreamKey>& stream_key() { return stream_key_; }
  std::uint64_t send_timeout_ms() const { return send_timeout_ms_; }
  void set_send_timeout_ms(std::uint64_t ms) override { send_timeout_ms_ = ms; }
  std::size_t max_frame_len() const override { return codec_.max_frame_len(); }
  void set_max_frame_len(std::size_t n) override { codec_.set_max_frame_len(n); }
  ByteStream& socket() { return *socket_; }
  void close() noexcept;

  std::optional<StreamKey>* key_slot() noexcept override { return &stream_key_; }
  asio::any_io_executor executor() const override { return socket_->get_executor(); }
  // Kind Tcp, this end's address.
  ConnectionInfo connection_info() const override;

 private:
  std::optional<Result<Frame>> decode_step();
  asio::awaitable<Result<void>> write_out();
  // Writes the frame in the write buffer out, within the send time-out.
  asio::awaitable<Result<void>> send_frame_written();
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

// ---- Connection set-up ----

// Unconnected TCP socket bound to `local` with SO_REUSEPORT and SO_REUSEADDR, on a new
// strand of `ex` (the connection's strand).
[[nodiscard]] Result<tcp::socket> new_reuse_socket(const asio::any_io_executor& ex,
                                                   const tcp::endpoint& local);

// The unspecified address (0.0.0.0 or ::, port 0) of `peer`'s family.
tcp::endpoint unspecified_like(const tcp::endpoint& peer);

// Connects a fresh reusable socket bound to `local` to `target` within `timeout_ms`;
// TCP_NODELAY on.
asio::awaitable<Result<tcp::socket>> connect_tcp_timeout(std::uint64_t timeout_ms,
                                                         tcp::endpoint local, tcp::endpoint target);

// The address an IPv4 or IPv6 literal names, else nothing (a name to look up).
std::optional<asio::ip::address> address_literal(const std::string& host);

// Resolves `host`/`port` asynchronously, abandoning the look-up after `timeout_ms`. An
// address literal is answered at once.
asio::awaitable<Result<std::vector<tcp::endpoint>>> resolve_host(std::string host,
                                                                 std::uint16_t port,
                                                                 std::uint64_t timeout_ms);

// Splits "host:port" or "[v6]:port" for resolution (host without brackets).
std::optional<std::pair<std::string, std::uint16_t>> split_socket_target(std::string_view target);

// Direct framed TCP connection to "host:port": every resolved address in turn, each
// within `timeout_ms`; "Failed to connect to <target>" when none answers.
asio::awaitable<Result<ConnStream>> connect_framed_tcp(std::string target,
                                                       std::optional<tcp::endpoint> local,
                                                       std::uint64_t timeout_ms);

// "host:port" or "[v6]:port" with a positive port, else nothing.
std::optional<std::pair<std::string, std::int32_t>> parse_host_port(std::string_view text);
bool is_ipv6_with_port(std::string_view text);

// Decimal text of a socket address: a.b.c.d:port or [v6]:port.
std::string endpoint_text(const tcp::endpoint& ep);

}  // namespace jvq_common

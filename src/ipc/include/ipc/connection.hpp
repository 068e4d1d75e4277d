#pragma once
// One local IPC connection: a Unix-domain stream socket cut into frames, each frame one
// `Data` as JSON text. The client opens it with a time-out; the server wraps every
// accepted socket in the same type, so send and receive are shared by both ends.
//
//   auto conn = co_await ipc::ipc_connect_user_server("", 1000);
//   co_await ipc::ipc_send(*conn, ipc::Data{ipc::data::Options{}});
//   auto reply = co_await ipc::ipc_next_timeout(*conn, 1000);  // message, none, or error
#include <sys/types.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ipc/data.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/bytes_codec.hpp"

namespace ipc {

namespace asio = boost::asio;
using UnixSocket = asio::local::stream_protocol::socket;
using jvq_common::Result;

// What the kernel recorded about the other end when the connection was made.
struct PeerCredentials {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::int32_t pid = 0;  // 0 when the kernel could not name the process
};

// Largest frame payload an IPC connection accepts (16 MiB). The largest messages the
// system writes are file blocks and read results, whose bytes go as JSON arrays of
// decimal numbers, up to 4 characters a byte: a 1 MiB block is about 4 MiB of text, and
// a state answer listing thousands of jobs stays below that. A header announcing more
// fails the receive with "Too big packet" and the connection is dropped, so a peer can
// no longer make the other end buffer up to 1 GiB for one frame.
inline constexpr std::size_t kIpcMaxFrameLen = 16u << 20;

class IpcConnection {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  // Before a new frame is added, a write buffer holding this much is written out first.
  static constexpr std::size_t kFlushThreshold = 8192;

  explicit IpcConnection(UnixSocket socket);
  IpcConnection(IpcConnection&&) noexcept = default;
  IpcConnection& operator=(IpcConnection&&) noexcept = default;

  // Serialises and writes one message; completes when the frame is in the socket.
  asio::awaitable<Result<void>> send(const Data& message);
  // Writes `payload` as one frame, whatever it holds (also used to relay raw frames).
  asio::awaitable<Result<void>> send_frame(std::span<const std::uint8_t> payload);
  // The next message; nullopt for a frame that does not decode (the connection stays
  // usable); an error when the stream ended or failed.
  asio::awaitable<Result<std::optional<Data>>> next();
  // The same bounded by a time-out; bytes already read stay buffered.
  asio::awaitable<Result<std::optional<Data>>> next_timeout(std::uint64_t timeout_ms);
  // The next frame's payload as it is, whatever it holds, in place of what `into` held
  // (its capacity is kept): the raw part that follows a message announcing it.
  asio::awaitable<Result<void>> next_raw(std::vector<std::uint8_t>& into);

  // Storage for the raw parts that travel beside automation requests and answers, kept
  // from one request to the next: a transfer's chunks take no new buffer each. Used by
  // the one task serving the connection.
  struct RawParts {
    std::vector<std::uint8_t> in, out;
  };
  RawParts& raw_parts() { return raw_parts_; }

  // SO_PEERCRED of the socket; nullopt when the call fails.
  std::optional<PeerCredentials> peer_credentials() const;
  int native_handle() { return socket_.native_handle(); }
  UnixSocket& socket() { return socket_; }
  void close() noexcept;

  // With a time-out set, a frame must be complete that long after its first byte was
  // read, or the receive fails with "incomplete frame timed out". Waiting between whole
  // frames is never bounded by it. Zero (the default): no time-out.
  void set_partial_frame_timeout(std::chrono::milliseconds t) { partial_frame_timeout_ = t; }

  // Bytes reserved by the read buffer (tests check that a large announced frame does
  // not reserve it all up front).
  std::size_t read_buffer_capacity() const { return read_buf_.size() + read_buf_.spare(); }

 private:
  asio::awaitable<Result<void>> flush();
  // Writes what the socket takes of one frame at once and queues the rest; true when
  // all of it went.
  Result<bool> write_frame_now(std::span<const std::uint8_t> payload);
  // The next frame: its payload cut off the receive buffer, or, when the whole frame
  // lies at the front of the buffer, its header and payload length, to be read in place.
  using InPlace = std::pair<std::size_t, std::size_t>;
  asio::awaitable<Result<std::variant<jvq_common::ByteBuf, InPlace>>> next_frame();

  UnixSocket socket_;
  jvq_common::ByteBuf read_buf_;
  jvq_common::ByteBuf write_buf_;
  jvq_common::FrameCodec codec_;
  bool eof_ = false;
  std::chrono::milliseconds partial_frame_timeout_{0};
  // When the frame now being read must be complete; none between frames.
  std::optional<std::chrono::steady_clock::time_point> frame_deadline_;
  RawParts raw_parts_;
};

// Connects to the socket at `path` within `timeout_ms`. A path with a NUL byte or longer
// than 103 bytes fails at once; time-out: "deadline has elapsed".
asio::awaitable<Result<IpcConnection>> ipc_connect_with_timeout(std::string path,
                                                                std::uint64_t timeout_ms);

// What a client checks before it trusts a socket: the directory that holds it must be
// a real directory of `dir_owner` without any of `forbidden_dir_bits`, and the process
// that accepted must run as one of `peer_uids`.
struct IpcClientCheck {
  std::uint32_t dir_owner = 0;
  mode_t forbidden_dir_bits = 077;
  std::vector<std::uint32_t> peer_uids;
};

// The check for a channel of this process's effective user: its own private
// directory (or root's shared service directory for a protected postfix), and a peer
// running as this user or as root.
IpcClientCheck ipc_client_check_for(std::string_view postfix);

// Connects like ipc_connect_with_timeout after checking the socket's directory, then
// checks the peer; a refused directory or peer closes the connection with an error.
asio::awaitable<Result<IpcConnection>> ipc_connect_checked(std::string path, IpcClientCheck check,
                                                           std::uint64_t timeout_ms);

// The channel `postfix` of the effective user (ipc_path), with ipc_client_check_for.
asio::awaitable<Result<IpcConnection>> ipc_connect_user_server(std::string postfix,
                                                               std::uint64_t timeout_ms);

asio::awaitable<Result<void>> ipc_send(IpcConnection& conn, const Data& message);
asio::awaitable<Result<std::optional<Data>>> ipc_next(IpcConnection& conn);
asio::awaitable<Result<std::optional<Data>>> ipc_next_timeout(IpcConnection& conn,
                                                              std::uint64_t timeout_ms);

// The peer's user id as the socket reports it.
std::optional<std::uint32_t> ipc_peer_uid(const IpcConnection& conn);

// The options of this user's host agent, stored locally (set_options) and returned;
// the local options when the agent cannot be asked or answers anything else.
asio::awaitable<StringMap> fetch_user_options_over_ipc();

// The login name of the effective user, or "Unknown".
std::string current_username();
// The third column of the first line of `ls <flag> /dev/console` that has three; empty
// when ls cannot run or no line has three columns.
std::string console_user_from_ls(std::string_view flag);
// The same column picked out of given ls output.
std::string third_ls_column(std::string_view ls_output);

}  // namespace ipc

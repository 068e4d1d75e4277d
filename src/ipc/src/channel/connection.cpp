#include "ipc/connection.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include "channel/errno_text.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/platform.hpp"
#include "jvq_common/transport/send_now.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "log_target.hpp"

extern char** environ;

namespace ipc {

using Buf = jvq_common::ByteBuf;
using jvq_common::Error;
using jvq_common::ErrorKind;
using jvq_common::fail;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Reads are at least this large, so a stream of small frames needs few calls.
constexpr std::size_t kMinRead = 4096;

// Undoes the speculative extension of the read buffer when a read ends in any way,
// also when the waiting coroutine is abandoned.
struct ReadExtension {
  Buf& buf;
  std::size_t keep;
  ~ReadExtension() { buf.truncate(keep); }
};

[[nodiscard]] Result<void> check_socket_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos)
    return fail(ErrorKind::InvalidInput, "ipc socket path contains a NUL byte");
  if (path.size() > kMaxSocketPath)
    return fail(ErrorKind::InvalidInput, "ipc socket path is too long: " + std::string(path));
  return {};
}

asio::awaitable<Result<IpcConnection>> connect_now(std::string path) {
  auto ex = co_await asio::this_coro::executor;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) co_return fail(ErrorKind::Io, errno_text(errno));
  UnixSocket socket(ex);
  boost::system::error_code ec;
  socket.assign(asio::local::stream_protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    co_return fail(ErrorKind::Io, ec.message());
  }
  auto [cec] =
      co_await socket.async_connect(asio::local::stream_protocol::endpoint(path), use_tuple);
  if (cec) co_return fail(ErrorKind::Io, cec.message());
  co_return IpcConnection(std::move(socket));
}

[[nodiscard]] Result<void> check_socket_dir(const std::string& path, const IpcClientCheck& check) {
  std::string dir = std::filesystem::path(path).parent_path().string();
  if (dir.empty()) return fail(ErrorKind::InvalidInput, "invalid ipc path: " + path);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return fail(ErrorKind::Io,
                "ipc socket directory unavailable: " + dir + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode))
    return fail(ErrorKind::Io, "unsafe ipc socket directory (not a directory): " + dir);
  if (st.st_uid != check.dir_owner)
    return fail(ErrorKind::Io, "unsafe ipc socket directory owner, expected uid " +
                                   std::to_string(check.dir_owner) + ", got " +
                                   std::to_string(st.st_uid) + ": " + dir);
  if ((st.st_mode & check.forbidden_dir_bits) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return fail(ErrorKind::Io,
                std::string("unsafe ipc socket directory mode ") + mode + ": " + dir);
  }
  return {};
}

}  // namespace

IpcConnection::IpcConnection(UnixSocket socket)
    : socket_(std::move(socket)), codec_(kIpcMaxFrameLen) {
  read_buf_.reserve_more(kBufferSize);
  write_buf_.reserve_more(kBufferSize);
  // The reactor is asked to watch for write space as well, for the life of the socket
  // (it keeps write interest once asked; this wait itself ends at once). A blocked read
  // is woken by the kernel as soon as the peer takes what this end sent; a reactor that
  // watches for input only sleeps on until the answer arrives and then pays the whole
  // wake-up, tens of microseconds on a virtual CPU. So a receiver waiting for an answer
  // wakes early, as a blocked read does, for one more wake-up per frame the peer reads.
  if (socket_.is_open())
    socket_.async_wait(UnixSocket::wait_write, [](boost::system::error_code) {});
}

void IpcConnection::close() noexcept {
  boost::system::error_code ec;
  socket_.close(ec);
}

std::optional<PeerCredentials> IpcConnection::peer_credentials() const {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  int fd = const_cast<UnixSocket&>(socket_).native_handle();
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return std::nullopt;
  return PeerCredentials{static_cast<std::uint32_t>(cred.uid), static_cast<std::uint32_t>(cred.gid),
                         static_cast<std::int32_t>(cred.pid)};
}

asio::awaitable<Result<void>> IpcConnection::flush() {
  // Written at once while the socket takes the bytes (send_now); only the rest waits.
  while (!write_buf_.empty()) {
    auto sent = jvq_common::send_now(socket_.native_handle(), write_buf_.span());
    if (!sent) co_return fail(ErrorKind::Io, errno_text(sent.error()));
    if (*sent == 0) break;
    write_buf_.consume(*sent);
  }
  while (!write_buf_.empty()) {
    auto [ec, n] = co_await socket_.async_write_some(
        asio::buffer(write_buf_.data(), write_buf_.size()), use_tuple);
    if (ec) co_return fail(ErrorKind::Io, ec.message());
    if (n == 0) co_return fail(ErrorKind::Io, "failed to write frame to transport");
    write_buf_.consume(n);
  }
  co_return Result<void>{};
}

Result<bool> IpcConnection::write_frame_now(std::span<const std::uint8_t> payload) {
  const std::size_t n = payload.size();
  const std::size_t h = jvq_common::frame_header_len(n);
  if (!write_buf_.empty() || h == 0) {
    // Queued behind the bytes still waiting (or refused as too long).
    if (auto r = jvq_common::frame_encode(payload, write_buf_); !r)
      return std::unexpected(r.error());
    return false;
  }
  // Nothing waits: the header and the payload go to the socket from where they are,
  // and only what it does not take is copied.
  std::uint8_t header[4];
  jvq_common::frame_write_header(n, header);
  iovec iov[2] = {{header, h}, {const_cast<std::uint8_t*>(payload.data()), n}};
  auto sent = jvq_common::send_now(socket_.native_handle(), std::span<const iovec>(iov, n ? 2 : 1));
  if (!sent) return fail(ErrorKind::Io, errno_text(sent.error()));
  const std::size_t done = *sent;
  if (done == h + n) return true;
  if (done < h) write_buf_.append(header + done, h - done);
  const std::size_t from = done > h ? done - h : 0;
  write_buf_.append(payload.data() + from, n - from);
  return false;
}

asio::awaitable<Result<void>> IpcConnection::send_frame(std::span<const std::uint8_t> payload) {
  if (write_buf_.size() >= kFlushThreshold) {
    auto r = co_await flush();
    if (!r) co_return r;
  }
  auto now = write_frame_now(payload);
  if (!now) co_return std::unexpected(now.error());
  if (*now) co_return Result<void>{};
  co_return co_await flush();
}

asio::awaitable<Result<void>> IpcConnection::send(const Data& message) {
  const std::string json = encode_ipc_data(message);
  co_return co_await send_frame(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
}

asio::awaitable<Result<std::variant<Buf, IpcConnection::InPlace>>> IpcConnection::next_frame() {
  for (;;) {
    // A part of a frame, or a header announcing more than the limit, is left to the
    // codec, which keeps the state and reports.
    if (auto at = codec_.whole_frame_at(read_buf_)) {
      frame_deadline_.reset();
      co_return *at;
    }
    auto frame = codec_.decode(read_buf_);
    if (!frame) co_return std::unexpected(frame.error());
    if (*frame) {
      frame_deadline_.reset();
      co_return std::move(**frame);
    }
    if (eof_) {
      if (read_buf_.empty() && !codec_.pending_payload())
        co_return fail(ErrorKind::Io, "reset by the peer");
      co_return fail(ErrorKind::InvalidData, "bytes remaining on stream");
    }
    std::size_t want = kBufferSize;
    if (auto pending = codec_.pending_payload(); pending && *pending > read_buf_.size())
      want =
          std::clamp(*pending - read_buf_.size(), kMinRead, jvq_common::FrameCodec::kReadAheadMax);
    if (read_buf_.spare() < kMinRead) read_buf_.reserve_more(want);
    // Part of a frame is buffered (header bytes or payload): the rest must not take forever.
    const bool partial = !read_buf_.empty() || codec_.pending_payload();
    std::size_t before = read_buf_.size();
    std::size_t room = read_buf_.spare();
    std::uint8_t* p = read_buf_.extend(room);
    ReadExtension guard{read_buf_, before};
    boost::system::error_code ec;
    std::size_t n = 0;
    if (partial && partial_frame_timeout_.count() > 0) {
      using namespace asio::experimental::awaitable_operators;
      // Counted from the frame's first byte, not from the last one: a peer sending a
      // byte now and then must still finish the frame in time.
      if (!frame_deadline_)
        frame_deadline_ = std::chrono::steady_clock::now() + partial_frame_timeout_;
      asio::steady_timer timer(socket_.get_executor());
      timer.expires_at(*frame_deadline_);
      auto r = co_await (socket_.async_read_some(asio::buffer(p, room), use_tuple) ||
                         timer.async_wait(use_tuple));
      if (r.index() == 1) co_return fail(ErrorKind::TimedOut, "incomplete frame timed out");
      std::tie(ec, n) = std::get<0>(r);
    } else {
      std::tie(ec, n) = co_await socket_.async_read_some(asio::buffer(p, room), use_tuple);
    }
    guard.keep = before + n;
    if (ec == asio::error::eof) {
      eof_ = true;
      continue;
    }
    if (ec) co_return fail(ErrorKind::Io, ec.message());
    if (n == 0) eof_ = true;
  }
}

asio::awaitable<Result<std::optional<Data>>> IpcConnection::next() {
  auto frame = co_await next_frame();
  if (!frame) co_return std::unexpected(frame.error());
  auto decoded = [&] {
    if (auto* cut = std::get_if<Buf>(&*frame)) return decode_ipc_data(cut->span());
    // Read where it lies in the receive buffer, then dropped from it.
    auto [h, n] = std::get<InPlace>(*frame);
    auto r = decode_ipc_data(std::span<const std::uint8_t>(read_buf_.data() + h, n));
    read_buf_.consume(h + n);
    return r;
  }();
  if (!decoded) co_return std::optional<Data>{};
  co_return std::optional<Data>(std::move(*decoded));
}

asio::awaitable<Result<void>> IpcConnection::next_raw(std::vector<std::uint8_t>& into) {
  auto frame = co_await next_frame();
  if (!frame) co_return std::unexpected(frame.error());
  if (auto* cut = std::get_if<Buf>(&*frame)) {
    into.assign(cut->data(), cut->data() + cut->size());
  } else {
    auto [h, n] = std::get<InPlace>(*frame);
    into.assign(read_buf_.data() + h, read_buf_.data() + h + n);
    read_buf_.consume(h + n);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<std::optional<Data>>> IpcConnection::next_timeout(std::uint64_t timeout_ms) {
  co_return co_await jvq_common::timeout_after_ms(timeout_ms, next());
}

asio::awaitable<Result<IpcConnection>> ipc_connect_with_timeout(std::string path,
                                                                std::uint64_t timeout_ms) {
  auto deadline = jvq_common::deadline_after_ms(timeout_ms);
  if (auto r = check_socket_path(path); !r) co_return std::unexpected(r.error());
  co_return co_await jvq_common::timeout_at(deadline, connect_now(std::move(path)));
}

IpcClientCheck ipc_client_check_for(std::string_view postfix) {
  std::uint32_t me = ::geteuid();
  IpcClientCheck c;
  if (jvq_common::config::is_protected_ipc_postfix(postfix)) {
    // The service's shared directory belongs to root and must stay traversable.
    c.dir_owner = 0;
    c.forbidden_dir_bits = 022;
  } else {
    c.dir_owner = me;
    c.forbidden_dir_bits = 077;
  }
  c.peer_uids = {me};
  if (me != 0) c.peer_uids.push_back(0);
  return c;
}

asio::awaitable<Result<IpcConnection>> ipc_connect_checked(std::string path, IpcClientCheck check,
                                                           std::uint64_t timeout_ms) {
  auto deadline = jvq_common::deadline_after_ms(timeout_ms);
  if (auto r = check_socket_path(path); !r) co_return std::unexpected(r.error());
  if (auto r = check_socket_dir(path, check); !r) co_return std::unexpected(r.error());
  auto conn = co_await jvq_common::timeout_at(deadline, connect_now(path));
  if (!conn) co_return conn;
  auto cred = conn->peer_credentials();
  if (!cred || std::find(check.peer_uids.begin(), check.peer_uids.end(), cred->uid) ==
                   check.peer_uids.end()) {
    conn->close();
    co_return fail(ErrorKind::Io, "Rejected ipc peer " +
                                      (cred ? "uid " + std::to_string(cred->uid)
                                            : std::string("without credentials")) +
                                      " at " + path);
  }
  co_return conn;
}

asio::awaitable<Result<IpcConnection>> ipc_connect_user_server(std::string postfix,
                                                               std::uint64_t timeout_ms) {
  std::string path = jvq_common::config::ipc_path(postfix);
  co_return co_await ipc_connect_checked(std::move(path), ipc_client_check_for(postfix),
                                         timeout_ms);
}

asio::awaitable<Result<void>> ipc_send(IpcConnection& conn, const Data& message) {
  co_return co_await conn.send(message);
}

asio::awaitable<Result<std::optional<Data>>> ipc_next(IpcConnection& conn) {
  co_return co_await conn.next();
}

asio::awaitable<Result<std::optional<Data>>> ipc_next_timeout(IpcConnection& conn,
                                                              std::uint64_t timeout_ms) {
  co_return co_await conn.next_timeout(timeout_ms);
}

std::optional<std::uint32_t> ipc_peer_uid(const IpcConnection& conn) {
  auto cred = conn.peer_credentials();
  if (!cred) return std::nullopt;
  return cred->uid;
}

asio::awaitable<StringMap> fetch_user_options_over_ipc() {
  auto local = [] {
    auto all = jvq_common::config::get_options();
    return StringMap(all.begin(), all.end());
  };
  auto conn = co_await ipc_connect_user_server("", 1000);
  if (!conn) co_return local();
  // (Named, not a temporary: g++ 12 mishandles temporaries inside co_await.)
  const Data ask{data::Options{}};
  if (auto sent = co_await conn->send(ask); !sent) co_return local();
  auto reply = co_await conn->next_timeout(1000);
  if (!reply || !*reply) co_return local();
  auto* options = std::get_if<data::Options>(&**reply);
  if (!options || !options->value) co_return local();
  jvq_common::config::OptionMap stored(options->value->begin(), options->value->end());
  (void)jvq_common::config::set_options(stored);
  co_return std::move(*options->value);
}

std::string current_username() {
  auto name = jvq_common::config::host_system_info()->effective_user_name();
  if (!name) return "Unknown";
  while (!name->empty() && name->back() == '\0') name->pop_back();
  if (name->empty()) return "Unknown";
  return *name;
}

std::string third_ls_column(std::string_view out) {
  std::string text = jvq_common::utf8::to_lossy(out);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto words = jvq_common::utf8::split_white_space(line);
    if (words.size() >= 3) return words[2];
  }
  return {};
}

std::string console_user_from_ls(std::string_view flag) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::string flag_arg(flag);
  std::string prog = "ls", dev = "/dev/console";
  char* argv[] = {prog.data(), flag_arg.data(), dev.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return {};
  }
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > (1u << 20)) break;  // ls of one device prints one line
  }
  ::close(fds[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  return third_ls_column(out);
}

}  // namespace ipc

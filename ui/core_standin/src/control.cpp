#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core_standin/peer_layer.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"

namespace core_standin {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using nlohmann::json;

namespace {

constexpr std::size_t kDefaultCallsShown = 100;

json error_reply(std::string message) { return json{{"error", std::move(message)}}; }

const std::string* text_member(const json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// An event given as a JSON object travels as its text; a text as itself.
std::optional<std::string> event_text(const json& doc) {
  auto it = doc.find("event");
  if (it == doc.end()) return std::nullopt;
  if (it->is_object()) return it->dump();
  if (it->is_string()) return it->get<std::string>();
  return std::nullopt;
}

}  // namespace

json run_control_command(StandinCore& core, std::string_view line) {
  // The JSON reader stops at a NUL as at the end: what follows would go unread.
  if (line.find('\0') != std::string_view::npos) return error_reply("command holds a NUL byte");
  auto parsed = jvq_common::json::parse_value(line);
  if (!parsed || !parsed->is_object()) return error_reply("command is not a JSON object");
  const json& doc = *parsed;
  const std::string* cmd = text_member(doc, "cmd");
  if (!cmd) return error_reply("command has no text \"cmd\"");
  if (*cmd == "global") {
    const std::string* app_type = text_member(doc, "app_type");
    auto event = event_text(doc);
    if (!app_type || !event)
      return error_reply("global needs a text \"app_type\" and an \"event\"");
    if (!core.push_global(*app_type, *event))
      return error_reply(fmt::format("no global stream of \"{}\"", *app_type));
    return json{{"ok", true}};
  }
  if (*cmd == "session") {
    const std::string* id = text_member(doc, "session_id");
    auto event = event_text(doc);
    if (!id || !event) return error_reply("session needs a text \"session_id\" and an \"event\"");
    auto uuid = jvq_common::Uuid::parse(*id);
    if (!uuid) return error_reply(fmt::format("session_id: {}", uuid.error().message));
    std::string bytes(uuid->bytes.begin(), uuid->bytes.end());
    ui_abi::Value item{ui_abi::Array{ui_abi::Value{std::int32_t{0}}, ui_abi::Value{*event}}};
    if (!core.push_session(bytes, std::move(item)))
      return error_reply(fmt::format("no session stream {}", *id));
    return json{{"ok", true}};
  }
  if (*cmd == "calls") {
    std::size_t last = kDefaultCallsShown;
    if (auto it = doc.find("last"); it != doc.end()) {
      if (!it->is_number_unsigned()) return error_reply("\"last\" is not a count");
      last = it->get<std::size_t>();
    }
    auto entries = core.calls().entries();
    json calls = json::array();
    for (std::size_t i = entries.size() > last ? entries.size() - last : 0; i < entries.size(); ++i)
      calls.push_back(
          {{"op", entries[i].op}, {"args", entries[i].args}, {"window", entries[i].window}});
    return json{{"ok", true}, {"calls", std::move(calls)}};
  }
  if (auto reply = core.control(*cmd, doc)) return *reply;
  return error_reply(fmt::format("unknown command \"{}\"", *cmd));
}

struct ControlServer::Impl {
  Impl(StandinCore& c, std::filesystem::path p, Options o)
      : core(c), path(std::move(p)), options(o), acceptor(c.runtime().executor()) {}
  StandinCore& core;
  std::filesystem::path path;
  Options options;
  local::acceptor acceptor;
  std::atomic<std::size_t> connections{0};
};

namespace {

asio::awaitable<void> write_line(local::socket& socket, const json& reply) {
  std::string out = reply.dump() + "\n";
  co_await asio::async_write(socket, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
}

// One connection on its strand: the socket, its idle timer and its place among the
// connections, given back before the socket closes so that a client who saw the close
// finds the place free.
struct Connection {
  Connection(local::socket s, std::atomic<std::size_t>& count)
      : socket(std::move(s)), idle(socket.get_executor()), connections(count) {}
  local::socket socket;
  asio::steady_timer idle;
  std::atomic<std::size_t>& connections;
  bool closed = false;
  void close() {
    if (closed) return;
    closed = true;
    connections.fetch_sub(1);
    boost::system::error_code ignored;
    socket.close(ignored);
    idle.cancel();
  }
};

// Closes the connection once no command came for the idle time; each command moves the
// deadline, which wakes this wait early.
asio::awaitable<void> watch_idle(std::shared_ptr<Connection> c) {
  while (!c->closed) {
    co_await c->idle.async_wait(asio::as_tuple(asio::use_awaitable));
    if (c->closed) co_return;
    if (c->idle.expiry() <= asio::steady_timer::clock_type::now()) c->close();
  }
}

asio::awaitable<void> serve_lines(StandinCore& core, std::shared_ptr<Connection> c,
                                  std::chrono::milliseconds idle) {
  local::socket& socket = c->socket;
  struct ucred cred {};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
      len != sizeof cred) {
    co_await write_line(socket, error_reply("peer credentials unavailable"));
    co_return;
  }
  if (auto ok = check_control_peer(static_cast<std::uint32_t>(cred.uid),
                                   static_cast<std::uint32_t>(::geteuid()));
      !ok) {
    JVQ_WARN(kTarget, "control connection refused: {}", ok.error().message);
    co_await write_line(socket, error_reply(ok.error().message));
    co_return;
  }
  c->idle.expires_after(idle);
  asio::co_spawn(socket.get_executor(), watch_idle(c), asio::detached);
  std::string buffer;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(
        socket, asio::dynamic_buffer(buffer, ControlServer::kMaxLine + 1), '\n',
        asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::not_found) {
      // A line over the limit ends the connection: what follows is not a command.
      co_await write_line(socket, error_reply(fmt::format("command longer than {} bytes",
                                                          ControlServer::kMaxLine)));
      co_return;
    }
    if (ec || c->closed) co_return;
    c->idle.expires_after(idle);
    std::string line = buffer.substr(0, n - 1);
    buffer.erase(0, n);
    json reply = run_control_command(core, line);
    co_await write_line(socket, reply);
  }
}

asio::awaitable<void> serve(std::shared_ptr<ControlServer::Impl> impl,
                            std::shared_ptr<Connection> c) {
  co_await serve_lines(impl->core, c, impl->options.idle);
  c->close();
}

asio::awaitable<void> accept_loop(std::shared_ptr<ControlServer::Impl> impl) {
  for (;;) {
    auto [ec, socket] = co_await impl->acceptor.async_accept(
        asio::make_strand(impl->acceptor.get_executor()), asio::as_tuple(asio::use_awaitable));
    if (ec == asio::error::operation_aborted || !impl->acceptor.is_open()) co_return;
    if (ec) continue;  // that client is gone; the next one is served
    auto executor = socket.get_executor();
    if (impl->connections.fetch_add(1) >= ControlServer::kMaxConnections) {
      impl->connections.fetch_sub(1);
      asio::co_spawn(
          executor,
          [](local::socket s) -> asio::awaitable<void> {
            co_await write_line(s, error_reply("too many control connections"));
          }(std::move(socket)),
          asio::detached);
      continue;
    }
    auto c = std::make_shared<Connection>(std::move(socket), impl->connections);
    asio::co_spawn(executor, serve(impl, std::move(c)), asio::detached);
  }
}

// Whether a server answers on the socket at `path`: a refused connection means the file
// was left by a run that has ended.
bool answers(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  // A listener whose queue is full answers too, only later.
  const bool busy = !connected && (errno == EAGAIN || errno == EINPROGRESS);
  ::close(fd);
  return connected || busy;
}

}  // namespace

jvq_common::Result<std::unique_ptr<ControlServer>> ControlServer::start(
    StandinCore& core, const std::filesystem::path& socket_path, Options options) {
  auto fail = [&](std::string_view why) {
    return jvq_common::fail(fmt::format("control socket {}: {}", socket_path.string(), why));
  };
  if (socket_path.string().size() >= sizeof(sockaddr_un::sun_path)) return fail("path too long");
  if (auto dir = jvq_common::fs::ensure_private_dir(socket_path.parent_path()); !dir)
    return fail(dir.error().message);
  // A socket left by an earlier run is replaced; a live one and anything else under that
  // name are kept.
  struct stat st {};
  if (::lstat(socket_path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return fail("exists and is not a socket");
    if (answers(socket_path)) return fail("in use");
    ::unlink(socket_path.c_str());
  }
  auto impl = std::make_shared<Impl>(core, socket_path, options);
  boost::system::error_code ec;
  impl->acceptor.open(local(), ec);
  if (!ec) impl->acceptor.bind(local::endpoint(socket_path.string()), ec);
  if (!ec && ::chmod(socket_path.c_str(), 0600) != 0)
    ec.assign(errno, boost::system::system_category());
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail(ec.message());
  asio::co_spawn(impl->acceptor.get_executor(), accept_loop(impl), asio::detached);
  return std::make_unique<ControlServer>(impl);
}

ControlServer::~ControlServer() { stop(); }

void ControlServer::stop() {
  if (stopped_) return;
  stopped_ = true;
  auto impl = impl_;
  asio::post(impl->acceptor.get_executor(), [impl] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
  ::unlink(impl_->path.c_str());
}

jvq_common::Result<std::unique_ptr<StandinProcess>> start_standin_from_environment(
    ProcessRole role) {
  const char* file = std::getenv("QUILLON_STANDIN_SCENARIO");
  auto scenario = file && *file ? load_scenario(file) : Scenario{.flags = {}, .peers = default_peers(), .faults = {}};
  if (!scenario) return std::unexpected(scenario.error());
  auto process = std::make_unique<StandinProcess>();
  process->core = std::make_unique<StandinCore>(std::move(*scenario), role);
  if (const char* socket = std::getenv("QUILLON_STANDIN_CONTROL"); socket && *socket) {
    auto control = ControlServer::start(*process->core, socket);
    if (!control) return std::unexpected(control.error());
    process->control = std::move(*control);
  }
  process->core->install();
  return process;
}

}  // namespace core_standin

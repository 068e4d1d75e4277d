#include "automation_host/agent_link.hpp"

#include <sys/socket.h>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <optional>
#include <utility>

#include "automation_host/json_util.hpp"
#include "ipc/connection.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace automation_host {

namespace asio = boost::asio;
using jvq_common::fail;
using nlohmann::json;

namespace {

constexpr std::string_view kNoAnswer =
    "Quillon background user process did not answer automation settings";

struct Refused {};

}  // namespace

// One connection to the host agent. It holds no strand: a call in flight may outlive
// the link's executor (a session's strand of a context that ends later), and a strand
// of an ended context cannot be let go.
struct HostAgentLink::Kept {
  std::optional<ipc::IpcConnection> conn;
};

namespace {

bool is_strand(const asio::any_io_executor& ex) {
  return ex.target<asio::strand<asio::any_io_executor>>() ||
         ex.target<asio::strand<asio::io_context::executor_type>>();
}

bool same_context(const asio::any_io_executor& a, const asio::any_io_executor& b) {
  return &asio::query(a, asio::execution::context) == &asio::query(b, asio::execution::context);
}

// Whether a kept connection can carry another method: the host agent has not closed
// it, and nothing unasked waits on it.
bool still_open(ipc::IpcConnection& conn) {
  std::uint8_t byte = 0;
  const ssize_t n = ::recv(conn.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Sends the request's text and its raw part in a frame of its own.
asio::awaitable<Result<void>> send_request(ipc::IpcConnection& conn, const ipc::Data& message,
                                           std::span<const std::uint8_t> raw) {
  if (auto sent = co_await conn.send(message); !sent) co_return sent;
  if (raw.empty()) co_return Result<void>{};
  co_return co_await conn.send_frame(raw);
}

// The answer's text and the raw part after it.
asio::awaitable<Result<RemoteAnswer>> receive_answer(ipc::IpcConnection& conn) {
  auto next = co_await conn.next();
  if (!next) co_return std::unexpected(next.error());
  const auto* answer = *next ? std::get_if<ipc::data::AutomationControl>(&**next) : nullptr;
  if (!answer) co_return fail(std::string(kNoAnswer));
  auto value = detail::parse_json(answer->value);
  if (!value) co_return std::unexpected(value.error());
  if (const std::string* error = detail::string_member(*value, "error")) {
    // A refusal of the host agent: the connection stays in step.
    jvq_common::Error refused(jvq_common::ErrorKind::Other, *error);
    refused.detail = Refused{};
    co_return std::unexpected(std::move(refused));
  }
  const auto length = detail::unsigned_member(*value, "raw_length");
  if (!value->contains("result") || !length)
    co_return fail("the host agent's answer lacks result or raw_length");
  RemoteAnswer out{std::move((*value)["result"]), {}};
  if (*length > 0) {
    if (auto r = co_await conn.next_raw(out.raw); !r) co_return std::unexpected(r.error());
    if (out.raw.size() != *length)
      co_return fail("the host agent's raw part does not have its announced length");
  }
  co_return out;
}

// Runs on a strand, the connection's only while this runs. A connection opened in
// another execution context is not reused: its socket belongs to that context, which
// may end before this one. A transport failure drops the connection; a refusal of the
// host agent keeps it.
asio::awaitable<Result<RemoteAnswer>> exchange(HostAgentLink::Kept& kept, json request,
                                               std::span<const std::uint8_t> raw,
                                               HostAgentLink::Limits limits) {
  const ipc::Data message =
      ipc::data::AutomationControl{request.dump(-1, ' ', false, json::error_handler_t::replace)};
  asio::any_io_executor here = co_await asio::this_coro::executor;
  bool reused =
      kept.conn && same_context(kept.conn->socket().get_executor(), here) && still_open(*kept.conn);
  if (!reused) kept.conn.reset();
  for (;;) {
    if (!kept.conn) {
      auto conn = co_await ipc::ipc_connect_user_server("", limits.connect_ms);
      if (!conn)
        co_return jvq_common::fail_with_cause(std::string(kDeviceAgentUnavailable), conn.error());
      kept.conn.emplace(std::move(*conn));
    }
    auto sent = co_await jvq_common::timeout_after_ms(limits.answer_ms,
                                                      send_request(*kept.conn, message, raw));
    if (sent) break;
    kept.conn.reset();
    // The host agent closed a kept connection before it had the whole method (it
    // restarted): once more on a new one. A new connection that fails is the answer.
    if (!reused) co_return std::unexpected(sent.error());
    reused = false;
  }
  // From here on the host agent may have acted on the method: no second try.
  auto answer = co_await jvq_common::timeout_after_ms(limits.answer_ms, receive_answer(*kept.conn));
  if (answer || answer.error().detail_as<Refused>()) co_return answer;
  kept.conn.reset();
  co_return jvq_common::fail_with_cause(std::string(kDeviceAgentUnavailable), answer.error());
}

}  // namespace

HostAgentLink::HostAgentLink(asio::any_io_executor executor, Limits limits)
    : executor_(std::move(executor)), limits_(limits) {}

HostAgentLink::~HostAgentLink() = default;

std::unique_ptr<HostAgentLink::Kept> HostAgentLink::take() {
  std::lock_guard lock(mu_);
  if (idle_.empty()) return std::make_unique<Kept>();
  auto kept = std::move(idle_.back());
  idle_.pop_back();
  return kept;
}

void HostAgentLink::give_back(std::unique_ptr<Kept> kept) {
  if (!kept->conn) return;
  std::lock_guard lock(mu_);
  // Beyond the bound (more methods at once than that), the connection closes.
  if (!closed_ && idle_.size() < limits_.kept) idle_.push_back(std::move(kept));
}

void HostAgentLink::close() {
  std::vector<std::unique_ptr<Kept>> idle;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle.swap(idle_);
  }
}

asio::awaitable<Result<RemoteAnswer>> HostAgentLink::call(job_store::GrantInfo grant,
                                                          std::string method, json params,
                                                          std::span<const std::uint8_t> raw) {
  json request = remote_method_request(grant, method, params, raw.size());
  auto kept = take();
  // A caller on a strand (a session's) has the exchange run right there, so a chunk
  // reaches the host agent and its answer comes back without a hop to the link's own
  // strand and back. The connection is this call's alone until it goes back.
  // Elsewhere, on a strand of the link's executor made for this call alone.
  asio::any_io_executor here = co_await asio::this_coro::executor;
  asio::any_io_executor where = is_strand(here) ? here : asio::make_strand(executor_);
  auto exchanged = jvq_common::on_strand(where, exchange(*kept, std::move(request), raw, limits_));
  auto answer = co_await std::move(exchanged);
  give_back(std::move(kept));
  co_return answer;
}

}  // namespace automation_host

#include "cm_session/cm_session_double.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <stdexcept>

#include "ipc/connection.hpp"
#include "testing/asio_run.hpp"

namespace quillon_testing {

namespace asio = boost::asio;

namespace {
constexpr const char* kCmChannel = "_cm";
constexpr std::chrono::seconds kSendLimit{10};
}  // namespace

CmSessionDouble::CmSessionDouble(std::chrono::milliseconds connect_limit) {
  auto conn = run_async(io_, ipc::ipc_connect_user_server(kCmChannel, static_cast<std::uint64_t>(connect_limit.count())),
                        connect_limit + std::chrono::seconds(1));
  if (!conn) throw std::runtime_error("no connection manager on _cm: " + conn.error().message);
  conn_ = std::make_unique<ipc::IpcConnection>(std::move(*conn));
  io_.restart();
  asio::co_spawn(
      io_,
      [this]() -> asio::awaitable<void> {
        for (;;) {
          auto next = co_await conn_->next();
          if (!next) break;
          if (!*next) continue;
          std::lock_guard lk(mu_);
          received_.push_back(std::move(**next));
          cv_.notify_all();
        }
        std::lock_guard lk(mu_);
        closed_ = true;
        cv_.notify_all();
      },
      asio::detached);
  thread_ = std::thread([this] {
    auto work = asio::make_work_guard(io_);
    io_.run();
  });
}

CmSessionDouble::~CmSessionDouble() {
  close();
  // The reader ends with the connection before its thread stops.
  wait_closed(std::chrono::seconds(2));
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

jvq_common::Result<std::vector<ipc::Data>> CmSessionDouble::parse_script(std::string_view script) {
  std::vector<ipc::Data> out;
  std::size_t line_no = 0;
  while (!script.empty()) {
    const std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    ++line_no;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto message = ipc::decode_ipc_data(line);
    if (!message)
      return jvq_common::fail("script line " + std::to_string(line_no) + ": " + message.error().message);
    out.push_back(std::move(*message));
  }
  return out;
}

bool CmSessionDouble::play(std::string_view script) {
  auto messages = parse_script(script);
  if (!messages) return false;
  for (const ipc::Data& m : *messages)
    if (!send(m)) return false;
  return true;
}

bool CmSessionDouble::send(const ipc::Data& message) {
  auto sent = asio::co_spawn(
      io_, [this, message]() -> asio::awaitable<bool> { co_return (co_await conn_->send(message)).has_value(); },
      asio::use_future);
  return sent.wait_for(kSendLimit) == std::future_status::ready && sent.get();
}

std::vector<ipc::Data> CmSessionDouble::answers() const {
  std::lock_guard lk(mu_);
  return received_;
}

std::optional<ipc::Data> CmSessionDouble::wait_for(std::string_view kind, std::chrono::milliseconds limit,
                                                   std::size_t skip) {
  std::unique_lock lk(mu_);
  std::optional<ipc::Data> found;
  cv_.wait_for(lk, limit, [&] {
    std::size_t seen = 0;
    for (const ipc::Data& d : received_)
      if (ipc::data_variant_name(d) == kind && seen++ == skip) {
        found = d;
        return true;
      }
    return closed_;
  });
  return found;
}

bool CmSessionDouble::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, limit, [&] { return closed_; });
}

void CmSessionDouble::close() {
  if (!conn_) return;
  auto done = asio::co_spawn(io_, [this]() -> asio::awaitable<void> {
    conn_->close();
    co_return;
  }, asio::use_future);
  done.wait_for(kSendLimit);
}

}  // namespace quillon_testing

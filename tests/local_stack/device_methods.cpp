/*
 * Passes each automation method on to the host agent and turns its reply, or its error message,
 * into the answer the automation agent expects. A call is first logged if a log file is
 * configured, then checked against the switches that make desktop.close hang or fail, and only
 * then forwarded. The environment is read anew on each call. Waiting for jobs to settle goes by
 * the records in the job store's directory, so it does not depend on the connection to the host
 * agent.
 */
#include "local_stack/device_methods.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "job_store/job_store.hpp"

namespace quillon_testing {

namespace asio = boost::asio;
using jvq_common::fail;
using nlohmann::json;
using MethodAnswer = AutomationAgentOptions::MethodAnswer;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

void log_call(const std::string& method, const json& params) {
  const std::string path = env("QUILLON_STACK_CALL_LOG");
  if (path.empty()) return;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The line goes out in a single write on an O_APPEND descriptor, so concurrent callers add to
  // the end of the file instead of overwriting each other.
  const std::string line = method + " " + params.dump() + "\n";
  [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

namespace {

StackDevice::Answer answer(json result, std::vector<std::uint8_t> raw = {}) {
  return jvq_common::Result<MethodAnswer>(MethodAnswer{std::move(result), std::move(raw)});
}
StackDevice::Answer refuse(std::string message) {
  return jvq_common::Result<MethodAnswer>(fail(std::move(message)));
}

}  // namespace

StackDevice::StackDevice(jvq_common::Runtime& runtime, std::filesystem::path jobs_dir)
    : jobs_dir_(std::move(jobs_dir)),
      host_agent_(runtime.executor(), automation_host::HostAgentLink::Limits{}) {}

void StackDevice::settle_jobs(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // The records are read at least once, even with a limit of zero. A store that cannot be listed
    // counts as having no active job and ends the wait.
    auto records = job_store::list_job_records(jobs_dir_);
    bool active = false;
    if (records) {
      for (const auto& info : *records) active = active || job_store::is_active(info.status);
    }
    if (!active || std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

asio::awaitable<StackDevice::Answer> StackDevice::handle(job_store::Credential grant,
                                                         std::string method, json params,
                                                         std::span<const std::uint8_t> raw) {
  log_call(method, params);
  // The timer suspends this coroutine alone and leaves its thread free for other work. After the
  // hour the request still goes on to the host agent.
  if (method == "desktop.close" && env("QUILLON_STACK_DESKTOP_CLOSE") == "hang") {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
  }
  if (method == "desktop.close" && env("QUILLON_STACK_DESKTOP_CLOSE") == "fail")
    co_return refuse("desktop lease is held by another controller");
  // The method and parameters are moved away here, so the log and the switches above have to come
  // first.
  auto a = co_await host_agent_.call(grant.info, std::move(method), std::move(params), raw);
  if (!a) co_return refuse(a.error().message);
  co_return answer(std::move(a->result), std::move(a->raw));
}

}  // namespace quillon_testing

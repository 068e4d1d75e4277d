/*
 * Answers terminal requests by acting on one real shell session: a read waits on the session's
 * output, a write goes to its input, and a resize is applied to the shell's own terminal. Each
 * write and resize is recorded under a mutex before it is carried out, so the record also holds
 * requests that then fail. Malformed parameters come back as error results, not as exceptions. The
 * function at the end plugs this into the automation agent and shortens read waits on the way,
 * because a read blocks the thread that asks.
 */
#include "device_double/terminal_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "automation_host/remote_automation.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/fs.hpp"

namespace quillon_testing {
namespace {

using json = nlohmann::json;
using jvq_common::fail;

constexpr int kAgentReadWaitMs = 20;

}  // namespace

TerminalDevice::TerminalDevice(std::shared_ptr<automation_host::TerminalSession> session)
    : session_(std::move(session)) {}

// Returns a copy made under the lock, so the caller can keep it while requests go on arriving on
// another thread.
std::vector<std::string> TerminalDevice::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

std::vector<json> TerminalDevice::resizes() const {
  std::lock_guard lock(mu_);
  return resizes_;
}

jvq_common::Result<json> TerminalDevice::handle(const std::string& method, const json& params) {
  try {
    // A missing terminal_id makes at() throw and ends as "invalid parameters" below; a different
    // ID simply compares unequal.
    if (params.at("terminal_id") != session_->id) return fail("terminal not found");
    if (method == "terminal.read") {
      auto cursor = params.at("cursor").get<std::uint64_t>();
      return automation_host::terminal_read_answer(
          *session_, cursor, std::chrono::milliseconds(params.at("wait_ms").get<int>()));
    }
    if (method == "terminal.write") {
      auto bytes = jvq_common::base64::decode(params.at("data_base64").get<std::string>());
      if (!bytes) return fail("invalid data_base64");
      std::string text(bytes->begin(), bytes->end());
      {
        // The lock covers the record alone and is released before write_input, so a slow write
        // does not hold up writes() or resizes().
        std::lock_guard lock(mu_);
        writes_.push_back(text);
      }
      if (auto w = session_->write_input(text); !w) return std::unexpected(w.error());
      return json{{"written", text.size()}};
    }
    if (method == "terminal.resize") {
      winsize ws{};
      ws.ws_row = params.at("rows").get<unsigned short>();
      ws.ws_col = params.at("cols").get<unsigned short>();
      {
        std::lock_guard lock(mu_);
        resizes_.push_back(params);
      }
      // The shell's own terminal is the slave side of the pair; a size set there reaches
      // the pair and its foreground group gets SIGWINCH.
      if (session_->shell_pid) {
        std::string tty = "/proc/" + std::to_string(*session_->shell_pid) + "/fd/0";
        // O_NOCTTY keeps this process from taking the shell's terminal as its own controlling
        // terminal.
        jvq_common::fs::UniqueFd fd(::open(tty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (fd) ::ioctl(fd.get(), TIOCSWINSZ, &ws);
      }
      return json::object();
    }
  } catch (const json::exception& e) {
    return fail(std::string("invalid parameters: ") + e.what());
  }
  return fail("unknown method " + method);
}

void add_terminal_methods(AutomationAgentOptions& options, TerminalDevice& device) {
  using Answered = std::optional<jvq_common::Result<AutomationAgentOptions::MethodAnswer>>;
  // The hook captures the device by reference, so the device must outlive every agent that uses
  // these options.
  add_methods(
      options, "terminal.",
      [&device](const job_store::Credential&, const std::string& method, const json& params,
                const std::vector<std::uint8_t>&) -> boost::asio::awaitable<Answered> {
        // The agent answers on the device's one thread: a read waiting there its full time
        // would hold the other connection's writes, so it waits briefly and the reader asks
        // again.
        json asked = params;
        // A wait_ms of 5000 becomes 20 and one of 5 stays 5. A missing or textual value is left
        // alone, so that handle reports it as an invalid parameter.
        if (method == "terminal.read" && asked.is_object() && asked.contains("wait_ms") &&
            asked["wait_ms"].is_number_integer())
          asked["wait_ms"] = std::min(asked["wait_ms"].get<int>(), kAgentReadWaitMs);
        auto result = device.handle(method, asked);
        if (!result)
          co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
              std::unexpected(result.error()));
        co_return jvq_common::Result<AutomationAgentOptions::MethodAnswer>(
            AutomationAgentOptions::MethodAnswer{std::move(*result), {}});
      });
}

}  // namespace quillon_testing

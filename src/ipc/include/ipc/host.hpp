#pragma once
// What the connection handler needs from outside the IPC library, as narrow
// interfaces (the service and the host agent plug in the real ones, tests plug in
// recording fakes), and the process-wide values its arms read and write.
#include <boost/asio/awaitable.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "jvq_common/base/error.hpp"
#include "jvq_common/base/uuid.hpp"

namespace ipc {

// The local automation operations of the host: one JSON request in, one JSON answer
// out. Called on a thread of the blocking pool, or on the connection's strand for the
// requests `answers_on_connection` names, one request per call; the implementation
// serialises requests itself where it must.
class LocalAutomation {
 public:
  virtual ~LocalAutomation() = default;
  // `request` is the compact JSON text of one request value. Success is the JSON text
  // of the answer; an error carries the answer's error message.
  [[nodiscard]] virtual jvq_common::Result<std::string> dispatch_local_automation(
      const std::string& request) = 0;
  // The same for a request with a raw part: `raw` the bytes that came after its text,
  // `raw_out` those to send after the answer. Requests without one take the call above.
  [[nodiscard]] virtual jvq_common::Result<std::string> dispatch_with_raw(
      const std::string& request, std::span<const std::uint8_t> raw,
      std::vector<std::uint8_t>& raw_out) {
    (void)request, (void)raw, (void)raw_out;
    return jvq_common::fail("local automation takes no raw part");
  }
  // The same with the request as the handler parsed it, once, and the answer as a value
  // (an object, to which the handler adds "raw_length"): a host that overrides it reads
  // no request text again and writes no answer text. By default through the call above.
  [[nodiscard]] virtual jvq_common::Result<nlohmann::json> dispatch_value(
      const nlohmann::json& request, std::span<const std::uint8_t> raw,
      std::vector<std::uint8_t>& raw_out);
  // Whether a request with these "action" and "method" members (empty when absent) is
  // answered on its connection's own strand rather than on the blocking pool: one that
  // waits for no file sync or whole-file hash, nor for another request that does.
  [[nodiscard]] virtual bool answers_on_connection(std::string_view action,
                                                   std::string_view method) const {
    (void)action, (void)method;
    return false;
  }
};

// The process itself: how it was started and how it ends.
class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // The argument after the program name, if any.
  virtual std::optional<std::string> first_argument() = 0;
  // Starts a program with arguments without waiting for it; false when it cannot start.
  virtual bool spawn_detached(const std::string& program, const std::vector<std::string>& args) = 0;
  // Asks the application to terminate (the app's UI process).
  virtual void terminate_app() = 0;
  // Ends the process with `code`; the real one does not return.
  virtual void exit_process(int code) = 0;
};

// This machine's process: arguments from /proc/self/cmdline, posix_spawnp with the
// standard handles closed, no application object to terminate, _exit after the log
// is flushed.
class SystemProcessControl final : public ProcessControl {
 public:
  std::optional<std::string> first_argument() override;
  bool spawn_detached(const std::string& program, const std::vector<std::string>& args) override;
  void terminate_app() override {}
  [[noreturn]] void exit_process(int code) override;
};

// The rendezvous side of the host agent: tests of the configured servers, the NAT-type
// test and switch-grant registration with the API server.
class RendezvousActions {
 public:
  virtual ~RendezvousActions() = default;
  // Starts a test of the configured rendezvous servers and returns at once.
  virtual void spawn_rendezvous_server_test() = 0;
  // Starts the NAT-type test and returns at once.
  virtual void start_nat_test() = 0;
  // Registers a switch grant for `uuid`; the outcome is only logged.
  virtual boost::asio::awaitable<void> register_switch_grant(std::string uuid) = 0;
};

// Stands in while no rendezvous client runs in the process (the service): every action
// is logged at debug level and does nothing else.
class NoRendezvous final : public RendezvousActions {
 public:
  void spawn_rendezvous_server_test() override;
  void start_nat_test() override;
  boost::asio::awaitable<void> register_switch_grant(std::string uuid) override;
};

// One video connection of the session server; only open ones are counted.
struct VideoConnRecord {
  std::int32_t conn_id = 0;
  bool closed = false;
};

// The permission word of one current connection; bits 22 and 23 are the remote-modify
// permission (1 denied, 2 allowed).
struct ControlPermissionRecord {
  std::int32_t conn_id = 0;
  std::uint32_t permissions = 0;
};

struct SwitchSidesRequestEntry {
  std::chrono::steady_clock::time_point created;
  jvq_common::Uuid uuid{};
};

struct SwitchSidesToken {
  std::chrono::steady_clock::time_point created;
  jvq_common::Uuid uuid{};
  bool used = false;
};

// The process-wide values of the handler's arms. The host agent's input handling,
// session server and rendezvous client write most of them; the arms read them, and
// set the request flags (never clearing them).
struct HostState {
  std::atomic<std::int64_t> click_time{0};
  std::atomic<std::int64_t> mouse_move_time{0};
  std::atomic<std::size_t> controlling_session_count{0};

  std::mutex lists_mu;
  std::vector<std::int32_t> authorized_conn_ids;
  std::vector<VideoConnRecord> video_conn_list;
  std::vector<ControlPermissionRecord> control_permissions_list;

  std::atomic<bool> rendezvous_not_deployed{false};
  std::atomic<bool> rendezvous_restart_pending{false};
  std::atomic<bool> rendezvous_restart_requested{false};
  std::atomic<bool> audio_restart_requested{false};

  std::mutex voice_mu;
  std::optional<std::string> voice_call_input_device;

  std::mutex hide_cm_mu;
  bool hide_cm_override = false;

  std::mutex switch_sides_mu;
  std::map<std::string, SwitchSidesRequestEntry> switch_sides_requests;
  std::map<std::string, SwitchSidesToken> switch_sides_tokens;
};

// The process's instance.
HostState& host_state();

}  // namespace ipc

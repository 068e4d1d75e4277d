#pragma once
// The stand-in core: answers every bridge operation with its typed default until the
// real core's parts land, so that the UI can run and be tested without one. One per
// process, on a Runtime of its own; async answers are posted from its threads.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_core/component.hpp"
#include "app_core/part_host.hpp"
#include "app_core/roles.hpp"
#include "core_abi/dispatch.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace core_standin {

// What a run of the stand-in plays: named flags, the peers it knows, and operations that
// fail (method or native name -> error message).
struct Scenario {
  app_core::Flags flags;
  std::vector<nlohmann::json> peers;
  std::map<std::string, std::string> faults;
};

// Reads the file named by QUILLON_STANDIN_SCENARIO; a missing or invalid file is an
// error naming the file, never an empty scenario.
[[nodiscard]] jvq_common::Result<Scenario> load_scenario(const std::filesystem::path& path);
[[nodiscard]] jvq_common::Result<Scenario> parse_scenario(std::string_view text);

// The last calls, with every secret masked as the operation table marks it.
class CallLog {
 public:
  static constexpr std::size_t kCapacity = 10'000;
  struct Entry {
    std::string op;    // native name
    std::string args;  // "name=value, ..." with secrets as "<secret>"
    ui_abi::WindowId window = 0;
  };
  void record(const core_abi::Call& call);
  std::vector<Entry> entries() const;
  // Masked text of one call's arguments.
  static std::string describe(const core_abi::Call& call);

 private:
  mutable std::mutex mu_;
  std::deque<Entry> entries_;
};

using app_core::Component;
using app_core::PeerStore;
using app_core::ProcessRole;

// The app's parts over a scenario: its flags and peers, its faults, the loopback peer.
class StandinCore : public core_abi::Core, public app_core::PartHost {
 public:
  explicit StandinCore(Scenario scenario, ProcessRole role = ProcessRole::Main);
  ~StandinCore() override;

  // Installs the core as the process's; uninstalled when it is destroyed.
  void install();

  void on_async(std::int64_t port, core_abi::Call call) override;
  void on_stream(std::int64_t port, core_abi::Call call) override;
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override;
  const std::uint8_t* frame_pixels(const std::string& session_id, std::uint64_t display) override;

  // Routes the part's operations to it; a later part takes over an operation an earlier
  // one named. Parts are added before the core is installed.
  void add_component(std::unique_ptr<Component> component);
  // The reply of the first part that answers a control command.
  std::optional<nlohmann::json> control(std::string_view cmd, const nlohmann::json& doc);

  // Pushes an item to the global streams of the windows of this app type ("main",
  // "remote,3", ...): false when no such stream is open.
  bool push_global(const std::string& app_type, const std::string& event_text) override;
  // Pushes an item to the global stream of one window: false when it has none open.
  bool push_to_window(ui_abi::WindowId window, const std::string& event_text) override;
  // Pushes an item to the global stream of every window but `except`; the number reached.
  std::size_t push_to_other_windows(ui_abi::WindowId except,
                                    const std::string& event_text) override;
  // Pushes a session stream item (an EventToUI value) to the stream of session `id` (16 bytes).
  bool push_session(const std::string& session_id, ui_abi::Value event);

  const CallLog& calls() const { return log_; }
  // The stored peers' records, shared by every part.
  PeerStore& peer_store() override { return *peer_store_; }
  const Scenario& scenario() const { return scenario_; }
  ProcessRole role() const override { return role_; }
  jvq_common::Runtime& runtime() override { return runtime_; }
  const app_core::Flags& flags() const override { return scenario_.flags; }
  const std::vector<nlohmann::json>& known_peers() const override { return scenario_.peers; }

 private:
  // The fault for this call, if the scenario has one.
  std::optional<std::string> fault(const core_abi::Call& call) const;
  void note_secrets(const core_abi::Call& call);
  // The refusal of an operation that writes settings, outside the main process.
  std::optional<std::string> refusal(const core_abi::Call& call) const;

  Scenario scenario_;
  ProcessRole role_;
  CallLog log_;
  std::vector<std::unique_ptr<Component>> components_;
  std::array<Component*, ui_abi::kOpCount> routes_{};
  std::mutex mu_;
  // Open streams: window -> (app type, global stream port); session id -> stream port.
  std::map<ui_abi::WindowId, std::pair<std::string, std::int64_t>> globals_;
  std::map<std::string, std::int64_t> sessions_;
  bool installed_ = false;
  jvq_common::Runtime runtime_;
  std::unique_ptr<PeerStore> peer_store_;  // its writes run on the runtime
};

// Checks the peer of a control connection: only the user who runs the core.
[[nodiscard]] jvq_common::Result<void> check_control_peer(std::uint32_t peer_uid,
                                                          std::uint32_t own_uid);

// Runs one control command line against the core; the JSON reply line.
nlohmann::json run_control_command(StandinCore& core, std::string_view line);

struct ControlServerOptions {
  // A connection that sends no command for this long is closed.
  std::chrono::milliseconds idle = std::chrono::seconds(30);
};

// The control socket of QUILLON_STANDIN_CONTROL: a 0600 socket in a private directory,
// serving one JSON command per line (at most kMaxLine bytes) to connections of the same
// user. A path where a server answers is left to it ("in use"); a socket file nobody
// answers on is replaced. Stopped before its core is destroyed.
class ControlServer {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  // A script needs a few connections; more are refused so that a runaway client cannot
  // hold the core's threads.
  static constexpr std::size_t kMaxConnections = 16;
  using Options = ControlServerOptions;
  [[nodiscard]] static jvq_common::Result<std::unique_ptr<ControlServer>> start(
      StandinCore& core, const std::filesystem::path& socket_path, Options options = {});
  ~ControlServer();
  // Closes the socket and removes its file; idempotent.
  void stop();

  struct Impl;
  explicit ControlServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<Impl> impl_;
  bool stopped_ = false;
};

// The scenario of a process started without QUILLON_STANDIN_SCENARIO: the loopback peers
// "123456789" (no password), "234567890" (the password "loopback"), "345678901" (reached
// through the relay only) and "456789012" (offline).
extern const char* const kDefaultScenario;

// The process's stand-in: the scenario of QUILLON_STANDIN_SCENARIO (`kDefaultScenario` when
// unset) and, when QUILLON_STANDIN_CONTROL names a socket path, its control socket. A
// scenario or socket that cannot be had stops start-up with an error naming it.
struct StandinProcess {
  std::unique_ptr<StandinCore> core;
  std::unique_ptr<ControlServer> control;  // stopped before the core goes
  ~StandinProcess() {
    if (control) control->stop();
    control.reset();
  }
};
[[nodiscard]] jvq_common::Result<std::unique_ptr<StandinProcess>> start_standin_from_environment(
    ProcessRole role = ProcessRole::Main);

}  // namespace core_standin

#pragma once
// The stand-in core: the app's core (app_core::AppHost with the loopback peer and the
// app's parts) scripted for tests: a scenario file, a call log and a control socket.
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

#include "app_core/app_host.hpp"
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

// The app's core over a scenario: its flags and peers, its faults, and a log of every call;
// the loopback peer and the app's parts registered with it.
class StandinCore : public app_core::AppHost {
 public:
  explicit StandinCore(Scenario scenario, ProcessRole role = ProcessRole::Main);
  ~StandinCore() override;

  const CallLog& calls() const { return log_; }

 protected:
  void observe(const core_abi::Call& call) override { log_.record(call); }
  // The scenario's fault for this call.
  std::optional<std::string> intercept(const core_abi::Call& call) const override;

 private:
  std::map<std::string, std::string> faults_;  // the scenario's
  CallLog log_;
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

// The process's stand-in: the scenario of QUILLON_STANDIN_SCENARIO (only the default peers
// of the peer layer when unset) and, when QUILLON_STANDIN_CONTROL names a socket path, its control socket. A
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

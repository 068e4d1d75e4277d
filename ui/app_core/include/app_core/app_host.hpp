#pragma once
// The app's core: the host every part registers with. It routes each bridge operation to
// the part that names it and answers the rest with their typed defaults, keeps the
// windows' global and session streams, and owns the runtime and the stored peers. One per
// process; async answers are posted from its runtime's threads.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_core/component.hpp"
#include "app_core/part_host.hpp"
#include "app_core/roles.hpp"
#include "core_abi/dispatch.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace app_core {

class AppHost : public core_abi::Core, public PartHost {
 public:
  // `flags` and `peers` are the run's values beyond the settings (see PartHost).
  explicit AppHost(ProcessRole role, Flags flags = {}, std::vector<nlohmann::json> peers = {});
  ~AppHost() override;
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // Installs the core as the process's; uninstalled when it is destroyed.
  void install();

  void on_async(std::int64_t port, core_abi::Call call) override;
  void on_stream(std::int64_t port, core_abi::Call call) override;
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override;
  const std::uint8_t* frame_pixels(const std::string& session_id, std::uint64_t display) override;

  // Routes the part's operations to it; a later part takes over an operation an earlier
  // one named. Parts are added before the core is installed.
  void add_component(std::unique_ptr<Component> component);
  // Adds the parts the app ships (after any part whose operations they take over).
  void add_app_parts();
  // The reply of the first part that answers a control command.
  std::optional<nlohmann::json> control(std::string_view cmd, const nlohmann::json& doc);

  bool push_global(const std::string& app_type, const std::string& event_text) override;
  bool push_to_window(ui_abi::WindowId window, const std::string& event_text) override;
  std::size_t push_to_other_windows(ui_abi::WindowId except,
                                    const std::string& event_text) override;
  // Pushes a session stream item (an EventToUI value) to the stream of session `id` (16 bytes).
  bool push_session(const std::string& session_id, ui_abi::Value event);

  PeerStore& peer_store() override { return *peer_store_; }
  ProcessRole role() const override { return role_; }
  jvq_common::Runtime& runtime() override { return runtime_; }
  const Flags& flags() const override { return flags_; }
  const std::vector<nlohmann::json>& known_peers() const override { return peers_; }

 protected:
  // Seen before anything else of each call (with its secrets already noted for redaction).
  virtual void observe(const core_abi::Call& /*call*/) {}
  // An error to answer the call with instead of routing it; none routes it.
  virtual std::optional<std::string> intercept(const core_abi::Call& /*call*/) const {
    return std::nullopt;
  }
  // Uninstalls the core, stops the parts, writes the stored peers and stops the runtime;
  // idempotent. A subclass whose members the parts or the runtime reach calls it first.
  void shut_down();

 private:
  // The refusal of an operation that writes settings, outside the main process.
  std::optional<std::string> refusal(const core_abi::Call& call) const;
  // Notes secrets for redaction and shows the call to `observe`.
  void admit(const core_abi::Call& call);

  ProcessRole role_;
  Flags flags_;
  std::vector<nlohmann::json> peers_;
  std::vector<std::unique_ptr<Component>> components_;
  std::array<Component*, ui_abi::kOpCount> routes_{};
  std::mutex mu_;
  // Open streams: window -> (app type, global stream port); session id -> stream port.
  std::map<ui_abi::WindowId, std::pair<std::string, std::int64_t>> globals_;
  std::map<std::string, std::int64_t> sessions_;
  bool installed_ = false;
  bool shut_down_ = false;
  jvq_common::Runtime runtime_;
  std::unique_ptr<PeerStore> peer_store_;  // its writes run on the runtime
};

// Whether argument `i` of `call` is a secret: always, or while its "key" reads the value
// the operation table names.
[[nodiscard]] bool is_secret_arg(const core_abi::Call& call, std::size_t i);

}  // namespace app_core

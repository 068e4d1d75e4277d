#pragma once
// Parts of a core that answer some operations themselves (the option stores, the peers,
// the connection manager, a scripted peer, ...). The core routes each such
// operation to the part that names it; every other operation keeps its typed default.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core_abi/dispatch.hpp"
#include "ui_abi/ops.hpp"
#include "ui_abi/value.hpp"

namespace app_core {

// The error code of every failure the core reports on an async call.
inline constexpr const char* kStandinErrorCode = "STANDIN";

// The answer of one async call, posted at most once from any thread. A reply dropped
// unanswered posts the operation's typed default, so that no future waits for good.
class Reply {
 public:
  Reply(std::int64_t port, ui_abi::Op op) : port_(port), op_(op), pending_(true) {}
  Reply(Reply&& o) noexcept : port_(o.port_), op_(o.op_), pending_(o.pending_) {
    o.pending_ = false;
  }
  Reply& operator=(Reply&& o) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void ok(ui_abi::Value value);
  void ok_default();
  // Fails the call with the core's error code.
  void error(std::string message);
  ui_abi::Op op() const noexcept { return op_; }

 private:
  std::int64_t port_ = 0;
  ui_abi::Op op_{};
  bool pending_ = false;
};

class Component {
 public:
  virtual ~Component() = default;
  // The operations this part answers.
  virtual std::vector<ui_abi::Op> ops() const = 0;
  // Called on the caller's thread; must return at once (the reply may come later).
  virtual void on_async(Reply reply, core_abi::Call call);
  // Called on the caller's (UI) thread; answers from state at hand.
  virtual std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call);
  // Stream calls: the part posts the items and the end itself.
  virtual void on_stream(std::int64_t port, core_abi::Call call);
  // The pixels the UI reads in place; null when none.
  virtual const std::uint8_t* frame_pixels(const std::string& /*session_id*/,
                                           std::uint64_t /*display*/) {
    return nullptr;
  }
  // A control-socket command (its "cmd" and the whole command) this part answers; none
  // when it is not the part's.
  virtual std::optional<nlohmann::json> on_control(std::string_view /*cmd*/,
                                                   const nlohmann::json& /*doc*/) {
    return std::nullopt;
  }
  // Ends the part's own work before the core's runtime stops: nothing of it may run
  // afterwards.
  virtual void stop() {}
};

}  // namespace app_core

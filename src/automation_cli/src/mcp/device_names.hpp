#pragma once
// Device names that the account resolved, kept by the MCP server from one tool call to the
// next: an agent names the same device call after call, and each resolution is a request
// to the account server. A name stands for 30 s per account, and a call that fails drops
// the account's names at once (the device may have been renamed or removed).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mcp/protocol.hpp"
#include "automation_client/ops.hpp"

namespace automation_cli::mcp {

class DeviceNames {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kKeep{30};

  explicit DeviceNames(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

  // The device ID resolved for `name` less than kKeep ago.
  std::optional<std::string> find(const std::string& account, const std::string& name);
  void keep(const std::string& account, const std::string& name, std::string device_id);
  void drop(const std::string& account);

 private:
  struct Resolved {
    std::string device_id;
    std::chrono::steady_clock::time_point at;
  };
  Clock now_;
  std::mutex mu_;
  std::map<std::string, std::map<std::string, Resolved>> accounts_;
};

// `ops` with its device names going through `names`: a failed device operation drops the
// names of the account it ran under. `account` names the signed-in account at the time of
// a call.
AutomationOps ops_with_names(const AutomationOps& ops, std::shared_ptr<DeviceNames> names,
                             std::function<std::string()> account);

}  // namespace automation_cli::mcp

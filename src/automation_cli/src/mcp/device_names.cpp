/*
 * Puts a per-account cache of resolved device names in front of a set of device operations.
 * ops_with_names copies the operations and replaces the lookup with one that tries DeviceNames
 * first and stores what it had to ask for. Five other operations are wrapped so that a failed call
 * clears the account's names. The cache is shared by the wrappers through a shared_ptr, and its
 * mutex is not held while an operation is awaited.
 */
#include "mcp/device_names.hpp"

#include "mcp/tools.hpp"

namespace automation_cli::mcp {

using nlohmann::json;

std::optional<std::string> DeviceNames::find(const std::string& account, const std::string& name) {
  std::lock_guard lock(mu_);
  auto names = accounts_.find(account);
  if (names == accounts_.end()) return std::nullopt;
  auto it = names->second.find(name);
  if (it == names->second.end()) return std::nullopt;
  // An entry aged exactly 30 s is already stale. A hit leaves `at` alone, so frequent use does not
  // extend an entry's life.
  if (now_() - it->second.at >= kKeep) {
    names->second.erase(it);
    return std::nullopt;
  }
  return it->second.device_id;
}

void DeviceNames::keep(const std::string& account, const std::string& name,
                       std::string device_id) {
  std::lock_guard lock(mu_);
  accounts_[account][name] = Resolved{std::move(device_id), now_()};
}

void DeviceNames::drop(const std::string& account) {
  std::lock_guard lock(mu_);
  accounts_.erase(account);
}

namespace {

using Account = std::function<std::string()>;

// `op` that drops the account's names when it fails. The account is read before the
// operation, which may resolve names under it.
template <class R, class... Args>
std::function<AsyncResult<R>(Args...)> dropping_on_failure(
    std::function<AsyncResult<R>(Args...)> op, std::shared_ptr<DeviceNames> names,
    Account account) {
  // An unset operation stays unset, so a caller can still test for it.
  if (!op) return op;
  // The captures live in this function object, not in the coroutine, so the object must outlive
  // the call it started.
  return [op = std::move(op), names, account](Args... args) -> AsyncResult<R> {
    const std::string key = account();
    auto out = co_await op(std::forward<Args>(args)...);
    if (!out) names->drop(key);
    co_return out;
  };
}

}  // namespace

AutomationOps ops_with_names(const AutomationOps& ops, std::shared_ptr<DeviceNames> names,
                             std::function<std::string()> account) {
  AutomationOps with = ops;
  with.find_account_device = [find = ops.find_account_device, names,
                              account](std::string text) -> AsyncResult<std::string> {
    // Read once before the await: if the account changes meanwhile, the ID is still stored under
    // the account that asked.
    const std::string key = account();
    if (auto id = names->find(key, text)) co_return std::move(*id);
    auto id = co_await find(text);
    if (id) names->keep(key, text, *id);
    co_return id;
  };
  with.connect_automation = dropping_on_failure(ops.connect_automation, names, account);
  with.automation_call = dropping_on_failure(ops.automation_call, names, account);
  with.attach_terminal = dropping_on_failure(ops.attach_terminal, names, account);
  with.upload_path = dropping_on_failure(ops.upload_path, names, account);
  with.download_path = dropping_on_failure(ops.download_path, names, account);
  return with;
}

}  // namespace automation_cli::mcp

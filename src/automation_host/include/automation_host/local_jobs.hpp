#pragma once
// Job stores the host keeps open: its own store <automation home>/jobs, and the
// transfer stores of controller profiles (<automation home>/controllers/<hex>/jobs,
// at most sixteen), into which local transfer tasks are submitted as jobs that run the
// `quillon-cli` transfer worker.
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "job_store/job_records.hpp"
#include "job_store/job_store.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_host {

using jvq_common::Result;
class AutomationHost;

struct LocalJobStores {
  static constexpr std::size_t kMaxTransferStores = 16;

  // Empty until the host store is first opened, then held until the process ends.
  std::mutex host_mu;
  std::shared_ptr<job_store::JobStore> host;
  // Keyed by store directory, compared component by component; never shrinks.
  std::mutex registry_mu;
  std::map<std::filesystem::path, std::shared_ptr<job_store::JobStore>> transfer;
};

// <automation home>/controllers/<SHA-256 of the profile in lower-case hex>/jobs.
std::filesystem::path transfer_store_dir(std::string_view profile);

// At the host agent's start, before it serves requests: settles the transfer tasks that a
// dead host agent left queued or running, so that no list shows them running (a retry
// with the same request key runs such a task again, once). Stores that a live process
// holds, or that cannot be opened, are left as they are (logged). Returns the number of
// stores settled.
std::size_t settle_abandoned_transfers();

// The host store, opened on first use; the retention period is applied on every call.
[[nodiscard]] Result<std::shared_ptr<job_store::JobStore>> open_local_job_store(
    AutomationHost& host);

// Applies the retention period to every open store (host store first).
[[nodiscard]] Result<void> prune_open_job_stores(AutomationHost& host);

// Cancels (archive false) or archives a task named "client:<64 hex>:<job ID>"; false
// when the ID does not begin with "client:" (then it names a host job).
[[nodiscard]] Result<bool> local_transfer_task_action(AutomationHost& host,
                                                      std::string_view task_id, bool archive);

// "local_transfer_start" and "local_transfer_archive".
[[nodiscard]] Result<nlohmann::json> run_local_transfer_action(AutomationHost& host,
                                                               const nlohmann::json& request);

// id, label, program, cwd, execution_uid, status, created_ms, started_ms, ended_ms,
// exit_code, error, output_truncated (absent values as null). Fails for a cwd that is not
// UTF-8.
[[nodiscard]] Result<nlohmann::json> job_info_to_json(const job_store::JobInfo& info);

}  // namespace automation_host

#include "automation_host/local_jobs.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "automation_host/home.hpp"
#include "automation_host/json_util.hpp"
#include "automation_host/local_automation.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/base/uuid.hpp"

namespace automation_host {
namespace stdfs = std::filesystem;
using detail::json;
using job_store::JobStore;
using jvq_common::fail;

namespace {

constexpr const char* kLocalJobsLog = "automation_host::local_jobs";
constexpr std::size_t kMaxProfileBytes = 128;
constexpr std::string_view kClientPrefix = "client:";
constexpr std::string_view kLocalPrefix = "local:";
// The request member that holds the worker's command.
constexpr const char* kCommandMember = "spec";

bool is_hex_digits(std::string_view s, std::size_t count) {
  if (s.size() != count) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

[[nodiscard]] Result<void> apply_retention(JobStore& store) {
  auto days = load_job_retention_days();
  if (!days) return std::unexpected(days.error());
  auto r = job_store::prune_expired_jobs(store, std::uint64_t{*days} * kDayMs,
                                         job_store::unix_time_ms());
  if (!r) return std::unexpected(r.error());
  return {};
}

// Looks the directory up in the registry (its lock held by the caller), opening and
// registering the store when it is new and there is room.
[[nodiscard]] Result<std::shared_ptr<JobStore>> registered_store(LocalJobStores& stores,
                                                                 const stdfs::path& dir,
                                                                 const char* limit_message,
                                                                 const char* missing_message) {
  if (auto it = stores.transfer.find(dir); it != stores.transfer.end()) return it->second;
  if (stores.transfer.size() >= LocalJobStores::kMaxTransferStores) return fail(limit_message);
  auto opened = job_store::open_job_store(dir);
  if (!opened) return std::unexpected(opened.error());
  stores.transfer.emplace(dir, std::move(*opened));
  auto it = stores.transfer.find(dir);
  if (it == stores.transfer.end()) return fail(missing_message);
  return it->second;
}

std::string lossy_path_text(const stdfs::path& p) { return jvq_common::utf8::to_lossy(p.native()); }

[[nodiscard]] Result<stdfs::path> transfer_worker(AutomationHost& host) {
  auto exe = host.executable_path();
  if (!exe) return std::unexpected(exe.error());
  auto dir = exe->parent_path();
  if (dir.empty()) return fail("application directory is unavailable");
  auto worker = dir / "quillon-cli";
  struct stat st {};
  if (::stat(worker.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(
        "the installed Quillon application does not include the transfer worker; update the "
        "application first");
  return worker;
}

[[nodiscard]] Result<json> start_transfer(AutomationHost& host, const json& request,
                                          const std::string& profile, const std::string& owner,
                                          const stdfs::path& dir) {
  const std::string* request_key = detail::string_member(request, "request_key");
  if (!request_key) return fail("request key is required");
  auto command = job_store::command_spec_from_json(detail::member_or_null(request, kCommandMember));
  if (!command) return std::unexpected(command.error());
  auto worker = transfer_worker(host);
  if (!worker) return std::unexpected(worker.error());
  if (command->args.size() < 2 || command->args[0] != "files" ||
      (command->args[1] != "upload" && command->args[1] != "download"))
    return fail("transfer worker only accepts file transfers");

  command->program = lossy_path_text(*worker);
  command->env = {{"QUILLON_AUTOMATION_HOME", lossy_path_text(automation_home_dir())},
                  {"QUILLON_AUTOMATION_PROFILE", profile},
                  {"QUILLON_MCP_FILES", "1"}};
  command->depends_on.clear();
  command->resource_group.reset();

  auto& stores = host.stores();
  std::lock_guard lk(stores.registry_mu);
  auto store = registered_store(
      stores, dir, "sixteen transfer profiles are already open; restart Quillon before adding more",
      "local job store unavailable");
  if (!store) return std::unexpected(store.error());
  if (auto r = apply_retention(**store); !r) return std::unexpected(r.error());
  // The worker resumes from its partial file, so a transfer that its dead host left, or
  // that lost the device or its connection, is run again when retried with its key.
  auto submitted =
      job_store::submit_transfer_worker(*store, owner, *request_key, std::move(*command));
  if (!submitted) return std::unexpected(submitted.error());
  auto answer = job_info_to_json(submitted->info);
  if (!answer) return std::unexpected(answer.error());
  auto id = answer->find("id");
  if (id == answer->end() || !id->is_string()) return fail("job ID missing");
  *id = std::string(kLocalPrefix) + id->get<std::string>();
  (*answer)["kind"] = "transfer";
  if (submitted->rerun) (*answer)["rerun"] = true;
  return answer;
}

[[nodiscard]] Result<json> archive_transfer(AutomationHost& host, const json& request,
                                            const std::string& owner, const stdfs::path& dir) {
  const std::string* job_id = detail::string_member(request, "job_id");
  if (!job_id) return fail("job ID is required");
  auto& stores = host.stores();
  std::lock_guard lk(stores.registry_mu);
  auto it = stores.transfer.find(dir);
  if (it == stores.transfer.end())
    return fail("transfer worker is not running; completed records can be cleaned in settings");
  if (auto r = job_store::archive_job(*it->second, owner, *job_id); !r)
    return std::unexpected(r.error());
  return json{{"archived", true}};
}

}  // namespace

stdfs::path transfer_store_dir(std::string_view profile) {
  return automation_home_dir() / "controllers" / jvq_common::sha256_hex(profile) / "jobs";
}

std::size_t settle_abandoned_transfers() {
  const stdfs::path controllers = automation_home_dir() / "controllers";
  std::error_code ec;
  stdfs::directory_iterator it(controllers, ec);
  std::size_t settled = 0;
  for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
    if (!is_hex_digits(it->path().filename().native(), 64)) continue;
    const stdfs::path dir = it->path() / "jobs";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    // Opening settles what no live process holds; the store is closed again at once.
    if (auto opened = job_store::open_job_store(dir); opened)
      ++settled;
    else
      JVQ_WARN(kLocalJobsLog, "transfer tasks of {} are not settled: {}", dir.string(),
               opened.error().message);
  }
  if (ec && ec != std::errc::no_such_file_or_directory)
    JVQ_WARN(kLocalJobsLog, "transfer stores of {} are not settled: {}", controllers.string(),
             ec.message());
  return settled;
}

Result<std::shared_ptr<JobStore>> open_local_job_store(AutomationHost& host) {
  if (host.is_root())
    return fail("automation execution requires an authorized user process, not the system service");
  auto& stores = host.stores();
  std::lock_guard lk(stores.host_mu);
  if (stores.host) {
    if (auto r = apply_retention(*stores.host); !r) return std::unexpected(r.error());
    return stores.host;
  }
  auto opened = job_store::open_job_store(automation_home_dir() / "jobs");
  if (!opened) return std::unexpected(opened.error());
  // A store whose first pruning fails is dropped again, releasing its lock file.
  if (auto r = apply_retention(**opened); !r) return std::unexpected(r.error());
  stores.host = std::move(*opened);
  return stores.host;
}

Result<void> prune_open_job_stores(AutomationHost& host) {
  auto& stores = host.stores();
  {
    std::lock_guard lk(stores.host_mu);
    if (stores.host)
      if (auto r = apply_retention(*stores.host); !r) return r;
  }
  std::lock_guard lk(stores.registry_mu);
  for (auto& [dir, store] : stores.transfer)
    if (auto r = apply_retention(*store); !r) return r;
  return {};
}

Result<bool> local_transfer_task_action(AutomationHost& host, std::string_view task_id,
                                        bool archive) {
  if (!task_id.starts_with(kClientPrefix)) return false;
  auto rest = task_id.substr(kClientPrefix.size());
  auto colon = rest.find(':');
  if (colon == std::string_view::npos) return fail("invalid transfer task ID");
  auto digits = rest.substr(0, colon);
  auto job_id = rest.substr(colon + 1);
  if (!is_hex_digits(digits, 64)) return fail("invalid transfer profile");
  if (auto u = jvq_common::Uuid::parse(job_id); !u) return std::unexpected(u.error());
  const auto dir = automation_home_dir() / "controllers" / std::string(digits) / "jobs";
  if (!archive) {
    if (auto r = job_store::request_job_cancel(dir, job_id); !r) return std::unexpected(r.error());
    return true;
  }
  auto& stores = host.stores();
  std::lock_guard lk(stores.registry_mu);
  auto store =
      registered_store(stores, dir, "transfer profile limit reached", "transfer manager missing");
  if (!store) return std::unexpected(store.error());
  if (auto r = job_store::archive_job_by_id(**store, job_id); !r) return std::unexpected(r.error());
  return true;
}

Result<json> run_local_transfer_action(AutomationHost& host, const json& request) {
  const std::string* profile = detail::string_member(request, "profile");
  if (!profile) return fail("profile is required");
  if (profile->empty() || profile->size() > kMaxProfileBytes)
    return fail("profile must contain 1 to 128 bytes");
  const std::string* owner = detail::string_member(request, "owner");
  if (!owner) return fail("grant ID is required");
  if (auto u = jvq_common::Uuid::parse(*owner); !u) return std::unexpected(u.error());
  const auto dir = transfer_store_dir(*profile);
  const std::string* action = detail::string_member(request, "action");
  if (action && *action == "local_transfer_archive")
    return archive_transfer(host, request, *owner, dir);
  return start_transfer(host, request, *profile, *owner, dir);
}

Result<json> job_info_to_json(const job_store::JobInfo& info) {
  auto cwd = detail::path_json(info.cwd);
  if (!cwd) return fail("path contains invalid UTF-8 characters");
  auto optional_u64 = [](const std::optional<std::uint64_t>& v) {
    return v ? json(*v) : json(nullptr);
  };
  return json{{"id", jvq_common::utf8::to_lossy(info.id)},
              {"label", jvq_common::utf8::to_lossy(info.label)},
              {"program", jvq_common::utf8::to_lossy(info.program)},
              {"cwd", std::move(*cwd)},
              {"execution_uid", info.execution_uid ? json(*info.execution_uid) : json(nullptr)},
              {"status", std::string(job_store::job_status_name(info.status))},
              {"created_ms", info.created_ms},
              {"started_ms", optional_u64(info.started_ms)},
              {"ended_ms", optional_u64(info.ended_ms)},
              {"exit_code", info.exit_code ? json(*info.exit_code) : json(nullptr)},
              {"error", info.error ? json(jvq_common::utf8::to_lossy(*info.error)) : json(nullptr)},
              {"output_truncated", info.output_truncated}};
}

}  // namespace automation_host

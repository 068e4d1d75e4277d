// Accepting a command job into a store.
#include <sys/stat.h>
#include <unistd.h>

#include "job_store/job_store.hpp"
#include "jobs/runner.hpp"
#include "jobs/store_impl.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace job_store {

using jvq_common::fail;

namespace {

constexpr std::size_t kMaxRequestKey = 128;
constexpr std::uint64_t kMaxTimeoutMs = 604800000;  // 7 days
constexpr std::size_t kMaxDependencies = 16;
constexpr std::size_t kMaxResourceGroup = 128;
constexpr std::size_t kMaxProgram = 4096;
constexpr std::size_t kMaxLabel = 256;
constexpr std::size_t kMaxEnv = 128;
constexpr std::size_t kMaxArgs = 4096;
constexpr std::size_t kMaxCanonicalText = 1u << 20;

bool is_existing_dir(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// The command reaches the operating system as C strings and NAME=VALUE pairs: a NUL
// would cut an argument short, and a name with "=" would set a different variable.
[[nodiscard]] Result<void> check_exec_strings(const CommandSpec& command) {
  for (const auto& [k, v] : command.env)
    if (k.empty() || k.find('=') != std::string::npos || has_nul(k))
      return fail("environment variable names must be non-empty and contain no = or NUL");
  bool nul = has_nul(command.program) || has_nul(command.cwd.native());
  for (const auto& a : command.args) nul = nul || has_nul(a);
  for (const auto& [k, v] : command.env) nul = nul || has_nul(v);
  if (nul) return fail("program, arguments, cwd and environment must not contain NUL bytes");
  return {};
}

// A job that opening its store settled as interrupted, with a rerun left.
bool awaits_restart_rerun(const Saved& s) {
  return s.restart_reruns > 0 && s.info.status == JobStatus::Unknown &&
         s.info.error == kRerunOnRetryError;
}

// A transfer worker that lost its device or connection: every retry runs it again.
bool awaits_lost_link_rerun(const Saved& s, RestartRerun rerun) {
  return rerun == RestartRerun::TransferWorker && s.info.status == JobStatus::Failed &&
         s.info.exit_code == kLostConnectionExit;
}

// Queues an interrupted job again under its own ID (one restart rerun fewer when its
// executor died); its output goes on after what the earlier run left, within the same
// caps. The caller holds the entry lock.
[[nodiscard]] Result<JobInfo> requeue_interrupted(const std::filesystem::path& dir,
                                                  JobState& state) {
  Saved next = state.saved;
  if (awaits_restart_rerun(next)) --next.restart_reruns;
  next.info.status = JobStatus::Queued;
  next.info.started_ms.reset();
  next.info.ended_ms.reset();
  next.info.exit_code.reset();
  next.info.error.reset();
  struct stat st {};
  const auto log = dir / (next.info.id + ".jsonl");
  const std::uint64_t log_size =
      ::stat(log.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (auto w = write_job_record(dir, next); !w) return std::unexpected(w.error());
  state.saved = std::move(next);
  state.log_size = log_size;
  state.event_log.reset();
  state.log_failure.reset();
  state.output_closed = false;
  state.rerun = true;
  ++state.run;
  return state.saved.info;
}

}  // namespace

Result<std::string> command_canonical_text(const CommandSpec& command) { return to_json(command); }

std::string command_fingerprint(std::string_view canonical_text) {
  return jvq_common::sha256_hex(canonical_text);
}

namespace {

[[nodiscard]] Result<SubmittedJob> submit(const std::shared_ptr<JobStore>& store,
                                          std::string_view owner, std::string_view request_key,
                                          CommandSpec command, RestartRerun rerun) {
  jvq_common::Runtime* rt = jvq_common::Runtime::current();
  if (rt == nullptr) return fail("task submission requires the host runtime");
  if (owner.empty() || request_key.empty() || request_key.size() > kMaxRequestKey)
    return fail("an authenticated owner and request key are required");
  constexpr std::string_view kBasics =
      "program, existing cwd and execution timeout between 1ms and 7 days are required";
  if (command.program.empty() || command.timeout_ms < 1 || command.timeout_ms > kMaxTimeoutMs)
    return fail(std::string(kBasics));
  // The directory named, so that the caller sees which one is wrong.
  if (!is_existing_dir(command.cwd))
    return fail(std::string(kBasics) + ": cwd " +
                jvq_common::utf8::to_lossy(command.cwd.native()) + " is not an existing directory");
  if (command.depends_on.size() > kMaxDependencies ||
      (command.resource_group && command.resource_group->size() > kMaxResourceGroup))
    return fail("too many dependencies or invalid resource group");
  if (command.program.size() > kMaxProgram || command.label.size() > kMaxLabel ||
      command.env.size() > kMaxEnv || command.args.size() > kMaxArgs)
    return fail("command metadata exceeds its size limits");
  if (auto r = check_exec_strings(command); !r) return std::unexpected(r.error());
  auto canonical = command_canonical_text(command);
  if (!canonical) return std::unexpected(canonical.error());
  if (canonical->size() > kMaxCanonicalText) return fail("command request is too large");
  const std::string fingerprint = command_fingerprint(*canonical);

  std::shared_ptr<JobEntry> entry;
  JobInfo info;
  bool requeued_existing = false;
  {
    std::lock_guard lock(store->mu);
    for (const auto& [id, existing] : store->jobs) {
      std::lock_guard elock(existing->mu);
      const Saved& s = existing->state.saved;
      if (s.owner != owner || s.request_key != request_key) continue;
      if (s.fingerprint != fingerprint)
        return fail("request key was already used for a different command");
      if (!awaits_restart_rerun(s) && !awaits_lost_link_rerun(s, rerun))
        return SubmittedJob{s.info, false};
      auto requeued = requeue_interrupted(store->dir, existing->state);
      if (!requeued) return std::unexpected(requeued.error());
      info = std::move(*requeued);
      entry = existing;
      existing->state.worker_error = rerun == RestartRerun::TransferWorker;
      requeued_existing = true;
      break;
    }
    if (!entry) {
      for (const auto& dep : command.depends_on) {
        auto it = store->jobs.find(dep);
        bool found = false;
        if (it != store->jobs.end()) {
          std::lock_guard elock(it->second->mu);
          found = it->second->state.saved.owner == owner;
        }
        if (!found) return fail("dependency task not found");
      }
      if (store->jobs.size() >= kMaxStoreJobs)
        return fail("task store is full; archive completed tasks before submitting more");

      info.id = jvq_common::Uuid::new_v4().to_string();
      info.label = command.label;
      info.program = command.program;
      info.cwd = command.cwd;
      info.execution_uid = static_cast<std::uint32_t>(::geteuid());
      info.status = JobStatus::Queued;
      info.created_ms = unix_time_ms();
      JobState state;
      state.saved = Saved{std::string(owner), std::string(request_key), fingerprint, info,
                          rerun == RestartRerun::Never ? 0u : 1u};
      state.worker_error = rerun == RestartRerun::TransferWorker;
      if (auto w = write_job_record(store->dir, state.saved); !w) return std::unexpected(w.error());
      entry = std::make_shared<JobEntry>(std::move(state));
      store->jobs.emplace(info.id, entry);
    }
  }
  if (requeued_existing) notify_job_change(*store, *entry);
  detail::start_job_runner(*rt, store, std::move(entry), std::move(command));
  return SubmittedJob{std::move(info), requeued_existing};
}

}  // namespace

Result<JobInfo> submit_job(const std::shared_ptr<JobStore>& store, std::string_view owner,
                           std::string_view request_key, CommandSpec command, RestartRerun rerun) {
  auto submitted = submit(store, owner, request_key, std::move(command), rerun);
  if (!submitted) return std::unexpected(submitted.error());
  return std::move(submitted->info);
}

Result<SubmittedJob> submit_transfer_worker(const std::shared_ptr<JobStore>& store,
                                            std::string_view owner, std::string_view request_key,
                                            CommandSpec command) {
  return submit(store, owner, request_key, std::move(command), RestartRerun::TransferWorker);
}

}  // namespace job_store

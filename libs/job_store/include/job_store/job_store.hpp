#pragma once
// The job store: one directory of job records owned by one open `JobStore`, the
// submission of command jobs into it, their runners, and reading their output.
//
// A store is shared by reference; the directory's exclusive lock is held until the last
// reference goes (runners and output copiers hold references too). Submission starts the
// job's runner on the current `jvq_common::Runtime`; reading output is a task of it.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job_store/job_records.hpp"
#include "job_store/records.hpp"

namespace job_store {

class JobStore;
class JobEntry;

// Limits of a store and of its jobs' output.
inline constexpr std::size_t kMaxStoreJobs = 128;
inline constexpr std::size_t kConcurrentJobs = 4;
inline constexpr std::uint64_t kOutputFileCap = 16u << 20;     // each raw file and the event log
inline constexpr std::size_t kRetainedEventText = 512u << 10;  // per job, in memory
inline constexpr std::size_t kReadBatchText = 128u << 10;      // per read_job_events call
inline constexpr std::uint64_t kMaxReadWaitMs = 25000;

// Opens (creating it with mode 0700 when missing) and locks a store directory, loads its
// records and event logs, and settles jobs a previous process left queued or running as
// "unknown". Fails with "automation store is already in use" while another open store,
// in this or another process, holds the directory.
[[nodiscard]] Result<std::shared_ptr<JobStore>> open_job_store(const std::filesystem::path& dir);

const std::filesystem::path& job_store_dir(const JobStore& store);

// Removes finished jobs whose retention period has passed (never "unknown" ones, and
// nothing while any job is active); 0 means manual retention. Returns the count removed.
[[nodiscard]] Result<std::size_t> prune_expired_jobs(JobStore& store, std::uint64_t retention_ms,
                                                     std::uint64_t now_ms);

// The job with this exact ID when it belongs to `owner`; "task not found" otherwise.
[[nodiscard]] Result<std::shared_ptr<JobEntry>> lookup_job_entry(JobStore& store,
                                                                 std::string_view owner,
                                                                 std::string_view id);

// A copy of the job's current record.
Saved job_entry_record(const JobEntry& entry);

// Every record of a directory, newest first; needs no open store.
[[nodiscard]] Result<std::vector<JobInfo>> list_job_records(const std::filesystem::path& dir);
// The same for the records of `owner` only (every record without one). A missing
// directory holds none; one record that cannot be read fails the whole listing.
[[nodiscard]] Result<std::vector<JobInfo>> list_owner_job_records(
    const std::filesystem::path& dir, std::optional<std::string_view> owner);
// The record of job `id` (canonical text only: "invalid job ID") when `owner` holds it
// ("task not found" otherwise). Takes no lock: the store's owner may be writing.
[[nodiscard]] Result<Saved> load_owned_job(const std::filesystem::path& dir, std::string_view id,
                                           std::string_view owner);

// Leaves the cancellation marker for an active job, from any process that can write the
// directory; the job's runner sees it within about 250 ms. The ID must be canonical.
[[nodiscard]] Result<void> request_job_cancel(const std::filesystem::path& dir,
                                              std::string_view id);
[[nodiscard]] Result<void> cancel_job_for_owner(const std::filesystem::path& dir,
                                                std::string_view owner, std::string_view id);

// Removes a finished job's files and its place in the store.
[[nodiscard]] Result<void> archive_job_by_id(JobStore& store, std::string_view id);
[[nodiscard]] Result<void> archive_job(JobStore& store, std::string_view owner,
                                       std::string_view id);

// What a retried request does with its job when the job's executor died while it was
// queued or running: a command is never run again (it may have done part of its work); a
// transfer worker, which resumes where its partial file ends, is run again once.
//
// `TransferWorker` is a transfer worker's whole policy: run again once after its executor
// died, and run again by every retry after it exited with kLostConnectionExit (it lost the
// device or its connection and can resume later); its "error" is the text of the
// {"error": ...} object on the last line it wrote to standard error.
enum class RestartRerun : std::uint8_t { Never, OnceOnRetry, TransferWorker };

// The exit status of a transfer worker that stopped because the device or the connection
// to it was lost (EX_TEMPFAIL).
inline constexpr int kLostConnectionExit = 75;

// Accepts a command job for `owner`: validates the command, answers a retried request (same
// owner and request key) with the job it created, persists the new job as queued and
// starts its runner on the current runtime. A retry that finds its job interrupted by a
// restart with a rerun left queues that same job again and starts its runner. Must be
// called on a thread of that runtime (or inside a Runtime::Enter guard).
[[nodiscard]] Result<JobInfo> submit_job(const std::shared_ptr<JobStore>& store,
                                         std::string_view owner, std::string_view request_key,
                                         CommandSpec command,
                                         RestartRerun rerun = RestartRerun::Never);

// A job as submitted, and whether the submission ran an earlier job of the request again.
struct SubmittedJob {
  JobInfo info;
  bool rerun = false;
};
// submit_job under the transfer worker's policy (RestartRerun::TransferWorker).
[[nodiscard]] Result<SubmittedJob> submit_transfer_worker(const std::shared_ptr<JobStore>& store,
                                                         std::string_view owner,
                                                         std::string_view request_key,
                                                         CommandSpec command);

// The canonical text of a command and its SHA-256 fingerprint in lower-case hex.
[[nodiscard]] Result<std::string> command_canonical_text(const CommandSpec& command);
std::string command_fingerprint(std::string_view canonical_text);

struct JobEventBatch {
  JobInfo info;
  std::vector<Event> events;
  std::uint64_t next_cursor = 0;
  bool dropped_before = false;  // events right after the cursor are no longer retained
  bool more = false;            // events after next_cursor exist already
};

// The job's retained events after `cursor`, at most 128 KiB of text. When there is
// nothing new and the job is active, waits up to min(wait_ms, 25000) ms for output or a
// state change.
boost::asio::awaitable<Result<JobEventBatch>> read_job_events(std::shared_ptr<JobStore> store,
                                                              std::string owner, std::string id,
                                                              std::uint64_t cursor,
                                                              std::uint64_t wait_ms);

// Changes of any job of the store (events and state records) as a counter: read it, test
// what you need, then wait for it to move.
std::uint64_t store_change_count(const JobStore& store);
// Returns true when the counter differs from `seen`, false after `timeout`.
boost::asio::awaitable<bool> wait_store_change(std::shared_ptr<JobStore> store, std::uint64_t seen,
                                               std::chrono::milliseconds timeout);

}  // namespace job_store

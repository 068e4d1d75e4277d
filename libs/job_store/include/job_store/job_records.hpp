#pragma once
// The persistent records of a job store: a job's status and description, the record
// file that holds them with the job's owner, and one piece of its output.
//
// Files of a store directory: "store.lock" (held while the store is open), and for each
// job <id>.json (its `Saved` record, replaced only by rename), <id>.jsonl (its event log,
// one `Event` per line), <id>.stdout and <id>.stderr (raw output), <id>.cancel (a
// cancellation request). Only names whose extension is exactly "json" are records.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace job_store {

using jvq_common::Result;

enum class JobStatus : std::uint8_t {
  Queued = 0,
  Running = 1,
  Succeeded = 2,
  Failed = 3,
  Cancelled = 4,
  TimedOut = 5,
  Unknown = 6,
};

std::string_view job_status_name(JobStatus status);
// Queued and running are the active states; the others are final.
inline bool is_active(JobStatus status) { return static_cast<std::uint8_t>(status) < 2; }

struct JobInfo {
  std::string id;  // canonical UUID, equal to the record's file name without ".json"
  std::string label;
  std::string program;
  std::filesystem::path cwd;
  std::optional<std::uint32_t> execution_uid;
  JobStatus status = JobStatus::Queued;
  std::uint64_t created_ms = 0;
  std::optional<std::uint64_t> started_ms;
  std::optional<std::uint64_t> ended_ms;
  std::optional<std::int32_t> exit_code;
  std::optional<std::string> error;
  bool output_truncated = false;

  bool operator==(const JobInfo&) const = default;
};

// One job's record file.
struct Saved {
  std::string owner;  // compared byte for byte
  std::string request_key;
  std::string fingerprint;
  JobInfo info;
  // How many more times a retry of the request runs the job again after its executor died
  // mid-run ("restart_reruns", written only when not 0).
  std::uint32_t restart_reruns = 0;

  bool operator==(const Saved&) const = default;
};

// The error of a job whose executor died while it was queued or running: never run again,
// or run again by a retry of its request (while it has restart reruns left).
inline constexpr std::string_view kNotRerunError = "executor restarted; command was not rerun";
inline constexpr std::string_view kRerunOnRetryError =
    "executor restarted; retry with the same request key to resume";

// One piece of a job's output.
struct Event {
  std::uint64_t seq = 0;  // 1 for the first event of a job
  std::string stream;     // "stdout" or "stderr"
  std::string text;

  bool operator==(const Event&) const = default;
};

// Whether `name` has the extension "json" exactly (so ".json" itself has none).
bool is_record_file_name(std::string_view name);

// Compact JSON of a record, as stored.
[[nodiscard]] Result<std::string> saved_job_to_json(const Saved& saved);
// Compact JSON of an event, without the line feed that ends its log line.
std::string event_to_json(const Event& event);
// The same appended to `out`.
void append_event_json(std::string& out, const Event& event);

// Writes the record durably as <dir>/<id>.json: temporary file, sync, rename, sync dir.
[[nodiscard]] Result<void> write_job_record(const std::filesystem::path& dir, const Saved& saved);

[[nodiscard]] Result<Saved> parse_saved_job(std::string_view bytes);
[[nodiscard]] Result<JobInfo> parse_job_info(std::string_view bytes);
[[nodiscard]] Result<JobStatus> parse_job_status(std::string_view bytes);
[[nodiscard]] Result<Event> parse_event(std::string_view bytes);

// Wall-clock milliseconds since the Unix epoch; 0 when the clock reads earlier.
std::uint64_t unix_time_ms();

}  // namespace job_store

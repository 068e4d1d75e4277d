#pragma once
// In-memory state of an open job store, shared by the store operations, the runner and
// the output copiers.
//
// Lock order: the store lock (`JobStore::mu`) may be held while an entry lock is taken,
// never the other way round. The group gates have a lock of their own, never held while
// waiting.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "job_store/job_records.hpp"
#include "job_store/job_store.hpp"
#include "jobs/sync.hpp"
#include "jvq_common/base/fs.hpp"

namespace job_store {

struct JobState {
  Saved saved;
  std::deque<Event> retained;     // the newest events, oldest first
  std::size_t retained_size = 0;  // bytes of text in `retained`, at most kRetainedEventText
  std::uint64_t last_seq = 0;
  std::uint64_t log_size = 0;  // bytes this process appended to the event log
  // The event log, open while the job's command runs; no output is taken after its run.
  std::unique_ptr<jvq_common::fs::AppendFile> event_log;
  std::optional<jvq_common::Error> log_failure;  // the append that failed; later ones refused
  bool output_closed = false;
  // Queued again after its executor died: its command waits until the one of the run
  // before has ended (see the run lock of the runner).
  bool rerun = false;
  // A transfer worker's: its failure's reason is the error it wrote last.
  bool worker_error = false;
  // Counts the runs of this entry: a runner that finishes after its job was queued again
  // (once its final state was recorded) leaves the next run's state alone.
  std::uint64_t run = 0;
};

// Raised once, by the runner's watcher of the cancellation marker; never lowered.
struct CancelFlag {
  std::atomic<bool> raised{false};
  detail::Signal changed;
  void raise() {
    if (!raised.exchange(true)) changed.notify();
  }
};

class JobEntry {
 public:
  explicit JobEntry(JobState s) : state(std::move(s)) {}

  mutable std::mutex mu;
  JobState state;  // guarded by mu
  CancelFlag cancel;
  detail::Signal events;  // woken on every event and state record of this job
};

class JobStore {
 public:
  JobStore(std::filesystem::path d, int lock) : dir(std::move(d)), lock_fd(lock) {}
  ~JobStore();
  JobStore(const JobStore&) = delete;
  JobStore& operator=(const JobStore&) = delete;

  // The gate of a resource group, created when missing; gates nobody holds or waits for
  // any more are dropped first.
  std::shared_ptr<detail::Gate> group_gate(const std::string& group);

  const std::filesystem::path dir;
  const int lock_fd;  // "store.lock", holding the directory's exclusive lock

  std::mutex mu;  // the store lock
  std::map<std::string, std::shared_ptr<JobEntry>> jobs;

  const std::shared_ptr<detail::Gate> run_gate = std::make_shared<detail::Gate>(kConcurrentJobs);

  std::mutex groups_mu;
  std::map<std::string, std::shared_ptr<detail::Gate>> groups;

  detail::Signal changes;  // woken on every event and state record of any job
};

// Adds an event to the retained window and trims it; the caller holds the entry lock and
// sets the last sequence number.
void retain_event(JobState& state, Event event);

// Wakes the readers of one job and of the whole store.
inline void notify_job_change(JobStore& store, JobEntry& entry) {
  entry.events.notify();
  store.changes.notify();
}

}  // namespace job_store

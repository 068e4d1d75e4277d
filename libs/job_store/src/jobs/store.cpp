// Opening, loading and pruning a job store; lookup, listing, cancellation and archiving.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <system_error>

#include "job_store/job_store.hpp"
#include "jobs/store_impl.hpp"
#include "json/writer.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/base/uuid.hpp"

namespace job_store {

namespace fs = std::filesystem;
using jvq_common::fail;

namespace {

constexpr const char* kStoreLog = "job_store::jobs::store";

// Callers pass errno as an argument, so its value is taken before the formatting here can change
// it.
std::string os_error(std::string_view what, const fs::path& p, int err) {
  return fmt::format("{} {}: {}", what, p.string(), std::strerror(err));
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone, and
// remove_job_files then unlinks the link itself.
bool exists_no_follow(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Names of the directory's record files, in listing order.
[[nodiscard]] Result<std::vector<fs::path>> record_files(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(fmt::format("list {}: {}", dir.string(), ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(fmt::format("list {}: {}", dir.string(), ec.message()));
    if (is_record_file_name(it->path().filename().native())) out.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if the
  // listing were complete. This check keeps a partial listing from being returned as a whole one.
  if (ec) return fail(fmt::format("list {}: {}", dir.string(), ec.message()));
  return out;
}

// Removes the job's files that exist, in the given order of suffixes.
[[nodiscard]] Result<void> remove_job_files(const fs::path& dir, const std::string& id,
                                            std::span<const std::string_view> suffixes) {
  for (auto suffix : suffixes) {
    fs::path p = dir / (id + "." + std::string(suffix));
    if (!exists_no_follow(p)) continue;
    // A file that vanished since the check above counts as removed. Any other failure stops here
    // and leaves the files of the later suffixes in place, which is what gives the order of
    // suffixes its meaning.
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return fail(os_error("remove", p, errno));
  }
  return {};
}

// The record last: a crash part-way leaves the job listed with whatever logs remain, never
// logs without a record.
constexpr std::array<std::string_view, 6> kRemovalOrder = {"jsonl",  "stdout", "stderr",
                                                           "cancel", "run",    "json"};

// Fills the retained window and last_seq from the log on disk. A job without a log is normal and
// leaves the state as it was. log_size stays 0, since it counts what this process appends.
[[nodiscard]] Result<void> load_event_log(const fs::path& path, JobState& state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  if (static_cast<std::uint64_t>(st.st_size) > kOutputFileCap)
    return fail("task log exceeds its storage limit");
  auto content = jvq_common::fs::read_file(path, kOutputFileCap);
  if (!content) {
    // It may have grown since the size was read.
    if (content.error().detail_as<jvq_common::fs::FileTooLarge>())
      return fail("task log exceeds its storage limit");
    return std::unexpected(content.error());
  }
  std::string_view rest = *content;
  while (!rest.empty()) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // With "a\nb" the first round takes "a" and leaves "b". The second finds no newline, takes all
    // of "b" and leaves nothing, which ends the loop.
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    // Only a line of no characters at all is skipped; one made of spaces goes to the parser.
    if (line.empty()) continue;
    auto ev = parse_event(line);
    if (!ev && nl == std::string_view::npos) {
      // A last line without its newline was cut short by a crash: only it is lost.
      JVQ_WARN(kStoreLog, "dropping the unterminated last line of {}: {}", path.string(),
               ev.error().message);
      break;
    }
    if (!ev) return std::unexpected(ev.error());
    // Copied before the event is moved away. It can't be read back from the window afterwards,
    // because retain_event may drop an event at once when its text alone exceeds the limit.
    std::uint64_t seq = ev->seq;
    retain_event(state, std::move(*ev));
    state.last_seq = seq;
  }
  return {};
}

// What a write_job_record killed before its rename leaves: "." + the record's name +
// ".tmp-" + sixteen hex digits.
bool is_job_record_temporary(std::string_view name) {
  constexpr std::size_t kIdLength = 36;
  // Without this check substr would throw on an empty name, as position 1 lies past its end.
  if (name.size() < 1 + kIdLength) return false;
  const std::string_view id = name.substr(1, kIdLength);
  auto canonical = jvq_common::canonical_uuid(id);
  // The ID must already be in canonical spelling, the one that write_job_record's file names carry
  // after the store has settled an ID.
  return canonical && *canonical == id &&
         jvq_common::fs::is_atomic_temp_name(name, std::string(id) + ".json");
}

[[nodiscard]] Result<Saved> read_record_file(const fs::path& path) {
  auto bytes = jvq_common::fs::read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  return parse_saved_job(*bytes);
}

}  // namespace

JobStore::~JobStore() {
  // Closing the descriptor gives up the flock taken in open_job_store, so the directory can be
  // opened again.
  if (lock_fd >= 0) ::close(lock_fd);
}

std::shared_ptr<detail::Gate> JobStore::group_gate(const std::string& group) {
  std::lock_guard lock(groups_mu);
  for (auto it = groups.begin(); it != groups.end();) {
    // A count of 1 means that the map holds the last reference. It can't rise during the sweep,
    // because new references are handed out here under groups_mu. The requested group's own idle
    // gate may be dropped too and is then created anew below.
    if (it->second.use_count() == 1)
      it = groups.erase(it);
    else
      ++it;
  }
  auto& gate = groups[group];
  if (!gate) gate = std::make_shared<detail::Gate>(1);
  return gate;
}

void retain_event(JobState& state, Event event) {
  // The size is added before the move, which may leave the text empty.
  state.retained_size += event.text.size();
  state.retained.push_back(std::move(event));
  // The newest event is not exempt: one larger than the limit evicts everything before it and then
  // itself. The loop ends at the latest with an empty window, where the size is back to 0.
  while (state.retained_size > kRetainedEventText) {
    state.retained_size -= state.retained.front().text.size();
    state.retained.pop_front();
  }
}

const fs::path& job_store_dir(const JobStore& store) { return store.dir; }

Saved job_entry_record(const JobEntry& entry) {
  std::lock_guard lock(entry.mu);
  return entry.state.saved;
}

std::uint64_t store_change_count(const JobStore& store) { return store.changes.generation(); }

// Takes the lock first, then clears temporaries, then loads the records one by one. The lock has
// to come first: without it, the jobs of a store still in use would be marked interrupted below.
// One unreadable or invalid record fails the whole open.
Result<std::shared_ptr<JobStore>> open_job_store(const fs::path& dir) {
  if (auto r = jvq_common::fs::ensure_private_dir(dir, 0700, true); !r)
    return std::unexpected(r.error());
  fs::path lock_path = dir / "store.lock";
  // O_CLOEXEC keeps the descriptor out of programs started later; an inherited copy would hold the
  // lock after this store is gone. O_NOFOLLOW makes the open fail if the lock's name is a symbolic
  // link.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(os_error("open", lock_path, errno));
  // Doesn't wait for the lock. An flock belongs to the open file, not to the process, so a second
  // open within the same process is refused as well.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return fail("automation store is already in use");
  }
  // From here the store owns the descriptor; a failed open closes it and so unlocks.
  auto store = std::make_shared<JobStore>(dir, fd);
  jvq_common::fs::clear_stale_temp_files(dir, is_job_record_temporary, kStoreLog);

  auto files = record_files(dir);
  if (!files) return std::unexpected(files.error());
  for (const auto& path : *files) {
    auto bytes = jvq_common::fs::read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto saved = parse_saved_job(*bytes);
    if (!saved)
      return fail(fmt::format("invalid task record {}: {}", path.string(), saved.error().message));
    auto id = jvq_common::canonical_uuid(saved->info.id);
    if (!id) return std::unexpected(id.error());
    std::string stem = path.filename().native();
    stem.resize(stem.size() - 5);  // ".json"
    if (!jvq_common::utf8::is_valid(stem) || stem != *id)
      return fail("task record identity does not match its filename");
    // Every later write names the file by the record's ID: another spelling of the same
    // UUID would write a second file beside this one.
    saved->info.id = *id;

    if (is_active(saved->info.status)) {
      JobInfo& info = saved->info;
      info.status = JobStatus::Unknown;
      info.exit_code.reset();
      info.error = std::string(saved->restart_reruns > 0 ? kRerunOnRetryError : kNotRerunError);
      info.ended_ms = unix_time_ms();
      // Written before the job enters the map, so memory and disk agree. The next open finds the
      // status Unknown, which is no longer active, and leaves the recorded end time alone.
      if (auto w = write_job_record(dir, *saved); !w) return std::unexpected(w.error());
      JVQ_INFO(kStoreLog, "job {} was interrupted by a restart; marked unknown", *id);
    }
    JobState state;
    state.saved = std::move(*saved);
    if (auto r = load_event_log(dir / (*id + ".jsonl"), state); !r)
      return std::unexpected(r.error());
    // No store lock is needed yet, as no one else has a reference to this store.
    store->jobs.emplace(*id, std::make_shared<JobEntry>(std::move(state)));
  }
  return store;
}

// Removes finished jobs whose age has reached the retention and returns how many. A retention of 0
// turns pruning off, and a single active job puts it off for the whole store.
Result<std::size_t> prune_expired_jobs(JobStore& store, std::uint64_t retention_ms,
                                       std::uint64_t now_ms) {
  if (retention_ms == 0) return std::size_t{0};
  std::lock_guard lock(store.mu);
  std::vector<std::string> selected;
  for (const auto& [id, entry] : store.jobs) {
    std::lock_guard elock(entry->mu);
    if (is_active(entry->state.saved.info.status)) return std::size_t{0};
  }
  for (const auto& [id, entry] : store.jobs) {
    std::lock_guard elock(entry->mu);
    const JobInfo& info = entry->state.saved.info;
    // Jobs marked unknown are kept however old they are.
    if (info.status == JobStatus::Unknown || !info.ended_ms) continue;
    // An end time later than now counts as age 0; the plain subtraction would wrap to a huge age
    // and remove the job. With a retention of 86400000, an age of exactly 86400000 is removed and
    // 86399999 is kept.
    std::uint64_t age = now_ms > *info.ended_ms ? now_ms - *info.ended_ms : 0;
    if (age >= retention_ms) selected.push_back(id);
  }
  // The IDs were collected first because erasing inside the loop over the map would invalidate its
  // iterator. If a removal fails, earlier jobs stay removed and this one stays in the map.
  for (const auto& id : selected) {
    if (auto r = remove_job_files(store.dir, id, kRemovalOrder); !r)
      return std::unexpected(r.error());
    store.jobs.erase(id);
  }
  return selected.size();
}

// A job of another owner gives the same error as a missing one, so the caller can't tell that it
// exists. The ID is compared as text with the canonical map keys.
Result<std::shared_ptr<JobEntry>> lookup_job_entry(JobStore& store, std::string_view owner,
                                                   std::string_view id) {
  std::shared_ptr<JobEntry> entry;
  {
    std::lock_guard lock(store.mu);
    auto it = store.jobs.find(std::string(id));
    if (it == store.jobs.end()) return fail("task not found");
    // The shared pointer keeps the entry alive even if the job is archived once the store lock is
    // released.
    entry = it->second;
  }
  std::lock_guard elock(entry->mu);
  if (entry->state.saved.owner != owner) return fail("task not found");
  return entry;
}

Result<std::vector<JobInfo>> list_job_records(const fs::path& dir) {
  return list_owner_job_records(dir, std::nullopt);
}

Result<std::vector<JobInfo>> list_owner_job_records(const fs::path& dir,
                                                    std::optional<std::string_view> owner) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::vector<JobInfo>{};
  auto files = record_files(dir);
  if (!files) return std::unexpected(files.error());
  std::vector<JobInfo> out;
  for (const auto& path : *files) {
    auto saved = read_record_file(path);
    if (!saved) return std::unexpected(saved.error());
    // Tested after parsing, so a corrupt record fails the listing whoever owns it.
    if (owner && saved->owner != *owner) continue;
    out.push_back(std::move(saved->info));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const JobInfo& a, const JobInfo& b) { return a.created_ms > b.created_ms; });
  return out;
}

namespace {

// The ID becomes part of a file name, so other spellings of the same UUID, such as upper case or
// braces, are refused rather than converted.
[[nodiscard]] Result<void> check_canonical_job_id(std::string_view id) {
  auto canonical = jvq_common::canonical_uuid(id);
  if (!canonical) return std::unexpected(canonical.error());
  if (*canonical != id) return fail("invalid job ID");
  return {};
}

}  // namespace

Result<void> request_job_cancel(const fs::path& dir, std::string_view id) {
  if (auto r = check_canonical_job_id(id); !r) return r;
  auto saved = read_record_file(dir / (std::string(id) + ".json"));
  if (!saved) return std::unexpected(saved.error());
  // The record was read just to learn its owner; the call reads it again and does the actual
  // checks.
  return cancel_job_for_owner(dir, saved->owner, id);
}

Result<Saved> load_owned_job(const fs::path& dir, std::string_view id, std::string_view owner) {
  if (auto r = check_canonical_job_id(id); !r) return std::unexpected(r.error());
  auto saved = read_record_file(dir / (std::string(id) + ".json"));
  if (!saved) return std::unexpected(saved.error());
  if (saved->owner != owner) return fail("task not found");
  return saved;
}

Result<void> cancel_job_for_owner(const fs::path& dir, std::string_view owner,
                                  std::string_view id) {
  auto saved = load_owned_job(dir, id, owner);
  if (!saved) return std::unexpected(saved.error());
  // Cancelling a job that has already ended succeeds without leaving a marker.
  if (!is_active(saved->info.status)) return {};
  auto created =
      jvq_common::fs::create_file_exclusive(dir / (std::string(id) + ".cancel"), "cancel", 0600);
  if (!created) return std::unexpected(created.error());
  return {};
}

Result<void> archive_job_by_id(JobStore& store, std::string_view id) {
  std::shared_ptr<JobEntry> entry;
  {
    std::lock_guard lock(store.mu);
    auto it = store.jobs.find(std::string(id));
    if (it == store.jobs.end()) return fail("task not found");
    entry = it->second;
  }
  std::string owner;
  {
    std::lock_guard elock(entry->mu);
    owner = entry->state.saved.owner;
  }
  // Both locks are released by now. archive_job takes them itself, and locking a std::mutex twice
  // in one thread is undefined.
  return archive_job(store, owner, id);
}

Result<void> archive_job(JobStore& store, std::string_view owner, std::string_view id) {
  auto entry = lookup_job_entry(store, owner, id);
  if (!entry) return std::unexpected(entry.error());
  {
    std::lock_guard elock((*entry)->mu);
    if (is_active((*entry)->state.saved.info.status))
      return fail("cancel running jobs before archiving");
  }
  // Taken after the entry lock is released, since the lock order forbids waiting for the store
  // lock while holding an entry's.
  std::lock_guard lock(store.mu);
  std::string key(id);
  // On failure the job stays in the map, so archiving can be tried again.
  if (auto r = remove_job_files(store.dir, key, kRemovalOrder); !r) return r;
  store.jobs.erase(key);
  return {};
}

}  // namespace job_store

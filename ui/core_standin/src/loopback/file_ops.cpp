// The peer's files and this machine's: listings, transfer jobs (on the blocking pool,
// written to a temporary name and moved into place), deletes, folders and renames. Every
// answer that takes time is an event of the session stream.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <boost/asio/post.hpp>

#include <array>
#include <chrono>
#include <thread>

#include "jvq_common/base/hex.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/sha256.hpp"
#include "log_target.hpp"
#include "loopback/file_tree.hpp"
#include "loopback/peer.hpp"
#include "loopback/services.hpp"

namespace core_standin::loopback {

namespace stdfs = std::filesystem;
using jvq_common::fail;
using jvq_common::fs::UniqueFd;

// One file of a transfer job: its name below the job's entry ("" for the entry itself).
struct FileItem {
  std::string name;
  // Size when the job was listed, 0 for anything but a regular file. It feeds the total and the
  // comparison with an existing target; the copy itself reads to the end of the file whatever this
  // says.
  std::uint64_t size = 0;
};

// One transfer, kept in the connection's job map under its id and run on the pool. It may take
// several runs: a question about overwriting ends one, and the answer posts the next. Whoever
// removes it from the map sets `cancelled` first, or is the run itself ending; a run still holding
// the job sees the flag and stops.
struct FileJob {
  std::int64_t id = 0;
  bool download = false;  // from the peer to this machine
  // Source and target in the direction of the copy: for a download `from` is the peer's path, for
  // an upload this machine's.
  std::string from, to;
  bool include_hidden = false;
  // Guarded by the connection's lock.
  std::size_t file_num = 0;  // the file to start or go on at
  // `running` keeps a second run from starting, `waiting` marks an open overwrite question. They
  // are never both set.
  bool running = false, waiting = false;
  std::optional<bool> remembered, answer;  // overwrite answers: for the rest, for this file
  // Atomic because the copy loop reads it without the lock.
  std::atomic<bool> cancelled{false};
  // Only the one task that runs the job touches these.
  bool listed = false;
  // Filled once and kept across runs, so a file number means the same file before and after a
  // question.
  std::vector<FileItem> items;
  // `finished` counts the bytes copied over all files. Skipped files add nothing, so it can end
  // below `total`.
  std::uint64_t total = 0, finished = 0;
  // `started` is set once, so time spent waiting for an answer lowers the reported speed.
  std::chrono::steady_clock::time_point started{}, last_progress{};
};

namespace {

// Also the step at which a copy notices a cancel and applies the scripted pace.
constexpr std::size_t kFileChunk = 256 * 1024;
// The starting directory is depth 0, so 65 levels are read before a walk fails.
constexpr int kFileWalkDepth = 64;
// Reaching this fails a recursive walk, while a plain listing just stops there.
constexpr std::size_t kFileWalkEntries = 100'000;
constexpr auto kFileProgressEvery = std::chrono::milliseconds(100);

using SessionPtr = const std::shared_ptr<Session>&;

// The values are all text, numbers included: file 3 is sent as "3".
json file_event(std::string name,
                std::initializer_list<std::pair<const char*, std::string>> fields) {
  json e{{"name", std::move(name)}};
  for (auto& [k, v] : fields) e[k] = v;
  return e;
}

// For callers that do not hold the connection's lock; those that do call emit_locked themselves.
void emit_now(Connection& c, const json& e) {
  std::lock_guard lk(c.mu);
  c.emit_locked(e);
}

void on_pool(const std::shared_ptr<Connection>& c, std::function<void()> work) {
  c->run_on_pool(std::move(work));
}

// This machine's tree is there in each case; the peer's exists only when the script lists files.
Result<FileTree> tree_of(const Connection& c, bool remote) {
  if (!remote) return FileTree::local();
  if (!c.script || c.script->files.empty()) return fail("the peer shares no files");
  return FileTree::peer(c.script->files);
}

bool hidden_name(std::string_view name) { return !name.empty() && name[0] == '.'; }

// Describes one entry. A place that cannot be examined at all is still listed, as type 4 with size
// 0 and time 0.
json entry_json(const FileTree& t, const stdfs::path& place, const std::string& name) {
  // A link is shown as what it leads to while that stays beneath the peer's "/".
  auto st = t.stat(place, true);
  // A link whose target cannot be reached is described as the link itself.
  if (!st) st = t.stat(place, false);
  // 0 is a directory, 4 everything else. Only regular files report a size.
  int type = 4;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;
  if (st) {
    if (S_ISDIR(st->st_mode)) type = 0;
    if (S_ISREG(st->st_mode)) size = static_cast<std::uint64_t>(st->st_size);
    mtime = st->st_mtim.tv_sec;
  }
  return json{{"entry_type", type}, {"modified_time", mtime}, {"name", name}, {"size", size}};
}

// An error while reading the directory drops what was gathered, so the UI gets a whole answer or
// an error, except for the cut at the limit below.
Result<json> listing(const Connection& c, const FileTree& t, const stdfs::path& place, bool hidden,
                     std::int64_t id) {
  auto dir = t.read_dir(place);
  if (!dir) return std::unexpected(dir.error());
  json entries = json::array();
  // Skipped hidden entries count towards the limit too.
  for (std::size_t n = 0; n < kFileWalkEntries; ++n) {
    auto e = dir->next();
    if (!e) return std::unexpected(e.error());
    if (!*e) break;
    if (!hidden && hidden_name((*e)->name)) continue;
    entries.push_back(entry_json(t, place / (*e)->name, (*e)->name));
  }
  // The script can add names that no directory entry could have, to show what the UI does with
  // them. A peer tree exists only with a script, so the pointer is set here.
  if (t.is_peer() && c.script->hostile_names)
    for (const char* bad : {"../outside.txt", "/etc/passwd"})
      entries.push_back(json{{"entry_type", 4}, {"modified_time", 0}, {"name", bad}, {"size", 1}});
  // The length is given because the name holds a zero byte: 3 + 1 + 4 = 8. Without it the string
  // would end after "nul".
  if (t.is_peer() && c.script->hostile_names)
    entries.push_back(json{{"entry_type", 4},
                           {"modified_time", 0},
                           {"name", std::string("nul\0name", 8)},
                           {"size", 1}});
  return json{{"id", id}, {"path", t.shown(place)}, {"entries", std::move(entries)}};
}

// Walks the directory: every file below it (its name relative to the directory), and
// every directory below it without visible entries. Links are not followed into.
struct Walked {
  // The files carry names relative to the start of the walk, the empty directories their full
  // place.
  std::vector<FileItem> files;
  std::vector<stdfs::path> empty_dirs;
};
// `prefix` is the name of `place` relative to the start: entering "b" from the top passes "b", and
// c.txt inside is recorded as "b/c.txt".
Result<void> walk(const FileTree& t, const stdfs::path& place, const std::string& prefix,
                  bool hidden, int depth, Walked& out) {
  // An error rather than a shortened result: a job working from part of the list would report
  // itself done with files missing.
  if (depth > kFileWalkDepth) return fail("directories nest too deep");
  auto dir = t.read_dir(place);
  if (!dir) return std::unexpected(dir.error());
  bool empty = true;
  for (;;) {
    auto e = dir->next();
    if (!e) return std::unexpected(e.error());
    if (!*e) break;
    const std::string& name = (*e)->name;
    // Skipped before `empty` is cleared, so a directory holding only hidden names counts as empty.
    if (!hidden && hidden_name(name)) continue;
    empty = false;
    if (out.files.size() + out.empty_dirs.size() > kFileWalkEntries) return fail("too many files");
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    // Links are not followed, so a link to a directory becomes an item of size 0 and a link back
    // to a parent cannot make the walk loop.
    auto st = t.stat(place / name, false);
    if (st && S_ISDIR(st->st_mode)) {
      if (auto r = walk(t, place / name, rel, hidden, depth + 1, out); !r) return r;
      continue;
    }
    out.files.push_back(
        FileItem{rel, st && S_ISREG(st->st_mode) ? static_cast<std::uint64_t>(st->st_size) : 0});
  }
  // The starting directory itself is never reported, even when it is empty.
  if (empty && depth > 0) out.empty_dirs.push_back(place);
  return {};
}

Result<UniqueFd> open_source(const FileTree& t, const stdfs::path& place) {
  // Never waits on a FIFO or device named like a file.
  auto fd = t.open(place, O_RDONLY | O_NONBLOCK);
  if (!fd) return fd;
  struct ::stat st {};
  // The check is made on the opened descriptor, not on the path, so the file checked is the file
  // read. Once it has passed, the descriptor goes back to blocking reads.
  if (::fstat(fd->get(), &st) != 0 || !S_ISREG(st.st_mode))
    return fail(t.shown(place) + " is not a regular file");
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string file_digest(const FileTree& t, const stdfs::path& place) {
  auto fd = open_source(t, place);
  if (!fd) return {};
  jvq_common::Sha256 h;
  std::vector<char> buf(kFileChunk);
  for (;;) {
    ssize_t got = ::read(fd->get(), buf.data(), buf.size());
    // A read interrupted by a signal is repeated and does not count as a failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    h.update(std::string_view(buf.data(), static_cast<std::size_t>(got)));
  }
  return h.hex_digest();
}

// Average bytes per second since the job started, as whole-number text: 3,000,000 bytes after 2
// seconds give "1500000". No elapsed time gives "0" instead of a division by zero.
std::string speed_text(const FileJob& job) {
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
  return std::to_string(
      secs > 0 ? static_cast<std::uint64_t>(static_cast<double>(job.finished) / secs) : 0);
}

// Copies one file: into a fresh temporary name beside the target, moved onto the target
// once complete; the temporary file goes again on any failure or cancel.
Result<void> copy_file(Connection& c, FileJob& job, const FileTree& src, const stdfs::path& from,
                       const FileTree& dst, const stdfs::path& to) {
  // The source is opened first, so an unreadable one leaves neither folders nor a temporary file
  // at the target.
  auto in = open_source(src, from);
  if (!in) return std::unexpected(in.error());
  if (!to.parent_path().empty())
    if (auto r = dst.make_dirs(to.parent_path()); !r) return r;
  std::array<std::uint8_t, 8> rnd{};
  if (auto r = jvq_common::random_bytes(rnd); !r) return r;
  // For /d/a.txt this is /d/.a.txt.part- followed by 16 hex digits. Being in the target's own
  // directory lets the rename at the end replace the target in one step, and the leading dot keeps
  // it out of listings without hidden files.
  const stdfs::path temp =
      to.parent_path() / ("." + to.filename().string() + ".part-" + jvq_common::hex::encode(rnd));
  // O_EXCL refuses a name that already exists instead of writing into it. The finished file gets
  // the mode set here, not the source's.
  auto out = dst.open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (!out) return std::unexpected(out.error());
  auto failed = [&](jvq_common::Error e) -> Result<void> {
    out->close();
    (void)dst.remove_file(temp);
    return std::unexpected(std::move(e));
  };
  std::vector<char> buf(kFileChunk);
  for (;;) {
    // Looked at once per chunk. The target is still untouched at this point, as only the temporary
    // file has been written.
    if (job.cancelled) return failed(jvq_common::Error("cancelled"));
    ssize_t got = ::read(in->get(), buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(jvq_common::Error(jvq_common::ErrorKind::Io, std::strerror(errno)));
    if (got == 0) break;
    if (auto r = jvq_common::fs::write_fd(
            out->get(), std::string_view(buf.data(), static_cast<std::size_t>(got)), dst.shown(to));
        !r)
      return failed(r.error());
    job.finished += static_cast<std::uint64_t>(got);
    // Makes the copy last as long as the script wants: a 1 MiB file is at least four reads, so a
    // pace of 10 ms stretches it to 40 ms or more.
    if (c.script && c.script->file_pace_ms)
      std::this_thread::sleep_for(std::chrono::milliseconds(c.script->file_pace_ms));
    const auto now = std::chrono::steady_clock::now();
    // The time of the last event belongs to the job, so many small files copied within 100 ms
    // share one event.
    if (now - job.last_progress >= kFileProgressEvery) {
      job.last_progress = now;
      std::lock_guard lk(c.mu);
      // Asked again under the lock: the cancel op sets the flag under the same lock, so no
      // progress event follows a cancel.
      if (!job.cancelled)
        c.emit_locked(
            file_event("job_progress", {{"id", std::to_string(job.id)},
                                        {"file_num", std::to_string(job.file_num)},
                                        {"speed", speed_text(job)},
                                        {"finished_size", std::to_string(job.finished)}}));
    }
  }
  // Closed by hand because a write error may show up only here, and the data must be known to be
  // written before it replaces the target. release() gives up the descriptor so that it is not
  // closed a second time.
  if (::close(out->release()) != 0) {
    (void)dst.remove_file(temp);
    return fail(jvq_common::ErrorKind::Io, std::strerror(errno));
  }
  if (job.cancelled) return failed(jvq_common::Error("cancelled"));
  if (auto r = dst.rename(temp, to); !r) {
    (void)dst.remove_file(temp);
    return r;
  }
  return {};
}

void end_job_locked(Connection& c, const std::shared_ptr<FileJob>& job) {
  // A newer job may have taken over the id, so the entry is erased only if it still is this job.
  auto it = c.files->jobs.find(job->id);
  if (it != c.files->jobs.end() && it->second == job) c.files->jobs.erase(it);
  job->running = false;
}

void job_error(Connection& c, const std::shared_ptr<FileJob>& job, const std::string& err) {
  std::lock_guard lk(c.mu);
  end_job_locked(c, job);
  // A cancelled job ends without an event; the UI that cancelled it expects none, and a stopped
  // connection keeps the job for later instead.
  if (job->cancelled) return;
  c.emit_locked(file_event("job_error", {{"id", std::to_string(job->id)},
                                         {"err", err},
                                         {"file_num", std::to_string(job->file_num)}}));
}

void run_job(const std::shared_ptr<Connection>& conn, const std::shared_ptr<FileJob>& job);

void post_job(const std::shared_ptr<Connection>& conn, const std::shared_ptr<FileJob>& job) {
  // The task shares ownership of the job, which therefore outlives its removal from the map.
  on_pool(conn, [conn, job] { run_job(conn, job); });
}

// A job runs until it ends or asks whether to overwrite a file; the answer runs it on.
void run_job(const std::shared_ptr<Connection>& conn, const std::shared_ptr<FileJob>& job) {
  Connection& c = *conn;
  {
    std::lock_guard lk(c.mu);
    // A job can be posted twice, for instance by two resumes in a row. Only the first run gets
    // past this, and a job cancelled while queued never touches the disk.
    if (job->cancelled || job->running) return;
    job->running = true;
    job->waiting = false;
  }
  // A download reads the peer's tree and writes this machine's; an upload is the reverse.
  auto src = tree_of(c, job->download), dst = tree_of(c, !job->download);
  // The conditional picks whichever of the two failed.
  if (!src || !dst) return job_error(c, job, (src ? dst : src).error().message);
  auto from = src->place(job->from), to = dst->place(job->to);
  if (!from || !to) return job_error(c, job, (from ? to : from).error().message);
  // The target is the destination folder joined with a name of the source's: that name
  // must be one ordinary name, or the file would land elsewhere.
  if (job->download) {
    for (const auto& part : stdfs::path(job->to))
      if (part == "..") return job_error(c, job, "invalid file name: " + job->to);
    // The peer's top directory has an empty place and so no name to check.
    if (!from->empty() && !ordinary_name(from->filename().string()))
      return job_error(c, job, "invalid file name: " + job->from);
  }
  if (!job->listed) {
    // Listing happens in the first run only. A run that follows an answer skips it, so
    // "update_folder_files" is sent once per job.
    job->started = job->last_progress = std::chrono::steady_clock::now();
    // A link named as the source itself is followed, unlike links found below it.
    auto st = src->stat(*from, true);
    if (!st) return job_error(c, job, st.error().message);
    if (S_ISDIR(st->st_mode)) {
      Walked w;
      if (auto r = walk(*src, *from, "", job->include_hidden, 0, w); !r)
        return job_error(c, job, r.error().message);
      // Only files become items, so the job by itself creates no folder that would stay empty.
      job->items = std::move(w.files);
      if (job->download && c.script->hostile_names)
        for (const char* bad : {"../outside.txt", "/tmp/absolute.txt", "sub/../../up.txt"})
          job->items.push_back(FileItem{bad, 1});
    } else {
      // A single file is an item without a name, which makes the job's own two paths the source
      // and the target.
      job->items.push_back(FileItem{"", static_cast<std::uint64_t>(st->st_size)});
    }
    for (const auto& i : job->items) job->total += i.size;
    job->listed = true;
    emit_now(
        c,
        json{{"name", "update_folder_files"},
             {"info",
              json{{"id", job->id}, {"num_entries", job->items.size()}, {"total_size", job->total}}
                  .dump()}});
  }
  for (;;) {
    std::size_t i;
    {
      std::lock_guard lk(c.mu);
      // The number moves on only after a file was copied or skipped, so a run after a question
      // comes back to the same file. A start past the end, such as 5 in a job of three files,
      // leaves the loop at once and the job is reported as done.
      i = job->file_num;
    }
    if (i >= job->items.size()) break;
    const FileItem& item = job->items[i];
    if (!item.name.empty() && !ordinary_relative_name(item.name))
      return job_error(c, job, "invalid file name: " + item.name);
    const stdfs::path source = item.name.empty() ? *from : *from / item.name;
    const stdfs::path target = item.name.empty() ? *to : *to / item.name;
    // A link at the target is not followed; it counts as existing and is asked about.
    if (auto there = dst->stat(target, false)) {
      if (S_ISDIR(there->st_mode)) return job_error(c, job, dst->shown(target) + " is a directory");
      std::optional<bool> overwrite;
      {
        std::lock_guard lk(c.mu);
        if (job->remembered)
          overwrite = job->remembered;
        else if (job->answer)
          overwrite = std::exchange(job->answer, std::nullopt);
      }
      if (!overwrite) {
        // The sizes are compared first, so files are hashed only when they match. Hashing reads
        // both files whole and is done without the lock.
        const bool identical = there->st_size == static_cast<off_t>(item.size) &&
                               file_digest(*src, source) == file_digest(*dst, target);
        std::lock_guard lk(c.mu);
        if (job->cancelled) return end_job_locked(c, job);
        // The run ends here instead of keeping a pool thread until somebody answers. The state
        // changes under the same lock as the event, so even an immediate answer finds the job
        // waiting.
        job->running = false;
        job->waiting = true;
        c.emit_locked(
            file_event("override_file_confirm", {{"id", std::to_string(job->id)},
                                                 {"file_num", std::to_string(i)},
                                                 {"read_path", src->shown(source)},
                                                 {"is_identical", identical ? "true" : "false"},
                                                 {"is_upload", job->download ? "false" : "true"}}));
        return;
      }
      if (!*overwrite) {
        // With only one item there is nothing left to do, so the refusal ends the job as an error.
        // In a larger job the file is just passed over.
        if (job->items.size() == 1) return job_error(c, job, "skipped");
        std::lock_guard lk(c.mu);
        ++job->file_num;
        continue;
      }
    }
    // One failed file ends the whole job; files copied before it stay.
    if (auto r = copy_file(c, *job, *src, source, *dst, target); !r)
      return job_error(c, job, r.error().message);
    std::lock_guard lk(c.mu);
    ++job->file_num;
  }
  std::lock_guard lk(c.mu);
  end_job_locked(c, job);
  if (job->cancelled) return;
  // The number of the last file, not the count: three files give "2". An empty job gives "0",
  // where subtracting from an unsigned zero would wrap.
  const std::string last = std::to_string(job->items.empty() ? 0 : job->items.size() - 1);
  // Sent whatever the time since the last event, so the UI has the final size before "job_done".
  c.emit_locked(file_event("job_progress", {{"id", std::to_string(job->id)},
                                            {"file_num", last},
                                            {"speed", speed_text(*job)},
                                            {"finished_size", std::to_string(job->finished)}}));
  c.emit_locked(file_event(
      "job_done",
      {{"id", std::to_string(job->id)}, {"file_num", last}, {"speed", speed_text(*job)}}));
}

// The end of a one-step job (delete, folder, rename): job_done or job_error with `file_num`.
void one_step_result(Connection& c, std::int64_t id, std::int64_t file_num, const Result<void>& r) {
  if (r)
    emit_now(c, file_event("job_done", {{"id", std::to_string(id)},
                                        {"file_num", std::to_string(file_num)},
                                        {"speed", "0"}}));
  else
    emit_now(c, file_event("job_error", {{"id", std::to_string(id)},
                                         {"err", r.error().message},
                                         {"file_num", std::to_string(file_num)}}));
}

// Removes the directory and the empty directories below it, deepest first; a directory
// that still holds something stays, and so does everything above it.
Result<void> prune_dirs(const FileTree& t, const stdfs::path& place, int depth) {
  if (depth > kFileWalkDepth) return fail("directories nest too deep");
  std::vector<std::string> dirs;
  {
    // The directory is closed again at the end of this block, before going deeper, so a deep tree
    // does not hold one open handle per level.
    auto dir = t.read_dir(place);
    if (!dir) return std::unexpected(dir.error());
    for (std::size_t n = 0; n < kFileWalkEntries; ++n) {
      auto e = dir->next();
      if (!e) return std::unexpected(e.error());
      if (!*e) break;
      // A link to a directory is not entered. It counts as content and keeps its directory from
      // being removed.
      if (auto st = t.stat(place / (*e)->name, false); st && S_ISDIR(st->st_mode))
        dirs.push_back((*e)->name);
    }
  }
  // Errors from below are dropped on purpose: a directory left behind there makes the removal of
  // this one fail, and that error is the one returned.
  for (const auto& d : dirs) (void)prune_dirs(t, place / d, depth + 1);
  return t.remove_dir(place);
}

// Resolves the path of a call on one side, or answers the job's error.
struct Placed {
  // Kept together because a place means something only within the tree that resolved it.
  FileTree tree;
  stdfs::path place;
};
Result<Placed> placed(const Connection& c, bool remote, std::string_view path) {
  auto t = tree_of(c, remote);
  if (!t) return std::unexpected(t.error());
  auto p = t->place(path);
  if (!p) return std::unexpected(p.error());
  return Placed{std::move(*t), std::move(*p)};
}

// Returns its own shared pointer, so a pool task keeps the connection alive even when the session
// is gone.
std::shared_ptr<Connection> conn_of(SessionPtr s) { return s->conn; }

}  // namespace

FileService::~FileService() = default;

namespace {

// A transfer job as the peer's settings keep it: "remote" is always the peer's path and
// "to" this machine's, whichever way the job copies.
json stored_job(const FileJob& job) {
  // A download from /a to /b and an upload from /b to /a both store remote /a and to /b and differ
  // only in "is_remote". "file_num" is where the copy goes on when it is added again.
  return json{{"id", job.id},
              {"remote", job.download ? job.from : job.to},
              {"to", job.download ? job.to : job.from},
              {"show_hidden", job.include_hidden},
              {"file_num", job.file_num},
              {"is_remote", job.download},
              {"auto_start", false}};
}

// The id is left out, since the same copy may come back under another one. Both values must have
// these three keys: use it on the output of stored_job or read_stored_job only.
bool same_job(const json& a, const json& b) {
  return a["remote"] == b["remote"] && a["to"] == b["to"] && a["is_remote"] == b["is_remote"];
}

// A kept job read back; none (logged) for one that lacks what the UI reads.
std::optional<json> read_stored_job(const std::string& text) {
  // With exceptions switched off, text that is not JSON gives a value that is no object and fails
  // the first test below.
  json j = json::parse(text, nullptr, false);
  // Each key is looked for before its type is asked. The unsigned test turns down a negative file
  // number; "id" and "auto_start" may be missing but must have the right type when present.
  const bool ok = j.is_object() && j.contains("remote") && j["remote"].is_string() &&
                  j.contains("to") && j["to"].is_string() && j.contains("is_remote") &&
                  j["is_remote"].is_boolean() && j.contains("file_num") &&
                  j["file_num"].is_number_unsigned() && j.contains("show_hidden") &&
                  j["show_hidden"].is_boolean() &&
                  (!j.contains("id") || j["id"].is_number_integer()) &&
                  (!j.contains("auto_start") || j["auto_start"].is_boolean());
  if (!ok) {
    JVQ_WARN(kTarget, "a kept transfer job is not one and is dropped: {}", text.substr(0, 200));
    return std::nullopt;
  }
  if (!j.contains("auto_start")) j["auto_start"] = false;
  return j;
}

}  // namespace

// Ends the jobs and keeps them for the next connection. Called with the connection's lock held.
// Running copies notice the flag at their next chunk and end without an event.
void FileService::stop_locked() {
  std::vector<json> unfinished;
  for (auto& [id, job] : jobs) {
    job->cancelled = true;
    unfinished.push_back(stored_job(*job));
  }
  // Runs still in progress hold their own pointers, so clearing the map does not destroy a job in
  // use.
  jobs.clear();
  if (unfinished.empty() || !conn.script) return;
  auto settings = conn.owner.settings(conn.peer_id);
  {
    // The settings' lock is taken inside the connection's here and in send_stored_locked. Taking
    // the two the other way round elsewhere could deadlock.
    std::lock_guard sk(settings->mu);
    auto& kept = settings->config.transfer;
    for (const json& job : unfinished) {
      auto& list = job["is_remote"].get<bool>() ? kept.read_jobs : kept.write_jobs;
      // The same copy kept twice would come back twice.
      std::erase_if(list, [&](const std::string& t) {
        // Also clears out entries that no longer read as a job.
        auto old = read_stored_job(t);
        return !old || same_job(*old, job);
      });
      list.push_back(job.dump(-1, ' ', false, json::error_handler_t::replace));
    }
  }
  conn.owner.store_settings(conn.peer_id);
}

// Hands the kept jobs to the UI once. The lists are emptied and stored before the events go out,
// so a job is kept again only when the UI adds it and the connection stops before it ends.
void FileService::send_stored_locked() {
  auto settings = conn.owner.settings(conn.peer_id);
  std::vector<std::string> texts;
  {
    std::lock_guard sk(settings->mu);
    auto& kept = settings->config.transfer;
    if (kept.read_jobs.empty() && kept.write_jobs.empty()) return;
    texts = std::move(kept.read_jobs);
    texts.insert(texts.end(), kept.write_jobs.begin(), kept.write_jobs.end());
    // A moved-from vector has no promised content, so it is cleared explicitly.
    kept.read_jobs.clear();
    kept.write_jobs.clear();
  }
  conn.owner.store_settings(conn.peer_id);
  for (const std::string& text : texts)
    if (auto job = read_stored_job(text))
      conn.emit_locked(json{{"name", "load_last_job"},
                            {"value", job->dump(-1, ' ', false, json::error_handler_t::replace)}});
}

void Connection::run_on_pool(std::function<void()> work) {
  {
    // Counted before posting, so a wait that starts right after this call already includes the
    // work.
    std::lock_guard lk(pool_mu);
    ++pool_running;
  }
  boost::asio::post(owner.runtime.blocking_executor(),
                    [self = shared_from_this(), work = std::move(work)] {
                      try {
                        // An exception from the work is logged here and does not reach the pool's
                        // thread, and the count below still goes down.
                        work();
                      } catch (const std::exception& e) {
                        JVQ_WARN(kTarget, "work for {} failed: {}", self->peer_id, e.what());
                      }
                      std::lock_guard lk(self->pool_mu);
                      --self->pool_running;
                      self->pool_cv.notify_all();
                    });
}

// Waits until no posted work is left, for 30 seconds at most; after that it returns with work
// possibly still running. It must not be called from such work, which would wait for itself, nor
// with the connection's lock held, which the work needs for its events.
void Connection::wait_pool_idle() {
  std::unique_lock lk(pool_mu);
  if (!pool_cv.wait_for(lk, std::chrono::seconds(30), [&] { return pool_running == 0; }))
    JVQ_WARN(kTarget, "work for {} still runs", peer_id);
}

void add_file_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };

  async(Op::sessionReadLocalDirSync,
        [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          // std::function needs a copyable callable and the reply can only be handed on by moving,
          // so it is shared. It is answered from the pool once the listing is ready.
          auto r = std::make_shared<Reply>(std::move(reply));
          on_pool(conn_of(s), [c = conn_of(s), r, path = call.text("path"),
                               hidden = bool_arg(call, "showHidden")] {
            auto p = placed(*c, false, path);
            auto list = p ? listing(*c, p->tree, p->place, hidden, 0)
                          : Result<json>(std::unexpected(p.error()));
            if (!list) return r->error(list.error().message);
            // File names need not be valid UTF-8. With `replace` such bytes are substituted, where
            // the default would throw.
            r->ok(Value{list->dump(-1, ' ', false, json::error_handler_t::replace)});
          });
        });
  async(Op::sessionReadRemoteDir, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    on_pool(conn_of(s), [c = conn_of(s), path = call.text("path"),
                         hidden = bool_arg(call, "includeHidden")] {
      auto p = placed(*c, true, path);
      auto list =
          p ? listing(*c, p->tree, p->place, hidden, 0) : Result<json>(std::unexpected(p.error()));
      if (!list)
        return emit_now(
            *c, file_event("job_error",
                           {{"id", "0"}, {"err", list.error().message}, {"file_num", "0"}}));
      emit_now(*c, json{{"name", "file_dir"},
                        {"value", list->dump(-1, ' ', false, json::error_handler_t::replace)},
                        {"is_local", "false"}});
    });
    // Says only that the request was taken. The listing or its error follows as an event, with id
    // "0" because no job belongs to it.
    reply.ok_default();
  });
  // Shared by the local and the remote op. The asked directory itself is not in the list, even
  // when it is empty.
  auto empty_dirs = [](const Connection& c, bool remote, const std::string& path,
                       bool hidden) -> Result<json> {
    auto p = placed(c, remote, path);
    if (!p) return std::unexpected(p.error());
    Walked w;
    if (auto r = walk(p->tree, p->place, "", hidden, 0, w); !r) return std::unexpected(r.error());
    json list = json::array();
    for (const auto& d : w.empty_dirs)
      list.push_back(json{{"id", 0}, {"path", p->tree.shown(d)}, {"entries", json::array()}});
    return json{{"path", p->tree.shown(p->place)}, {"empty_dirs", std::move(list)}};
  };
  async(Op::sessionReadLocalEmptyDirsRecursiveSync, [empty_dirs](LoopbackPeer&, Reply& reply,
                                                                 const Call& call, SessionPtr s) {
    auto r = std::make_shared<Reply>(std::move(reply));
    on_pool(conn_of(s), [c = conn_of(s), r, empty_dirs, path = call.text("path"),
                         hidden = bool_arg(call, "includeHidden")] {
      auto found = empty_dirs(*c, false, path, hidden);
      if (!found) return r->error(found.error().message);
      // The local answer is the bare array; the remote event below carries the whole object with
      // its path.
      r->ok(Value{(*found)["empty_dirs"].dump(-1, ' ', false, json::error_handler_t::replace)});
    });
  });
  async(Op::sessionReadRemoteEmptyDirsRecursiveSync, [empty_dirs](LoopbackPeer&, Reply& reply,
                                                                  const Call& call, SessionPtr s) {
    on_pool(conn_of(s), [c = conn_of(s), empty_dirs, path = call.text("path"),
                         hidden = bool_arg(call, "includeHidden")] {
      auto found = empty_dirs(*c, true, path, hidden);
      if (!found)
        return emit_now(
            *c, file_event("job_error",
                           {{"id", "0"}, {"err", found.error().message}, {"file_num", "0"}}));
      emit_now(*c, json{{"name", "empty_dirs"},
                        {"value", found->dump(-1, ' ', false, json::error_handler_t::replace)},
                        {"is_local", "false"}});
    });
    reply.ok_default();
  });
  async(Op::sessionReadDirToRemoveRecursive, [](LoopbackPeer&, Reply& reply, const Call& call,
                                                SessionPtr s) {
    const std::int64_t id = int_arg(call, "actId");
    const bool remote = bool_arg(call, "isRemote");
    on_pool(conn_of(s), [c = conn_of(s), id, remote, path = call.text("path"),
                         hidden = bool_arg(call, "showHidden")] {
      auto p = placed(*c, remote, path);
      Walked w;
      Result<void> r =
          p ? walk(p->tree, p->place, "", hidden, 0, w) : Result<void>(std::unexpected(p.error()));
      if (!r) return one_step_result(*c, id, 0, r);
      json entries = json::array();
      // Names are relative to the asked path, such as "sub/a.txt". Only files are listed; the
      // directories are left to sessionRemoveAllEmptyDirs.
      for (const auto& f : w.files)
        entries.push_back(entry_json(p->tree, p->place / f.name, f.name));
      json list{{"id", id}, {"path", p->tree.shown(p->place)}, {"entries", std::move(entries)}};
      emit_now(*c, json{{"name", "file_dir"},
                        {"value", list.dump(-1, ' ', false, json::error_handler_t::replace)},
                        {"is_local", remote ? "false" : "true"}});
    });
    reply.ok_default();
  });

  // Transfer jobs: sent files run at once, stored ones when resumed.
  auto add_job = [](SessionPtr s, const Call& call, bool run) {
    auto job = std::make_shared<FileJob>();
    job->id = int_arg(call, "actId");
    job->download = bool_arg(call, "isRemote");
    job->from = call.text("path");
    job->to = call.text("to");
    job->include_hidden = bool_arg(call, "includeHidden");
    const std::int64_t start = int_arg(call, "fileNum");
    // A negative number starts at the first file.
    job->file_num = start > 0 ? static_cast<std::size_t>(start) : 0;
    Connection& c = *s->conn;
    {
      std::lock_guard lk(c.mu);
      // A job added under an id in use replaces the older one, which is cancelled. When the older
      // run ends, end_job_locked sees that the entry is no longer its own and leaves it.
      if (auto old = c.files->jobs.find(job->id); old != c.files->jobs.end())
        old->second->cancelled = true;
      c.files->jobs[job->id] = job;
    }
    if (run) post_job(s->conn, job);
  };
  async(Op::sessionSendFiles,
        [add_job](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          add_job(s, call, true);
          reply.ok_default();
        });
  async(Op::sessionAddJob, [add_job](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    add_job(s, call, false);
    reply.ok_default();
  });
  async(Op::sessionResumeJob, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    std::shared_ptr<FileJob> job;
    {
      std::lock_guard lk(s->conn->mu);
      auto it = s->conn->files->jobs.find(int_arg(call, "actId"));
      // A job waiting for an overwrite answer is not resumed, as it would only ask the same
      // question again.
      if (it != s->conn->files->jobs.end() && !it->second->running && !it->second->waiting)
        job = it->second;
    }
    if (job) post_job(s->conn, job);
    reply.ok_default();
  });
  async(Op::sessionCancelJob, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    std::lock_guard lk(s->conn->mu);
    auto& jobs = s->conn->files->jobs;
    // An unknown id is answered like any other. A job cancelled here has left the map, so
    // stop_locked does not keep it for the next connection.
    if (auto it = jobs.find(int_arg(call, "actId")); it != jobs.end()) {
      it->second->cancelled = true;
      jobs.erase(it);
    }
    reply.ok_default();
  });
  async(Op::sessionSetConfirmOverrideFile,
        [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          std::shared_ptr<FileJob> job;
          {
            std::lock_guard lk(s->conn->mu);
            auto& jobs = s->conn->files->jobs;
            auto it = jobs.find(int_arg(call, "actId"));
            // The number must match the open question, so a late answer about an earlier file
            // cannot decide about the current one.
            if (it != jobs.end() && it->second->waiting &&
                static_cast<std::int64_t>(it->second->file_num) == int_arg(call, "fileNum")) {
              job = it->second;
              job->answer = bool_arg(call, "needOverride");
              // Works for both answers: a remembered "no" skips every later file that exists.
              if (bool_arg(call, "remember")) job->remembered = job->answer;
            }
          }
          if (job) post_job(s->conn, job);
          reply.ok_default();
        });

  async(Op::sessionRemoveFile, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    on_pool(conn_of(s),
            [c = conn_of(s), id = int_arg(call, "actId"), num = int_arg(call, "fileNum"),
             remote = bool_arg(call, "isRemote"), path = call.text("path")] {
              auto p = placed(*c, remote, path);
              if (!p) return one_step_result(*c, id, num, std::unexpected(p.error()));
              // Links are not followed, so a link to a directory is removed as a link. A path that
              // cannot be examined goes on to remove_file, whose error is then reported.
              auto st = p->tree.stat(p->place, false);
              if (st && S_ISDIR(st->st_mode))
                return one_step_result(*c, id, num, fail(path + " is a directory"));
              one_step_result(*c, id, num, p->tree.remove_file(p->place));
            });
    reply.ok_default();
  });
  async(Op::sessionRemoveAllEmptyDirs,
        [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          on_pool(conn_of(s), [c = conn_of(s), id = int_arg(call, "actId"),
                               remote = bool_arg(call, "isRemote"), path = call.text("path")] {
            auto p = placed(*c, remote, path);
            one_step_result(
                *c, id, 0,
                p ? prune_dirs(p->tree, p->place, 0) : Result<void>(std::unexpected(p.error())));
          });
          reply.ok_default();
        });
  async(Op::sessionCreateDir, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    on_pool(conn_of(s), [c = conn_of(s), id = int_arg(call, "actId"),
                         remote = bool_arg(call, "isRemote"), path = call.text("path")] {
      auto p = placed(*c, remote, path);
      one_step_result(*c, id, 0,
                      p ? p->tree.make_dirs(p->place) : Result<void>(std::unexpected(p.error())));
    });
    reply.ok_default();
  });
  async(Op::sessionRenameFile, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    on_pool(conn_of(s),
            [c = conn_of(s), id = int_arg(call, "actId"), remote = bool_arg(call, "isRemote"),
             path = call.text("path"), name = call.text("newName")] {
              // The UI checked the name; the core checks it again, as the peer would.
              if (!ordinary_name(name))
                return one_step_result(*c, id, 0, fail("invalid file name: " + name));
              auto p = placed(*c, remote, path);
              if (!p) return one_step_result(*c, id, 0, std::unexpected(p.error()));
              // The top has no name of its own to change.
              if (p->place.empty() || p->place == p->place.root_path())
                return one_step_result(*c, id, 0, fail("the top directory is not renamed"));
              const stdfs::path to = p->place.parent_path() / name;
              // Checked first because a rename replaces an existing file without asking. A link of
              // that name counts as existing, wherever it leads.
              if (p->tree.stat(to, false))
                return one_step_result(*c, id, 0, fail(p->tree.shown(to) + " already exists"));
              one_step_result(*c, id, 0, p->tree.rename(p->place, to));
            });
    reply.ok_default();
  });
}

}  // namespace core_standin::loopback

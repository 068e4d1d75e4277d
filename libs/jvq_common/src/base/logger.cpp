// The process logger: a log Sink writing filtered records to rotating files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "jvq_common/base/ending_signal.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/logger.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common {

namespace {

// Upper and lower case are alike. The cast to unsigned char matters, since tolower is undefined
// for negative values other than EOF.
std::optional<log::Level> parse_level(std::string_view s) {
  std::string l;
  for (char c : s) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (l == "off") return log::Level::Off;
  if (l == "error") return log::Level::Error;
  if (l == "warn") return log::Level::Warn;
  if (l == "info") return log::Level::Info;
  if (l == "debug") return log::Level::Debug;
  if (l == "trace") return log::Level::Trace;
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// `module` names `target` itself or a module inside it.
bool module_matches(std::string_view module, std::string_view target) {
  // Module "webrtc" matches "webrtc" and "webrtc::ice" but not "webrtcx", since the rest must
  // start with "::".
  return target.starts_with(module) &&
         (target.size() == module.size() || target.substr(module.size()).starts_with("::"));
}

}  // namespace

// Reads a comma-separated list in which a bare level sets the default and module=level adds a
// rule: "warn, tls=debug" gives Warn everywhere but Debug for tls. One bad item rejects the whole
// text, and so does a text with no item in it. Of several bare levels the last one counts.
std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter f;
  bool any = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto comma = text.find(',', pos);
    std::string_view item = trim(
        text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    // One past the end stops the loop after the last item. A trailing comma leaves pos equal to
    // the size, which gives one more, empty item that is skipped.
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      auto l = parse_level(item);
      if (!l) return std::nullopt;
      f.default_ = *l;
    } else {
      std::string_view module = trim(item.substr(0, eq));
      auto l = parse_level(trim(item.substr(eq + 1)));
      if (module.empty() || !l) return std::nullopt;
      f.modules_.emplace_back(std::string(module), *l);
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return f;
}

LogFilter LogFilter::default_filter() {
  LogFilter f;
  f.default_ = log::Level::Debug;
  // Libraries that are chatty at debug level; the WebRTC stack's ICE agent and
  // peer-connection internals only when something is wrong.
  f.modules_ = {{"http_client", log::Level::Warn},
                {"http_client::connection", log::Level::Warn},
                {"tls", log::Level::Warn},
                {"webrtc", log::Level::Warn},
                {"webrtc::ice::agent::agent_internal", log::Level::Error},
                {"webrtc::peer_connection", log::Level::Error}};
  return f;
}

// The longest matching module wins, whatever the order; of two equally long ones the later wins,
// because of the >=. With the default filter "webrtc::sctp" gets Warn,
// "webrtc::peer_connection::x" Error and "other" the default Debug.
log::Level LogFilter::level_for(std::string_view target) const {
  log::Level level = default_;
  std::size_t best = 0;
  bool found = false;
  for (const auto& [m, l] : modules_) {
    if (module_matches(m, target) && (!found || m.size() >= best)) {
      best = m.size();
      level = l;
      found = true;
    }
  }
  return level;
}

// The most talkative level that a rule lets through, used as a quick first test. It relies on more
// verbose levels comparing greater.
log::Level LogFilter::max_level() const {
  log::Level m = default_;
  for (const auto& [mod, l] : modules_) m = std::max(m, l);
  return m;
}

namespace {

const char* level_name(log::Level l) {
  switch (l) {
    case log::Level::Error:
      return "ERROR";
    case log::Level::Warn:
      return "WARN";
    case log::Level::Info:
      return "INFO";
    case log::Level::Debug:
      return "DEBUG";
    case log::Level::Trace:
      return "TRACE";
    case log::Level::Off:
      break;
  }
  return "OFF";
}

// Source paths from the project's source directory on (the build's prefix says nothing).
std::string_view short_file(const char* file) {
  if (!file) return "<unnamed>";
  return source_relative_file(file, QUILLON_SOURCE_DIR, QUILLON_BINARY_DIR);
}

std::tm local_tm(std::chrono::system_clock::time_point t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

// strftime returns 0 when the result does not fit the buffer, which gives an empty string.
std::string format_time(std::chrono::system_clock::time_point t, const char* fmt) {
  std::tm tm = local_tm(t);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// "%Y-%m-%d %H:%M:%S%.6f %:z"
std::string line_timestamp(std::chrono::system_clock::time_point t) {
  std::tm tm = local_tm(t);
  auto us =
      std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count() % 1000000;
  // Before 1970 the remainder is negative: -1 becomes 999999.
  if (us < 0) us += 1000000;
  // tm_gmtoff is in seconds east of UTC. For -12600 this is -210 minutes; the sign is taken off
  // first, so that it prints as -03:30 and not with a minus in both parts.
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  off = off < 0 ? -off : off;
  return fmt::format("{}.{:06d} {}{:02d}:{:02d}", format_time(t, "%Y-%m-%d %H:%M:%S"), us, sign,
                     off / 60, off % 60);
}

// The local date as one number, such as 20240307 for 7 March 2024, so that a change of day is a
// single comparison.
int day_of(std::chrono::system_clock::time_point t) {
  std::tm tm = local_tm(t);
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// Formats each record in the calling thread, then writes it at once or queues it for the writer
// thread. Two locks split the state: mu_ guards the queue, its counters and the flags, file_mu_
// the descriptor with its size and day. The writer holds one at a time, so loggers can queue while
// it is writing to disk; flush_before_end takes both, mu_ first.
class FileSink final : public log::Sink {
 public:
  explicit FileSink(FileLoggerOptions o) : o_(std::move(o)) {
    if (!o_.now) o_.now = [] { return std::chrono::system_clock::now(); };
    max_ = o_.filter.max_level();
    current_path_ = current_path().string();
    if (o_.async_write) {
      // The folder is there before any line queues: a signal handler may create the file
      // but not its folders.
      (void)fs::ensure_private_dir(o_.dir);
      // Started in the constructor's body, when the members that the thread uses have been
      // initialised.
      writer_ = std::thread([this] { run_writer(); });
    }
  }
  ~FileSink() override {
    // The writer empties the queue before it returns, so lines queued earlier still reach the
    // file. The join must come before the descriptor is closed.
    if (writer_.joinable()) {
      {
        std::lock_guard lk(mu_);
        stop_ = true;
      }
      cv_.notify_all();
      writer_.join();
    }
    std::lock_guard lk(file_mu_);
    if (fd_ >= 0) ::close(fd_);
  }

  bool enabled(log::Level level, std::string_view target) const override {
    // The comparison with max_ comes first, as it spares most verbose calls the search through the
    // module rules.
    return level <= max_ && level != log::Level::Off && level <= o_.filter.level_for(target);
  }

  void write(const log::Record& r) override {
    // One clock reading serves both the printed time and the choice of file, so a line stamped
    // before midnight counts towards that day even if it is written later.
    auto now = o_.now();
    // Redaction covers the message and happens before the line is queued, so the queue holds the
    // redacted text.
    std::string line = "[" + line_timestamp(now) + "] " + level_name(r.level) + " [" +
                       std::string(short_file(r.file)) + ":" + std::to_string(r.line) + "] " +
                       log::redact(r.message) + "\n";
    if (!o_.async_write) {
      std::lock_guard lk(file_mu_);
      write_line(line, now);
      return;
    }
    std::unique_lock lk(mu_);
    // A bounded queue: a writer that falls behind slows the loggers down instead of
    // letting memory grow; no line is dropped.
    if (queued_bytes_ >= kQueueMaxBytes) {
      cv_.notify_all();
      cv_.wait(lk, [&] { return queued_bytes_ < kQueueMaxBytes || stop_; });
    }
    // Once the sink is stopping, the line is discarded: the writer may have made its last pass
    // already.
    if (stop_) return;
    queued_bytes_ += line.size();
    queue_.emplace_back(std::move(line), now);
    // Only the first line of a burst wakes the writer (a wake-up costs a system call);
    // the others join it while it gathers, unless the batch is full already.
    if (queue_.size() == 1 || queued_bytes_ >= kBatchBytes) cv_.notify_all();
  }

  void flush() override {
    if (!o_.async_write) return;
    std::unique_lock lk(mu_);
    // A counter and not a flag, as several threads may flush at once. While it is above zero the
    // writer skips the rest of its gathering time.
    ++flushes_wanted_;
    cv_.notify_all();
    // An empty queue is not enough: the writer may have taken the lines and still be writing them,
    // which busy_ tells. The lines are then handed to the kernel; there is no fsync.
    cv_.wait(lk, [&] { return (queue_.empty() && !busy_) || stop_; });
    --flushes_wanted_;
  }

  // From a signal handler of a process about to end: what the queue holds goes to the
  // file with plain write(2) calls. Locks are only tried (the ending thread may hold
  // one); a batch the writer is writing is waited for, briefly. Both stay held, and the
  // queue as it is (freeing is no work for a signal handler): nothing is written after.
  void flush_before_end() noexcept override {
    if (!o_.async_write) return;
    if (!mu_.try_lock()) return;
    bool file_locked = false;
    // 200 tries with a pause of 1 ms make about 0.2 seconds at most, apart from scheduling delays.
    for (int tries = 0; tries < 200 && !(file_locked = file_mu_.try_lock()); ++tries) {
      const timespec pause{0, 1'000'000};
      ::nanosleep(&pause, nullptr);
    }
    if (!file_locked) return;
    if (fd_ < 0)
      fd_ = ::open(current_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                   0600);
    if (fd_ < 0) return;
    // No rotation here: the lines go to the current file whatever its size or date, since rotating
    // allocates.
    for (const auto& [line, when] : queue_) write_whole(line);
  }

 private:
  // How long the writer lets a burst of lines gather before it writes them in one call.
  static constexpr std::chrono::milliseconds kGather{20};
  // 64 KiB: a batch of this size is written without gathering further.
  static constexpr std::size_t kBatchBytes = 64u << 10;
  // 1 MiB: from here on loggers wait for the writer.
  static constexpr std::size_t kQueueMaxBytes = 1u << 20;

  using Queued = std::deque<std::pair<std::string, std::chrono::system_clock::time_point>>;

  // Each round sleeps until there is a line, gathers for a moment, takes the whole queue and
  // writes it without holding mu_. Whoever changes a condition waited for here must do so under
  // mu_ and then notify.
  void run_writer() {
    std::unique_lock lk(mu_);
    Queued batch;
    for (;;) {
      cv_.wait(lk, [&] { return !queue_.empty() || stop_; });
      // Stopping alone does not end the loop; what is still queued gets written first.
      if (queue_.empty() && stop_) return;
      cv_.wait_for(lk, kGather,
                   [&] { return stop_ || flushes_wanted_ > 0 || queued_bytes_ >= kBatchBytes; });
      // The swap is cheap under the lock and gives queue_ the emptied deque. busy_ must be set
      // before the unlock, or a flush would see an empty queue and return too early.
      batch.swap(queue_);
      queued_bytes_ = 0;
      busy_ = true;
      cv_.notify_all();  // loggers held back by a full queue
      lk.unlock();
      {
        std::lock_guard flk(file_mu_);
        write_batch(batch);
      }
      // Cleared before the lock is taken again, so the lines are freed without holding up loggers.
      batch.clear();
      lk.lock();
      busy_ = false;
      cv_.notify_all();
    }
  }

  std::filesystem::path current_path() const { return o_.dir / (o_.stem + "_rCURRENT.log"); }

  // Opens the current file for appending and sets size_ and day_ from what it finds there. On
  // false there is no usable descriptor.
  bool open_current(std::chrono::system_clock::time_point now) {
    if (!fs::ensure_private_dir(o_.dir)) return false;
    fd_ = ::open(current_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW,
                 0600);
    if (fd_ < 0) return false;
    ::fchmod(fd_, 0600);
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
      size_ = static_cast<std::uint64_t>(st.st_size);
      // A file with content takes its day from its last change, so one left from yesterday is
      // rotated before the first line of today. An empty file counts as new.
      day_ = day_of(std::chrono::system_clock::from_time_t(st.st_mtime));
    } else {
      size_ = 0;
      day_ = day_of(now);
    }
    return true;
  }

  // Moves the current file aside under the time of rotation and leaves fd_ at -1; the caller has
  // to open the new one. A failed rename is not reported, and the same file is then opened again.
  void rotate(std::chrono::system_clock::time_point now) {
    ::close(fd_);
    fd_ = -1;
    std::string base = o_.stem + "_r" + format_time(now, "%Y-%m-%d_%H-%M-%S");
    std::filesystem::path target = o_.dir / (base + ".log");
    std::error_code ec;
    // A second rotation within the same second finds the name taken and gets ".restart-0001"
    // before the ending, then 0002 and so on.
    for (int n = 1; std::filesystem::exists(target, ec) && n < 10000; ++n)
      target = o_.dir / fmt::format("{}.restart-{:04d}.log", base, n);
    std::filesystem::rename(current_path(), target, ec);
    clean_up();
  }

  // Keeps the newest keep_rotated files of this stem. The current file has the same prefix and
  // ending and is left out by name.
  void clean_up() {
    std::vector<std::filesystem::path> rotated;
    std::error_code ec;
    std::string prefix = o_.stem + "_r", current = o_.stem + "_rCURRENT.log";
    for (auto it = std::filesystem::directory_iterator(o_.dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.starts_with(prefix) && name.ends_with(".log") && name != current)
        rotated.push_back(it->path());
    }
    if (rotated.size() <= o_.keep_rotated) return;
    std::sort(rotated.begin(), rotated.end());  // timestamps sort by age
    // Written as a sum because the counts are unsigned. With 12 files and 10 to keep, indexes 0
    // and 1 are removed, the oldest.
    for (std::size_t i = 0; i + o_.keep_rotated < rotated.size(); ++i)
      std::filesystem::remove(rotated[i], ec);
  }

  // Opens or rotates the file as the next line, written at `now`, needs; false when
  // there is no file to write to.
  bool ready_for(std::chrono::system_clock::time_point now) {
    if (fd_ < 0 && !open_current(now)) return false;
    // Tested before writing, so a file may pass the limit by its last line: with a limit of 1000,
    // a 50-byte line at size 990 still goes in, and the next one rotates.
    if (size_ >= o_.rotate_bytes || day_of(now) != day_) {
      rotate(now);
      if (!open_current(now)) return false;
      // If the rename failed, open_current took the old file's day; without this line the date
      // test would rotate again for each line.
      day_ = day_of(now);
    }
    return true;
  }

  // Goes on after a short write or an interruption and gives up silently on other errors. It
  // neither locks nor allocates, as flush_before_end calls it from a signal handler; callers hold
  // file_mu_.
  void write_whole(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      size_ += static_cast<std::uint64_t>(n);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  void write_line(const std::string& line, std::chrono::system_clock::time_point now) {
    if (!ready_for(now)) return;
    ssize_t n = ::write(fd_, line.data(), line.size());
    if (n > 0) size_ += static_cast<std::uint64_t>(n);
  }

  // The lines in order, as few write(2) calls as the rotation rules allow: each line is
  // checked against the size and date limits as if written alone.
  void write_batch(const Queued& batch) {
    std::string run;
    // run_start plus the length of run is the size the file would have if each line had been
    // written singly. With a limit of 100, a size of 90 and two 20-byte lines, the first joins the
    // run; at the second the sum is 110, so the run is written and the file rotated.
    std::uint64_t run_start = size_;
    for (const auto& [line, when] : batch) {
      if (fd_ < 0 || run_start + run.size() >= o_.rotate_bytes || day_of(when) != day_) {
        if (!run.empty() && fd_ >= 0) write_whole(run);
        run.clear();
        // A line for which no file can be opened is skipped; the next one tries again.
        if (!ready_for(when)) continue;
        run_start = size_;
      }
      run += line;
    }
    if (!run.empty() && fd_ >= 0) write_whole(run);
  }

  FileLoggerOptions o_;
  log::Level max_;
  std::string current_path_;  // for the signal handler, which may not allocate
  std::mutex file_mu_;
  // From here to day_ guarded by file_mu_; -1 means no file is open.
  int fd_ = -1;
  std::uint64_t size_ = 0;
  int day_ = 0;

  // Guards the members from queue_ to busy_. The one condition variable serves loggers, flushers
  // and the writer alike, hence notify_all throughout.
  std::mutex mu_;
  std::condition_variable cv_;
  Queued queue_;
  std::size_t queued_bytes_ = 0;
  int flushes_wanted_ = 0;
  bool stop_ = false, busy_ = false;
  std::thread writer_;
};

extern "C" void flush_then_end(int signal, siginfo_t* info, void*) {
  // Kept for the code that was interrupted, in case the handler returns to it.
  const int saved_errno = errno;
  log::flush_before_end();
  end_as_the_signal_would(signal, info);
  errno = saved_errno;
}

// The program's own file name becomes the stem, so that different programs sharing a folder write
// to different files.
std::string program_stem() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "quillon";
  return exe.stem().string();
}

}  // namespace

struct LoggerHandle {
  std::shared_ptr<log::Sink> sink;
  // The installed sink is also held by the log state, which is never destroyed, so its destructor
  // does not run at exit; this flush brings the last lines out.
  ~LoggerHandle() {
    if (sink) sink->flush();
  }
};

std::shared_ptr<log::Sink> make_file_sink(FileLoggerOptions opts) {
  return std::make_shared<FileSink>(std::move(opts));
}

// An absolute process_name is itself the folder, and log_dir is then ignored. Otherwise "worker"
// with "/var/log/app" gives "/var/log/app/worker", and an empty log_dir gives no options.
std::optional<FileLoggerOptions> logger_options(std::string_view process_name,
                                                const std::filesystem::path& log_dir, bool async_write) {
  std::filesystem::path dir;
  if (!process_name.empty() && process_name.front() == '/') {
    dir = std::string(process_name);
  } else {
    if (log_dir.empty()) return std::nullopt;
    dir = log_dir;
    if (!process_name.empty()) dir /= std::string(process_name);
  }
  FileLoggerOptions o;
  o.dir = dir;
  o.stem = program_stem();
  o.async_write = async_write;
  // A filter that is malformed or not valid UTF-8 is ignored, and o.filter keeps its initial
  // value.
  if (const char* env = std::getenv(kLogFilterEnv); env && utf8::is_valid(env))
    if (auto f = LogFilter::parse(env)) o.filter = *f;
  return o;
}

void flush_log_on_ending_signals() {
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM, SIGINT, SIGHUP, SIGQUIT})
    install_ending_handler(signal, flush_then_end);
}

// The first call decides for the whole process: later ones get the same handle and their arguments
// are ignored. If the first fails, they get a null handle and do not try again.
std::shared_ptr<LoggerHandle> start_logger(std::string_view process_name,
                                           const std::filesystem::path& log_dir, bool async_write) {
  static std::mutex mu;
  static bool started = false;
  static std::shared_ptr<LoggerHandle> handle;
  std::lock_guard lk(mu);
  if (started) return handle;
  started = true;
  auto o = logger_options(process_name, log_dir, async_write);
  if (!o) return nullptr;
  auto sink = make_file_sink(std::move(*o));
  // When the sink is refused, the local pointer is the last one to it, so returning stops its
  // writer thread. The signal handlers come after this step, as they flush the installed sink.
  if (!log::install_sink(sink)) return nullptr;
  if (async_write) flush_log_on_ending_signals();
  handle = std::make_shared<LoggerHandle>(LoggerHandle{sink});
  return handle;
}

// Shortens a source path to the part below the source directory, whether the build gave it as
// absolute or relative to the build directory. What matches neither comes back unchanged. The
// result is a view into `file` and lives as long as that does.
std::string_view source_relative_file(std::string_view file, std::string_view source_dir,
                                      std::string_view build_dir) {
  // The character after the directory must be a slash: "/src/app2/a.cpp" is not below "/src/app".
  auto below = [&](std::string_view dir) -> std::optional<std::string_view> {
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    if (dir.empty() || file.size() <= dir.size() || !file.starts_with(dir) ||
        file[dir.size()] != '/')
      return std::nullopt;
    return file.substr(dir.size() + 1);
  };
  if (auto r = below(source_dir)) return *r;
  if (!file.starts_with('/')) {
    // The way from the build directory to the sources: with "/src/app" and "/src/app/build" it is
    // "..", so "../libs/a.cpp" becomes "libs/a.cpp".
    const std::string from_build =
        std::filesystem::path(source_dir)
            .lexically_normal()
            .lexically_relative(std::filesystem::path(build_dir).lexically_normal())
            .string();
    if (from_build == ".") return file.starts_with("./") ? file.substr(2) : file;
    if (auto r = below(from_build)) return *r;
  }
  return file;
}

}  // namespace jvq_common

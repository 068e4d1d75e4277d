#pragma once
// The process logger: its filter, the file sink and the once-per-process start.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/base/log.hpp"

namespace jvq_common {

// A parsed log filter: a default level and per-module levels; the longest module
// path that prefixes a record's target decides.
class LogFilter {
 public:
  static std::optional<LogFilter> parse(std::string_view text);
  static LogFilter default_filter();
  log::Level level_for(std::string_view target) const;
  log::Level max_level() const;

 private:
  log::Level default_ = log::Level::Error;
  std::vector<std::pair<std::string, log::Level>> modules_;
};

// Name of the environment variable that holds a filter text.
inline constexpr const char* kLogFilterEnv = "QUILLON_LOG";

struct LoggerHandle;

// Installs the file logger once per process (later calls do nothing and return the
// first handle). Files go to <log_dir>/<process_name>, or to `process_name` itself when
// it is an absolute path; nothing when `log_dir` is empty and the name is not absolute.
// The handle keeps the logger alive (and flushes it when it goes); absent when it could not
// be started. With `async_write` the lines queue in memory and a thread of the logger's
// own writes them in batches, in order, every line; the queue is also written when a
// signal ends the process (flush_log_on_ending_signals).
std::shared_ptr<LoggerHandle> start_logger(std::string_view process_name,
                                           const std::filesystem::path& log_dir, bool async_write);

// A fault, an abort, SIGTERM, SIGINT, SIGHUP or SIGQUIT that would end the process first
// writes what the installed sink still queues, then ends it as it would have. Signals
// that have a handler of their own, or are ignored, are left alone.
void flush_log_on_ending_signals();

// The same with an explicit directory and file stem, without the once-guard or
// installation (tests, and processes that route their own sink).
struct FileLoggerOptions {
  std::filesystem::path dir;
  std::string stem;
  LogFilter filter = LogFilter::default_filter();
  bool async_write = false;
  std::uint64_t rotate_bytes = 16u << 20;
  std::size_t keep_rotated = 90;
  // Clock for the date-change rotation and timestamps (tests move it).
  std::function<std::chrono::system_clock::time_point()> now;
};
std::shared_ptr<log::Sink> make_file_sink(FileLoggerOptions opts);
// What `start_logger` writes with: the folder (none when there is none to write to), the
// program's file stem and the filter of the environment, else the default one.
std::optional<FileLoggerOptions> logger_options(std::string_view process_name,
                                                const std::filesystem::path& log_dir, bool async_write);

// A source file name as a log line shows it: relative to the project's source directory
// `source_dir` when it lies there, given either absolutely or relative to the build
// directory `build_dir` (as the compiler saw it); any other name whole.
std::string_view source_relative_file(std::string_view file, std::string_view source_dir,
                                      std::string_view build_dir);

}  // namespace jvq_common

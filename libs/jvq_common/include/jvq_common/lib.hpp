#pragma once
// Process-level helpers of the shared library: the time-out wrapper every network
// phase runs under, the settings the transport reads, and the process logger.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jvq_common/error.hpp"
#include "jvq_common/log.hpp"

namespace jvq_common {

namespace asio = boost::asio;

inline constexpr std::string_view kDeadlineElapsed = "deadline has elapsed";

inline Error timeout_error() { return Error(ErrorKind::TimedOut, std::string(kDeadlineElapsed)); }

// now + ms on the monotonic clock; 30 years ahead when that would overflow.
std::chrono::steady_clock::time_point deadline_after_ms(std::uint64_t ms);

// Runs `op` until `deadline`; when the deadline passes first the operation is
// cancelled and abandoned and the result is "deadline has elapsed".
template <class T>
asio::awaitable<Result<T>> timeout_at(std::chrono::steady_clock::time_point deadline,
                                      asio::awaitable<Result<T>> op) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_at(deadline);
  auto r = co_await (std::move(op) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::unexpected(timeout_error());
}

template <class T>
asio::awaitable<Result<T>> timeout_after_ms(std::uint64_t ms, asio::awaitable<Result<T>> op) {
  return timeout_at(deadline_after_ms(ms), std::move(op));
}

// Waits `seconds` (finite and not negative) on the caller's timer; the short pauses of
// the IPC handler.
asio::awaitable<void> poll_ipc_sleep(float seconds);

// ---- Process logger ----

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
// first handle). Files go to log_dir()/<process_name>; nothing when no log directory
// is known. The handle keeps the logger alive; absent when it could not be started.
std::shared_ptr<LoggerHandle> start_logger(std::string_view process_name, bool async_write);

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

// A source file name as a log line shows it: relative to the project's source directory
// `source_dir` when it lies there, given either absolutely or relative to the build
// directory `build_dir` (as the compiler saw it); any other name whole.
std::string_view source_relative_file(std::string_view file, std::string_view source_dir,
                                      std::string_view build_dir);

}  // namespace jvq_common

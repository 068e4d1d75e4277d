// What the upload and download share: local paths and the implicit local grant, the
// attempt rule, the lines on standard error, the directory summary and the keys.
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "automation_client/file_client.hpp"
#include "automation_host/home.hpp"
#include "file_client/transfer_steps.hpp"
#include "job_store/file_access.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/json/value.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;
using jvq_common::fail;

// Holds the pieces that an upload or download composes: a local path is made absolute and turned
// into a grant, an attempt is run and repeated after a lost connection, and the outcome is
// rendered as JSON. Failures gather in one FailureList, which push_path_error fills and
// transfer_summary reads, so the summary has to be built after the last failure is pushed. A retry
// repeats the whole attempt, so the attempt itself must pick up where it stopped. The keys are
// pure digests of their inputs, which lets a later run with the same inputs compute the same key.
constexpr std::uint64_t kLocalGrantLifetimeMs = 604'800'000;
constexpr const char* kSkippedText =
    "symlink, special file or directory queue limit; no implicit traversal";

// Compact, members in byte order of their names (nlohmann's objects keep them so).
std::string line_text(const nlohmann::json& value) {
  // An indent of -1 keeps the value on one line. The replace handler matters for text such as
  // transfer_id, which arrives unconverted: the default handler would throw on invalid UTF-8.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// stat follows links, so a dangling link counts as not examinable, and so does a path behind a
// directory that may not be searched.
bool examinable(const stdfs::path& p) {
  struct ::stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

namespace file_client_detail {

std::unexpected<jvq_common::Error> os_error(int err) {
  jvq_common::Error e(jvq_common::ErrorKind::Io, std::strerror(err));
  e.detail = err;
  return std::unexpected(std::move(e));
}

const nlohmann::json& member(const nlohmann::json& object, std::string_view name) {
  // The static null gives the returned reference something that outlives the call. On a hit the
  // reference points into `object`, so the caller must keep that object alive while using it.
  static const nlohmann::json kNull;
  if (!object.is_object()) return kNull;
  auto it = object.find(name);
  return it == object.end() ? kNull : *it;
}

std::string remote_child(std::string_view dir, std::string_view name) {
  std::string out(dir);
  while (!out.empty() && out.back() == '/') out.pop_back();
  // With the trailing slashes gone, "/" and "a" give "/a" rather than "//a"; an empty directory
  // also gives "/a".
  out.push_back('/');
  out.append(name);
  return out;
}

void Progress::chunk_done(const LineSink& line, std::string_view transfer_id,
                          std::uint64_t transferred, std::uint64_t total) {
  if (std::chrono::steady_clock::now() - mark_ < interval_) return;
  print_transfer_progress(line, transfer_id, transferred, total);
  // The mark moves just when an interval has passed, and is taken after printing, so time spent in
  // the sink does not shorten the next interval. A final chunk inside the interval prints nothing.
  mark_ = std::chrono::steady_clock::now();
}

}  // namespace file_client_detail

using file_client_detail::os_error;

void write_stderr_line(std::string_view line) {
  std::string text(line);
  // Text and newline go out in one fwrite, so another thread's line cannot land between them.
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

Result<stdfs::path> absolute_local_path(const stdfs::path& path) {
  stdfs::path absolute = path;
  // The empty check comes first because front() on an empty string is undefined.
  if (path.empty() || path.native().front() != '/') {
    std::error_code ec;
    auto cwd = stdfs::current_path(ec);
    if (ec) return os_error(ec.value());
    absolute = cwd / path;
  }
  // The join does not normalize, so ".." is still present here and resolve_target_path can refuse
  // it.
  return job_store::resolve_target_path(absolute);
}

Result<job_store::GrantInfo> local_transfer_grant(const stdfs::path& path,
                                                  bool saved_client_roots) {
  std::vector<stdfs::path> roots;
  if (saved_client_roots) {
    stdfs::path file = automation_host::automation_home_dir() / "client-roots.json";
    if (!examinable(file))
      return fail(
          "save allowed local file directories in Quillon Settings → Network → AI / MCP first");
    auto text = jvq_common::fs::read_file(file, 1u << 20, jvq_common::fs::FollowLink::Yes);
    if (!text) return std::unexpected(text.error());
    auto parsed = jvq_common::json::parse_value(*text);
    if (!parsed) return std::unexpected(parsed.error());
    const nlohmann::json& list = *parsed;
    if (!list.is_array()) return fail("invalid type: expected a sequence of directory paths");
    // One entry that is not a string fails the whole grant instead of being dropped. An empty list
    // yields a grant without roots.
    for (const auto& root : list) {
      if (!root.is_string()) return fail("invalid type: expected a directory path text");
      roots.emplace_back(root.get<std::string>());
    }
  } else {
    struct ::stat st {};
    stdfs::path p =
        ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? path : path.parent_path();
    if (p.empty()) return fail("local parent is required");
    // Climbs to the nearest existing ancestor, so a target in directories yet to be made still
    // gets a root: for /a/in/new/f with only /a/in present, the root is /a/in.
    while (!examinable(p)) {
      // The parent of "/" is "/" itself; without this test the loop would not end there.
      if (p == p.parent_path() || p.parent_path().empty())
        return fail("local parent is unavailable");
      p = p.parent_path();
    }
    std::error_code ec;
    auto canonical = stdfs::canonical(p, ec);
    if (ec) return os_error(ec.value());
    roots.push_back(std::move(canonical));
  }
  job_store::GrantInfo grant;
  grant.id = "local-transfer";
  grant.name = "Local transfer";
  grant.account = "local-user";
  grant.controller = grant.device = jvq_common::config::get_id();
  grant.scopes = {job_store::Scope::FilesRead, job_store::Scope::FilesWrite};
  grant.file_roots = std::move(roots);
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  // A clock set before 1970 gives a negative count, which would become a huge number when cast to
  // unsigned; it is taken as zero.
  grant.expires_ms = (now < 0 ? 0 : static_cast<std::uint64_t>(now)) + kLocalGrantLifetimeMs;
  return grant;
}

void push_path_error(FailureList& failures, std::string_view path, const jvq_common::Error& error) {
  ++failures.count;
  nlohmann::json entry = {{"path", jvq_common::utf8::to_lossy(path)},
                          {"error", jvq_common::utf8::to_lossy(error.message)}};
  // The entry is copied into the line before it is moved into the list; the other order would
  // print a moved-from value. Failures beyond the list's cap are still counted and printed.
  if (failures.line) failures.line(line_text({{"file_failure", entry}}));
  if (failures.entries.size() < kMaxListedFailures) failures.entries.push_back(std::move(entry));
}

void push_skipped_path(FailureList& failures, std::string_view path) {
  push_path_error(failures, path, jvq_common::Error(kSkippedText));
}

void print_transfer_progress(const LineSink& line, std::string_view transfer_id,
                             std::uint64_t transferred, std::uint64_t total) {
  if (!line) return;
  line(line_text(
      {{"total_bytes", total}, {"transfer_id", transfer_id}, {"transferred", transferred}}));
}

nlohmann::json transfer_summary(std::string_view kind, std::string_view path,
                                std::uint64_t file_count, std::uint64_t total_bytes,
                                const FailureList& failures) {
  // A single skipped link is enough for "failed", although the call itself returned a result. With
  // 150 failures and 100 listed, failures_truncated is true.
  return {{"kind", kind},
          {"status", failures.count == 0 ? "succeeded" : "failed"},
          {"path", jvq_common::utf8::to_lossy(path)},
          {"file_count", file_count},
          {"failed_entries", failures.count},
          {"failures_truncated", failures.entries.size() < failures.count},
          {"failures", failures.entries},
          {"total_bytes", total_bytes}};
}

// `remote` and `attempt` are references used across suspensions, so both must outlive the
// awaitable.
boost::asio::awaitable<Result<nlohmann::json>> run_transfer_attempts(
    FileRemote& remote,
    const std::function<boost::asio::awaitable<Result<nlohmann::json>>()>& attempt,
    TransferTiming timing) {
  constexpr int kAttempts = 3;
  for (int i = 0;; ++i) {
    auto result = co_await attempt();
    // The third failure returns before the pause, so there are at most two reconnects and the
    // connection may still be down afterwards.
    if (result || i + 1 >= kAttempts || !is_transport(result.error())) co_return result;
    boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, timing.retry_pause);
    co_await pause.async_wait(boost::asio::use_awaitable);
    auto connected = co_await remote.reconnect();
    // A failed reconnect ends the run at once, and its error replaces the attempt's.
    if (!connected) co_return std::unexpected(connected.error());
  }
}

std::string child_request_key(std::string_view request_key, std::string_view remote_path) {
  std::string text(request_key);
  // The NUL keeps field borders distinct: "ab" with "c" and "a" with "bc" would otherwise hash
  // alike.
  text.push_back('\0');
  text.append(remote_path);
  return jvq_common::sha256_hex(text);
}

std::string download_store_key(std::string_view device_id, std::string_view remote_path,
                               const stdfs::path& local_path, std::string_view request_key) {
  // Field order and separators are part of the key; changing either makes a rerun compute another
  // key for the same download.
  std::string text(device_id);
  text.push_back('\0');
  text.append(remote_path);
  text.push_back('\0');
  text.append(jvq_common::utf8::to_lossy(local_path.native()));
  text.push_back('\0');
  text.append(request_key);
  return jvq_common::sha256_hex(text);
}

Result<std::string> local_file_name(const stdfs::path& path) {
  std::string name = path.filename().native();
  if (name.empty() || name == "." || name == ".." || !jvq_common::utf8::is_valid(name))
    return fail("source filename must be UTF-8");
  return name;
}

Result<std::string> remote_source_name(std::string_view remote_path) {
  std::string_view s = remote_path;
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
  auto cut = s.find_last_of("/\\");
  std::string_view name = cut == std::string_view::npos ? s : s.substr(cut + 1);
  // "/" and "" have nothing left after trimming. A name like ".." passes here, and the download
  // refuses it later as an invalid remote filename.
  if (name.empty()) return fail("remote source name is required");
  return std::string(name);
}

}  // namespace automation_client

#include "automation_client/local_job_client.hpp"

#include <fcntl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "automation_client/credentials.hpp"
#include "automation_host/json_util.hpp"
#include "automation_host/local_jobs.hpp"
#include "ipc/connection.hpp"
#include "job_store/job_store.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace automation_client {
namespace stdfs = std::filesystem;
using jvq_common::fail;
using jvq_common::Result;
using nlohmann::json;

namespace {

constexpr std::string_view kNoAnswer =
    "Quillon background user process did not answer automation settings";

// One read of a job: its record and the events after the cursor that fit the cap.
struct Snapshot {
  job_store::JobInfo info;
  std::vector<job_store::Event> events;
  std::uint64_t next_cursor = 0;
  bool has_more = false;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

[[nodiscard]] Result<Snapshot> read_snapshot(const stdfs::path& dir, const std::string& id,
                                             const std::string& owner, std::uint64_t cursor,
                                             std::size_t max_text) {
  auto saved = job_store::load_owned_job(dir, id, owner);
  if (!saved) return std::unexpected(saved.error());
  Snapshot snap{std::move(saved->info), {}, cursor, false};
  const stdfs::path log = dir / (id + ".jsonl");
  std::uint64_t last_seq = 0;
  // Opened like every stored file: a FIFO or device named like the log is refused at
  // once instead of holding the read (and a pool thread) in the open.
  auto fd = jvq_common::fs::open_regular_file(AT_FDCWD, log);
  const int* open_errno = fd ? nullptr : fd.error().detail_as<int>();
  if (!fd && !(open_errno && *open_errno == ENOENT)) return std::unexpected(fd.error());
  if (fd) {
    std::unique_ptr<std::FILE, FileCloser> f(::fdopen(fd->get(), "rb"));
    if (!f) return fail("open " + log.string() + ": " + std::strerror(errno));
    fd->release();  // the stream owns it now
    char* line = nullptr;
    std::size_t cap = 0;
    std::size_t text_bytes = 0;
    for (;;) {
      errno = 0;
      ssize_t n = ::getline(&line, &cap, f.get());
      if (n < 0) {
        if (errno == EINTR) {
          std::clearerr(f.get());
          continue;
        }
        if (std::ferror(f.get())) {
          const int err = errno;
          std::free(line);
          return fail("read " + log.string() + ": " + std::strerror(err));
        }
        break;  // the end of the file
      }
      std::string_view text(line, static_cast<std::size_t>(n));
      if (text.ends_with('\n')) text.remove_suffix(1);
      // The host agent may be appending this very line: what does not parse yet ends the read.
      auto event = job_store::parse_event(text);
      if (!event) break;
      last_seq = event->seq;
      if (event->seq <= cursor) continue;
      if (text_bytes + event->text.size() > max_text) {
        snap.has_more = true;
        break;
      }
      text_bytes += event->text.size();
      snap.events.push_back(std::move(*event));
    }
    std::free(line);
  }
  if (cursor > last_seq && !snap.info.output_truncated)
    return fail("output cursor is ahead of this task");
  if (!snap.events.empty()) snap.next_cursor = snap.events.back().seq;
  return snap;
}

[[nodiscard]] Result<json> local_job_json(const job_store::JobInfo& info) {
  auto j = automation_host::job_info_to_json(info);
  if (!j) return j;
  (*j)["id"] = std::string(kLocalJobPrefix) + info.id;
  return j;
}

[[nodiscard]] Result<json> snapshot_answer(const Snapshot& snap) {
  auto job = local_job_json(snap.info);
  if (!job) return job;
  json events = json::array();
  for (const auto& e : snap.events)
    events.push_back(json{{"seq", e.seq}, {"stream", e.stream}, {"text", e.text}});
  return json{{"job", std::move(*job)},
              {"events", std::move(events)},
              {"next_cursor", snap.next_cursor},
              {"gap", false},
              {"has_more", snap.has_more}};
}

// `work` owns copies of all it reads. The job hands its result back through the caller's
// executor and keeps nothing of the caller's once the caller has it; the plain
// spawn_blocking (a co_spawn) would release its hold on the caller's executor on the
// pool thread after the answer, when the caller's context may already be gone.
template <class T, class F>
boost::asio::awaitable<Result<T>> on_blocking_pool(F work) {
  std::function<Result<T>(const std::atomic<bool>&)> job =
      [work = std::move(work)](const std::atomic<bool>&) { return work(); };
  std::function<Result<T>()> on_cancel = [] {
    return Result<T>(fail("local job operation cancelled"));
  };
  auto& rt = jvq_common::Runtime::current_or_process();
  co_return co_await rt.spawn_blocking<Result<T>>(std::move(job), std::move(on_cancel));
}

boost::asio::awaitable<Result<json>> read_job(stdfs::path dir, std::string id, std::string owner,
                                              const json& params, const LocalJobLimits& limits) {
  const std::uint64_t cursor =
      automation_host::detail::unsigned_member(params, "cursor").value_or(0);
  const std::uint64_t wait_ms =
      automation_host::detail::unsigned_member(params, "wait_ms").value_or(0);
  const auto wait =
      std::min<std::uint64_t>(wait_ms, static_cast<std::uint64_t>(limits.max_wait.count()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  std::optional<job_store::JobStatus> previous;
  for (;;) {
    auto work = [dir, id, owner, cursor, max = limits.max_event_text] {
      return read_snapshot(dir, id, owner, cursor, max);
    };
    auto snap = co_await on_blocking_pool<Snapshot>(std::move(work));
    if (!snap) co_return std::unexpected(snap.error());
    const auto status = snap->info.status;
    const auto now = std::chrono::steady_clock::now();
    if (!snap->events.empty() || snap->has_more || !job_store::is_active(status) ||
        (previous && *previous != status) || now >= deadline)
      co_return snapshot_answer(*snap);
    previous = status;
    timer.expires_after(
        std::min<std::chrono::steady_clock::duration>(deadline - now, limits.reread));
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

}  // namespace

boost::asio::awaitable<Result<json>> query_background_process(json operation,
                                                              LocalJobLimits limits) {
  auto conn = co_await ipc::ipc_connect_user_server("", limits.connect_ms);
  if (!conn)
    co_return jvq_common::fail_with_cause("Quillon background user process is unavailable",
                                          conn.error());
  ipc::Data request =
      ipc::data::AutomationControl{operation.dump(-1, ' ', false, json::error_handler_t::replace)};
  if (auto sent = co_await ipc::ipc_send(*conn, request); !sent)
    co_return std::unexpected(sent.error());
  auto next = co_await ipc::ipc_next_timeout(*conn, limits.answer_ms);
  if (!next) co_return std::unexpected(next.error());
  const auto* answer = *next ? std::get_if<ipc::data::AutomationControl>(&**next) : nullptr;
  if (!answer) co_return fail(std::string(kNoAnswer));
  auto value = automation_host::detail::parse_json(answer->value);
  if (!value) co_return std::unexpected(value.error());
  if (const std::string* error = automation_host::detail::string_member(*value, "error"))
    co_return fail(*error);
  co_return std::move(*value);
}

boost::asio::awaitable<Result<json>> local_job_operation(std::string method, std::string owner,
                                                         json params, LocalJobLimits limits) {
  const std::string profile = automation_profile();
  const stdfs::path dir = automation_host::transfer_store_dir(profile);
  if (method == "jobs.list") {
    auto work = [dir, owner]() -> Result<json> {
      auto jobs = job_store::list_owner_job_records(dir, std::string_view(owner));
      if (!jobs) return std::unexpected(jobs.error());
      json out = json::array();
      for (const auto& info : *jobs) {
        auto j = local_job_json(info);
        if (!j) return j;
        out.push_back(std::move(*j));
      }
      return out;
    };
    co_return co_await on_blocking_pool<json>(std::move(work));
  }
  const std::string* job_id = automation_host::detail::string_member(params, "job_id");
  if (!job_id || !job_id->starts_with(kLocalJobPrefix)) co_return fail("local job ID required");
  std::string id = job_id->substr(kLocalJobPrefix.size());
  // Local jobs are named by their UUID: text that is none names no job.
  if (!jvq_common::Uuid::parse(id)) co_return fail("unknown job id");
  if (method == "jobs.cancel") {
    auto work = [dir, owner, id]() -> Result<json> {
      if (auto r = job_store::cancel_job_for_owner(dir, owner, id); !r)
        return std::unexpected(r.error());
      return json{{"accepted", true}};
    };
    co_return co_await on_blocking_pool<json>(std::move(work));
  }
  if (method == "jobs.archive") {
    json op{{"action", "local_transfer_archive"},
            {"profile", profile},
            {"owner", owner},
            {"job_id", id}};
    co_return co_await query_background_process(std::move(op), limits);
  }
  co_return co_await read_job(dir, std::move(id), std::move(owner), params, limits);
}

}  // namespace automation_client

#include "jobs/output.hpp"

#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "jobs/blocking.hpp"
#include "jobs/store_impl.hpp"
#include "jvq_common/utf8.hpp"
#include "jvq_common/fs.hpp"

namespace automation {

namespace asio = boost::asio;
using jvq_common::fail;

namespace detail {

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr int kChunksPerTask = 256;  // keeps one busy job from holding a pool thread for long
constexpr int kBurstWaitMs = 2;

}  // namespace

Result<void> append_job_event(JobStore& store, JobEntry& entry, std::string_view stream,
                              std::string text) {
  if (text.empty()) return {};
  {
    std::lock_guard lock(entry.mu);
    JobState& s = entry.state;
    if (s.output_closed) return fail("the job's run has ended");
    Event ev{++s.last_seq, std::string(stream), std::move(text)};
    std::string line = event_to_json(ev);
    if (s.log_size + line.size() >= kOutputFileCap) {
      s.saved.info.output_truncated = true;
    } else {
      line.push_back('\n');
      if (!s.event_log)
        s.event_log = std::make_unique<jvq_common::fs::AppendFile>(
            store.dir / (s.saved.info.id + ".jsonl"), 0600);
      // The line and its newline in one append: a crash cannot leave half an event.
      if (s.log_failure) return std::unexpected(*s.log_failure);
      if (auto r = s.event_log->append(line); !r) {
        // A failed append may have left part of its line; any line after that would join
        // it and make the log unreadable, so the log takes nothing more.
        s.log_failure = r.error();
        return r;
      }
      s.log_size += line.size();
    }
    retain_event(s, std::move(ev));
  }
  notify_job_change(store, entry);
  return {};
}

namespace {

// One chunk: raw file (capped), decoding, event.
Result<void> copy_chunk(JobStore& store, JobEntry& entry, OutputCopier& copier,
                        std::string& pending, std::string_view chunk) {
  auto written = copier.raw.append_capped(chunk, kOutputFileCap);
  if (!written) return std::unexpected(written.error());
  if (*written < chunk.size()) {
    std::lock_guard lock(entry.mu);
    entry.state.saved.info.output_truncated = true;
  }
  std::string text;
  text.reserve(chunk.size() + pending.size());
  if (pending.empty()) {
    std::size_t used = jvq_common::utf8::append_lossy(chunk, text, false);
    pending.assign(chunk.substr(used));
  } else {
    pending.append(chunk);
    std::size_t used = jvq_common::utf8::append_lossy(pending, text, false);
    pending.erase(0, used);
  }
  return append_job_event(store, entry, copier.stream, std::move(text));
}

}  // namespace

asio::awaitable<Result<void>> pump_job_output(jvq_common::Runtime& rt,
                                              std::shared_ptr<OutputCopier> copier,
                                              std::shared_ptr<JobStore> store,
                                              std::shared_ptr<JobEntry> entry) {
  const std::string& stream = copier->stream;
  const int fd = copier->pipe.native_handle();
  std::array<char, kReadChunk> buf;
  std::string pending;
  Result<void> result;
  bool ended = false;

  // Reads and stores chunks while the pipe has data, a bounded number per piece of work;
  // true at the end of the stream.
  auto drain = [&]() -> Result<bool> {
    for (int i = 0; i < kChunksPerTask && !copier->stop.load(); ++i) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
        if (auto r = copy_chunk(*store, *entry, *copier, pending, chunk); !r)
          return std::unexpected(r.error());
      } else if (n == 0) {
        return true;
      } else if (errno == EINTR) {
        --i;
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Output usually comes in bursts: wait a moment here before handing the pipe back
        // to the task, which costs two thread switches.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kBurstWaitMs) <= 0) return false;
        --i;
      } else {
        return fail(std::strerror(errno));
      }
    }
    return false;
  };

  boost::system::error_code ec;
  copier->pipe.non_blocking(true, ec);
  if (ec) result = fail(ec.message());
  while (result && !ended && !copier->stop.load()) {
    auto [wait_ec] = co_await copier->pipe.async_wait(asio::posix::stream_descriptor::wait_read,
                                                      asio::as_tuple(asio::use_awaitable));
    if (copier->stop.load()) break;
    if (wait_ec) {
      result = fail(wait_ec.message());
      break;
    }
    auto drained = co_await blocking(rt, drain);
    if (!drained)
      result = std::unexpected(drained.error());
    else
      ended = *drained;
  }
  if (result && ended && !pending.empty()) {
    std::string text;
    jvq_common::utf8::append_lossy(pending, text, true);
    auto append = [&] { return append_job_event(*store, *entry, stream, std::move(text)); };
    result = co_await blocking(rt, append);
  }
  // A copier that stops early must not leave the command blocked on a full pipe.
  copier->pipe.close(ec);
  co_return result;
}

}  // namespace detail

asio::awaitable<Result<JobEventBatch>> read_job_events(std::shared_ptr<JobStore> store,
                                                       std::string owner, std::string id,
                                                       std::uint64_t cursor,
                                                       std::uint64_t wait_ms) {
  auto found = lookup_job_entry(*store, owner, id);
  if (!found) co_return std::unexpected(found.error());
  std::shared_ptr<JobEntry> entry = std::move(*found);
  const std::uint64_t seen = entry->events.generation();
  bool ready;
  {
    std::lock_guard lock(entry->mu);
    const JobState& s = entry->state;
    if (cursor > s.last_seq) co_return fail("output cursor is ahead of this task");
    ready = cursor != s.last_seq || !is_active(s.saved.info.status);
  }
  if (!ready && wait_ms != 0) {
    auto wait = std::chrono::milliseconds(std::min(wait_ms, kMaxReadWaitMs));
    co_await entry->events.wait_changed(seen, wait);
  }
  JobEventBatch batch;
  std::lock_guard lock(entry->mu);
  const JobState& s = entry->state;
  batch.info = s.saved.info;
  std::size_t total = 0;
  for (const Event& ev : s.retained) {
    if (ev.seq <= cursor) continue;
    if (total + ev.text.size() > kReadBatchText) break;
    total += ev.text.size();
    batch.events.push_back(ev);
  }
  std::uint64_t oldest = s.retained.empty() ? s.last_seq + 1 : s.retained.front().seq;
  batch.next_cursor = batch.events.empty() ? cursor : batch.events.back().seq;
  batch.dropped_before = cursor + 1 < oldest;
  batch.more = batch.next_cursor < s.last_seq;
  co_return batch;
}

asio::awaitable<bool> wait_store_change(std::shared_ptr<JobStore> store, std::uint64_t seen,
                                        std::chrono::milliseconds timeout) {
  co_return co_await store->changes.wait_changed(seen, timeout);
}

}  // namespace automation

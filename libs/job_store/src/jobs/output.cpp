#include "jobs/output.hpp"

#include <poll.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "jobs/store_impl.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace job_store {

namespace asio = boost::asio;
using jvq_common::fail;

namespace detail {

namespace {

// Each event holds the text of at most 4096 bytes of output, as if the pipe were read
// 4096 bytes at a time; one read takes up to 64 of them, so a busy pipe costs one read,
// one raw append and one log append per 256 KiB instead of per 4 KiB. Reading less at a
// time made a writer that fills the pipe wait for a wake-up four times as often.
constexpr std::size_t kEventChunk = 4096;
constexpr std::size_t kReadSize = 64 * kEventChunk;
constexpr int kReadsPerTask = 4;  // keeps one busy job from holding a pool thread for long
constexpr int kBurstWaitMs = 2;

}  // namespace

Result<void> append_job_events(JobStore& store, JobEntry& entry, std::string_view stream,
                               std::span<std::string> texts) {
  bool any = false;
  {
    std::lock_guard lock(entry.mu);
    JobState& s = entry.state;
    if (s.output_closed) return fail("the job's run has ended");
    std::vector<Event> events;
    std::string lines;  // whole lines only, so a crash cannot leave half an event
    for (std::string& text : texts) {
      if (text.empty()) continue;
      Event ev{++s.last_seq, std::string(stream), std::move(text)};
      const std::size_t before = lines.size();
      append_event_json(lines, ev);
      // Each event is tested on its own: a shorter one after a full log may still fit.
      if (s.log_size + lines.size() >= kOutputFileCap) {
        lines.resize(before);
        s.saved.info.output_truncated = true;
      } else {
        lines.push_back('\n');
      }
      events.push_back(std::move(ev));
    }
    if (events.empty()) return {};
    if (!lines.empty()) {
      if (s.log_failure) return std::unexpected(*s.log_failure);
      if (!s.event_log)
        s.event_log = std::make_unique<jvq_common::fs::AppendFile>(
            store.dir / (s.saved.info.id + ".jsonl"), 0600);
      if (auto r = s.event_log->append(lines); !r) {
        // A failed append may have left part of a line; any line after that would join
        // it and make the log unreadable, so the log takes nothing more.
        s.log_failure = r.error();
        return r;
      }
      s.log_size += lines.size();
    }
    for (Event& ev : events) retain_event(s, std::move(ev));
    any = true;
  }
  if (any) notify_job_change(store, entry);
  return {};
}

Result<void> append_job_event(JobStore& store, JobEntry& entry, std::string_view stream,
                              std::string text) {
  return append_job_events(store, entry, stream, std::span<std::string>(&text, 1));
}

namespace {

// Decodes `bytes` after what an earlier piece left pending; a character cut off at the
// end stays pending.
std::string decode_piece(std::string& pending, std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + pending.size());
  if (pending.empty()) {
    std::size_t used = jvq_common::utf8::append_lossy(bytes, text, false);
    pending.assign(bytes.substr(used));
  } else {
    pending.append(bytes);
    std::size_t used = jvq_common::utf8::append_lossy(pending, text, false);
    pending.erase(0, used);
  }
  return text;
}

// One read: raw file (capped), then one event per 4096 bytes.
[[nodiscard]] Result<void> copy_read(JobStore& store, JobEntry& entry, OutputCopier& copier,
                                     std::string& pending, std::string_view data) {
  auto written = copier.raw.append_capped(data, kOutputFileCap);
  if (!written) return std::unexpected(written.error());
  if (*written < data.size()) {
    std::lock_guard lock(entry.mu);
    entry.state.saved.info.output_truncated = true;
  }
  std::array<std::string, kReadSize / kEventChunk> texts;
  std::size_t n = 0;
  for (std::size_t at = 0; at < data.size(); at += kEventChunk)
    texts[n++] = decode_piece(pending, data.substr(at, kEventChunk));
  return append_job_events(store, entry, copier.stream, std::span<std::string>(texts.data(), n));
}

}  // namespace

asio::awaitable<Result<void>> pump_job_output(jvq_common::Runtime& rt,
                                              std::shared_ptr<OutputCopier> copier,
                                              std::shared_ptr<JobStore> store,
                                              std::shared_ptr<JobEntry> entry) {
  const std::string& stream = copier->stream;
  const int fd = copier->pipe.native_handle();
  std::vector<char> buf(kReadSize);
  std::string pending;
  Result<void> result;
  bool ended = false;

  // Reads and stores chunks while the pipe has data, a bounded number per piece of work;
  // true at the end of the stream.
  auto drain = [&]() -> Result<bool> {
    for (int i = 0; i < kReadsPerTask && !copier->stop.load(); ++i) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n > 0) {
        std::string_view data(buf.data(), static_cast<std::size_t>(n));
        if (auto r = copy_read(*store, *entry, *copier, pending, data); !r)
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
    auto drain_task = rt.spawn_blocking(drain);
    auto drained = co_await std::move(drain_task);
    if (!drained)
      result = std::unexpected(drained.error());
    else
      ended = *drained;
  }
  if (result && ended && !pending.empty()) {
    std::string text;
    jvq_common::utf8::append_lossy(pending, text, true);
    auto append = [&] { return append_job_event(*store, *entry, stream, std::move(text)); };
    auto append_task = rt.spawn_blocking(append);
    result = co_await std::move(append_task);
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

}  // namespace job_store

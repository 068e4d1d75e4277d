#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "job_store/job_store.hpp"
#include "jobs/output.hpp"
#include "jobs/test_support.hpp"
#include "testing/testing.hpp"

namespace job_store {
namespace {

using namespace std::chrono_literals;
using testing::make_saved;
using testing::new_id;

using quillon_testing::err;

const std::string kFffd = "\xEF\xBF\xBD";

class Output : public testing::StoreFixture {
 protected:
  std::vector<Event> all_events(const std::string& id) {
    std::vector<Event> out;
    std::uint64_t cursor = 0;
    for (int i = 0; i < 10000; ++i) {
      auto b = read(id, cursor);
      EXPECT_TRUE(b) << err(b);
      if (!b) break;
      out.insert(out.end(), b->events.begin(), b->events.end());
      cursor = b->next_cursor;
      if (!b->more) break;
    }
    return out;
  }
  std::string raw(const std::string& id, const char* stream) {
    auto r = jvq_common::fs::read_file(dir() / (id + "." + stream));
    return r ? *r : std::string("<missing>");
  }
};

TEST_F(Output, DecodesAcrossReadsAndKeepsRawBytes) {
  // The first byte of é ends one read, the second starts the next.
  std::string split = submit(sh("printf '\\303'; sleep 0.2; printf '\\251'")).id;
  std::string tail = submit(sh("printf 'ab\\342\\202'")).id;
  std::string invalid = submit(sh("printf 'a\\377b' >&2")).id;
  for (auto& id : {split, tail, invalid}) ASSERT_EQ(wait_final(id).status, JobStatus::Succeeded);

  EXPECT_EQ(all_events(split), (std::vector<Event>{{1, "stdout", "\xc3\xa9"}}));
  EXPECT_EQ(all_events(tail), (std::vector<Event>{{1, "stdout", "ab"}, {2, "stdout", kFffd}}));
  EXPECT_EQ(all_events(invalid), (std::vector<Event>{{1, "stderr", "a" + kFffd + "b"}}));
  EXPECT_EQ(raw(invalid, "stderr"),
            "a\xff"
            "b");
  EXPECT_EQ(raw(invalid, "stdout"), "<missing>");  // nothing written, no file
  // The event log holds the same events, one compact line each.
  EXPECT_EQ(*jvq_common::fs::read_file(dir() / (tail + ".jsonl")),
            event_to_json({1, "stdout", "ab"}) + "\n" + event_to_json({2, "stdout", kFffd}) + "\n");
}

TEST_F(Output, InterleavedStreamsShareOneSequence) {
  std::string id =
      submit(sh("for i in 1 2 3 4 5 6 7 8; do echo out$i; echo err$i >&2; sleep 0.01; done")).id;
  ASSERT_EQ(wait_final(id).status, JobStatus::Succeeded);
  auto events = all_events(id);
  ASSERT_FALSE(events.empty());
  std::string out, errs;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].seq, i + 1);
    (events[i].stream == "stdout" ? out : errs) += events[i].text;
  }
  EXPECT_EQ(out, "out1\nout2\nout3\nout4\nout5\nout6\nout7\nout8\n");
  EXPECT_EQ(errs, "err1\nerr2\nerr3\nerr4\nerr5\nerr6\nerr7\nerr8\n");
}

TEST_F(Output, ReadsByCursor) {
  std::string quiet = submit(sh("exit 0")).id;
  wait_final(quiet);
  auto b = read(quiet, 0, 60000);
  ASSERT_TRUE(b) << err(b);
  EXPECT_TRUE(b->events.empty());
  EXPECT_EQ(b->next_cursor, 0u);
  EXPECT_FALSE(b->more);
  EXPECT_FALSE(b->dropped_before);
  EXPECT_EQ(err(read(quiet, 1)), "output cursor is ahead of this task");
  EXPECT_EQ(err(read(quiet, 0, 0, "other")), "task not found");

  // A waiting read returns when output arrives, long before its wait time.
  std::string later = submit(sh("sleep 0.3; echo late; sleep 30")).id;
  wait_status(later, JobStatus::Running);
  auto start = std::chrono::steady_clock::now();
  auto w = read(later, 0, 60000);
  // The "running" record may still be waking readers; it counts as a change too.
  for (int i = 0; i < 3 && w && w->events.empty(); ++i) w = read(later, 0, 60000);
  ASSERT_TRUE(w) << err(w);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(w->events.size(), 1u);
  EXPECT_EQ(w->events[0].text, "late\n");
  EXPECT_EQ(w->next_cursor, 1u);

  // With nothing new, a state change ends the wait too.
  ASSERT_TRUE(request_job_cancel(dir(), later));
  auto c = read(later, 1, 60000);
  ASSERT_TRUE(c) << err(c);
  EXPECT_TRUE(c->events.empty());
  EXPECT_EQ(c->next_cursor, 1u);
  wait_final(later);
}

TEST_F(Output, StoreChangesWakeWaiters) {
  std::uint64_t seen = store_change_count(*store);
  EXPECT_FALSE(rt.block_on(wait_store_change(store, seen, 50ms)));
  std::string id = submit(sh("sleep 0.2; echo x")).id;
  EXPECT_TRUE(rt.block_on(wait_store_change(store, seen, 20s)));  // the running record
  wait_final(id);
  // Running, the event, the final record (woken once its write is done).
  EXPECT_TRUE(wait_for_store([&] { return store_change_count(*store) >= seen + 3; }, 10s));
}

TEST_F(Output, OldEventsLeaveTheRetainedWindow) {
  // About 1 MiB of text in lines of 1000 bytes.
  std::string id =
      submit(sh("i=0; while [ $i -lt 1100 ]; do printf '%0999d\\n' $i; i=$((i+1)); done")).id;
  ASSERT_EQ(wait_final(id).status, JobStatus::Succeeded);
  auto first = read(id, 0);
  ASSERT_TRUE(first) << err(first);
  EXPECT_TRUE(first->dropped_before);
  ASSERT_FALSE(first->events.empty());
  EXPECT_GT(first->events.front().seq, 1u);
  std::size_t text = 0;
  for (auto& e : first->events) text += e.text.size();
  EXPECT_LE(text, kReadBatchText);
  EXPECT_TRUE(first->more);
  auto events = all_events(id);
  std::size_t retained = 0;
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_EQ(events[i].seq, events[i - 1].seq + 1);
  for (auto& e : events) retained += e.text.size();
  EXPECT_LE(retained, kRetainedEventText);
  EXPECT_GT(retained, kRetainedEventText - 8 * 4096);
  EXPECT_EQ(raw(id, "stdout").size(), 1100u * 1000u);
}

TEST_F(Output, AFailedEventAppendEndsTheLogAndTheStoreStillOpens) {
  std::string id = new_id();
  Saved saved = make_saved(id, "owner", JobStatus::Succeeded, 1, 2);
  ASSERT_TRUE(write_job_record(dir(), saved));
  JobState state;
  state.saved = saved;
  auto entry = std::make_shared<JobEntry>(std::move(state));
  ASSERT_TRUE(detail::append_job_event(*store, *entry, "stdout", "first"));

  // A file size limit just past the log's end cuts the next line short, as a full disk would.
  auto log = dir() / (id + ".jsonl");
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = std::filesystem::file_size(log) + 10;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  auto cut = detail::append_job_event(*store, *entry, "stderr", "second event");
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  ASSERT_FALSE(cut);

  // Room again: the other stream's next event must not be joined to the cut line.
  auto after = detail::append_job_event(*store, *entry, "stdout", "third");
  EXPECT_EQ(err(after), cut.error().message);
  store.reset();
  reopen();
  ASSERT_TRUE(store);
  EXPECT_EQ(all_events(id), (std::vector<Event>{{1, "stdout", "first"}}));
}

// A line is not written when the log size plus the line's length (without its line feed)
// reaches the cap; one byte shorter, it is, and the log ends exactly at the cap.
TEST_F(Output, TheEventLogCapBoundary) {
  for (std::uint64_t spare : {0u, 1u}) {
    SCOPED_TRACE(spare);
    std::string id = new_id();
    Saved saved = make_saved(id, "owner", JobStatus::Running, 1);
    ASSERT_TRUE(write_job_record(dir(), saved));
    JobState state;
    state.saved = saved;
    const std::size_t empty_line = event_to_json(Event{1, "stdout", ""}).size();
    const std::uint64_t before = kOutputFileCap - empty_line - 100;
    state.log_size = before;
    auto entry = std::make_shared<JobEntry>(std::move(state));
    ASSERT_TRUE(detail::append_job_event(*store, *entry, "stdout", std::string(100 - spare, 'x')));
    std::lock_guard lock(entry->mu);
    EXPECT_EQ(entry->state.saved.info.output_truncated, spare == 0);
    EXPECT_EQ(entry->state.log_size, spare == 0 ? before : kOutputFileCap);
  }
}

}  // namespace
}  // namespace job_store

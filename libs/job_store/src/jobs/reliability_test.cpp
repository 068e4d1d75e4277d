// Crash and concurrency behaviour of the job store with real processes: writers killed
// mid-write, a host killed while its job runs, a second process opening the store, a
// cancellation from another process, and output past every cap.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <random>
#include <thread>

#include "job_store/job_store.hpp"
#include "jobs/test_support.hpp"
#include "jvq_common/base/utf8.hpp"
#include "testing/testing.hpp"

namespace job_store {
namespace {

using namespace std::chrono_literals;
using quillon_testing::TempDir;
using quillon_testing::wait_until;
using testing::make_saved;
using testing::new_id;

using quillon_testing::err;

// A child process forked from this (single-threaded) test process, running `body`; killed
// and reaped when it goes out of scope.
class Forked {
 public:
  template <class F>
  explicit Forked(F body) {
    int p[2];
    if (::pipe(p) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(p[0]);
      body(p[1]);
      ::_exit(0);
    }
    ::close(p[1]);
    ready_fd_ = p[0];
  }
  ~Forked() {
    kill();
    ::close(ready_fd_);
  }
  // Waits (bounded) for the child to write one byte to its ready pipe.
  bool wait_ready(std::chrono::milliseconds timeout = 10s) {
    pollfd pfd{ready_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(timeout.count())) != 1) return false;
    char c;
    return ::read(ready_fd_, &c, 1) == 1;
  }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
  }
  static void signal_ready(int fd) {
    char c = 1;
    (void)!::write(fd, &c, 1);
  }

 private:
  pid_t pid_ = -1;
  int ready_fd_ = -1;
};

// Killed record writes leave their temporaries, "." + the record's name + ".tmp-" and
// sixteen hex digits.
std::vector<std::filesystem::path> record_temporaries(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().native().find(".json.tmp-") != std::string::npos)
      out.push_back(e.path());
  return out;
}

TEST(Reliability, WriterKilledAtRandomPointsLeavesOldOrNewRecordAndNoTemporary) {
  TempDir t;
  auto dir = t.path() / "jobs";
  ASSERT_TRUE(jvq_common::fs::ensure_private_dir(dir));
  std::string id = new_id();
  Saved a = make_saved(id, "owner", JobStatus::Running, 1);
  a.info.label = std::string(3000, 'a');
  Saved b = make_saved(id, "owner", JobStatus::Succeeded, 1, 2);
  b.info.label = std::string(5000, 'b');
  b.info.exit_code = 0;
  ASSERT_TRUE(write_job_record(dir, a));

  std::mt19937 rng(12345);
  constexpr int kKills = 300;
  const auto start = std::chrono::steady_clock::now();
  // A bound, not a budget: instrumented builds fork several times slower.
  const auto deadline = start + (QUILLON_INSTRUMENTED ? 150s : 50s);
  int runs = 0;
  for (; runs < kKills && std::chrono::steady_clock::now() < deadline; ++runs) {
    Forked writer([&](int ready) {
      Forked::signal_ready(ready);
      for (int i = 0;; ++i) (void)write_job_record(dir, i % 2 ? a : b);
    });
    ASSERT_TRUE(writer.wait_ready());
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));  // the kill point
    writer.kill();
    auto bytes = jvq_common::fs::read_file(dir / (id + ".json"));
    ASSERT_TRUE(bytes) << err(bytes);
    auto saved = parse_saved_job(*bytes);
    ASSERT_TRUE(saved) << "run " << runs << ": " << err(saved);
    EXPECT_TRUE(*saved == a || *saved == b) << "run " << runs;
  }
  EXPECT_EQ(runs, kKills);
  // Whatever the writers left behind, the directory still opens as a store; once a
  // minute has passed, the open clears what the kills left.
  auto left = record_temporaries(dir);
  const auto old = std::time(nullptr) - 120;
  for (const auto& p : left) {
    struct timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  auto store = open_job_store(dir);
  ASSERT_TRUE(store) << err(store);
  EXPECT_EQ((*store)->jobs.size(), 1u);
  EXPECT_EQ(record_temporaries(dir).size(), 0u) << left.size() << " before the open";
  RecordProperty("temporaries_before_open", static_cast<int>(left.size()));
  RecordProperty("campaign_ms",
                 static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count()));
}

TEST(Reliability, SecondProcessIsRefusedUntilTheFirstDies) {
  TempDir t;
  auto dir = t.path() / "jobs";
  Forked holder([&](int ready) {
    auto store = open_job_store(dir);
    if (!store) ::_exit(1);
    Forked::signal_ready(ready);
    ::pause();
  });
  ASSERT_TRUE(holder.wait_ready());
  EXPECT_EQ(err(open_job_store(dir)), "automation store is already in use");
  holder.kill();
  EXPECT_TRUE(open_job_store(dir));
}

// A job its killed host left is settled on reopen; a retry runs it again only when it was
// submitted as one that may be rerun, and then once.
TEST(Reliability, HostKilledWhileAJobRunsSettlesItAndARetryRerunsItOnlyWhenAllowed) {
  for (RestartRerun rerun : {RestartRerun::Never, RestartRerun::OnceOnRetry}) {
    const bool again = rerun == RestartRerun::OnceOnRetry;
    SCOPED_TRACE(again ? "rerun once" : "never rerun");
    TempDir t;
    auto dir = t.path() / "jobs";
    auto pid_file = t.path() / "pid";
    CommandSpec s;
    s.program = "/bin/sh";
    // The first run stops half-way; a run after it finds what the first left and ends.
    s.args = {"-c",
              "if [ -e pid ]; then echo resumed; exit 0; fi; echo first; echo $$ > pid; "
              "exec sleep 30"};
    s.cwd = t.path();
    s.timeout_ms = 60000;
    Forked host([&](int ready) {
      jvq_common::Runtime rt({2, 2, "host"});
      auto store = open_job_store(dir);
      if (!store) ::_exit(1);
      jvq_common::Runtime::Enter enter(rt);
      auto job = submit_job(*store, "owner", "key", s, rerun);
      if (!job) ::_exit(2);
      // Killed once the first run's output is in the job's log.
      auto logged = [&] {
        auto log = jvq_common::fs::read_file(dir / (job->id + ".jsonl"));
        return log && log->find("first") != std::string::npos;
      };
      if (!wait_until(logged, 10s)) ::_exit(3);
      Forked::signal_ready(ready);
      ::pause();
    });
    ASSERT_TRUE(host.wait_ready());
    host.kill();
    pid_t orphan = 0;
    ASSERT_TRUE(wait_until([&] { return (std::ifstream(pid_file) >> orphan) && orphan > 0; }, 5s));
    // The orphaned command does not hold the store's lock: the store opens at once.
    jvq_common::Runtime rt({2, 2, "next host"});
    auto store = open_job_store(dir);
    struct Reaper {
      pid_t pid;
      ~Reaper() { ::kill(pid, SIGKILL); }
    } reaper{orphan};
    ASSERT_TRUE(store) << err(store);
    ASSERT_EQ((*store)->jobs.size(), 1u);
    const std::string id = (*store)->jobs.begin()->first;
    JobInfo settled = job_entry_record(*(*store)->jobs.begin()->second).info;
    EXPECT_EQ(settled.status, JobStatus::Unknown);
    EXPECT_EQ(settled.error, again ? kRerunOnRetryError : kNotRerunError);
    EXPECT_TRUE(settled.started_ms.has_value());
    EXPECT_TRUE(settled.ended_ms.has_value());
    EXPECT_FALSE(settled.exit_code);
    auto settled_disk = parse_saved_job(*jvq_common::fs::read_file(dir / (id + ".json")));
    ASSERT_TRUE(settled_disk);
    EXPECT_EQ(settled_disk->info, settled);
    EXPECT_EQ(settled_disk->restart_reruns, again ? 1u : 0u);

    auto retry = [&] {
      jvq_common::Runtime::Enter enter(rt);
      return submit_job(*store, "owner", "key", s);
    };
    auto retried = retry();
    ASSERT_TRUE(retried) << err(retried);
    EXPECT_EQ(retried->id, id);
    if (!again) {
      EXPECT_EQ(*retried, settled);
      EXPECT_EQ(job_entry_record(*(*store)->jobs.begin()->second).info, settled);
      continue;
    }
    EXPECT_EQ(retried->status, JobStatus::Queued);
    EXPECT_FALSE(retried->error);
    // The rerun waits for the command the dead host left.
    EXPECT_FALSE(wait_until(
        [&] {
          return job_entry_record(*(*store)->jobs.begin()->second).info.status != JobStatus::Queued;
        },
        500ms));
    ASSERT_EQ(::kill(orphan, SIGKILL), 0);
    std::string output;
    std::vector<std::uint64_t> seqs;
    JobInfo last;
    ASSERT_TRUE(wait_until(
        [&] {
          auto batch = rt.block_on(read_job_events(*store, "owner", id, 0, 1000));
          if (!batch) return false;
          output.clear();
          seqs.clear();
          for (const Event& e : batch->events) {
            output += e.text;
            seqs.push_back(e.seq);
          }
          last = batch->info;
          return !is_active(last.status);
        },
        20s));
    EXPECT_EQ(last.status, JobStatus::Succeeded);
    // The rerun's output follows the first run's under the same job.
    EXPECT_EQ(output, "first\nresumed\n");
    EXPECT_EQ(seqs, (std::vector<std::uint64_t>{1, 2}));
    auto on_disk = parse_saved_job(*jvq_common::fs::read_file(dir / (id + ".json")));
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->info.status, JobStatus::Succeeded);
    EXPECT_EQ(on_disk->restart_reruns, 0u);
    // Once only: a further retry answers the finished job.
    auto after = retry();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, JobStatus::Succeeded);
  }
}

class ReliabilityStore : public testing::StoreFixture {};

TEST_F(ReliabilityStore, CancelMarkerFromAnotherProcessStopsTheJob) {
  std::string id = submit(sh("sleep 30")).id;
  wait_status(id, JobStatus::Running);
  auto marker = dir() / (id + ".cancel");
  auto r =
      quillon_testing::run_command({"/bin/sh", "-c", "printf cancel > '" + marker.string() + "'"});
  ASSERT_EQ(r.exit_code, 0);
  auto written = std::chrono::steady_clock::now();
  JobInfo j = wait_final(id, 5s);
  auto took = std::chrono::steady_clock::now() - written;
  EXPECT_EQ(j.status, JobStatus::Cancelled);
  // Polled every 250 ms; the rest is the kill and one durable record. The margin is for
  // loaded machines; a watcher that never polls would run into the 5 s wait above.
  EXPECT_LT(took, 2000ms) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

// Bytes that mix text, multi-byte characters, control characters and invalid UTF-8.
std::string mixed_bytes(std::size_t n) {
  std::mt19937 rng(7);
  std::string out;
  out.reserve(n + 8);
  static const char* pieces[] = {"plain text ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                 "\n",          "\t\"\\",   "\x01\x1f",     "\xff",
                                 "\xc3",        "\xe2\x82", "\xed\xa0\x80"};
  while (out.size() < n) {
    unsigned r = rng() % 16;
    if (r < 11)
      out += pieces[r];
    else
      out.push_back(static_cast<char>(rng() & 0xff));
  }
  out.resize(n);
  return out;
}

TEST_F(ReliabilityStore, SeventeenMiBOfMixedOutputMeetsEveryCap) {
  std::string data;
  const std::string block = mixed_bytes((1u << 20) + 13);  // odd length: chunks fall differently
  while (data.size() < (17u << 20)) data += block;
  data.resize(17u << 20);
  {
    std::ofstream f(tmp.path() / "data", std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::string id = submit(command({"/bin/cat", (tmp.path() / "data").string()}, 60000)).id;
  JobInfo j = wait_final(id, 60s);
  ASSERT_EQ(j.status, JobStatus::Succeeded);
  EXPECT_TRUE(j.output_truncated);
  EXPECT_TRUE(
      parse_saved_job(*jvq_common::fs::read_file(dir() / (id + ".json")))->info.output_truncated);

  // The raw file holds exactly the first 16 MiB.
  auto raw = jvq_common::fs::read_file(dir() / (id + ".stdout"));
  ASSERT_TRUE(raw);
  ASSERT_EQ(raw->size(), kOutputFileCap);
  EXPECT_TRUE(*raw == std::string_view(data).substr(0, kOutputFileCap));

  std::string expected;
  jvq_common::utf8::append_lossy(data, expected, true);

  // The event log is full but never over its cap, and holds the output's first events.
  auto log = jvq_common::fs::read_file(dir() / (id + ".jsonl"));
  ASSERT_TRUE(log);
  EXPECT_LE(log->size(), kOutputFileCap);
  EXPECT_GT(log->size(), kOutputFileCap - 30000);  // less than one more line would fit
  std::string logged;
  std::uint64_t seq = 0;
  bool contiguous = true;
  for (std::size_t pos = 0; pos < log->size();) {
    auto nl = log->find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << "unterminated event line";
    auto ev = parse_event(std::string_view(*log).substr(pos, nl - pos));
    ASSERT_TRUE(ev) << err(ev);
    ASSERT_GT(ev->seq, seq);
    contiguous = contiguous && ev->seq == seq + 1;
    if (contiguous) logged += ev->text;
    seq = ev->seq;
    pos = nl + 1;
  }
  EXPECT_TRUE(std::string_view(expected).starts_with(logged));
  EXPECT_GT(logged.size(), 1u << 20);

  // Paging returns each retained event once, in order, without gaps, ending the output.
  auto first = read(id, 0);
  ASSERT_TRUE(first) << err(first);
  EXPECT_TRUE(first->dropped_before);
  std::string paged;
  std::uint64_t cursor = 0, previous = 0;
  for (int i = 0; i < 100; ++i) {
    auto b = read(id, cursor);
    ASSERT_TRUE(b) << err(b);
    for (const auto& e : b->events) {
      if (previous) {
        EXPECT_EQ(e.seq, previous + 1);
      }
      previous = e.seq;
      paged += e.text;
    }
    cursor = b->next_cursor;
    if (!b->more) break;
  }
  EXPECT_FALSE(read(id, cursor)->more);
  EXPECT_LE(paged.size(), kRetainedEventText);
  EXPECT_GT(paged.size(), kRetainedEventText - 20000);
  EXPECT_TRUE(std::string_view(expected).ends_with(paged));
}

}  // namespace
}  // namespace job_store

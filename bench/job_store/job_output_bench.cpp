// A job that cats a 16 MiB file, from "running" to its final state (raw output file,
// event log, retained events), against the shell pipeline `cat f | cat > out`.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <random>

#include "job_store/job_store.hpp"
#include "common/ratio.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "testing/testing.hpp"

extern char** environ;

namespace {

namespace asio = boost::asio;
using namespace job_store;
using Clock = std::chrono::steady_clock;

struct Setup {
  quillon_testing::TempDir tmp;
  std::filesystem::path file = tmp.path() / "input.txt";
  jvq_common::Runtime rt{jvq_common::Runtime::Options{2, 4, "bench"}};
  std::shared_ptr<JobStore> store;
  int runs = 0;

  Setup() {
    // Log-like text: printable lines of varying length.
    std::mt19937 rng(1);
    std::string data;
    data.reserve(16u << 20);
    while (data.size() < (16u << 20)) {
      std::size_t len = 20 + rng() % 100;
      for (std::size_t i = 0; i < len; ++i) data.push_back(static_cast<char>('a' + rng() % 26));
      data.push_back('\n');
    }
    data.resize(16u << 20);
    std::ofstream(file, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    store = *open_job_store(tmp.path() / "jobs");
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// Seconds from the job's "running" record to its final record (which includes the durable
// write of that record).
asio::awaitable<std::optional<double>> run_job(Setup& s) {
  CommandSpec command;
  command.program = "/bin/cat";
  command.args = {s.file.string()};
  command.cwd = s.tmp.path();
  command.timeout_ms = 60000;
  auto info = submit_job(s.store, "bench", "run-" + std::to_string(++s.runs), command);
  if (!info) co_return std::nullopt;
  std::optional<Clock::time_point> running;
  for (;;) {
    auto entry = lookup_job_entry(*s.store, "bench", info->id);
    if (!entry) co_return std::nullopt;
    JobStatus status = job_entry_record(**entry).info.status;
    if (status == JobStatus::Running && !running) running = Clock::now();
    if (!is_active(status)) {
      auto end = Clock::now();
      if (!running) running = end;
      if (status != JobStatus::Succeeded) co_return std::nullopt;
      (void)archive_job_by_id(*s.store, info->id);
      co_return std::chrono::duration<double>(end - *running).count();
    }
    // Polled rather than woken on each of the job's ~4000 events, so that watching adds no
    // work per event to what is measured.
    asio::steady_timer tick(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
    co_await tick.async_wait(asio::use_awaitable);
  }
}

void BM_JobCat16MiB(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    auto secs = s.rt.block_on(run_job(s));
    if (!secs) {
      state.SkipWithError("job did not succeed");
      return;
    }
    state.SetIterationTime(*secs);
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}

void BM_ShellCatPipe16MiB(benchmark::State& state) {
  Setup& s = setup();
  std::string script =
      "cat '" + s.file.string() + "' | cat > '" + (s.tmp.path() / "out").string() + "'";
  for (auto _ : state) {
    char sh[] = "/bin/sh", c[] = "-c";
    char* argv[] = {sh, c, script.data(), nullptr};
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("spawn failed");
      return;
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(state.iterations() * (16 << 20));
}

// Repetitions of both in a random interleaving, so that each side meets the same load on
// the machine (disk and page cache included); each side counts by its median.
void timed_runs(benchmark::internal::Benchmark* b) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(12);
  b->ReportAggregatesOnly(true);
}
BENCHMARK(BM_JobCat16MiB)->Apply(timed_runs);
BENCHMARK(BM_ShellCatPipe16MiB)->Apply(timed_runs);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("job_cat_16mib",
                           "BM_JobCat16MiB/min_time:0.500/repeats:12/manual_time_median",
                           "BM_ShellCatPipe16MiB/min_time:0.500/repeats:12/manual_time_median",
                           quillon_bench::Better::Higher,
                           "throughput of a captured job relative to a shell pipe; target >= 0.8");
  return quillon_bench::run_interleaved(argc, argv);
}

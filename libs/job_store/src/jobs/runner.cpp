// The runner of one job: dependencies, resource group and run gate, the command with its
// time limit and cancellation, output drain, and the durable record of every state.
//
// The runner, its marker watcher and its two output copiers all run on one strand of the
// job, so their shared state needs no lock; file work goes to the blocking pool.
#include "jobs/runner.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include "jobs/output.hpp"
#include "jobs/process.hpp"
#include "jobs/store_impl.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace job_store::detail {

namespace asio = boost::asio;
using jvq_common::fail;
using jvq_common::Runtime;
using namespace std::chrono_literals;

namespace {

constexpr const char* kRunnerLog = "job_store::jobs::runner";
constexpr auto kMarkerPoll = 250ms;
constexpr auto kDependencyPoll = 100ms;
constexpr auto kOutputDrain = 1s;  // how long inherited pipes may outlive the command
constexpr auto kRunLockPoll = 100ms;

using Strand = asio::strand<asio::any_io_executor>;

// State shared by the runner and its helper tasks, touched only on the job's strand.
struct RunState {
  explicit RunState(const Strand& s)
      : strand(s), wake(std::make_shared<WakeEvent>(s)), timer(s), deadline(s) {}

  Strand strand;
  std::shared_ptr<WakeEvent> wake;

  asio::steady_timer timer;  // dependency poll and output drain
  std::uint64_t timer_round = 0;
  bool timer_fired = false;

  asio::steady_timer deadline;
  bool deadline_fired = false;

  bool exited = false;
  std::array<std::optional<Result<void>>, 2> copiers;
  std::array<std::shared_ptr<OutputCopier>, 2> output;
};

void arm_timer(const std::shared_ptr<RunState>& st, std::chrono::steady_clock::duration d) {
  std::uint64_t round = ++st->timer_round;
  st->timer_fired = false;
  st->timer.expires_after(d);
  st->timer.async_wait([st, round](boost::system::error_code ec) {
    if (!ec && round == st->timer_round) st->timer_fired = true;
    st->wake->notify();
  });
}

template <class Pred>
asio::awaitable<void> wait_until(RunState& st, Pred pred) {
  while (!pred()) co_await st.wake->wait();
}

asio::awaitable<Result<void>> record_job_state(Runtime& rt, std::shared_ptr<JobStore> store,
                                               std::shared_ptr<JobEntry> entry, JobStatus status,
                                               std::optional<std::int32_t> exit_code,
                                               std::optional<std::string> error) {
  auto work = [=]() -> Result<void> {
    Result<void> written;
    {
      std::lock_guard lock(entry->mu);
      JobInfo& info = entry->state.saved.info;
      info.status = status;
      info.exit_code = exit_code;
      info.error = error;
      if (status == JobStatus::Running)
        info.started_ms = unix_time_ms();
      else if (status != JobStatus::Queued)
        info.ended_ms = unix_time_ms();
      written = write_job_record(store->dir, entry->state.saved);
    }
    if (written) notify_job_change(*store, *entry);
    return written;
  };
  auto task = rt.spawn_blocking(work);
  co_return co_await std::move(task);
}

struct Watcher {
  explicit Watcher(const Strand& s) : timer(s) {}
  asio::steady_timer timer;
  bool stopped = false;
};

asio::awaitable<void> watch_cancel_marker(Runtime& rt, std::filesystem::path marker,
                                          std::shared_ptr<JobEntry> entry,
                                          std::shared_ptr<Watcher> w) {
  while (!w->stopped) {
    bool present = false;
    auto test = [&marker] {
      struct stat st {};
      return ::stat(marker.c_str(), &st) == 0;
    };
    try {
      auto task = rt.spawn_blocking(test);
      present = co_await std::move(task);
    } catch (const std::exception&) {
      // A marker that cannot be tested counts as absent until the next poll.
    }
    if (w->stopped) co_return;
    if (present) {
      entry->cancel.raise();
      co_return;
    }
    w->timer.expires_after(kMarkerPoll);
    boost::system::error_code ec;
    co_await w->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

// Waits for a permit of `gate` or the cancel flag; no permit when cancelled first.
asio::awaitable<std::optional<Permit>> acquire(RunState& st, JobEntry& entry,
                                               const std::shared_ptr<Gate>& gate) {
  auto ticket = std::make_shared<Gate::Ticket>(st.wake);
  if (!gate->acquire_or_enqueue(ticket)) {
    co_await wait_until(st, [&] { return gate->granted(*ticket) || entry.cancel.raised.load(); });
    if (!gate->granted(*ticket)) {
      gate->abandon(ticket);
      co_return std::nullopt;
    }
  }
  co_return Permit(gate);
}

struct Outcome {
  JobStatus status;
  std::optional<std::int32_t> exit_code;
};

// "<id>.run" of a job that may run more than once: its command holds a lock on it (flock,
// inherited as descriptor 3) for as long as it lives, also after a dead host left it
// running, so a rerun starts only once the run before it has ended.
[[nodiscard]] Result<jvq_common::fs::UniqueFd> open_run_lock(const std::filesystem::path& path) {
  jvq_common::fs::UniqueFd fd(
      ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return fail("open " + path.string() + ": " + std::strerror(errno));
  // Above the descriptor the command gets it as.
  jvq_common::fs::UniqueFd high(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 4));
  if (high.get() < 0) return fail("open " + path.string() + ": " + std::strerror(errno));
  return high;
}

Outcome map_exit(int raw) {
  if (raw == 0) return {JobStatus::Succeeded, 0};
  if (WIFEXITED(raw)) return {JobStatus::Failed, WEXITSTATUS(raw)};
  return {JobStatus::Failed, std::nullopt};
}

// The reason a transfer worker gave for its failure: the "error" text of the JSON object
// on the last line of its standard error, found among the events still retained.
std::optional<std::string> worker_error_text(JobEntry& entry) {
  constexpr std::size_t kMaxLine = 64u << 10;
  std::string tail;
  {
    std::lock_guard lock(entry.mu);
    if (!entry.state.worker_error) return std::nullopt;
    const auto& events = entry.state.retained;
    for (auto it = events.rbegin(); it != events.rend() && tail.size() < kMaxLine; ++it)
      if (it->stream == "stderr") tail.insert(0, it->text);
  }
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  if (auto cut = tail.rfind('\n'); cut != std::string::npos) tail.erase(0, cut + 1);
  auto line = nlohmann::json::parse(tail, nullptr, false);
  if (!line.is_object()) return std::nullopt;
  auto error = line.find("error");
  if (error == line.end() || !error->is_string()) return std::nullopt;
  return error->get<std::string>();
}

unsigned random_start() {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return static_cast<unsigned>(rng() % 3);
}

asio::awaitable<Result<void>> run_job_task(Runtime& rt, const CommandSpec& command,
                                           std::shared_ptr<JobStore> store,
                                           std::shared_ptr<JobEntry> entry,
                                           std::shared_ptr<RunState> st) {
  auto cancelled = [&] { return entry->cancel.raised.load(); };
  auto record = [&](JobStatus s, std::optional<std::int32_t> code = std::nullopt) {
    return record_job_state(rt, store, entry, s, code, std::nullopt);
  };
  if (cancelled()) co_return co_await record(JobStatus::Cancelled);

  std::string owner, id;
  bool lockable = false;
  {
    std::lock_guard lock(entry->mu);
    owner = entry->state.saved.owner;
    id = entry->state.saved.info.id;
    lockable = entry->state.rerun || entry->state.saved.restart_reruns > 0;
  }

  for (const std::string& dep : command.depends_on) {
    for (;;) {
      auto snap = co_await read_job_events(store, owner, dep, 0, 0);
      if (!snap) co_return std::unexpected(snap.error());
      JobStatus s = snap->info.status;
      if (s == JobStatus::Succeeded) break;
      if (!is_active(s))
        co_return fail("dependency " + dep + " did not succeed; command was not started");
      arm_timer(st, kDependencyPoll);
      co_await wait_until(*st, [&] { return cancelled() || st->timer_fired; });
      if (cancelled()) co_return co_await record(JobStatus::Cancelled);
    }
  }

  // A job that may be rerun, or is a rerun, takes its run lock before its gates: a rerun
  // waits there (queued) for the command that a dead host left, within its time limit.
  std::optional<jvq_common::fs::UniqueFd> run_lock;
  if (lockable) {
    auto open_task =
        rt.spawn_blocking([path = store->dir / (id + ".run")] { return open_run_lock(path); });
    auto opened = co_await std::move(open_task);
    if (!opened) co_return std::unexpected(opened.error());
    run_lock = std::move(*opened);
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(command.timeout_ms);
    while (::flock(run_lock->get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR)
        co_return fail(std::string("cannot lock the task's run: ") + std::strerror(errno));
      if (std::chrono::steady_clock::now() >= give_up)
        co_return co_await record(JobStatus::TimedOut);
      arm_timer(st, kRunLockPoll);
      co_await wait_until(*st, [&] { return cancelled() || st->timer_fired; });
      if (cancelled()) co_return co_await record(JobStatus::Cancelled);
    }
  }

  std::optional<Permit> group_permit;
  if (command.resource_group) {
    auto gate = store->group_gate(*command.resource_group);
    group_permit = co_await acquire(*st, *entry, gate);
    if (!group_permit) co_return co_await record(JobStatus::Cancelled);
  }
  std::optional<Permit> run_permit = co_await acquire(*st, *entry, store->run_gate);
  if (!run_permit) co_return co_await record(JobStatus::Cancelled);

  if (cancelled()) co_return co_await record(JobStatus::Cancelled);
  if (auto r = co_await record(JobStatus::Running); !r) co_return r;

  auto spawned = CommandProcess::spawn(command, run_lock ? run_lock->get() : -1);
  // From here the command alone holds the lock.
  run_lock.reset();
  if (!spawned) {
    JVQ_DEBUG(kRunnerLog, "could not start {}: {}", command.program, spawned.error().message);
    co_return fail("could not start command");
  }
  CommandProcess child = std::move(*spawned);

  asio::posix::stream_descriptor exit_watch(st->strand, child.take_exit_fd());
  exit_watch.async_wait(asio::posix::stream_descriptor::wait_read, [st](boost::system::error_code) {
    st->exited = true;
    st->wake->notify();
  });

  st->output[0] = std::make_shared<OutputCopier>(st->strand, child.take_stdout(), "stdout",
                                                 store->dir / (id + ".stdout"));
  st->output[1] = std::make_shared<OutputCopier>(st->strand, child.take_stderr(), "stderr",
                                                 store->dir / (id + ".stderr"));
  for (std::size_t i = 0; i < 2; ++i) {
    asio::co_spawn(st->strand, pump_job_output(rt, st->output[i], store, entry),
                   [st, i](std::exception_ptr ep, Result<void> r) {
                     if (ep) r = fail("output copier failed");
                     st->copiers[i] = std::move(r);
                     st->wake->notify();
                   });
  }

  st->deadline.expires_after(std::chrono::milliseconds(command.timeout_ms));
  st->deadline.async_wait([st](boost::system::error_code ec) {
    if (!ec) st->deadline_fired = true;
    st->wake->notify();
  });

  co_await wait_until(*st, [&] { return st->exited || st->deadline_fired || cancelled(); });
  // When several are ready at once, none of them is always preferred.
  std::array<bool, 3> ready = {st->exited, st->deadline_fired, cancelled()};
  unsigned first = random_start();
  unsigned chosen = 0;
  for (unsigned k = 0; k < 3; ++k) {
    if (ready[(first + k) % 3]) {
      chosen = (first + k) % 3;
      break;
    }
  }
  // The leader is reaped only after its output is drained: until then its zombie keeps the
  // group's ID taken, so the group can still be killed when the time limit passes or a
  // cancellation comes while processes it left behind hold the pipes.
  bool killed = false;
  auto kill_group = [&]() -> Result<void> {
    if (auto k = child.kill_group(); !k)
      return fail("could not terminate task process group: " + k.error().message);
    killed = true;
    return {};
  };
  if (chosen != 0) {
    if (auto k = kill_group(); !k) co_return k;
    co_await wait_until(*st, [&] { return st->exited; });
  }

  // Only a time limit or cancellation that comes after the exit won kills what is left.
  const bool deadline_before = st->deadline_fired, cancel_before = cancelled();
  auto late_stop = [&] {
    return !killed && ((st->deadline_fired && !deadline_before) || (cancelled() && !cancel_before));
  };
  arm_timer(st, kOutputDrain);
  auto drained = [&] { return st->copiers[0] && st->copiers[1]; };
  for (;;) {
    co_await wait_until(*st, [&] { return drained() || st->timer_fired || late_stop(); });
    if (drained() || st->timer_fired) break;
    if (auto k = kill_group(); !k) co_return k;
  }
  st->deadline.cancel();
  auto raw = child.reap();
  if (!raw) co_return std::unexpected(raw.error());
  if (!drained()) {
    for (auto& c : st->output) c->request_stop();
    co_return fail("command exited but an inherited output pipe is still open");
  }
  st->timer.cancel();
  for (auto& c : st->copiers)
    if (!*c) co_return std::unexpected(c->error());

  Outcome outcome = map_exit(*raw);
  if (killed) outcome = {cancelled() ? JobStatus::Cancelled : JobStatus::TimedOut, std::nullopt};
  std::optional<std::string> error;
  if (outcome.status == JobStatus::Failed) error = worker_error_text(*entry);
  co_return co_await record_job_state(rt, store, entry, outcome.status, outcome.exit_code,
                                      std::move(error));
}

asio::awaitable<void> job_runner_task(Runtime& rt, Strand strand, std::shared_ptr<JobStore> store,
                                      std::shared_ptr<JobEntry> entry, CommandSpec command) {
  std::string id;
  std::uint64_t run = 0;
  {
    std::lock_guard lock(entry->mu);
    id = entry->state.saved.info.id;
    run = entry->state.run;
  }
  auto st = std::make_shared<RunState>(strand);
  auto on_cancel = entry->cancel.changed.subscribe(st->wake);
  auto watcher = std::make_shared<Watcher>(st->strand);
  asio::co_spawn(st->strand, watch_cancel_marker(rt, store->dir / (id + ".cancel"), entry, watcher),
                 asio::detached);

  Result<void> result;
  try {
    result = co_await run_job_task(rt, command, store, entry, st);
  } catch (const std::exception& e) {
    result = fail(std::string("job runner failed: ") + e.what());
  }
  watcher->stopped = true;
  watcher->timer.cancel();
  {
    // Output that a stopped copier still had in hand is not taken after the run. Once the
    // job was queued again, its state is the next run's.
    std::lock_guard lock(entry->mu);
    if (entry->state.run != run) co_return;
    entry->state.output_closed = true;
    entry->state.event_log.reset();
  }

  if (!result) {
    const std::string message = result.error().message;
    JVQ_DEBUG(kRunnerLog, "job {} failed: {}", id, message);
    std::optional<std::string> error = message;
    auto recorded =
        co_await record_job_state(rt, store, entry, JobStatus::Failed, std::nullopt, error);
    if (!recorded) {
      {
        std::lock_guard lock(entry->mu);
        entry->state.saved.info.status = JobStatus::Unknown;
        entry->state.saved.info.error =
            message + "; could not persist result: " + recorded.error().message;
      }
      notify_job_change(*store, *entry);
    }
  }
}

}  // namespace

void start_job_runner(Runtime& rt, std::shared_ptr<JobStore> store, std::shared_ptr<JobEntry> entry,
                      CommandSpec command) {
  Strand strand = asio::make_strand(asio::any_io_executor(rt.executor()));
  asio::co_spawn(
      strand, job_runner_task(rt, strand, std::move(store), std::move(entry), std::move(command)),
      asio::detached);
}

}  // namespace job_store::detail

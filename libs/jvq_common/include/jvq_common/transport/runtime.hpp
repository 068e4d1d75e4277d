#pragma once
// How work runs in every executable of this tree (one model, no other set-up):
//
// - Tasks are coroutines on the Runtime's worker threads (executor()).
// - Each connection (a ConnStream of every transport, an IpcConnection, an SCTP
//   association) lives on a strand of its own, made with make_strand(executor) when the
//   connection's socket is created or accepted. The socket, its timers and resolver, and
//   every task that touches the connection run on that strand, so no two handlers of one
//   connection ever run at once. The stream functions move onto the connection's strand
//   when called from elsewhere (on_strand), so a caller on any worker is safe.
// - Blocking work (files, processes, a blocking library call) goes to the Runtime's
//   blocking pool through spawn_blocking: never onto a worker thread, never a thread of
//   its own per call. Threads of both pools count as "inside" the runtime (current()).
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common {

namespace detail {
template <class R>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {};

// Runs a blocking job; a job returning a Result that throws yields an error instead.
template <class F>
auto run_blocking_job(F& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if constexpr (IsResult<R>::value) {
    try {
      return f();
    } catch (const std::exception& e) {
      return fail(std::string("blocking task failed: ") + e.what());
    }
  } else {
    return f();
  }
}

template <class T>
struct CancellableJob;

// A plain job's outcome: its value (monostate for void) or what it threw.
template <class R>
using Finished = std::variant<std::conditional_t<std::is_void_v<R>, std::monostate, R>,
                              std::exception_ptr>;

template <class R>
boost::asio::awaitable<R> rethrow_finished(boost::asio::awaitable<Finished<R>> job) {
  Finished<R> done = co_await std::move(job);
  if (done.index() == 1) std::rethrow_exception(std::get<1>(std::move(done)));
  if constexpr (!std::is_void_v<R>) co_return std::get<0>(std::move(done));
}

// A job some caller's context awaits, which that context drops if it ends first.
struct PendingJob {
  virtual ~PendingJob() = default;
  virtual void abandon() noexcept = 0;
};

// The jobs a caller's execution context awaits. A job may run on another runtime's
// pool (a caller outside any runtime, or on one that is ending); when the caller's
// context shuts down first, each pending job drops its completion there, so the job's
// late result is posted nowhere and nothing of the context outlives it.
struct CallerGate {
  std::mutex mu;
  bool open = true;
  std::unordered_map<PendingJob*, std::weak_ptr<PendingJob>> jobs;

  // Ignored once the context shut down (nothing runs it any more to await a job).
  void add(const std::shared_ptr<PendingJob>& job);
  void remove(PendingJob* job);
};

// The gate of the context `ex` belongs to (made on first use, closed at its shutdown).
std::shared_ptr<CallerGate> caller_gate(const boost::asio::any_io_executor& ex);

// Out of line, so that this header's inline code never spells the member `emit`, which
// Qt defines as a macro in every file that includes its headers first.
void emit_cancellation(boost::asio::cancellation_signal& signal,
                       boost::asio::cancellation_type type);
}  // namespace detail

// Runs `op` on `strand` (a connection's strand): directly when the caller already runs
// there, otherwise as a task on the strand that the caller awaits; cancellation of the
// caller reaches `op`. A null `strand` runs `op` where the caller is.
template <class T>
boost::asio::awaitable<T> on_strand(boost::asio::any_io_executor strand,
                                    boost::asio::awaitable<T> op) {
  // (Named values only around each co_await: g++ 12 mishandles temporaries there.)
  boost::asio::any_io_executor here = co_await boost::asio::this_coro::executor;
  if (!strand || strand == here) co_return co_await std::move(op);
  // The caller's cancellation reaches the task through a signal of our own, kept alive
  // by every emission queued on the strand. Asio's own forwarding (1.81) queues a bare
  // pointer into state the caller frees once the task has ended, so a cancellation that
  // came as the task ended (a race's loser being stopped) ran a freed handler.
  auto signal = std::make_shared<boost::asio::cancellation_signal>();
  boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
  if (state.slot().is_connected())
    state.slot().assign([signal, strand](boost::asio::cancellation_type type) {
      boost::asio::dispatch(strand, [signal, type] { detail::emit_cancellation(*signal, type); });
    });
  auto moved = boost::asio::co_spawn(
      strand, std::move(op),
      boost::asio::bind_cancellation_slot(signal->slot(), boost::asio::use_awaitable));
  co_return co_await std::move(moved);
}

class Runtime {
 public:
  struct Options {
    unsigned worker_threads = 2;
    unsigned blocking_threads = 8;
    std::string name = "quillon-rt";  // thread name prefix (at most 11 characters kept)
  };
  using Executor = boost::asio::io_context::executor_type;

  Runtime();
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Valid until shutdown().
  Executor executor() noexcept { return tasks_->get_executor(); }
  Executor blocking_executor() noexcept { return blocking_->get_executor(); }

  // The runtime whose thread this is (or that an Enter guard entered), unless it is
  // shutting down; null otherwise.
  static Runtime* current() noexcept;
  // current(), or for a caller outside any runtime (a tool's own thread, a test on a
  // plain io_context) one process-wide runtime started on first use.
  static Runtime& current_or_process();

  // Stops both pools, joins their threads and destroys every task still pending, which
  // runs the destructors of suspended coroutines. Idempotent; called by the destructor.
  void shutdown();

  // Makes the calling thread count as inside `rt` for its lifetime.
  class Enter {
   public:
    explicit Enter(Runtime& rt);
    ~Enter();
    Enter(const Enter&) = delete;
    Enter& operator=(const Enter&) = delete;

   private:
    Runtime* previous_;
  };

  // Runs `f` on the blocking pool and resumes the awaiting task with its result; an
  // exception thrown by `f` is rethrown in the task, or, when `f` returns a Result,
  // becomes its error ("blocking task failed: ...").
  //
  // Pass a named callable (`auto work = [..] {..}; co_await rt.spawn_blocking(std::move(work));`):
  // g++ 12 destroys closure and braced temporaries of a co_await expression twice.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> spawn_blocking(F&& f) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    using Done = detail::Finished<R>;
    auto job = [f = std::forward<F>(f)](const std::atomic<bool>&) mutable -> Done {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          return Done{std::in_place_index<0>};
        } else {
          return Done{std::in_place_index<0>, detail::run_blocking_job(f)};
        }
      } catch (...) {
        return Done{std::in_place_index<1>, std::current_exception()};
      }
    };
    return detail::rethrow_finished<R>(start_blocking<Done>(std::move(job), nullptr));
  }

  // The same for a job that can stop early: `f(cancelled)` should return soon after the
  // flag rises. Cancelling the await (a time-out, a losing race) completes it at once
  // with `on_cancel()` and raises the flag; the job's late result is dropped.
  template <class T>
  boost::asio::awaitable<T> spawn_blocking(std::function<T(const std::atomic<bool>& cancelled)> f,
                                           std::function<T()> on_cancel);

  // Blocking jobs queued or running (a cancelled one runs on until it notices).
  int blocking_jobs_in_flight() const noexcept { return blocking_in_flight_->load(); }

  // Runs `task` on the runtime and waits for it from a thread outside the runtime.
  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(executor(), std::move(task), boost::asio::use_future).get();
  }

 private:
  void start(std::unique_ptr<boost::asio::io_context>& ctx, unsigned threads,
             const std::string& name);
  // Both forms of spawn_blocking: `on_cancel` empty for a job the caller cannot cancel.
  template <class T, class Job>
  boost::asio::awaitable<T> start_blocking(Job f, std::function<T()> on_cancel);

  std::unique_ptr<boost::asio::io_context> tasks_;
  std::unique_ptr<boost::asio::io_context> blocking_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};
  std::shared_ptr<std::atomic<int>> blocking_in_flight_ = std::make_shared<std::atomic<int>>(0);
};

namespace detail {
// Exactly one of the job's result, the cancellation and the caller's context ending
// completes (or drops) the await.
template <class T>
struct CancellableJob final : PendingJob {
  std::mutex mu;
  std::optional<boost::asio::any_completion_handler<void(T)>> handler;
  boost::asio::cancellation_slot slot;
  boost::asio::any_io_executor executor;
  boost::asio::any_io_executor work;  // keeps the caller's executor alive while the job runs
  std::shared_ptr<CallerGate> gate;
  std::atomic<bool> cancelled{false};

  ~CancellableJob() override {
    if (gate) gate->remove(this);
  }

  // Queues `complete` on the caller's executor unless the await has completed or was
  // dropped. Under the lock that finish() and abandon() take first: the caller may end
  // its context as soon as it resumes, and the post still wakes that context after
  // queueing.
  template <class F>
  void post_to_caller(F complete) {
    std::lock_guard lk(mu);
    if (handler) boost::asio::post(executor, std::move(complete));
  }

  // Runs on the caller's executor. The caller's executor goes with the handler, so that
  // what the pool thread still holds of the job keeps nothing of the caller's context.
  void finish(T value) {
    std::optional<boost::asio::any_completion_handler<void(T)>> h;
    {
      std::lock_guard lk(mu);
      if (!handler) return;
      h = std::move(handler);
      handler.reset();
      work = boost::asio::any_io_executor();
      executor = boost::asio::any_io_executor();
    }
    if (slot.is_connected()) slot.clear();
    if (gate) gate->remove(this);
    std::move (*h)(std::move(value));
  }

  // The caller's context is shutting down (no thread runs it): the awaiting task is
  // destroyed there, as the context destroys its other pending work.
  void abandon() noexcept override {
    std::optional<boost::asio::any_completion_handler<void(T)>> h;
    boost::asio::any_io_executor w, e;
    {
      std::lock_guard lk(mu);
      if (!handler) return;
      h = std::move(handler);
      handler.reset();
      w = std::move(work);
      e = std::move(executor);
    }
    if (slot.is_connected()) slot.clear();
    h.reset();
  }
};
}  // namespace detail

template <class T>
boost::asio::awaitable<T> Runtime::spawn_blocking(
    std::function<T(const std::atomic<bool>& cancelled)> f, std::function<T()> on_cancel) {
  return start_blocking<T>(std::move(f), std::move(on_cancel));
}

template <class T, class Job>
boost::asio::awaitable<T> Runtime::start_blocking(Job f, std::function<T()> on_cancel) {
  namespace asio = boost::asio;
  auto state = std::make_shared<detail::CancellableJob<T>>();
  auto pool = blocking_executor();
  auto in_flight = blocking_in_flight_;
  return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
      [state, pool, in_flight, f = std::move(f),
       on_cancel = std::move(on_cancel)](auto handler) mutable {
        state->executor = asio::get_associated_executor(handler);
        state->work = asio::prefer(state->executor, asio::execution::outstanding_work.tracked);
        state->gate = detail::caller_gate(state->executor);
        state->gate->add(state);
        state->slot = asio::get_associated_cancellation_slot(handler);
        state->handler.emplace(std::move(handler));
        if (on_cancel && state->slot.is_connected()) {
          state->slot.assign([state, on_cancel](asio::cancellation_type) {
            state->cancelled = true;
            state->post_to_caller([state, on_cancel] { state->finish(on_cancel()); });
          });
        }
        ++*in_flight;
        asio::post(pool, [state, in_flight, f = std::optional<Job>(std::move(f))]() mutable {
          {
            auto call = [&] { return (*f)(state->cancelled); };
            T value = detail::run_blocking_job(call);
            // After a cancellation the awaiting side has moved on; the result is dropped.
            if (!state->cancelled)
              state->post_to_caller([state, value = std::move(value)]() mutable {
                state->finish(std::move(value));
              });
          }
          f.reset();  // what the job holds goes on the pool thread, before it counts as done
          --*in_flight;
        });
      },
      asio::use_awaitable);
}

}  // namespace jvq_common

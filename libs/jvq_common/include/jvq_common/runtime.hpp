#pragma once
// The process's asynchronous runtime: worker threads running one io_context for tasks,
// and a separate pool of threads for blocking file work, so disk I/O never stalls a
// task thread. Threads of both pools count as "inside" the runtime (current()).
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace jvq_common {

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
  // exception thrown by `f` is rethrown in the task.
  //
  // Pass a named callable (`auto work = [..] {..}; co_await rt.spawn_blocking(std::move(work));`):
  // g++ 12 destroys closure and braced temporaries of a co_await expression twice.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> spawn_blocking(F&& f) {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    return boost::asio::co_spawn(
        blocking_executor(),
        [f = std::forward<F>(f)]() mutable -> boost::asio::awaitable<R> { co_return f(); },
        boost::asio::use_awaitable);
  }

  // Runs `task` on the runtime and waits for it from a thread outside the runtime.
  template <class T>
  T block_on(boost::asio::awaitable<T> task) {
    return boost::asio::co_spawn(executor(), std::move(task), boost::asio::use_future).get();
  }

 private:
  void start(std::unique_ptr<boost::asio::io_context>& ctx, unsigned threads,
             const std::string& name);

  std::unique_ptr<boost::asio::io_context> tasks_;
  std::unique_ptr<boost::asio::io_context> blocking_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace jvq_common

#pragma once
// A blocking-pool thread lent to one owner for its jobs, run one at a time in order (the
// MCP server's writes to standard output). While jobs follow each other the thread stays
// with the lane and takes them from the lane's own mailbox: on a busy machine the pool's
// shared queue (a wake-up of an idle pool thread and a hand-off of the queue's lock per
// job) costs several times a pipe's write. A lane idle for `kLinger` gives its thread
// back, so the runtime's shutdown never waits on a lane that was not destroyed.
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "jvq_common/transport/runtime.hpp"

namespace automation_cli::mcp {

class BlockingLane {
 public:
  static constexpr std::chrono::milliseconds kLinger{100};

  explicit BlockingLane(jvq_common::Runtime& runtime);
  // The job running finishes; jobs not yet started are dropped (their awaiters never
  // resume, so a lane goes only when nothing awaits it); the thread returns to the pool.
  ~BlockingLane();
  BlockingLane(const BlockingLane&) = delete;
  BlockingLane& operator=(const BlockingLane&) = delete;

  // Runs `job` on the lane's thread after the jobs before it; nothing resumes when it
  // ends (its owner learns of the end its own way, when it needs to).
  void post(std::move_only_function<void()> job) { push(std::move(job)); }

  // Runs `job` on the lane's thread; the awaiting task resumes on its own executor with
  // the result. A job returning a Result that throws yields an error, as spawn_blocking.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(F job) {
    namespace asio = boost::asio;
    using R = std::invoke_result_t<F&>;
    return asio::async_initiate<decltype(asio::use_awaitable), void(R)>(
        [this](auto handler, F job) {
          auto work = asio::prefer(asio::get_associated_executor(handler),
                                   asio::execution::outstanding_work.tracked);
          push([job = std::move(job), handler = std::move(handler),
                work = std::move(work)]() mutable {
            R value = jvq_common::detail::run_blocking_job(job);
            asio::post(work, [handler = std::move(handler), value = std::move(value)]() mutable {
              std::move(handler)(std::move(value));
            });
          });
        },
        asio::use_awaitable, std::move(job));
  }

 private:
  struct Mailbox {
    explicit Mailbox(jvq_common::Runtime::Executor pool) : pool(pool) {}
    jvq_common::Runtime::Executor pool;
    std::mutex mu;
    std::condition_variable ready;
    std::deque<std::move_only_function<void()>> jobs;
    bool serving = false;  // a pool thread runs serve()
    bool closed = false;
  };

  void push(std::move_only_function<void()> job);
  static void serve(const std::shared_ptr<Mailbox>& box);

  std::shared_ptr<Mailbox> box_;
};

}  // namespace automation_cli::mcp

#include "jvq_common/transport/runtime.hpp"

#include <pthread.h>

#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/query.hpp>

namespace jvq_common {
namespace {

thread_local Runtime* t_current = nullptr;

// Registered in a caller's context on its first blocking job. Services shut down newest
// first, so this one closes its gate before the context's scheduler destroys the handlers
// it still queues (a completion posted just before is among them).
class CallerGateService final : public boost::asio::execution_context::service {
 public:
  static boost::asio::execution_context::id id;

  explicit CallerGateService(boost::asio::execution_context& ctx)
      : boost::asio::execution_context::service(ctx) {}

  std::shared_ptr<detail::CallerGate> gate() const { return gate_; }

 private:
  void shutdown() override {
    std::unordered_map<detail::PendingJob*, std::weak_ptr<detail::PendingJob>> jobs;
    {
      std::lock_guard lk(gate_->mu);
      gate_->open = false;
      jobs.swap(gate_->jobs);
    }
    for (auto& [raw, weak] : jobs)
      if (auto job = weak.lock()) job->abandon();
  }

  std::shared_ptr<detail::CallerGate> gate_ = std::make_shared<detail::CallerGate>();
};

boost::asio::execution_context::id CallerGateService::id;

}  // namespace

void detail::CallerGate::add(const std::shared_ptr<PendingJob>& job) {
  std::lock_guard lk(mu);
  if (open) jobs[job.get()] = job;
}

void detail::CallerGate::remove(PendingJob* job) {
  std::lock_guard lk(mu);
  jobs.erase(job);
}

std::shared_ptr<detail::CallerGate> detail::caller_gate(const boost::asio::any_io_executor& ex) {
  auto& ctx = boost::asio::query(ex, boost::asio::execution::context);
  return boost::asio::use_service<CallerGateService>(ctx).gate();
}

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options)
    : tasks_(std::make_unique<boost::asio::io_context>()),
      blocking_(std::make_unique<boost::asio::io_context>()) {
  start(tasks_, options.worker_threads == 0 ? 1 : options.worker_threads, options.name);
  start(blocking_, options.blocking_threads == 0 ? 1 : options.blocking_threads,
        options.name.substr(0, 11) + "-b");
}

Runtime::~Runtime() { shutdown(); }

void Runtime::start(std::unique_ptr<boost::asio::io_context>& ctx, unsigned threads,
                    const std::string& name) {
  auto* c = ctx.get();
  for (unsigned i = 0; i < threads; ++i) {
    threads_.emplace_back([this, c, name] {
      t_current = this;
      ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      auto guard = boost::asio::make_work_guard(*c);
      c->run();
      t_current = nullptr;
    });
  }
}

Runtime* Runtime::current() noexcept {
  Runtime* rt = t_current;
  if (rt == nullptr || rt->stopping_.load(std::memory_order_acquire)) return nullptr;
  return rt;
}

Runtime& Runtime::current_or_process() {
  if (Runtime* rt = current()) return *rt;
  // Never destroyed: jobs of detached callers may still run while the process exits.
  static Runtime* process = new Runtime(Options{1, 4, "quillon-proc"});
  return *process;
}

void Runtime::shutdown() {
  if (stopping_.exchange(true)) {
    // Another caller is (or was) shutting down; the destructor must still wait for it.
    while (!stopped_.load(std::memory_order_acquire)) std::this_thread::yield();
    return;
  }
  tasks_->stop();
  blocking_->stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
  // Blocking work first: its pending completions belong to tasks of the task context,
  // which must still exist while they are destroyed.
  blocking_.reset();
  tasks_.reset();
  stopped_.store(true, std::memory_order_release);
}

Runtime::Enter::Enter(Runtime& rt) : previous_(t_current) { t_current = &rt; }

Runtime::Enter::~Enter() { t_current = previous_; }

void detail::emit_cancellation(boost::asio::cancellation_signal& signal,
                               boost::asio::cancellation_type type) {
  signal.emit(type);
}

}  // namespace jvq_common

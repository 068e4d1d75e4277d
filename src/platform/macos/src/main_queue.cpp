#include "macos/main_queue.hpp"

#include <memory>

namespace macos {

ThreadMainQueue::ThreadMainQueue() : thread_([this] { loop(); }) {}

ThreadMainQueue::~ThreadMainQueue() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

bool ThreadMainQueue::on_main_thread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void ThreadMainQueue::async(Task task) { after(std::chrono::milliseconds(0), std::move(task)); }

void ThreadMainQueue::after(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lk(mu_);
    tasks_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  cv_.notify_all();
}

void ThreadMainQueue::sync(Task task) {
  if (on_main_thread()) return task();
  auto done = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  bool finished = false;
  async([&, done] {
    task();
    std::lock_guard lk(done->first);
    finished = true;
    done->second.notify_all();
  });
  std::unique_lock lk(done->first);
  done->second.wait(lk, [&] { return finished; });
}

void ThreadMainQueue::loop() {
  std::unique_lock lk(mu_);
  while (!stopping_) {
    if (tasks_.empty()) {
      cv_.wait(lk);
      continue;
    }
    auto first = tasks_.begin();
    if (first->first > std::chrono::steady_clock::now()) {
      cv_.wait_until(lk, first->first);
      continue;
    }
    Task t = std::move(first->second);
    tasks_.erase(first);
    lk.unlock();
    t();
    lk.lock();
  }
}

ManualMainQueue::ManualMainQueue(Clock& clock) : clock_(clock), main_(std::this_thread::get_id()) {}

bool ManualMainQueue::on_main_thread() const { return std::this_thread::get_id() == main_; }

void ManualMainQueue::async(Task task) { after(std::chrono::milliseconds(0), std::move(task)); }

void ManualMainQueue::after(std::chrono::milliseconds delay, Task task) {
  {
    std::lock_guard lk(mu_);
    tasks_.emplace(std::pair{clock_.mono_now() + delay, seq_++}, std::move(task));
  }
  cv_.notify_all();
}

void ManualMainQueue::sync(Task task) {
  if (on_main_thread()) return task();
  bool finished = false;
  async([&] {
    task();
    std::lock_guard lk(mu_);
    finished = true;
    cv_.notify_all();
  });
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return finished; });
}

std::size_t ManualMainQueue::run_ready() {
  std::size_t ran = 0;
  for (;;) {
    Task t;
    {
      std::lock_guard lk(mu_);
      auto first = tasks_.begin();
      if (first == tasks_.end() || first->first.first > clock_.mono_now()) return ran;
      t = std::move(first->second);
      tasks_.erase(first);
    }
    t();
    ++ran;
  }
}

std::size_t ManualMainQueue::pending() const {
  std::lock_guard lk(mu_);
  return tasks_.size();
}

void ManualMainQueue::run_for(std::chrono::milliseconds limit, std::chrono::milliseconds step) {
  run_ready();
  for (auto passed = std::chrono::milliseconds(0); passed < limit && pending() > 0;
       passed += step) {
    clock_.sleep_for(step);
    run_ready();
  }
}

}  // namespace macos

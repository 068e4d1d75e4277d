#pragma once
// The main dispatch queue: work that must run on the application's main thread
// (event taps, display callbacks, deferred privacy-mode work).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "macos/clock.hpp"

namespace macos {

class MainQueue {
 public:
  using Task = std::function<void()>;
  virtual ~MainQueue() = default;
  virtual bool on_main_thread() const = 0;
  virtual void async(Task task) = 0;
  virtual void after(std::chrono::milliseconds delay, Task task) = 0;
  // Runs `task` on the main thread and waits for it; on the main thread it runs at once.
  virtual void sync(Task task) = 0;
};

// This machine's main queue: a thread of its own plays the main thread.
class ThreadMainQueue final : public MainQueue {
 public:
  ThreadMainQueue();
  ~ThreadMainQueue() override;
  bool on_main_thread() const override;
  void async(Task task) override;
  void after(std::chrono::milliseconds delay, Task task) override;
  void sync(Task task) override;

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<std::chrono::steady_clock::time_point, Task> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

// Test queue: the thread that creates it is the main thread, and queued work runs only
// when that thread calls `run_ready`; delayed work becomes ready on the given clock.
class ManualMainQueue final : public MainQueue {
 public:
  explicit ManualMainQueue(Clock& clock);
  bool on_main_thread() const override;
  void async(Task task) override;
  void after(std::chrono::milliseconds delay, Task task) override;
  // From another thread: waits until the main thread has run it.
  void sync(Task task) override;

  // Runs, in order, every task that is due now (also those queued meanwhile); returns
  // how many ran.
  std::size_t run_ready();
  std::size_t pending() const;
  // Advances the clock step by step until nothing is pending or `limit` has passed,
  // running what becomes due.
  void run_for(std::chrono::milliseconds limit, std::chrono::milliseconds step);

 private:
  Clock& clock_;
  std::thread::id main_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t seq_ = 0;
  std::map<std::pair<Clock::MonoTime, std::uint64_t>, Task> tasks_;
};

}  // namespace macos

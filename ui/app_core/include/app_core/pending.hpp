#pragma once
// Work handed to the runtime's pools, counted until it ran (or was dropped), so that a
// part's stop can wait for writes still queued: the runtime's shutdown would destroy
// them unrun.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace app_core {

class PendingWork {
 public:
  // Held by one piece of work for as long as it exists.
  class Token {
   public:
    explicit Token(PendingWork& p) : p_(&p) {
      std::lock_guard lk(p_->mu_);
      ++p_->count_;
    }
    Token(Token&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    Token& operator=(Token&&) = delete;
    ~Token() {
      if (!p_) return;
      std::lock_guard lk(p_->mu_);
      if (--p_->count_ == 0) p_->idle_.notify_all();
    }

   private:
    PendingWork* p_;
  };

  Token token() { return Token(*this); }
  // False when work was still pending after `bound`.
  bool wait_idle(std::chrono::milliseconds bound) {
    std::unique_lock lk(mu_);
    return idle_.wait_for(lk, bound, [&] { return count_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int count_ = 0;
};

}  // namespace app_core

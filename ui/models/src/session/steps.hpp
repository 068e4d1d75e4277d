#pragma once
// Steps of a session's work that wait for one another: each runs once the future of the
// one before finished, failed or not, and the chain can be told to run the rest at once.
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <functional>
#include <memory>
#include <vector>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_models::session_steps {

inline QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

inline auto log_failure(const char* what) {
  return [what](const std::exception& e) { JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what()); };
}

// Runs `then` once `f` finished, failed (logged as `what`) or not; the future answered
// finishes after it. Nothing runs once `receiver` is gone.
template <class R>
QFuture<void> after(QFuture<R> f, QObject* receiver, std::function<void()> then, const char* what) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  auto finish = [promise, then = std::move(then)] {
    then();
    promise->finish();
  };
  auto on_value = [finish](auto&&...) { finish(); };
  bridge::when_done(f, receiver, on_value, [finish, what](const std::exception& e) {
    log_failure(what)(e);
    finish();
  });
  return done;
}

class Chain : public std::enable_shared_from_this<Chain> {
 public:
  using Step = std::function<QFuture<void>()>;
  Chain& then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }
  // The steps in turn, then `last`. Continuations hold the chain weakly and are dropped
  // once `receiver` is gone: the chain's owner keeps it.
  QFuture<void> run(QObject* receiver, std::function<void()> last) {
    receiver_ = receiver;
    last_ = std::move(last);
    promise_.start();
    QFuture<void> done = promise_.future();
    next();
    return done;
  }
  // The remaining steps now, none waited for (the window goes).
  void finish_now() {
    now_ = true;
    if (!done_) next();
  }
  bool done() const { return done_; }

 private:
  void next() {
    while (next_ < steps_.size()) {
      const std::size_t i = next_++;
      QFuture<void> f = steps_[i]();
      if (now_ || f.isFinished()) continue;
      std::weak_ptr<Chain> weak = shared_from_this();
      // A continuation of a step the chain already went past (finish_now) does nothing.
      auto resume = [weak, i] {
        if (auto c = weak.lock(); c && !c->done_ && c->next_ == i + 1) c->next();
      };
      bridge::when_done(f, receiver_, resume, [resume](const std::exception& e) {
        log_failure("a session step")(e);
        resume();
      });
      return;
    }
    if (done_) return;
    done_ = true;
    if (last_) last_();
    promise_.finish();
  }

  std::vector<Step> steps_;
  std::size_t next_ = 0;
  QObject* receiver_ = nullptr;
  std::function<void()> last_;
  QPromise<void> promise_;
  bool now_ = false, done_ = false;
};

}  // namespace ui_models::session_steps

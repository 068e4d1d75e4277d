#pragma once
// A promise completed at most once, by value or by a read error; the first answer wins,
// later ones change nothing. Each caller gets a future of its own. One dropped unanswered
// (its owner went) cancels its futures, whose continuations then never run. Window thread
// only.
#include <QFuture>
#include <QPromise>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_models/file_model.hpp"

namespace ui_models::files_detail {

template <class T>
class Completer {
 public:
  Completer() = default;
  Completer(const Completer&) = delete;
  Completer& operator=(const Completer&) = delete;

  // A future of its own for each caller: a future runs one continuation only, so callers
  // sharing one would lose all but the last.
  QFuture<T> future() {
    QPromise<T>& p = promises_.emplace_back();
    p.start();
    if (done_) settle(p);
    return p.future();
  }
  bool done() const { return done_; }
  template <class V = T>
  void complete(V&& value)
    requires(!std::is_void_v<T>)
  {
    if (done_) return;
    done_ = true;
    value_.emplace(std::forward<V>(value));
    for (QPromise<T>& p : promises_) settle(p);
  }
  void complete()
    requires std::is_void_v<T>
  {
    if (done_) return;
    done_ = true;
    for (QPromise<T>& p : promises_) settle(p);
  }
  void fail(const QString& error) {
    if (done_) return;
    done_ = true;
    error_ = std::make_exception_ptr(FileReadError(error.toStdString()));
    for (QPromise<T>& p : promises_) settle(p);
  }

 private:
  void settle(QPromise<T>& p) {
    if (error_) {
      p.setException(error_);
    } else if constexpr (!std::is_void_v<T>) {
      p.addResult(*value_);
    }
    p.finish();
  }
  struct NoValue {};
  std::vector<QPromise<T>> promises_;
  std::conditional_t<std::is_void_v<T>, std::optional<NoValue>, std::optional<T>> value_;
  std::exception_ptr error_;
  bool done_ = false;
};

template <class T>
std::shared_ptr<Completer<T>> completer() {
  return std::make_shared<Completer<T>>();
}

template <class T>
QFuture<T> failed(const QString& error) {
  auto c = completer<T>();
  c->fail(error);
  return c->future();
}

// Passes `f`'s answer, value or error, to `into`; dropped once `guard` is gone.
template <class T>
void forward(QFuture<T> f, QObject* guard, std::shared_ptr<Completer<T>> into) {
  if constexpr (std::is_void_v<T>) {
    bridge::when_done(
        f, guard, [into] { into->complete(); },
        [into](const std::exception& e) { into->fail(QString::fromUtf8(e.what())); });
  } else {
    bridge::when_done(
        f, guard, [into](const T& v) { into->complete(v); },
        [into](const std::exception& e) { into->fail(QString::fromUtf8(e.what())); });
  }
}

template <class>
struct FutureValue;
template <class T>
struct FutureValue<QFuture<T>> {
  using type = T;
};

// A bridge call that may throw at once or fail later, as one future.
template <class F>
auto call(F&& start) -> decltype(start()) {
  try {
    return start();
  } catch (const std::exception& e) {
    return failed<typename FutureValue<decltype(start())>::type>(QString::fromUtf8(e.what()));
  }
}

// `next` with the call's text, or with the empty text (logged as `what`) when it fails.
inline void with_text(QObject* guard, const char* what, QFuture<QString> f, std::function<void(const QString&)> next) {
  bridge::when_done(f, guard, next, [what, next](const std::exception& e) {
    JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what());
    next(QString());
  });
}

// `next` once the call ended, failed (logged as `what`) or not.
inline void then_always(QObject* guard, const char* what, QFuture<void> f, std::function<void()> next) {
  bridge::when_done(f, guard, next, [what, next](const std::exception& e) {
    JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what());
    next();
  });
}

}  // namespace ui_models::files_detail

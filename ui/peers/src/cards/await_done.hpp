#pragma once
// How the cards wait for a call: the value or the failure reaches them once, and only
// while they live.
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <exception>
#include <memory>
#include <stdexcept>
#include <type_traits>

namespace ui_peers::cards {

template <class F>
struct FutureOf;
template <class R>
struct FutureOf<QFuture<R>> {
  using type = R;
};

// A bridge call may throw at once (the window's ports closed), fail, or be cancelled when
// its window goes: each of these reaches `on_error` once, and the value reaches `on_value`,
// only while the receiver lives.
template <class Call, class OnValue, class OnError>
void await_done(Call call, QObject* receiver, OnValue on_value, OnError on_error) {
  using R = typename FutureOf<std::invoke_result_t<Call&>>::type;
  auto settled = std::make_shared<bool>(false);
  auto handler = std::make_shared<OnError>(std::move(on_error));
  auto error = [settled, handler](const std::exception& e) {
    if (*settled) return;
    *settled = true;
    (*handler)(e);
  };
  QFuture<R> future;
  try {
    future = call();
  } catch (const std::exception& e) {
    return error(e);
  }
  QPointer<QObject> guard(receiver);
  future
      .then(QtFuture::Launch::Sync,
            [guard, settled, error, on_value = std::move(on_value)](QFuture<R> done) mutable {
              if (!guard || *settled) return;
              // Rethrows the call's failure, for onFailed below.
              done.waitForFinished();
              if (done.isCanceled()) return error(std::runtime_error("the call was cancelled"));
              *settled = true;
              if constexpr (std::is_void_v<R>) {
                on_value();
              } else {
                on_value(done.result());
              }
            })
      .onFailed([guard, error](const std::exception& e) {
        if (guard) error(e);
      })
      .onCanceled([guard, error] {
        if (guard) error(std::runtime_error("the call was cancelled"));
      });
}

}  // namespace ui_peers::cards

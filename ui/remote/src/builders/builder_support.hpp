#pragma once
// What the toolbar's builders share: bridge futures that settle on a fallback instead of
// failing, writes that are not awaited, and the session's toggle option read and flipped.
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QString>

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"
#include "ui_remote/toolbar_actions.hpp"

namespace ui_remote::builders {

// A finished future's value, or `fallback` when the call failed (logged under `what`).
template <class T>
T valueOr(QFuture<T>& done, T fallback, const char* what) {
  try {
    return done.result();
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "{} failed: {}", what, e.what());
  } catch (...) {
    JVQ_WARN(kLogTarget, "{} failed", what);
  }
  return fallback;
}
// `next` of the future's value, or of `fallback` when the call failed: one continuation,
// as a menu makes several at each build.
template <class T, class F>
auto thenValue(QFuture<T> f, T fallback, const char* what, F next) {
  return f.then([fallback = std::move(fallback), what, next = std::move(next)](QFuture<T> done) mutable {
    return next(valueOr(done, std::move(fallback), what));
  });
}

// One read awaited by thenValues: its future, the value used when it fails, and the name
// its failure is logged under.
template <class T>
struct Settled {
  QFuture<T> future;
  T fallback;
  const char* what;
};
template <class T>
Settled<T> settled(QFuture<T> f, T fallback, const char* what) {
  return {std::move(f), std::move(fallback), what};
}
// `next` of the values of several reads, once all have come (each as valueOr gives it): one
// promise and one continuation per read, where continuations nested with unwrap() make
// five futures at each level. Canceled when a read is (its value never comes).
template <class F, class... T>
auto thenValues(F next, Settled<T>... reads) -> QFuture<std::invoke_result_t<F&, T&...>> {
  using R = std::invoke_result_t<F&, T&...>;
  // Holds no future: a read that never ends leaves no cycle behind.
  struct State {
    QPromise<R> promise;
    F next;
    std::tuple<std::optional<T>...> values;
    // The reads may end on other threads than the one that asked.
    std::atomic<std::size_t> pending{sizeof...(T)};
    explicit State(F f) : next(std::move(f)) {}
  };
  auto state = std::make_shared<State>(std::move(next));
  state->promise.start();
  QFuture<R> out = state->promise.future();
  auto await = [&state]<std::size_t I, class V>(std::integral_constant<std::size_t, I>, Settled<V>& read) {
    read.future.then(QtFuture::Launch::Sync, [state, fallback = std::move(read.fallback), what = read.what](QFuture<V> done) mutable {
      std::get<I>(state->values).emplace(valueOr(done, std::move(fallback), what));
      if (state->pending.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      state->promise.addResult(std::apply([&](auto&... v) { return state->next(*v...); }, state->values));
      state->promise.finish();
    });
  };
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (await(std::integral_constant<std::size_t, I>{}, reads), ...);
  }(std::index_sequence_for<T...>{});
  return out;
}

// Done when the write is, failed or not (a failure logged under `what`).
QFuture<void> settledWrite(QFuture<void> f, const char* what);

// A write's future on the context's bridge; a done one when the window has no bridge.
QFuture<void> write(const ToolbarActionContext& c, const char* what,
                    const std::function<QFuture<void>(bridge::CorvellaImpl&, const QUuid&)>& call);

// The session's toggle option now (false when the window has no bridge).
bool toggleOption(const ToolbarActionContext& c, const QString& option);
// The core flips the stored value; done when it has.
QFuture<void> flipToggleOption(const ToolbarActionContext& c, const QString& option);
// Flips the option only when it does not already read `to`; done when the flip is.
QFuture<void> setToggleOption(const ToolbarActionContext& c, const QString& option, bool to);

// Keeps what an action needs after an await: the window, guarded, and the session.
struct Held {
  QPointer<ui_core::WindowContext> w;
  QUuid sessionId;
  QString id;
  ui_models::ConnType connType;
  explicit Held(const ToolbarActionContext& c) : w(&c.w), sessionId(c.sessionId), id(c.id), connType(c.connType) {}
  // None after the window or the session went.
  std::optional<ToolbarActionContext> context() const {
    if (!w) return std::nullopt;
    ToolbarActionContext c{*w, sessionId, id, connType};
    if (!c.ffi()) return std::nullopt;
    return c;
  }
};

}  // namespace ui_remote::builders

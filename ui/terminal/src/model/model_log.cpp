#include "model/model_log.hpp"

#include <QPointer>
#include <QPromise>

#include "ui_core/timers.hpp"

namespace ui_terminal {

QFuture<void> bounded_call(const std::function<QFuture<void>()>& call, ui_core::TimerFactory& timers, int ms,
                           const QString& message) {
  struct State {
    QPromise<void> promise;
    bool settled = false;
    std::unique_ptr<ui_core::Timer> timeout;
    void settle(std::exception_ptr error) {
      if (settled) return;
      settled = true;
      if (error) promise.setException(error);
      promise.finish();
    }
  };
  auto state = std::make_shared<State>();
  state->promise.start();
  QFuture<void> answered = state->promise.future();
  QFuture<void> f;
  try {
    f = call();
  } catch (...) {
    state->settle(std::current_exception());
    return answered;
  }
  const std::string text = message.toStdString();
  std::weak_ptr<State> weak = state;
  state->timeout = timers.single_shot(ms, [weak, text] {
    if (auto s = weak.lock()) s->settle(std::make_exception_ptr(TimeoutError(text)));
  });
  on_finished(f, [state](const QString& error, bool) {
    state->timeout.reset();
    state->settle(error.isEmpty() ? nullptr : std::make_exception_ptr(std::runtime_error(error.toStdString())));
  });
  return answered;
}

QFuture<void> made(const std::function<QFuture<void>()>& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error(e.what())));
  }
}

void on_finished(QFuture<void> f, std::function<void(const QString& error, bool timeout)> done) {
  auto once = std::make_shared<std::function<void(const QString&, bool)>>(std::move(done));
  auto run = [once](const QString& error, bool timeout) {
    if (!*once) return;
    auto fn = std::move(*once);
    *once = nullptr;
    fn(error, timeout);
  };
  f.then(QtFuture::Launch::Sync,
         [run](QFuture<void> r) {
           try {
             r.waitForFinished();
           } catch (const TimeoutError& e) {
             run(QString::fromUtf8(e.what()), true);
             return;
           } catch (const std::exception& e) {
             run(QString::fromUtf8(e.what()), false);
             return;
           } catch (...) {
             run(QStringLiteral("unknown error"), false);
             return;
           }
           run(QString(), false);
         })
      .onCanceled([run] { run(QStringLiteral("cancelled"), false); });
}

}  // namespace ui_terminal

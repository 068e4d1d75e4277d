#include "ui_core/event_loop.hpp"

namespace ui_core {

void after(QFuture<void> f, QObject* guard, std::function<void()> next,
           std::function<void(const QString&)> failed) {
  if (f.isFinished()) {
    // A ready future is taken at once, so a chain of ready steps runs without queueing.
    try {
      f.waitForFinished();
    } catch (const std::exception& e) {
      if (failed) failed(QString::fromUtf8(e.what()));
      return;
    } catch (...) {
      if (failed) failed(QStringLiteral("unknown error"));
      return;
    }
    next();
    return;
  }
  bridge::when_done(
      std::move(f), guard, [next = std::move(next)] { next(); },
      [failed = std::move(failed)](const std::exception& e) {
        if (failed) failed(QString::fromUtf8(e.what()));
      });
}

ListSearchAction TimeoutStringBuffer::input(const QString& typed) {
  const QString text = typed.toLower();
  const std::int64_t now = clock_.steady_ms();
  ListSearchAction action = ListSearchAction::search;
  if (now - last_ > kTimeoutMs) {
    buffer_ = text;
  } else if (text == buffer_) {
    action = ListSearchAction::next;
  } else {
    buffer_ += text;
  }
  last_ = now;
  return action;
}

}  // namespace ui_core

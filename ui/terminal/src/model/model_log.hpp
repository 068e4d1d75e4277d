#pragma once
// The log target of the terminal's models, and the time-out every bounded call of them uses.
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace ui_core {
class Timer;
class TimerFactory;
}  // namespace ui_core

namespace ui_terminal {

inline constexpr std::string_view kModelLog = "ui_terminal";

// A call that did not answer in time.
struct TimeoutError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `call` made (a throw counts as its failure), bounded by `ms`: the answered future fails
// with TimeoutError(`message`) when the time-out comes first. The time-out lives as long
// as the call is waited for, so the answer always comes.
QFuture<void> bounded_call(const std::function<QFuture<void>()>& call, ui_core::TimerFactory& timers, int ms,
                           const QString& message);

// `call` made, a throw counting as its failure.
QFuture<void> made(const std::function<QFuture<void>()>& call);

// Runs `done` when `f` ends: an empty text on success, else the error's text and whether
// it was a time-out. It always runs; callers guard what they touch.
void on_finished(QFuture<void> f, std::function<void(const QString& error, bool timeout)> done);

}  // namespace ui_terminal

#pragma once
// The fields of the core's job events: numbers written as texts, read strictly (no sign
// other than "-", no exponent, nothing after the digits), and sizes kept to what a double
// holds exactly. And the futures the job code chains its bridge calls with.
#include <QFuture>
#include <QJsonObject>
#include <QPointer>
#include <QPromise>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "ui_core/event_loop.hpp"

namespace ui_models::job_fields {

// Sizes beyond this lose bytes as doubles, and the core never reports one.
inline constexpr std::int64_t kMaxSize = std::int64_t{1} << 53;

// A whole number in decimal digits; none for "", "12abc", "1e3", "+1" or beyond 64 bits.
std::optional<std::int64_t> parse_int(const QString& text);
// A decimal number with an optional fraction, or the core's "NaN" and "inf" (beyond a
// double reads as infinite); none for anything else.
std::optional<double> parse_real(const QString& text);

// The text of a field; none when it is missing or not a text.
inline std::optional<QString> text_field(const QJsonObject& e, const char* key) {
  const QJsonValue v = e.value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

// A job id given as a text, or as a whole JSON number; none otherwise or beyond 32 bits.
std::optional<std::int32_t> job_id(const QJsonValue& v);

// A file number: negative ones count as 0.
inline std::int64_t file_num(std::int64_t n) { return n < 0 ? 0 : n; }
// A speed: not finite or negative is 0.
inline double speed(double v) { return std::isfinite(v) && v > 0 ? v : 0; }
// A size in range, or none (ignored by the caller).
inline std::optional<std::int64_t> size(double v) {
  if (!std::isfinite(v) || v < 0 || v > static_cast<double>(kMaxSize)) return std::nullopt;
  return static_cast<std::int64_t>(v);
}
inline std::optional<std::int64_t> size(std::int64_t v) {
  if (v < 0 || v > kMaxSize) return std::nullopt;
  return v;
}

// An event for the log, cut to a readable length.
QString for_log(const QJsonObject& event);

// A bridge call as a future: one that cannot start fails its future instead of throwing.
template <class F>
QFuture<void> call_async(F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    return QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error(e.what())));
  }
}

inline std::shared_ptr<QPromise<void>> started_promise() {
  auto p = std::make_shared<QPromise<void>>();
  p->start();
  return p;
}

// Finishes `promise` after `f`, either way; `next` or `err` run first.
inline void finish_after(QFuture<void> f, QObject* guard, std::shared_ptr<QPromise<void>> promise,
                         std::function<void()> next = {}, std::function<void(const QString&)> err = {}) {
  ui_core::after(
      std::move(f), guard,
      [promise, next] {
        if (next) next();
        promise->finish();
      },
      [promise, err](const QString& e) {
        if (err) err(e);
        promise->finish();
      });
}

// The value of `f` once it is done; none when it failed, was cancelled or gave nothing.
// Nothing after `guard` is gone.
template <class T>
void take(QFuture<T> f, QObject* guard, std::function<void(std::optional<T>)> done) {
  QPointer<QObject> g(guard);
  auto once = std::make_shared<std::function<void(std::optional<T>)>>(std::move(done));
  auto fire = [g, once](std::optional<T> v) {
    if (!g || !*once) return;
    auto call = std::move(*once);
    *once = nullptr;
    call(std::move(v));
  };
  f.then(QtFuture::Launch::Sync,
         [fire](QFuture<T> r) {
           std::optional<T> v;
           try {
             if (r.resultCount() > 0) v = r.result();
           } catch (...) {
           }
           fire(std::move(v));
         })
      .onCanceled([fire] { fire(std::nullopt); });
}

}  // namespace ui_models::job_fields

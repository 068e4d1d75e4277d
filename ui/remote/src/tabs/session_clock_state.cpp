#include "ui_remote/session_clock_state.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"

namespace ui_remote {

std::optional<QHash<QString, std::int64_t>> parseConnectedPeers(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  QHash<QString, std::int64_t> secs;
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!it->isDouble()) continue;
    const double v = it->toDouble();
    // 2^63 is the first double past what an int64 holds.
    if (!std::isfinite(v) || v < 0 || v >= 9223372036854775808.0) continue;
    secs.insert(it.key(), static_cast<std::int64_t>(v));
  }
  return secs;
}

SessionClockState::SessionClockState(ui_core::TimerFactory& timers, std::function<QString()> read)
    : timers_(timers), read_(std::move(read)) {}

SessionClockState& SessionClockState::of(ui_core::WindowContext& w) {
  static const QString tag = QStringLiteral("session_clock");
  if (auto found = w.registry().find<SessionClockState>(tag)) return **found;
  QPointer<ui_core::WindowContext> win(&w);
  auto read = [win]() -> QString {
    auto* impl = win ? win->ffi().impl() : nullptr;
    if (!impl) return {};
    return bridge::call_guarded(ui_abi::Op::mainGetCommonSync,
                                [&] { return impl->mainGetCommonSync(kKey); });
  };
  return *w.registry().put(std::make_shared<SessionClockState>(w.timers(), std::move(read)), tag);
}

void SessionClockState::ensureStarted() {
  if (timer_) return;
  timer_ = ui_core::periodic_immediate(timers_, kPeriodMs, [this] { refresh(); });
}

std::optional<std::int64_t> SessionClockState::secsOf(const QString& peer) const {
  auto it = secs_.constFind(peer);
  if (it == secs_.constEnd()) return std::nullopt;
  return *it;
}

void SessionClockState::refresh() {
  auto parsed = parseConnectedPeers(read_());
  if (!parsed) return;
  secs_ = std::move(*parsed);
  emit changed();
}

}  // namespace ui_remote

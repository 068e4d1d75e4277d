#include "ui_remote/link_stats_badge.hpp"

#include "ui_core/rules.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_remote/session_clock_state.hpp"

namespace ui_remote {

std::optional<std::int64_t> roundTripMs(const QString& delay) {
  bool ok = false;
  const qlonglong v = delay.trimmed().toLongLong(&ok);
  if (!ok) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

RttColour rttColour(std::optional<std::int64_t> rtt) {
  if (!rtt) return RttColour::grey;
  if (*rtt < 30) return RttColour::green;
  if (*rtt < 80) return RttColour::orange;
  return RttColour::red;
}

QColor rttColourValue(RttColour c) {
  switch (c) {
    case RttColour::green:
      return QColor(0x34, 0xC7, 0x59);
    case RttColour::orange:
      return QColor(0xFF, 0x95, 0x00);
    case RttColour::red:
      return QColor(0xFF, 0x3B, 0x30);
    case RttColour::grey:
      break;
  }
  return QColor(0x8E, 0x8E, 0x93);
}

LinkBadgeText linkBadgeText(const QString& delay, bool fec, const QString& streamType) {
  const QString label = fec ? QStringLiteral("FEC") : streamType;
  const auto rtt = roundTripMs(delay);
  LinkBadgeText out;
  if (label.isEmpty() && !rtt) return out;
  out.shown = true;
  out.colour = rttColour(rtt);
  QStringList parts;
  if (!label.isEmpty()) parts << label;
  if (rtt) parts << QString::number(*rtt) + QStringLiteral("ms");
  out.text = parts.join(QLatin1Char(' '));
  return out;
}

LinkStatsBadge::LinkStatsBadge(ui_core::WindowContext& w, const QString& peer, const QString& streamType)
    : LinkStatsBadge(w, SessionClockState::of(w), peer, streamType) {}

LinkStatsBadge::LinkStatsBadge(ui_core::WindowContext& w, SessionClockState& clock, const QString& peer,
                               const QString& streamType)
    : clock_(clock),
      peer_(peer),
      stream_type_(streamType),
      tool_tip_(w.translate(QStringLiteral("传输往返延迟（RTT）· 已连接时长"))),
      stats_(ui_core::LinkStatsState::find(w.registry(), peer)) {
  connect(&stats_->delay, &ui_core::ObservableText::changed, this, &LinkStatsBadge::update);
  connect(&stats_->fec, &ui_core::ObservableBool::changed, this, &LinkStatsBadge::update);
  connect(&clock_, &SessionClockState::changed, this, &LinkStatsBadge::update);
  clock_.ensureStarted();
  update();
}

LinkStatsBadge::~LinkStatsBadge() = default;

void LinkStatsBadge::setStreamType(const QString& streamType) {
  if (stream_type_ == streamType) return;
  stream_type_ = streamType;
  update();
}

void LinkStatsBadge::update() {
  text_ = linkBadgeText(stats_->delay.value(), stats_->fec.value(), stream_type_);
  const auto secs = clock_.secsOf(peer_);
  connected_ = text_.shown && secs ? ui_core::format_duration_to_time(*secs) : QString();
  emit changed();
}

}  // namespace ui_remote

#pragma once
// The small badge of a remote-desktop tab: the link's label ("FEC" while forward error
// correction is on, else the stream type) with the round-trip time coloured by how long
// it is, then the session's connected time. It follows the peer's link stats and the
// window's session clock, which it starts. Window thread.
#include <QColor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace ui_core {
class LinkStats;
class WindowContext;
}  // namespace ui_core

namespace ui_remote {

class SessionClockState;

enum class RttColour { grey, green, orange, red };

// The delay text as whole milliseconds; none when it is not an integer.
std::optional<std::int64_t> roundTripMs(const QString& delay);
// Grey without a time; below 30 green, below 80 orange, else red.
RttColour rttColour(std::optional<std::int64_t> rtt);
QColor rttColourValue(RttColour c);

struct LinkBadgeText {
  // False: the badge shows nothing, not even the connected time.
  bool shown = false;
  QString text;
  RttColour colour = RttColour::grey;
};
LinkBadgeText linkBadgeText(const QString& delay, bool fec, const QString& streamType);

class LinkStatsBadge : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QColor colour READ colour NOTIFY changed)
  Q_PROPERTY(QString connectedTime READ connectedTime NOTIFY changed)
  Q_PROPERTY(QColor connectedTimeColour READ connectedTimeColour CONSTANT)
  Q_PROPERTY(QString toolTip READ toolTip CONSTANT)
 public:
  static constexpr int kFontSize = 11;
  // Registers the peer's link stats when it has none; starts the window's clock.
  LinkStatsBadge(ui_core::WindowContext& w, const QString& peer, const QString& streamType);
  // For tests and other windows' clocks.
  LinkStatsBadge(ui_core::WindowContext& w, SessionClockState& clock, const QString& peer,
                 const QString& streamType);
  ~LinkStatsBadge() override;

  void setStreamType(const QString& streamType);
  bool shown() const { return text_.shown; }
  const QString& text() const { return text_.text; }
  QColor colour() const { return rttColourValue(text_.colour); }
  RttColour rttColour() const { return text_.colour; }
  // "HH:MM:SS" while the clock knows the peer (and the badge shows), else empty.
  const QString& connectedTime() const { return connected_; }
  QColor connectedTimeColour() const { return rttColourValue(RttColour::grey); }
  const QString& toolTip() const { return tool_tip_; }

 signals:
  void changed();

 private:
  void update();

  SessionClockState& clock_;
  QString peer_, stream_type_, tool_tip_;
  std::shared_ptr<ui_core::LinkStats> stats_;
  LinkBadgeText text_;
  QString connected_;
};

}  // namespace ui_remote

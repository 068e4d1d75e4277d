#pragma once
// The custom scale of a session in the "custom" view style: a whole percentage stored as
// decimal text in the session's UI-only value "custom_scale_percent", 5 to 1000, 100 when
// absent or not a whole number; and the workspace a touch page's picture may fill.
#include <QFuture>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace bridge {
class CorvellaImpl;
}

namespace ui_models {

inline constexpr int kMinCustomScalePercent = 5;
inline constexpr int kMaxCustomScalePercent = 1000;
inline constexpr int kDefaultCustomScalePercent = 100;

int clampCustomScalePercent(std::int64_t percent);
// Decimal digits with an optional sign that fit in 64 bits; anything else gives 100.
int parseCustomScalePercent(const std::optional<QString>& text);
// The bounded percentage as a factor: 5 gives 0.05, 1000 gives 10.
double percentToScale(std::int64_t percent);

// The session's stored percentage, parsed; the future fails when the read does.
QFuture<int> getSessionCustomScalePercent(bridge::CorvellaImpl& impl, const QUuid& session);
QFuture<double> getSessionCustomScale(bridge::CorvellaImpl& impl, const QUuid& session);

// A window's screen as a touch page sees it: its logical size and the padding the system
// keeps clear at each side.
struct ScreenMetrics {
  QSizeF size;
  QMarginsF viewPadding;
};
// The logical width less the left and right padding, by the full logical height.
QSizeF vqkWorkspaceFitSize(const ScreenMetrics& screen);

}  // namespace ui_models

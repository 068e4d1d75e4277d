#pragma once
// The devices trusted after a two-factor sign-in, as the core lists them: each one is
// trusted for 90 days from the time it was trusted.
#include <QByteArray>
#include <QFuture>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "jvq_common/base/error.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_models {

struct TrustedDevice {
  static constexpr std::int64_t kTrustMs = 7'776'000'000;  // 90 days
  static constexpr std::int64_t kDayMs = 86'400'000;

  QByteArray hwid;        // the key by which devices are selected and removed
  std::int64_t time = 0;  // when it was trusted, ms since the epoch
  QString id, name, platform;

  // Every field present with its JSON type; `hwid` holds byte values 0 to 255 only.
  static jvq_common::Result<TrustedDevice> fromJson(const nlohmann::json& object);
  // The core's answer: the devices read before the first fault (logged), newest first.
  static std::vector<TrustedDevice> decode(const QString& answer);
  // Asks the core; a failed call gives no devices (logged).
  static QFuture<std::vector<TrustedDevice>> get(ui_core::WindowContext& w);

  // The whole days left at `now_ms`, rounded to the nearest day; "0" once past.
  QString daysRemaining(std::int64_t now_ms) const;

  bool operator==(const TrustedDevice&) const = default;
};

// The clock of the days remaining (ms since the epoch); tests give their own.
using MsClock = std::function<std::int64_t()>;
MsClock system_ms_clock();

}  // namespace ui_models

#include "ui_models/trusted_device.hpp"

#include <QDateTime>
#include <QPromise>

#include <algorithm>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_models {

namespace {

jvq_common::Result<QString> text_field(const nlohmann::json& o, const char* name) {
  auto it = o.find(name);
  if (it == o.end() || !it->is_string())
    return jvq_common::fail(fmt::format("\"{}\" is missing or not text", name));
  return QString::fromStdString(it->get_ref<const std::string&>());
}

}  // namespace

jvq_common::Result<TrustedDevice> TrustedDevice::fromJson(const nlohmann::json& o) {
  if (!o.is_object()) return jvq_common::fail("a trusted device is not an object");
  TrustedDevice d;
  auto hwid = o.find("hwid");
  if (hwid == o.end() || !hwid->is_array())
    return jvq_common::fail("\"hwid\" is missing or not an array");
  for (const auto& b : *hwid) {
    // Integers only: 1.0 is a real number, not a byte.
    if (!b.is_number_integer()) return jvq_common::fail("\"hwid\" holds a value that is no byte");
    if (b.is_number_unsigned() ? b.get<std::uint64_t>() > 255
                               : (b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255))
      return jvq_common::fail("\"hwid\" holds a value outside 0 to 255");
    d.hwid.push_back(static_cast<char>(b.get<std::int64_t>()));
  }
  auto time = o.find("time");
  if (time == o.end() || !time->is_number_integer() ||
      (time->is_number_unsigned() &&
       time->get<std::uint64_t>() >
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
    return jvq_common::fail("\"time\" is missing or not an integer of milliseconds");
  d.time = time->get<std::int64_t>();
  for (auto [name, into] : {std::pair{"id", &d.id}, {"name", &d.name}, {"platform", &d.platform}}) {
    auto t = text_field(o, name);
    if (!t) return std::unexpected(t.error());
    *into = std::move(*t);
  }
  return d;
}

std::vector<TrustedDevice> TrustedDevice::decode(const QString& answer) {
  std::vector<TrustedDevice> out;
  if (!answer.isEmpty()) {
    auto doc = jvq_common::json::parse_value(answer.toStdString());
    if (!doc) {
      JVQ_WARN(kLogTarget, "[trusted devices] not JSON: {}", doc.error().message);
    } else if (doc->is_array()) {
      for (const auto& item : *doc) {
        auto d = fromJson(item);
        if (!d) {
          JVQ_WARN(kLogTarget, "[trusted devices] {}; {} read before", d.error().message,
                   out.size());
          break;
        }
        out.push_back(std::move(*d));
      }
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return a.time > b.time; });
  return out;
}

QFuture<std::vector<TrustedDevice>> TrustedDevice::get(ui_core::WindowContext& w) {
  auto* impl = w.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture(std::vector<TrustedDevice>{});
  auto promise = std::make_shared<QPromise<std::vector<TrustedDevice>>>();
  promise->start();
  QFuture<std::vector<TrustedDevice>> result = promise->future();
  auto give = [promise](std::vector<TrustedDevice> list) {
    promise->addResult(std::move(list));
    promise->finish();
  };
  bridge::when_done(
      impl->mainGetTrustedDevices(), &w, [give](const QString& answer) { give(decode(answer)); },
      [give](const std::exception& e) {
        JVQ_WARN(kLogTarget, "[trusted devices] mainGetTrustedDevices failed: {}", e.what());
        give({});
      });
  return result;
}

QString TrustedDevice::daysRemaining(std::int64_t now_ms) const {
  // Far-off times saturate instead of overflowing.
  const std::int64_t expiry = time > std::numeric_limits<std::int64_t>::max() - kTrustMs
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : time + kTrustMs;
  if (expiry < now_ms) return QStringLiteral("0");
  const auto remaining = static_cast<std::uint64_t>(expiry) - static_cast<std::uint64_t>(now_ms);
  return QString::number((remaining + kDayMs / 2) / kDayMs);
}

MsClock system_ms_clock() {
  return [] { return QDateTime::currentMSecsSinceEpoch(); };
}

}  // namespace ui_models

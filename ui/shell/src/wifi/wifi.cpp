/*
 * Reads the state of AWDL and its background service from the core and turns it into the texts and
 * the switch of the Wi-Fi card. A timer calls refresh(), whose answer goes through
 * parse_wifi_status into installed_ and up_, and changed() then tells the view to read again. The
 * switch has no copy here: on() reads the stored option, setOn() writes it and starts another
 * read. busy_ lets one read run at a time.
 */
#include "ui_shell/wifi.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "ui_core/window_context.hpp"

namespace ui_shell {

namespace {
using ui_abi::Op;
}

// None means the answer as a whole is unusable. A missing or null up is still a good answer with
// an unknown state, while "up": 1 or "up": "true" rejects everything. The installed field is
// lenient: a value that is not a bool counts as not installed.
std::optional<WifiStatus> parse_wifi_status(const QString& text) {
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  WifiStatus s;
  s.installed = o.value(QLatin1String("installed")).isBool() && o.value(QLatin1String("installed")).toBool();
  const QJsonValue up = o.value(QLatin1String("up"));
  if (up.isBool()) s.up = up.toBool();
  else if (!up.isNull() && !up.isUndefined()) return std::nullopt;
  return s;
}

// The order of the tests is the priority: a missing service hides the AWDL state, an unknown state
// comes before its value is read, and paused is reported whether the switch is on or off.
QString wifi_status_text(ui_core::WindowContext& w, bool installed, std::optional<bool> up, bool on) {
  if (!installed)
    return w.lt(QStringLiteral("需要先授权安装后台服务"), QStringLiteral("Background service authorization required"));
  if (!up) return w.lt(QStringLiteral("无法读取 AWDL 状态"), QStringLiteral("AWDL status unavailable"));
  if (!*up) return w.lt(QStringLiteral("AWDL 已暂停"), QStringLiteral("AWDL is paused"));
  if (on)
    return w.lt(QStringLiteral("AWDL 已开启，空闲或等待服务处理"), QStringLiteral("AWDL is on; idle or waiting for service"));
  return w.lt(QStringLiteral("AWDL 已开启"), QStringLiteral("AWDL is on"));
}

WifiLatency::WifiLatency(ui_core::WindowContext& w) : w_(w) {
  poll_ = ui_core::periodic_immediate(w_.timers(), kPollMs, [this] { refresh(); });
}

WifiLatency::~WifiLatency() = default;

QString WifiLatency::caption() const { return w_.lt(QStringLiteral("Wi-Fi 低延迟"), QStringLiteral("Wi-Fi low latency")); }

QString WifiLatency::label() const {
  return w_.lt(QStringLiteral("连接期间减少无线干扰"), QStringLiteral("Reduce wireless interference during sessions"));
}

QString WifiLatency::explanation() const {
  return w_.lt(QStringLiteral("启用后，本机连接期间暂停 AWDL，断开时恢复，重连自动生效。期间 AirDrop 等点对点功能可能不可用。对端 Mac 需在自己的设置中启用。"),
               QStringLiteral("Temporarily pauses AWDL on this Mac during sessions, restores it on disconnect and "
                              "reapplies on reconnect. AirDrop and peer-to-peer features may be unavailable while "
                              "paused. Enable separately on the other Mac."));
}

QString WifiLatency::serviceLabel() const { return w_.lt(QStringLiteral("后台服务"), QStringLiteral("Background service")); }

QString WifiLatency::authorizeLabel() const {
  return w_.lt(QStringLiteral("授权安装"), QStringLiteral("Authorize installation"));
}

bool WifiLatency::on() const { return w_.optionSync(kOption) == QLatin1String("Y"); }

QString WifiLatency::status() const { return wifi_status_text(w_, installed_, up_, on()); }

void WifiLatency::refresh() {
  if (busy_) return;
  auto* impl = w_.ffi().impl();
  if (!impl) return;
  QFuture<QString> answer = bridge::call_guarded(Op::mainGetCommon, [&] { return impl->mainGetCommon(kStatusKey); });
  if (!answer.isValid()) return;
  // Set after the early returns above; a flag raised before them would have no callback to clear
  // it, and later polls would be skipped.
  busy_ = true;
  bridge::when_done(
      answer, this,
      [this](const QString& text) {
        // Cleared before changed() so that a listener sees the card idle and may start a read
        // itself.
        busy_ = false;
        if (auto s = parse_wifi_status(text)) {
          installed_ = s->installed;
          up_ = s->up;
        } else {
          // The state is forgotten but installed_ stays, so one bad answer does not ask for
          // authorization again.
          up_.reset();
        }
        emit changed();
      },
      [this](const std::exception&) {
        busy_ = false;
        up_.reset();
        emit changed();
      });
}

// Turning on needs an enabled switch, turning off is let through. Off is stored as an empty text.
// A failed write emits changed() as well, so the view reads on() again and shows what is stored.
void WifiLatency::setOn(bool on) {
  if (on && !switchEnabled()) return;
  auto* impl = w_.ffi().impl();
  if (!impl) return;
  QFuture<void> stored = bridge::call_guarded(
      Op::mainSetOption, [&] { return impl->mainSetOption(kOption, on ? QStringLiteral("Y") : QString()); });
  if (!stored.isValid()) return;
  bridge::when_done(
      stored, this,
      [this] {
        emit changed();
        // Skipped if a read is already running; the next poll then brings the new state.
        refresh();
      },
      [this](const std::exception&) { emit changed(); });
}

// The result is not awaited; a later poll picks up the installed service.
void WifiLatency::authorize() {
  if (auto* impl = w_.ffi().impl())
    bridge::call_guarded(Op::mainIsInstalledDaemon, [&] { return impl->mainIsInstalledDaemon(true); });
}

}  // namespace ui_shell

/*
 * Keeps a session's recording, quality, elevation and link state in step with the core, and acts
 * on URLs the core hands over. State moves one way: a request such as toggle() only asks the core,
 * and the fields change when an event or an answer comes back, with changed() emitted for
 * recording and quality. Models that need the session reach it through parent_ and check it for
 * null, since the FFI can go first. Requests that take several calls are chained with
 * session_steps::after, so a failed step is logged and the next still runs.
 */
#include <QJsonDocument>
#include <QTimer>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/event_fields.hpp"
#include "session/steps.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using session_fields::event_text;
using session_steps::ready;
using ui_abi::Op;

RecordingModel::RecordingModel(FFI& parent) : parent_(&parent) {}

// Asks for the opposite of the last reported state and leaves recording alone; updateStatus()
// changes it. Until that report comes, a second toggle sends the same request again.
QFuture<void> RecordingModel::toggle() {
  FFI* p = parent_.data();
  if (!p) return ready();
  const bool start = !recording;
  // The start case calls this lambda only after the refresh, when the FFI may be gone, so it holds
  // a weak pointer and reads the session id at that moment.
  QPointer<FFI> weak(p);
  auto record = [weak, start]() -> QFuture<void> {
    if (!weak) return ready();
    const QUuid s = weak->session();
    return bridge::call_guarded(Op::sessionRecordScreen,
                                [&] { return weak->impl().sessionRecordScreen(s, start); });
  };
  // Stopping needs no fresh picture, so it skips the refresh.
  if (!start) return record();
  const PeerInfo& pi = p->ffiModel()->pi;
  QFuture<void> refreshed =
      p->window().sessionRefreshVideo(p->session(), {pi.currentDisplay, pi.displaysCount()});
  // Shared because std::function must be copyable and QPromise can only be moved. It finishes
  // after the record call, not after the refresh, so a caller who waits on it has waited for both.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  (void)session_steps::after(
      refreshed, p,
      [record, promise, p = QPointer<FFI>(p)] {
        QFuture<void> recorded = record();
        (void)session_steps::after(recorded, p.data(), [promise] { promise->finish(); },
                                   "sessionRecordScreen");
      },
      "sessionRefreshVideo");
  return done;
}

void RecordingModel::updateStatus(bool value) {
  recording = value;
  emit changed();
}

QualityMonitorModel::QualityMonitorModel(FFI& parent) : parent_(&parent) {}

// The future finishes whether the core answers or fails. A failure is logged and leaves show as it
// was, while an answer without a value counts as false.
QFuture<void> QualityMonitorModel::checkShowQualityMonitor() {
  FFI* p = parent_.data();
  if (!p) return ready();
  const QUuid s = p->session();
  QFuture<std::optional<bool>> asked = bridge::call_guarded(Op::sessionGetToggleOption, [&] {
    return p->impl().sessionGetToggleOption(s, QStringLiteral("show-quality-monitor"));
  });
  QPointer<QualityMonitorModel> self(this);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  bridge::when_done(
      asked, this,
      [self, promise](const std::optional<bool>& on) {
        if (self) {
          const bool show = on.value_or(false);
          if (show != self->show) {
            self->show = show;
            emit self->changed();
          }
        }
        promise->finish();
      },
      [promise](const std::exception& e) {
        session_steps::log_failure("sessionGetToggleOption")(e);
        promise->finish();
      });
  return done;
}

// Builds the update in a copy and stores it at the end, so an fps text that does not decode drops
// the whole event: a new speed in it is lost too. A missing or empty field keeps its earlier
// value.
void QualityMonitorModel::updateQualityStatus(const QJsonObject& event) {
  QualityMonitorData next = data;
  for (auto [key, into] : {std::pair{"speed", &next.speed}, std::pair{"delay", &next.delay},
                           std::pair{"target_bitrate", &next.targetBitrate},
                           std::pair{"codec_format", &next.codecFormat},
                           std::pair{"chroma", &next.chroma}}) {
    const QString v = event_text(event, key);
    if (!v.isEmpty()) *into = v;
  }
  const QString fps = event_text(event, "fps");
  if (!fps.isEmpty()) {
    const QJsonDocument doc = QJsonDocument::fromJson(fps.toUtf8());
    // Figures that do not decode leave the earlier ones, and nobody hears of it.
    if (!doc.isObject()) return;
    const QJsonObject map = doc.object();
    FFI* p = parent_.data();
    // The map's keys are display numbers as text: with {"0":30,"1":25}, figure(1) gives "25" and
    // figure(2) gives nothing.
    auto figure = [&map](int display) -> std::optional<QString> {
      const QJsonValue v = map.value(QString::number(display));
      const std::optional<double> d = finiteNumber(v);
      if (!d) return std::nullopt;
      return QString::number(*d);
    };
    if (!p) {
      next.fps.reset();
    } else {
      const PeerInfo& pi = p->ffiModel()->pi;
      // Here -1 stands for all displays. Three displays with {"0":30,"1":25} give "30 25 0". An
      // empty map falls to the branch below, finds no "-1" key and keeps the earlier figures.
      if (pi.currentDisplay == -1 && !map.isEmpty()) {
        QStringList all;
        for (int i = 0; i < pi.displaysCount(); ++i) all << figure(i).value_or(QStringLiteral("0"));
        next.fps = all.join(QLatin1Char(' '));
      } else if (auto shown = figure(pi.currentDisplay)) {
        next.fps = *shown;
      }
    }
  }
  data = next;
  emit changed();
}

// Each peer_info clears running, so it stays false until an event sets it again.
void ElevationModel::onPeerInfo(const PeerInfo& pi) {
  canElevate = pi.platform == QLatin1String("Windows") && !pi.sasEnabled;
  running = false;
}

// The figures live in the window's registry under the peer, not in this model. An empty field
// changes nothing; for fec, text other than "true" sets false.
void FfiModel::updateLinkStats(const QJsonObject& event, const QString& peer) {
  if (!parent_) return;
  std::shared_ptr<ui_core::LinkStats> stats =
      ui_core::LinkStatsState::find(parent_->window().registry(), peer);
  const QString delay = event_text(event, "delay"), fec = event_text(event, "fec");
  if (!delay.isEmpty()) stats->delay.set(delay);
  if (!fec.isEmpty()) stats->fec.set(fec == QLatin1String("true"));
}

void FfiModel::onUrlSchemeReceived(const QJsonObject& event) {
  FFI* p = parent_.data();
  if (!p) return;
  const QString url = event_text(event, "url").trimmed();
  const UrlSchemeHooks& hooks = p->urlSchemeHooks;
  // An empty prefix must be ruled out below, because every string starts with the empty one. A
  // link the handler declines goes on to the checks after it.
  const QString prefix =
      bridge::call_guarded(Op::mainUriPrefixSync, [&] { return p->impl().mainUriPrefixSync(); });
  // Through the app's deep-link handling, which asks the user before it connects.
  if (!prefix.isEmpty() && url.startsWith(prefix) && hooks.handleUriLink && hooks.handleUriLink(url))
    return;
  if (url == QLatin1String("close")) {
    JVQ_INFO(kLogTarget, "closing all instances");
    if (!hooks.closeAllInstances) return;
    // Posted to the event loop so this handler returns before the windows close; with p as
    // context, the call is dropped if the session goes first.
    QTimer::singleShot(0, p, hooks.closeAllInstances);
    return;
  }
  if (hooks.windowOnTop) hooks.windowOnTop();
}

}  // namespace ui_models

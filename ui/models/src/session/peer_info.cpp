#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/event_fields.hpp"
#include "session/steps.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/file_model.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/frames.hpp"
#include "ui_models/monitor.hpp"
#include "ui_models/session.hpp"
#include "ui_models/voice_call.hpp"

namespace ui_models {

using session_fields::event_flag;
using session_fields::event_text;
using session_steps::ready;
using ui_abi::Op;

namespace {

// Displays and positions of the peer are its own texts: the log gets them short.
std::string shown(const QString& text) {
  return ui_core::redact_for_log(text.left(kMaxLoggedEventChars)).toStdString();
}

int round_half_away(double v) { return static_cast<int>(std::round(v)); }

bool side_ok(std::optional<int> v) { return v && *v >= 1 && *v <= kMaxDisplaySide; }

double offset_of(const QJsonValue& v) {
  const std::optional<double> d = finiteNumber(v);
  return d && std::abs(*d) <= kMaxDisplayOffset ? *d : 0;
}

}  // namespace

bool Display::isOriginalResolution() const {
  const double s = scale > 1 ? scale : 1;
  return width == round_half_away(originalWidth * s) &&
         height == round_half_away(originalHeight * s);
}

QString Resolution::toString() const {
  return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height);
}

bool PeerInfo::isWayland() const {
  return platformAdditions.value(QLatin1String("is_wayland")) == QJsonValue(true);
}

int PeerInfo::amyuniVirtualDisplayCount() const {
  return wholeNumber(platformAdditions.value(QLatin1String("amyuni_virtual_displays"))).value_or(0);
}

bool PeerInfo::isAmyuniIdd() const {
  return platformAdditions.value(QLatin1String("idd_impl")) == QJsonValue(QStringLiteral("amyuni_idd"));
}

bool PeerInfo::isCorvellaIdd() const {
  return platformAdditions.value(QLatin1String("idd_impl")) == QJsonValue(QStringLiteral("corvella_idd"));
}

std::vector<int> PeerInfo::CorvellaVirtualDisplays() const {
  std::vector<int> out;
  for (const QJsonValue& v :
       platformAdditions.value(QLatin1String("corvella_virtual_displays")).toArray())
    if (auto i = wholeNumber(v)) out.push_back(*i);
  return out;
}

bool PeerInfo::isInstalled() const {
  return platform != QLatin1String("Windows") ||
         platformAdditions.value(QLatin1String("is_installed")) == QJsonValue(true);
}

std::vector<Display> PeerInfo::getCurDisplays() const {
  if (currentDisplay == -1) return displays;
  if (currentDisplay >= 0 && currentDisplay < displaysCount())
    return {displays[static_cast<std::size_t>(currentDisplay)]};
  return {};
}

std::optional<Display> PeerInfo::tryGetDisplay() const {
  if (displays.empty()) return std::nullopt;
  if (currentDisplay >= 0 && currentDisplay < displaysCount())
    return displays[static_cast<std::size_t>(currentDisplay)];
  return displays.front();
}

bool PeerInfo::cursorEmbedded() const {
  const std::optional<Display> d = tryGetDisplay();
  return d && d->cursorEmbedded;
}

std::optional<Display> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> display) const {
  const int i = display.value_or(currentDisplay);
  if (displays.empty() || i == -1 || i < 0 || i >= displaysCount()) return std::nullopt;
  return displays[static_cast<std::size_t>(i)];
}

std::optional<QRectF> PeerInfo::getDisplayRect(int display) const {
  const std::optional<Display> d = tryGetDisplayIfNotAllDisplay(display);
  if (!d) return std::nullopt;
  return QRectF(d->x, d->y, d->width, d->height);
}

double PeerInfo::scaleOfDisplay(int display) const {
  if (display < 0 || display >= displaysCount()) return 1;
  const double s = displays[static_cast<std::size_t>(display)].scale;
  return s > 1 ? s : 1;
}

std::optional<double> finiteNumber(const QJsonValue& v) {
  double d = 0;
  if (v.isDouble()) {
    d = v.toDouble();
  } else if (v.isString()) {
    bool ok = false;
    d = v.toString().trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<int> wholeNumber(const QJsonValue& v) {
  if (v.isString()) {
    bool ok = false;
    const int i = v.toString().trimmed().toInt(&ok);
    return ok ? std::optional<int>(i) : std::nullopt;
  }
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min() ||
      d > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(d);
}

Display evtToDisplay(const QJsonObject& m) {
  Display d;
  d.x = offset_of(m.value(QLatin1String("x")));
  d.y = offset_of(m.value(QLatin1String("y")));
  const std::optional<int> w = wholeNumber(m.value(QLatin1String("width"))),
                           h = wholeNumber(m.value(QLatin1String("height")));
  // A side nobody's screen has would reach the canvas and the core's size.
  if (side_ok(w) && side_ok(h)) {
    d.width = *w;
    d.height = *h;
  }
  d.cursorEmbedded = wholeNumber(m.value(QLatin1String("cursor_embedded"))) == 1;
  auto original = [&m](const char* key) {
    const std::optional<int> v = wholeNumber(m.value(QLatin1String(key)));
    return v && *v >= 0 && *v <= kMaxDisplaySide ? *v : -1;
  };
  d.originalWidth = original("original_width");
  d.originalHeight = original("original_height");
  const QJsonValue scaled = m.value(QLatin1String("scaled_width"));
  if (!scaled.isUndefined() && !scaled.isNull()) {
    const std::optional<int> sw = wholeNumber(scaled);
    if (sw && *sw > 0 && d.width > 0) {
      d.scale = std::max(static_cast<double>(d.width) / *sw, 1.0);
    } else {
      JVQ_WARN(kLogTarget, "Invalid scaled_width ({}) or width ({}), using default scale 1.0",
               shown(scaled.isString() ? scaled.toString()
                                       : QString::number(scaled.toDouble())),
               d.width);
    }
  }
  return d;
}

std::optional<std::vector<Display>> decodeDisplays(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) {
    JVQ_WARN(kLogTarget, "Failed to decode displays: {}",
             error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                     : std::string("not a list"));
    return std::nullopt;
  }
  const QJsonArray list = doc.array();
  std::vector<Display> out;
  for (const QJsonValue& v : list) {
    if (!v.isObject()) {
      JVQ_WARN(kLogTarget, "Failed to decode displays: an item that is not a map");
      return std::nullopt;
    }
    if (out.size() < static_cast<std::size_t>(kMaxDisplays)) out.push_back(evtToDisplay(v.toObject()));
  }
  if (list.size() > kMaxDisplays)
    JVQ_WARN(kLogTarget, "the peer reports {} displays, the first {} kept", list.size(),
             kMaxDisplays);
  return out;
}

std::optional<std::vector<Resolution>> decodeResolutions(const QString& text) {
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  QJsonValue value;
  if (error.error == QJsonParseError::NoError)
    value = doc.isObject() ? doc.object().value(QLatin1String("resolutions"))
                           : QJsonValue(doc.array());
  if (error.error != QJsonParseError::NoError || !value.isArray()) {
    JVQ_WARN(kLogTarget, "Failed to parse resolutions:{}",
             error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                     : std::string(" not a list"));
    return std::nullopt;
  }
  std::vector<Resolution> out;
  for (const QJsonValue& v : value.toArray()) {
    const QJsonObject o = v.toObject();
    const QJsonValue w = o.value(QLatin1String("width")), h = o.value(QLatin1String("height"));
    // Only numbers count: the peer sends them so.
    if (!w.isDouble() || !h.isDouble()) continue;
    const std::optional<int> wi = wholeNumber(w), hi = wholeNumber(h);
    if (wi && hi && *wi > 0 && *hi > 0) out.push_back({*wi, *hi});
  }
  std::sort(out.begin(), out.end(), [](const Resolution& a, const Resolution& b) {
    return a.width != b.width ? a.width > b.width : a.height > b.height;
  });
  if (out.size() > static_cast<std::size_t>(kMaxResolutions)) out.resize(kMaxResolutions);
  return out;
}

std::optional<QRectF> displaysRectOf(const std::vector<Display>& displays, bool useScale,
                                     const QString& platform) {
  if (displays.empty()) return std::nullopt;
  if (platform == QLatin1String("Linux")) useScale = true;
  double left = std::numeric_limits<double>::max(), top = left;
  double right = std::numeric_limits<double>::lowest(), bottom = right;
  for (const Display& d : displays) {
    int w = d.width, h = d.height;
    if (useScale) {
      const double s = d.scale > 1 ? d.scale : 1;
      w = static_cast<int>(w / s);
      h = static_cast<int>(h / s);
    }
    left = std::min(left, d.x);
    top = std::min(top, d.y);
    right = std::max(right, d.x + w);
    bottom = std::max(bottom, d.y + h);
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// --- FfiModel: the peer's reports -------------------------------------------------------

namespace {

// The peer's current display in the window's shared state, when the window has one.
void share_current_display(FFI* parent, const QString& peer, int display) {
  if (!parent) return;
  if (auto state = ui_core::CurrentDisplayState.find(parent->window().registry(), peer))
    (*state)->set(display);
}

bool valid_index(const PeerInfo& pi, int i) {
  return i == -1 ? pi.displaysCount() > 0 : i >= 0 && i < pi.displaysCount();
}

std::uint64_t sessions_count(FFI& p, const QString& peer) {
  return bridge::call_guarded(Op::peerGetSessionsCount, [&] {
    return p.impl().peerGetSessionsCount(peer, static_cast<std::int32_t>(p.connType));
  });
}

}  // namespace

QFuture<void> FfiModel::handlePeerInfo(const QJsonObject& event, const QString& peer,
                                       bool cached) {
  FFI* p = parent_.data();
  if (!p) return ready();
  bridge::CorvellaImpl& impl = p->impl();
  VoiceCallModel::of(*p).setStatus(VoiceCallStatus::notStarted);
  p->chatModel()->onVoiceCallClosed();
  queryAuditGuid(peer);
  QJsonObject kept = event;
  kept.remove(QStringLiteral("resolutions"));
  cachedPeerData.peerInfo = kept;
  (void)bridge::call_guarded(Op::mainLoadRecentPeers, [&] { return impl.mainLoadRecentPeers(); });
  p->dialogs().dismissAll();

  pi.version = event_text(event, "version");
  pi.isSupportMultiUiSession = bridge::call_guarded(
      Op::isSupportMultiUiSession, [&] { return impl.isSupportMultiUiSession(pi.version); });
  pi.username = event_text(event, "username");
  pi.hostname = event_text(event, "hostname");
  pi.platform = event_text(event, "platform");
  pi.sasEnabled = event_flag(event, "sas_enabled");

  const std::optional<int> reported = wholeNumber(event.value(QLatin1String("current_display")));
  const int d = reported.value_or(0);
  if (pi.primaryDisplay == -1) pi.primaryDisplay = d;
  if (sessions_count(*p, peer) <= 1) pi.currentDisplay = d;
  share_current_display(p, peer, pi.currentDisplay);

  if (pi.platform == QLatin1String("Android")) {
    touchMode = true;
  } else {
    const QString local = p->window().localOption(ui_core::local_keys::kTouchMode);
    touchMode = local == QLatin1String("Y");
    // Unset here: the session's own setting decides, once the core answers.
    if (local.isEmpty()) {
      QPointer<FfiModel> self(this);
      bridge::when_done(
          bridge::call_guarded(Op::sessionGetOption,
                               [&] { return impl.sessionGetOption(sessionId, QStringLiteral("touch-mode")); }),
          this,
          [self](const std::optional<QString>& v) {
            if (self) self->touchMode = v && !v->isEmpty();
          },
          session_steps::log_failure("sessionGetOption"));
    }
  }

  switch (p->connType) {
    case ConnType::fileTransfer:
      (void)p->fileModel()->onReady();
      break;
    case ConnType::terminal:
      p->openTerminals();
      break;
    case ConnType::defaultConn:
    case ConnType::viewCamera: {
      const std::optional<std::vector<Display>> list =
          decodeDisplays(event_text(event, "displays"));
      const bool connected = list && !list->empty();
      if (list) {
        pi.displays = *list;
        for (std::size_t i = 0; i < pi.displays.size(); ++i)
          p->imageModel()->source().setReported(
              static_cast<int>(i), QSize(pi.displays[i].width, pi.displays[i].height));
        if (pi.currentDisplay < pi.displaysCount()) (void)updateCurDisplay();
      }
      const int target = selectedMonitor.value_or(pi.currentDisplay);
      const std::optional<QString> all_mine = bridge::call_guarded(
          Op::sessionGetUseAllMyDisplaysForTheRemoteSession,
          [&] { return impl.sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId); });
      cancelPendingMonitorRestore();
      if (!cached && target != d && all_mine != QStringLiteral("Y") && valid_index(pi, target)) {
        pendingMonitorRestore = target;
        QPointer<FfiModel> self(this);
        pendingMonitorRestoreTimer = p->window().timers().single_shot(1500, [self] {
          if (self && self->parent_) self->parent_->applyPendingMonitorRestore();
        });
      }
      if (connected) {
        reconnectDelay = 1;
        offlineRetryStart.reset();
        resetRestartReconnectState();
        waitForFirstImage = true;
        renderSwitchPending = false;
      }
      const QJsonDocument features =
          QJsonDocument::fromJson(event_text(event, "features").toUtf8());
      if (features.isObject())
        pi.features.privacyMode =
            features.object().value(QLatin1String("privacy_mode")) == QJsonValue(true);
      if (!cached) handleResolutions(event.value(QLatin1String("resolutions")));
      p->elevationModel()->onPeerInfo(pi);
      if (p->connType == ConnType::defaultConn) {
        setViewOnly(peer, bridge::call_guarded(Op::sessionGetToggleOptionSync, [&] {
                      return impl.sessionGetToggleOptionSync(sessionId, QStringLiteral("view-only"));
                    }));
        showMyCursor = bridge::call_guarded(Op::sessionGetToggleOptionSync, [&] {
          return impl.sessionGetToggleOptionSync(sessionId, QStringLiteral("show-my-cursor"));
        });
      }
      const QString additions = event_text(event, "platform_additions");
      if (!additions.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(additions.toUtf8(), &error);
        if (doc.isObject())
          pi.platformAdditions = doc.object();
        else
          JVQ_WARN(kLogTarget, "Failed to decode platformAdditions {}",
                   error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                           : std::string("not a map"));
      }
      break;
    }
    case ConnType::portForward:
    case ConnType::rdp:
      break;
  }
  pi.isSet = true;
  p->window().state().resetLastResolutionGroupValues(peer);
  p->inputModel()->updateKeyboardMode();
  emit changed();
  if (!cached) (void)tryUseAllMyDisplaysForTheRemoteSession(peer);
  return ready();
}

void FfiModel::handleSyncPeerInfo(const QJsonObject& event, const QString& peer) {
  FFI* p = parent_.data();
  if (!p) return;
  auto prompt = [&](const QString& type, const QString& text) {
    ui_core::MsgBoxArgs a;
    a.session = sessionId;
    a.type = type;
    a.title = QStringLiteral("Prompt");
    a.text = text;
    ui_core::msgBox(p->window(), p->dialogs(), std::move(a));
  };
  if (event.contains(QLatin1String("displays"))) {
    const QString text = event_text(event, "displays");
    if (const auto list = decodeDisplays(text)) {
      cachedPeerData.peerInfo.insert(QStringLiteral("displays"), text);
      pi.displays = *list;
      if (valid_index(pi, pi.currentDisplay) || pi.currentDisplay == -1) {
        (void)updateCurDisplay();
      } else if (!pi.displays.empty()) {
        JVQ_INFO(kLogTarget, "display {} is gone, {} left", pi.currentDisplay, pi.displaysCount());
        prompt(QStringLiteral("custom-nook-nocancel-hasclose-info"),
               QStringLiteral("display_is_plugged_out_msg"));
        const int next =
            pi.primaryDisplay != -1 && pi.primaryDisplay < pi.displaysCount() ? pi.primaryDisplay : 0;
        (void)bridge::call_guarded(Op::sessionSwitchDisplay, [&] {
          return p->impl().sessionSwitchDisplay(sessionId, QList<std::int32_t>{next});
        });
        if (pi.isSupportMultiUiSession) switchToNewDisplay(next, peer);
      } else {
        prompt(QStringLiteral("nocancel-error"), QStringLiteral("No Displays"));
      }
    }
  }
  QPointer<FfiModel> self(this);
  p->window().hold(p->window().timers().single_shot(300, [self] {
    if (self && self->parent_) (void)self->parent_->canvasModel()->updateScrollStyle();
  }));
  emit changed();
}

void FfiModel::handlePlatformAdditions(const QJsonObject& event) {
  const QJsonValue value = event.value(QLatin1String("platform_additions"));
  if (value.isUndefined()) return;
  const QString text = value.toString();
  const QString virtuals[] = {QStringLiteral("corvella_virtual_displays"),
                              QStringLiteral("amyuni_virtual_displays")};
  if (!text.isEmpty()) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (doc.isObject()) {
      const QJsonObject m = doc.object();
      for (auto it = m.begin(); it != m.end(); ++it) pi.platformAdditions.insert(it.key(), it.value());
      for (const QString& k : virtuals)
        if (!m.contains(k)) pi.platformAdditions.remove(k);
    } else {
      JVQ_WARN(kLogTarget, "Failed to decode platformAdditions {}",
               error.error != QJsonParseError::NoError ? error.errorString().toStdString()
                                                       : std::string("not a map"));
    }
  } else {
    for (const QString& k : virtuals) pi.platformAdditions.remove(k);
  }
  QJsonObject cached = pi.platformAdditions;
  for (const char* k : {"vqk_workspace_state", "vqk_workspace_error", "vqk_workspace_index",
                        "vqk_mobile_action_result"})
    cached.remove(QLatin1String(k));
  cachedPeerData.peerInfo.insert(
      QStringLiteral("platform_additions"),
      QString::fromUtf8(QJsonDocument(cached).toJson(QJsonDocument::Compact)));
  if (pi.platformAdditions.contains(QLatin1String("vqk_workspace_state")) ||
      pi.platformAdditions.contains(QLatin1String("vqk_mobile_action_result")))
    emit changed();
}

void FfiModel::handleSwitchDisplay(const QJsonObject& event, const QString& peer) {
  FFI* p = parent_.data();
  if (!p) return;
  const std::optional<int> index = wholeNumber(event.value(QLatin1String("display")));
  // The peer names a display of its list; another one is no display this window has.
  if (!index || *index < 0 || *index >= pi.displaysCount()) {
    JVQ_WARN(kLogTarget, "switch_display to display {} of {} ignored",
             shown(event_text(event, "display")), pi.displaysCount());
    return;
  }
  const int d = *index;
  if (pi.currentDisplay != -1) {
    if (sessions_count(*p, peer) > 1 && d != pi.currentDisplay) return;
    if (!pi.isSupportMultiUiSession) pi.currentDisplay = d;
  }
  // The same fields as a listed display's; the scale stays the one known for the index.
  Display display = evtToDisplay(event);
  display.scale = pi.scaleOfDisplay(d);
  pi.displays[static_cast<std::size_t>(d)] = display;
  p->imageModel()->source().setReported(d, QSize(display.width, display.height));
  if (!pi.isSupportMultiUiSession || d == pi.currentDisplay) (void)updateCurDisplay();
  if (!pi.isSupportMultiUiSession) share_current_display(p, peer, d);
  if (!pi.isSupportMultiUiSession || pi.currentDisplay == d)
    handleResolutions(event.value(QLatin1String("resolutions")));
  emit changed();
}

void FfiModel::handleResolutions(const QJsonValue& value) {
  if (auto list = decodeResolutions(value.toString())) pi.resolutions = std::move(*list);
}

void FfiModel::handleFollowCurrentDisplay(const QJsonObject& event, const QString& peer) {
  if (!event.contains(QLatin1String("display_idx"))) {
    emit changed();
    return;
  }
  if (pi.currentDisplay == -1) return;
  const std::optional<int> d = wholeNumber(event.value(QLatin1String("display_idx")));
  if (!d || *d < 0 || *d >= pi.displaysCount()) {
    JVQ_WARN(kLogTarget, "follow_current_display to display {} of {} ignored",
             shown(event_text(event, "display_idx")), pi.displaysCount());
    return;
  }
  pi.currentDisplay = *d;
  FFI* p = parent_.data();
  share_current_display(p, peer, *d);
  if (p)
    (void)bridge::call_guarded(Op::sessionSwitchDisplay, [&] {
      return p->impl().sessionSwitchDisplay(sessionId, QList<std::int32_t>{*d});
    });
  emit changed();
}

void FfiModel::handleMultipleWindowsSession(const QJsonObject& event) {
  FFI* p = parent_.data();
  if (!p) return;
  ui_core::WindowContext& w = p->window();
  ui_core::showWindowsSessionsDialog(
      w, w.translate(QStringLiteral("Multiple Windows sessions found")),
      w.translate(QStringLiteral("Please select the session you want to connect to")),
      p->dialogs(), sessionId, event_text(event, "windows_sessions"));
}

void FfiModel::switchToNewDisplay(int display, const QString& peer, bool updateCursorPos) {
  pi.currentDisplay = display;
  (void)updateCurDisplay(updateCursorPos);
  share_current_display(parent_.data(), peer, display);
}

QFuture<void> FfiModel::updateCurDisplay(bool) {
  FFI* p = parent_.data();
  const std::optional<QRectF> r = displaysRect();
  if (!p || !r || r == curDisplaysRect) return ready();
  curDisplaysRect = r;
  QFuture<void> styled = p->canvasModel()->updateViewStyle();
  QPointer<FfiModel> self(this);
  return session_steps::after(
      styled, this,
      [self] {
        if (!self || !self->parent_ || !self->curDisplaysRect) return;
        const QRectF rect = *self->curDisplaysRect;
        if (rect.width() <= 0 || rect.height() <= 0) {
          JVQ_WARN(kLogTarget, "invalid display size ({},{})", rect.width(), rect.height());
          return;
        }
        bridge::CorvellaImpl& impl = self->parent_->impl();
        const std::vector<Display> shown_now = self->pi.getCurDisplays();
        if (shown_now.size() == 1) {
          const int d = std::max(self->pi.currentDisplay, 0);
          (void)bridge::call_guarded(Op::sessionSetSize, [&] {
            return impl.sessionSetSize(self->sessionId, static_cast<std::uint64_t>(d),
                                       static_cast<std::uint64_t>(rect.width()),
                                       static_cast<std::uint64_t>(rect.height()));
          });
          return;
        }
        for (std::size_t i = 0; i < shown_now.size(); ++i)
          (void)bridge::call_guarded(Op::sessionSetSize, [&] {
            return impl.sessionSetSize(self->sessionId, i,
                                       static_cast<std::uint64_t>(rect.width()),
                                       static_cast<std::uint64_t>(rect.height()));
          });
      },
      "updateViewStyle");
}

QFuture<void> FfiModel::tryUseAllMyDisplaysForTheRemoteSession(const QString& peer) {
  QPointer<FFI> p = parent_;
  if (!p || !p->windowHooks.windows) return ready();
  const std::optional<QString> use = bridge::call_guarded(Op::sessionGetUseAllMyDisplaysForTheRemoteSession, [&] {
    return p->impl().sessionGetUseAllMyDisplaysForTheRemoteSession(sessionId);
  });
  if (use.value_or(QString()) != QLatin1String("Y") || !pi.isSupportMultiUiSession || pi.displaysCount() < 2)
    return ready();
  return ui_core::getScreenRectList(*p->windowHooks.windows, p->window().windowId())
      .then(QtFuture::Launch::Sync,
            [this, p, peer](const std::vector<QRectF>& screens) -> QFuture<void> {
              if (!p || screens.size() < 2) return ready();
              (void)bridge::call_guarded(Op::sessionSwitchDisplay, [&] {
                return p->impl().sessionSwitchDisplay(sessionId, QList<std::int32_t>{0});
              });
              pi.currentDisplay = 0;
              share_current_display(p, peer, 0);
              QFuture<void> moved = p->windowHooks.moveToScreenAndSetFullscreen
                                        ? p->windowHooks.moveToScreenAndSetFullscreen(screens.front())
                                        : ready();
              return moved.then(QtFuture::Launch::Sync, [this, p, peer, screens] {
                if (!p) return;
                const int n = std::min(pi.displaysCount(), static_cast<int>(screens.size()));
                for (int i = 1; i < n; ++i)
                  (void)openMonitorInNewTabOrWindow(*p, i, peer, pi, screens[static_cast<std::size_t>(i)]);
              });
            })
      .unwrap();
}

std::optional<QRectF> FfiModel::displaysRect() const {
  return displaysRectOf(pi.getCurDisplays(), false, pi.platform);
}

std::optional<QRectF> FfiModel::globalDisplaysRect() const {
  return displaysRectOf(pi.displays, true, pi.platform);
}

bool FfiModel::isOriginalResolution() const {
  const std::optional<Display> d = pi.tryGetDisplayIfNotAllDisplay();
  return d && d->isOriginalResolution();
}

bool FfiModel::isOriginalResolutionSet() const {
  const std::optional<Display> d = pi.tryGetDisplayIfNotAllDisplay();
  return d && d->originalWidth != -1 && d->originalHeight != -1;
}

bool FfiModel::isVirtualDisplayResolution() const {
  const std::optional<Display> d = pi.tryGetDisplayIfNotAllDisplay();
  return d && d->originalWidth == 0 && d->originalHeight == 0;
}

}  // namespace ui_models

// A session's message boxes, toasts and reconnection, and the audit GUID the
// connection-end note needs.
#include <QJsonDocument>
#include <QPromise>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/event_fields.hpp"
#include "session/steps.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/http_service.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using session_fields::event_flag;
using session_fields::event_text;
using ui_abi::Op;

namespace {

constexpr std::int64_t kRestartReconnectMs = 5000;
constexpr std::int64_t kPrivacyFailedDelayMs = 3000;
constexpr std::int64_t kOfflineRetryWindowMs = 30'000;
constexpr int kAuditAttempts = 6;
constexpr std::int64_t kAuditAttemptTimeoutMs = 10'000;
constexpr std::int64_t kAuditWaitsMs[] = {1000, 1000, 2000, 2000, 3000};
constexpr qsizetype kMaxLoggedBody = 256;


// The scheme, host and port of an address, for telling servers apart.
bool same_server(const QUrl& a, const QUrl& b) {
  auto port = [](const QUrl& u) {
    return u.port(u.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
  };
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

int conn_type_number(ConnType t) {
  switch (t) {
    case ConnType::defaultConn:
      return 0;
    case ConnType::fileTransfer:
      return 1;
    case ConnType::portForward:
    case ConnType::rdp:
      return 2;
    case ConnType::viewCamera:
      return 3;
    case ConnType::terminal:
      return 4;
  }
  return 0;
}

}  // namespace

int toastDurationMs(const QJsonValue& v) {
  const std::optional<int> ms = wholeNumber(v);
  if (!ms || *ms <= 0) return kDefaultToastMs;
  return std::min(*ms, kMaxToastMs);
}

// One connection's audit GUID query: the attempts, each bounded in time, and the waits
// between them. Dropping it stops the rest.
class AuditGuidQuery : public QObject {
 public:
  AuditGuidQuery(FFI& parent, QString peer) : parent_(&parent), peer_(std::move(peer)) {}

  void start() {
    FFI* p = parent_.data();
    if (!p) return;
    bridge::CorvellaImpl& impl = p->impl();
    const QUuid s = p->session();
    if (bridge::call_guarded(Op::isDisableAccount, [&] { return impl.isDisableAccount(); })) return;
    const QString server = bridge::call_guarded(Op::sessionGetAuditServerSync, [&] {
      return impl.sessionGetAuditServerSync(s, QStringLiteral("conn/active"));
    });
    if (server.isEmpty()) return;
    if (!p->window().localFlag(ui_core::local_keys::kAllowAskForNote)) return;
    if (!bridge::call_guarded(Op::sessionGetAuditGuid, [&] { return impl.sessionGetAuditGuid(s); })
             .isEmpty()) {
      JVQ_INFO(kLogTarget, "Get cached audit GUID");
      return;
    }
    url_ = QUrl(server, QUrl::StrictMode);
    conn_ = bridge::call_guarded(Op::sessionGetConnSessionId,
                                 [&] { return impl.sessionGetConnSessionId(s); });
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), peer_);
    query.addQueryItem(QStringLiteral("session_id"), conn_);
    query.addQueryItem(QStringLiteral("conn_type"), QString::number(conn_type_number(p->connType)));
    url_.setQuery(query);
    QPointer<AuditGuidQuery> self(this);
    bridge::when_done(
        bridge::call_guarded(Op::mainGetApiServer, [&] { return impl.mainGetApiServer(); }), this,
        [self](const QString& api) {
          if (self) self->checked(api);
        },
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "Error in _queryAuditGuid: {}", e.what()); });
  }

 private:
  // The user's token goes only to the API server it belongs to, and only safely.
  void checked(const QString& api) {
    const QUrl api_url(api, QUrl::StrictMode);
    if (!url_.isValid() || !same_server(url_, api_url) || !auditBearerAllowed(api)) {
      JVQ_WARN(kLogTarget,
               "Error in _queryAuditGuid: the audit server {} is not the API server over https "
               "or on this machine; not asked",
               ui_core::redact_for_log(url_.toString(QUrl::RemoveQuery)).toStdString());
      return;
    }
    attempt(1);
  }

  void attempt(int n) {
    FFI* p = parent_.data();
    if (!p) return;
    bridge::CorvellaImpl& impl = p->impl();
    const QUuid s = p->session();
    if (bridge::call_guarded(Op::sessionGetConnSessionId,
                             [&] { return impl.sessionGetConnSessionId(s); }) != conn_) {
      JVQ_INFO(kLogTarget, "connSessionId changed, stopping audit GUID query");
      return;
    }
    JVQ_INFO(kLogTarget, "Querying audit GUID, attempt {}/{}", n, kAuditAttempts);
    HttpHeaders headers = p->window().getHttpHeaders();
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const int id = ++attempt_id_;
    QPointer<AuditGuidQuery> self(this);
    deadline_ = p->window().timers().single_shot(kAuditAttemptTimeoutMs, [self, n, id] {
      if (!self || self->attempt_id_ != id) return;
      ++self->attempt_id_;  // a late answer counts no more
      JVQ_WARN(kLogTarget, "Error querying audit GUID (attempt {}): timed out", n);
      self->next(n);
    });
    bridge::when_done(
        get(p->window(), url_.toString(QUrl::FullyEncoded), std::move(headers)), this,
        [self, n, id](const HttpResponse& r) {
          if (self && self->attempt_id_ == id) self->answered(n, r);
        },
        [self, n, id](const std::exception& e) {
          if (!self || self->attempt_id_ != id) return;
          JVQ_WARN(kLogTarget, "Error querying audit GUID (attempt {}): {}", n,
                   ui_core::redact_for_log(QString::fromUtf8(e.what())).toStdString());
          self->next(n);
        });
  }

  void answered(int n, const HttpResponse& r) {
    deadline_.reset();
    ++attempt_id_;
    if (r.statusCode != 200) {
      JVQ_WARN(kLogTarget, "Failed to query audit GUID. Status: {}, Body: {}", r.statusCode,
               ui_core::redact_for_log(r.body.left(kMaxLoggedBody)).toStdString());
      return;
    }
    QJsonParseError error;
    // The answer is a JSON text; wrapped so that a bare string decodes.
    const QJsonDocument doc =
        QJsonDocument::fromJson("[" + r.body.toUtf8() + "]", &error);
    const QString guid = doc.isArray() ? doc.array().at(0).toString() : QString();
    if (error.error != QJsonParseError::NoError) {
      JVQ_WARN(kLogTarget, "Error querying audit GUID (attempt {}): {}", n,
               error.errorString().toStdString());
    } else if (!guid.isEmpty()) {
      if (FFI* p = parent_.data()) {
        const QUuid s = p->session();
        (void)bridge::call_guarded(Op::sessionSetAuditGuid,
                                   [&] { return p->impl().sessionSetAuditGuid(s, guid); });
      }
      JVQ_INFO(kLogTarget, "Successfully retrieved audit GUID");
      return;
    }
    next(n);
  }

  void next(int n) {
    if (n >= kAuditAttempts) {
      JVQ_WARN(kLogTarget, "Failed to retrieve audit GUID after {} attempts", kAuditAttempts);
      return;
    }
    FFI* p = parent_.data();
    if (!p) return;
    QPointer<AuditGuidQuery> self(this);
    wait_ = p->window().timers().single_shot(kAuditWaitsMs[n - 1], [self, n] {
      if (self) self->attempt(n + 1);
    });
  }

  QPointer<FFI> parent_;
  QString peer_, conn_;
  QUrl url_;
  int attempt_id_ = 0;
  std::unique_ptr<ui_core::Timer> deadline_, wait_;
};

void FfiModel::queryAuditGuid(const QString& peer) {
  if (!parent_) return;
  auditQuery = std::make_shared<AuditGuidQuery>(*parent_, peer);
  auditQuery->start();
}

void FfiModel::clearPermissions() {
  permissions.clear();
  cachedPeerData.permissions.clear();
}

void FfiModel::handleMsgBox(const QJsonObject& event) {
  FFI* p = parent_.data();
  if (!p) return;
  ui_core::WindowContext& w = p->window();
  ui_core::OverlayDialogManager& dialogs = p->dialogs();
  const QString type = event_text(event, "type"), title = event_text(event, "title"),
                text = event_text(event, "text"), link = event_text(event, "link");
  if (title == QLatin1String("Connection Error") || type == QLatin1String("restarting") ||
      type.contains(QLatin1String("error")))
    (void)p->inputModel()->setRelativeMouseMode(false);
  // The login and elevation boxes are dialogs of their own.
  if (ui_core::showSessionLoginDialog(w, sessionId, dialogs, type, title, text)) return;
  if (type == QLatin1String("restarting")) {
    if (restartReconnectTimer && restartReconnectTimer->active()) return;
    cancelPendingMonitorRestore();
    (void)bridge::call_guarded(Op::sessionReconnect,
                               [&] { return p->impl().sessionReconnect(sessionId, false); });
    clearPermissions();
    QPointer<FfiModel> self(this);
    restartReconnectTimer = w.timers().single_shot(kRestartReconnectMs, [self] {
      if (!self || !self->parent_ || self->parent_->closed) return;
      // Forgotten later: the timer may not go while it runs.
      self->reconnect(self->parent_->dialogs(), false);
    });
    return;
  }
  if (type == QLatin1String("restarting-show")) {
    resetRestartReconnectState();
    return reconnect(dialogs, false);
  }
  if (type == QLatin1String("relay-hint") || type == QLatin1String("relay-hint2"))
    return showRelayHintDialog(type, title, text);
  if (text == QLatin1String("Connected, waiting for image..."))
    return showConnectedWaitingForImage(type, title, text);
  const bool asked = event_flag(event, "hasRetry");
  if (title == QLatin1String("Privacy mode"))
    return showPrivacyFailedDialog(type, title, text, link, asked);
  showMsgBox(type, title, text, link, asked || shouldAutoRetryOnOffline(type, title, text));
}

bool FfiModel::shouldAutoRetryOnOffline(const QString& type, const QString& title,
                                        const QString& text) {
  if (type != QLatin1String("error") || title != QLatin1String("Connection Error") ||
      text != QLatin1String("Remote desktop is offline") || !pi.isSet || !parent_)
    return false;
  const std::int64_t now = parent_->window().timers().steady_ms();
  if (!offlineRetryStart) {
    offlineRetryStart = now;
    return true;
  }
  return now - *offlineRetryStart < kOfflineRetryWindowMs;
}

void FfiModel::showMsgBox(const QString& type, const QString& title, const QString& text,
                          const QString& link, bool hasRetry) {
  FFI* p = parent_.data();
  if (!p) return;
  ui_core::WindowContext& w = p->window();
  const bool noteAtEnd = allowAskForNoteAtEndOfConnection(w, sessionId, false);
  const bool endsConnection =
      noteAtEnd && (title == QLatin1String("Connection Error") || type == QLatin1String("restarting"));
  QPointer<FfiModel> self(this);
  QPointer<ui_core::WindowContext> win(&w);
  auto note_then_close = [self, win, type, title, text] {
    if (!self || !self->parent_ || !win) return;
    ConnEndMessage m{type, title, text, {}};
    bridge::when_done(
        showConnEndAuditDialogCloseCanceled(*win, self->sessionId, self->parent_->dialogs(), m),
        win.data(),
        [win](bool) {
          if (win) ui_core::closeConnection(*win);
        },
        session_steps::log_failure("the connection-end note"));
  };
  if (endsConnection && !hasRetry) return note_then_close();
  ui_core::MsgBoxArgs a;
  a.session = sessionId;
  a.type = type;
  a.title = title;
  a.text = text;
  a.link = link;
  if (hasRetry) {
    a.reconnect = [self](ui_core::OverlayDialogManager& d, const QUuid&, bool relay) {
      if (self) self->reconnect(d, relay);
    };
    a.reconnectTimeout = reconnectDelay;
  }
  if (endsConnection && hasRetry)
    a.onSubmit = [self, note_then_close] {
      if (self && self->retryTimer) self->retryTimer->cancel();
      note_then_close();
    };
  ui_core::msgBox(w, p->dialogs(), std::move(a));
  if (retryTimer) retryTimer->cancel();
  if (hasRetry) {
    retryTimer = w.timers().single_shot(std::int64_t{reconnectDelay} * 1000, [self] {
      if (self && self->parent_) self->reconnect(self->parent_->dialogs(), false);
    });
    // Doubling without end would wait hours for a peer that comes back.
    reconnectDelay = std::min(reconnectDelay * 2, kMaxReconnectDelay);
  } else {
    reconnectDelay = 1;
    offlineRetryStart.reset();
  }
}

void FfiModel::showPrivacyFailedDialog(const QString& type, const QString& title,
                                       const QString& text, const QString& link, bool hasRetry) {
  if (!parent_) return;
  QPointer<FfiModel> self(this);
  privacyFailedTimer = parent_->window().timers().single_shot(
      kPrivacyFailedDelayMs, [self, type, title, text, link, hasRetry] {
        if (self) self->showMsgBox(type, title, text, link, hasRetry);
      });
}

void FfiModel::showRelayHintDialog(const QString& type, const QString& title,
                                   const QString& text) {
  FFI* p = parent_.data();
  if (!p) return;
  ui_core::WindowContext& w = p->window();
  const QString hint = text.contains(QLatin1String("10054")) || text.contains(QLatin1String("104"))
                           ? QString()
                           : QStringLiteral("\n\n") + w.translate(QStringLiteral("relay_hint_tip"));
  const QString fullText = w.translate(text) + hint;
  QPointer<FfiModel> self(this);
  QPointer<ui_core::WindowContext> win(&w);
  if (allowAskForNoteAtEndOfConnection(w, sessionId, false) && pi.isSet) {
    ConnEndMessage m{type, title, fullText, [self](bool relay) {
                       if (self && self->parent_) self->reconnect(self->parent_->dialogs(), relay);
                     }};
    bridge::when_done(
        showConnEndAuditDialogCloseCanceled(w, sessionId, p->dialogs(), m), &w,
        [win](bool cancelled) {
          if (!cancelled && win) ui_core::closeConnection(*win);
        },
        session_steps::log_failure("the connection-end note"));
    return;
  }
  auto model = std::make_unique<ui_core::MessageBoxModel>();
  ui_core::msgboxContent(*model, w, type, w.translate(title), fullText);
  auto close = [win] {
    if (win) ui_core::closeConnection(*win);
  };
  auto again = [self](bool relay) {
    return [self, relay] {
      if (self && self->parent_) self->reconnect(self->parent_->dialogs(), relay);
    };
  };
  auto button = [&](const char* label, bool outline, std::function<void()> press) {
    model->owned.push_back(std::make_unique<ui_core::DialogButtonModel>(
        w.translate(QString::fromLatin1(label)), outline, std::move(press)));
  };
  button("Close", true, close);
  if (type == QLatin1String("relay-hint")) button("Connect via relay", true, again(true));
  button("Retry", false, again(false));
  if (type == QLatin1String("relay-hint2")) button("Connect via relay", false, again(true));
  ui_core::DialogRequest request;
  request.view = ui_core::kMessageBoxView;
  request.content = std::move(model);
  request.tag = sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') + type;
  request.onCancel = close;
  (void)p->dialogs().show(std::move(request));
}

void FfiModel::reconnect(ui_core::OverlayDialogManager& dialogs, bool forceRelay) {
  FFI* p = parent_.data();
  if (!p) return;
  (void)p->inputModel()->setRelativeMouseMode(false);
  cancelPendingMonitorRestore();
  (void)bridge::call_guarded(Op::sessionReconnect,
                             [&] { return p->impl().sessionReconnect(sessionId, forceRelay); });
  clearPermissions();
  dialogs.dismissAll();
  QPointer<ui_core::WindowContext> win(&p->window());
  dialogs.showLoading(p->window().translate(QStringLiteral("Connecting...")), [win] {
    if (win) ui_core::closeConnection(*win);
  });
}

void FfiModel::handleToast(const QJsonObject& event) {
  FFI* p = parent_.data();
  if (!p) return;
  ui_core::WindowContext& w = p->window();
  const QString text = event_text(event, "text");
  const QString type = event.contains(QLatin1String("type")) ? event_text(event, "type")
                                                              : QStringLiteral("info");
  w.toasts().showFor(text.isEmpty() ? QString() : w.translate(text),
                     toastDurationMs(event.value(QLatin1String("dur_msec"))),
                     type.contains(QLatin1String("error")) ? ui_core::ToastKind::Error
                                                           : ui_core::ToastKind::Info);
}

void FfiModel::cancelMsgBox(const QJsonObject& event) {
  if (!parent_) return;
  parent_->dialogs().dismissByTag(sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('-') +
                                  event_text(event, "tag"));
}

}  // namespace ui_models

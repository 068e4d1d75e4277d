// The connection-manager side of the server model: the incoming connections, their tabs
// and the rule that shows, hides and closes the CM window.
#include <QJsonValue>
#include <QSet>

#include <string>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/reader.hpp"
#include "log_target.hpp"
#include "server/cm_log.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

namespace {

namespace json = jvq_common::json;

std::string_view list_fault_text(json::Fault f) {
  return f == json::Fault::NotArray ? "not a JSON array" : "not JSON";
}
constexpr json::Rules kListRules{.max_depth = 32, .positions = false, .check_utf8 = true,
                                 .text = list_fault_text};

// The event's "client" record.
std::expected<ClientFields, QString> client_of(const QJsonObject& event) {
  const QJsonValue v = event.value(QLatin1String("client"));
  if (!v.isString()) return std::unexpected(QStringLiteral("no client text"));
  return ClientFields::fromJson(v.toString());
}

}  // namespace

void ServerModel::run_hook(const std::function<void()>& hook) {
  if (hook) hook();
}

void ServerModel::updateEventListener() {
  auto* global = dynamic_cast<FFI*>(w_.globalFFI());
  if (!global) return;
  // Only the connection manager's events: a global event is no session's, and the
  // session events of the same names (a clipboard, a permission) must not run here.
  static const QSet<QString> kEvents{QStringLiteral("add_connection"),  QStringLiteral("on_client_remove"),
                                     QStringLiteral("show_elevation"),  QStringLiteral("update_voice_call_state"),
                                     QStringLiteral("cm_file_transfer_log"), QStringLiteral("chat_server_mode")};
  auto dispatch = global->ffiModel()->startEventListener(global->session(), QString());
  w_.ffi().setEventCallback([dispatch](const QJsonObject& event) {
    const QString name = event.value(QLatin1String("name")).toString();
    if (kEvents.contains(name)) return dispatch(event);
    JVQ_DEBUG(kLogTarget, "global event not handled: {}", cm_for_log(name));
    return QtFuture::makeReadyFuture();
  });
}

void ServerModel::cm_tick(bool counts_differ) {
  if (counts_differ) {
    JVQ_DEBUG(kLogTarget, "clients not match!");
    updateClientState();
    return;
  }
  if (!clients_.empty()) {
    emptyTickCount = 0;
    if (!hideCm) run_hook(cm.showCmWindow);
    return;
  }
  run_hook(cm.hideCmWindow);
  if (emptyTickCount++ == kEmptyTicksBeforeClose) run_hook(cm.close);
}

QFuture<void> ServerModel::updateClientState() {
  auto* impl = w_.ffi().impl();
  if (!impl) return QtFuture::makeReadyFuture();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  bridge::when_done(
      impl->cmGetClientsState(), this,
      [this, promise](const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        const std::string_view all(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        // The elements' texts first: a list that does not decode changes nothing.
        std::vector<std::string_view> elements;
        json::Stream s(all, kListRules);
        auto failed = [&](const std::string& error) {
          JVQ_DEBUG(kLogTarget, "Failed to decode clientsJson: '{}', error {}", cm_for_log(text), error);
          promise->finish();
        };
        if (auto r = s.begin_array(); !r) return failed(r.error().message);
        bool first = true;
        for (;;) {
          auto more = s.next_element(first);
          if (!more) return failed(more.error().message);
          if (!*more) break;
          (void)s.next_byte();  // past the white space before the element
          const std::size_t from = s.offset();
          if (auto r = s.skip_value(true); !r) return failed(r.error().message);
          elements.push_back(all.substr(from, s.offset() - from));
        }
        if (!s.at_end()) return failed("text after the list");
        const int before = clients_.length();
        clients_.clear();
        tabs_->clear();
        for (std::string_view e : elements) {
          auto c = ClientFields::fromJson(e);
          if (!c) {
            JVQ_DEBUG(kLogTarget, "Failed to decode clientJson '{}', error {}",
                      cm_for_log(QString::fromUtf8(e.data(), static_cast<qsizetype>(e.size()))),
                      c.error().toStdString());
            continue;
          }
          add_tab(clients_.append(std::make_unique<Client>(std::move(*c))));
        }
        if (cm_process_) {
          if (clients_.empty())
            run_hook(cm.hideCmWindow);
          else if (!hideCm)
            run_hook(cm.showCmWindow);
        }
        if (clients_.length() != before) emit changed();
        promise->finish();
      },
      [promise](const std::exception& e) {
        JVQ_DEBUG(kLogTarget, "cmGetClientsState failed: {}", e.what());
        promise->finish();
      });
  return promise->future();
}

void ServerModel::add_tab(Client& client) {
  const QString key = QString::number(client.id);
  ui_core::TabInfo tab;
  tab.key = key;
  tab.label = client.name;
  tab.closable = false;
  tab.onTap = [] {};
  if (!tabs_->widget(key) && cm.buildConnectionCard) {
    QObject* page = cm.buildConnectionCard(client);
    if (page && !page->parent()) page->setParent(&client);
    tab.page = page;
  }
  tabs_->add(std::move(tab));
  raise_ = w_.timers().single_shot(0, [this] {
    if (!hideCm) run_hook(cm.windowOnTop);
  });
  if (client.authorized)
    cmHiddenTimer = w_.timers().single_shot(kHideAfterAuthorizedMs, [this] {
      if (!hideCm) run_hook(cm.minimize);
      // The handle goes after this call: its timer has fired.
      w_.hold(std::move(cmHiddenTimer));
    });
  if (cm.updateConnIdOfKey) cm.updateConnIdOfKey(client.peerId, client.id);
}

void ServerModel::cancelCmHiddenTimer() { cmHiddenTimer.reset(); }

void ServerModel::dismiss_login_dialog(std::int64_t id) { w_.dialogs().dismissByTag(getLoginDialogTag(id)); }

QString ServerModel::getLoginDialogTag(std::int64_t id) { return QStringLiteral("LOGIN") + QString::number(id); }

void ServerModel::addConnection(const QJsonObject& event) {
  auto record = client_of(event);
  if (!record) {
    JVQ_DEBUG(kLogTarget, "Failed to call loginRequest,error:{}", cm_for_log(record.error()));
    return;
  }
  Client* listed = clients_.find(record->id);
  if (record->authorized) {
    dismiss_login_dialog(record->id);
    if (listed && listed->authorized) {
      listed->privacyMode = record->privacyMode;
      listed->notify();
      emit changed();
      return;
    }
    if (listed) {
      listed->authorized = true;
      listed->privacyMode = record->privacyMode;
      listed->notify();
    }
  } else if (listed) {
    listed->privacyMode = record->privacyMode;
    listed->notify();
    emit changed();
    return;
  }
  // The list holds on to a record it had; a new one is appended.
  Client& client = listed ? *listed : clients_.append(std::make_unique<Client>(std::move(*record)));
  add_tab(client);
  if (auto* impl = w_.ffi().impl()) inheritFileRevoke(client, clients_, *impl, this);
  // A new connection of a peer replaces the peer's first ended card, never itself.
  for (int i = 0; i < clients_.length(); ++i) {
    Client* c = clients_.at(i);
    if (c != &client && c->disconnected && c->peerId == client.peerId) {
      removeAt(i);
      break;
    }
  }
  if (cm_process_ && !hideCm) run_hook(cm.showCmWindow);
  emit changed();
}

void ServerModel::onClientRemove(const QJsonObject& event) {
  const QJsonValue idValue = event.value(QLatin1String("id"));
  const QJsonValue closeValue = event.value(QLatin1String("close"));
  bool ok = false;
  const QString idText = idValue.toString();
  const int id = idText.toInt(&ok, 10);
  if (!idValue.isString() || !ok || !closeValue.isString() || idText.trimmed() != idText) {
    JVQ_DEBUG(kLogTarget, "onClientRemove failed,error:{}",
              !idValue.isString() || !closeValue.isString() ? "missing keys" : "the id is no number");
    return;
  }
  const bool close = closeValue.toString() == QLatin1String("true");
  const int i = clients_.indexOf(id);
  if (i >= 0) {
    if (close) {
      removeAt(i);
    } else {
      clients_.at(i)->disconnected = true;
      clients_.at(i)->notify();
    }
    dismiss_login_dialog(id);
  }
  if (cm_process_ && clients_.empty()) run_hook(cm.hideCmWindow);
  emit changed();
}

void ServerModel::setShowElevationEvent(const QJsonObject& event) {
  setShowElevation(event.value(QLatin1String("show")).toVariant().toString() == QLatin1String("true"));
}

void ServerModel::setShowElevation(bool show) {
  if (show == showElevation_) return;
  showElevation_ = show;
  emit changed();
}

void ServerModel::updateVoiceCallState(const QJsonObject& event) {
  auto record = client_of(event);
  if (!record) {
    JVQ_DEBUG(kLogTarget, "updateVoiceCallState failed: {}", cm_for_log(record.error()));
    return;
  }
  Client* listed = clients_.find(record->id);
  if (!listed) return;
  listed->inVoiceCall = record->inVoiceCall;
  listed->incomingVoiceCall = record->incomingVoiceCall;
  listed->notify();
  if (record->incomingVoiceCall)
    raise_ = w_.timers().single_shot(0, [this] { run_hook(cm.windowOnTop); });
  emit changed();
}

void ServerModel::sendLoginResponse(Client* client) {
  if (!client) return;
  if (auto* impl = w_.ffi().impl())
    bridge::when_done(
        impl->cmLoginRes(client->id, true), this, [] {},
        [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "cmLoginRes failed: {}", e.what()); });
  client->authorized = true;
  client->notify();
  emit changed();
}

QFuture<void> ServerModel::closeAll(bool byOperator) {
  (void)byOperator;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> done = promise->future();
  struct Wait {
    int left = 0;
    bool finished = false;
    std::unique_ptr<ui_core::Timer> limit;
  };
  auto wait = std::make_shared<Wait>();
  QPointer<ServerModel> self(this);
  auto finish = [self, promise, wait] {
    if (wait->finished) return;
    wait->finished = true;
    if (self) {
      self->clients_.clear();
      self->tabs_->clear();
      emit self->changed();
    }
    promise->finish();
    // The limit's own handle may be what runs this: it goes later.
    if (self && wait->limit) self->w_.hold(std::move(wait->limit));
  };
  auto* impl = w_.ffi().impl();
  if (!impl || clients_.empty()) {
    finish();
    return done;
  }
  wait->left = clients_.length();
  for (const auto& c : clients_) {
    auto one = [wait, finish] {
      if (--wait->left == 0) finish();
    };
    bridge::when_done(impl->cmCloseConnection(c->id), this, one, [one](const std::exception& e) {
      JVQ_DEBUG(kLogTarget, "cmCloseConnection failed: {}", e.what());
      one();
    });
  }
  if (!wait->finished) wait->limit = w_.timers().single_shot(kCloseAllWaitMs, finish);
  return done;
}

void ServerModel::jumpTo(int id) { tabs_->jumpTo(clients_.indexOf(id)); }

void ServerModel::removeAt(int i) {
  if (i < 0 || i >= clients_.length()) return;
  clients_.removeAt(i);
  tabs_->remove(i);
}

}  // namespace ui_models

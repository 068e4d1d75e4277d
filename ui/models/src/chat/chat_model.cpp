#include <QPromise>

#include <algorithm>

#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/steps.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using session_steps::ready;
using ui_abi::Op;

namespace {

// `next` once `f` is done (failed or not) while `ctx` lives; the answer finishes after it.
QFuture<void> and_then(QFuture<void> f, QObject* ctx, std::function<QFuture<void>()> next) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> out = promise->future();
  QPointer<QObject> guard(ctx);
  (void)session_steps::after(
      f, ctx,
      [guard, promise, next = std::move(next)] {
        if (!guard) return promise->finish();
        QFuture<void> n = next();
        (void)session_steps::after(n, guard.data(), [promise] { promise->finish(); }, "chat window");
      },
      "chat window");
  return out;
}

QString clipped(const QString& text) { return ui_core::redact_for_log(text.left(kMaxLoggedEventChars)); }

}  // namespace

void MessageBody::insert(ChatEntry entry) {
  chatMessages.insert(chatMessages.begin(), std::move(entry));
  if (chatMessages.size() > kMaxChatEntries) chatMessages.resize(kMaxChatEntries);
}

QString chatTimeHeader(const QDateTime& at, const QDateTime& now) {
  const QString time = QStringLiteral("%1:%2").arg(at.time().hour()).arg(at.time().minute(), 2, 10, QLatin1Char('0'));
  if (at.date() == now.date()) return time;
  return QStringLiteral("%1/%2 ").arg(at.date().month()).arg(at.date().day()) + time;
}

std::vector<ChatRow> chatLayout(const std::vector<ChatEntry>& e, const QDateTime& now, const QString& ownId) {
  std::vector<ChatRow> rows(e.size());
  auto mine = [&](std::size_t i) { return e[i].sender.id == ownId; };
  for (std::size_t i = 0; i < e.size(); ++i) {
    ChatRow& r = rows[i];
    r.mine = mine(i);
    const bool hasOlder = i + 1 < e.size();
    if (!hasOlder || e[i + 1].createdAt.secsTo(e[i].createdAt) > kChatGroupSeconds)
      r.header = chatTimeHeader(e[i].createdAt, now);
    r.grouped = i > 0 && mine(i - 1) == r.mine && e[i].createdAt.secsTo(e[i - 1].createdAt) <= kChatGroupSeconds;
  }
  return rows;
}

ChatModel::ChatModel(FFI& parent, ui_core::TimerFactory& timers, const QString& me)
    : parent_(&parent), timers_(timers), sessionId_(parent.session()),
      localUser_{QUuid::createUuid().toString(QUuid::WithoutBraces), me} {}

ChatModel::~ChatModel() = default;

const MessageBody* ChatModel::find(const MessageKey& key) const {
  for (const auto& [k, body] : messages_)
    if (k == key) return &body;
  return nullptr;
}

std::pair<MessageKey, MessageBody>* ChatModel::findMut(const MessageKey& key) {
  for (auto& m : messages_)
    if (m.first == key) return &m;
  return nullptr;
}

const std::vector<ChatEntry>* ChatModel::currentEntries() const {
  const MessageBody* b = find(currentKey_);
  return b ? &b->chatMessages : nullptr;
}

QDateTime ChatModel::now() const { return QDateTime::fromMSecsSinceEpoch(timers_.now_ms()); }

std::optional<ChatClient> ChatModel::clientById(std::int64_t id) const {
  if (!cm.clients) return std::nullopt;
  for (const ChatClient& c : cm.clients())
    if (c.id == id) return c;
  return std::nullopt;
}

std::optional<ChatClient> ChatModel::clientByPeer(const QString& peer) const {
  if (!cm.clients) return std::nullopt;
  for (const ChatClient& c : cm.clients())
    if (c.peerId == peer) return c;
  return std::nullopt;
}

QString ChatModel::sessionPeerName() const {
  FFI* p = parent_.data();
  return p ? p->ffiModel()->pi.username : QString();
}

void ChatModel::send(ChatEntry entry) {
  entry.text = entry.text.trimmed();
  if (entry.text.isEmpty()) return;
  const QString text = entry.text;
  insertMessage(currentKey_, std::move(entry));
  FFI* p = parent_.data();
  if (currentKey_.isOut() && p) {
    const QUuid s = sessionId_;
    (void)bridge::call_guarded(Op::sessionSendChat, [&] { return p->impl().sessionSendChat(s, text); });
  } else if (p) {
    const auto conn = static_cast<std::int32_t>(currentKey_.connId);
    (void)bridge::call_guarded(Op::cmSendChat, [&] { return p->impl().cmSendChat(conn, text); });
  }
  emit changed();
  if (input.requestFocus) input.requestFocus();
}

void ChatModel::insertMessage(const MessageKey& key, ChatEntry entry) {
  updateConnIdOfKey(key);
  auto* m = findMut(key);
  if (!m) {
    messages_.push_back({key, MessageBody{entry.sender, {}}});
    m = &messages_.back();
  }
  m->second.insert(std::move(entry));
}

void ChatModel::updateConnIdOfKey(const MessageKey& key) {
  auto it = std::find_if(messages_.begin(), messages_.end(),
                         [&](const auto& m) { return m.first == key && m.first.connId != key.connId; });
  if (it != messages_.end()) {
    MessageBody body = std::move(it->second);
    messages_.erase(it);
    messages_.push_back({key, std::move(body)});
  }
  if (currentKey_ == key || currentKey_.peerId.isEmpty()) currentKey_ = key;
}

void ChatModel::changeCurrentKey(const MessageKey& key) {
  updateConnIdOfKey(key);
  std::optional<QString> name;
  if (parent_) {
    if (key.isOut())
      name = sessionPeerName();
    else if (auto c = clientByPeer(key.peerId))
      name = c->name;
  }
  if (auto* m = findMut(key)) {
    if (name && !name->isEmpty()) m->second.chatUser.name = *name;
  } else {
    messages_.push_back({key, MessageBody{{key.peerId, name.value_or(QString())}, {}}});
  }
  currentKey_ = key;
  emit changed();
}

QFuture<void> ChatModel::receive(std::int64_t connId, const QString& text) {
  if (!parent_) {
    JVQ_WARN(kLogTarget, "Failed to receive msg, session state is null");
    return ready();
  }
  if (text.isEmpty()) return ready();
  QFuture<void> shown = runsCmWindow && cm.showCmWindow ? cm.showCmWindow() : ready();
  QPointer<ChatModel> self(this);
  return and_then(shown, this, [self, connId, text]() -> QFuture<void> {
    FFI* p = self ? self->parent_.data() : nullptr;
    if (!p) return ready();
    QString peer;
    if (connId == clientModeID) {
      peer = p->id;
    } else if (auto c = self->clientById(connId)) {
      peer = c->peerId;
    }
    if (peer.isEmpty()) {
      JVQ_WARN(kLogTarget, "Failed to receive msg, peerId is null");
      return ready();
    }
    const MessageKey key{peer, connId};
    return and_then(self->showChatPage(key), self.data(), [self, key, connId, text]() -> QFuture<void> {
      if (self) self->storeReceived(key, connId, text);
      return ready();
    });
  });
}

void ChatModel::storeReceived(const MessageKey& key, std::int64_t connId, const QString& text) {
  FFI* p = parent_.data();
  if (!p) return;
  ChatSender sender;
  if (key.isOut()) {
    sender = {key.peerId, sessionPeerName()};
    const bool background = windowHooks.tabInBackground && windowHooks.tabInBackground(p->id);
    const bool minimized = windowHooks.isMinimized && windowHooks.isMinimized();
    if (minimized) {
      if (windowHooks.windowOnTop) windowHooks.windowOnTop(true);
      if (background && windowHooks.jumpToTab) windowHooks.jumpToTab(p->id);
    } else if (background) {
      if (auto unread = ui_core::UnreadChatCountState.find(p->window().registry(), p->id))
        (*unread)->set((*unread)->value() + 1);
    }
  } else {
    auto c = clientById(connId);
    if (!c) {
      JVQ_WARN(kLogTarget, "Failed to receive msg, client is null");
      return;
    }
    if (windowHooks.windowOnTop) windowHooks.windowOnTop(false);
    const bool selected = cm.selectedTabKey && cm.selectedTabKey() == QString::number(connId);
    const bool typing = input.hasFocus && input.hasFocus();
    if (selected || !typing) {
      if (cm.jumpTo) cm.jumpTo(connId);
    } else if (cm.addUnread) {
      cm.addUnread(connId);
    }
    sender = {c->peerId, c->name};
  }
  insertMessage(key, ChatEntry{text, sender, now()});
  if (key.isOut() || currentKey_.peerId.isEmpty()) currentKey_ = key;
  emit changed();
}

QFuture<void> ChatModel::showChatPage(const MessageKey& key) {
  if (isConnectionManager) {
    if (!isShowCMSidePage_) return toggleCMChatPage(key);
    return ready();
  }
  if (isChatOverlayHide()) toggleChatOverlay();
  return ready();
}

void ChatModel::toggleChatOverlay(std::optional<QPointF> chatInitPos) {
  if (isChatOverlayHide())
    showChatWindowOverlay(chatInitPos);
  else
    hideChatWindowOverlay();
}

void ChatModel::setMiddleBlocked(bool v) {
  if (overlay_.setMiddleBlocked)
    overlay_.setMiddleBlocked(v);
  else
    ownMiddleBlocked_ = v;
}

void ChatModel::setChatWindowFocused(bool v) {
  if (chatWindowFocused_ == v) return;
  chatWindowFocused_ = v;
  emit chatWindowFocusedChanged();
}

void ChatModel::showChatWindowOverlay(std::optional<QPointF> chatInitPos) {
  if (overlayShown_) return;
  setChatWindowFocused(true);
  setMiddleBlocked(true);
  if (!overlay_.attached || !overlay_.attached()) return;
  overlayShown_ = true;
  overlayPos_ = chatInitPos.value_or(chatWindowPosition_);
  emit overlayChanged();
  requestChatInputFocus();
}

void ChatModel::hideChatWindowOverlay() {
  if (!overlayShown_) return;
  setMiddleBlocked(false);
  overlayShown_ = false;
  emit overlayChanged();
}

void ChatModel::setOverlayState(ChatOverlayHooks overlay) { overlay_ = std::move(overlay); }

void ChatModel::onMiddleBlockedChanged(bool blocked) {
  if (!blocked) setChatWindowFocused(false);
}

void ChatModel::onChatWindowPressed() {
  if (chatWindowFocused_) return;
  setChatWindowFocused(true);
  setMiddleBlocked(true);
}

void ChatModel::setChatWindowPosition(QPointF offset) {
  chatWindowPosition_ = offset;
  emit changed();
}

void ChatModel::requestChatInputFocus() {
  QPointer<ChatModel> self(this);
  focusTimer_ = timers_.single_shot(kChatFocusDelayMs, [self] {
    if (self && self->input.requestFocus) self->input.requestFocus();
  });
}

QFuture<void> ChatModel::toggleCMChatPage(const MessageKey& key) {
  if (!currentKey_.same(key)) changeCurrentKey(key);
  return toggleCMSidePage().then(QtFuture::Launch::Sync, [](bool) {});
}

QFuture<void> ChatModel::toggleCMFilePage() { return toggleCMSidePage().then(QtFuture::Launch::Sync, [](bool) {}); }

QFuture<bool> ChatModel::toggleCMSidePage() {
  if (togglingCmSidePage_) return QtFuture::makeReadyFuture(false);
  togglingCmSidePage_ = true;
  QFuture<void> resized;
  const bool hiding = isShowCMSidePage_;
  if (hiding) {
    isShowCMSidePage_ = false;
    emit changed();
    resized = cm.showAndResize ? cm.showAndResize(QSize(300, 490)) : ready();
  } else {
    if (cm.selectedTabKey && cm.clearUnread && cm.clients) {
      const QString selected = cm.selectedTabKey();
      for (const ChatClient& c : cm.clients())
        if (QString::number(c.id) == selected) {
          cm.clearUnread(c.id);
          break;
        }
    }
    requestChatInputFocus();
    resized = cm.showAndResize ? cm.showAndResize(QSize(700, 490)) : ready();
  }
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> out = promise->future();
  QPointer<ChatModel> self(this);
  // Cleared however the resize ends, so one failure does not block every later toggle.
  (void)session_steps::after(
      resized, this,
      [self, hiding, promise] {
        if (self) {
          if (!hiding) {
            self->isShowCMSidePage_ = true;
            emit self->changed();
          }
          self->togglingCmSidePage_ = false;
        }
        promise->addResult(true);
        promise->finish();
      },
      "the connection manager's resize");
  return out;
}

void ChatModel::setVoiceCallStatus(VoiceCallStatus s) {
  if (voiceCallStatus_ == s) return;
  voiceCallStatus_ = s;
  emit voiceCallStatusChanged();
}

void ChatModel::onVoiceCallWaiting() { setVoiceCallStatus(VoiceCallStatus::waitingForResponse); }
void ChatModel::onVoiceCallStarted() { setVoiceCallStatus(VoiceCallStatus::connected); }
void ChatModel::onVoiceCallClosed() { setVoiceCallStatus(VoiceCallStatus::notStarted); }
void ChatModel::onVoiceCallIncoming() {
  if (isConnectionManager) setVoiceCallStatus(VoiceCallStatus::incoming);
}

void ChatModel::resetClientMode() {
  for (auto& [key, body] : messages_)
    if (key.isOut()) body.clear();
  emit changed();
}

void ChatModel::close() {
  hideChatWindowOverlay();
  emit changed();
}

bool ChatModel::handleInputKey(bool enter, bool leftShift) {
  if (enter && inputText.isEmpty()) return true;
  if (!enter || leftShift) return false;
  send(ChatEntry{inputText, localUser_, now()});
  inputText.clear();
  emit changed();
  return true;
}

bool ChatModel::handleEvent(const QString& name, const QJsonObject& e, QFuture<void>* done) {
  *done = ready();
  auto text_of = [&](QString* out) {
    const QJsonValue t = e.value(QLatin1String("text"));
    if (t.isUndefined()) return true;
    if (!t.isString()) return false;
    *out = t.toString();
    return true;
  };
  if (name == QLatin1String("chat_client_mode")) {
    QString text;
    if (!text_of(&text)) {
      JVQ_WARN(kLogTarget, "Failed to receive msg, the text is not a text");
      return true;
    }
    *done = receive(clientModeID, text);
    return true;
  }
  if (name == QLatin1String("chat_server_mode")) {
    const QJsonValue idv = e.value(QLatin1String("id"));
    bool ok = false;
    const qlonglong id = idv.isString() ? idv.toString().toLongLong(&ok) : 0;
    QString text;
    if (!ok) {
      JVQ_WARN(kLogTarget, "Failed to receive msg, the id is not a number: {}",
               clipped(idv.isString() ? idv.toString() : QStringLiteral("(not a text)")).toStdString());
      return true;
    }
    if (!text_of(&text)) {
      JVQ_WARN(kLogTarget, "Failed to receive msg, the text is not a text");
      return true;
    }
    *done = receive(id, text);
    return true;
  }
  if (name == QLatin1String("on_voice_call_waiting")) return onVoiceCallWaiting(), true;
  if (name == QLatin1String("on_voice_call_started")) return onVoiceCallStarted(), true;
  if (name == QLatin1String("on_voice_call_closed")) return onVoiceCallClosed(), true;
  if (name == QLatin1String("on_voice_call_incoming")) return onVoiceCallIncoming(), true;
  return false;
}

}  // namespace ui_models

#pragma once
// The text chat of one session container: its conversations, the one the views show, the
// shared input and the session's voice-call status. A session window's model holds the
// conversation with its peer (client mode); the connection manager's model holds one
// conversation per incoming peer and sends through the connection. Window thread; the
// model holds its container weakly, and a closed window drops late window work.
//
// What the windows around the model do (bring a window up, tabs, the overlay the chat
// window sits in, the connection manager's clients) comes in through hooks; an unset hook
// makes its step do nothing.
#include <QDateTime>
#include <QFuture>
#include <QJsonObject>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_models/voice_call.hpp"

namespace ui_models {

class FFI;

// The connection id of the client-mode conversation.
inline constexpr std::int64_t clientModeID = -1;
// A conversation keeps its newest entries only, so a flood cannot grow it without end.
inline constexpr std::size_t kMaxChatEntries = 5000;
// How long the chat input waits before it takes the focus.
inline constexpr std::int64_t kChatFocusDelayMs = 100;

struct ChatSender {
  QString id, name;
};

struct ChatEntry {
  QString text;
  ChatSender sender;
  QDateTime createdAt;
};

// One conversation's key. Keys are equal by peer and direction alone, so a peer that
// reconnects under a new connection id finds its conversation.
struct MessageKey {
  QString peerId;
  std::int64_t connId = clientModeID;
  bool isOut() const { return connId == clientModeID; }
  bool operator==(const MessageKey& o) const { return peerId == o.peerId && isOut() == o.isOut(); }
  // Same key with the same connection.
  bool same(const MessageKey& o) const { return *this == o && connId == o.connId; }
};

struct MessageBody {
  ChatSender chatUser;
  std::vector<ChatEntry> chatMessages;  // newest first
  // At the front; the oldest goes beyond kMaxChatEntries.
  void insert(ChatEntry entry);
  void clear() { chatMessages.clear(); }
};

// How the views lay out a conversation: per entry (newest first, as stored), the time
// header above it if any, and whether it is grouped with the newer one (no tail, 2 px
// below) or not (tail, 8 px below).
struct ChatRow {
  bool mine = false;
  std::optional<QString> header;
  bool grouped = false;
  bool tail() const { return !grouped; }
  int spaceBelow() const { return grouped ? 2 : 8; }
};
// Entries further apart than this get a header and are not grouped.
inline constexpr std::int64_t kChatGroupSeconds = 300;
std::vector<ChatRow> chatLayout(const std::vector<ChatEntry>& newestFirst, const QDateTime& now,
                                const QString& ownId);
// "9:05" for today, "3/7 9:05" for another day.
QString chatTimeHeader(const QDateTime& at, const QDateTime& now);

// An incoming connection as the chat needs it.
struct ChatClient {
  std::int64_t id = 0;
  QString peerId, name;
  bool disconnected = false;
};

// The connection manager's side: its clients and tabs. Set by the window that owns the
// connection manager's model.
struct ChatCmHooks {
  // The clients in their order.
  std::function<std::vector<ChatClient>()> clients;
  // Selects the client's tab.
  std::function<void(std::int64_t id)> jumpTo;
  // The key of the selected tab (a client's id in decimal), empty when none.
  std::function<QString()> selectedTabKey;
  std::function<void(std::int64_t id)> addUnread;
  std::function<void(std::int64_t id)> clearUnread;
  // Shows the window at `size`, at the top right of the screen.
  std::function<QFuture<void>(QSize size)> showAndResize;
  // Makes a still-hidden connection-manager window visible.
  std::function<QFuture<void>()> showCmWindow;
};

// A session window's side.
struct ChatWindowHooks {
  std::function<bool()> isMinimized;
  // Brings this window to the front (`thisWindow`), or the connection-manager window.
  std::function<void(bool thisWindow)> windowOnTop;
  // Whether the peer's tab exists and is not the selected one.
  std::function<bool(const QString& peer)> tabInBackground;
  std::function<void(const QString& peer)> jumpToTab;
};

// The overlay the chat window is inserted into. Unset, the model keeps the flag itself
// and nothing is attached.
struct ChatOverlayHooks {
  std::function<void(bool)> setMiddleBlocked;
  std::function<bool()> middleBlocked;
  // Whether the overlay has its state attached (the window can be inserted).
  std::function<bool()> attached;
};

// The input's focus node.
struct ChatInputHooks {
  std::function<bool()> hasFocus;
  // Takes the focus when the node is in a view and can take it.
  std::function<void()> requestFocus;
};

class ChatModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int voiceCallStatus READ voiceCallStatusValue NOTIFY voiceCallStatusChanged)
  Q_PROPERTY(bool chatWindowFocused READ chatWindowFocused NOTIFY chatWindowFocusedChanged)
 public:
  ChatModel(FFI& parent, ui_core::TimerFactory& timers, const QString& me);
  ~ChatModel() override;

  bool isConnectionManager = false;
  ChatCmHooks cm;
  ChatWindowHooks windowHooks;
  ChatInputHooks input;
  // The CM window's process runs the connection manager (receive brings it up first).
  bool runsCmWindow = false;

  const ChatSender& localUser() const { return localUser_; }
  const MessageKey& currentKey() const { return currentKey_; }
  // In insertion order.
  const std::vector<std::pair<MessageKey, MessageBody>>& messages() const { return messages_; }
  const MessageBody* find(const MessageKey& key) const;
  // The current conversation's entries, or none.
  const std::vector<ChatEntry>* currentEntries() const;

  VoiceCallStatus voiceCallStatus() const { return voiceCallStatus_; }
  int voiceCallStatusValue() const { return static_cast<int>(voiceCallStatus_); }
  bool chatWindowFocused() const { return chatWindowFocused_; }
  QPointF chatWindowPosition() const { return chatWindowPosition_; }
  bool isShowCMSidePage() const { return isShowCMSidePage_; }
  bool togglingCmSidePage() const { return togglingCmSidePage_; }

  // The input's text (both chat views edit this one).
  QString inputText;

  // The floating chat window: present, and where it opens.
  bool chatOverlayShown() const { return overlayShown_; }
  QPointF chatOverlayPosition() const { return overlayPos_; }

  void send(ChatEntry entry);
  void insertMessage(const MessageKey& key, ChatEntry entry);
  void updateConnIdOfKey(const MessageKey& key);
  void changeCurrentKey(const MessageKey& key);
  QFuture<void> receive(std::int64_t connId, const QString& text);
  QFuture<void> showChatPage(const MessageKey& key);
  void toggleChatOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  void showChatWindowOverlay(std::optional<QPointF> chatInitPos = std::nullopt);
  void hideChatWindowOverlay();
  bool isChatOverlayHide() const { return !overlayShown_; }
  void setOverlayState(ChatOverlayHooks overlay);
  // The overlay's middle-blocked flag changed; a false one unfocuses the chat window.
  void onMiddleBlockedChanged(bool blocked);
  // A press inside the chat window.
  void onChatWindowPressed();
  void setChatWindowPosition(QPointF offset);
  void requestChatInputFocus();
  QFuture<void> toggleCMChatPage(const MessageKey& key);
  QFuture<void> toggleCMFilePage();
  // False when another toggle is running.
  QFuture<bool> toggleCMSidePage();
  void onVoiceCallWaiting();
  void onVoiceCallStarted();
  void onVoiceCallClosed();
  void onVoiceCallIncoming();
  void resetClientMode();
  void close();
  // The Enter key on the input: true when consumed.
  bool handleInputKey(bool enter, bool leftShift);

  // The session events "chat_client_mode", "chat_server_mode" and the voice-call ones;
  // false for a name it does not take.
  bool handleEvent(const QString& name, const QJsonObject& event, QFuture<void>* done);

 signals:
  void changed();
  void voiceCallStatusChanged();
  void chatWindowFocusedChanged();
  void overlayChanged();

 private:
  void setVoiceCallStatus(VoiceCallStatus s);
  void setChatWindowFocused(bool v);
  void setMiddleBlocked(bool v);
  std::optional<ChatClient> clientById(std::int64_t id) const;
  std::optional<ChatClient> clientByPeer(const QString& peer) const;
  QString sessionPeerName() const;
  QDateTime now() const;
  void storeReceived(const MessageKey& key, std::int64_t connId, const QString& text);
  std::pair<MessageKey, MessageBody>* findMut(const MessageKey& key);

  QPointer<FFI> parent_;
  ui_core::TimerFactory& timers_;
  QUuid sessionId_;
  ChatSender localUser_;
  std::vector<std::pair<MessageKey, MessageBody>> messages_;
  MessageKey currentKey_{QString(), -2};
  VoiceCallStatus voiceCallStatus_ = VoiceCallStatus::notStarted;
  bool chatWindowFocused_ = true;
  QPointF chatWindowPosition_{20, 80};
  bool isShowCMSidePage_ = false;
  bool togglingCmSidePage_ = false;
  bool overlayShown_ = false;
  QPointF overlayPos_;
  bool ownMiddleBlocked_ = false;
  ChatOverlayHooks overlay_;
  std::unique_ptr<ui_core::Timer> focusTimer_;
};

}  // namespace ui_models

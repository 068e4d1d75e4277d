#pragma once
// The views of a chat conversation held by a `ChatModel`:
//  - `ChatPage`, what one chat view shows: the current conversation as rows (newest first,
//    with their time headers and groups), the model's shared input, and whether the view
//    is read-only (a connection manager's page of a client that has gone);
//  - `ChatWindowEntry`, the floating chat window of a session window in its overlay,
//    dragged on the window's stored chat position;
//  - `ChatWindowOverlay`, what a session page owns: the model's overlay hooks on the
//    page's overlay state, and the window's entry in it while the model shows it.
// Views: ChatPage.qml (both looks), DraggableChatWindow.qml. Window thread.
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>
#include <QVariantList>

#include <memory>

#include "ui_models/chat.hpp"
#include "ui_remote/draggable.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class FFI;
}

namespace ui_remote {

class BlockableOverlayState;

enum class ChatPageType { none, desktopCM };

class ChatPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(bool readOnly READ readOnly NOTIFY changed)
  // Newest first: text, mine, time ("9:05"), header (empty: none), tail, spaceBelow and,
  // for the classic look, daySeparator (empty: none).
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString inputText READ inputText WRITE setInputText NOTIFY inputChanged)
  Q_PROPERTY(bool hasText READ hasText NOTIFY inputChanged)
  Q_PROPERTY(QString hint READ hint CONSTANT)
  Q_PROPERTY(QString inputHint READ inputHint CONSTANT)
 public:
  ChatPage(ui_core::WindowContext& w, ui_models::ChatModel& model, ChatPageType type = ChatPageType::none,
           QObject* parent = nullptr);
  ~ChatPage() override;

  ui_models::ChatModel* model() const { return model_; }
  ChatPageType type() const { return type_; }
  bool product() const { return product_; }
  // A connection manager's page whose current client is marked disconnected.
  bool readOnly() const;
  QVariantList rows() const { return rows_; }
  QString inputText() const;
  void setInputText(const QString& text);
  // Not empty once trimmed.
  bool hasText() const;
  QString hint() const { return hint_; }
  QString inputHint() const { return inputHint_; }

  // The send button: the input's text as the local user's, now; the input cleared.
  Q_INVOKABLE void send();
  // A key on the input: true when it was the model's (Enter sends, Shift+Enter does not).
  Q_INVOKABLE bool inputKey(bool enter, bool shift);
  // The input the model focuses; the last one shown wins, and one that goes is dropped.
  Q_INVOKABLE void setInputItem(QQuickItem* item);
  // Reads the model again (the clients changed, say).
  Q_INVOKABLE void refresh();

 signals:
  void changed();
  void inputChanged();

 private:
  void rebuild();

  ui_core::WindowContext& w_;
  QPointer<ui_models::ChatModel> model_;
  ChatPageType type_;
  bool product_;
  QString hint_, inputHint_;
  QVariantList rows_;
  bool readOnly_ = false;
  QPointer<QQuickItem> input_;
};

// The chat window in a session overlay, 250 × 350 on the window's stored chat position
// (set to `initPos` while it still holds the unset marker); every drag step goes to the
// model's window position.
class ChatWindowEntry : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl overlayView READ overlayView CONSTANT)
  Q_PROPERTY(QObject* draggable READ draggableObject CONSTANT)
  Q_PROPERTY(QObject* page READ pageObject CONSTANT)
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(bool focused READ focused NOTIFY focusedChanged)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString closeTip READ closeTip CONSTANT)
 public:
  static constexpr double kWidth = 250, kHeight = 350;

  ChatWindowEntry(ui_models::FFI& ffi, QPointF initPos);
  ~ChatWindowEntry() override;

  QUrl overlayView() const;
  QObject* draggableObject() { return draggable_.get(); }
  Draggable& draggable() { return *draggable_; }
  QObject* pageObject() { return page_.get(); }
  ChatPage& page() { return *page_; }
  bool product() const { return page_->product(); }
  bool focused() const;
  QString title() const { return title_; }
  QString closeTip() const { return closeTip_; }

  // The close controls.
  Q_INVOKABLE void close();
  // A press inside the window: it takes the focus back.
  Q_INVOKABLE void pressed();
  // A press outside the product look's frame closes the window.
  Q_INVOKABLE void pressedOutside();

 signals:
  void focusedChanged();

 private:
  QPointer<ui_models::ChatModel> model_;
  std::unique_ptr<Draggable> draggable_;
  std::unique_ptr<ChatPage> page_;
  QString title_, closeTip_;
};

// A session page's part of the chat: the model's overlay hooks set on `overlay`, and the
// chat window in its layer while the model shows it. The page keeps the overlay state
// alive for as long as this.
class ChatWindowOverlay : public QObject {
  Q_OBJECT
 public:
  ChatWindowOverlay(ui_models::FFI& ffi, BlockableOverlayState& overlay);
  // The window leaves with the page; the model's hooks are cleared.
  ~ChatWindowOverlay() override;

  // Another overlay state (the page made a fresh one): the hooks and the window move there.
  void setOverlay(BlockableOverlayState& overlay);
  ChatWindowEntry* entry() const { return entry_.get(); }

 private:
  void hook();
  void sync();
  void removeEntry();

  QPointer<ui_models::FFI> ffi_;
  QPointer<ui_models::ChatModel> model_;
  QPointer<BlockableOverlayState> overlay_;
  std::unique_ptr<ChatWindowEntry> entry_;
};

}  // namespace ui_remote

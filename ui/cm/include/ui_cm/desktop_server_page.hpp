#pragma once
// The connection-manager window's page: one tab per incoming connection (the server
// model's tab controller) with its card and, when the window is wide enough, the side
// page of the selected connection; the waiting screen while there is none. Closing the
// window disconnects every listed connection, closes the window's container and ends the
// process.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QQuickItem>

#include <functional>
#include <map>
#include <memory>

#include "ui_cm/cm_card.hpp"
#include "ui_cm/cm_layout.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/widgets.hpp"

namespace ui_core {
class WindowContext;
}
namespace ui_models {
class ChatModel;
class CmFileModel;
class ServerModel;
class Client;
}  // namespace ui_models
namespace ui_remote {
class ChatPage;
}

namespace ui_cm {

class ClickGuard;

// What the window's body decides: input blocks, the selected connection, the width
// layout, the side page and the close button.
class ConnectionManagerState : public QObject {
  Q_OBJECT
  Q_PROPERTY(double cardWidth READ cardWidth NOTIFY layoutChanged)
  Q_PROPERTY(double sideWidth READ sideWidth NOTIFY layoutChanged)
  Q_PROPERTY(bool sidePageOpen READ sidePageOpen NOTIFY sidePageChanged)
  Q_PROPERTY(QObject* mainBlockModel READ mainBlockModel CONSTANT)
  Q_PROPERTY(QObject* sideBlockModel READ sideBlockModel CONSTANT)
 public:
  ConnectionManagerState(ui_core::WindowContext& w, ui_models::ServerModel& server, ui_models::CmFileModel* files);
  ~ConnectionManagerState() override;

  // The tab of `key` was selected: that connection becomes the current one.
  void selectHandler(const QString& key);
  // The tab bar's close: true when the window closes (fewer than two tabs, no
  // confirmation asked, or OK).
  QFuture<bool> handleWindowCloseButton();

  Q_INVOKABLE void setWidth(double width);
  double cardWidth() const { return layout_.card; }
  double sideWidth() const { return layout_.side; }
  bool sidePageOpen() const { return side_open_; }
  void toggleSidePage();
  // Opens or closes the side page, the window widened or narrowed to match.
  void setSidePageOpen(bool open);

  // The two blocks; null when the remote side may operate the window.
  QObject* mainBlockModel() const { return main_block_model_.get(); }
  QObject* sideBlockModel() const { return side_block_model_.get(); }
  ui_core::ObservableBool& mainBlock() { return *mainBlock_; }
  ui_core::ObservableBool& sidePageBlock() { return *sidePageBlock_; }
  // The application came back to the front: both blocks decided again.
  void resumed();

  // What it does to the window; unset ones do nothing.
  std::function<void()> closeWindow;
  std::function<void(const QString&)> setTitle;
  std::function<void(double width)> resizeWindow;
  std::function<bool()> allowRemote;
  // The window's chat: a selected tab becomes its conversation.
  QPointer<ui_models::ChatModel> chat;

 signals:
  void layoutChanged();
  void sidePageChanged();

 private:
  ui_core::WindowContext& w_;
  ui_models::ServerModel& server_;
  ui_models::CmFileModel* files_;
  CmLayout layout_ = cm_layout(kCardWidth);
  bool side_open_ = false;
  std::shared_ptr<ui_core::ObservableBool> mainBlock_, sidePageBlock_;
  std::unique_ptr<ui_core::RemoteBlockModel> main_block_model_, side_block_model_;
  std::unique_ptr<ui_core::Timer> after_frame_;
};

class DesktopServerPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* server READ serverObject CONSTANT)
  Q_PROPERTY(QObject* state READ stateObject CONSTANT)
  Q_PROPERTY(QObject* tab READ tabObject CONSTANT)
  Q_PROPERTY(QObject* files READ filesObject CONSTANT)
  // The chat side page of a connection that is not a file transfer; null without a chat.
  Q_PROPERTY(QObject* chat READ chatObject CONSTANT)
  Q_PROPERTY(bool product READ product CONSTANT)
  Q_PROPERTY(bool hasClients READ hasClients NOTIFY clientsChanged)
  Q_PROPERTY(QString waitingText READ waitingText CONSTANT)
  Q_PROPERTY(QString noTransfersText READ noTransfersText CONSTANT)
 public:
  DesktopServerPage(ui_core::WindowContext& w, ui_models::ServerModel& server, ui_models::CmFileModel* files);
  ~DesktopServerPage() override;

  ui_models::ServerModel& server() { return server_; }
  QObject* serverObject();
  ConnectionManagerState& state() { return *state_; }
  QObject* stateObject() { return state_.get(); }
  QObject* tabObject() { return tab_.get(); }
  QObject* filesObject();
  QObject* chatObject();
  ui_remote::ChatPage* chatPage() const { return chatPage_.get(); }
  ClickGuard& guard() { return *guard_; }
  bool product() const { return product_; }
  bool hasClients() const;
  QString waitingText() const;
  QString noTransfersText() const;
  // The file log's texts: an action's label, "Total", "Speed" and a row's status.
  Q_INVOKABLE QString actionLabel(int action) const;
  Q_INVOKABLE QString logTotal(double bytes) const;
  Q_INVOKABLE QString logSpeed(double bytesPerSecond) const;
  Q_INVOKABLE QString logStatus(int state, const QString& errorText) const;
  // The card of connection `id`, if it has a tab.
  CmCardModel* card(std::int32_t id) const;

  // The tab bar's and the waiting screen's close buttons, and the window manager's close.
  Q_INVOKABLE void closeButton();
  // The waiting screen's close: the window closes.
  Q_INVOKABLE void closeWindow();
  Q_INVOKABLE void startDragging();
  // Pointer down or moving over the tabs: the pending minimise is dropped.
  Q_INVOKABLE void pointerActivity();

  // The window's close: every connection disconnected and the container closed, then
  // the host ends the process. Runs once.
  QFuture<void> onWindowClose();

  // Set by the app: the window's controller steps.
  std::function<void()> minimize, dragWindow;
  std::function<void(double width)> resizeWindow;
  std::function<void(const QString&)> setTitle;
  // After the close steps; unset: the host's "terminate".
  std::function<void()> terminate;

 signals:
  void clientsChanged();

 private:
  QObject* build_card(ui_models::Client& client);
  void sync_cards();
  // The window's chat model on this page's clients, tabs and side page.
  void hookChat();
  void unhookChat();

  ui_core::WindowContext& w_;
  ui_models::ServerModel& server_;
  ui_models::CmFileModel* files_;
  bool product_;
  std::unique_ptr<ClickGuard> guard_;
  std::unique_ptr<ConnectionManagerState> state_;
  std::unique_ptr<ui_core::DesktopTab> tab_;
  struct Card {
    QPointer<ui_models::Client> client;
    std::unique_ptr<CmCardModel> model;
    std::unique_ptr<QQuickItem> item;
    // After the card's first frame its connection becomes the current one.
    std::unique_ptr<ui_core::Timer> first_frame;
  };
  std::vector<Card> cards_;
  QPointer<ui_models::ChatModel> chat_;
  std::unique_ptr<ui_remote::ChatPage> chatPage_;
  bool closing_ = false;
  QFuture<void> closed_;
};

// Registers QML module Quillon.Cm in the process, once.
void register_cm_module();

}  // namespace ui_cm

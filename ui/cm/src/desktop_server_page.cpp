/*
 * Runs the body of the connection manager's window: the clients' tabs and cards, the side page and
 * the close. The page installs callbacks on the server model, its tabs, the file log and the chat
 * model, and through them it is asked to build cards, follow the selected tab and close the
 * window. A tab's key is its client's id in decimal, which the state object turns into the current
 * chat, title and file log. The models must outlive the page, whose destructor takes the callbacks
 * back. Closing starts only once and finishes by ending the process.
 */
#include "ui_cm/desktop_server_page.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_cm/click_guard.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/frames.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/chat_page.hpp"
#include "ui_remote/image_view.hpp"

// Qt's QML module build generates this function at global scope. Declared inside ui_cm it would
// name another function and fail to link.
extern void qml_register_types_Quillon_Cm();

namespace ui_cm {

// The static local runs the registration on the first call only, so each page can call this from
// its constructor.
void register_cm_module() {
  static const bool registered = [] {
    // The call cards and menus are the session window's own.
    ui_remote::register_remote_module();
    qml_register_types_Quillon_Cm();
    return true;
  }();
  (void)registered;
}

// Holds what the window body shows: the card and side page widths, whether the side page is open,
// and the two flags that block remote input. The block models are made only if remote modification
// is not allowed at construction; otherwise both pointers stay null.
ConnectionManagerState::ConnectionManagerState(ui_core::WindowContext& w, ui_models::ServerModel& server,
                                               ui_models::CmFileModel* files)
    : w_(w),
      server_(server),
      files_(files),
      mainBlock_(std::make_shared<ui_core::ObservableBool>(false)),
      sidePageBlock_(std::make_shared<ui_core::ObservableBool>(false)) {
  allowRemote = [this] { return allowRemoteCMModification(w_); };
  if (!allowRemote()) {
    QPointer<ui_core::WindowContext> win(&w);
    // The window is held weakly, so a decision asked for after it has gone leaves the flag as it
    // was.
    auto decide = [win](ui_core::ObservableBool& flag) {
      if (win) (void)win->shouldBeBlocked(flag);
    };
    main_block_model_ = std::make_unique<ui_core::RemoteBlockModel>(mainBlock_, decide);
    main_block_model_->mask = false;
    side_block_model_ = std::make_unique<ui_core::RemoteBlockModel>(sidePageBlock_, decide);
    for (auto* m : {main_block_model_.get(), side_block_model_.get()}) {
      m->product = w.product();
      // The models read flags they do not own, so a change of a flag has to be passed on as a
      // change of its model.
      connect(m == main_block_model_.get() ? mainBlock_.get() : sidePageBlock_.get(), &ui_core::ObservableBool::changed,
              m, &ui_core::RemoteBlockModel::changed);
    }
  }
}

ConnectionManagerState::~ConnectionManagerState() = default;

// Makes the client behind a tab key the current one for chat, title and file log. It is reached
// from the tab controller's selection and from a new card's first frame. A key that is no number,
// or whose client has left, returns before anything changes.
void ConnectionManagerState::selectHandler(const QString& key) {
  bool ok = false;
  const int id = key.toInt(&ok);
  if (!ok) return;
  ui_models::Client* client = server_.clients().find(id);
  if (!client) return;
  const ui_models::MessageKey chatKey{client->peerId, client->id};
  if (chat) chat->changeCurrentKey(chatKey);
  if (client->unreadChatMessageCount() > 0) {
    QPointer<ui_models::Client> c(client);
    QPointer<ui_models::ChatModel> model = chat;
    // The unread count is cleared a frame later, not during the selection. By then the client or
    // chat may be gone, so both are held weakly and checked again.
    after_frame_ = w_.timers().single_shot(0, [c, model, chatKey] {
      if (c) c->setUnreadChatMessageCount(0);
      if (model) (void)model->showChatPage(chatKey);
    });
  }
  if (setTitle)
    setTitle(ui_core::getWindowNameWithId(client->peerId, w_.displayAppName(), ui_core::WindowType::Main));
  if (files_) files_->updateCurrentClientId(id);
}

// The future tells whether the close went ahead. With fewer than two tabs, or with the option set
// to "N", it closes at once and is already finished; otherwise it finishes with the dialog's
// answer.
QFuture<bool> ConnectionManagerState::handleWindowCloseButton() {
  auto close_now = [this] {
    if (closeWindow) closeWindow();
    return QtFuture::makeReadyFuture(true);
  };
  if (server_.tabController().length() < 2) return close_now();
  if (w_.localOption(QStringLiteral("enable-confirm-closing-tabs")) == QLatin1String("N")) return close_now();
  QPointer<ConnectionManagerState> self(this);
  // The dialog can outlive this object, so the answer closes the window only while the object
  // still exists.
  return ui_core::closeConfirmDialog(w_).then(QtFuture::Launch::Sync, [self](bool ok) {
    if (ok && self && self->closeWindow) self->closeWindow();
    return ok;
  });
}

void ConnectionManagerState::setWidth(double width) {
  const CmLayout l = cm_layout(width);
  // Dragging the window's edge can report many widths; the signal goes out only if the split
  // really differs.
  if (l == layout_) return;
  layout_ = l;
  emit layoutChanged();
}

void ConnectionManagerState::toggleSidePage() {
  side_open_ = !side_open_;
  emit sidePageChanged();
  if (resizeWindow) resizeWindow(side_open_ ? kOpenWidth : kCardWidth);
}

// Unlike the signal, the resize is requested even if the side page is already in the wanted state,
// which brings a window of another width back to the open or card width.
void ConnectionManagerState::setSidePageOpen(bool open) {
  if (open != side_open_) {
    side_open_ = open;
    emit sidePageChanged();
  }
  if (resizeWindow) resizeWindow(side_open_ ? kOpenWidth : kCardWidth);
}

// Decides both block flags again, unless remote modification is allowed now; the permission is
// asked afresh on each call.
void ConnectionManagerState::resumed() {
  if (allowRemote && allowRemote()) return;
  (void)w_.shouldBeBlocked(*mainBlock_);
  (void)w_.shouldBeBlocked(*sidePageBlock_);
}

// Order matters here. The QML types, click guard and state object come first because the callbacks
// and cards use them. The callbacks follow, and the client list is requested last, since listing
// clients can call for cards through buildConnectionCard.
DesktopServerPage::DesktopServerPage(ui_core::WindowContext& w, ui_models::ServerModel& server,
                                     ui_models::CmFileModel* files)
    : w_(w), server_(server), files_(files), product_(w.product()) {
  register_cm_module();
  guard_ = std::make_unique<ClickGuard>(w);
  state_ = std::make_unique<ConnectionManagerState>(w, server, files);
  state_->closeWindow = [this] { closeWindow(); };
  state_->setTitle = [this](const QString& t) {
    if (setTitle) setTitle(t);
  };
  state_->resizeWindow = [this](double width) {
    if (resizeWindow) resizeWindow(width);
  };
  if (files_) files_->sidePageShown = [this] { return state_ && state_->sidePageOpen(); };

  ui_core::DesktopTabOptions o;
  o.showMaximize = false;
  o.maxLabelWidth = 100;
  o.selectedBorderColor = QColor::fromRgba(0xFF0071FF);
  // The tab's label shows the client's name, its number on hover and its unread count.
  o.labelModel = [this](const QString& key) -> QObject* {
    bool ok = false;
    const int id = key.toInt(&ok);
    return ok ? server_.clients().find(id) : nullptr;
  };
  ui_core::DesktopTabController& tabs = server.tabController();
  tabs.onSelected = [this](const QString& key) {
    if (state_) state_->selectHandler(key);
  };
  // Cards are dropped before the tab count is checked. Removing the last tab closes the window,
  // and with it the process.
  tabs.onRemoved = [this](int, const QString&) {
    sync_cards();
    if (server_.tabController().length() == 0) closeWindow();
  };
  tab_ = std::make_unique<ui_core::DesktopTab>(w, tabs, std::move(o));
  connect(&tabs, &ui_core::DesktopTabController::changed, this, [this] {
    sync_cards();
    emit clientsChanged();
  });
  // The view's client properties depend on the server model, the client list and the tabs, so a
  // change in any of the three is announced as clientsChanged.
  connect(&server, &ui_models::ServerModel::changed, this, &DesktopServerPage::clientsChanged);
  connect(&server.clients(), &ui_models::ClientList::lengthChanged, this, &DesktopServerPage::clientsChanged);
  server.cm.buildConnectionCard = [this](ui_models::Client& c) { return build_card(c); };
  server.cm.minimize = [this] {
    if (minimize) minimize();
  };
  server.cm.close = [this] { closeWindow(); };
  hookChat();
  // Back in front, the blocks are decided again: the pointer may have changed hands.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive && state_) state_->resumed();
  });
  // The core's events reach the window's container, and through it the server model.
  server.updateEventListener();
  // The body's start: the clients as the core lists them now.
  (void)server.updateClientState();
}

// The callbacks capture this page, while the server, tabs and chat live on, so they are cleared
// before anything they use goes away. The tab view goes before the cards it shows. Clearing the
// cards here also deletes their items before QObject would delete them as children of the page.
DesktopServerPage::~DesktopServerPage() {
  unhookChat();
  server_.cm.buildConnectionCard = nullptr;
  server_.cm.minimize = nullptr;
  server_.cm.close = nullptr;
  ui_core::DesktopTabController& tabs = server_.tabController();
  tabs.onSelected = nullptr;
  tabs.onRemoved = nullptr;
  if (files_) files_->sidePageShown = nullptr;
  tab_.reset();
  cards_.clear();
}

// Connects the chat model to this window's clients, tabs and side page. If the window's container
// is not the expected FFI type it returns early: chat_ stays null, there is no chat page, and
// cards toggle the side page directly.
void DesktopServerPage::hookChat() {
  auto* global = dynamic_cast<ui_models::FFI*>(w_.globalFFI());
  if (!global) return;
  ui_models::ChatModel& chat = *global->chatModel();
  chat_ = &chat;
  state_->chat = &chat;
  chat.isConnectionManager = true;
  chat.runsCmWindow = true;
  QPointer<ui_models::ServerModel> server(&server_);
  auto find = [server](std::int64_t id) -> ui_models::Client* {
    // Chat ids have 64 bits and client ids 32. Without the range check 4294967303 would be cut
    // down to 7 and reach the wrong client.
    return server && id >= INT32_MIN && id <= INT32_MAX ? server->clients().find(static_cast<std::int32_t>(id))
                                                        : nullptr;
  };
  chat.cm.clients = [server] {
    std::vector<ui_models::ChatClient> out;
    if (server)
      for (const auto& c : server->clients()) out.push_back({c->id, c->peerId, c->name, c->disconnected});
    return out;
  };
  chat.cm.jumpTo = [server](std::int64_t id) {
    if (server && id >= INT32_MIN && id <= INT32_MAX) server->jumpTo(static_cast<int>(id));
  };
  chat.cm.selectedTabKey = [server] {
    const ui_core::TabInfo* t = server ? server->tabController().selectedTab() : nullptr;
    return t ? t->key : QString();
  };
  chat.cm.addUnread = [find](std::int64_t id) {
    if (ui_models::Client* c = find(id)) c->setUnreadChatMessageCount(c->unreadChatMessageCount() + 1);
  };
  chat.cm.clearUnread = [find](std::int64_t id) {
    if (ui_models::Client* c = find(id)) c->setUnreadChatMessageCount(0);
  };
  QPointer<DesktopServerPage> self(this);
  chat.cm.showAndResize = [self](QSize size) {
    // The chat asks for a size, but only its width counts: anything above the card's width opens
    // the side page, and the card's width or less closes it.
    if (self && self->state_) self->state_->setSidePageOpen(size.width() > kCardWidth);
    return QtFuture::makeReadyFuture();
  };
  chat.cm.showCmWindow = [server] {
    if (server && server->cm.showCmWindow) server->cm.showCmWindow();
    return QtFuture::makeReadyFuture();
  };
  chat.windowHooks.windowOnTop = [server](bool) {
    if (server && server->cm.windowOnTop) server->cm.windowOnTop();
  };
  QPointer<ui_models::ChatModel> model(&chat);
  server_.cm.updateConnIdOfKey = [model](const QString& peer, std::int32_t id) {
    if (model) model->updateConnIdOfKey(ui_models::MessageKey{peer, id});
  };
  chatPage_ = std::make_unique<ui_remote::ChatPage>(w_, chat, ui_remote::ChatPageType::desktopCM);
  // A client that leaves makes its page read-only.
  connect(&server_, &ui_models::ServerModel::changed, chatPage_.get(), &ui_remote::ChatPage::refresh);
}

// The chat page goes first, as it works on the chat model whose hooks are emptied below. If
// hookChat returned early, chat_ is null and there are no chat hooks to clear.
void DesktopServerPage::unhookChat() {
  chatPage_.reset();
  server_.cm.updateConnIdOfKey = nullptr;
  if (!chat_) return;
  chat_->cm = {};
  chat_->windowHooks = {};
  chat_->isConnectionManager = false;
  chat_->runsCmWindow = false;
}

QObject* DesktopServerPage::chatObject() { return chatPage_.get(); }

QObject* DesktopServerPage::serverObject() { return &server_; }
QObject* DesktopServerPage::filesObject() { return files_; }

bool DesktopServerPage::hasClients() const { return !server_.clients().empty(); }

QString DesktopServerPage::waitingText() const { return w_.translate(QStringLiteral("Waiting")); }

QString DesktopServerPage::noTransfersText() const {
  return w_.translate(QStringLiteral("No transfers in progress"));
}

QString DesktopServerPage::actionLabel(int action) const {
  switch (static_cast<ui_models::CmFileAction>(action)) {
    case ui_models::CmFileAction::remoteToLocal:
      return w_.translate(QStringLiteral("Send"));
    case ui_models::CmFileAction::localToRemote:
      return w_.translate(QStringLiteral("Receive"));
    case ui_models::CmFileAction::remove:
      return w_.translate(QStringLiteral("Delete"));
    case ui_models::CmFileAction::createDir:
      return w_.translate(QStringLiteral("Create Folder"));
    case ui_models::CmFileAction::rename:
      return w_.translate(QStringLiteral("Rename"));
    case ui_models::CmFileAction::none:
      // none, or a number matching no case, ends in an empty label.
      break;
  }
  return {};
}

QString DesktopServerPage::logTotal(double bytes) const {
  return w_.translate(QStringLiteral("Total")) + QLatin1Char(' ') + ui_core::readable_file_size(bytes);
}

QString DesktopServerPage::logSpeed(double bytesPerSecond) const {
  // A negative speed is shown as zero.
  return w_.translate(QStringLiteral("Speed")) + QLatin1Char(' ') +
         ui_core::readable_file_size(std::max(0.0, bytesPerSecond)) + QStringLiteral("/s");
}

// Fills a temporary log row with just the state and error text, so that the wording comes from the
// row's own display rule. If the window is gone, the text stays untranslated.
QString DesktopServerPage::logStatus(int state, const QString& errorText) const {
  ui_models::CmFileLog row;
  row.state = static_cast<ui_models::JobState>(state);
  row.errorText = errorText;
  QPointer<ui_core::WindowContext> win(&w_);
  return row.display([win](const QString& t) { return win ? win->translate(t) : t; });
}

// Entries whose client has been deleted are skipped, and an id without a card gives null.
CmCardModel* DesktopServerPage::card(std::int32_t id) const {
  for (const Card& c : cards_)
    if (c.client && c.client->id == id) return c.model.get();
  return nullptr;
}

// Builds a client's card model and its QML item and returns the item, which is to become the page
// of the client's tab. The pair is kept in cards_, and sync_cards recognises a live card by
// finding its item among the tabs. If the QML does not load, the errors are logged, null is
// returned and the model is dropped with the local card.
QObject* DesktopServerPage::build_card(ui_models::Client& client) {
  CardEnv env;
  QPointer<ui_core::WindowContext> win(&w_);
  // The callbacks cope with a missing window or core: elevation is then refused, an option reads
  // as empty and the privacy modes as an empty JSON list.
  env.canElevate = [win] { return win && win->ffi().impl() && win->ffi().impl()->cmCanElevate(); };
  env.buildinOption = [win](const QString& key) {
    return win && win->ffi().impl() ? win->ffi().impl()->mainGetBuildinOption(key) : QString();
  };
  env.privacyModeImpls = [win] {
    return win && win->ffi().impl() ? win->ffi().impl()->mainSupportedPrivacyModeImpls() : QStringLiteral("[]");
  };
  Card card;
  card.client = &client;
  card.model = std::make_unique<CmCardModel>(w_, server_, client, *guard_, std::move(env));
  card.model->minimize = [this] {
    if (minimize) minimize();
  };
  card.model->closeWindow = [this] { closeWindow(); };
  // The file log of a file transfer, the chat of any other connection.
  QPointer<ui_models::Client> cardClient(&client);
  card.model->toggleSidePage = [this, cardClient] {
    // Without a chat model, or once the client is gone, the side page is toggled directly instead
    // of through the chat model.
    if (!chat_ || !cardClient) return state_->toggleSidePage();
    if (cardClient->isFileTransfer)
      (void)chat_->toggleCMFilePage();
    else
      (void)chat_->toggleCMChatPage(ui_models::MessageKey{cardClient->peerId, cardClient->id});
  };
  card.model->noAudioInput = [this] {
    ui_core::MsgBoxArgs a;
    a.type = QStringLiteral("custom-nocancel-info");
    a.title = QStringLiteral("Prompt");
    a.text = QStringLiteral("no_audio_input_device_tip");
    if (w_.globalFFI() && w_.globalFFI()->dialogManager) ui_core::msgBox(w_, *w_.globalFFI()->dialogManager, a);
  };
  QQmlComponent c(&w_.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Cm/CmConnectionCard.qml")));
  QObject* o = c.isReady() ? c.createWithInitialProperties(
                                 {{QStringLiteral("card"), QVariant::fromValue<QObject*>(card.model.get())},
                                  {QStringLiteral("page"), QVariant::fromValue<QObject*>(this)}})
                           : nullptr;
  auto* item = qobject_cast<QQuickItem*>(o);
  if (!item) {
    for (const auto& e : c.errors()) JVQ_ERROR(kLogTarget, "{}", e.toString().toStdString());
    delete o;
    return nullptr;
  }
  // Keeps the QML engine's garbage collector from deleting an item that cards_ owns.
  QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
  // Owned here; a page with a parent is left to its owner by the tab list.
  item->setParent(this);
  card.item.reset(item);
  QPointer<DesktopServerPage> self(this);
  // Selection waits for the next frame, so it does not run while the card is still being built and
  // has not been returned to the caller. The key is copied, and selectHandler looks the client up
  // again in case it has left by then.
  card.first_frame = w_.timers().single_shot(0, [self, key = QString::number(client.id)] {
    if (self && self->state_) self->state_->selectHandler(key);
  });
  cards_.push_back(std::move(card));
  return item;
}

// Drops the cards whose client is gone or whose item is no longer the page of a tab. It runs on
// tab removals and on other tab changes; a second run finds nothing left to drop.
void DesktopServerPage::sync_cards() {
  // A card lives with its tab: one whose client left the list goes.
  const auto& tabs = server_.tabController().tabs();
  auto gone = [&](const Card& c) {
    if (!c.client) return true;
    for (const auto& t : tabs)
      if (t.page == c.item.get()) return false;
    return true;
  };
  for (Card& c : cards_) {
    if (!gone(c)) continue;
    // The change may come from within one of the card's own actions: it goes later.
    c.first_frame.reset();
    // The view before the model it reads.
    if (c.item) c.item.release()->deleteLater();
    // Deferred deletions are handled in the order they were posted, so the item posted above goes
    // first. Releasing the model also leaves it null, which marks the entry for the erase below.
    if (c.model) c.model.release()->deleteLater();
  }
  std::erase_if(cards_, [](const Card& c) { return !c.model; });
}

void DesktopServerPage::closeButton() {
  if (closing_) return;
  (void)state_->handleWindowCloseButton();
}

void DesktopServerPage::closeWindow() { (void)onWindowClose(); }

void DesktopServerPage::startDragging() {
  if (dragWindow) dragWindow();
}

// Pointer movement shows that someone is using the window, so a pending timer that would minimise
// it is cancelled. With none pending, the call costs only the check.
void DesktopServerPage::pointerActivity() {
  if (!server_.cmHiddenTimerPending()) return;
  server_.cancelCmHiddenTimer();
  JVQ_DEBUG(kLogTarget, "CM hidden timer has been canceled");
}

// Closes all sessions and the window's container, then ends the process once both are done.
// Further calls return the stored future, so the process is not ended twice.
QFuture<void> DesktopServerPage::onWindowClose() {
  if (closing_) return closed_;
  // Set before closeAll, because removing the last tab calls closeWindow, which leads back here.
  closing_ = true;
  JVQ_INFO(kLogTarget, "closing the connection manager");
  QFuture<void> all = server_.closeAll(true);
  QFuture<void> ffi = QtFuture::makeReadyFuture();
  if (auto* global = dynamic_cast<ui_models::FFI*>(w_.globalFFI())) ffi = global->close();
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  closed_ = promise->future();
  // Counts the two steps still open. Each takes one off whether it succeeds or fails, so an error
  // in one cannot keep the process alive: 2 becomes 1 after the first, and 0 after the second ends
  // it.
  auto left = std::make_shared<int>(2);
  QPointer<DesktopServerPage> self(this);
  QPointer<ui_core::WindowContext> win(&w_);
  auto one = [left, promise, self, win] {
    if (--*left != 0) return;
    // The process ends whatever the steps met.
    JVQ_INFO(kLogTarget, "connection manager closed; ending the process");
    // The page's own terminate callback takes precedence, as in the tests, which count the calls.
    // Otherwise the window's utility ends the process.
    if (self && self->terminate)
      self->terminate();
    else if (win)
      win->windowUtil().terminate();
    promise->finish();
  };
  for (QFuture<void> f : {all, ffi}) bridge::when_done(f, this, one, [one](const std::exception& e) {
      JVQ_DEBUG(kLogTarget, "closing: {}", e.what());
      one();
    });
  return closed_;
}

}  // namespace ui_cm

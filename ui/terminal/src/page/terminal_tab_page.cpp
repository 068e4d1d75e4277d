/*
 * Runs a terminal window: window arguments, shortcuts, menu picks and restored sessions become
 * tabs keyed by peer and terminal id, whose page, view and connection arguments are held in
 * pages_. A new tab is built by createTerminalTab, added to the tab controller and shown from a
 * timer. In the other direction the controller's change signal leads to sync, which takes pages
 * without a tab out of pages_ and destroys them later. Closing deals with the remote terminal
 * first, ending it or leaving it running by the session's persistent option. Blocked clipboard
 * writes go through the coordinator to one notice, whose buttons finish or drop them.
 */
#include "ui_terminal/terminal_tab_page.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "model/model_log.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/option_keys.hpp"
#include "ui_core/window_context.hpp"
#include "ui_models/session.hpp"
#include "ui_models/tab_close.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_terminal/terminal_connections.hpp"
#include "ui_terminal/terminal_model.hpp"
#include "ui_terminal/terminal_module.hpp"
#include "ui_terminal/terminal_view.hpp"

namespace ui_terminal {

namespace tab_page_rules {

constexpr std::string_view kTabLog = kModelLog;

std::string std_text(const QString& s) { return s.toStdString(); }

QFuture<void> done_now() { return QtFuture::makeReadyFuture(); }

// A window argument's optional values: a wrong kind counts as absent.
std::optional<QString> arg_text(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}
std::optional<bool> arg_bool(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  return v.isBool() ? std::optional<bool>(v.toBool()) : std::nullopt;
}
// A terminal id: a whole number from 1 to 2^31 - 1.
std::optional<int> arg_terminal_id(const QJsonValue& v) {
  // JSON numbers arrive as doubles, so range and wholeness are tested before the cast: 3 passes,
  // while 2.5, 0 and the text "3" give nothing.
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  if (d != std::trunc(d) || d < 1 || d > static_cast<double>(kMaxTerminalId)) return std::nullopt;
  return static_cast<int>(d);
}

}  // namespace tab_page_rules

using namespace tab_page_rules;

QString terminalTabKey(const QString& peer, int terminalId) { return peer + u'_' + QString::number(terminalId); }

std::optional<TerminalTabKey> parseTerminalTabKey(const QString& key) {
  // The last underscore separates the two parts, so a peer id may itself contain some: "a_b_3"
  // gives peer "a_b" and terminal 3. A key such as "_3" has an empty peer and is refused.
  const qsizetype at = key.lastIndexOf(u'_');
  if (at <= 0) {
    JVQ_WARN(kTabLog, "[TerminalTabPage] Invalid tabKey format: {}", std_text(key));
    return std::nullopt;
  }
  bool ok = false;
  const int id = key.mid(at + 1).toInt(&ok, 10);
  if (!ok) {
    JVQ_WARN(kTabLog, "[TerminalTabPage] Invalid terminalId in tabKey: {}", std_text(key));
    return std::nullopt;
  }
  return TerminalTabKey{key.left(at), id};
}

// Shortcuts need both Ctrl and Shift, or Alt for the arrows. Plain Ctrl combinations give no
// action, which leaves them to the shell.
TerminalShortcutKey terminalShortcutOf(int key, Qt::KeyboardModifiers modifiers) {
  const bool command = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
  if (command) {
    if (key == Qt::Key_T) return {TerminalShortcut::newTab};
    if (key == Qt::Key_W) return {TerminalShortcut::closeTab};
    // The index counts from 0, so Ctrl+Shift+3 gives 2. The same press may be reported as the
    // number sign, found at position 2 of the table below, so that table has to stay in digit
    // order.
    if (key >= Qt::Key_1 && key <= Qt::Key_9) return {TerminalShortcut::selectTab, key - Qt::Key_1};
    // Shift+1 to Shift+9 as most layouts name them.
    static constexpr int kShifted[] = {Qt::Key_Exclam,     Qt::Key_At,        Qt::Key_NumberSign,
                                       Qt::Key_Dollar,     Qt::Key_Percent,   Qt::Key_AsciiCircum,
                                       Qt::Key_Ampersand,  Qt::Key_Asterisk,  Qt::Key_ParenLeft};
    for (int i = 0; i < 9; ++i)
      if (key == kShifted[i]) return {TerminalShortcut::selectTab, i};
  }
  if (modifiers & Qt::AltModifier) {
    if (key == Qt::Key_Left) return {TerminalShortcut::previousTab};
    if (key == Qt::Key_Right) return {TerminalShortcut::nextTab};
  }
  return {};
}

TerminalChromeTheme vqkTerminalChromeTheme() {
  TerminalChromeTheme t{};
  t.scaffold = t.card = t.canvas = 0xFF16161E;
  t.divider = 0xFF232433;
  t.hover = 0xFF222334;
  // The order matters: chrome() pairs each colour with the name at the same index in
  // TabbarTheme::kNames.
  t.tabbar.colours = {0xFF7AA2F7, 0xFF565F89, 0xFFC0CAF5, 0xFF565F89, 0xFFA9B1D6,
                      0xFF565F89, 0xFF232433, 0xFF222334, 0xFF222334, 0xFF1F2030};
  t.border = 0xFF24253A;
  t.selectedTabBorder = 0xFF7AA2F7;
  return t;
}

TerminalTabPage::TerminalTabPage(ui_core::WindowContext& w, std::int64_t windowId, const QJsonObject& args,
                                 Hooks hooks, QObject* parent)
    : QObject(parent), w_(w), window_id_(windowId), hooks_(std::move(hooks)) {
  register_terminal_module();
  // The window owns the controller and this page keeps a plain pointer to it, which is why the
  // destructor has to take its handlers off again.
  w_.set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::terminal, w_.timers()));
  tabs_ = w_.tabs();
  ui_core::DesktopTabOptions options;
  options.selectedBorderColor = QColor::fromRgba(vqkTerminalChromeTheme().selectedTabBorder);
  options.tabMenuOpener = [this](const QString& key, QPointF position) { openTabMenu(key, position); };
  bar_ = std::make_unique<ui_core::DesktopTab>(w_, *tabs_, std::move(options));
  tabs_->onRemoved = [this](int, const QString& key) { onRemoved(key); };
  tabs_->onCloseWindow = [this] { (void)closeWindowFromConnection(); };
  connect(tabs_, &ui_core::DesktopTabController::changed, this, &TerminalTabPage::sync);
  connect(&coordinator_, &TerminalClipboardNoticeCoordinator::changed, this, &TerminalTabPage::updateNotice);
  // Comes last so that the first tab is added with the handlers already in place. Without a usable
  // peer the page still exists, with no tabs.
  if (!addFromArgs(args)) JVQ_WARN(kTabLog, "[TerminalTabPage] The window's arguments name no peer");
}

// Everything that could call back into this page is cut off before the pages go: the key filter,
// the notice, the pending timers and the controller's handlers.
TerminalTabPage::~TerminalTabPage() {
  if (filtered_) filtered_->removeEventFilter(this);
  coordinator_.clear();
  if (close_notice_) {
    // Moved out first, because closing the notice runs a handler that resets close_notice_, and
    // that must not destroy the function being called.
    auto close = std::move(close_notice_);
    close();
  }
  restore_steps_.clear();
  first_frames_.clear();
  close_all_wait_.reset();
  // The controller belongs to the window, so it may still change or remove tabs after this page
  // has gone; nothing of it may point here by then.
  disconnect(tabs_, nullptr, this, nullptr);
  tabs_->onRemoved = nullptr;
  tabs_->onCloseWindow = nullptr;
  bar_.reset();
  // Each view lets go of its terminal before its page (and model) goes.
  pages_.clear();
}

QVariantMap TerminalTabPage::chrome() const {
  const TerminalChromeTheme t = vqkTerminalChromeTheme();
  QVariantMap tabbar;
  for (int i = 0; i < ui_core::TabbarTheme::kCount; ++i)
    tabbar.insert(QString::fromLatin1(ui_core::TabbarTheme::kNames[i]), QColor::fromRgba(t.tabbar.colours[i]));
  return {{QStringLiteral("background"), QColor::fromRgba(t.scaffold)},
          {QStringLiteral("card"), QColor::fromRgba(t.card)},
          {QStringLiteral("divider"), QColor::fromRgba(t.divider)},
          {QStringLiteral("hover"), QColor::fromRgba(t.hover)},
          {QStringLiteral("border"), QColor::fromRgba(t.border)},
          {QStringLiteral("tabbar"), tabbar}};
}

TerminalPage* TerminalTabPage::page(const QString& key) const { return pages_.page(key); }

QQuickItem* TerminalTabPage::viewOf(const QString& key) const { return pages_.view(key); }

// Keeps the key filter on whichever window holds the root item. The item may have no window yet,
// or move to another one, so the filter is taken off the old window and put on the new one at each
// change.
void TerminalTabPage::attachView(QQuickItem* root) {
  root_ = root;
  if (!root) return;
  auto follow = [this] {
    QQuickWindow* window = root_ ? root_->window() : nullptr;
    if (window == filtered_) return;
    if (filtered_) filtered_->removeEventFilter(this);
    filtered_ = window;
    // The window's key events reach this filter before the focused terminal.
    if (window) window->installEventFilter(this);
  };
  connect(root, &QQuickItem::windowChanged, this, follow);
  // The signal reports later changes only, so a window that is already there is picked up by this
  // direct call.
  follow();
}

// Returning true ends the key press here; false lets it go on to the focused terminal, so
// handleKeyEvent's result decides who gets the key.
bool TerminalTabPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == filtered_)
    return handleKeyEvent(static_cast<const QKeyEvent&>(*event));
  return QObject::eventFilter(watched, event);
}

bool TerminalTabPage::handleKeyEvent(const QKeyEvent& event) {
  const TerminalShortcutKey s = terminalShortcutOf(event.key(), event.modifiers());
  const int n = tabs_->length(), selected = tabs_->selected();
  switch (s.action) {
    case TerminalShortcut::none:
      return false;
    case TerminalShortcut::newTab:
      addNewTerminalForCurrentPeer();
      return true;
    case TerminalShortcut::closeTab:
      // The last tab stays: the key goes on to the terminal.
      if (n <= 1 || selected >= n) return false;
      (void)closeTab(tabs_->tabs()[static_cast<std::size_t>(selected)].key);
      return true;
    // The key is consumed even at the first tab, where there is nowhere to go, so Alt+Left never
    // reaches the shell from here. Alt+Right does the same at the last tab.
    case TerminalShortcut::previousTab:
      if (selected > 0 && selected < n) tabs_->jumpTo(selected - 1);
      return true;
    case TerminalShortcut::nextTab:
      if (selected + 1 < n) tabs_->jumpTo(selected + 1);
      return true;
    case TerminalShortcut::selectTab:
      // With three tabs Ctrl+Shift+4 gives index 3, which names no tab, so the key is left for the
      // terminal.
      if (s.index >= n) return false;
      tabs_->jumpTo(s.index);
      return true;
  }
  return false;
}

// Builds a tab's page and view and stores them in pages_ under the tab's key; the caller then adds
// the returned TabInfo to the controller. The callbacks hold a weak pointer to this page, since
// the tab or model may call them late.
ui_core::TabInfo TerminalTabPage::createTerminalTab(const std::optional<QString>& connToken,
                                                    std::optional<bool> forceRelay,
                                                    std::optional<bool> isSharedPassword,
                                                    const std::optional<QString>& password, const QString& peer,
                                                    int terminalId) {
  const QString key = terminalTabKey(peer, terminalId);
  auto* impl = w_.ffi().impl();
  const QString alias = impl ? bridge::call_guarded(ui_abi::Op::mainGetPeerOptionSync,
                                                    [&] { return impl->mainGetPeerOptionSync(peer, QStringLiteral("alias")); })
                             : QString();
  ui_core::TabInfo tab;
  tab.key = key;
  // Without an alias the peer id itself is the name, so terminal 2 of peer "box" is labelled "box
  // #2".
  tab.label = (alias.isEmpty() ? peer : alias) + QStringLiteral(" #") + QString::number(terminalId);
  tab.selectedIcon = tab.unselectedIcon = QStringLiteral("code");
  tab.closable = true;
  QPointer<TerminalTabPage> self(this);
  tab.onClose = [self, key] {
    if (self) (void)self->closeTab(key);
  };

  const TerminalClipboardSource source{peer, key, terminalId};
  TerminalPage::Args a{.id = peer,
                       .password = password,
                       .isSharedPassword = isSharedPassword,
                       .forceRelay = forceRelay,
                       .connToken = connToken,
                       .terminalId = terminalId,
                       .tabKey = key};
  // Left unset when the settings rule out asking the user, so blocked writes of this tab raise no
  // notice.
  if (canHandleTerminalClipboardWriteRequest())
    a.onClipboardWriteBlocked = [self, source](const QString& text) {
      if (self) self->handleTerminalClipboardWriteBlocked(source, text);
    };
  a.onClipboardWriteSucceeded = [self, source](const QString&) {
    if (self) self->handleTerminalClipboardWriteSucceeded(source);
  };
  a.bus = hooks_.bus;
  Pages::Held held;
  // The page's constructor takes the session from the manager, so the count tested next already
  // includes this page; 1 means that no other tab shares the session.
  held.page = std::make_unique<TerminalPage>(w_, *tabs_, std::move(a));
  // A peer's first page made its session: the window's hooks go on it before any event.
  if (hooks_.prepareFfi && TerminalConnectionManager::of(w_).getTerminalCount(peer) == 1)
    hooks_.prepareFfi(held.page->ffi());
  held.view.reset(makeView(*held.page));
  // Kept so that addNewTerminal can open more terminals of this peer with the same password, token
  // and relay choice.
  held.extra = {password, isSharedPassword, forceRelay, connToken};
  // TabInfo gets a bare pointer while pages_ keeps the ownership. If the view could not be made,
  // the page stands in for it.
  tab.page = held.view ? static_cast<QObject*>(held.view.get()) : held.page.get();
  pages_.put(key, std::move(held));
  return tab;
}

// Creates the QML item and ties its inner terminal view to the page's model. The caller takes
// ownership of the result, which is null when the component or its view is missing.
QQuickItem* TerminalTabPage::makeView(TerminalPage& page) {
  register_terminal_module();
  QQmlComponent component(&w_.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Terminal/TerminalPageView.qml")));
  QObject* made = component.isReady() ? component.create() : nullptr;
  auto* item = qobject_cast<QQuickItem*>(made);
  auto* view = item ? item->findChild<TerminalView*>(QStringLiteral("terminalView")) : nullptr;
  if (!view) {
    JVQ_ERROR(kTabLog, "[TerminalTabPage] The terminal's view: {}", std_text(component.errorString()));
    // The component may have produced an object without the expected view, so it is deleted here;
    // deleting null does nothing.
    delete made;
    return nullptr;
  }
  TerminalModel& model = page.model();
  view->setServices(w_.timers(), w_.services().clipboard);
  view->attach(&model.terminal(), &model.terminalController());
  // View and model call each other, a drawn frame going one way and a request for a frame the
  // other, and either may go first. Weak pointers on both sides turn a late call into nothing.
  QPointer<TerminalModel> m(&model);
  QPointer<TerminalView> v(view);
  view->onFrame = [m] {
    if (m) m->viewFrame();
  };
  model.requestFrame = [v] {
    if (v) v->update();
  };
  connect(&page, &TerminalPage::focusRequested, view, [v] {
    if (v) v->forceActiveFocus();
  });
  return item;
}

// Returns false only when the arguments name no peer. A bad terminal id is logged and replaced by
// the next free number, and a tab that already exists is selected instead of made twice.
bool TerminalTabPage::addFromArgs(const QJsonObject& args) {
  const QJsonValue id = args.value(QLatin1String("id"));
  if (!id.isString() || id.toString().isEmpty()) return false;
  // A window whose tabs all went is kept hidden for the next terminal: that one starts it
  // afresh, closing its tabs as a new window would.
  if (tabs_->length() == 0) closing_all_ = false;
  const QString peer = id.toString();
  std::optional<int> terminalId;
  if (args.contains(QLatin1String("terminalId"))) {
    terminalId = arg_terminal_id(args.value(QLatin1String("terminalId")));
    if (!terminalId) JVQ_WARN(kTabLog, "[TerminalTabPage] \"terminalId\" is not a terminal id: the next one is used");
  }
  int tid;
  if (terminalId) {
    tid = *terminalId;
    // Ids handed out later stay clear of it.
    if (tid >= next_terminal_id_) next_terminal_id_ = tid + 1;
  } else {
    // One counter serves every peer in the window, so a number handed out for one peer is not
    // handed out again for another.
    tid = next_terminal_id_++;
  }
  if (tabs_->jumpToByKey(terminalTabKey(peer, tid))) return true;
  // The core reads the administrator request while it adds the peer's session; cleared
  // right after, so that later terminals are not administrators.
  const bool admin = args.value(QLatin1String("isTerminalAdmin")).toBool() &&
                     !TerminalConnectionManager::of(w_).hasConnection(peer);
  if (admin) setTerminalAdmin(QStringLiteral("Y"));
  ui_core::TabInfo tab = createTerminalTab(arg_text(args, "connToken"), arg_bool(args, "forceRelay"),
                                           arg_bool(args, "isSharedPassword"), arg_text(args, "password"), peer, tid);
  if (admin) setTerminalAdmin(QString());
  // createTerminalTab has put the page into pages_ by now, so the change signal of this call finds
  // it under the new key.
  tabs_->add(std::move(tab));
  showLater(terminalTabKey(peer, tid));
  return true;
}

// A failure is logged and not passed on, so the tab is still created when the variable could not
// be set.
void TerminalTabPage::setTerminalAdmin(const QString& value) {
  auto* impl = w_.ffi().impl();
  if (!impl) return;
  try {
    impl->mainSetEnv(QStringLiteral("IS_TERMINAL_ADMIN"), value);
  } catch (const std::exception& e) {
    JVQ_WARN(kTabLog, "[TerminalTabPage] IS_TERMINAL_ADMIN not set: {}", e.what());
  }
}

// A further terminal needs an open tab of the same peer, from which it borrows the connection
// arguments; without one the call does nothing. Restoring passes a fixed id, while the menu and
// the shortcut let the counter choose.
void TerminalTabPage::addNewTerminal(const QString& peer, std::optional<int> terminalId) {
  const Pages::Held* seed = nullptr;
  for (const ui_core::TabInfo& t : tabs_->tabs()) {
    const qsizetype at = t.key.lastIndexOf(u'_');
    if (at > 0 && t.key.left(at) == peer) {
      seed = pages_.find(t.key);
      break;
    }
  }
  if (!seed || !seed->page) return;
  int id;
  if (terminalId) {
    id = *terminalId;
    if (id >= next_terminal_id_) next_terminal_id_ = id + 1;
  } else {
    id = next_terminal_id_++;
  }
  if (tabs_->jumpToByKey(terminalTabKey(peer, id))) return;
  // A copy, because createTerminalTab adds to pages_, where the seed lives, while still using
  // these values.
  const Connection c = seed->extra;
  tabs_->add(createTerminalTab(c.connToken, c.forceRelay, c.isSharedPassword, c.password, peer, id));
  showLater(terminalTabKey(peer, id));
}

void TerminalTabPage::showLater(const QString& key) {
  QPointer<TerminalTabPage> self(this);
  // After the tab's first frame.
  first_frames_.push_back(w_.timers().single_shot(0, [self, key] {
    if (!self) return;
    if (TerminalPage* p = self->page(key)) p->shown();
  }));
}

void TerminalTabPage::addNewTerminalForCurrentPeer() {
  const ui_core::TabInfo* selected = tabs_->selectedTab();
  if (!selected) return;
  if (auto parsed = parseTerminalTabKey(selected->key)) addNewTerminal(parsed->peerId);
}

// Counts the tabs whose key has this peer before its last underscore and a number after it. It
// parses the keys itself, so odd keys are passed over without a warning in the log.
int TerminalTabPage::peerTabCount(const QString& peer) const {
  int n = 0;
  for (const ui_core::TabInfo& t : tabs_->tabs()) {
    const qsizetype at = t.key.lastIndexOf(u'_');
    bool ok = false;
    if (at > 0 && t.key.left(at) == peer) {
      (void)t.key.mid(at + 1).toInt(&ok, 10);
      // A bool adds 1 or 0, so a key whose end is not a number does not count.
      n += ok;
    }
  }
  return n;
}

bool TerminalTabPage::persistent(ui_models::FFI& session) {
  return bridge::call_guarded(ui_abi::Op::sessionGetToggleOptionSync, [&] {
    return session.impl().sessionGetToggleOptionSync(session.session(), kPersistentOption);
  });
}

// Asks through the audit dialog, lets the remote terminal close where needed, then removes the
// tab. The returned future finishes on every outcome, cancelling and errors included, so it does
// not tell whether the tab went.
QFuture<void> TerminalTabPage::closeTab(const QString& key) {
  // Closing the same key again while the first close still waits for the dialog or the peer
  // returns at once and starts nothing.
  if (!closing_tabs_.insert(key).second) return done_now();
  std::optional<int> count;
  // Taken before the dialog, with this tab included: closing one of two tabs gives 2, closing the
  // last gives 1. closeTerminalSessionIfNeeded uses the number to recognise a peer's last tab.
  if (auto parsed = parseTerminalTabKey(key)) count = peerTabCount(parsed->peerId);
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> answered = done->future();
  QPointer<TerminalTabPage> self(this);
  // Each way out has to come through here, or the key stays in closing_tabs_ and the tab could not
  // be closed again.
  auto finish = [self, key, done] {
    if (self) self->closing_tabs_.erase(key);
    done->finish();
  };
  QFuture<bool> audit;
  // Starting the dialog may throw before there is a future to attach handlers to, so this case is
  // caught separately from onFailed below.
  try {
    audit = ui_models::desktopTryShowTabAuditDialogCloseCancelled(w_, key, *tabs_);
  } catch (const std::exception& e) {
    JVQ_WARN(kTabLog, "[TerminalTabPage] Error closing tab {}: {}", std_text(key), e.what());
    finish();
    return answered;
  }
  audit
      .then(QtFuture::Launch::Sync,
            [self, key, count, finish](bool cancelled) {
              if (!self || cancelled) {
                finish();
                return;
              }
              QFuture<void> cleanup = self->closeTerminalSessionIfNeeded(key, count);
              on_finished(cleanup, [self, key, finish](const QString& error, bool) {
                if (!error.isEmpty())
                  JVQ_WARN(kTabLog, "[TerminalTabPage] Session cleanup failed for {}: {}", std_text(key), std_text(error));
                // The tab goes even after a failed cleanup, so an unreachable peer cannot keep it
                // open.
                if (self) {
                  emit self->sessionCleanupDone(key);
                  self->tabs_->closeBy(key);
                }
                finish();
              });
            })
      .onFailed([key, finish](const std::exception& e) {
        JVQ_WARN(kTabLog, "[TerminalTabPage] Error closing tab {}: {}", std_text(key), e.what());
        finish();
      });
  return answered;
}

// Closes the remote terminal unless the session is persistent and this close should leave it. With
// a persistent peer and two tabs, closing the first ends its terminal and closing the second
// leaves it running. An invalid key, a missing session or a missing model means there is nothing
// to close, and the future is ready at once.
QFuture<void> TerminalTabPage::closeTerminalSessionIfNeeded(const QString& key, std::optional<int> peerTabCount,
                                                            bool persistAll) {
  // A single close still waiting when the whole window closes is treated like the rest of the
  // window's tabs.
  if (closing_all_) persistAll = true;
  const auto parsed = parseTerminalTabKey(key);
  if (!parsed) return done_now();
  std::shared_ptr<ui_models::FFI> session = TerminalConnectionManager::of(w_).getExistingConnection(parsed->peerId);
  if (!session) return done_now();
  if (persistent(*session)) {
    // The last tab of a persistent peer, and every tab when the window closes, leave the
    // remote terminal running for a later restore.
    if (persistAll) return done_now();
    // Without a count from the caller the tabs are counted now. The parameter hides the method of
    // the same name, hence this->.
    if (peerTabCount.value_or(this->peerTabCount(parsed->peerId)) <= 1) return done_now();
  }
  auto* model = dynamic_cast<TerminalModel*>(session->terminalModel(parsed->terminalId));
  if (!model) return done_now();
  return model->closeTerminal();
}

// Starts all remote closes, removes the tabs without waiting, and returns a future that finishes
// when the last close has answered or after kCloseAllWaitMs, whichever comes first.
QFuture<void> TerminalTabPage::closeAllTabs() {
  // Stays set until addFromArgs adds a terminal to the emptied window.
  closing_all_ = true;
  std::vector<QString> keys;
  for (const ui_core::TabInfo& t : tabs_->tabs()) keys.push_back(t.key);
  coordinator_.clear();
  if (close_notice_) {
    auto close = close_notice_;
    close();
  }
  // The remote closes start while the tabs' models are still there; the tabs then go at
  // once.
  struct Batch {
    QPromise<void> promise;
    int left = 0;
    bool finished = false;
    // Both the last answer and the timeout may get here, and a promise is to be finished once, so
    // the second call does nothing.
    void finish() {
      if (finished) return;
      finished = true;
      promise.finish();
    }
  };
  auto batch = std::make_shared<Batch>();
  batch->promise.start();
  QFuture<void> answered = batch->promise.future();
  std::vector<std::pair<QString, QFuture<void>>> started;
  // Tabs whose own close is under way are left out, so their terminals are not closed twice. The
  // keys were copied first, because the tab list is emptied below.
  for (const QString& key : keys)
    if (!closing_tabs_.count(key)) started.emplace_back(key, closeTerminalSessionIfNeeded(key, std::nullopt, true));
  tabs_->clear();
  if (started.empty()) {
    batch->finish();
    return answered;
  }
  // Set before any callback is attached, so that a callback which runs at once counts down from
  // the full number and cannot end the batch early.
  batch->left = static_cast<int>(started.size());
  for (auto& [key, f] : started)
    on_finished(f, [batch, key](const QString& error, bool) {
      if (!error.isEmpty())
        JVQ_WARN(kTabLog, "[TerminalTabPage] Session cleanup failed for {}: {}", std_text(key), std_text(error));
      if (--batch->left == 0) batch->finish();
    });
  // No timer is needed if every close had answered by now. A slow peer otherwise holds the window
  // back for the limited wait at most.
  if (!batch->finished)
    close_all_wait_ = w_.timers().single_shot(kCloseAllWaitMs, [batch] {
      if (batch->finished) return;
      JVQ_WARN(kTabLog, "[TerminalTabPage] Session cleanup timed out for batch close");
      batch->finish();
    });
  return answered;
}

QFuture<void> TerminalTabPage::closeWindowFromConnection() {
  QPointer<TerminalTabPage> self(this);
  QFuture<void> all = closeAllTabs();
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // The window's hook runs whether or not the closes reported an error, and the returned future
  // finishes even if this page has gone.
  on_finished(all, [self, done](const QString&, bool) {
    if (self && self->hooks_.closeWindow) self->hooks_.closeWindow();
    done->finish();
  });
  return done->future();
}

// The result tells whether the window may close: false when the user cancels or declines, true
// once closeAllTabs has finished. One tab gets its audit dialog, several get a confirmation if
// that option is on, and an empty window goes ahead without a question.
QFuture<bool> TerminalTabPage::handleWindowCloseButton() {
  QPointer<TerminalTabPage> self(this);
  auto closeAll = [self] {
    if (!self) return QtFuture::makeReadyFuture(true);
    return self->closeAllTabs().then([] { return true; });
  };
  const int n = tabs_->length();
  if (n == 1)
    return ui_models::desktopTryShowTabAuditDialogCloseCancelled(w_, tabs_->tabs().front().key, *tabs_)
        .then(QtFuture::Launch::Sync, [closeAll](bool cancelled) { return cancelled ? QtFuture::makeReadyFuture(false) : closeAll(); })
        .unwrap();
  // This also takes in the empty window, so the tab list is read above only when it has exactly
  // one entry.
  if (n < 1 || !w_.localFlag(ui_core::local_keys::kEnableConfirmClosingTabs)) return closeAll();
  return ui_core::closeConfirmDialog(w_)
      .then(QtFuture::Launch::Sync, [closeAll](bool agreed) { return agreed ? closeAll() : QtFuture::makeReadyFuture(false); })
      .unwrap();
}

// Takes JSON text with a peer id and a list of terminal ids, and opens tabs for those not open
// yet. With tab 1 open and the ids 3, 1, 3, 2, sorting and removing repeats gives 1, 2, 3, and the
// tabs added are 2 and 3.
void TerminalTabPage::restoreSessions(const QJsonValue& arg) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(arg.toString().toUtf8(), &error);
  if (!arg.isString() || error.error != QJsonParseError::NoError || !doc.isObject()) {
    JVQ_WARN(kTabLog, "Error parsing JSON arguments in _restoreSessions: {}",
             arg.isString() ? std_text(error.errorString()) : std::string("not a JSON text"));
    return;
  }
  const QJsonObject o = doc.object();
  std::vector<int> ids;
  for (const QJsonValue& v : o.value(QLatin1String("persistent_sessions")).toArray())
    if (auto id = arg_terminal_id(v)) ids.push_back(*id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  QString peer = o.value(QLatin1String("peer_id")).toString();
  // Text that names no peer is taken to mean the peer of the selected tab.
  if (peer.isEmpty()) {
    const ui_core::TabInfo* selected = tabs_->selectedTab();
    if (!selected) {
      JVQ_INFO(kTabLog, "[TerminalTabPage] Skip restore: no selected tab");
      return;
    }
    auto parsed = parseTerminalTabKey(selected->key);
    if (!parsed) return;
    peer = parsed->peerId;
  }
  std::set<int> open;
  for (const ui_core::TabInfo& t : tabs_->tabs()) {
    const qsizetype at = t.key.lastIndexOf(u'_');
    if (at <= 0 || t.key.left(at) != peer) continue;
    if (auto parsed = parseTerminalTabKey(t.key)) open.insert(parsed->terminalId);
  }
  // addNewTerminal copies its connection arguments from an open tab of the peer, so without one
  // nothing could be restored.
  if (open.empty()) {
    JVQ_INFO(kTabLog, "[TerminalTabPage] Skip restore: no seed tab for peer {}", std_text(peer));
    return;
  }
  std::vector<int> missing;
  // insert reports true only for an id that was not in the set, which passes over the open ones.
  for (int id : ids)
    if (open.insert(id).second) missing.push_back(id);
  // The ids are in ascending order, so the lowest ones are kept when there are too many.
  if (static_cast<int>(missing.size()) > kMaxRestoredTerminals) missing.resize(kMaxRestoredTerminals);
  restoreNext(peer, std::move(missing));
}

// Opens the first id now and leaves the rest to a timer that calls this again, so tabs appear
// kRestoreStepMs apart. Clearing restore_steps_ in the destructor stops the chain.
void TerminalTabPage::restoreNext(const QString& peer, std::vector<int> ids) {
  if (ids.empty()) return;
  const int id = ids.front();
  ids.erase(ids.begin());
  addNewTerminal(peer, id);
  if (ids.empty()) return;
  QPointer<TerminalTabPage> self(this);
  restore_steps_.push_back(w_.timers().single_shot(kRestoreStepMs, [self, peer, ids] {
    if (self) self->restoreNext(peer, ids);
  }));
}

// Brings pages_ in line with the controller after a change: entries that no longer have a tab are
// taken out now and destroyed on a later turn of the event loop.
void TerminalTabPage::sync() {
  std::vector<Pages::Held> gone = pages_.takeGone(tabs_->tabs());
  if (gone.empty()) return;
  // Later: the removal may come from inside a page's own callback. The view goes first.
  auto doomed = std::make_shared<std::vector<Pages::Held>>(std::move(gone));
  // The item lives on until the queued call runs, so it is hidden now to keep a closed tab's
  // terminal from being seen.
  for (Pages::Held& h : *doomed)
    if (h.view) h.view->setVisible(false);
  QMetaObject::invokeMethod(
      this,
      [doomed] {
        // All views are destroyed before any page, because each view is attached to the terminal
        // that its page's model owns.
        for (Pages::Held& h : *doomed) h.view.reset();
        doomed->clear();
      },
      Qt::QueuedConnection);
}

void TerminalTabPage::onRemoved(const QString& key) {
  // The notice asks about one tab's write, so it closes when that tab goes and stays when another
  // does.
  if (const auto& r = coordinator_.request(); r && r->source.tabKey == key) closeTerminalClipboardNotice();
  if (tabs_->length() == 0 && hooks_.closeWindow) hooks_.closeWindow();
}

// The tab menu.

ui_remote::MenuEntries TerminalTabPage::tabMenuEntries(const QString& key) {
  const auto parsed = parseTerminalTabKey(key);
  if (!parsed) return {};
  const QString peer = parsed->peerId;
  QPointer<TerminalTabPage> self(this);
  ui_remote::MenuEntries entries;
  ui_remote::MenuEntryBase::Options dismiss;
  dismiss.dismissOnClicked = true;
  entries.push_back(ui_remote::MenuEntryButton::text(
      w_.translate(QStringLiteral("New tab")),
      [self, peer] {
        if (!self) return;
        self->addNewTerminal(peer);
        self->w_.toasts().closeAll();
      },
      dismiss));
  entries.push_back(std::make_shared<ui_remote::MenuEntryDivider>());
  QPointer<ui_core::WindowContext> w(&w_);
  // The session is looked up at each use instead of being captured, so an open menu does not keep
  // a closed session alive and finds none if it has gone.
  auto session = [w, peer]() -> std::shared_ptr<ui_models::FFI> {
    if (!w) return nullptr;
    return w->registry().find<ui_models::FFI>(ui_models::FFI::tag(ui_models::ConnType::terminal, peer)).value_or(nullptr);
  };
  entries.push_back(std::make_shared<ui_remote::MenuEntrySwitch>(
      [session]() -> QFuture<bool> {
        auto s = session();
        if (!s) return QtFuture::makeReadyFuture(false);
        return QtFuture::makeReadyFuture(bridge::call_guarded(ui_abi::Op::sessionGetToggleOptionSync, [&] {
          return s->impl().sessionGetToggleOptionSync(s->session(), kPersistentOption);
        }));
      },
      [session](bool) -> QFuture<void> {
        auto s = session();
        if (!s) return done_now();
        // The switch's new value is not used, because the call flips the stored option by itself.
        return s->impl().sessionToggleOption(s->session(), kPersistentOption);
      },
      w_.translate(QStringLiteral("Keep terminal sessions on disconnect"))));
  return entries;
}

// An invalid key gives no entries, and then no menu opens.
void TerminalTabPage::openTabMenu(const QString& key, QPointF position) {
  if (!root_) return;
  ui_remote::MenuEntries entries = tabMenuEntries(key);
  if (entries.empty()) return;
  ui_remote::MenuConfig config;
  config.dividerHeight = 3;
  config.product = w_.product();
  (void)ui_remote::showMenuAt(*root_, entries, config, position,
                              w_.product() ? ui_remote::productMenuOptions(w_.theme().dark())
                                           : ui_remote::classicMenuOptions());
}

// The clipboard consent.

bool TerminalTabPage::canConfigureTerminalClipboardPermission() {
  auto* impl = w_.ffi().impl();
  // Without a core this counts as not disabled, so the decision rests on whether the option is
  // fixed.
  const bool disabled =
      impl && bridge::call_guarded(ui_abi::Op::isDisableSettings, [&] { return impl->isDisableSettings(); });
  return !disabled && !w_.isOptionFixed(kClipboardOption);
}

bool TerminalTabPage::canHandleTerminalClipboardWriteRequest() {
  // The namespace is spelled out because this method hides the free function of the same name,
  // which takes the decision from the two values.
  return ui_terminal::canHandleTerminalClipboardWriteRequest(canConfigureTerminalClipboardPermission(),
                                                             w_.localOption(kClipboardOption));
}

// Tells whether a write of this tab may still go ahead. The answer can change while a notice is
// open, since the tab, the session or the peer's permission may go, so it is handed on as a
// callback and not as a stored result.
bool TerminalTabPage::canWriteTerminalClipboard(const TerminalClipboardSource& source) {
  if (!canHandleTerminalClipboardWriteRequest()) return false;
  std::shared_ptr<ui_models::FFI> session = TerminalConnectionManager::of(w_).getExistingConnection(source.peerId);
  if (!session || session->closed) return false;
  // A peer that has said nothing about the clipboard counts as permitting it.
  if (!session->ffiModel()->permissions.value(QStringLiteral("clipboard"), true)) return false;
  const auto& tabs = tabs_->tabs();
  if (std::none_of(tabs.begin(), tabs.end(), [&](const ui_core::TabInfo& t) { return t.key == source.tabKey; }))
    return false;
  return session->terminalModel(source.terminalId) != nullptr;
}

// The coordinator decides whether the write needs a new notice; an empty result shows none. Its
// change signal refreshes a notice that is already up.
void TerminalTabPage::handleTerminalClipboardWriteBlocked(const TerminalClipboardSource& source, const QString& text) {
  const QString option = w_.localOption(kClipboardOption);
  auto request = coordinator_.recordBlocked(
      [this](const TerminalClipboardSource& s) { return canWriteTerminalClipboard(s); }, option, source, text);
  if (request) showTerminalClipboardNotice(*request);
}

void TerminalTabPage::handleTerminalClipboardWriteSucceeded(const TerminalClipboardSource& source) {
  // A later write of the same tab made the question moot.
  if (coordinator_.currentForSource(source)) closeTerminalClipboardNotice();
}

// The request is not read here: updateNotice takes the text and buttons from the coordinator, so a
// new notice and a refreshed one are filled in the same way.
void TerminalTabPage::showTerminalClipboardNotice(const TerminalClipboardNoticeRequest&) {
  QPointer<TerminalTabPage> self(this);
  ui_core::Toasts::Notice shown = w_.toasts().showNotice(QStringLiteral("clipboard"), {}, [self] {
    if (self) self->handleTerminalClipboardNoticeClosed();
  });
  notice_ = shown.model;
  close_notice_ = shown.model ? shown.close : std::function<void()>();
  if (!notice_) return;
  notice_->onPositive = [self] {
    if (self) self->positiveNoticeAction();
  };
  notice_->onNegative = [self] {
    if (self) self->negativeNoticeAction();
  };
  updateNotice();
}

void TerminalTabPage::updateNotice() {
  if (!notice_) return;
  const auto& request = coordinator_.request();
  if (!request) return;
  const bool configure = request->canConfigure;
  // The tip names the peer and the text's length; Enable is the lasting setting for every
  // peer, which the tip says.
  QString tip = w_.translate(configure ? QStringLiteral("terminal-clipboard-write-tip")
                                       : QStringLiteral("terminal-clipboard-copy-tip"));
  // Each round fills the first pair of braces left: the peer, then the length. A tip of "{} sent
  // {} characters" with peer "box" and 12 becomes "box sent 12 characters", and a tip without
  // braces stays as it is.
  for (const QString& value : {coordinator_.peerId(), QString::number(coordinator_.textLength())})
    if (const qsizetype at = tip.indexOf(QStringLiteral("{}")); at >= 0) tip.replace(at, 2, value);
  ui_core::NoticeContent content;
  content.text = tip;
  content.detail = coordinator_.preview();
  content.negative = w_.translate(configure ? QStringLiteral("Decline") : QStringLiteral("Dismiss"));
  content.positive = w_.translate(configure ? QStringLiteral("Enable") : QStringLiteral("Copy to clipboard"));
  content.enabled = coordinator_.actionsEnabled();
  notice_->setContent(std::move(content));
}

// Runs when the notice has closed, whoever closed it. The pointers go before the coordinator is
// cleared, so an updateNotice set off by the clearing finds no notice and stops.
void TerminalTabPage::handleTerminalClipboardNoticeClosed() {
  close_notice_ = nullptr;
  notice_ = nullptr;
  coordinator_.clear();
}

void TerminalTabPage::closeTerminalClipboardNotice() {
  // The coordinator has to agree to the closing first; if it does not, nothing happens.
  if (!coordinator_.beginClose()) return;
  if (!close_notice_) {
    JVQ_WARN(kTabLog, "[TerminalTabPage] Clipboard notice controller is missing");
    coordinator_.clear();
    return;
  }
  // The copy keeps the function alive while it runs, since closing leads to the handler above,
  // which resets close_notice_.
  auto close = close_notice_;
  close();
}

void TerminalTabPage::positiveNoticeAction() {
  // The request has to be claimed before anything is done, so a click that gets no claim has no
  // effect. The claim is given back by releaseAction once the write has ended.
  if (auto request = coordinator_.claimCurrentAction()) completeTerminalClipboardWrite(*request);
}

// What the button means depends on the request: where the setting can be changed it stores a
// lasting refusal, otherwise it only drops this one write.
void TerminalTabPage::negativeNoticeAction() {
  auto request = coordinator_.claimCurrentAction();
  if (!request) return;
  if (request->canConfigure)
    declineTerminalClipboardWrite();
  else
    closeTerminalClipboardNotice();  // this write is dropped
}

void TerminalTabPage::completeTerminalClipboardWrite(const TerminalClipboardNoticeRequest& request) {
  QPointer<TerminalTabPage> self(this);
  QPointer<ui_core::WindowContext> w(&w_);
  const TerminalClipboardSource source = request.source;
  // The follow-up step stores the lasting permission and exists only where the setting can be
  // changed; it stays empty for a single copy.
  std::function<QFuture<void>()> after;
  if (request.canConfigure)
    after = [w]() -> QFuture<void> {
      auto* impl = w ? w->ffi().impl() : nullptr;
      if (!impl) return QtFuture::makeReadyFuture();
      return impl->mainSetLocalOption(kClipboardOption, QStringLiteral("Y"));
    };
  QFuture<bool> written;
  try {
    written = ui_terminal::completeTerminalClipboardWrite(
        [self, source] { return self && self->canWriteTerminalClipboard(source); }, request.text,
        w_.services().clipboard, after);
  } catch (const std::exception& e) {
    // An exception thrown directly becomes a failed future, so both kinds of failure end in the
    // one handler below.
    written = QtFuture::makeExceptionalFuture<bool>(std::make_exception_ptr(std::runtime_error(e.what())));
  }
  written
      .then(QtFuture::Launch::Sync,
            [self](bool ok) {
              if (!self) return;
              // The claim is released whatever the result. The notice closes only when the write
              // succeeded; otherwise it stays and its buttons can be used again.
              self->coordinator_.releaseAction();
              if (ok) self->closeTerminalClipboardNotice();
            })
      .onFailed([self](const std::exception& e) {
        JVQ_WARN(kTabLog, "[TerminalTabPage] Failed to complete terminal clipboard write: {}", e.what());
        if (self) self->coordinator_.releaseAction();
      });
}

// Stores the refusal and closes the notice once that is saved. If saving fails, the claim is
// released and the notice stays, so the user can answer again.
void TerminalTabPage::declineTerminalClipboardWrite() {
  QPointer<TerminalTabPage> self(this);
  auto* impl = w_.ffi().impl();
  // A missing core is turned into a failed future, so it takes the same path as a failed save.
  QFuture<void> stored = impl ? impl->mainSetLocalOption(kClipboardOption, QStringLiteral("N"))
                              : QtFuture::makeExceptionalFuture(std::make_exception_ptr(std::runtime_error("no core")));
  on_finished(stored, [self](const QString& error, bool) {
    if (!self) return;
    if (!error.isEmpty()) {
      JVQ_WARN(kTabLog, "[TerminalTabPage] Failed to save terminal clipboard permission: {}", std_text(error));
      self->coordinator_.releaseAction();
      return;
    }
    self->coordinator_.releaseAction();
    self->closeTerminalClipboardNotice();
  });
}

}  // namespace ui_terminal

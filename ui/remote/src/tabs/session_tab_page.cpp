#include "ui_remote/session_tab_page.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QJsonDocument>
#include <QQmlEngine>

#include <algorithm>

#include "../log_target.hpp"
#include "../remote_items.hpp"
#include "bridge/call.hpp"
#include "jvq_common/base/log.hpp"
#include "ui_core/frames.hpp"
#include "ui_core/option_keys.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/state_global.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_pages.hpp"
#include "ui_remote/tab_label_model.hpp"
#include "ui_remote/tab_menu.hpp"
#include "ui_remote/toolbar_state.hpp"

namespace ui_remote {

namespace {


QFuture<QJsonValue> answer(QJsonValue v) { return QtFuture::makeReadyFuture(std::move(v)); }

// The event that closes a tab handed over to another window.
QEvent::Type handOverEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

QFuture<QJsonValue> refuse(const QString& what) { return ui_core::refuse_window_call(what.toStdString()); }


// Where a tab's menu opens: an item of the window's view that QML made (a popup's view is
// made by the item's engine), else the window's contents.
QQuickItem* menuContext(QQuickItem* contents) {
  if (!contents) return nullptr;
  for (QQuickItem* child : contents->childItems())
    if (qmlEngine(child)) return child;
  return contents;
}

}  // namespace

// A page whose tab went, with the area it was drawn in, until its session closed.
struct ClosingPage : QObject {
  std::unique_ptr<QQuickItem> area;
  std::unique_ptr<ToolbarState> toolbar;
  std::unique_ptr<PageBase> page;
  ~ClosingPage() override { page.reset(); }
};

SessionTabPage::SessionTabPage(ui_core::WindowContext& w, ui_core::WindowSystem& windows,
                               ui_core::TimerFactory& timers, std::int64_t windowId, ui_core::DesktopTabType tabType,
                               Hooks hooks)
    : w_(w), windows_(windows), timers_(timers), window_id_(windowId), hooks_(std::move(hooks)) {
  // The window's view shows this module's items in its bar before any page is made.
  register_remote_module();
  w_.set_tabs(std::make_unique<ui_core::DesktopTabController>(tabType, timers_));
  tabs_ = w_.tabs();
  ui_core::RemoteCountState::init(w_.registry())->set(1);
  connect(tabs_, &ui_core::DesktopTabController::changed, this, [this] { sync(); });
  ui_core::DesktopTabOptions options;
  options.labelGetter = [this](const QString& key) { return ui_core::tablabelGetter(w_, key); };
  setBarOptions(std::move(options));
}

SessionTabPage::~SessionTabPage() {
  if (windows_.bus().has_handler(window_id_)) windows_.bus().remove_handler(window_id_);
  if (tabs_) {
    tabs_->onRemoved = nullptr;
    tabs_->onSelected = nullptr;
  }
  bar_.reset();
  labels_.clear();
  // A page that goes may finish its closing at once, which would drop it from the list.
  tearing_down_ = true;
  auto pages = std::move(pages_);
  auto closing = std::move(closing_);
  pages.clear();
  closing.clear();
  areas_.clear();
  toolbars_.clear();
}

void SessionTabPage::setBarOptions(ui_core::DesktopTabOptions options) {
  options.labelModel = [this](const QString& key) -> QObject* { return labelOf(key); };
  bar_ = std::make_unique<ui_core::DesktopTab>(w_, *tabs_, std::move(options));
  bar_->set_window(&windows_, window_id_);
}

bool SessionTabPage::start(const QJsonObject& arg) {
  tabs_->onRemoved = [this](int, const QString& key) { onRemoveId(key); };
  windows_.bus().set_handler(window_id_, [this](std::int64_t caller, const QString& method, const QJsonValue& a) {
    return handle(caller, method, a);
  });
  auto args = read_tab_args(arg);
  if (!args) {
    JVQ_ERROR(kLogTarget, "{} the window's argument is refused: {}", logTag().toStdString(),
              args.error().toStdString());
    return false;
  }
  // The window's place: on the given screen in full screen, else where it was last.
  soon_.push_back(timers_.single_shot(0, [this, a = *args] {
    if (hooks_.placeWindow) hooks_.placeWindow(a, 0);
  }));
  if (args->id && !args->id->isEmpty()) {
    tabs_->onSelected = [this](const QString& key) { onSelected(key); };
    addTab(*args);
    updateRemoteCount();
  }
  return true;
}

PageBase* SessionTabPage::pageOf(const QString& key) const {
  auto it = pages_.find(key);
  return it == pages_.end() ? nullptr : it->second.get();
}

ToolbarState* SessionTabPage::toolbarOf(const QString& key) const {
  auto it = toolbars_.find(key);
  return it == toolbars_.end() ? nullptr : it->second.get();
}

TabLabelModel* SessionTabPage::labelOf(const QString& key) {
  if (auto it = labels_.find(key); it != labels_.end()) return it->second.get();
  const auto& tabs = tabs_->tabs();
  if (std::none_of(tabs.begin(), tabs.end(), [&](const ui_core::TabInfo& t) { return t.key == key; })) return nullptr;
  TabLabelModel::Options o;
  o.linkBadge = labelLinkBadge();
  QPointer<SessionTabPage> self(this);
  o.peerInfoArrived = [self, key] {
    PageBase* page = self ? self->pageOf(key) : nullptr;
    return page && page->ffi().ffiModel()->pi.isSet;
  };
  // The menu opens over the window's contents, where the pages are.
  o.openMenu = [self, key](QPointF at) {
    PageBase* page = self ? self->pageOf(key) : nullptr;
    QQuickItem* context = page && self->hooks_.areaParent ? menuContext(self->hooks_.areaParent()) : nullptr;
    if (!context) return;
    openTabMenu(*context, TabMenuTarget{self->w_, *self->tabs_, self->windows_.bus(), *page, self->toolbarOf(key)},
                key, at);
  };
  return (labels_[key] = std::make_unique<TabLabelModel>(w_, key, std::move(o))).get();
}

int SessionTabPage::remoteCount() const {
  auto count = ui_core::RemoteCountState::find(w_.registry());
  return count ? (*count)->value() : 0;
}

void SessionTabPage::updateRemoteCount() { ui_core::RemoteCountState::init(w_.registry())->set(tabs_->length()); }

void SessionTabPage::addTab(const TabArgs& args) {
  const QString key = args.id.value_or(QString());
  if (key.isEmpty()) return;
  if (pages_.count(key)) {
    // One tab per peer: the one there is comes forward, the call builds no page.
    ui_core::TabInfo again;
    again.key = key;
    tabs_->add(again);
    return;
  }
  ui_core::ConnectionTypeState::init(w_.registry(), key);
  auto area = std::make_unique<QQuickItem>();
  if (hooks_.areaParent) {
    if (QQuickItem* parent = hooks_.areaParent()) {
      area->setParentItem(parent);
      area->setSize(parent->size());
    }
  }
  auto toolbar = std::make_unique<ToolbarState>(w_);
  PageOptions options(area->parentItem() ? area.get() : nullptr);
  options.toolbarState = toolbar.get();
  std::unique_ptr<PageBase> page = makePage(args.object, std::move(options));
  page->useWindowBus(windows_.bus(), window_id_);
  ui_models::FFI& ffi = page->ffi();
  // A moved session's data comes from the window it was in.
  ui_core::WindowBus* bus = &windows_.bus();
  const std::int64_t id = window_id_;
  ffi.askCachedData = [bus, id](std::int64_t window, const QJsonObject& a) {
    const QString text = QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
    return bus->call(id, window, QStringLiteral("get_cached_session_data"), text).then([](const QJsonValue& v) {
      return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
  };
  if (hooks_.prepareFfi) hooks_.prepareFfi(ffi);
  ui_core::TabInfo tab;
  tab.key = key;
  tab.label = key;
  // A desktop screen: filled while selected, outlined otherwise.
  tab.selectedIcon = QStringLiteral("screen");
  tab.unselectedIcon = QStringLiteral("screen-outline");
  tab.page = area.get();
  // The tab closes unless the user cancels its connection-end note.
  QPointer<SessionTabPage> self(this);
  tab.onClose = [self, key] {
    if (!self) return;
    QFuture<bool> cancelled = self->hooks_.noteCancelled ? self->hooks_.noteCancelled(key) : QtFuture::makeReadyFuture(false);
    bridge::when_done(
        cancelled, self.data(),
        [self, key](bool no) {
          if (self && !no) self->tabs_->closeBy(key);
        },
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "closing a tab: {}", e.what()); });
  };
  pages_[key] = std::move(page);
  areas_[key] = std::move(area);
  toolbars_[key] = std::move(toolbar);
  tabs_->add(tab);
}

void SessionTabPage::onSelected(const QString& key) {
  PageBase* page = pageOf(key);
  if (page) {
    if (auto* impl = w_.ffi().impl()) impl->setCurSessionId(page->ffi().session());
  }
  if (ui_core::WindowController* c = windows_.controller(window_id_))
    c->setTitle(ui_core::getWindowNameWithId(ui_core::tablabelGetter(w_, key), w_.displayAppName(), windowType()));
  if (auto unread = ui_core::UnreadChatCountState.find(w_.registry(), key)) (*unread)->set(0);
}

void SessionTabPage::removePeerRecords(const QString& peer) {
  ui_core::ConnectionTypeState::remove(w_.registry(), peer);
  ui_core::UnreadChatCountState.remove(w_.registry(), peer);
}

void SessionTabPage::sync() {
  std::vector<QString> now;
  for (const auto& t : tabs_->tabs()) now.push_back(t.key);
  auto kept = [&now](const QString& key) { return std::find(now.begin(), now.end(), key) != now.end(); };
  // The records of every peer whose tab went, whichever way it went.
  bool removed = false;
  for (const QString& key : keys_)
    if (!kept(key)) {
      // Its label first: it holds the peer's records.
      labels_.erase(key);
      removePeerRecords(key);
      removed = true;
    }
  keys_ = now;
  if (removed) updateRemoteCount();
  bool gone = false;
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (kept(it->first)) {
      ++it;
      continue;
    }
    auto closing = std::make_unique<ClosingPage>();
    closing->page = std::move(it->second);
    if (auto area = areas_.find(it->first); area != areas_.end()) {
      closing->area = std::move(area->second);
      areas_.erase(area);
    }
    if (auto toolbar = toolbars_.find(it->first); toolbar != toolbars_.end()) {
      closing->toolbar = std::move(toolbar->second);
      toolbars_.erase(toolbar);
    }
    ClosingPage* raw = closing.get();
    QFuture<void> closed = raw->page->close();
    closing_.push_back(std::move(closing));
    auto drop = [this, raw] {
      if (tearing_down_) return;
      std::erase_if(closing_, [raw](const std::unique_ptr<QObject>& p) { return p.get() == raw; });
    };
    bridge::when_done(closed, this, drop, [drop](const std::exception&) { drop(); });
    it = pages_.erase(it);
    gone = true;
  }
  if (gone) emit pagesChanged();
}

void SessionTabPage::onRemoveId(const QString& key) {
  if (tabs_->length() == 0) loopCloseWindow();
  removePeerRecords(key);
  updateRemoteCount();
}

void SessionTabPage::loopCloseWindow() {
  if (close_looping_) return;  // one at a time
  close_looping_ = true;
  close_passes_ = 0;
  closePass();
}

void SessionTabPage::closePass() {
  ui_core::WindowController* c = windows_.controller(window_id_);
  // Done once a tab came again, the window went or hid, or after the last pass.
  if (tabs_->length() > 0 || !c || !c->isVisible() || close_passes_ >= kCloseWindowPasses) {
    close_looping_ = false;
    return;
  }
  ++close_passes_;
  if (hooks_.requestClose)
    hooks_.requestClose();
  else
    c->close();
  close_loop_ = timers_.single_shot(kCloseWindowWaitMs, [this] { closePass(); });
}

QFuture<bool> SessionTabPage::handleWindowCloseButton() {
  const int n = tabs_->length();
  QPointer<SessionTabPage> self(this);
  auto clear = [self] {
    if (self) self->tabs_->clear();
  };
  if (n == 1 && hooks_.noteCancelled) {
    return hooks_.noteCancelled(tabs_->tabs().front().key).then(this, [clear](bool cancelled) {
      if (cancelled) return false;
      clear();
      return true;
    });
  }
  if (n >= 2 && hooks_.confirmCloseAll && w_.localFlag(ui_core::local_keys::kEnableConfirmClosingTabs)) {
    return hooks_.confirmCloseAll().then(this, [clear](bool yes) {
      if (yes) clear();
      return yes;
    });
  }
  clear();
  return QtFuture::makeReadyFuture(true);
}

QJsonValue SessionTabPage::cachedSessionData(const QString& peer, bool close) {
  PageBase* page = pageOf(peer);
  if (!page) {
    JVQ_WARN(kLogTarget, "Failed to get cached session data: no tab for {}", peer.toStdString());
    return {};
  }
  const QString text = page->ffi().ffiModel()->cachedPeerData.toString();
  if (close) {
    releaseForHandOver(*page);
    // The other window shows what this one showed until the peer's next frame.
    page->ffi().leaveHeldFrames();
    // The session lives on in the other window: the page lets it go without closing it.
    RemotePages::of(w_).setCloseSessionOnDispose(page->kind(), peer, false);
    // Its tab goes after the reply, once the work queued meanwhile ran (the other
    // window's steps up to its picture among it): that window need not wait for this
    // page's disposal.
    handed_over_.push_back(peer);
    QCoreApplication::postEvent(this, new QEvent(handOverEvent()), Qt::LowEventPriority);
  }
  return text;
}

void SessionTabPage::customEvent(QEvent* event) {
  if (event->type() != handOverEvent() || handed_over_.empty()) return QObject::customEvent(event);
  const QString peer = handed_over_.front();
  handed_over_.erase(handed_over_.begin());
  tabs_->closeBy(peer);
}

QJsonValue SessionTabPage::remoteWindowCoords() {
  const ui_core::TabInfo* selected = tabs_->selectedTab();
  PageBase* page = selected ? pageOf(selected->key) : nullptr;
  if (!page) return {};  // a window without tabs
  ui_core::WindowController* c = windows_.controller(window_id_);
  return page->remoteWindowCoords(window_id_, c ? c->frame() : std::nullopt);
}

QString SessionTabPage::sessionIdList() const {
  QStringList items;
  for (const auto& t : tabs_->tabs()) {
    PageBase* page = pageOf(t.key);
    items << t.key + u',' + (page ? page->ffi().session().toString(QUuid::WithoutBraces) : QString());
  }
  return items.join(u';');
}

QFuture<QJsonValue> SessionTabPage::handle(std::int64_t caller, const QString& method, const QJsonValue& arg) {
  JVQ_DEBUG(kLogTarget, "{} call {} with args {} from window {}", logTag().toStdString(), method.toStdString(),
            ui_core::window_call_arg_for_log(arg).toStdString(), caller);
  // Zero-delay steps that ran (this never runs inside one of them).
  std::erase_if(soon_, [](const std::unique_ptr<ui_core::Timer>& t) { return !t->active(); });
  auto counted = [this](QJsonValue v) {
    updateRemoteCount();
    return answer(std::move(v));
  };
  if (method == newTabMethod()) {
    if (!arg.isString()) return refuse(QStringLiteral("expected a JSON text"));
    auto args = read_tab_args(arg.toString());
    if (!args) return refuse(args.error());
    const int before = tabs_->length();
    QPointer<SessionTabPage> self(this);
    soon_.push_back(timers_.single_shot(0, [self, a = *args, before] {
      if (!self) return;
      if (self->hooks_.leaveFullscreen) self->hooks_.leaveFullscreen();
      if (self->hooks_.placeWindow) self->hooks_.placeWindow(a, before);
      self->soon_.push_back(self->timers_.single_shot(0, [self] {
        if (self && self->hooks_.bringForward) self->hooks_.bringForward();
      }));
    }));
    addTab(*args);
    return counted({});
  }
  if (method == QLatin1String("active_session")) {
    if (!arg.isString()) return refuse(QStringLiteral("expected a peer id"));
    const bool found = tabs_->jumpToByKey(arg.toString());
    if (found && hooks_.bringForward) hooks_.bringForward();
    return answer(found);
  }
  if (method == QLatin1String("active_display_session")) {
    const auto a = arg.isString() ? read_display_args(arg.toString()) : std::nullopt;
    if (!a) return answer(false);
    const bool found = tabs_->jumpToByKeyAndDisplay(a->id, a->display, [this](const ui_core::TabInfo& t) {
      PageBase* page = pageOf(t.key);
      return page ? page->display() : std::nullopt;
    });
    if (found && hooks_.bringForward) hooks_.bringForward();
    return answer(found);
  }
  if (method == QLatin1String("get_remote_list")) {
    QStringList keys;
    for (const auto& t : tabs_->tabs()) keys << t.key;
    return answer(keys.join(u','));
  }
  if (method == QLatin1String("get_session_id_list")) return answer(sessionIdList());
  if (method == QLatin1String("get_cached_session_data")) {
    if (!arg.isString()) return refuse(QStringLiteral("expected {\"id\", \"close\"}"));
    auto a = read_hand_over_args(arg.toString());
    if (!a) return refuse(a.error());
    return counted(cachedSessionData(a->id, a->close));
  }
  if (method == QLatin1String("remote_window_coords")) return counted(remoteWindowCoords());
  if (method == QLatin1String("set_fullscreen")) {
    w_.state().setFullscreen(arg.toString() == QLatin1String("true"));
    return counted({});
  }
  if (method == QLatin1String("onDestroy")) {
    tabs_->clear();
    return counted({});
  }
  if (method == QLatin1String("rebuild")) {
    if (hooks_.rebuild) hooks_.rebuild();
    return counted({});
  }
  // "disable_grab_keyboard" and every other name: nothing.
  return counted({});
}

}  // namespace ui_remote

#include "ui_app/app_run.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>
#include <QSet>

#include "log_target.hpp"
#include "jvq_common/base/log.hpp"
#include "bridge/call.hpp"
#include "session_calls.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/session_page.hpp"
#include "ui_remote/view_camera_page.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/vqk_window.hpp"
#include "ui_home/update_progress.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/tab_close.hpp"
#include "ui_shell/notices.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/update.hpp"

namespace ui_app {

namespace {

// A session window's contents: its context, frames, tabs and the pages; the pages go
// before the engine that made them, each closing its session while the bridge is there.
struct SessionWindow : QObject {
  std::unique_ptr<ui_core::WindowContext> w;
  std::unique_ptr<ui_core::BridgeFrameStore> store;
  std::unique_ptr<ui_core::WindowFrames> frames;
  std::unique_ptr<ui_core::TabbedWindow> closer;
  std::unique_ptr<QQuickItem> page;
  // The remote-desktop or view-camera tabs' pages, and a terminal window's.
  std::map<QString, std::unique_ptr<ui_remote::PageBase>> sessions;
  std::map<QString, std::unique_ptr<ui_remote::SessionPage>> terminals;
  // Pages whose tab went, until their session closed.
  std::vector<std::unique_ptr<QObject>> closing;
  // Tabs whose session another window took: a terminal's closes without closing it.
  QSet<QString> handed_over;
  ~SessionWindow() override {
    sessions.clear();
    terminals.clear();
    closing.clear();
    page.reset();
    closer.reset();
  }
  // Sessions follow the tab list: a tab gone ends its session; the selected one shows.
  void sync() {
    ui_core::DesktopTabController* tabs = w->tabs();
    auto kept = [tabs](const QString& key) {
      for (const auto& t : tabs->tabs())
        if (t.key == key) return true;
      return false;
    };
    auto keep_until = [this](std::unique_ptr<QObject> gone, QFuture<void> closed) {
      QObject* page = gone.get();
      closing.push_back(std::move(gone));
      auto drop = [this, page] {
        std::erase_if(closing, [page](const std::unique_ptr<QObject>& p) { return p.get() == page; });
      };
      bridge::when_done(closed, this, drop, [drop](const std::exception&) { drop(); });
    };
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (kept(it->first)) {
        ++it;
        continue;
      }
      QFuture<void> closed = it->second->close();
      keep_until(std::move(it->second), closed);
      it = sessions.erase(it);
    }
    for (auto it = terminals.begin(); it != terminals.end();) {
      if (kept(it->first)) {
        ++it;
        continue;
      }
      QFuture<void> closed = it->second->close(!handed_over.remove(it->first));
      keep_until(std::move(it->second), closed);
      it = terminals.erase(it);
    }
    const ui_core::TabInfo* selected = tabs->selectedTab();
    for (auto& [key, tab] : sessions)
      if (tab->view()) tab->view()->setVisible(selected && selected->key == key);
  }
  // The text of a tab's cached peer data for the window that takes its session over.
  QJsonValue cached(const QString& peer, bool close) {
    ui_models::FFI* ffi = nullptr;
    if (auto it = sessions.find(peer); it != sessions.end()) {
      ffi = &it->second->ffi();
      // The session lives on in the other window: its page lets it go without closing it.
      if (close) {
        ui_remote::RemotePages::of(*w).setCloseSessionOnDispose(it->second->kind(), peer, false);
        if (auto* remote = qobject_cast<ui_remote::RemotePage*>(it->second.get()))
          remote->releaseMacOSInputForTabTransfer();
      }
    } else if (auto t = terminals.find(peer); t != terminals.end()) {
      ffi = &t->second->ffi();
      if (close) handed_over.insert(peer);
    }
    if (!ffi) return {};
    const QString text = ffi->ffiModel()->cachedPeerData.toString();
    if (close) w->tabs()->closeBy(peer);
    return text;
  }
};

// The window state a tabbed window keeps in step with its native window.
ui_core::TabbedWindow::Hooks state_hooks(ui_core::WindowContext& w) {
  ui_core::TabbedWindow::Hooks hooks;
  hooks.maximizedState = [&w] { return w.state().isMaximized(); };
  hooks.setMaximizedState = [&w](bool on) { w.state().setMaximized(on); };
  hooks.setFocusedState = [&w](bool on) { w.state().setFocused(on); };
  return hooks;
}

}  // namespace

AppRun::AppRun(BootKind kind, QStringList bootArgs) : kind_(kind), boot_args_(std::move(bootArgs)) {
  static const bool registered = [] {
    bridge::register_qml_types();
    return true;
  }();
  (void)registered;
  windows_.set_entry([this](const QStringList& args) { start_session(args); });
  windows_.on_close_request = [this](std::int64_t id) {
    if (id == 0 && closer_) closer_->onWindowClose();
  };
}

AppRun::~AppRun() {
  close_all();
  // The members' own order, written out so that the main window drops its released
  // pictures after its views and their engine went and before it goes itself.
  poll_.reset();
  connector_.reset();
  closer_.reset();
  handler_.reset();
  manager_.reset();
  frames_.reset();
  store_.reset();
  main_page_.reset();
  install_.reset();
  picker_.reset();
  tab_page_.reset();
  home_.reset();
  main_.reset();
  if (main_window_) ui_core::drop_released_pictures(*main_window_);
}

QQuickItem* AppRun::create_item(ui_core::WindowContext& w, const QUrl& url, const QVariantMap& properties) {
  QQmlComponent c(&w.engine(), url);
  // A component that did not load would crash createWithInitialProperties.
  QObject* o = c.isReady() ? c.createWithInitialProperties(properties) : nullptr;
  auto* item = qobject_cast<QQuickItem*>(o);
  if (!item) {
    for (const auto& e : c.errors()) JVQ_ERROR(kLogTarget, "{}", e.toString().toStdString());
    delete o;
    return nullptr;
  }
  return item;
}

QQuickItem* AppRun::load_page(ui_core::WindowContext& w, QQuickWindow& window, const QString& page,
                              const QVariantMap& properties) {
  QQuickItem* item =
      create_item(w, QUrl(QStringLiteral("qrc:/ui_app/") + page + QStringLiteral(".qml")), properties);
  if (!item) return nullptr;
  item->setParentItem(window.contentItem());
  item->setSize(window.size());
  connect(&window, &QWindow::widthChanged, item, [item, &window] { item->setSize(window.size()); });
  connect(&window, &QWindow::heightChanged, item, [item, &window] { item->setSize(window.size()); });
  window.setColor(w.theme().property("background").value<QColor>());
  return item;
}

void AppRun::start() {
  switch (kind_) {
    case BootKind::Main:
      start_main();
      break;
    case BootKind::ConnectionManager:
      start_placeholder(QStringLiteral("cm"), QStringLiteral("CmPage"), kCmSize, QStringLiteral("Connection manager"));
      break;
    case BootKind::Install:
      start_install();
      break;
  }
}

void AppRun::start_main() {
  // The app ends when no window is active any more (onActiveWindowChanged), not when its
  // last window hides: the product look's main window hides on close and the app goes on.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The process's session windows draw through it, where it can be made.
  desktop_.start_gpu_textures();
  ui_core::Services services = desktop_.services();
  main_ = std::make_unique<ui_core::WindowContext>(services, QStringLiteral("main"), 0);
  main_->global_ffi_factory = ui_models::make_global_ffi;
  main_->init();
  main_window_ = std::make_unique<QQuickWindow>();
  main_window_->setTitle(main_->displayAppName());
  main_->attachWindow(main_window_.get());
  windows_.adopt_main(main_window_.get());
  ui_core::WindowController* c = windows_.controller(0);
  c->setPreventClose(true);
  store_ = std::make_unique<ui_core::BridgeFrameStore>(*main_->ffi().impl());
  frames_ = std::make_unique<ui_core::WindowFrames>(
      windows_, *store_, desktop_.timers, 0, [this] { return main_->state().fullscreen(); },
      [this](bool on) { main_->state().setFullscreen(on); });
  manager_ = std::make_unique<ui_core::CorvellaMultiWindowManager>(windows_, *frames_, 0);
  manager_->windowNameWithId = [this](const QString& remoteId, ui_core::WindowType type) {
    return ui_core::getWindowNameWithId(remoteId, main_->displayAppName(), type);
  };
  handler_ = std::make_unique<ui_core::MainWindowHandler>(*manager_, windows_);
  // The page registers the window's tab controller, which the close steps below go by.
  home_ = std::make_unique<ui_home::DesktopHomePageState>(*main_);
  tab_page_ = std::make_unique<ui_core::DesktopTabPage>(
      *main_,
      [this]() -> QObject* {
        return create_item(*main_, QUrl(QStringLiteral("qrc:/ui_app/HomeTab.qml")),
                           {{QStringLiteral("home"), QVariant::fromValue<QObject*>(home_.get())}});
      },
      [this](const QString& initial) -> QObject* {
        return create_item(*main_, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Core/DesktopSettingPage.qml")),
                           {{QStringLiteral("initialPage"), initial}});
      });
  tab_page_->window_controller = [this] { return windows_.controller(0); };
  tab_page_->set_window(&windows_, 0);
  closer_ = std::make_unique<ui_core::TabbedWindow>(ui_core::DesktopTabType::main, windows_, *frames_, desktop_.timers,
                                                    manager_.get(), 0, ui_core::WindowType::Main, main_->tabs(),
                                                    state_hooks(*main_));
  connect(main_window_.get(), &QWindow::activeChanged, this, [this] {
    if (!closer_) return;
    if (main_window_->isActive())
      closer_->onWindowFocus();
    else
      closer_->onWindowBlur();
  });
  // The home page's start: quit once no window is shown, the main window's call answers,
  // and arguments from a second start.
  manager_->addActiveWindowListener([this] { return onActiveWindowChanged(); });
  handler_->windowOnTop = [this] { windowOnTop(); };
  handler_->rebuild = [this] { main_->rebuild(); };
  connector_ = std::make_unique<ui_core::Connector>(*main_, windows_, manager_.get());
  connector_->windowOnTop = [this] { windowOnTop(); };
  handler_->connect = [this](const QJsonObject& o) {
    return connector_->connectMainDesktop(ui_core::Connector::connectArgsOf(o));
  };
  handler_->install();
  main_window_->resize(1280, 720);
  home_->setWindowSize = [this](QSizeF size) { main_window_->resize(size.toSize()); };
  home_->handleUpdate = [this](const QString& address) { ui_home::handleUpdate(*main_, address); };
  home_->connectSession = [this](const ui_core::ConnectArgs& a) { return connector_->connect(a); };
  if (home_->shell()) {
    auto shell = std::make_unique<ui_shell::ShellModel>(
        *main_, [this](const ui_core::ConnectArgs& a) { return connector_->connect(a); }, nullptr,
        [this] { ui_shell::VqkUpdate::instance().start(*main_); });
    home_->vqkPermissionsMissing = [this] { return ui_shell::vqkPermissionsMissing(*main_); };
    shell->updateDotVisible = [] { return ui_shell::VqkUpdate::instance().dotVisible(); };
    home_->setShellModel(std::move(shell));
  }
  main_page_.reset(load_page(*main_, *main_window_, QStringLiteral("HomePage"),
                             {{QStringLiteral("tabPage"), QVariant::fromValue<QObject*>(tab_page_.get())}}));
  // In the product look its closer hides the window instead of the tab bar's close steps.
  tab_page_->listenWindowClose(windows_, *frames_);
  connect(main_window_.get(), &QWindow::xChanged, this, [this] { if (closer_) closer_->onWindowMoved(); });
  // Maximising and restoring save the frame; minimising does not.
  connect(main_window_.get(), &QWindow::windowStateChanged, this, [this](Qt::WindowState s) {
    ui_core::StateGlobal& state = main_->state();
    state.isMinimized = s == Qt::WindowMinimized;
    if (state.isMinimized) {
      state.setMaximized(false);
      return;
    }
    state.setMaximized(s == Qt::WindowMaximized);
    if (closer_) closer_->saveFrame(false);
  });
  connect(main_window_.get(), &QWindow::widthChanged, this, [this] { if (closer_) closer_->onWindowResized(); });
  frames_->restoreWindowPosition(ui_core::WindowType::Main);
  // After the restore, which may have left the window below the product look's minimum.
  ui_core::vqkEnsureMainWindowSize(*main_, windows_);
  // The link or command line of the start. Its session opens only once the user agreed
  // in this window, which therefore shows first and hides after.
  bool handled = connector_->initUniLinks(links_);
  JVQ_INFO(kLogTarget, "handled by uni links: {}", handled);
  if (!handled) handled = connector_->handleUriLink(boot_args_);
  // A link that only brings the app forward leaves it shown.
  hide_after_link_ = handled && connector_->pendingConfirmations() > 0;
  connect(connector_.get(), &ui_core::Connector::linkAnswered, this, [this](bool opened) {
    if (hide_after_link_ && opened)
      if (auto* w = windows_.controller(0)) w->hide();
    hide_after_link_ = false;
  });
  connector_->listenUniLinks(links_);
  // A restored maximised window is shown already; showing it again would restore it.
  if (!c->isVisible()) c->show();
  c->focus();
  manager_->registerActiveWindow(0);
  closer_->start();
}

void AppRun::open_lone_window(const QString& app_type, QSize size, const QString& what) {
  ui_core::Services services = desktop_.services();
  main_ = std::make_unique<ui_core::WindowContext>(services, app_type, 0);
  main_->init();
  main_window_ = std::make_unique<QQuickWindow>();
  // What the window holds, and whose: the window manager shows the program's name otherwise.
  main_window_->setTitle(main_->translate(what) + QStringLiteral(" - ") + main_->displayAppName());
  main_->attachWindow(main_window_.get());
  windows_.adopt_main(main_window_.get());
  main_window_->resize(size);
}

void AppRun::start_placeholder(const QString& app_type, const QString& page, QSize size, const QString& what) {
  open_lone_window(app_type, size, what);
  main_page_.reset(load_page(*main_, *main_window_, page));
  ui_core::WindowController* c = windows_.controller(0);
  c->setPreventClose(true);
  // Both placeholders only hide when asked to close.
  windows_.on_close_request = [this](std::int64_t) {
    if (auto* w = windows_.controller(0)) w->hide();
  };
  if (app_type == QLatin1String("cm")) {
    // Links reaching the connection manager are the core's.
    connector_ = std::make_unique<ui_core::Connector>(*main_, windows_, nullptr);
    connector_->listenUniLinks(links_, false);
    // Held weakly: the answer may come after the app began to end.
    QPointer<AppRun> self(this);
    main_->ffi().impl()->cmGetConfig(QStringLiteral("hide_cm")).then([self, this](const QString& hide) {
      if (!self) return;
      ui_core::WindowController* w = windows_.controller(0);
      if (!w) return;
      if (hide == QLatin1String("true")) {
        w->setOpacity(0);
        w->minimize();
        w->hide();
        return;
      }
      w->show();
      w->focus();
      w->setOpacity(1);
      w->setSize(kCmSize);
      w->setResizable(false);
      // At the screen's top-right corner, frame included: the frame is known once the
      // window is on the screen.
      auto placed = std::make_shared<QMetaObject::Connection>();
      *placed = connect(main_window_.get(), &QQuickWindow::frameSwapped, this, [this, placed] {
        disconnect(*placed);
        QScreen* s = main_window_->screen();
        if (!s) return;
        const QRect area = s->availableGeometry();
        main_window_->setFramePosition(QPoint(area.right() + 1 - main_window_->frameGeometry().width(), area.top()));
      });
    });
    return;
  }
  c->show();
  c->focus();
  c->center();
}

void AppRun::start_install() {
  open_lone_window(QStringLiteral("main"), kInstallSize, QStringLiteral("Installation"));
  picker_ = ui_home::qml_folder_picker(main_->engine());
  install_ = std::make_unique<ui_home::InstallPage>(*main_, *picker_);
  install_->body()->closeWindow = [this] {
    if (auto* w = windows_.controller(0)) {
      w->setPreventClose(false);
      w->close();
    }
    // The install window is the process's only one.
    QCoreApplication::exit(0);
  };
  main_page_.reset(load_page(*main_, *main_window_, QStringLiteral("InstallPage"),
                             {{QStringLiteral("page"), QVariant::fromValue<QObject*>(install_.get())}}));
  ui_core::WindowController* c = windows_.controller(0);
  c->setPreventClose(true);
  windows_.on_close_request = [this](std::int64_t) {
    if (install_) install_->body()->onWindowClose();
  };
  c->show();
  c->focus();
  c->center();
}

void AppRun::start_session(const QStringList& args) {
  auto start = parse_multi_window(args);
  QQuickWindow* window = start ? windows_.window(start->windowId) : nullptr;
  if (!start || !window) return;
  if (start->appType.isEmpty()) {
    // Not a session window after all: this window only ends.
    windows_.destroy(start->windowId);
    return;
  }
  auto contents = std::make_unique<SessionWindow>();
  ui_core::Services services = desktop_.services();
  contents->w = std::make_unique<ui_core::WindowContext>(services, start->appType, start->windowId);
  contents->w->global_ffi_factory = ui_models::make_global_ffi;
  contents->w->init();
  contents->w->attachWindow(window);
  contents->store = std::make_unique<ui_core::BridgeFrameStore>(*contents->w->ffi().impl());
  ui_core::WindowContext* w = contents->w.get();
  if (start->type == ui_core::WindowType::RemoteDesktop || start->type == ui_core::WindowType::ViewCamera) {
    // The keyboard input sources, set up for this window, and the current one read afresh.
    w->ffi().impl()->mainInitInputSource();
    w->getInputSource(true);
    // The places of the window's floating boxes (chat, mobile actions), read once.
    ui_remote::DraggablePositions::of(*w).load(*w);
  }
  contents->frames = std::make_unique<ui_core::WindowFrames>(
      windows_, *contents->store, desktop_.timers, start->windowId, [w] { return w->state().fullscreen(); },
      [w](bool on) { w->state().setFullscreen(on); });
  w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, desktop_.timers));
  // Closing a session asks for its connection-end note when one is due.
  ui_models::askNoteOnSessionClose(*w);
  ui_core::TabbedWindow::Hooks hooks = state_hooks(*w);
  // The only tab asks for its note first, and cancelling keeps the window; several tabs
  // close only after the user agreed, while the option asks for it.
  hooks.onWindowCloseButton = [w] {
    ui_core::DesktopTabController* tabs = w->tabs();
    if (tabs->length() == 1)
      return ui_models::desktopTryShowTabAuditDialogCloseCancelled(*w, tabs->tabs().front().key, *tabs)
          .then([](bool cancelled) { return !cancelled; });
    if (tabs->length() >= 2 && w->localFlag(ui_core::local_keys::kEnableConfirmClosingTabs))
      return ui_core::closeConfirmDialog(*w);
    return QtFuture::makeReadyFuture(true);
  };
  hooks.setFullscreenState = [w](bool on) { w->state().setFullscreen(on, false); };
  contents->closer = std::make_unique<ui_core::TabbedWindow>(
      ui_core::DesktopTabType::remoteScreen, windows_, *contents->frames, desktop_.timers, nullptr, start->windowId,
      start->type, w->tabs(), std::move(hooks));
  contents->page.reset(load_page(*w, *window, QStringLiteral("SessionPage")));
  SessionWindow* session_window = contents.get();
  connect(w->tabs(), &ui_core::DesktopTabController::changed, session_window, [session_window] { session_window->sync(); });
  QQuickItem* area = contents->page ? contents->page->findChild<QQuickItem*>(QStringLiteral("sessionArea")) : nullptr;
  const bool shows_displays =
      start->type == ui_core::WindowType::RemoteDesktop || start->type == ui_core::WindowType::ViewCamera;
  if (auto* c = windows_.controller(start->windowId)) {
    c->setPreventClose(true);
    c->setTitle(ui_core::getWindowName(w->displayAppName(), start->type));
  }
  // The title names the selected tab's peer, as the window's kind and the app.
  connect(w->tabs(), &ui_core::DesktopTabController::changed, session_window,
          [this, w, id = start->windowId, kind = start->type] {
            const ui_core::TabInfo* selected = w->tabs()->selectedTab();
            if (auto* c = windows_.controller(id))
              c->setTitle(selected ? ui_core::getWindowNameWithId(selected->label, w->displayAppName(), kind)
                                   : ui_core::getWindowName(w->displayAppName(), kind));
          });
  ui_core::TabbedWindow* closer = contents->closer.get();
  const std::int64_t id = start->windowId;
  // The window closes with its last tab (a failed connection's, one the user closed, one
  // another window took), as its close button would close it.
  w->tabs()->onRemoved = [w, closer](int, const QString&) {
    if (w->tabs()->length() == 0) closer->onWindowClose();
  };
  connect(window, &QWindow::activeChanged, session_window, [window, closer] {
    if (window->isActive())
      closer->onWindowFocus();
    else
      closer->onWindowBlur();
  });
  auto previous = windows_.on_close_request;
  windows_.on_close_request = [this, previous, closer, id](std::int64_t which) {
    if (which == id && windows_.window(id))
      closer->onWindowClose();
    else if (previous)
      previous(which);
  };
  // The calls a session window answers, over its tab list until the session pages land.
  ui_core::DesktopTabController* tabs = w->tabs();
  const bool terminal = start->type == ui_core::WindowType::Terminal;
  const ui_core::WindowType kind = start->type;
  ui_core::WindowBus* bus = &windows_.bus();
  auto add_tab = [this, tabs, w, session_window, area, shows_displays, terminal, kind, bus, id](const QJsonObject& o) {
    const QString key = o.value(QStringLiteral("id")).toString();
    if (key.isEmpty()) return;
    if (tabs->jumpToByKey(key)) return;
    ui_models::FFI* ffi = nullptr;
    std::unique_ptr<ui_remote::PageBase> shown;
    if (kind == ui_core::WindowType::ViewCamera)
      shown = std::make_unique<ui_remote::ViewCameraPage>(*w, o, ui_remote::PageOptions(area));
    else if (shows_displays)
      shown = std::make_unique<ui_remote::RemotePage>(*w, o, ui_remote::PageOptions(area));
    if (shown) {
      shown->useWindowBus(*bus, id);
      ffi = &shown->ffi();
      session_window->sessions[key] = std::move(shown);
    } else if (terminal) {
      auto page = std::make_unique<ui_remote::SessionPage>(*w, o, kind);
      ffi = &page->ffi();
      session_window->terminals[key] = std::move(page);
    }
    if (ffi) {
      // A moved session's data comes from the window it was in.
      ffi->askCachedData = [bus, id](std::int64_t window, const QJsonObject& arg) {
        const QString text = QString::fromUtf8(QJsonDocument(arg).toJson(QJsonDocument::Compact));
        return bus->call(id, window, QStringLiteral("get_cached_session_data"), text)
            .then([](const QJsonValue& v) { return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt; });
      };
      // A link the session receives asks the user as any other link of the app does.
      ffi->urlSchemeHooks.handleUriLink = [this](const QString& url) {
        return connector_ && connector_->handleUriLink(std::nullopt, url);
      };
      ffi->urlSchemeHooks.windowOnTop = [this, id] { ui_core::windowOnTop(windows_, id, id); };
      ffi->urlSchemeHooks.closeAllInstances = [this] { closeAllInstances(); };
    }
    ui_core::TabInfo tab;
    tab.key = key;
    tab.label = key;
    // The tab closes unless the user cancels its connection-end note.
    tab.onClose = [w, tabs, key] {
      QPointer<ui_core::DesktopTabController> alive(tabs);
      bridge::when_done(
          ui_models::desktopTryShowTabAuditDialogCloseCancelled(*w, key, *tabs), tabs,
          [alive, key](bool cancelled) {
            if (alive && !cancelled) alive->closeBy(key);
          },
          [](const std::exception& e) { JVQ_WARN(kLogTarget, "closing a tab: {}", e.what()); });
    };
    tabs->add(tab);
    session_window->sync();
  };
  if (!start->arg.value(QStringLiteral("id")).toString().isEmpty()) add_tab(start->arg);
  SessionCallHooks calls;
  calls.addTab = add_tab;
  calls.bringForward = [this, id] { ui_core::windowOnTop(windows_, id, id); };
  calls.setFullscreen = [w](bool on) { w->state().setFullscreen(on); };
  calls.rebuild = [w] { w->rebuild(); };
  calls.cachedSessionData = [session_window](const QString& peer, bool close) {
    return session_window->cached(peer, close);
  };
  calls.remoteWindowCoords = [this, session_window, tabs, id]() -> QJsonValue {
    const ui_core::TabInfo* selected = tabs->selectedTab();
    auto it = selected ? session_window->sessions.find(selected->key) : session_window->sessions.end();
    if (it == session_window->sessions.end()) return {};
    ui_core::WindowController* c = windows_.controller(id);
    return it->second->remoteWindowCoords(id, c ? c->frame() : std::nullopt);
  };
  calls.displayOf = [session_window](const ui_core::TabInfo& tab) -> std::optional<int> {
    auto it = session_window->sessions.find(tab.key);
    return it == session_window->sessions.end() ? std::nullopt : it->second->display();
  };
  calls.sessionIds = [session_window, tabs] {
    QStringList ids;
    for (const auto& t : tabs->tabs()) {
      if (auto it = session_window->sessions.find(t.key); it != session_window->sessions.end())
        ids << it->second->ffi().session().toString(QUuid::WithoutBraces);
      else if (auto term = session_window->terminals.find(t.key); term != session_window->terminals.end())
        ids << term->second->ffi().session().toString(QUuid::WithoutBraces);
    }
    return ids;
  };
  windows_.bus().set_handler(id, [tabs, kind, calls](std::int64_t caller, const QString& method, const QJsonValue& arg) {
    return answer_session_call(kind, *tabs, calls, caller, method, arg);
  });
  ui_core::WindowFrames* frames = contents->frames.get();
  const ui_core::WindowType type = start->type;
  windows_.attach(id, std::move(contents));
  frames->restoreWindowPosition(type, id, start->arg.value(QStringLiteral("id")).toString());
  if (auto* c = windows_.controller(id)) c->show();
  closer->start();
}

void AppRun::windowOnTop() {
  JVQ_INFO(kLogTarget, "Bring window '' on top");
  ui_core::WindowController* c = windows_.controller(0);
  if (!c) return;
  if (c->isMinimized()) c->restore();
  if (!c->isVisible()) c->show();
  c->focus();
  if (manager_) manager_->registerActiveWindow(0);
}

void AppRun::on_forwarded(const QStringList& args) {
  JVQ_INFO(kLogTarget, "arguments from a second start: {}", ui_core::redact_args_for_log(args).toStdString());
  if (!connector_) return;
  if (!links_.forwarded(args) && kind_ == BootKind::Main) windowOnTop();
}

QFuture<void> AppRun::onActiveWindowChanged() {
  if (!manager_ || !manager_->activeWindows().empty() || quitting_) return QtFuture::makeReadyFuture();
  quitting_ = true;
  return manager_->closeAllSubWindows().then(this, [] {
    JVQ_INFO(kLogTarget, "Start closing Corvella...");
    QCoreApplication::exit(0);
  });
}

void AppRun::closeAllInstances() {
  if (!manager_) return;
  // The main window goes last, past its close steps (which would only hide it), and the
  // process with it.
  manager_->closeAllSubWindows().then(this, [this] {
    if (auto* c = windows_.controller(0)) {
      c->setPreventClose(false);
      c->close();
    }
    quitting_ = true;
    JVQ_INFO(kLogTarget, "Start closing Corvella...");
    QCoreApplication::exit(0);
  });
}

void AppRun::close_all() {
  // The main window's frame as it is now, as its close button would save it.
  if (closer_ && main_window_ && main_window_->isVisible()) {
    QFuture<void> saved = closer_->saveFrame(true);
    // The core answers through this thread's queue: let it run, for a bounded time.
    QEventLoop loop;
    saved.then(&loop, [&loop] { loop.quit(); });
    QTimer::singleShot(kSaveWaitMs, &loop, &QEventLoop::quit);
    if (!saved.isFinished()) loop.exec();
  }
  if (manager_) {
    manager_->clearActiveWindowListeners();
    manager_->closeAllSubWindows();
  }
  for (std::int64_t id : windows_.subWindowIds()) windows_.destroy(id);
  closer_.reset();
  handler_.reset();
  connector_.reset();
  windows_.bus().remove_handler(0);
}

}  // namespace ui_app

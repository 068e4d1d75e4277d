#include "ui_app/app_run.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQuickItem>
#include <QScreen>

#include <memory>

#include "log_target.hpp"
#include "jvq_common/base/log.hpp"
#include "bridge/call.hpp"
#include "session_calls.hpp"
#include "ui_remote/connection_tab_page.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "ui_remote/view_camera_tab_page.hpp"
#include "ui_cm/cm_window.hpp"
#include "ui_cm/desktop_server_page.hpp"
#include "ui_core/close_confirm.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/vqk_window.hpp"
#include "ui_files/file_manager_tab_page.hpp"
#include "ui_files/files_module.hpp"
#include "ui_forward/forward_module.hpp"
#include "ui_forward/port_forward_tab_page.hpp"
#include "ui_home/update_progress.hpp"
#include "ui_models/audit_note.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "ui_models/tab_close.hpp"
#include "ui_models/user_model.hpp"
#include "ui_peers/window_peers.hpp"
#include "ui_settings/settings_page.hpp"
#include "ui_settings/account.hpp"
#include "ui_shell/notices.hpp"
#include "ui_shell/shell.hpp"
#include "ui_shell/update.hpp"
#include "ui_terminal/terminal_tab_page.hpp"

namespace ui_app {

namespace {

// A session window's contents: its context, frames, tabs and pages. A remote-desktop,
// view-camera, file-transfer or terminal window's tab page holds its pages; a port-forward
// window's tabs are kept here. The pages go before the engine that made them, each closing
// its session while the bridge is there.
struct SessionWindow : QObject {
  std::unique_ptr<ui_core::WindowContext> w;
  std::unique_ptr<ui_core::BridgeFrameStore> store;
  std::unique_ptr<ui_core::WindowFrames> frames;
  std::unique_ptr<ui_core::TabbedWindow> closer;
  std::unique_ptr<ui_remote::SessionTabPage> tab_page;
  // A file-transfer window's pages, one per tab.
  std::unique_ptr<ui_files::FileManagerTabPage> files;
  // A port-forward window's pages, one per tab.
  std::unique_ptr<ui_forward::PortForwardTabPage> forward;
  // A terminal window's tabs, their terminals and its clipboard notice.
  std::unique_ptr<ui_terminal::TerminalTabPage> terminal;
  std::unique_ptr<QQuickItem> page;
  ~SessionWindow() override {
    // The view first: it shows the tab page's bar and pages.
    page.reset();
    tab_page.reset();
    files.reset();
    forward.reset();
    terminal.reset();
    closer.reset();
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
  // The page before the window rules and the models it shows.
  main_page_.reset();
  cm_page_.reset();
  cm_window_.reset();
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
  return load_item(w, window, QUrl(QStringLiteral("qrc:/ui_app/") + page + QStringLiteral(".qml")), properties);
}

QQuickItem* AppRun::load_item(ui_core::WindowContext& w, QQuickWindow& window, const QUrl& url,
                              const QVariantMap& properties) {
  QQuickItem* item = create_item(w, url, properties);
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
      start_cm();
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
  // The classic look's sign-in, which the settings and the peer pages open.
  ui_settings::install_account_dialogs();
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
  // The update check, then the core's check of the rendezvous connection; the device's
  // service starts once the core took that, once (also when the check failed).
  main_->checkUpdate();
  auto start_service = [this] {
    if (!main_) return;
    if (ui_core::FFI* ffi = main_->globalFFI()) (void)ffi->model<ui_models::ServerModel>(*main_).startService();
  };
  if (bridge::CorvellaImpl* impl = main_->ffi().impl())
    bridge::when_done(impl->mainCheckConnectStatus(), this, start_service, [start_service](const std::exception& e) {
      JVQ_WARN(kLogTarget, "mainCheckConnectStatus: {}", e.what());
      start_service();
    });
  else
    start_service();
  // The page registers the window's tab controller, which the close steps below go by.
  home_ = std::make_unique<ui_home::DesktopHomePageState>(*main_);
  tab_page_ = std::make_unique<ui_core::DesktopTabPage>(
      *main_,
      [this]() -> QObject* {
        return create_item(*main_, QUrl(QStringLiteral("qrc:/ui_app/HomeTab.qml")),
                           {{QStringLiteral("home"), QVariant::fromValue<QObject*>(home_.get())}});
      },
      [this](const QString& initial) -> QObject* {
        ui_settings::register_settings_module();
        return create_item(*main_, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Settings/DesktopSettingPage.qml")),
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
  // A session window's sign-in asks the main window to refresh its user.
  handler_->refreshCurrentUser = [this] {
    if (main_ && main_->globalFFI()) (void)main_->globalFFI()->model<ui_models::UserModel>(*main_).refreshCurrentUser();
  };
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
  // The peer cards connect as the home page does.
  if (ui_peers::WindowPeers* peers = ui_peers::WindowPeers::of(*main_)) {
    peers->connectSession = [this](const ui_core::ConnectArgs& a) { return connector_->connect(a); };
    // The cached books and groups show before the first refresh of the signed-in user.
    auto left = std::make_shared<int>(2);
    auto refresh = [this, left] {
      if (--*left == 0 && main_ && main_->globalFFI())
        (void)main_->globalFFI()->model<ui_models::UserModel>(*main_).refreshCurrentUser();
    };
    for (QFuture<void> load : {peers->abModel().loadCache(), peers->groupModel().loadCache()})
      bridge::when_done(load, this, refresh, [refresh](const std::exception&) { refresh(); });
  } else if (main_->globalFFI()) {
    (void)main_->globalFFI()->model<ui_models::UserModel>(*main_).refreshCurrentUser();
  }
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
  // A new UI language: the pages are made again once the change that asked has returned.
  connect(main_.get(), &ui_core::WindowContext::languageChanged, this, &AppRun::reload_main_window,
          Qt::QueuedConnection);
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

void AppRun::start_cm() {
  ui_core::Services services = desktop_.services();
  main_ = std::make_unique<ui_core::WindowContext>(services, QStringLiteral("cm"), 0);
  // The clients, their tabs and the file log live in the window's container.
  main_->global_ffi_factory = ui_models::make_global_ffi;
  main_->init();
  main_window_ = std::make_unique<QQuickWindow>();
  main_window_->setTitle(main_->translate(QStringLiteral("Connection manager")) + QStringLiteral(" - ") +
                         main_->displayAppName());
  main_->attachWindow(main_window_.get());
  windows_.adopt_main(main_window_.get());
  main_window_->resize(kCmSize);
  ui_core::FFI* ffi = main_->globalFFI();
  auto& server = ffi->model<ui_models::ServerModel>(*main_);
  auto& files = ui_models::CmFileModel::of(*main_);
  cm_window_ = std::make_unique<ui_cm::CmWindow>(windows_, 0, [this] {
    if (main_ && main_->ffi().impl()) (void)main_->ffi().impl()->mainHideDock();
  });
  server.cm.showCmWindow = [this] { if (cm_window_) cm_window_->showCmWindow(); };
  server.cm.hideCmWindow = [this] { if (cm_window_) cm_window_->hideCmWindow(); };
  server.cm.windowOnTop = [this] { if (cm_window_) cm_window_->windowOnTop(); };
  cm_page_ = std::make_unique<ui_cm::DesktopServerPage>(*main_, server, &files);
  cm_page_->minimize = [this] { if (auto* c = windows_.controller(0)) c->minimize(); };
  cm_page_->dragWindow = [this] { if (auto* c = windows_.controller(0)) c->startDragging(); };
  // The side page widens the window, which the user cannot resize.
  cm_page_->resizeWindow = [this](double width) {
    if (!main_window_) return;
    const QSize size(static_cast<int>(width), kCmSize.height());
    main_window_->setMinimumSize(size);
    main_window_->setMaximumSize(size);
    if (cm_window_) cm_window_->placeTopRight(width);
  };
  cm_page_->setTitle = [this](const QString& title) { if (auto* c = windows_.controller(0)) c->setTitle(title); };
  // The host ends the process; the application's quit closes the windows first, which this
  // one allows now.
  cm_page_->terminate = [this] {
    if (auto* c = windows_.controller(0)) c->setPreventClose(false);
    main_->windowUtil().terminate();
  };
  main_page_.reset(load_page(*main_, *main_window_, QStringLiteral("CmPage"),
                             {{QStringLiteral("page"), QVariant::fromValue<QObject*>(cm_page_.get())}}));
  ui_core::WindowController* c = windows_.controller(0);
  c->setPreventClose(true);
  // The window manager's close asks as the tab bar's close button does.
  windows_.on_close_request = [this](std::int64_t) { if (cm_page_) cm_page_->closeButton(); };
  // Links reaching the connection manager are the core's.
  connector_ = std::make_unique<ui_core::Connector>(*main_, windows_, nullptr);
  connector_->listenUniLinks(links_, false);
  // Held weakly: the answer may come after the app began to end.
  QPointer<AppRun> self(this);
  main_->ffi().impl()->cmGetConfig(QStringLiteral("hide_cm")).then([self, this, &server](const QString& hide) {
    if (!self || !cm_window_) return;
    server.hideCm = hide == QLatin1String("true");
    if (server.hideCm)
      cm_window_->hideCmWindow(true);
    else
      cm_window_->showCmWindow(true);
    if (auto* w = windows_.controller(0)) w->setResizable(false);
  });
}

void AppRun::reload_main_window() {
  if (!main_ || !main_window_ || !tab_page_ || !main_page_) return;
  JVQ_INFO(kLogTarget, "the UI language changed: the main window's pages are made again");
  // The root's views go before the pages they show.
  main_page_.reset();
  tab_page_->reloadPages();
  main_page_.reset(load_page(*main_, *main_window_, QStringLiteral("HomePage"),
                             {{QStringLiteral("tabPage"), QVariant::fromValue<QObject*>(tab_page_.get())}}));
  main_window_->setTitle(main_->displayAppName());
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
  const bool shows_displays =
      start->type == ui_core::WindowType::RemoteDesktop || start->type == ui_core::WindowType::ViewCamera;
  if (shows_displays) {
    // The keyboard input sources, set up for this window, and the current one read afresh.
    w->ffi().impl()->mainInitInputSource();
    w->getInputSource(true);
    // The places of the window's floating boxes (chat, mobile actions), read once.
    ui_remote::DraggablePositions::of(*w).load(*w);
  }
  contents->frames = std::make_unique<ui_core::WindowFrames>(
      windows_, *contents->store, desktop_.timers, start->windowId, [w] { return w->state().fullscreen(); },
      [this, w, id = start->windowId](bool on) {
        // The window itself too: the state alone is what the pages draw by.
        w->state().setFullscreen(on);
        if (ui_core::WindowController* c = windows_.controller(id)) c->setFullscreen(on);
      });
  ui_core::WindowFrames* frames = contents->frames.get();
  const std::int64_t id = start->windowId;
  const ui_core::WindowType kind = start->type;
  ui_core::TabbedWindow::Hooks hooks = state_hooks(*w);
  hooks.setFullscreenState = [w](bool on) { w->state().setFullscreen(on, false); };
  // Closing a session asks for its connection-end note when one is due.
  ui_models::askNoteOnSessionClose(*w);
  SessionWindow* session_window = contents.get();
  if (shows_displays) {
    // The window's tab page holds its tabs, answers the other windows and decides what
    // the close button does.
    ui_remote::SessionTabPage::Hooks page_hooks;
    page_hooks.prepareFfi = [this, id, frames](ui_models::FFI& ffi) {
      // The session's displays may open in other windows and move this one to a screen.
      ffi.windowHooks.windows = &windows_;
      ffi.windowHooks.moveToScreenAndSetFullscreen = [frames](std::optional<QRectF> screen) {
        return frames->tryMoveToScreenAndSetFullscreen(screen);
      };
      // A link the session receives asks the user as any other link of the app does.
      ffi.urlSchemeHooks.handleUriLink = [this](const QString& url) {
        return connector_ && connector_->handleUriLink(std::nullopt, url);
      };
      ffi.urlSchemeHooks.windowOnTop = [this, id] { ui_core::windowOnTop(windows_, id, id); };
      ffi.urlSchemeHooks.closeAllInstances = [this] { closeAllInstances(); };
    };
    page_hooks.bringForward = [this, id] { ui_core::windowOnTop(windows_, id, id); };
    page_hooks.leaveFullscreen = [this, w, id] {
      ui_core::WindowController* c = windows_.controller(id);
      if (!c || !c->isFullscreen()) return;
      c->setFullscreen(false);
      w->state().setFullscreen(false, false);
    };
    page_hooks.placeWindow = [frames, id, kind](const ui_remote::TabArgs& a, int tabsBefore) {
      frames->setNewConnectWindowFrame(id, a.id.value_or(QString()), tabsBefore, kind, a.display, a.screenRect);
    };
    page_hooks.rebuild = [w] { w->rebuild(); };
    page_hooks.noteCancelled = [w](const QString& peer) {
      return ui_models::desktopTryShowTabAuditDialogCloseCancelled(*w, peer, *w->tabs());
    };
    page_hooks.confirmCloseAll = [w] { return ui_core::closeConfirmDialog(*w); };
    page_hooks.areaParent = [window] { return window->contentItem(); };
    // The window's own close steps, as for the window manager's close request.
    page_hooks.requestClose = [session_window] {
      if (session_window->closer) session_window->closer->onWindowClose();
    };
    if (kind == ui_core::WindowType::ViewCamera)
      contents->tab_page =
          std::make_unique<ui_remote::ViewCameraTabPage>(*w, windows_, desktop_.timers, id, std::move(page_hooks));
    else
      contents->tab_page =
          std::make_unique<ui_remote::ConnectionTabPage>(*w, windows_, desktop_.timers, id, std::move(page_hooks));
    ui_remote::SessionTabPage* tab_page = contents->tab_page.get();
    hooks.onWindowCloseButton = [tab_page] { return tab_page->handleWindowCloseButton(); };
  } else if (kind == ui_core::WindowType::Terminal) {
    // The terminal window's tab page makes its tab list and its first tab, answers the
    // close button, and closes the window with its last tab.
    ui_terminal::TerminalTabPage::Hooks terminal_hooks;
    terminal_hooks.bus = &windows_.bus();
    terminal_hooks.prepareFfi = [this, id](ui_models::FFI& ffi) {
      // A link the session receives asks the user as any other link of the app does.
      ffi.urlSchemeHooks.handleUriLink = [this](const QString& url) {
        return connector_ && connector_->handleUriLink(std::nullopt, url);
      };
      ffi.urlSchemeHooks.windowOnTop = [this, id] { ui_core::windowOnTop(windows_, id, id); };
      ffi.urlSchemeHooks.closeAllInstances = [this] { closeAllInstances(); };
    };
    terminal_hooks.bringForward = [this, id] { ui_core::windowOnTop(windows_, id, id); };
    terminal_hooks.rebuild = [w] { w->rebuild(); };
    terminal_hooks.closeWindow = [session_window] {
      if (session_window->closer) session_window->closer->onWindowClose();
    };
    const auto first = ui_remote::read_tab_args(start->arg);
    if (!first)
      JVQ_ERROR(kLogTarget, "{} the window's argument is refused: {}", session_call_tag(kind).toStdString(),
                first.error().toStdString());
    contents->terminal = std::make_unique<ui_terminal::TerminalTabPage>(
        *w, id, first ? first->object : QJsonObject(), std::move(terminal_hooks));
    // The bar's gestures move and maximise this window.
    contents->terminal->bar()->set_window(&windows_, id);
    ui_terminal::TerminalTabPage* terminal_page = contents->terminal.get();
    hooks.onWindowCloseButton = [terminal_page] { return terminal_page->handleWindowCloseButton(); };
  } else {
    const bool files = kind == ui_core::WindowType::FileTransfer;
    const bool forward = kind == ui_core::WindowType::PortForward;
    w->set_tabs(std::make_unique<ui_core::DesktopTabController>(
        files     ? ui_core::DesktopTabType::fileTransfer
        : forward ? ui_core::DesktopTabType::portForward
                  : ui_core::DesktopTabType::remoteScreen,
        desktop_.timers));
    if (files) {
      contents->files = std::make_unique<ui_files::FileManagerTabPage>(*w, desktop_.timers);
      // The bar's gestures move and maximise this window.
      contents->files->bar()->set_window(&windows_, id);
    }
    if (forward) {
      contents->forward = std::make_unique<ui_forward::PortForwardTabPage>(*w);
      contents->forward->bar()->set_window(&windows_, id);
    }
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
    // A port-forward window's tabs close without a note: all of them go with the window.
    if (forward)
      hooks.onWindowCloseButton = [w] {
        w->tabs()->clear();
        return QtFuture::makeReadyFuture(true);
      };
  }
  contents->closer = std::make_unique<ui_core::TabbedWindow>(
      ui_core::DesktopTabType::remoteScreen, windows_, *contents->frames, desktop_.timers, nullptr, id, kind,
      w->tabs(), std::move(hooks));
  QVariantMap properties;
  if (contents->tab_page)
    properties.insert(QStringLiteral("tabPage"), QVariant::fromValue<QObject*>(contents->tab_page.get()));
  if (contents->files) {
    ui_files::register_files_module();
    properties.insert(QStringLiteral("tabPage"), QVariant::fromValue<QObject*>(contents->files.get()));
    contents->page.reset(load_item(*w, *window, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Files/FileManagerTabPage.qml")),
                                   properties));
  } else if (contents->forward) {
    ui_forward::register_forward_module();
    properties.insert(QStringLiteral("tabPage"), QVariant::fromValue<QObject*>(contents->forward.get()));
    contents->page.reset(load_item(
        *w, *window, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Forward/PortForwardTabPage.qml")), properties));
  } else if (contents->terminal) {
    properties.insert(QStringLiteral("tabPage"), QVariant::fromValue<QObject*>(contents->terminal.get()));
    contents->page.reset(load_item(*w, *window, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Terminal/TerminalTabPage.qml")),
                                   properties));
    // The terminal's own background under the bar while the page loads.
    window->setColor(QColor::fromRgba(ui_terminal::vqkTerminalChromeTheme().scaffold));
  } else {
    contents->page.reset(load_page(*w, *window, QStringLiteral("SessionPage"), properties));
  }
  if (auto* c = windows_.controller(id)) {
    c->setPreventClose(true);
    c->setTitle(ui_core::getWindowName(w->displayAppName(), kind));
  }
  ui_core::TabbedWindow* closer = contents->closer.get();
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
  if (contents->tab_page) {
    ui_remote::SessionTabPage* tab_page = contents->tab_page.get();
    windows_.attach(id, std::move(contents));
    tab_page->start(start->arg);
    if (auto* c = windows_.controller(id)) c->show();
    closer->start();
    return;
  }
  // The title names the selected tab's peer, as the window's kind and the app; a terminal
  // window's first tab is there already.
  auto retitle = [this, w, id, kind] {
    const ui_core::TabInfo* selected = w->tabs()->selectedTab();
    if (auto* c = windows_.controller(id))
      c->setTitle(selected ? ui_core::getWindowNameWithId(selected->label, w->displayAppName(), kind)
                           : ui_core::getWindowName(w->displayAppName(), kind));
  };
  connect(w->tabs(), &ui_core::DesktopTabController::changed, session_window, retitle);
  retitle();
  // The window closes with its last tab (a failed connection's, one the user closed, one
  // another window took), as its close button would close it.
  if (!contents->terminal)
    w->tabs()->onRemoved = [w, closer](int, const QString&) {
      if (w->tabs()->length() == 0) closer->onWindowClose();
    };
  // The calls a file-transfer, port-forward or terminal window answers, over its tab list.
  ui_core::DesktopTabController* tabs = w->tabs();
  ui_files::FileManagerTabPage* files = contents->files.get();
  ui_forward::PortForwardTabPage* forward = contents->forward.get();
  ui_terminal::TerminalTabPage* terminal_page = contents->terminal.get();
  auto add_tab = [tabs, w, files, forward, terminal_page](const ui_remote::TabArgs& a) {
    if (terminal_page) {
      // Every call adds a terminal (the peer's next one unless it names one).
      if (!terminal_page->addFromArgs(a.object))
        JVQ_WARN(kLogTarget, "[Remote Terminal] a new terminal's argument names no peer");
      return;
    }
    const QString key = a.id.value_or(QString());
    if (key.isEmpty()) return;
    if (tabs->jumpToByKey(key)) return;
    ui_core::TabInfo tab;
    if (forward) {
      // The mode is the session's own: a request that does not say which is refused.
      const QJsonValue rdp = a.object.value(QStringLiteral("isRDP"));
      if (!rdp.isBool()) {
        JVQ_ERROR(kLogTarget, "[Port Forward] a session of {} without an \"isRDP\" flag is refused", key.toStdString());
        return;
      }
      forward->makePage(a.object, rdp.toBool());
      tab.key = key;
      tab.label = key;
      tab.page = forward->viewOf(key);
      tab.selectedIcon = ui_forward::PortForwardTabPage::selectedIcon(w->product());
      tab.unselectedIcon = ui_forward::PortForwardTabPage::unselectedIcon(w->product());
      // No close step of its own: the tab's close button removes it at once.
      tabs->add(tab);
      return;
    }
    if (files) {
      files->makePage(a.object);
      tab.page = files->viewOf(key);
      tab.selectedIcon = ui_files::FileManagerTabPage::selectedIcon(w->product());
      tab.unselectedIcon = ui_files::FileManagerTabPage::unselectedIcon(w->product());
    }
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
  };
  const auto start_tab = ui_remote::read_tab_args(start->arg);
  if (!start_tab && !terminal_page)
    JVQ_ERROR(kLogTarget, "{} the window's argument is refused: {}", session_call_tag(kind).toStdString(),
              start_tab.error().toStdString());
  else if (start_tab && !terminal_page)
    add_tab(*start_tab);
  // A port-forward window whose argument names no mode has nothing to show: it closes.
  const bool refused = contents->forward && (!start_tab || !start_tab->object.value(QStringLiteral("isRDP")).isBool());
  SessionCallHooks calls;
  calls.addTab = add_tab;
  calls.bringForward = [this, id] { ui_core::windowOnTop(windows_, id, id); };
  calls.rebuild = [w] { w->rebuild(); };
  if (terminal_page) {
    calls.restoreTerminalSessions = [terminal_page](const QJsonValue& sessions) {
      terminal_page->restoreSessions(sessions);
    };
    calls.closeAll = [terminal_page] { return terminal_page->closeAllTabs(); };
  }
  windows_.bus().set_handler(id, [tabs, kind, calls](std::int64_t caller, const QString& method, const QJsonValue& arg) {
    return answer_session_call(kind, *tabs, calls, caller, method, arg);
  });
  windows_.attach(id, std::move(contents));
  if (refused) {
    closer->onWindowClose();
    return;
  }
  frames->restoreWindowPosition(kind, id, start_tab ? start_tab->id.value_or(QString()) : QString());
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
    // Guarded, not bound to the loop: an answer after the wait ended finds it gone.
    QPointer<QEventLoop> waiting(&loop);
    saved.then(QtFuture::Launch::Sync, [waiting] {
      if (waiting) waiting->quit();
    });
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

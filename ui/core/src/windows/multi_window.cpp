#include "ui_core/multi_window.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPromise>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "windows/ready_future.hpp"
#include "ui_core/platform_ffi.hpp"

namespace ui_core {

namespace {

// Runs `steps` one after the other, each started when the one before has finished.
QFuture<void> in_turn(std::vector<std::function<QFuture<void>()>> steps) {
  QFuture<void> chain = windows_impl::ready_future();
  for (auto& step : steps)
    chain = chain.then([step](QFuture<void>) { return step(); }).unwrap();
  return chain;
}

QString json_text(const QJsonObject& o) {
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonValue opt(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue opt(const std::optional<bool>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

QString method_of(WindowType type) {
  return type == WindowType::ViewCamera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
}

// Asks each window in turn with `method`; the first true answer wins.
QFuture<bool> first_true(WindowBus& bus, std::int64_t caller, std::vector<std::int64_t> ids,
                         const QString& method, const QJsonValue& arg) {
  if (ids.empty()) return QtFuture::makeReadyFuture(false);
  const std::int64_t id = ids.front();
  ids.erase(ids.begin());
  return bus.call(caller, id, method, arg)
      .then([](const QJsonValue& v) { return v.toBool(false); })
      .onFailed([](const std::exception&) { return false; })
      .then([&bus, caller, ids, method, arg](bool yes) {
        if (yes) return QtFuture::makeReadyFuture(true);
        return first_true(bus, caller, ids, method, arg);
      })
      .unwrap();
}

}  // namespace

CorvellaMultiWindowManager::CorvellaMultiWindowManager(WindowSystem& windows, WindowFrames& frames,
                                                       std::int64_t own_id)
    : windows_(windows), frames_(frames), own_id_(own_id) {}

std::vector<std::int64_t>* CorvellaMultiWindowManager::list_of(WindowType type) {
  switch (type) {
    case WindowType::RemoteDesktop:
      return &remote_;
    case WindowType::FileTransfer:
      return &file_;
    case WindowType::ViewCamera:
      return &camera_;
    case WindowType::PortForward:
      return &forward_;
    case WindowType::Terminal:
      return &terminal_;
    default:
      return nullptr;
  }
}

std::vector<std::int64_t> CorvellaMultiWindowManager::findWindowsByType(WindowType type) const {
  if (type == WindowType::Main) return {0};
  auto* list = const_cast<CorvellaMultiWindowManager*>(this)->list_of(type);
  return list ? *list : std::vector<std::int64_t>{};
}

QFuture<MultiWindowCallResult> CorvellaMultiWindowManager::newSession(WindowType type, const QString& method,
                                                                      const SessionArgs& a, bool openInTabs) {
  QJsonObject arg{{"type", static_cast<int>(type)},
                  {"id", a.remoteId},
                  {"password", opt(a.password)},
                  {"forceRelay", opt(a.forceRelay)}};
  if (a.switchUuid) arg["switch_uuid"] = *a.switchUuid;
  if (a.isRDP) arg["isRDP"] = *a.isRDP;
  if (a.isSharedPassword) arg["isSharedPassword"] = *a.isSharedPassword;
  if (a.connToken) arg["connToken"] = *a.connToken;
  const QString text = json_text(arg);
  if (type != WindowType::RemoteDesktop) openInTabs = true;
  const std::vector<std::int64_t> list = findWindowsByType(type);
  QFuture<bool> shown = QtFuture::makeReadyFuture(false);
  if (list.size() > 1 || !openInTabs)
    shown = first_true(windows_.bus(), own_id_, list, QStringLiteral("active_session"), a.remoteId);
  const QString remote = a.remoteId;
  return shown
      .then([this, type, method, remote, text, openInTabs](bool yes) {
        if (yes) return QtFuture::makeReadyFuture(MultiWindowCallResult{});
        return newSessionIn(openInTabs, type, method, remote, text, false);
      })
      .unwrap();
}

QFuture<MultiWindowCallResult> CorvellaMultiWindowManager::newSessionIn(bool openInTabs, WindowType type,
                                                                        const QString& method, const QString& remote,
                                                                        const QString& text, bool withScreenRect) {
  const std::vector<std::int64_t> windows = findWindowsByType(type);
  if (openInTabs && !windows.empty()) return call(type, method, text);
  if (!openInTabs) {
    for (std::int64_t id : windows) {
      if (!inactive_.count(id)) continue;
      // A hidden window of the type takes the session; the manager does not show it for a
      // new remote desktop (its page does). A window sent to a screen is placed there by
      // its page.
      QFuture<void> placed = withScreenRect ? windows_impl::ready_future() : frames_.restoreWindowPosition(type, id, remote);
      return placed
          .then([this, id, method, text](QFuture<void>) { return windows_.bus().call(own_id_, id, method, text); })
          .unwrap()
          .then([this, id, method](QFuture<QJsonValue> answered) {
            if (method != QLatin1String("new_remote_desktop"))
              if (WindowController* c = windows_.controller(id)) c->show();
            registerActiveWindow(id);
            MultiWindowCallResult r;
            try {
              r.result = answered.result();
            } catch (const std::exception& e) {
              JVQ_WARN(kLogTarget, "session window {} failed: {}", id, e.what());
            }
            return r;
          });
    }
  }
  newSessionWindow(type, remote, text, withScreenRect);
  return QtFuture::makeReadyFuture(MultiWindowCallResult{});
}

QFuture<MultiWindowCallResult> CorvellaMultiWindowManager::newTerminal(const SessionArgs& a) {
  QJsonObject arg{{"type", static_cast<int>(WindowType::Terminal)},
                        {"id", a.remoteId},
                        {"password", opt(a.password)},
                        {"forceRelay", opt(a.forceRelay)},
                        {"isSharedPassword", opt(a.isSharedPassword)},
                        {"connToken", opt(a.connToken)}};
  if (a.isTerminalAdmin.value_or(false)) arg["isTerminalAdmin"] = true;
  // Newest first: the terminal window the user opened last for the peer comes forward.
  std::vector<std::int64_t> newest_first(terminal_.rbegin(), terminal_.rend());
  const QString remote = a.remoteId, text = json_text(arg);
  return first_true(windows_.bus(), own_id_, newest_first, QStringLiteral("active_session"), remote)
      .then([this, remote, text](bool yes) {
        if (!yes) newSessionWindow(WindowType::Terminal, remote, text, false);
        return MultiWindowCallResult{};
      });
}

QFuture<void> CorvellaMultiWindowManager::moveTabToNewWindow(std::int64_t windowId, const QString& peerId,
                                                             const QString& sessionId, WindowType type) {
  if (type != WindowType::RemoteDesktop && type != WindowType::ViewCamera) return windows_impl::ready_future();
  const QJsonObject arg{{"type", static_cast<int>(type)},
                        {"id", peerId},
                        {"tab_window_id", static_cast<double>(windowId)},
                        {"session_id", sessionId}};
  return newSessionIn(false, type, method_of(type), peerId, json_text(arg), false)
      .then([](QFuture<MultiWindowCallResult>) {});
}

QFuture<void> CorvellaMultiWindowManager::openMonitorSession(std::int64_t windowId, const QString& peerId, int display,
                                                             int displayCount, std::optional<QRectF> screenRect,
                                                             int windowTypeIndex) {
  const WindowType type = windowTypeIndex == static_cast<int>(WindowType::ViewCamera) ? WindowType::ViewCamera
                                                                                      : WindowType::RemoteDesktop;
  const std::vector<std::int64_t> list = findWindowsByType(type);
  QFuture<bool> shown = QtFuture::makeReadyFuture(false);
  if (list.size() > 1)
    shown = first_true(windows_.bus(), own_id_, list, QStringLiteral("active_display_session"),
                       json_text(QJsonObject{{"id", peerId}, {"display", display}}));
  QJsonArray displays;
  if (display == -1)
    for (int i = 0; i < displayCount; ++i) displays.append(i);
  else
    displays.append(display);
  QJsonObject arg{{"type", static_cast<int>(type)},
                  {"id", peerId},
                  {"tab_window_id", static_cast<double>(windowId)},
                  {"display", display},
                  {"displays", displays}};
  if (screenRect) arg["screen_rect"] = screenRectJson(*screenRect);
  const QString text = json_text(arg);
  const bool withRect = screenRect.has_value();
  return shown
      .then([this, type, peerId, text, withRect](bool yes) {
        if (yes) return windows_impl::ready_future();
        return newSessionIn(false, type, method_of(type), peerId, text, withRect)
            .then([](QFuture<MultiWindowCallResult>) {});
      })
      .unwrap();
}

QFuture<void> openMonitorInNewTabOrWindow(WindowBus& bus, std::int64_t ownId, WindowType type, int display,
                                          const QString& peerId, int displayCount, std::optional<QRectF> screenRect) {
  if (type == WindowType::Unknown || type == WindowType::Main) type = WindowType::RemoteDesktop;
  QJsonObject arg{{"window_id", static_cast<double>(ownId)},
                  {"peer_id", peerId},
                  {"display", display},
                  {"display_count", displayCount},
                  {"window_type", static_cast<int>(type)}};
  if (screenRect) arg["screen_rect"] = screenRectJson(*screenRect);
  return bus.call(ownId, 0, QStringLiteral("open_monitor_session"), json_text(arg))
      .then([](const QJsonValue&) {})
      .onFailed([display](const std::exception& e) {
        JVQ_WARN(kLogTarget, "Failed to open display {} in a window of its own: {}", display, e.what());
      });
}

QFuture<QStringList> CorvellaMultiWindowManager::getOtherRemoteWindowCoords(std::int64_t asker) {
  QFuture<QStringList> all = QtFuture::makeReadyFuture(QStringList{});
  for (std::int64_t id : remote_) {
    if (id == asker || !active_.count(id)) continue;
    all = all.then([this, id](QStringList got) {
               return windows_.bus()
                   .call(own_id_, id, QStringLiteral("remote_window_coords"), QString())
                   .then([got](const QJsonValue& v) {
                     QStringList more = got;
                     if (v.isString()) more << v.toString();
                     return more;
                   })
                   .onFailed([got](const std::exception&) { return got; });
             })
              .unwrap();
  }
  return all;
}

std::int64_t CorvellaMultiWindowManager::newSessionWindow(WindowType type, const QString& remoteId,
                                                          const QString& argText, bool withScreenRect) {
  const std::int64_t id = windows_.createWindow(argText);
  if (WindowController* c = windows_.controller(id)) {
    if (!withScreenRect) {
      QSizeF size(1280 + kStep * static_cast<double>(id), 720 + kStep * static_cast<double>(id));
      // Never larger than the screen's visible frame, or the window opens partly off it.
      const auto screens = windows_.screens().list();
      if (!screens.empty()) size = size.boundedTo(screens.front().visibleFrame.size());
      c->setFrame(QRectF(QPointF(0, 0), size));
      c->center();
    }
    c->setTitle(windowNameWithId ? windowNameWithId(remoteId, type) : remoteId);
    QMetaObject::invokeMethod(
        &windows_.bus(),
        [this, id] {
          if (WindowController* w = windows_.controller(id)) w->show();
        },
        Qt::QueuedConnection);
  }
  registerActiveWindow(id);
  if (auto* list = list_of(type)) list->push_back(id);
  return id;
}

QFuture<MultiWindowCallResult> CorvellaMultiWindowManager::call(WindowType type, const QString& method,
                                                                const QJsonValue& arg) {
  const std::vector<std::int64_t> list = findWindowsByType(type);
  if (list.empty()) return QtFuture::makeReadyFuture(MultiWindowCallResult{});
  std::int64_t target = list.front();
  for (std::int64_t id : list)
    if (active_.count(id)) {
      target = id;
      break;
    }
  return windows_.bus().call(own_id_, target, method, arg).then([](const QJsonValue& v) {
    return MultiWindowCallResult{v};
  });
}

void CorvellaMultiWindowManager::addActiveWindowListener(std::function<QFuture<void>()> listener) {
  listeners_.push_back(std::move(listener));
}

QFuture<void> CorvellaMultiWindowManager::registerActiveWindow(std::int64_t id) {
  active_.insert(id);
  inactive_.erase(id);
  return in_turn(listeners_);
}

QFuture<void> CorvellaMultiWindowManager::unregisterActiveWindow(std::int64_t id) {
  active_.erase(id);
  if (id != 0) inactive_.insert(id);
  return in_turn(listeners_);
}

void CorvellaMultiWindowManager::closeWindows(WindowType type, std::vector<QFuture<void>>& saves) {
  auto* list = list_of(type);
  if (!list || list->empty()) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::int64_t id = (*list)[i];
    // Of terminal windows only the last keeps its frame.
    if (type != WindowType::Terminal || i + 1 == list->size()) {
      JVQ_INFO(kLogTarget, "closing multi window, type: WindowType.{} id: {}",
               window_type_name(type).toStdString(), id);
      saves.push_back(frames_.saveWindowPosition(type, id, true).onFailed([id](const std::exception& e) {
        JVQ_WARN(kLogTarget, "Failed to save window position of {}, {}", id, e.what());
      }));
    }
    WindowController* c = windows_.controller(id);
    if (!c) {
      JVQ_WARN(kLogTarget, "closing window {} failed: no such window", id);
      return;  // the list stays as it is
    }
    c->setPreventClose(false);
    c->close();
    active_.erase(id);
  }
  clearWindowType(type);
}

QFuture<void> CorvellaMultiWindowManager::closeAllSubWindows() {
  std::vector<QFuture<void>> saves;
  for (int t = 0; t <= static_cast<int>(WindowType::Unknown); ++t) closeWindows(static_cast<WindowType>(t), saves);
  QFuture<void> all = windows_impl::ready_future();
  for (auto& f : saves) all = all.then([f](QFuture<void>) { return f; }).unwrap();
  return all;
}

void CorvellaMultiWindowManager::clearWindowType(WindowType type) {
  if (auto* list = list_of(type)) list->clear();
}

QFuture<void> reloadAllWindows(WindowSystem& windows, std::int64_t own_id, const std::function<void()>& reloadCurrent) {
  if (reloadCurrent) reloadCurrent();
  QFuture<void> all = windows_impl::ready_future();
  for (std::int64_t id : windows.subWindowIds()) {
    QFuture<void> one = windows.bus()
                            .call(own_id, id, QStringLiteral("rebuild"))
                            .then([](const QJsonValue&) {})
                            .onFailed([](const WindowCallError& e) {
                              if (e.kind() != WindowCallError::Kind::NoWindow) throw;
                            });
    // A failure before stays the answer: it is not replaced by a later window's success.
    all = all.then([one](QFuture<void> before) {
               before.waitForFinished();
               return one;
             })
              .unwrap();
  }
  return all;
}

void windowOnTop(WindowSystem& windows, std::int64_t caller, std::int64_t id) {
  JVQ_INFO(kLogTarget, "Bring window '{}' on top", id);
  if (WindowController* c = windows.controller(id)) {
    c->focus();
    c->show();
  }
  windows.bus().call(caller, 0, QStringLiteral("show"), QJsonObject{{"id", static_cast<double>(id)}})
      .onFailed([](const std::exception& e) {
        JVQ_WARN(kLogTarget, "telling the main window failed: {}", e.what());
        return QJsonValue();
      });
}

MainWindowHandler::MainWindowHandler(CorvellaMultiWindowManager& manager, WindowSystem& windows)
    : manager_(manager), windows_(windows) {}

void MainWindowHandler::install() {
  windows_.bus().set_handler(0, [this](std::int64_t caller, const QString& method, const QJsonValue& arg) {
    return handle(caller, method, arg);
  });
}

QFuture<QJsonValue> MainWindowHandler::handle(std::int64_t caller, const QString& method, const QJsonValue& arg) {
  if (method != QLatin1String("bump_mouse")) {
    JVQ_DEBUG(kLogTarget, "[Main] call {} with args {} from window {}", method.toStdString(),
              window_call_arg_for_log(arg).toStdString(), caller);
  }
  auto none = [] { return QtFuture::makeReadyFuture(QJsonValue()); };
  auto bad = [](const char* what) { return refuse_window_call(what); };
  auto window_id_of = [&]() -> std::optional<std::int64_t> {
    const QJsonValue id = arg.toObject().value(QStringLiteral("id"));
    const double d = id.toDouble(-1);
    if (!arg.isObject() || !id.isDouble() || d != static_cast<double>(static_cast<std::int64_t>(d)) || d < 0)
      return std::nullopt;
    return static_cast<std::int64_t>(d);
  };
  if (method == QLatin1String("main_window_on_top")) {
    if (windowOnTop) windowOnTop();
    return none();
  }
  if (method == QLatin1String("refresh_current_user")) {
    if (refreshCurrentUser) refreshCurrentUser();
    return none();
  }
  if (method == QLatin1String("get_screen_list")) {
    QJsonArray list;
    for (const ScreenInfo& s : windows_.screens().list())
      list.append(QJsonObject{{"frame", screenRectJson(s.frame)}, {"visibleFrame", screenRectJson(s.visibleFrame)},
                              {"scaleFactor", s.scaleFactor}});
    return QtFuture::makeReadyFuture(
        QJsonValue(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))));
  }
  if (method == QLatin1String("rebuild")) {
    if (rebuild) rebuild();
    return none();
  }
  if (method == QLatin1String("show") || method == QLatin1String("hide")) {
    auto id = window_id_of();
    if (!id) return bad("expected {\"id\": window id}");
    QFuture<void> f = method == QLatin1String("show") ? manager_.registerActiveWindow(*id)
                                                       : manager_.unregisterActiveWindow(*id);
    return f.then([](QFuture<void>) { return QJsonValue(); });
  }
  if (method == QLatin1String("connect")) {
    if (!arg.isObject() || !arg.toObject().value(QStringLiteral("id")).isString())
      return bad("expected a map with the peer id");
    if (!connect) return none();
    return connect(arg.toObject()).then([](QFuture<void>) { return QJsonValue(); });
  }
  if (method == QLatin1String("bump_mouse")) {
    const QJsonObject o = arg.toObject();
    if (!arg.isObject() || !o.value(QStringLiteral("dx")).isDouble() || !o.value(QStringLiteral("dy")).isDouble())
      return bad("expected {\"dx\", \"dy\"}");
    if (!bumpMouse) return QtFuture::makeReadyFuture(QJsonValue(false));
    return bumpMouse(o.value(QStringLiteral("dx")).toInt(), o.value(QStringLiteral("dy")).toInt())
        .then([](bool b) { return QJsonValue(b); });
  }
  if (method == QLatin1String("move_tab_to_new_window")) {
    if (!arg.isString()) return bad("expected a text");
    const QStringList f = arg.toString().split(u',');
    bool ok = false;
    const std::int64_t window = f.value(0).toLongLong(&ok);
    if (!ok) {
      JVQ_WARN(kLogTarget, "Failed to parse window id '{}': not an integer", arg.toString().toStdString());
      return none();
    }
    const auto type = window_type_by_name(f.value(3));
    if (f.size() != 4 || !type) {
      JVQ_WARN(kLogTarget, "Failed to parse window type '{}': no such type", arg.toString().toStdString());
      return none();
    }
    return manager_.moveTabToNewWindow(window, f.value(1), f.value(2), *type).then([](QFuture<void>) {
      return QJsonValue();
    });
  }
  if (method == QLatin1String("open_monitor_session")) {
    if (!arg.isString()) return bad("expected a text");
    const QJsonObject o = QJsonDocument::fromJson(arg.toString().toUtf8()).object();
    auto integer = [&o](const char* key) -> std::optional<int> {
      const QJsonValue v = o.value(QLatin1String(key));
      const double d = v.toDouble();
      if (!v.isDouble() || d != static_cast<double>(static_cast<int>(d))) return std::nullopt;
      return static_cast<int>(d);
    };
    const auto window = integer("window_id"), display = integer("display"), count = integer("display_count"),
               type = integer("window_type");
    if (!window || !display || !count || !type || !o.value(QStringLiteral("peer_id")).isString())
      return bad("expected {\"window_id\", \"peer_id\", \"display\", \"display_count\", \"window_type\"}");
    return manager_
        .openMonitorSession(*window, o.value(QStringLiteral("peer_id")).toString(), *display, *count,
                            parseParamScreenRect(o), *type)
        .then([](QFuture<void>) { return QJsonValue(); });
  }
  if (method == QLatin1String("remote_window_coords")) {
    bool ok = false;
    const std::int64_t asker = arg.toString().toLongLong(&ok);
    if (!arg.isString() || !ok) return none();
    return manager_.getOtherRemoteWindowCoords(asker).then([](const QStringList& coords) {
      return QJsonValue(
          QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(coords)).toJson(QJsonDocument::Compact)));
    });
  }
  return none();
}

TabbedWindow::TabbedWindow(DesktopTabType type, WindowSystem& windows, WindowFrames& frames, TimerFactory& timers,
                           CorvellaMultiWindowManager* manager, std::int64_t windowId, WindowType windowType,
                           DesktopTabController* tabs, Hooks hooks)
    : type_(type),
      windows_(windows),
      frames_(frames),
      timers_(timers),
      manager_(manager),
      window_id_(windowId),
      window_type_(windowType),
      tabs_(tabs),
      hooks_(std::move(hooks)) {}

bool TabbedWindow::isMainWindow() const {
  return type_ == DesktopTabType::main || type_ == DesktopTabType::cm || type_ == DesktopTabType::install;
}

void TabbedWindow::start() {
  maximized_check_ = timers_.single_shot(kMaximizedCheckMs, [this] {
    WindowController* c = windows_.controller(isMainWindow() ? 0 : window_id_);
    if (!c) return;
    const bool maximized = c->isMaximized();
    if (!isMainWindow()) JVQ_INFO(kLogTarget, "isMaximized {}", maximized);
    const bool recorded = hooks_.maximizedState && hooks_.maximizedState();
    if (maximized != recorded && hooks_.setMaximizedState) hooks_.setMaximizedState(maximized);
  });
}

QFuture<void> TabbedWindow::saveFrame(bool flush) {
  QFuture<void> f;
  if (type_ == DesktopTabType::main)
    f = frames_.saveWindowPosition(WindowType::Main, std::nullopt, flush);
  else if (!isMainWindow() && window_type_ != WindowType::Main && window_id_ > 0)
    f = frames_.saveWindowPosition(window_type_, window_id_, flush);
  else
    return windows_impl::ready_future();
  return f.onFailed([](const std::exception& e) { JVQ_WARN(kLogTarget, "Error saving window position: {}", e.what()); });
}

void TabbedWindow::fullscreenExitWait(std::function<bool()> stillFullscreen, std::function<void()> closeStep) {
  poll_count_ = 0;
  poll_ = timers_.periodic(kPollMs, [this, stillFullscreen, closeStep] {
    // A tick after the wait ended (the timer is being replaced) does nothing.
    if (!poll_) return;
    ++poll_count_;
    if (stillFullscreen() && poll_count_ < kPollLimit) return;
    poll_->cancel();
    delay_ = timers_.single_shot(kCloseDelayMs, closeStep);
  });
}

void TabbedWindow::closeSubWindow() {
  ++close_steps_;
  if (tabs_ && tabs_->length() > 0) {
    JVQ_INFO(kLogTarget, "close not empty multiwindow from taskbar");
    tabs_->clear();
  }
  if (WindowController* c = windows_.controller(window_id_)) c->hide();
  windows_.bus().call(window_id_, 0, QStringLiteral("hide"), QJsonObject{{"id", static_cast<double>(window_id_)}})
      .onFailed([](const std::exception& e) {
        JVQ_WARN(kLogTarget, "telling the main window failed: {}", e.what());
        return QJsonValue();
      });
}

QFuture<void> TabbedWindow::onWindowClose() {
  return saveFrame(true)
      .then([this](QFuture<void>) -> QFuture<void> {
        if (isMainWindow()) {
          QFuture<void> unregistered = windows_impl::ready_future();
          if (manager_ && manager_->activeWindows().count(0)) unregistered = manager_->unregisterActiveWindow(0);
          return unregistered.then([this](QFuture<void>) {
            WindowController* c = windows_.controller(0);
            if (!c) return;
            if (c->isFullscreen()) {
              c->setFullscreen(false);
              fullscreenExitWait(
                  [this] {
                    WindowController* w = windows_.controller(0);
                    return w && w->isFullscreen();
                  },
                  [this] {
                    ++close_steps_;
                    if (WindowController* w = windows_.controller(0)) w->hide();
                  });
            } else {
              ++close_steps_;
              c->hide();
            }
          });
        }
        QFuture<bool> go = hooks_.onWindowCloseButton ? hooks_.onWindowCloseButton() : QtFuture::makeReadyFuture(true);
        return go.then([this](QFuture<bool> answer) {
          bool yes = true;
          if (answer.resultCount() > 0) yes = answer.result();
          if (!yes) return;
          WindowController* c = windows_.controller(window_id_);
          if (c && c->isFullscreen()) {
            c->setFullscreen(false);
            if (hooks_.setFullscreenState) hooks_.setFullscreenState(false);
            fullscreenExitWait(
                [this] {
                  WindowController* w = windows_.controller(window_id_);
                  return w && w->isFullscreen();
                },
                [this] { closeSubWindow(); });
            return;
          }
          closeSubWindow();
        });
      })
      .unwrap();
}

}  // namespace ui_core

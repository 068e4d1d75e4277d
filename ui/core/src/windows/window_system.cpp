#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPromise>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScreen>
#include <QTimer>

#include <QJsonDocument>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/windows.hpp"

namespace ui_core {

QString window_call_arg_for_log(const QJsonValue& arg) {
  const QString text = arg.isString() ? arg.toString()
                                      : QString::fromUtf8(QJsonDocument::fromVariant(arg.toVariant()).toJson(
                                            QJsonDocument::Compact));
  return redact_for_log(text);
}

QFuture<QJsonValue> refuse_window_call(const std::string& what) {
  return QtFuture::makeExceptionalFuture<QJsonValue>(
      std::make_exception_ptr(WindowCallError(WindowCallError::Kind::BadArgument, what)));
}

namespace {
constexpr const char* kTypeNames[] = {"Main",        "RemoteDesktop", "FileTransfer", "ViewCamera",
                                      "PortForward", "Terminal",      "Unknown"};
}

WindowType window_type_of(std::int64_t index) {
  return index >= 0 && index <= 5 ? static_cast<WindowType>(index) : WindowType::Unknown;
}

QString window_type_name(WindowType t) { return QString::fromLatin1(kTypeNames[static_cast<int>(t)]); }

std::optional<WindowType> window_type_by_name(const QString& name) {
  for (int i = 0; i <= 6; ++i)
    if (name == QLatin1String(kTypeNames[i])) return static_cast<WindowType>(i);
  return std::nullopt;
}

namespace {

// Separate X screens are desktops of their own, each with its origin at 0, 0. The window
// system lays them side by side in the order Qt lists them, so that every screen and every
// frame has one place: a desktop's offset is the width its predecessors take.
QPoint desktopOffset(const QScreen* screen) {
  int x = 0;
  QList<QScreen*> passed;
  for (QScreen* s : QGuiApplication::screens()) {
    const QList<QScreen*> desktop = s->virtualSiblings();
    if (desktop.contains(screen)) return {x, 0};
    bool seen = false;
    for (QScreen* p : passed) seen = seen || desktop.contains(p);
    if (seen) continue;
    passed.push_back(s);
    const QRect area = s->virtualGeometry();
    x += area.x() + area.width();
  }
  return {0, 0};
}

// The screen of the desktop that holds `p` (in the joined places), and `p` on that desktop;
// none when `p` lies on no desktop.
std::optional<std::pair<QScreen*, QPoint>> desktopAt(QPoint p) {
  for (QScreen* s : QGuiApplication::screens()) {
    const QPoint offset = desktopOffset(s);
    if (s->virtualGeometry().translated(offset).contains(p)) {
      for (QScreen* sibling : s->virtualSiblings())
        if (sibling->geometry().translated(offset).contains(p)) return std::pair{sibling, p - offset};
      return std::pair{s, p - offset};
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<ScreenInfo> QtScreens::list() const {
  std::vector<ScreenInfo> out;
  for (QScreen* s : QGuiApplication::screens()) {
    const QPoint offset = desktopOffset(s);
    out.push_back({QRectF(s->geometry().translated(offset)), QRectF(s->availableGeometry().translated(offset)),
                   s->devicePixelRatio()});
  }
  return out;
}

void WindowSystem::addListener(WindowListener* listener) {
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
}

void WindowSystem::removeListener(WindowListener* listener) { std::erase(listeners_, listener); }

bool WindowSystem::notifyWindowClose() {
  if (listeners_.empty()) return false;
  // A listener may remove itself or another while it is told.
  const std::vector<WindowListener*> told = listeners_;
  for (WindowListener* l : told)
    if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) l->onWindowClose();
  return true;
}

void WindowBus::set_handler(std::int64_t window, WindowCallHandler handler) {
  handlers_[window] = std::make_shared<WindowCallHandler>(std::move(handler));
}

void WindowBus::remove_handler(std::int64_t window) { handlers_.erase(window); }

QFuture<QJsonValue> WindowBus::call(std::int64_t caller, std::int64_t target, const QString& method,
                                    const QJsonValue& arg) {
  // A call dropped unanswered (the bus goes with it still queued) fails as one to a
  // window that is gone: a promise left to cancel itself would hand the caller's failure
  // handler a future with neither a result nor an error.
  struct Reply : QPromise<QJsonValue> {
    ~Reply() {
      if (future().isFinished()) return;
      setException(std::make_exception_ptr(
          WindowCallError(WindowCallError::Kind::NoWindow, "the windows closed before the call was answered")));
      finish();
    }
  };
  auto promise = std::make_shared<Reply>();
  QFuture<QJsonValue> answer = promise->future();
  promise->start();
  QMetaObject::invokeMethod(
      this,
      [this, promise, caller, target, method, arg] {
        auto it = handlers_.find(target);
        if (it == handlers_.end()) {
          promise->setException(std::make_exception_ptr(WindowCallError(
              WindowCallError::Kind::NoWindow, "no window " + std::to_string(target))));
          promise->finish();
          return;
        }
        // The handler stays alive for this call even when its window goes meanwhile.
        std::shared_ptr<WindowCallHandler> handler = it->second;
        QFuture<QJsonValue> reply;
        try {
          reply = (*handler)(caller, method, arg);
        } catch (...) {
          promise->setException(std::current_exception());
          promise->finish();
          return;
        }
        reply.then(this, [promise](QFuture<QJsonValue> done) {
          try {
            done.waitForFinished();  // rethrows the handler's failure
            promise->addResult(done.resultCount() > 0 ? done.result() : QJsonValue());
          } catch (...) {
            promise->setException(std::current_exception());
          }
          promise->finish();
        });
      },
      Qt::QueuedConnection);
  return answer;
}

namespace {

class QtWindowController : public QObject, public WindowController {
 public:
  QtWindowController(QQuickWindow* w, std::function<void()> close_refused, std::function<void()> closed)
      : w_(w), watched_(w), close_refused_(std::move(close_refused)), closed_(std::move(closed)) {
    w->installEventFilter(this);
  }

  std::optional<QRectF> frame() const override {
    if (!w_ || !w_->isVisible()) return std::nullopt;
    return QRectF(QPointF(w_->framePosition() + desktopOffset(w_->screen())), QSizeF(w_->size()));
  }
  void setFrame(const QRectF& f) override {
    if (!w_) return;
    setPosition(f.topLeft());
    w_->resize(f.size().toSize());
  }
  // A place on another desktop moves the window to that desktop's screen.
  void setPosition(const QPointF& p) override {
    if (!w_) return;
    const std::optional<std::pair<QScreen*, QPoint>> at = desktopAt(p.toPoint());
    if (!at) {
      w_->setFramePosition(p.toPoint() - desktopOffset(w_->screen()));
      return;
    }
    if (w_->screen() && !w_->screen()->virtualSiblings().contains(at->first)) {
      // The native window is made again on the other desktop: shown again once there.
      const bool shown = w_->isVisible();
      if (shown) w_->hide();
      w_->setScreen(at->first);
      w_->setFramePosition(at->second);
      if (shown) w_->show();
      return;
    }
    w_->setFramePosition(at->second);
  }
  void setSize(const QSizeF& s) override {
    if (w_) w_->resize(s.toSize());
  }
  QSizeF size() const override { return w_ ? QSizeF(w_->size()) : QSizeF(); }
  void setMinimumSize(const QSizeF& s) override {
    minimum_ = s.toSize();
    if (w_ && w_->maximumSize() != w_->minimumSize()) w_->setMinimumSize(minimum_);
  }
  void center() override {
    if (!w_) return;
    QScreen* s = w_->screen() ? w_->screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    QRect frame = w_->frameGeometry();
    QRect area = s->availableGeometry();
    w_->setFramePosition(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
  }
  void show() override {
    if (w_) w_->show();
  }
  void hide() override {
    if (w_) w_->hide();
  }
  bool isVisible() const override { return w_ && w_->isVisible(); }
  void focus() override {
    if (w_) w_->requestActivate();
  }
  void close() override {
    if (!w_ || prevent_close_) return;
    w_->close();
    if (closed_) closed_();
  }
  void setTitle(const QString& t) override {
    if (w_) w_->setTitle(t);
  }
  void setPreventClose(bool p) override { prevent_close_ = p; }
  // The frame stays the window manager's; only dragging by the background is ours, and
  // that is never on.
  void setMovable(bool) override {}
  void setResizable(bool r) override {
    if (!w_) return;
    if (r) {
      w_->setMinimumSize(minimum_);
      w_->setMaximumSize(QSize((1 << 24) - 1, (1 << 24) - 1));
    } else {
      w_->setMinimumSize(w_->size());
      w_->setMaximumSize(w_->size());
    }
  }
  bool isMaximized() const override { return w_ && (w_->windowStates() & Qt::WindowMaximized); }
  void maximize() override {
    if (w_) w_->showMaximized();
  }
  void unmaximize() override {
    if (w_) w_->showNormal();
  }
  bool isMinimized() const override { return w_ && (w_->windowStates() & Qt::WindowMinimized); }
  void minimize() override {
    if (w_) w_->showMinimized();
  }
  void restore() override {
    if (w_) w_->setWindowStates(w_->windowStates() & ~Qt::WindowMinimized);
  }
  bool isFullscreen() const override { return w_ && (w_->windowStates() & Qt::WindowFullScreen); }
  void setFullscreen(bool on) override {
    if (!w_) return;
    if (on)
      w_->showFullScreen();
    else
      w_->showNormal();
  }
  void setOpacity(double o) override {
    if (w_) w_->setOpacity(o);
  }
  double opacity() const override { return w_ ? w_->opacity() : 0; }
  void startDragging() override {
    if (w_) w_->startSystemMove();
  }

 protected:
  // A close request of the window manager is refused while the window prevents closing;
  // the window's own close steps decide.
  bool eventFilter(QObject* o, QEvent* e) override {
    // By address: the filter also sees the events of a window half way through its
    // destruction, which is no QQuickWindow any more.
    if (e->type() == QEvent::Close && o == watched_ && prevent_close_) {
      e->ignore();
      if (close_refused_) QTimer::singleShot(0, this, close_refused_);
      return true;
    }
    return false;
  }

 private:
  QPointer<QQuickWindow> w_;
  const QObject* watched_;
  std::function<void()> close_refused_, closed_;
  bool prevent_close_ = false;
  QSize minimum_{0, 0};
};

}  // namespace

struct QtWindowSystem::Slot {
  std::unique_ptr<QQuickWindow> owned;  // null for the adopted main window
  QPointer<QQuickWindow> window;
  std::unique_ptr<QtWindowController> controller;
  // Goes first: the views and their engine before the window they draw in.
  std::unique_ptr<QObject> contents;
  ~Slot() {
    contents.reset();
    if (owned) drop_released_pictures(*owned);
  }
};

void drop_released_pictures(QQuickWindow& window) {
  // Only the software renderer keeps such textures past the window: a grab on a hardware
  // (threaded) renderer whose resources were just released crashes in its next frame.
  QSGRendererInterface* renderer = window.rendererInterface();
  if (!renderer || renderer->graphicsApi() != QSGRendererInterface::Software) return;
  window.releaseResources();
  (void)window.grabWindow();
}

QtWindowSystem::QtWindowSystem(Entry entry) : entry_(std::move(entry)) {}

QtWindowSystem::~QtWindowSystem() {
  for (auto& [id, slot] : slots_) bus().remove_handler(id);
  slots_.clear();
  gone_.clear();
}

void QtWindowSystem::adopt_main(QQuickWindow* window) {
  auto slot = std::make_unique<Slot>();
  slot->window = window;
  slot->controller = std::make_unique<QtWindowController>(
      window, [this] { if (!notifyWindowClose() && on_close_request) on_close_request(0); }, nullptr);
  slots_[0] = std::move(slot);
}

std::int64_t QtWindowSystem::createWindow(const QString& argText) {
  const std::int64_t id = next_id_++;
  auto slot = std::make_unique<Slot>();
  slot->owned = std::make_unique<QQuickWindow>();
  slot->window = slot->owned.get();
  slot->controller = std::make_unique<QtWindowController>(
      slot->owned.get(), [this, id] { if (on_close_request) on_close_request(id); },
      [this, id] { destroy(id); });
  slots_[id] = std::move(slot);
  const QStringList args{QStringLiteral("multi_window"), QString::number(id), argText};
  // Bound to the bus, which goes with this system: a system gone first starts nothing.
  QTimer::singleShot(0, &bus(), [this, args] {
    if (entry_) entry_(args);
  });
  return id;
}

WindowController* QtWindowSystem::controller(std::int64_t id) {
  auto it = slots_.find(id);
  return it == slots_.end() ? nullptr : it->second->controller.get();
}

std::vector<std::int64_t> QtWindowSystem::subWindowIds() const {
  std::vector<std::int64_t> ids;
  for (const auto& [id, slot] : slots_)
    if (id != 0) ids.push_back(id);
  return ids;
}

QQuickWindow* QtWindowSystem::window(std::int64_t id) const {
  auto it = slots_.find(id);
  return it == slots_.end() ? nullptr : it->second->window.data();
}

void QtWindowSystem::attach(std::int64_t id, std::unique_ptr<QObject> contents) {
  auto it = slots_.find(id);
  if (it == slots_.end()) return;
  it->second->contents = std::move(contents);
}

void QtWindowSystem::destroy(std::int64_t id) {
  auto it = slots_.find(id);
  if (it == slots_.end() || id == 0) return;
  bus().remove_handler(id);
  gone_.push_back(std::move(it->second));
  slots_.erase(it);
  QTimer::singleShot(0, &bus(), [this] { gone_.clear(); });
}

}  // namespace ui_core

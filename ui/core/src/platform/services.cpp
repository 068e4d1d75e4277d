#include "ui_core/services.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFuture>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <optional>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_core {

bool QtUrlLauncher::open(const QUrl& url) { return QDesktopServices::openUrl(url); }

void QtClipboard::set_text(const QString& text) {
  if (auto* c = QGuiApplication::clipboard()) c->setText(text);
}

QString QtClipboard::text() const {
  auto* c = QGuiApplication::clipboard();
  return c ? c->text() : QString();
}

void LoggedKeepAwake::set(bool on) {
  on_ = on;
  JVQ_INFO(kLogTarget, "keep-awake lock {}", on ? "on" : "off");
}

// The grab of one window: on from enable until disable, or until the window loses the
// focus, is minimised, hidden or closed, so a pointer is never left captured and hidden
// behind a window the user cannot reach.
class NativeRelativeMouse : public QObject {
 public:
  explicit NativeRelativeMouse(HostChannel& host) : host_(host) {}
  ~NativeRelativeMouse() override { release(); }

  // `at`: the point to hold the pointer at, on the screen; the window's centre when none
  // is given or it lies outside the window.
  bool engage(std::optional<QPoint> at) {
    release();
    QWindow* w = QGuiApplication::focusWindow();
    if (!w || !w->isExposed()) return false;
    window_ = w;
    const QRect frame(w->mapToGlobal(QPoint(0, 0)), w->size());
    centre_ =
        at && frame.contains(*at) ? *at : w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    w->installEventFilter(this);
    w->setMouseGrabEnabled(true);
    QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    cursor_overridden_ = true;
    // Moves still queued from before the warp report where the pointer was then, which
    // would read as a jump back: those are dropped.
    before_warp_ = QCursor::pos();
    QCursor::setPos(centre());
    return true;
  }

  void release() {
    if (cursor_overridden_) QGuiApplication::restoreOverrideCursor();
    cursor_overridden_ = false;
    if (window_) {
      window_->removeEventFilter(this);
      window_->setMouseGrabEnabled(false);
    }
    window_ = nullptr;
  }

  QWindow* window() const { return window_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    switch (event->type()) {
      case QEvent::MouseMove: {
        const QPoint c = centre();
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // The move our own recentring makes arrives at the centre: nothing to report.
        if (at == c) {
          before_warp_.reset();
          return false;
        }
        if (before_warp_ && at == *before_warp_) return false;
        before_warp_.reset();
        host_.call_from_host(
            QStringLiteral("onMouseDelta"),
            {{QStringLiteral("dx"), at.x() - c.x()}, {QStringLiteral("dy"), at.y() - c.y()}});
        if (window_) QCursor::setPos(c);
        return false;
      }
      case QEvent::FocusOut:
      case QEvent::Hide:
      case QEvent::Close:
        release();
        return false;
      case QEvent::WindowStateChange:
        if (window_->windowStates() & Qt::WindowMinimized) release();
        return false;
      default:
        return false;
    }
  }

 private:
  QPoint centre() const { return centre_; }

  HostChannel& host_;
  QPointer<QWindow> window_;
  QPoint centre_;
  bool cursor_overridden_ = false;
  std::optional<QPoint> before_warp_;
};

QtHostChannel::QtHostChannel() : relative_(std::make_unique<NativeRelativeMouse>(*this)) {}
QtHostChannel::~QtHostChannel() = default;

QWindow* QtHostChannel::relative_mouse_window() const { return relative_->window(); }

QFuture<QVariant> QtHostChannel::invoke(const QString& method, const QVariantMap& args) {
  if (method == QLatin1String("enableNativeRelativeMouseMode")) {
    std::optional<QPoint> at;
    bool x_ok = false, y_ok = false;
    const int x = args.value(QStringLiteral("x")).toInt(&x_ok);
    const int y = args.value(QStringLiteral("y")).toInt(&y_ok);
    if (x_ok && y_ok) at = QPoint(x, y);
    return QtFuture::makeReadyFuture(QVariant(relative_->engage(at)));
  }
  if (method == QLatin1String("disableNativeRelativeMouseMode")) {
    relative_->release();
    return QtFuture::makeReadyFuture(QVariant());
  }
  if (method == QLatin1String("terminate")) {
    QCoreApplication::quit();
    return QtFuture::makeReadyFuture(QVariant());
  }
  if (method == QLatin1String("setWindowTheme")) {
    window_theme_ = args.value(QStringLiteral("themeName")).toString();
    return QtFuture::makeReadyFuture(QVariant());
  }
  if (method == QLatin1String("getMacOSWorkAreaSize")) {
    // The usable size of the screen of the window in front (the primary one when none is).
    QScreen* screen = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->screen()
                                                     : QGuiApplication::primaryScreen();
    if (!screen) return QtFuture::makeReadyFuture(QVariant());
    const QSize area = screen->availableSize();
    return QtFuture::makeReadyFuture(QVariant(QVariantList{double(area.width()), double(area.height())}));
  }
  if (method == QLatin1String("bumpMouse")) {
    const QPoint p = QCursor::pos();
    QCursor::setPos(p.x() + args.value(QStringLiteral("dx")).toInt(),
                    p.y() + args.value(QStringLiteral("dy")).toInt());
    return QtFuture::makeReadyFuture(QVariant(true));
  }
  return QtFuture::makeReadyFuture(QVariant());
}

QFuture<QVariant> RecordingHostChannel::invoke(const QString& method, const QVariantMap& args) {
  calls.push_back({method, args});
  auto it = answers.find(method);
  return QtFuture::makeReadyFuture(it == answers.end() ? QVariant() : it->second);
}

void ProcessKeepAwake::acquire() {
  if (holders_++ == 0) lock_.set(true);
}

void ProcessKeepAwake::release() {
  if (holders_ == 0) return;
  if (--holders_ == 0) lock_.set(false);
}

void BackDispatcher::add(const QString& tag, std::function<void()> on_back) {
  remove(tag);
  interceptors_.emplace_back(tag, std::move(on_back));
}

void BackDispatcher::remove(const QString& tag) {
  std::erase_if(interceptors_, [&](const auto& i) { return i.first == tag; });
}

bool BackDispatcher::has(const QString& tag) const {
  for (const auto& i : interceptors_)
    if (i.first == tag) return true;
  return false;
}

bool BackDispatcher::dispatch() {
  if (interceptors_.empty()) return false;
  auto fn = interceptors_.back().second;
  if (fn) fn();
  return true;
}

}  // namespace ui_core

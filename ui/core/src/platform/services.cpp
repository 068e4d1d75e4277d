#include "ui_core/services.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFuture>
#include <QGuiApplication>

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

QFuture<QVariant> QtHostChannel::invoke(const QString& method, const QVariantMap& args) {
  if (method == QLatin1String("terminate")) {
    QCoreApplication::quit();
    return QtFuture::makeReadyFuture(QVariant());
  }
  if (method == QLatin1String("setWindowTheme")) {
    window_theme_ = args.value(QStringLiteral("themeName")).toString();
    return QtFuture::makeReadyFuture(QVariant());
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

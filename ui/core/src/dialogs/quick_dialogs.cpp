#include "ui_core/quick_dialogs.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QPromise>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWindow>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {

// The engine's window that has the focus, else its first visible one. The engine's windows
// are the one its window context was given (the app makes its windows in C++) and those
// the engine made itself.
QWindow* quick_dialog_window(QQmlEngine& engine) {
  const WindowContext* context = WindowContext::of(&engine);
  QWindow* attached = context ? context->attachedWindow() : nullptr;
  QWindow* found = nullptr;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->isVisible() || (w != attached && qmlEngine(w) != &engine)) continue;
    if (w == QGuiApplication::focusWindow()) return w;
    if (!found) found = w;
  }
  return found;
}

}  // namespace

// One open dialog: its answer completes the promise, then it goes.
class QuickDialogRun : public QObject {
  Q_OBJECT
 public:
  QuickDialogRun(QObject* dialog, QObject* owner, const char* answer)
      : QObject(owner), dialog_(dialog), answer_(answer) {
    dialog_->setParent(this);
    promise_.start();
  }
  QFuture<std::optional<QUrl>> future() { return promise_.future(); }

 public slots:
  void accepted() { finish(dialog_->property(answer_).toUrl()); }
  void rejected() { finish(std::nullopt); }

 private:
  void finish(std::optional<QUrl> url) {
    if (url && url->isEmpty()) url.reset();
    promise_.addResult(url);
    promise_.finish();
    deleteLater();
  }
  QObject* dialog_;
  const char* answer_;
  QPromise<std::optional<QUrl>> promise_;
};

QFuture<std::optional<QUrl>> open_quick_dialog(QQmlEngine& engine, const char* qml, const QVariantMap& properties,
                                               const char* answer, const char* what) {
  QQmlComponent c(&engine);
  c.setData(qml, QUrl(QStringLiteral("qrc:/ui_core/quick_dialog.qml")));
  QObject* dialog = c.isReady() ? c.create() : nullptr;
  if (!dialog) {
    JVQ_WARN(kLogTarget, "no {}: {}", what, c.errorString().toStdString());
    return QtFuture::makeReadyFuture(std::optional<QUrl>());
  }
  // Made outside any item, the dialog cannot find its window by itself; without one it
  // would never show.
  QWindow* window = quick_dialog_window(engine);
  if (!window) {
    JVQ_WARN(kLogTarget, "no {}: no window of its own shown", what);
    delete dialog;
    return QtFuture::makeReadyFuture(std::optional<QUrl>());
  }
  for (auto it = properties.begin(); it != properties.end(); ++it) dialog->setProperty(it.key().toUtf8(), it.value());
  dialog->setProperty("parentWindow", QVariant::fromValue(window));
  // An engine that goes takes a dialog still open with it: the future ends unanswered.
  auto* run = new QuickDialogRun(dialog, &engine, answer);
  QObject::connect(dialog, SIGNAL(accepted()), run, SLOT(accepted()));
  QObject::connect(dialog, SIGNAL(rejected()), run, SLOT(rejected()));
  QMetaObject::invokeMethod(dialog, "open");
  return run->future();
}

}  // namespace ui_core

#include "quick_dialogs.moc"

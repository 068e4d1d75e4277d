#include "ui_remote/kb_layout_type.hpp"

#include <QPromise>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"

namespace ui_remote {

using ui_abi::Op;

namespace {

const QUrl kChooserView(QStringLiteral("qrc:/qt/qml/Quillon/Remote/KBLayoutTypeChooserView.qml"));

QString read_stored(ui_core::WindowContext& w) {
  bridge::CorvellaImpl* impl = w.ffi().impl();
  return impl ? bridge::call_guarded(Op::getLocalKbLayoutType, [&] { return impl->getLocalKbLayoutType(); })
              : QString();
}

}  // namespace

ui_core::ObservableText& KBLayoutType() {
  static ui_core::ObservableText type;
  return type;
}

QString getLocalPlatformForKBLayoutType(const QString&) {
  // A macOS machine's keyboard type matters for no peer, a macOS peer included.
  return {};
}

void showKBLayoutTypeChooserIfNeeded(ui_core::WindowContext& w, const QString& peerPlatform,
                                     ui_core::OverlayDialogManager& dialogs) {
  const QString local = getLocalPlatformForKBLayoutType(peerPlatform);
  if (local.isEmpty()) return;
  KBLayoutType().set(read_stored(w));
  const QString type = KBLayoutType().value();
  if (type != kKBLayoutTypeISO && type != kKBLayoutTypeNotISO) (void)showKBLayoutTypeChooser(w, local, dialogs);
}

QFuture<QVariant> showKBLayoutTypeChooser(ui_core::WindowContext& w, const QString& localPlatform,
                                          ui_core::OverlayDialogManager& dialogs) {
  auto chooser = std::make_unique<KBLayoutTypeChooser>(w, localPlatform);
  KBLayoutTypeChooser* c = chooser.get();
  ui_core::DialogRequest request;
  request.view = kChooserView;
  request.content = std::move(chooser);
  request.onCancel = [c] { c->close(); };
  request.onSubmit = [c] { c->close(); };
  request.made = [c](ui_core::Dialog& shown) { c->attach(shown); };
  return dialogs.show(std::move(request));
}

KBLayoutTypeChooser::KBLayoutTypeChooser(ui_core::WindowContext& w, const QString& localPlatform)
    : w_(w),
      title_(w.translate(QStringLiteral("Select local keyboard type")) + QStringLiteral(" (") + localPlatform +
             QStringLiteral(")")),
      close_(std::make_unique<ui_core::DialogButtonModel>(w.translate(QStringLiteral("Close")), false,
                                                          [this] { close(); })) {
  connect(&KBLayoutType(), &ui_core::ObservableText::changed, this, &KBLayoutTypeChooser::changed);
}

KBLayoutTypeChooser::~KBLayoutTypeChooser() = default;

QList<QObject*> KBLayoutTypeChooser::buttons() const { return {close_.get()}; }

QUrl KBLayoutTypeChooser::image(const QString& option) const {
  return QUrl(option == kKBLayoutTypeISO ? QStringLiteral("qrc:/assets/kb_layout_iso.svg")
                                         : QStringLiteral("qrc:/assets/kb_layout_not_iso.svg"));
}

void KBLayoutTypeChooser::choose(const QString& option) { (void)chooseAndWait(option); }

QFuture<void> KBLayoutTypeChooser::chooseAndWait(const QString& option) {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> out = promise->future();
  bridge::CorvellaImpl* impl = w_.ffi().impl();
  if (!impl || (option != kKBLayoutTypeISO && option != kKBLayoutTypeNotISO)) {
    promise->finish();
    return out;
  }
  ui_core::WindowContext* w = &w_;
  // What the core keeps is the type: a choice it refused leaves the old one highlighted.
  const auto read_back = [w, promise] {
    KBLayoutType().set(read_stored(*w));
    promise->finish();
  };
  QFuture<void> stored =
      bridge::call_guarded(Op::setLocalKbLayoutType, [&] { return impl->setLocalKbLayoutType(option); });
  bridge::when_done(stored, &w_, read_back, [read_back](const std::exception& e) {
    JVQ_WARN(kLogTarget, "setLocalKbLayoutType failed: {}", e.what());
    read_back();
  });
  return out;
}

void KBLayoutTypeChooser::close() {
  if (dialog_) dialog_->close();
}

}  // namespace ui_remote

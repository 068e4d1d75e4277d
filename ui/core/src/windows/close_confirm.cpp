#include "ui_core/close_confirm.hpp"

#include <QPointer>

#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {
const QUrl kCloseConfirmView(QStringLiteral("qrc:/qt/qml/Quillon/Core/CloseConfirmView.qml"));
}

QList<QObject*> CloseConfirmModel::buttons() const {
  QList<QObject*> out;
  for (const auto& b : owned) out << b.get();
  return out;
}

QFuture<bool> closeConfirmDialog(WindowContext& w) {
  auto model = std::make_unique<CloseConfirmModel>();
  model->title = w.translate(QStringLiteral("Warning"));
  model->text = w.translate(QStringLiteral("Disconnect all devices?"));
  model->checkLabel = w.translate(QStringLiteral("Confirm before closing multiple tabs"));
  CloseConfirmModel* m = model.get();
  QPointer<WindowContext> window(&w);
  auto store = [m, window] {
    if (window)
      window->ffi().impl()->mainSetLocalOption(
          QStringLiteral("enable-confirm-closing-tabs"),
          bool2option(option_key(local_keys::kEnableConfirmClosingTabs), m->checked(), window->isCustomClient()));
  };
  auto& buttons = model->owned;
  return okCancelDialog(w, kCloseConfirmView, std::move(model), buttons, store);
}

QFuture<bool> okCancelDialog(WindowContext& w, const QUrl& view, std::unique_ptr<QObject> model,
                             std::vector<std::unique_ptr<DialogButtonModel>>& buttons, std::function<void()> on_ok) {
  auto dialog = std::make_shared<QPointer<Dialog>>();
  auto cancel = [dialog] {
    if (*dialog) (*dialog)->close();
  };
  auto ok = [dialog, on_ok = std::move(on_ok)] {
    if (!*dialog) return;
    if (on_ok) on_ok();
    (*dialog)->close(true);
  };
  buttons.push_back(std::make_unique<DialogButtonModel>(w.translate(QStringLiteral("Cancel")), true, cancel));
  buttons.push_back(std::make_unique<DialogButtonModel>(w.translate(QStringLiteral("OK")), false, ok));
  DialogRequest request;
  request.view = view;
  request.content = std::move(model);
  request.onSubmit = ok;
  request.onCancel = cancel;
  request.made = [dialog](Dialog& d) { *dialog = &d; };
  return w.dialogs().show(std::move(request)).then([](QFuture<QVariant> r) {
    return r.resultCount() > 0 && r.result().toBool();
  });
}

}  // namespace ui_core

#pragma once
// What the home's dialogs share: their buttons with translated labels, and showing a
// model on a dialog manager with Escape and Enter wired to it.
#include <QFuture>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/window_context.hpp"

namespace ui_home {

inline std::unique_ptr<ui_core::DialogButtonModel> button(ui_core::WindowContext& w, const char* key,
                                                          bool outline, std::function<void()> press) {
  return std::make_unique<ui_core::DialogButtonModel>(w.translate(QString::fromLatin1(key)), outline,
                                                      std::move(press));
}

// Shows `model` on `dialogs`; Escape cancels, Enter submits only where `submit` is given.
template <class Model>
QFuture<QVariant> show(ui_core::OverlayDialogManager& dialogs, std::unique_ptr<Model> model, const QUrl& view,
                       void (Model::*submit)()) {
  Model* m = model.get();
  ui_core::DialogRequest request;
  request.view = view;
  request.content = std::move(model);
  request.made = [m, submit](ui_core::Dialog& d) {
    m->attach(d);
    d.on_cancel = [m] { m->cancel(); };
    if (submit) d.on_submit = [m, submit] { (m->*submit)(); };
  };
  return dialogs.show(std::move(request));
}

}  // namespace ui_home

#pragma once
// What the login and elevation dialogs share: their tags, the calls whose answer they do
// not wait for, their buttons, and message boxes with buttons and keys of their own.
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core::login_detail {

using ui_core::kMessageBoxView;

inline QString session_tag(const QUuid& session, const QString& ending) {
  return session.toString(QUuid::WithoutBraces) + ending;
}

// The core's answer is not waited for; a failure is logged (the core's reason only, never
// the values sent).
inline void send(QFuture<void> f, QObject* guard, const char* op) {
  bridge::when_done(
      std::move(f), guard, [] {},
      [op](const std::exception& e) {
        JVQ_WARN(kLogTarget, "[login] {} failed: {}", op, e.what());
      });
}

inline std::unique_ptr<DialogButtonModel> button(WindowContext& w, const char* key, bool outline,
                                                 std::function<void()> press) {
  return std::make_unique<DialogButtonModel>(w.translate(QString::fromLatin1(key)), outline,
                                             std::move(press));
}

template <class Model>
void show_model(OverlayDialogManager& dialogs, std::unique_ptr<Model> model, QUrl view,
                std::optional<QString> tag, bool enter_submits, bool escape_cancels) {
  Model* m = model.get();
  DialogRequest request;
  request.view = std::move(view);
  request.content = std::move(model);
  request.tag = std::move(tag);
  request.made = [m, enter_submits, escape_cancels](Dialog& d) {
    m->attach(d);
    if (enter_submits) d.on_submit = [m] { m->submit(); };
    if (escape_cancels) d.on_cancel = [m] { m->cancel(); };
  };
  dialogs.show(std::move(request));
}

// What the buttons and keys of a message box share.
using BoxHandle = std::shared_ptr<SessionDialogLink>;
inline BoxHandle box_link(WindowContext& w, OverlayDialogManager& dialogs,
                          const QUuid& session = {}) {
  return std::make_shared<SessionDialogLink>(SessionDialogLink{&w, &dialogs, nullptr, session});
}

// A message box of the session's dialog manager with its own buttons and keys (none: the
// key does nothing).
inline void show_box(OverlayDialogManager& dialogs, std::unique_ptr<MessageBoxModel> model,
                     const BoxHandle& state, std::optional<QString> tag,
                     std::function<void()> submit, std::function<void()> cancel,
                     QUrl view = kMessageBoxView) {
  DialogRequest request;
  request.view = std::move(view);
  request.content = std::move(model);
  request.tag = std::move(tag);
  request.made = [state, submit = std::move(submit), cancel = std::move(cancel)](Dialog& d) {
    state->dialog = &d;
    if (submit) d.on_submit = submit;
    if (cancel) d.on_cancel = cancel;
  };
  dialogs.show(std::move(request));
}

// The box's content for a message of the session: the type's icon, title and text
// translated as message boxes translate them.
inline std::unique_ptr<MessageBoxModel> box_content(WindowContext& w, const QString& type,
                                                    const QString& title, const QString& text) {
  auto model = std::make_unique<MessageBoxModel>();
  auto tr = [&w](const QString& t) { return w.translate(t); };
  msgboxContent(*model, w, type, tr(title), translate_message(text, tr));
  return model;
}

}  // namespace ui_core::login_detail

#include "ui_core/msgbox.hpp"

#include <QColor>
#include <QRegularExpression>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/event_loop.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/window_context.hpp"

namespace ui_core {

namespace {

QString icon_name(MsgIcon icon) {
  switch (icon) {
    case MsgIcon::Cancel:
      return QStringLiteral("cancel");
    case MsgIcon::Hourglass:
      return QStringLiteral("hourglass");
    case MsgIcon::Check:
      return QStringLiteral("check");
    case MsgIcon::Admin:
      return QStringLiteral("admin");
    case MsgIcon::Info:
      return QStringLiteral("info");
    default:
      return {};
  }
}

QString badge_name(AlertBadge b) {
  switch (b) {
    case AlertBadge::Padlock:
      return QStringLiteral("padlock");
    case AlertBadge::Warning:
      return QStringLiteral("warning");
    case AlertBadge::Check:
      return QStringLiteral("check");
    case AlertBadge::Hourglass:
      return QStringLiteral("hourglass");
    case AlertBadge::Shield:
      return QStringLiteral("shield");
    case AlertBadge::Info:
      return QStringLiteral("info");
    default:
      return {};
  }
}

QString colour_text(QRgb c) { return QColor::fromRgba(c).name(QColor::HexArgb); }

}  // namespace

void DialogButtonModel::count_down(TimerFactory& timers, int seconds, bool auto_press) {
  remaining_ = seconds;
  auto_press_ = auto_press;
  timer_ = timers.periodic(1000, [this] { tick(); });
  emit changed();
}

void DialogButtonModel::tick() {
  if (remaining_ > 0) {
    --remaining_;
    emit changed();
    return;
  }
  timer_->cancel();
  if (auto_press_ && press_) press();
}

QString DialogButtonModel::label() const {
  if (remaining_ < 0) return base_label_;
  return base_label_ + QStringLiteral(" (") + QString::number(remaining_) + QStringLiteral("s)");
}

void DialogButtonModel::press() {
  if (!enabled()) return;
  if (once) {
    enabled_ = false;
    emit changed();
  }
  // The press may close the dialog and with it this button: the handler is copied first.
  auto handler = press_;
  handler();
}

QList<QObject*> MessageBoxModel::buttons() const {
  QList<QObject*> out;
  for (const auto& b : owned) out << b.get();
  return out;
}

void MessageBoxModel::openLink(const QString& target) {
  if (open_link) open_link(target);
}

QString msgbox_tag(const MsgBoxArgs& a) {
  return QStringList{a.session.toString(QUuid::WithoutBraces), a.type, a.title, a.text, a.link}
      .join(QLatin1Char('-'));
}

void closeConnection(WindowContext& w, const std::optional<QString>& id) {
  DesktopTabController* tabs = w.tabs();
  if (!tabs) return;
  if (tabs->tabType() == DesktopTabType::terminal && tabs->onCloseWindow) {
    try {
      tabs->onCloseWindow();
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "[closeConnection] Failed to close terminal window: {}", e.what());
    }
    return;
  }
  tabs->closeBy(id);
}

void clientClose(WindowContext& w, const QUuid& session, OverlayDialogManager& dialogs) {
  if (std::optional<QFuture<bool>> note = w.ask_note_on_close(session, dialogs)) {
    QPointer<WindowContext> win(&w);
    bridge::when_done(
        *note, &w,
        [win](bool cancelled) {
          if (win && !cancelled) closeConnection(*win);
        },
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "[clientClose] {}", e.what()); });
    return;
  }
  MsgBoxArgs a;
  a.session = session;
  a.type = QStringLiteral("info");
  a.title = QStringLiteral("Close");
  a.text = QStringLiteral("Are you sure to close the connection?");
  msgBox(w, dialogs, std::move(a));
}

void msgboxContent(MessageBoxModel& model, WindowContext& w, const QString& type,
                   const QString& title, const QString& text) {
  model.title = title;
  model.text = text;
  // Word by word, so that the view can wrap the plain pieces around the links.
  static const QRegularExpression word(QStringLiteral("\\S*\\s*"));
  for (const TextPiece& p : split_links(model.text)) {
    if (p.link) {
      model.pieces << QVariantMap{{"text", p.text}, {"link", true}, {"target", p.target}};
      continue;
    }
    for (auto it = word.globalMatch(p.text); it.hasNext();) {
      QString w = it.next().captured(0);
      if (w.isEmpty()) continue;
      // The line breaks after a word become a piece of their own, which the view draws
      // as the end of the line.
      const auto breaks = w.count(QLatin1Char('\n'));
      if (breaks > 0) w = w.trimmed();
      if (!w.isEmpty())
        model.pieces << QVariantMap{{"text", w}, {"link", false}, {"target", QString()}};
      if (breaks > 0)
        model.pieces << QVariantMap{
            {"text", QString()}, {"link", false}, {"target", QString()}, {"breaks", breaks}};
    }
  }
  if (w.product()) {
    const AlertBadge badge = vqk_alert_icon(type);
    model.icon = badge_name(badge);
    model.icon_colour = colour_text(vqk_alert_colour(badge));
  } else {
    const MsgIcon icon = msgbox_icon(type);
    model.icon = icon_name(icon);
    model.icon_colour = colour_text(msgbox_icon_colour(type));
  }
  QPointer<WindowContext> win(&w);
  model.open_link = [win](const QString& target) {
    if (win) win->openLink(target);
  };
}

void msgBox(WindowContext& w, OverlayDialogManager& dialogs, MsgBoxArgs a) {
  dialogs.dismissAll();
  if (w.product() && w.login_required(a.session, a.text, dialogs)) return;
  const QString tag = msgbox_tag(a);
  const MsgBoxLook look = msgbox_look(a.type, a.title, a.link, bool(a.reconnect),
                                      a.reconnectTimeout.has_value(), w.isPortForward());
  auto tr = [&w](const QString& t) { return w.translate(t); };
  auto model = std::make_unique<MessageBoxModel>();
  msgboxContent(*model, w, a.type, tr(a.title), translate_message(a.text, tr));
  QPointer<WindowContext> win(&w);
  QPointer<OverlayDialogManager> mgr(&dialogs);
  const QUuid session = a.session;

  std::function<void()> submit, cancel;
  if (look.insecure) {
    auto choose = [win, mgr, session](bool go_on) {
      if (!win || !win->ffi().impl()) return;
      QFuture<void> f = win->ffi().impl()->sessionSetCommon(
          session, go_on ? QStringLiteral("Y") : QStringLiteral("N"));
      if (go_on) {
        if (mgr) mgr->dismissAll();
        return;
      }
      after(f, win, [win, mgr] {
        if (mgr) mgr->dismissAll();
        if (win) closeConnection(*win);
      });
    };
    model->owned.push_back(
        std::make_unique<DialogButtonModel>(tr("Continue"), true, [choose] { choose(true); }));
    model->owned.push_back(
        std::make_unique<DialogButtonModel>(tr("Disconnect"), false, [choose] { choose(false); }));
    submit = cancel = [choose] { choose(false); };
  } else {
    const bool closes = look.submit_closes_session;
    submit = [win, mgr, on_submit = a.onSubmit, closes] {
      if (mgr) mgr->dismissAll();
      if (on_submit) return on_submit();
      if (closes && win) closeConnection(*win);
    };
    cancel = [mgr] {
      if (mgr) mgr->dismissAll();
    };
    for (MsgButton b : look.buttons) {
      std::unique_ptr<DialogButtonModel> m;
      switch (b) {
        case MsgButton::JumpLink:
          m = std::make_unique<DialogButtonModel>(tr("JumpLink"), false, [win, link = a.link] {
            if (win) win->openLink(link);
          });
          break;
        case MsgButton::Reconnect:
          m = std::make_unique<DialogButtonModel>(tr("Reconnect"), true,
                                                  [mgr, session, reconnect = a.reconnect] {
                                                    if (mgr) reconnect(*mgr, session, false);
                                                  });
          m->once = true;
          m->count_down(w.timers(), *a.reconnectTimeout, false);
          break;
        case MsgButton::Close:
          m = std::make_unique<DialogButtonModel>(tr("Close"), false, cancel);
          break;
        case MsgButton::Cancel:
          m = std::make_unique<DialogButtonModel>(tr("Cancel"), true, cancel);
          break;
        case MsgButton::Ok:
          if (a.submitTimeout) {
            m = std::make_unique<DialogButtonModel>(tr("OK"), true, submit);
            m->count_down(w.timers(), *a.submitTimeout, true);
          } else {
            m = std::make_unique<DialogButtonModel>(tr("OK"), false, submit);
          }
          break;
      }
      model->owned.push_back(std::move(m));
    }
  }
  DialogRequest request;
  request.view = kMessageBoxView;
  request.content = std::move(model);
  request.tag = tag;
  if (look.enter_submits) request.onSubmit = submit;
  if (look.escape_cancels) request.onCancel = cancel;
  dialogs.show(std::move(request));
}

QFuture<QVariant> msgBoxCommon(WindowContext& w, OverlayDialogManager& dialogs,
                               const QString& title, std::unique_ptr<QObject> content, QUrl view) {
  content->setProperty("title", w.translate(title));
  DialogRequest request;
  request.view = std::move(view);
  request.content = std::move(content);
  request.made = [](Dialog& d) {
    QPointer<Dialog> dialog(&d);
    d.on_cancel = [dialog] {
      if (dialog) dialog->close();
    };
  };
  return dialogs.show(std::move(request));
}

}  // namespace ui_core

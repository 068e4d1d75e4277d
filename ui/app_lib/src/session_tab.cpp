#include "session_tab.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>

#include "jvq_common/base/log.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_core/msgbox.hpp"

namespace ui_app {

namespace {

constexpr const char* kTerminalAdminEnv = "IS_TERMINAL_ADMIN";

void set_terminal_admin(bridge::CorvellaImpl& impl, const QString& value) {
  try {
    impl.mainSetEnv(QString::fromLatin1(kTerminalAdminEnv), value);
  } catch (const std::exception& e) {
    JVQ_WARN("ui_app", "{} not set: {}", kTerminalAdminEnv, e.what());
  }
}

}  // namespace

SessionTab::SessionTab(ui_core::WindowContext& w, QQuickItem* area, const QJsonObject& arg, bool terminal)
    : w_(w), impl_(*w.ffi().impl()), peer_(arg.value(QStringLiteral("id")).toString()), source_(impl_, id_) {
  if (area) {
    QQmlComponent c(&w.engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Bridge/FrameDisplay.qml")));
    view_.reset(qobject_cast<QQuickItem*>(c.createWithInitialProperties(
        {{"source", QVariant::fromValue<QObject*>(&source_)}, {"display", 0}, {"showPath", false}})));
  }
  if (view_ && area) {
    view_->setParentItem(area);
    view_->setSize(area->size());
    connect(area, &QQuickItem::widthChanged, view_.get(), [this, area] { view_->setSize(area->size()); });
    connect(area, &QQuickItem::heightChanged, view_.get(), [this, area] { view_->setSize(area->size()); });
  }
  // The core reads the administrator request while it adds the session; cleared right
  // after, so that later terminals are not administrators.
  const bool admin = terminal && arg.value(QStringLiteral("isTerminalAdmin")).toBool();
  if (admin) set_terminal_admin(impl_, QStringLiteral("Y"));
  try {
    const QJsonValue token = arg.value(QStringLiteral("connToken"));
    (void)impl_.sessionAddSync(id_, peer_, false, false, false, arg.value(QStringLiteral("isRDP")).toBool(), terminal,
                               arg.value(QStringLiteral("switch_uuid")).toString(),
                               arg.value(QStringLiteral("forceRelay")).toBool(),
                               arg.value(QStringLiteral("password")).toString(),
                               arg.value(QStringLiteral("isSharedPassword")).toBool(),
                               token.isString() ? std::optional<QString>(token.toString()) : std::nullopt);
    if (admin) set_terminal_admin(impl_, QString());
    stream_ = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(impl_.sessionStart(id_, peer_));
    stream_->listen(
        [this](const bridge::EventToUI& e) {
          if (const auto* ev = std::get_if<bridge::EventToUI::Event>(&e.v)) on_event(ev->field0);
          source_.onItem(e);
        },
        [](std::exception_ptr) {}, [this] { source_.closed(); });
  } catch (const std::exception& e) {
    if (admin) set_terminal_admin(impl_, QString());
    JVQ_WARN("ui_app", "session of a tab failed to start: {}", e.what());
  }
}

SessionTab::~SessionTab() {
  view_.reset();
  stream_.reset();
  (void)impl_.sessionClose(id_);
}

void SessionTab::on_event(const QString& json) {
  const QJsonObject o = QJsonDocument::fromJson(json.toUtf8()).object();
  const QString name = o.value(QStringLiteral("name")).toString();
  if (name == QLatin1String("msgbox")) {
    auto text = [&o](const char* key) { return o.value(QLatin1String(key)).toString(); };
    ui_core::OverlayDialogManager& dialogs = w_.dialogs();
    // The login and elevation boxes are dialogs of their own; the rest plain boxes.
    if (ui_core::showSessionLoginDialog(w_, id_, dialogs, text("type"), text("title"), text("text"))) return;
    ui_core::MsgBoxArgs a;
    a.session = id_;
    a.type = text("type");
    a.title = text("title");
    a.text = text("text");
    a.link = text("link");
    ui_core::msgBox(w_, dialogs, std::move(a));
    return;
  }
  if (name != QLatin1String("peer_info")) return;
  const QJsonArray displays =
      QJsonDocument::fromJson(o.value(QStringLiteral("displays")).toString().toUtf8()).array();
  for (int d = 0; d < displays.size(); ++d) {
    const QJsonObject disp = displays[d].toObject();
    const int w = disp.value(QStringLiteral("width")).toInt(), h = disp.value(QStringLiteral("height")).toInt();
    // A display without a size is left out, as the display list leaves it out.
    if (w > 0 && h > 0) source_.setReported(d, QSize(w, h));
  }
}

}  // namespace ui_app

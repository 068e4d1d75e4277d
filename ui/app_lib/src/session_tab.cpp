#include "session_tab.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>

#include "jvq_common/base/log.hpp"

namespace ui_app {

SessionTab::SessionTab(bridge::CorvellaImpl& impl, QQmlEngine& engine, QQuickItem* area, const QJsonObject& arg)
    : impl_(impl), peer_(arg.value(QStringLiteral("id")).toString()), source_(impl, id_) {
  QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Bridge/FrameDisplay.qml")));
  view_.reset(qobject_cast<QQuickItem*>(c.createWithInitialProperties(
      {{"source", QVariant::fromValue<QObject*>(&source_)}, {"display", 0}, {"showPath", false}})));
  if (view_ && area) {
    view_->setParentItem(area);
    view_->setSize(area->size());
    connect(area, &QQuickItem::widthChanged, view_.get(), [this, area] { view_->setSize(area->size()); });
    connect(area, &QQuickItem::heightChanged, view_.get(), [this, area] { view_->setSize(area->size()); });
  }
  try {
    const QJsonValue token = arg.value(QStringLiteral("connToken"));
    (void)impl_.sessionAddSync(id_, peer_, false, false, false, arg.value(QStringLiteral("isRDP")).toBool(), false,
                               arg.value(QStringLiteral("switch_uuid")).toString(),
                               arg.value(QStringLiteral("forceRelay")).toBool(),
                               arg.value(QStringLiteral("password")).toString(),
                               arg.value(QStringLiteral("isSharedPassword")).toBool(),
                               token.isString() ? std::optional<QString>(token.toString()) : std::nullopt);
    stream_ = std::make_unique<bridge::BridgeStream<bridge::EventToUI>>(impl_.sessionStart(id_, peer_));
    stream_->listen(
        [this](const bridge::EventToUI& e) {
          if (const auto* ev = std::get_if<bridge::EventToUI::Event>(&e.v)) on_event(ev->field0);
          source_.onItem(e);
        },
        [](std::exception_ptr) {}, [this] { source_.closed(); });
  } catch (const std::exception& e) {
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
  if (o.value(QStringLiteral("name")).toString() != QLatin1String("peer_info")) return;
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

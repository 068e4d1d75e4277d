#include "ui_remote/quality_monitor.hpp"

#include "remote_items.hpp"

namespace ui_remote {

QualityMonitor::QualityMonitor(QQmlEngine& engine, ui_models::QualityMonitorModel& model, QQuickItem* parent,
                               QQuickItem* backdrop)
    : model_(std::make_unique<QualityPanelModel>(model)) {
  QQmlEngine::setObjectOwnership(model_.get(), QQmlEngine::CppOwnership);
  item_ = make_remote_item(engine, "QualityMonitor.qml",
                           {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model_.get())},
                            {QStringLiteral("backdrop"), QVariant::fromValue(backdrop)}});
  if (item_) {
    // Over the picture and the input regions of the same parent.
    item_->setZ(200);
    item_->setParentItem(parent);
  }
}

QualityMonitor::~QualityMonitor() { item_.reset(); }

}  // namespace ui_remote

#include "ui_remote/quality_monitor.hpp"

#include "remote_items.hpp"
#include "ui_models/session.hpp"

namespace ui_remote {

QualityMonitor::QualityMonitor(ui_models::FFI& ffi, QQuickItem* parent, QQuickItem* backdrop)
    : model_(std::make_unique<QualityPanelModel>(*ffi.qualityMonitorModel())) {
  QQmlEngine::setObjectOwnership(model_.get(), QQmlEngine::CppOwnership);
  item_ = make_remote_item(ffi.window().engine(), "QualityMonitor.qml",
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

#include "ui_remote/view_style_updater.hpp"

#include <QQuickWindow>

#include <cmath>

#include "ui_core/edge_scroll.hpp"
#include "ui_models/canvas_model.hpp"
#include "ui_models/input_model.hpp"

namespace ui_remote {

ViewStyleUpdater::ViewStyleUpdater(QQuickItem* parent) : QQuickItem(parent) {}
ViewStyleUpdater::~ViewStyleUpdater() = default;

void ViewStyleUpdater::setModels(ui_models::CanvasModel* canvas, ui_models::InputModel* input) {
  canvas_ = canvas;
  input_ = input;
}

void ViewStyleUpdater::setFrameTicker(std::unique_ptr<ui_core::FrameTicker> ticker) {
  ticker_ = std::move(ticker);
}

void ViewStyleUpdater::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
  QQuickItem::geometryChange(newGeometry, oldGeometry);
  relayout();
}

void ViewStyleUpdater::itemChange(ItemChange change, const ItemChangeData& value) {
  QQuickItem::itemChange(change, value);
  if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange) relayout();
}

void ViewStyleUpdater::relayout() {
  QQuickWindow* w = window();
  layout(size(), w ? w->effectiveDevicePixelRatio() : 1.0);
}

void ViewStyleUpdater::layout(QSizeF size, double devicePixelRatio) {
  if (!std::isfinite(size.width()) || !std::isfinite(size.height())) return;
  if (size == last_size_ && devicePixelRatio == last_device_pixel_ratio_) return;
  if (!ticker_ && window()) ticker_ = std::make_unique<ui_core::QuickFrameTicker>(window());
  // Outside a window nothing is drawn: the scene change lays out again.
  if (!ticker_) return;
  last_size_ = size;
  last_device_pixel_ratio_ = devicePixelRatio;
  if (update_scheduled_) return;
  update_scheduled_ = true;
  // The ticker goes with this item: an update never runs after it.
  ticker_->start([this](std::chrono::microseconds) {
    ticker_->stop();
    update_now();
  });
}

void ViewStyleUpdater::update_now() {
  update_scheduled_ = false;
  if (!last_size_) return;
  if (canvas_) (void)canvas_->updateViewStyle();
  if (input_) input_->updateImageWidgetSize(*last_size_);
}

}  // namespace ui_remote

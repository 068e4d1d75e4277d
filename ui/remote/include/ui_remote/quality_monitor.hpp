#pragma once
// A session page's quality monitor: the view of the session's quality figures (the product
// panel or the classic box, as the window's look is), placed 10 px from the top and right
// edges of the page's item over the picture. The page owns it, for no longer than the
// session's container, and asks the core whether the monitor is on
// (`QualityMonitorModel::checkShowQualityMonitor`). Window thread.
#include <QQuickItem>

#include <memory>

#include "ui_remote/quality_panel.hpp"

namespace ui_models {
class FFI;
}

namespace ui_remote {

class QualityMonitor {
 public:
  // `parent`: the item the monitor lies in (the page's layer over the picture);
  // `backdrop`: what the product panel blurs behind itself, none for its tint alone.
  QualityMonitor(ui_models::FFI& ffi, QQuickItem* parent, QQuickItem* backdrop = nullptr);
  ~QualityMonitor();
  QualityMonitor(const QualityMonitor&) = delete;
  QualityMonitor& operator=(const QualityMonitor&) = delete;

  // None when the view did not load (logged).
  QQuickItem* item() const { return item_.get(); }
  QualityPanelModel& model() { return *model_; }

 private:
  std::unique_ptr<QualityPanelModel> model_;
  std::unique_ptr<QQuickItem> item_;
};

}  // namespace ui_remote

#pragma once
// The item around a page's image area that tells the session's canvas and input models
// the size the remote image may fill: on every layout it notes the area's size and the
// window's device pixel ratio, and after the frame asks the canvas model to recompute
// the view style and tells the input model the size. Any number of layouts within one
// frame cause at most one update, with the last size; the same size and ratio again,
// none. The page tells the canvas model the window's geometry itself. Window thread.
#include <QPointer>
#include <QQuickItem>
#include <QSizeF>

#include <memory>
#include <optional>

namespace ui_core {
class FrameTicker;
}
namespace ui_models {
class CanvasModel;
class InputModel;
}  // namespace ui_models

namespace ui_remote {

class ViewStyleUpdater : public QQuickItem {
  Q_OBJECT
 public:
  explicit ViewStyleUpdater(QQuickItem* parent = nullptr);
  ~ViewStyleUpdater() override;

  void setModels(ui_models::CanvasModel* canvas, ui_models::InputModel* input);
  // The frames the update waits for; the window's own when unset.
  void setFrameTicker(std::unique_ptr<ui_core::FrameTicker> ticker);

  // One layout: the largest size the image may fill and the window's pixel ratio.
  void layout(QSizeF size, double devicePixelRatio);
  bool updateScheduled() const { return update_scheduled_; }

 protected:
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void relayout();
  void update_now();

  QPointer<ui_models::CanvasModel> canvas_;
  QPointer<ui_models::InputModel> input_;
  std::unique_ptr<ui_core::FrameTicker> ticker_;
  std::optional<QSizeF> last_size_;
  std::optional<double> last_device_pixel_ratio_;
  bool update_scheduled_ = false;
};

}  // namespace ui_remote

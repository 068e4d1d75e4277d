#include "ui_remote/session_canvas.hpp"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <set>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

extern void qml_register_types_Quillon_Remote();

namespace ui_remote {

void register_remote_module() {
  static const bool registered = [] {
    qml_register_types_Quillon_Remote();
    return true;
  }();
  (void)registered;
}

namespace {

constexpr const char* kCanvasUrl = "qrc:/qt/qml/Quillon/Remote/SessionCanvas.qml";
constexpr const char* kFrameUrl = "qrc:/qt/qml/Quillon/Bridge/FrameDisplay.qml";

// Pictures lie under the input regions, the cursor over both.
constexpr double kFramesZ = 0, kCursorZ = 100;

QQuickItem* create_canvas_item(QQmlEngine& engine, const char* url, const QVariantMap& properties) {
  QQmlComponent c(&engine, QUrl(QString::fromLatin1(url)));
  QObject* o = c.isReady() ? c.createWithInitialProperties(properties) : nullptr;
  auto* item = qobject_cast<QQuickItem*>(o);
  if (!item) {
    for (const auto& e : c.errors()) JVQ_ERROR(kLogTarget, "{}", e.toString().toStdString());
    delete o;
  }
  return item;
}

// The displays the canvas shows, by index, in the peer's desktop coordinates.
std::vector<std::pair<int, QRectF>> shown_displays(const ui_models::PeerInfo& pi, int start_display, QSizeF fallback) {
  std::vector<std::pair<int, QRectF>> shown;
  auto rect = [](const ui_models::Display& d) { return QRectF(d.x, d.y, d.width, d.height); };
  if (pi.currentDisplay == -1) {
    for (int i = 0; i < pi.displaysCount(); ++i) shown.emplace_back(i, rect(pi.displays[std::size_t(i)]));
  } else if (pi.currentDisplay >= 0 && pi.currentDisplay < pi.displaysCount()) {
    shown.emplace_back(pi.currentDisplay, rect(pi.displays[std::size_t(pi.currentDisplay)]));
  }
  // Before the peer's displays are known: the one the tab opened with, at the canvas's size.
  if (shown.empty()) shown.emplace_back(std::max(start_display, 0), QRectF(QPointF(0, 0), fallback));
  return shown;
}

}  // namespace

CursorPainter::CursorPainter(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setObjectName(QStringLiteral("cursorPainter"));
  setAntialiasing(true);
}

void CursorPainter::setImage(const QImage& image) {
  if (image.cacheKey() == image_.cacheKey()) return;
  image_ = image;
  update();
}

void CursorPainter::paint(QPainter* painter) {
  if (image_.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->drawImage(boundingRect(), image_);
}

PaintedCursor painted_cursor(ui_models::FFI& ffi) {
  auto builtIn = [](const ui_models::CursorShapeData& c) { return PaintedCursor{c.raster, c.hotxOrigin, c.hotyOrigin}; };
  if (!ffi.ffiModel()->keyboard()) return builtIn(ui_models::preForbiddenCursor());
  ui_models::CursorModel& m = *ffi.cursorModel();
  if (const std::optional<QImage>& image = m.image(); image && !image->isNull()) return {*image, m.hotx, m.hoty};
  return builtIn(ui_models::preDefaultCursor());
}

SessionCanvas::SessionCanvas(QQmlEngine& engine, ui_models::FFI& ffi, QQuickItem* area, int display)
    : ffi_(&ffi), engine_(engine), area_(area), start_display_(display) {
  register_remote_module();
  root_.reset(create_canvas_item(engine, kCanvasUrl, {}));
  if (!root_) return;
  root_->setParentItem(area);
  for (QQuickItem* i : root_->findChildren<QQuickItem*>()) {
    if (i->objectName() == QLatin1String("sessionScroll")) flick_ = i;
    if (i->objectName() == QLatin1String("sessionContent")) content_ = i;
  }
  if (!flick_ || !content_) {
    JVQ_ERROR(kLogTarget, "the session canvas has no scroll content");
    return;
  }
  cursor_ = new CursorPainter(content_);
  cursor_->setZ(kCursorZ);
  cursor_->setVisible(false);
  connect(root_.get(), SIGNAL(scrolled()), this, SLOT(scrolled()));

  ui_models::CanvasModel* canvas = ffi.canvasModel();
  canvas->setScrollViews(this);
  if (QQuickWindow* window = area->window()) {
    // The edge band's scrolling goes on frame by frame while the main window cannot move
    // the pointer.
    ticker_ = std::make_unique<ui_core::QuickFrameTicker>(window);
    canvas->initializeEdgeScrollFallback(*ticker_);
  }
  connect(canvas, &ui_models::CanvasModel::changed, this, &SessionCanvas::layout);
  connect(ffi.ffiModel(), &ui_models::FfiModel::changed, this, &SessionCanvas::layout);
  connect(ffi.cursorModel(), &ui_models::CursorModel::changed, this, &SessionCanvas::layout);
  connect(ffi.imageModel(), &ui_models::ImageModel::changed, this, &SessionCanvas::layout);
  // The first picture, by either path, ends the waiting.
  connect(&ffi.imageModel()->source(), &bridge::FrameSource::changed, this, [this] {
    if (waiting_) layout();
  });
  connect(area, &QQuickItem::widthChanged, this, &SessionCanvas::windowChanged);
  connect(area, &QQuickItem::heightChanged, this, &SessionCanvas::windowChanged);
  connect(&ffi.window().state(), &ui_core::StateGlobal::changed, this, &SessionCanvas::windowChanged);
  if (QQuickWindow* window = area->window())
    connect(window, &QWindow::screenChanged, this, &SessionCanvas::windowChanged);
  windowChanged();
}

SessionCanvas::~SessionCanvas() {
  if (ffi_) {
    ffi_->canvasModel()->releaseEdgeScrollFallback();
    ffi_->canvasModel()->setScrollViews(nullptr);
  }
  frames_.clear();
  root_.reset();
}

void SessionCanvas::windowChanged() {
  if (!ffi_ || !area_) return;
  QQuickWindow* window = area_->window();
  ui_models::CanvasModel* canvas = ffi_->canvasModel();
  canvas->setWindow(area_->size(), window ? window->effectiveDevicePixelRatio() : 1.0,
                    ffi_->window().state().fullscreen());
  layout();
  // Before the first picture the style is applied by the first-frame work.
  if (ffi_->imageModel()->hasImage()) (void)canvas->updateViewStyle();
}

QQuickItem* SessionCanvas::frame_for(int display) {
  auto it = frames_.find(display);
  if (it != frames_.end()) return it->second.get();
  QQuickItem* item = create_canvas_item(
      engine_, kFrameUrl,
      {{"source", QVariant::fromValue<QObject*>(&ffi_->imageModel()->source())},
       {"display", display},
       {"showPath", false},
       {"waitingText", ffi_->window().translate(QStringLiteral("waiting for image"))}});
  if (!item) return nullptr;
  item->setParentItem(content_);
  item->setZ(kFramesZ);
  item->setObjectName(QStringLiteral("sessionDisplay%1").arg(display));
  return frames_.emplace(display, item).first->second.get();
}

void SessionCanvas::layout() {
  if (!ffi_ || !root_ || !content_) return;
  const ui_models::CanvasModel& c = *ffi_->canvasModel();
  const QSizeF size = c.getSize();
  root_->setPosition(QPointF(c.windowBorderWidth(), c.tabBarHeight() + c.windowBorderWidth()));
  ffi_->canvasModel()->viewOrigin = area_->mapToScene(root_->position());
  root_->setSize(size);

  const ui_models::PeerInfo& pi = ffi_->ffiModel()->pi;
  const auto shown = shown_displays(pi, start_display_, QSizeF(c.getDisplayWidth(), c.getDisplayHeight()));
  // Until the first picture of any display shown, one waiting display fills the canvas:
  // the peer's displays may not be known yet, and no view style is applied before it.
  const bridge::FrameSource& source = ffi_->imageModel()->source();
  waiting_ = std::none_of(shown.begin(), shown.end(), [&source](const auto& d) { return source.frames(d.first) > 0; });
  if (waiting_) {
    scroll_bars_ = false;
    root_->setProperty("scrollBars", false);
    root_->setProperty("contentWidth", size.width());
    root_->setProperty("contentHeight", size.height());
    scrolled_extent_ = QSizeF();
    jumpTo(0, 0);
    std::erase_if(frames_, [&shown](const auto& f) { return f.first != shown.front().first; });
    if (QQuickItem* frame = frame_for(shown.front().first)) {
      frame->setPosition(QPointF(0, 0));
      frame->setSize(size);
    }
    cursor_->setVisible(false);
    return;
  }

  // The picture: every display shown, side by side as the peer has them, scaled.
  const double s = c.scale;
  const double pictureW = c.getDisplayWidth() * s, pictureH = c.getDisplayHeight() * s;
  scroll_bars_ = c.imageOverflow && c.scrollStyle != ui_models::ScrollStyle::scrollauto;
  // In the scroll views an overflowing side starts at the content's edge; a side that fits
  // stays centred as the canvas model has it.
  QPointF at(c.x, c.y);
  QSizeF extent = size;
  if (scroll_bars_) {
    if (pictureW > size.width()) {
      at.setX(0);
      extent.setWidth(pictureW);
    }
    if (pictureH > size.height()) {
      at.setY(0);
      extent.setHeight(pictureH);
    }
  }
  root_->setProperty("scrollBars", scroll_bars_);
  root_->setProperty("contentWidth", extent.width());
  root_->setProperty("contentHeight", extent.height());
  if (extent != scrolled_extent_) {
    // The scroll views keep the scrolled fraction across a change of their extent.
    scrolled_extent_ = extent;
    jumpTo(static_cast<float>(c.scrollX * extent.width()), static_cast<float>(c.scrollY * extent.height()));
  }

  const std::optional<QRectF> all = ffi_->ffiModel()->displaysRect();
  const QPointF origin = all ? all->topLeft() : shown.front().second.topLeft();
  std::set<int> kept;
  for (const auto& [display, r] : shown) {
    QQuickItem* frame = frame_for(display);
    if (!frame) continue;
    kept.insert(display);
    frame->setPosition(at + (r.topLeft() - origin) * s);
    frame->setSize(r.size() * s);
  }
  std::erase_if(frames_, [&kept](const auto& f) { return !kept.contains(f.first); });

  // The peer's cursor where it is on the picture, its hot spot on that point. A peer that
  // draws its cursor into the picture needs none, nor does a camera.
  const ui_models::CursorModel& m = *ffi_->cursorModel();
  const PaintedCursor p = painted_cursor(*ffi_);
  cursor_->setImage(p.image);
  cursor_->setPosition(at + QPointF(m.x - m.displayOriginX - p.hotx, m.y - m.displayOriginY - p.hoty) * s);
  cursor_->setSize(QSizeF(p.image.size()) * s);
  cursor_->setVisible(!p.image.isNull() && ffi_->connType != ui_models::ConnType::viewCamera && !pi.cursorEmbedded() &&
                      ffi_->imageModel()->hasImage());
}

ui_models::ScrollViews::Axis SessionCanvas::axis(bool horizontal) const {
  Axis a;
  if (!flick_ || !scroll_bars_) return a;
  const double content = flick_->property(horizontal ? "contentWidth" : "contentHeight").toDouble();
  const double viewport = horizontal ? flick_->width() : flick_->height();
  a.hasView = true;
  a.position = static_cast<float>(flick_->property(horizontal ? "contentX" : "contentY").toDouble());
  a.viewport = static_cast<float>(viewport);
  a.maximum = static_cast<float>(std::max(0.0, content - viewport));
  return a;
}

ui_models::ScrollViews::Axis SessionCanvas::horizontal() const { return axis(true); }
ui_models::ScrollViews::Axis SessionCanvas::vertical() const { return axis(false); }

void SessionCanvas::jumpTo(float x, float y) {
  if (!flick_) return;
  const auto h = axis(true), v = axis(false);
  flick_->setProperty("contentX", h.hasView ? std::clamp(double(x), 0.0, double(h.maximum)) : 0.0);
  flick_->setProperty("contentY", v.hasView ? std::clamp(double(y), 0.0, double(v.maximum)) : 0.0);
}

void SessionCanvas::scrolled() {
  if (ffi_ && scroll_bars_) ffi_->canvasModel()->updateScrollPercent();
}

}  // namespace ui_remote

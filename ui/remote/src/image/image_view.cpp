#include "ui_remote/image_view.hpp"

#include <QHoverEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>
#include <set>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "remote_items.hpp"

namespace ui_remote {

namespace {

const QUrl kScrollUrl(QStringLiteral("qrc:/qt/qml/Quillon/Remote/ImageScroll.qml"));
const QUrl kFrameUrl(QStringLiteral("qrc:/qt/qml/Quillon/Bridge/FrameDisplay.qml"));

// Pictures lie under the input regions; the painted cursor over the whole view.
constexpr double kFramesZ = 0, kRegionsZ = 1, kCursorZ = 100;

bridge::FrameView::Sampling frame_sampling(Sampling s) {
  switch (s) {
    case Sampling::none:
      return bridge::FrameView::None;
    case Sampling::low:
      return bridge::FrameView::Low;
    case Sampling::medium:
      return bridge::FrameView::Medium;
    case Sampling::high:
      return bridge::FrameView::High;
  }
  return bridge::FrameView::Low;
}

bridge::FrameView* frame_view_of(QQuickItem* display) {
  return display ? display->findChild<bridge::FrameView*>(QStringLiteral("frameView")) : nullptr;
}

}  // namespace

ImageView::ImageView(QQmlEngine& engine, ui_models::FFI& ffi, QQuickItem* area, int display,
                     bool camera)
    : ffi_(&ffi), engine_(engine), area_(area), start_display_(display), camera_(camera) {
  register_remote_module();
  root_ = std::make_unique<ui_core::PreviewCapture>();
  root_->setObjectName(QStringLiteral("imageView"));
  root_->setClip(true);
  root_->setParentItem(area);
  cursor_region_ = new CursorRegion(root_.get());
  cursor_region_->setParent(root_.get());
  scroll_ = create_item(engine, kScrollUrl, {});
  if (!scroll_) return;
  scroll_->setParent(cursor_region_);
  scroll_->setParentItem(cursor_region_);
  flick_ = scroll_->findChild<QQuickItem*>(QStringLiteral("sessionScroll"));
  content_ = scroll_->findChild<QQuickItem*>(QStringLiteral("sessionContent"));
  if (!flick_ || !content_) {
    JVQ_ERROR(kLogTarget, "the image view has no scroll content");
    content_ = nullptr;
    return;
  }
  connect(scroll_, SIGNAL(scrolled()), this, SLOT(scrolled()));

  ui_models::InputModel& input = *ffi.inputModel();
  // The input regions lie over the pictures, as large as the scroll content.
  region_ = new ui_models::PointerRegion(content_);
  region_->setParent(content_);
  region_->setObjectName(QStringLiteral("pointerRegion"));
  region_->setInputModel(&input);
  region_->setCamera(camera);
  region_->setZ(kRegionsZ);
  region_->installEventFilter(this);
  // Above it, touches become touch-mode input; mouse input passes through to it.
  touch_ = new ui_models::TouchGestureRegion(content_);
  touch_->setParent(content_);
  touch_->setup(input.touchInput(), input, input.touchCursor(), ffi.window().timers(), camera);
  touch_->setZ(kRegionsZ);
  const auto fit = [this] {
    region_->setSize(content_->size());
    touch_->setSize(content_->size());
  };
  fit();
  connect(content_, &QQuickItem::widthChanged, this, fit);
  connect(content_, &QQuickItem::heightChanged, this, fit);

  cursor_paint_ = new CursorPaint(root_.get());
  cursor_paint_->setParent(root_.get());
  cursor_paint_->setZ(kCursorZ);
  if (!camera) cursor_region_->setCursorModel(ffi.cursorModel());

  ui_models::CanvasModel* canvas = ffi.canvasModel();
  canvas->setScrollViews(this);
  if (QQuickWindow* window = area->window()) {
    // The edge band's scrolling goes on frame by frame while the main window cannot move
    // the pointer.
    ticker_ = std::make_unique<ui_core::QuickFrameTicker>(window);
    canvas->initializeEdgeScrollFallback(*ticker_);
  }
  connect(canvas, &ui_models::CanvasModel::changed, this, &ImageView::layout);
  connect(ffi.ffiModel(), &ui_models::FfiModel::changed, this, &ImageView::layout);
  connect(ffi.imageModel(), &ui_models::ImageModel::changed, this, &ImageView::layout);
  connect(ffi.cursorModel(), &ui_models::CursorModel::changed, this, [this] {
    placeCursor();
    chooseCursor();
  });
  // The first picture, by either path, ends the waiting; a decoded picture of a new size
  // has a new rectangle. Other frames are only drawn.
  connect(&ffi.imageModel()->source(), &bridge::FrameSource::changed, this, [this](int d) {
    if (waiting_) return layout();
    if (placed_.texture || placed_.images.empty() || placed_.images.front().display != d) return;
    if (ffi_ && ffi_->imageModel()->source().image(d).size() != pixel_size_) layout();
  });
  for (ui_core::ObservableBool* o :
       {&cursorOverImage, &keyboardEnabled, &remoteCursorMoved, &zoomCursor})
    connect(o, &ui_core::ObservableBool::changed, this, &ImageView::chooseCursor);
  connect(&zoomCursor, &ui_core::ObservableBool::changed, this, &ImageView::placeCursor);
  connect(&cursorPainted, &ui_core::ObservableBool::changed, this, &ImageView::placeCursor);
  connect(&input.relativeMouseModeState, &ui_core::ObservableBool::changed, this,
          &ImageView::chooseCursor);
  connect(area, &QQuickItem::widthChanged, this, &ImageView::windowChanged);
  connect(area, &QQuickItem::heightChanged, this, &ImageView::windowChanged);
  connect(&ffi.window().state(), &ui_core::StateGlobal::changed, this, &ImageView::windowChanged);
  if (QQuickWindow* window = area->window())
    connect(window, &QWindow::screenChanged, this, &ImageView::windowChanged);
  windowChanged();
}

ImageView::~ImageView() {
  if (ffi_) {
    ffi_->canvasModel()->releaseEdgeScrollFallback();
    ffi_->canvasModel()->setScrollViews(nullptr);
  }
  if (cursor_region_) cursor_region_->setCursorModel(nullptr);
  // The view leaves its window first, with its pictures: the peer's preview is taken.
  root_.reset();
  frames_.clear();
}

void ImageView::windowChanged() {
  if (!ffi_ || !area_) return;
  QQuickWindow* window = area_->window();
  ui_models::CanvasModel* canvas = ffi_->canvasModel();
  // The canvas model takes the window's size (the area may lie under the tab bar).
  canvas->setWindow(window ? QSizeF(window->size()) : area_->size(), window ? window->effectiveDevicePixelRatio() : 1.0,
                    ffi_->window().state().fullscreen());
  layout();
  // Before the first picture the style is applied by the first-frame work.
  if (ffi_->imageModel()->hasImage()) (void)canvas->updateViewStyle();
}

QQuickItem* ImageView::frame_for(int display) {
  auto it = frames_.find(display);
  if (it != frames_.end()) return it->second.get();
  QQuickItem* item =
      create_item(engine_, kFrameUrl,
                  {{"source", QVariant::fromValue<QObject*>(&ffi_->imageModel()->source())},
                   {"display", display},
                   {"showPath", false},
                   {"waitingText", ffi_->window().translate(QStringLiteral("waiting for image"))}});
  if (!item) return nullptr;
  item->setParentItem(content_);
  item->setZ(kFramesZ);
  item->setObjectName(QStringLiteral("sessionDisplay%1").arg(display));
  root_->registerView(frame_view_of(item));
  return frames_.emplace(display, item).first->second.get();
}

ImageLayoutInput ImageView::layoutInput() const {
  const ui_models::CanvasModel& c = *ffi_->canvasModel();
  const ui_models::PeerInfo& pi = ffi_->ffiModel()->pi;
  ImageLayoutInput in;
  in.area = c.getSize();
  in.x = c.x;
  in.y = c.y;
  in.scale = c.scale;
  in.viewStyle = c.viewStyle.style;
  in.scrollStyle = c.scrollStyle;
  in.imageOverflow = c.imageOverflow;
  in.displayWidth = c.getDisplayWidth();
  in.displayHeight = c.getDisplayHeight();
  in.rect = ffi_->ffiModel()->displaysRect();
  in.displayCount = pi.displaysCount();
  in.currentDisplay = pi.currentDisplay;
  for (int i = 0; i < pi.displaysCount(); ++i) {
    if (pi.currentDisplay != -1 && i != pi.currentDisplay) continue;
    const ui_models::Display& d = pi.displays[std::size_t(i)];
    in.shown.push_back({i, d.x, d.y, double(d.width), double(d.height), d.scale});
  }
  in.platform = pi.platform;
  in.useTextureRender = ffi_->imageModel()->useTextureRender();
  if (pi.currentDisplay >= 0) {
    const QImage image = ffi_->imageModel()->source().image(pi.currentDisplay);
    if (!image.isNull()) in.image = QSizeF(image.size());
  }
  in.camera = camera_;
  return in;
}

void ImageView::layout() {
  if (!ffi_ || !root_ || !content_) return;
  const ui_models::CanvasModel& c = *ffi_->canvasModel();
  const QSizeF size = c.getSize();
  // The session's peer is known once it started.
  root_->setPeerId(ffi_->id);
  // Where the canvas model has the canvas in the window (below the tab bar, inside the
  // border), from wherever the area lies (the whole window, or a tab's page under its bar).
  const QPointF at = area_->mapToScene(QPointF());
  root_->setPosition(QPointF(std::max(0.0, c.windowBorderWidth() - at.x()),
                             std::max(0.0, c.tabBarHeight() + c.windowBorderWidth() - at.y())));
  ffi_->canvasModel()->viewOrigin = area_->mapToScene(root_->position());
  root_->setSize(size);
  cursor_region_->setSize(size);
  scroll_->setSize(size);
  if (QQuickWindow* window = area_->window()) pixel_ratio_ = window->effectiveDevicePixelRatio();

  const bridge::FrameSource& source = ffi_->imageModel()->source();
  std::vector<int> shown;
  for (const ImageDisplay& d : layoutInput().shown) shown.push_back(d.index);
  // Until the first picture of any display shown, one waiting display fills the view: the
  // peer's displays may not be known yet, and no view style is applied before it.
  // A display that the peer does not have shows nothing at all.
  const bool unknown = shown.empty() && !ffi_->ffiModel()->pi.displays.empty();
  waiting_ = !unknown && std::none_of(shown.begin(), shown.end(),
                                      [&source](int d) { return source.frames(d) > 0; });
  if (waiting_) {
    const int first = shown.empty() ? std::max(start_display_, 0) : shown.front();
    placed_ = ImageLayout{};
    scroll_->setProperty("horizontalBar", false);
    scroll_->setProperty("verticalBar", false);
    scroll_->setProperty("contentWidth", size.width());
    scroll_->setProperty("contentHeight", size.height());
    scrolled_extent_ = QSizeF();
    jumpTo(0, 0);
    std::erase_if(frames_, [first](const auto& f) { return f.first != first; });
    if (QQuickItem* frame = frame_for(first)) {
      frame->setPosition(QPointF(0, 0));
      frame->setSize(size);
      frame->setVisible(true);
    }
    placeCursor();
    chooseCursor();
    return;
  }

  const ImageLayoutInput in = layoutInput();
  pixel_size_ = in.image ? in.image->toSize() : QSize();
  placed_ = imageLayout(in);
  // The content: the box after the blanks that centre a side that fits, at least the view.
  const QSizeF extent(std::max(size.width(), placed_.blank.x() + placed_.box.width()),
                      std::max(size.height(), placed_.blank.y() + placed_.box.height()));
  scroll_->setProperty("horizontalBar", placed_.horizontalBar);
  scroll_->setProperty("verticalBar", placed_.verticalBar);
  scroll_->setProperty("contentWidth", placed_.scrollView ? extent.width() : size.width());
  scroll_->setProperty("contentHeight", placed_.scrollView ? extent.height() : size.height());
  if (!placed_.scrollView) {
    scrolled_extent_ = QSizeF();
    jumpTo(0, 0);
  } else if (extent != scrolled_extent_) {
    // The scroll views keep the scrolled fraction across a change of their extent.
    scrolled_extent_ = extent;
    jumpTo(static_cast<float>(c.scrollX * extent.width()),
           static_cast<float>(c.scrollY * extent.height()));
  }

  std::set<int> kept;
  for (const PlacedImage& p : placed_.images) {
    QQuickItem* frame = frame_for(p.display);
    if (!frame) continue;
    kept.insert(p.display);
    frame->setPosition(placed_.blank + p.rect.topLeft());
    frame->setSize(p.rect.size());
    frame->setVisible(true);
    frame->setProperty("sampling", int(frame_sampling(p.sampling)));
  }
  std::erase_if(frames_, [&kept](const auto& f) { return !kept.contains(f.first); });
  placeCursor();
  chooseCursor();
}

void ImageView::placeCursor() {
  if (!ffi_ || !cursor_paint_) return;
  const ui_models::PeerInfo& pi = ffi_->ffiModel()->pi;
  if (camera_ || waiting_ || placed_.empty || !cursorPainted.value() || pi.cursorEmbedded() ||
      !ffi_->imageModel()->hasImage()) {
    cursor_paint_->setVisible(false);
    return;
  }
  ui_models::CursorModel& m = *ffi_->cursorModel();
  const ui_models::CanvasModel& c = *ffi_->canvasModel();
  const std::optional<QImage>& own = m.image();
  const bool fallback = !own || own->isNull();
  const QImage image = fallback ? ui_models::preDefaultCursor().raster : *own;
  CursorPaintInput in;
  in.cursorX = m.x;
  in.cursorY = m.y;
  in.displayOriginX = m.displayOriginX;
  in.displayOriginY = m.displayOriginY;
  in.hotx = m.hotx;
  in.hoty = m.hoty;
  in.image = QSizeF(image.size());
  in.defaultImage = fallback;
  in.canvasX = c.x;
  in.canvasY = c.y;
  in.scale = c.scale;
  in.viewStyle = c.viewStyle.style;
  in.scrollStyle = c.scrollStyle;
  in.scrollX = c.scrollX;
  in.scrollY = c.scrollY;
  in.rect = ffi_->ffiModel()->displaysRect();
  in.zoomCursor = zoomCursor.value();
  cursor_paint_->show(image, cursorPaintPlacement(in));
}

double ImageView::cursorScale() const {
  if (!ffi_) return 1;
  const ui_models::PeerInfo& pi = ffi_->ffiModel()->pi;
  const ui_models::CanvasModel& c = *ffi_->canvasModel();
  CursorScaleInput in;
  in.zoomCursor = zoomCursor.value();
  in.viewStyle = c.viewStyle.style;
  in.platform = pi.platform;
  in.currentDisplay = pi.currentDisplay;
  in.scale = c.scale;
  in.pixelRatio = pixel_ratio_;
  in.hoveredDisplayScale = hovered_display_scale_;
  if (const std::vector<ui_models::Display> shown = pi.getCurDisplays(); !shown.empty())
    in.firstDisplayScale = shown.front().scale;
  return desktopCursorScale(in);
}

void ImageView::chooseCursor() {
  if (!ffi_ || !cursor_region_ || camera_) return;
  CursorChoiceInput in;
  in.cursorOverImage = cursorOverImage.value();
  in.keyboardEnabled = keyboardEnabled.value();
  in.remoteCursorMoved = remoteCursorMoved.value();
  in.cursorEmbedded = ffi_->ffiModel()->pi.cursorEmbedded();
  in.relativeMouseMode = ffi_->inputModel()->relativeMouseMode();
  cursor_region_->choose(cursorChoice(in), cursorScale());
}

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != region_ || camera_ || !ffi_) return false;
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
      if (event->type() == QEvent::HoverEnter) cursorOverImage.set(true);
      // With all displays of a Linux peer shown, the cursor's scale follows the display
      // under the pointer.
      const ui_models::PeerInfo& pi = ffi_->ffiModel()->pi;
      if (pi.platform != QLatin1String("Linux") || pi.currentDisplay != -1) break;
      const QPointF at = region_->mapToItem(content_, static_cast<QHoverEvent*>(event)->position());
      for (const PlacedImage& p : placed_.images) {
        if (p.display < 0 || p.display >= pi.displaysCount()) continue;
        if (!p.rect.translated(placed_.blank).contains(at)) continue;
        const double scale = displayScale(pi.displays[std::size_t(p.display)].scale);
        if (scale != hovered_display_scale_) {
          hovered_display_scale_ = scale;
          chooseCursor();
        }
      }
      break;
    }
    case QEvent::HoverLeave:
      cursorOverImage.set(false);
      break;
    default:
      break;
  }
  return false;
}

ui_models::ScrollViews::Axis ImageView::axis(bool horizontal) const {
  Axis a;
  if (!flick_ || !placed_.scrollView) return a;
  const double content = flick_->property(horizontal ? "contentWidth" : "contentHeight").toDouble();
  const double viewport = horizontal ? flick_->width() : flick_->height();
  a.hasView = true;
  a.position =
      static_cast<float>(flick_->property(horizontal ? "contentX" : "contentY").toDouble());
  a.viewport = static_cast<float>(viewport);
  a.maximum = static_cast<float>(std::max(0.0, content - viewport));
  return a;
}

ui_models::ScrollViews::Axis ImageView::horizontal() const { return axis(true); }
ui_models::ScrollViews::Axis ImageView::vertical() const { return axis(false); }

void ImageView::jumpTo(float x, float y) {
  if (!flick_) return;
  const auto h = axis(true), v = axis(false);
  flick_->setProperty("contentX", h.hasView ? std::clamp(double(x), 0.0, double(h.maximum)) : 0.0);
  flick_->setProperty("contentY", v.hasView ? std::clamp(double(y), 0.0, double(v.maximum)) : 0.0);
}

void ImageView::scrolled() {
  if (ffi_ && placed_.scrollView) ffi_->canvasModel()->updateScrollPercent();
  placeCursor();
}

}  // namespace ui_remote

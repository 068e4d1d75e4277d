#include "bridge/frame_view.hpp"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtQuick/qsgtexture_platform.h>

#include <cstring>

#include "bridge/gpu_texture.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "wake_once.hpp"

extern void qml_register_types_Quillon_Bridge();

namespace bridge {

namespace {
constexpr std::string_view kFrameViewLog = "bridge";
}

void PixelBufferTexture::draw(const std::uint8_t* bgra, int width, int height) {
  if (!bgra || width <= 0 || height <= 0) return;
  {
    std::lock_guard lk(mu_);
    // The previous picture is reused unless a view still holds it.
    if (image_.width() != width || image_.height() != height || !image_.isDetached())
      image_ = QImage(width, height, QImage::Format_RGB32);
    if (image_.isNull()) return;
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
      std::memcpy(image_.scanLine(y), bgra + row * static_cast<std::size_t>(y), row);
  }
  ++written_;
  wake_once(this, wake_pending_, &PixelBufferTexture::drawn);
}

QImage PixelBufferTexture::image() const {
  std::lock_guard lk(mu_);
  return image_;
}

FrameSource::FrameSource(CorvellaImpl& impl, QUuid session, GpuTextureRenderer* gpu,
                         const RgbaReader& reader)
    : impl_(impl), session_(session), gpu_(gpu), reader_(reader) {
  // Asked once, as each session does when it starts.
  core_has_gpu_ = call_guarded(ui_abi::Op::mainHasGpuTextureRender,
                               [&] { return impl_.mainHasGpuTextureRender(); });
}

FrameSource::~FrameSource() {
  for (auto& [d, disp] : displays_)
    if (disp.handle) removeTexture(d);
}

void FrameSource::setReported(int d, QSize size) { display(d).reported = size; }

QSize FrameSource::reported(int d) const {
  auto it = displays_.find(d);
  return it == displays_.end() ? QSize() : it->second.reported;
}

void FrameSource::onItem(const EventToUI& item) {
  // After "close" the stream's items are ignored, rgba ones too: the core drops their
  // frames itself.
  if (closed_) return;
  if (const auto* e = std::get_if<EventToUI::Event>(&item.v)) {
    if (e->field0 == QLatin1String("close")) closed_ = true;
    return;
  }
  if (const auto* r = std::get_if<EventToUI::Rgba>(&item.v)) return takeRgba(static_cast<int>(r->field0));
  if (const auto* t = std::get_if<EventToUI::Texture>(&item.v))
    return onTexture(static_cast<int>(t->field0), t->field1);
}

void FrameSource::takeRgba(int d) {
  Display& disp = display(d);
  if (take_frame(impl_, reader_, session_, d, disp.reported, disp.image)) {
    ++disp.frames;
    emit changed(d);
  }
}

bool FrameSource::adopt(int d, const QImage& image) {
  if (image.isNull() || closed_) return false;
  Display& disp = display(d);
  if (disp.frames > 0) return false;
  disp.image = image;
  ++disp.frames;
  emit changed(d);
  return true;
}

void FrameSource::onTexture(int d, bool gpu) {
  if (gpu && !(core_has_gpu_ && gpu_ && gpu_->available())) {
    JVQ_INFO(kFrameViewLog, "the gpuTexture is not supported.");
    return;
  }
  Display& disp = display(d);
  disp.shows_gpu = gpu;
  ++disp.frames;
  emit changed(d);
}

bool FrameSource::usePixelBufferTexture(int d) {
  removeTexture(d);
  const std::int32_t key =
      call_guarded(ui_abi::Op::getNextTextureKey, [&] { return impl_.getNextTextureKey(); });
  auto texture = std::make_shared<PixelBufferTexture>();
  Display& disp = display(d);
  disp.pixel = texture;
  disp.handle = ui_abi::TextureSinks::process().add(texture);
  JVQ_DEBUG(kFrameViewLog, "pixel-buffer texture {} of display {} is sink {}", key, d, disp.handle);
  connect(texture.get(), &PixelBufferTexture::drawn, this, [this, d] {
    Display& dd = display(d);
    if (!dd.pixel) return;
    dd.image = dd.pixel->image();
    ++dd.frames;
    emit changed(d);
  });
  call_guarded(ui_abi::Op::sessionRegisterPixelbufferTexture, [&] {
    impl_.sessionRegisterPixelbufferTexture(session_, static_cast<std::uint64_t>(d), disp.handle);
  });
  return true;
}

bool FrameSource::useGpuTexture(int d) {
  if (!core_has_gpu_) return false;
  removeTexture(d);
  std::shared_ptr<GpuTexture> texture = gpu_ ? gpu_->create() : nullptr;
  if (!texture) {
    JVQ_WARN(kFrameViewLog, "Failed to register gpu texture:{}",
             gpu_ ? "no GL context" : "no GPU texture renderer");
    return false;
  }
  Display& disp = display(d);
  disp.gpu = texture;
  disp.handle = ui_abi::TextureSinks::process().add(texture);
  connect(texture.get(), &GpuTexture::drawn, this, [this, d] {
    ++display(d).frames;
    emit changed(d);
  });
  call_guarded(ui_abi::Op::sessionRegisterGpuTexture, [&] {
    impl_.sessionRegisterGpuTexture(session_, static_cast<std::uint64_t>(d), disp.handle);
  });
  return true;
}

void FrameSource::removeTexture(int d) {
  auto it = displays_.find(d);
  if (it == displays_.end() || !it->second.handle) return;
  Display& disp = it->second;
  // Returns once a draw into the texture ended, and no draw follows: the texture may go
  // at once (no wait on a timer, which a draw still running would outlast).
  const bool gpu = disp.gpu != nullptr;
  call_guarded(gpu ? ui_abi::Op::sessionRegisterGpuTexture
                   : ui_abi::Op::sessionRegisterPixelbufferTexture,
               [&] {
                 if (gpu)
                   impl_.sessionRegisterGpuTexture(session_, static_cast<std::uint64_t>(d), 0);
                 else
                   impl_.sessionRegisterPixelbufferTexture(session_, static_cast<std::uint64_t>(d),
                                                           0);
               });
  ui_abi::TextureSinks::process().remove(disp.handle);
  disp.handle = 0;
  if (disp.pixel) disconnect(disp.pixel.get(), nullptr, this, nullptr);
  if (disp.gpu) disconnect(disp.gpu.get(), nullptr, this, nullptr);
  disp.pixel.reset();
  disp.gpu.reset();
  disp.shows_gpu = false;
  emit changed(d);
}

FramePath FrameSource::path(int d) const {
  auto it = displays_.find(d);
  if (it == displays_.end()) return FramePath::Pixels;
  if (it->second.gpu && it->second.shows_gpu) return FramePath::Gpu;
  if (it->second.pixel) return FramePath::PixelBuffer;
  return FramePath::Pixels;
}

QImage FrameSource::image(int d) const {
  auto it = displays_.find(d);
  return it == displays_.end() ? QImage() : it->second.image;
}

GpuTexture* FrameSource::gpuTexture(int d) const {
  auto it = displays_.find(d);
  return it == displays_.end() ? nullptr : it->second.gpu.get();
}

std::uint64_t FrameSource::frames(int d) const {
  auto it = displays_.find(d);
  return it == displays_.end() ? 0 : it->second.frames;
}

FrameView::FrameView(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void FrameView::setSource(QObject* source) {
  auto* s = qobject_cast<FrameSource*>(source);
  if (s == source_) return;
  disconnect(changed_);
  source_ = s;
  if (s)
    changed_ = connect(s, &FrameSource::changed, this, [this](int d) {
      if (d != display_) return;
      emit pictureChanged();
      update();
    });
  emit sourceChanged();
  emit pictureChanged();
  update();
}

void FrameView::setDisplay(int display) {
  if (display == display_) return;
  display_ = display;
  emit displayChanged();
  emit pictureChanged();
  update();
}

void FrameView::setSampling(Sampling sampling) {
  if (sampling == sampling_) return;
  sampling_ = sampling;
  emit samplingChanged();
  update();
}

bool FrameView::waiting() const { return !source_ || source_->frames(display_) == 0; }

QString FrameView::pathName() const {
  switch (source_ ? source_->path(display_) : FramePath::Pixels) {
    case FramePath::PixelBuffer:
      return QStringLiteral("pixel-buffer texture");
    case FramePath::Gpu:
      return QStringLiteral("GPU texture");
    case FramePath::Pixels:
      break;
  }
  return QStringLiteral("pixels");
}

int FrameView::frameCount() const {
  return source_ ? static_cast<int>(source_->frames(display_)) : 0;
}

QSGNode* FrameView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGImageNode*>(old);
  QSGTexture* texture = nullptr;
  bool mipmaps = false;
  if (source_ && window()) {
    if (source_->path(display_) == FramePath::Gpu) {
      // Drawn by the scene graph from the GPU memory the core's frames went to.
      QSize size;
      GpuTexture* gpu = source_->gpuTexture(display_);
      const std::uint32_t id = gpu ? gpu->take_shown(&size) : 0;
      if (id && window()->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL)
        texture = QNativeInterface::QSGOpenGLTexture::fromNative(id, window(), size);
    } else if (QImage img = source_->image(display_); !img.isNull()) {
      mipmaps = sampling_ == High;
      texture = window()->createTextureFromImage(
          img, mipmaps ? QQuickWindow::TextureHasMipmaps : QQuickWindow::CreateTextureOptions());
    }
  }
  if (!texture || width() <= 0 || height() <= 0) {
    delete texture;
    delete node;
    return nullptr;
  }
  if (!node) {
    node = window()->createImageNode();
    node->setOwnsTexture(true);
  }
  node->setTexture(texture);
  node->setFiltering(sampling_ == None ? QSGTexture::Nearest : QSGTexture::Linear);
  node->setMipmapFiltering(mipmaps ? QSGTexture::Linear : QSGTexture::None);
  node->setRect(boundingRect());
  return node;
}

void register_qml_types() {
  static const bool registered = [] {
    qml_register_types_Quillon_Bridge();
    return true;
  }();
  (void)registered;
}

}  // namespace bridge

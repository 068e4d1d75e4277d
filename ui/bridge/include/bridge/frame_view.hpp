#pragma once
// A session's pictures for its views. FrameSource takes each rgba item of the session
// stream through the hand-over (size, the pixels read in place, one copy, the frame given
// back) into the picture of its display, and the texture items to the display's texture;
// FrameView (QML's FrameView of Quillon.Bridge) draws one display of a source. The
// textures are the UI's sinks, which the core knows only by their handles: a pixel-buffer
// texture the core writes whole frames into, or a GPU texture (gpu_texture.hpp).
#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/frames.hpp"
#include "bridge/types.hpp"
#include "corvella_impl.hpp"
#include "ui_abi/texture_sinks.hpp"

namespace bridge {

class GpuTextureRenderer;
class GpuTexture;

// A pixel-buffer texture: the last frame the core wrote into it, copied on the core's
// thread; each write wakes the window's thread once (writes in between are coalesced).
class PixelBufferTexture : public QObject, public ui_abi::TextureSink {
  Q_OBJECT
 public:
  void draw(const std::uint8_t* bgra, int width, int height) override;
  QImage image() const;
  std::uint64_t written() const { return written_.load(); }

 signals:
  void drawn();  // on the window's thread

 private:
  mutable std::mutex mu_;
  QImage image_;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> wake_pending_{false};
};

// How a display reaches its view.
enum class FramePath { Pixels, PixelBuffer, Gpu };

class FrameSource : public QObject {
  Q_OBJECT
 public:
  // `gpu`: the app's GPU texture renderer; null when the app has none.
  FrameSource(CorvellaImpl& impl, QUuid session, GpuTextureRenderer* gpu = nullptr,
              const RgbaReader& reader = RgbaReader());
  // Textures still registered are unregistered (each returns once the core stopped
  // drawing into it) before they close.
  ~FrameSource() override;

  const QUuid& session() const { return session_; }
  // The display's size as the peer reported it; the frames' dimensions follow from it.
  void setReported(int display, QSize size);
  QSize reported(int display) const;

  // One item of the session stream. After "close" no item is taken.
  void onItem(const EventToUI& item);
  void closed() { closed_ = true; }

  // The texture path of a display: a new texture registered for it (the previous one,
  // of either kind, removed first). False when none could be made; a GPU texture only
  // when the core says GPU rendering is there and the app has the renderer.
  bool usePixelBufferTexture(int display);
  bool useGpuTexture(int display);
  // Back to lent frames: 0 registered (returning once the core stopped drawing into the
  // texture), then the texture closed.
  void removeTexture(int display);

  FramePath path(int display) const;
  // The sink handle of the display's texture; 0 without one.
  std::uintptr_t handle(int display) const {
    auto it = displays_.find(display);
    return it == displays_.end() ? 0 : it->second.handle;
  }
  // The display's last picture, lent frames or pixel-buffer texture; null before one.
  QImage image(int display) const;
  // Shows `image`, the last picture of this session that another window drew, as the
  // display's picture until its own first frame; false (nothing shown) once the display
  // has a picture of its own, or for a null image.
  bool adopt(int display, const QImage& image);
  GpuTexture* gpuTexture(int display) const;
  // Pictures the display got (frames decoded, textures announced and drawn).
  std::uint64_t frames(int display) const;

 signals:
  void changed(int display);

 private:
  struct Display {
    QSize reported;
    QImage image;
    std::uint64_t frames = 0;
    std::shared_ptr<PixelBufferTexture> pixel;
    std::shared_ptr<GpuTexture> gpu;
    std::uintptr_t handle = 0;
    bool shows_gpu = false;  // the kind the last texture item named
  };
  Display& display(int d) { return displays_[d]; }
  void takeRgba(int d);
  void onTexture(int d, bool gpu);

  CorvellaImpl& impl_;
  QUuid session_;
  QPointer<GpuTextureRenderer> gpu_;
  RgbaReader reader_;
  std::map<int, Display> displays_;
  bool core_has_gpu_ = false;  // mainHasGpuTextureRender
  bool closed_ = false;
};

// One display of a source, drawn to fill the item, smoothed as `sampling` says: None not
// at all, Low and Medium linearly, High from mipmaps (linearly where the picture has none,
// as a GPU texture).
class FrameView : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(int display READ display WRITE setDisplay NOTIFY displayChanged)
  Q_PROPERTY(Sampling sampling READ sampling WRITE setSampling NOTIFY samplingChanged)
  Q_PROPERTY(bool waiting READ waiting NOTIFY pictureChanged)
  Q_PROPERTY(QString path READ pathName NOTIFY pictureChanged)
  Q_PROPERTY(int frames READ frameCount NOTIFY pictureChanged)
 public:
  enum Sampling { None, Low, Medium, High };
  Q_ENUM(Sampling)
  explicit FrameView(QQuickItem* parent = nullptr);

  QObject* source() const { return source_; }
  void setSource(QObject* source);
  int display() const { return display_; }
  void setDisplay(int display);
  Sampling sampling() const { return sampling_; }
  void setSampling(Sampling sampling);
  // No picture yet ("waiting for image").
  bool waiting() const;
  // "pixels", "pixel-buffer texture" or "GPU texture".
  QString pathName() const;
  int frameCount() const;

 signals:
  void sourceChanged();
  void displayChanged();
  void samplingChanged();
  void pictureChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  QPointer<FrameSource> source_;
  int display_ = 0;
  Sampling sampling_ = Low;
  QMetaObject::Connection changed_;
};

// Registers Quillon.Bridge with QML (the module is linked in, without a plugin).
void register_qml_types();

}  // namespace bridge

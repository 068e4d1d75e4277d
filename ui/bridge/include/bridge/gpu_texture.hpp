#pragma once
// The app's GPU texture renderer: textures in GPU memory that the core draws into, shown
// by the scene graph without a copy on the window's thread. Each texture is a sink the
// core knows only by its handle; a frame written to it is uploaded on the renderer's own
// GL thread, into a context that shares its textures with the windows' contexts (the app
// sets Qt::AA_ShareOpenGLContexts before it starts), and shown from the next frame on.
// Where no such context can be made (no display, no GL), the renderer is not available
// and the core is told so (ui_abi::TextureSinks::set_gpu_available).
#include <QObject>
#include <QImage>
#include <QSize>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ui_abi/texture_sinks.hpp"

class QOffscreenSurface;
class QOpenGLContext;
class QThread;

namespace bridge {

class GpuTextureRenderer;

// Three GL textures in turn: the newest frame, the one the scene graph was last handed,
// and the one the next upload goes to, so that an upload never overwrites either.
class GpuTexture : public QObject, public ui_abi::TextureSink {
  Q_OBJECT
 public:
  ~GpuTexture() override;
  // The core's thread: uploads the frame, waiting until it is in the texture.
  void draw(const std::uint8_t* bgra, int width, int height) override;

  // The window's (or render) thread: the texture to show now and its size; marks it as
  // shown, so uploads leave it alone. 0 before the first frame.
  std::uint32_t take_shown(QSize* size);
  std::uint64_t written() const { return written_.load(); }
  // The newest frame read back from the GPU (blue, green, red, alpha in memory, as
  // QImage::Format_RGB32 holds it); null before the first frame or when it fails.
  QImage read_back();

 signals:
  void drawn();  // on the window's thread, once per burst of frames

 private:
  friend class GpuTextureRenderer;
  explicit GpuTexture(GpuTextureRenderer& renderer) : renderer_(&renderer) {}
  GpuTextureRenderer* renderer_;
  std::mutex mu_;
  std::array<std::uint32_t, 3> ids_{};
  QSize size_;
  int newest_ = -1, shown_ = -1;
  std::atomic<std::uint64_t> written_{0};
  std::atomic<bool> wake_pending_{false};
};

class GpuTextureRenderer : public QObject {
  Q_OBJECT
 public:
  // On the GUI thread, after the application exists. Not available without GL.
  GpuTextureRenderer();
  ~GpuTextureRenderer() override;
  bool available() const { return ctx_ != nullptr; }
  // A new texture (none when not available); the caller adds it to the sinks.
  std::shared_ptr<GpuTexture> create();

 private:
  friend class GpuTexture;
  // Runs `work` on the GL thread with the context current, waiting for it.
  void on_gl(const std::function<void()>& work);

  std::unique_ptr<QOffscreenSurface> surface_;
  QOpenGLContext* ctx_ = nullptr;  // lives on the GL thread
  std::unique_ptr<QThread> thread_;
  QObject* worker_ = nullptr;  // the GL thread's object calls are queued to
};

}  // namespace bridge

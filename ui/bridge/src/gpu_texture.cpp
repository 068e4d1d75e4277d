#include "bridge/gpu_texture.hpp"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <cstring>

#include "jvq_common/base/log.hpp"
#include "wake_once.hpp"

namespace bridge {

namespace {

constexpr std::string_view kGpuLog = "bridge";
// Desktop GL takes blue-green-red-alpha rows as they are; GLES only with the extension.
constexpr unsigned kGlBgra = 0x80E1;

}  // namespace

GpuTextureRenderer::GpuTextureRenderer() {
  if (!QGuiApplication::instance() || !QOpenGLContext::globalShareContext()) {
    JVQ_INFO(kGpuLog, "no GPU texture rendering: no shared GL context");
    return;
  }
  surface_ = std::make_unique<QOffscreenSurface>();
  surface_->setFormat(QOpenGLContext::globalShareContext()->format());
  surface_->create();
  auto ctx = std::make_unique<QOpenGLContext>();
  ctx->setFormat(surface_->format());
  ctx->setShareContext(QOpenGLContext::globalShareContext());
  if (!surface_->isValid() || !ctx->create() || !ctx->makeCurrent(surface_.get())) {
    JVQ_INFO(kGpuLog, "no GPU texture rendering: no GL context on this display");
    surface_.reset();
    return;
  }
  const bool bgra = !ctx->isOpenGLES() || ctx->hasExtension("GL_EXT_texture_format_BGRA8888");
  ctx->doneCurrent();
  if (!bgra) {
    JVQ_INFO(kGpuLog, "no GPU texture rendering: the GL takes no BGRA uploads");
    surface_.reset();
    return;
  }
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("gpu-textures"));
  worker_ = new QObject();
  worker_->moveToThread(thread_.get());
  ctx->moveToThread(thread_.get());
  thread_->start();
  ctx_ = ctx.release();
  ui_abi::TextureSinks::process().set_gpu_available(true);
}

GpuTextureRenderer::~GpuTextureRenderer() {
  if (!ctx_) return;
  ui_abi::TextureSinks::process().set_gpu_available(false);
  on_gl([this] {
    ctx_->doneCurrent();
    delete ctx_;  // on its own thread
  });
  ctx_ = nullptr;
  thread_->quit();
  thread_->wait();
  delete worker_;
}

void GpuTextureRenderer::on_gl(const std::function<void()>& work) {
  if (!ctx_) return;
  QMetaObject::invokeMethod(
      worker_,
      [this, &work] {
        if (ctx_->makeCurrent(surface_.get())) work();
      },
      Qt::BlockingQueuedConnection);
}

std::shared_ptr<GpuTexture> GpuTextureRenderer::create() {
  if (!ctx_) return nullptr;
  return std::shared_ptr<GpuTexture>(new GpuTexture(*this));
}

GpuTexture::~GpuTexture() {
  std::array<std::uint32_t, 3> ids = ids_;
  renderer_->on_gl([&] {
    for (std::uint32_t id : ids)
      if (id) QOpenGLContext::currentContext()->functions()->glDeleteTextures(1, &id);
  });
}

void GpuTexture::draw(const std::uint8_t* bgra, int width, int height) {
  if (!bgra || width <= 0 || height <= 0) return;
  int target = 0;
  {
    std::lock_guard lk(mu_);
    while (target == newest_ || target == shown_) ++target;
  }
  std::uint32_t id = ids_[static_cast<std::size_t>(target)];
  bool ok = false;
  renderer_->on_gl([&] {
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    if (!id) {
      gl->glGenTextures(1, &id);
      gl->glBindTexture(GL_TEXTURE_2D, id);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl->glBindTexture(GL_TEXTURE_2D, id);
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, kGlBgra, GL_UNSIGNED_BYTE, bgra);
    // In the texture before the scene graph's context samples it.
    gl->glFinish();
    ok = gl->glGetError() == GL_NO_ERROR;
  });
  {
    std::lock_guard lk(mu_);
    ids_[static_cast<std::size_t>(target)] = id;
    if (!ok) return;
    newest_ = target;
    size_ = QSize(width, height);
  }
  ++written_;
  wake_once(this, wake_pending_, &GpuTexture::drawn);
}

std::uint32_t GpuTexture::take_shown(QSize* size) {
  std::lock_guard lk(mu_);
  if (newest_ < 0) return 0;
  shown_ = newest_;
  if (size) *size = size_;
  return ids_[static_cast<std::size_t>(shown_)];
}

QImage GpuTexture::read_back() {
  std::uint32_t id = 0;
  QSize size;
  {
    std::lock_guard lk(mu_);
    if (newest_ < 0) return {};
    id = ids_[static_cast<std::size_t>(newest_)];
    size = size_;
  }
  QImage out(size, QImage::Format_RGB32);
  bool ok = false;
  // Uploads run on the same thread, so the newest texture stays as it is meanwhile.
  renderer_->on_gl([&] {
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    GLuint fbo = 0;
    gl->glGenFramebuffers(1, &fbo);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id, 0);
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
      gl->glReadPixels(0, 0, size.width(), size.height(), kGlBgra, GL_UNSIGNED_BYTE, out.bits());
      ok = gl->glGetError() == GL_NO_ERROR;
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &fbo);
  });
  return ok ? out : QImage();
}

}  // namespace bridge

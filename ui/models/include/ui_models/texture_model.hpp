#pragma once
// The textures a session window shows its displays through: one per shown display in the
// session's frame source, known to the core by its sink handle. The core says per display
// which kind it draws into; the page follows each display's control.
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>

namespace ui_models {

class FFI;

// What the page shows for one display; -1: nothing yet.
struct TextureControl {
  std::int64_t textureId = -1, rgbaTextureId = -1, gpuTextureId = -1;
  bool isGpuTexture = false;
  void setTextureType(bool gpu) {
    isGpuTexture = gpu;
    follow();
  }
  void setRgbaTextureId(std::int64_t id) {
    rgbaTextureId = id;
    follow();
  }
  void setGpuTextureId(std::int64_t id) {
    gpuTextureId = id;
    follow();
  }

 private:
  void follow() { textureId = isGpuTexture ? gpuTextureId : rgbaTextureId; }
};

class TextureModel : public QObject {
  Q_OBJECT
 public:
  explicit TextureModel(FFI& parent) : parent_(&parent) {}
  // The shown displays get their textures (-1: every display of the peer); with one
  // display shown the others' textures go.
  virtual void updateCurrentDisplay(int display);
  // The kind of texture the core draws a display into.
  virtual void setTextureType(int display, bool gpu);
  TextureControl& ensureControl(int display) { return controls_[display]; }
  const std::map<int, TextureControl>& controls() const { return controls_; }
  // Every texture unregistered (0 first, so the core stops drawing into it), then closed;
  // the same whether or not the session goes on in another window.
  void onRemotePageDispose(bool closeSession);

 signals:
  void controlChanged(int display);

 private:
  void tryCreateTexture(int display);
  void tryRemoveTexture(int display);
  // The display's texture unregistered and closed, and logged by its kind.
  void removeTexture(int display);
  QPointer<FFI> parent_;
  std::map<int, TextureControl> controls_;
};

}  // namespace ui_models

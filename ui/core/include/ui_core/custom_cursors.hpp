#pragma once
// The peer's cursor as the local mouse cursor over the remote view: each cursor image is
// registered once per session under its key and afterwards referred to by name; and raw
// pixel buffers turned into images. Window thread, but `decode_image_from_pixels`, which
// any thread may call.
#include <QByteArray>
#include <QCursor>
#include <QHash>
#include <QImage>
#include <QString>

#include <optional>

namespace ui_core {

// One remote cursor image.
struct CursorData {
  QString id;
  std::optional<QByteArray> image;  // a PNG image; none once the model released it
  int width = 0, height = 0;
  double hotx = 0, hoty = 0;
};

// What the session's cursor model keeps for the facility.
class CursorCache {
 public:
  virtual ~CursorCache() = default;
  // The key of `data` at `scale`; forgets that the id was registered when the key is not.
  virtual QString nativeKey(const CursorData& data, double scale) = 0;
  virtual bool hasKey(const QString& key) const = 0;
  virtual void addKey(const QString& key) = 0;
  // Marks the id registered; may release the data's bytes.
  virtual void registered(const CursorData& data) = 0;
  // Starts recreating the current cursor's bytes (once per id).
  virtual void restorePixels(const QString& id) = 0;
  virtual void shown(const CursorData& data, const QString& key) = 0;
  virtual std::optional<QString> lastShownKey() const = 0;
};

// Named cursor images; a name stays until it is removed.
class CustomCursors {
 public:
  // False (and nothing kept) when the bytes are no PNG of the given size or the hot spot
  // lies outside it.
  bool registerCursor(const QString& name, const QByteArray& png, int width, int height, double hotx, double hoty);
  std::optional<QCursor> cursor(const QString& name) const;
  void remove(const QString& name) { cursors_.remove(name); }
  qsizetype size() const { return cursors_.size(); }

 private:
  QHash<QString, QCursor> cursors_;
};

// The cursor to show; none means the view underneath decides (the platform default there).
using ShownCursor = std::optional<QCursor>;

// The cursor of `data` at `scale` (registered at its first use), or, without data or
// while its bytes are released, the one last shown.
ShownCursor build_cursor_of_cache(CustomCursors& facility, CursorCache& cache, const CursorData* data, double scale);

enum class PixelFormat { Rgba8888, Bgra8888 };
// Packed rows of 4 bytes per pixel; none unless the bytes are exactly width × height × 4
// and the size is positive.
std::optional<QImage> decode_image_from_pixels(const QByteArray& pixels, int width, int height, PixelFormat format);

}  // namespace ui_core

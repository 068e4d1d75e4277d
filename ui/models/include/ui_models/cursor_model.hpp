#pragma once
// The peer's cursor in one session: where it is on the peer's desktop, which shape it
// shows, the shapes seen so far (kept by id, their images in a small cache, their pixels
// kept or released depending on whether the native cursor layer holds them), and who
// moved it last. Shapes the core no longer has are fetched again when needed. Window
// thread.
#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <set>

#include "bridge/types.hpp"
#include "ui_core/custom_cursors.hpp"

namespace ui_models {

class FFI;

// Cursors beyond these bounds are dropped as they arrive.
inline constexpr int kMaxCursorSide = 1024;
// Shapes kept per session, and native cursors registered per session.
inline constexpr std::size_t kMaxCursorIds = 256;
inline constexpr std::size_t kMaxNativeCursorKeys = 128;
// Shapes that stopped being current keep their pixels up to this many.
inline constexpr std::size_t kMaxKeptPixelIds = 64;

// One shape of the peer's cursor; `data` is what the native cursor layer is given.
struct CursorShapeData {
  ui_core::CursorData data;
  QString peerId;
  QImage raster;  // full size; null once the pixels are released
  int widthOrigin = 0, heightOrigin = 0;
  double hotxOrigin = 0, hotyOrigin = 0;
  double scale = 1;
  bool scaleRejected = false;

  void releasePixels() {
    raster = QImage();
    data.image.reset();
  }
  // The requested scale within what a cursor can have (largest side at most 512 pixels);
  // an unusable request keeps the current scale. Logs once per run of rejections.
  double limitScale(double requested);
  // Rasterises for the scale (largest side at least 12 pixels); answers the scale used.
  double checkUpdateScale(double requested);
  // "<peer>_<id>_<W·10⁷>_<H·10⁷>_<W>_<H>" for the scale, after rasterising for it.
  QString updateGetKey(double requested);
};

// An area average weighted by alpha, so transparent pixels do not darken the edges.
QImage resizeWithAlpha(const QImage& source, int width, int height);

// The cursors drawn in code: "-1", a translucent blue disc with a centre dot, shown while
// the peer's shape is unknown; "-2", a no-entry sign with an arrow, for the disabled view.
const CursorShapeData& preDefaultCursor();
const CursorShapeData& preForbiddenCursor();

class CursorModel : public QObject, public ui_core::CursorCache {
  Q_OBJECT
 public:
  explicit CursorModel(FFI& parent);
  ~CursorModel() override;

  QString id = QStringLiteral("-1"), peerId;
  double x = -10000, y = -10000;
  double hotx = 0, hoty = 0;
  double displayOriginX = 0, displayOriginY = 0;
  bool gotMouseControl = true;

  // The native cursor layer the page shows the cursor with; the model deletes the
  // cursors it drops.
  void setFacility(ui_core::CustomCursors* facility) { facility_ = facility; }

  virtual void updateCursorId(const QJsonObject& event);
  virtual QFuture<void> updateCursorData(const bridge::EventToUI::Cursor& cursor);
  virtual QFuture<void> updateCursorPosition(const QJsonObject& event, const QString& peer);
  void updateDisplayOrigin(double ox, double oy, bool updateCursorPos = true);
  // The position becomes the peer's point under the canvas's own origin (before another
  // window is told this window's coordinates).
  void moveLocal();
  bool isConnIn2Secs();
  bool isPeerControlProtected() const;
  virtual void clear();

  // The image of the current shape for painting; none while it is unknown.
  const std::optional<QImage>& image();
  // The current shape's data for the native cursor layer; null while it is unknown.
  const ui_core::CursorData* currentData() const;
  std::size_t shapes() const { return shapes_.size(); }
  std::size_t cachedImages() const { return images_.size(); }
  std::size_t nativeKeys() const { return keys_.size(); }

  // CursorCache
  QString nativeKey(const ui_core::CursorData& data, double scale) override;
  bool hasKey(const QString& key) const override { return keys_.contains(key); }
  void addKey(const QString& key) override;
  void registered(const ui_core::CursorData& data) override;
  void restorePixels(const QString& id) override;
  void shown(const ui_core::CursorData& data, const QString& key) override;
  std::optional<QString> lastShownKey() const override { return last_shown_key_; }

 signals:
  void changed();

 private:
  struct CachedImage {
    QImage image;
    double hotx, hoty;
  };
  bool store(const bridge::EventToUI::Cursor& cursor);
  bool updateCurData();
  void switchedAway(const QString& shapeId);
  void markUnavailable(std::uint64_t generation, const QString& shapeId);
  void evictImages();
  void evictShapes();
  void evictKeys();
  bool showsRemoteCursor() const;
  CursorShapeData* find(const QString& shapeId);

  QPointer<FFI> parent_;
  ui_core::CustomCursors* facility_ = nullptr;
  std::optional<QImage> image_;
  std::map<QString, CursorShapeData> shapes_;
  std::map<QString, std::uint64_t> shape_used_;  // id to the tick it was last current
  std::list<std::pair<QString, CachedImage>> images_;  // least recently used first
  std::map<QString, std::uint64_t> keys_;            // key to the tick it was last shown
  std::set<QString> registered_ids_, restoring_ids_;
  std::list<QString> kept_pixel_ids_;
  std::optional<QString> last_shown_key_, unavailable_id_, current_;
  std::optional<QDateTime> connect_time_;
  QDateTime last_peer_mouse_;
  std::uint64_t generation_ = 0, tick_ = 0;
  int serial_;
};

}  // namespace ui_models

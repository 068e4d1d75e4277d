#pragma once
// Desktop previews: the last picture of a peer's desktop, taken when its remote view goes
// away and stored as a small PNG per peer, with "latest.json" naming the peer stored last.
// Windows share the pictures only through these files. The snapshot is painted on the
// window's thread within the removal; encoding and every file operation run on the thread
// pool, so closing a view never waits for the disk.
#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QFuture>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "jvq_common/base/error.hpp"

namespace bridge {
class FrameView;
}

namespace ui_core {

inline constexpr int kPreviewMaxWidth = 960, kPreviewMaxHeight = 600;
// Keeps the disk space bounded; temporary files and "latest.json" do not count.
inline constexpr std::size_t kPreviewMaxFiles = 48;
inline constexpr std::size_t kPreviewMaxIdBytes = 160;
// A stored preview is at most 960 x 600; a bigger file is not ours and is not decoded.
inline constexpr std::size_t kPreviewMaxFileBytes = 4u << 20;
inline constexpr std::size_t kPreviewMaxLatestBytes = 64u << 10;
inline const QString kPreviewLatest = QStringLiteral("latest.json");

// Not empty and at most 160 bytes in UTF-8.
bool preview_peer_usable(const QString& peer_id);
// The snapshot scale of a view of that logical size: min(960 / W, 600 / H, 1).
double preview_scale(QSizeF view);

// A preview file as found: its path and modification time in microseconds.
struct PreviewFile {
  std::filesystem::path path;
  std::int64_t stamp_us = 0;
  bool operator==(const PreviewFile&) const = default;
};

// A found preview read for showing; no image when it is missing or not a sound PNG.
struct PreviewLoad {
  std::optional<PreviewFile> file;
  QImage image;
  QString failure;  // why the lookup or the decoding failed (logged by the caller)
  bool unchanged = false;  // the file is the one the caller already shows
};

class DesktopPreviews {
 public:
  // "<home>/Library/Application Support/<bundle>/desktop-previews" (not created).
  static std::filesystem::path directory();
  // "peer-" + URL-safe Base64 of the UTF-8 ID without "=" + ".png".
  static QString filename(const QString& peer_id);

  // The preview of the peer, or of the peer "latest.json" names when none is given. A
  // "latest.json" that is not an object with a text "peer_id" is a failure.
  static jvq_common::Result<std::optional<PreviewFile>> find_now(
      const std::filesystem::path& dir, const std::optional<QString>& peer_id);
  // find_now, then, unless the file is `shown` (same path and time), the file read (at most
  // 4 MiB) and decoded as PNG when its header says it is at most 960 x 600.
  static PreviewLoad load_now(const std::filesystem::path& dir, const std::optional<QString>& peer_id,
                              const std::optional<PreviewFile>& shown = std::nullopt);
  // Encodes, writes beside the preview (exclusive 0600 temporary file, synced, moved over
  // it), rewrites "latest.json" the same way and keeps the 48 newest PNG files. A failure
  // is the error; an unusable ID does nothing.
  static jvq_common::Result<void> save_now(const std::filesystem::path& dir, const QString& peer_id,
                                           QImage image);

  // The same on the thread pool; a failed save is logged.
  static QFuture<PreviewLoad> load(std::filesystem::path dir, std::optional<QString> peer_id,
                                   std::optional<PreviewFile> shown = std::nullopt);
  static QFuture<void> save(std::filesystem::path dir, QString peer_id, QImage image);
};

// Wraps a session's remote view. The page registers the FrameView items that show its
// displays; when this item leaves its window (the tab or window closes), the views' last
// pictures are painted at the preview scale and saved for the peer.
class PreviewCapture : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString peerId READ peerId WRITE setPeerId NOTIFY peerIdChanged)
 public:
  explicit PreviewCapture(QQuickItem* parent = nullptr);
  ~PreviewCapture() override;

  QString peerId() const { return peer_id_; }
  void setPeerId(const QString& id);
  // A view of this session, in this item's subtree.
  Q_INVOKABLE void registerView(QQuickItem* view);
  Q_INVOKABLE void unregisterView(QQuickItem* view);
  // Whether the session has had its first image; by default any registered view has one.
  void setCapture(std::function<bool()> capture) { capture_ = std::move(capture); }
  void setDirectory(std::filesystem::path dir) { dir_ = std::move(dir); }

  // The registered views' last pictures at the preview scale; a null image with the
  // reason in `why` when there is nothing to take.
  QImage snapshot(QString* why = nullptr) const;
  // The last save started (for tests).
  QFuture<void> lastSave() const { return last_save_; }

 signals:
  void peerIdChanged();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;

 private:
  void take();

  QString peer_id_;
  QList<QPointer<bridge::FrameView>> views_;
  std::function<bool()> capture_;
  std::filesystem::path dir_ = DesktopPreviews::directory();
  QFuture<void> last_save_;
  bool in_scene_ = false;
};

// Shows a stored preview, drawn with `fit`, or nothing (`showing` false: the view shows
// its fallback). A peerId of undefined or null means the latest preview. Reloads when its
// window becomes active, so a preview saved by a session window that just closed shows.
class DesktopPreview : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QVariant peerId READ peerId WRITE setPeerId NOTIFY peerIdChanged)
  Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
  Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
  Q_PROPERTY(QString file READ fileName NOTIFY showingChanged)
 public:
  enum Fit { Cover, Contain, Fill };
  Q_ENUM(Fit)
  explicit DesktopPreview(QQuickItem* parent = nullptr);

  QVariant peerId() const { return peer_id_; }
  void setPeerId(const QVariant& id);
  Fit fit() const { return fit_; }
  void setFit(Fit f);
  bool showing() const { return !image_.isNull(); }
  QString fileName() const;
  void setDirectory(std::filesystem::path dir) { dir_ = std::move(dir); }
  const std::optional<PreviewFile>& shownFile() const { return file_; }
  // Completed reloads (for tests).
  int reloads() const { return reloads_; }

  Q_INVOKABLE void reload();

 signals:
  void peerIdChanged();
  void fitChanged();
  void showingChanged();
  void reloaded();

 protected:
  void itemChange(ItemChange change, const ItemChangeData& value) override;
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;

 private:
  std::optional<QString> wanted() const;
  void loaded(const std::optional<QString>& asked, const PreviewLoad& got);

  QVariant peer_id_;
  Fit fit_ = Cover;
  std::filesystem::path dir_ = DesktopPreviews::directory();
  std::optional<PreviewFile> file_;
  QImage image_;
  bool image_dirty_ = false;
  // A reload asked while one runs runs once it ends.
  bool loading_ = false, again_ = false;
  int reloads_ = 0;
  QFutureWatcher<PreviewLoad> watcher_;
  std::optional<QString> asked_;
  QMetaObject::Connection active_;
};

// Where a preview of `image` size is drawn in a box of `box` size, and which part of it.
struct PreviewRects {
  QRectF target, source;
};
PreviewRects preview_rects(DesktopPreview::Fit fit, QSizeF box, QSizeF image);

}  // namespace ui_core

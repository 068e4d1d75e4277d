#include "ui_core/previews.hpp"

#include <sys/stat.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPromise>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bridge/frame_view.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"

namespace ui_core {

namespace {

namespace fs = std::filesystem;
using jvq_common::Result;
using jvq_common::fail;

std::string preview_text_of(const QString& s) { return s.toUtf8().toStdString(); }

// The modification time of a regular file (not through a link), none otherwise.
std::optional<std::int64_t> preview_file_stamp(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 + st.st_mtim.tv_nsec / 1000;
}

std::int64_t preview_now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Result<void> prune_previews(const fs::path& dir) {
  struct Entry {
    fs::path path;
    std::int64_t stamp;
  };
  std::vector<Entry> pngs;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.native().size() < 4 || !p.native().ends_with(".png")) continue;
    if (auto stamp = preview_file_stamp(p)) pngs.push_back({p, *stamp});
  }
  if (ec) return fail("listing " + dir.string() + ": " + ec.message());
  if (pngs.size() <= kPreviewMaxFiles) return {};
  std::ranges::sort(pngs, [](const Entry& a, const Entry& b) { return a.stamp > b.stamp; });
  for (std::size_t i = kPreviewMaxFiles; i < pngs.size(); ++i)
    if (!fs::remove(pngs[i].path, ec) || ec)
      return fail("removing " + pngs[i].path.string() + ": " + (ec ? ec.message() : "already gone"));
  return {};
}

template <class T, class F>
QFuture<T> preview_on_pool(F work) {
  auto promise = std::make_shared<QPromise<T>>();
  QFuture<T> future = promise->future();
  promise->start();
  QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
    if constexpr (std::is_void_v<T>) {
      work();
    } else {
      promise->addResult(work());
    }
    promise->finish();
  });
  return future;
}

}  // namespace

bool preview_peer_usable(const QString& peer_id) {
  return !peer_id.isEmpty() && static_cast<std::size_t>(peer_id.toUtf8().size()) <= kPreviewMaxIdBytes;
}

double preview_scale(QSizeF view) {
  if (view.width() <= 0 || view.height() <= 0) return 0;
  return std::min({kPreviewMaxWidth / view.width(), kPreviewMaxHeight / view.height(), 1.0});
}

fs::path DesktopPreviews::directory() {
  auto home = jvq_common::config::home_dir();
  if (!home) return {};
  std::string bundle = jvq_common::config::org() + "." + jvq_common::config::app_name();
  std::ranges::replace(bundle, ' ', '-');
  return *home / "Library/Application Support" / bundle / "desktop-previews";
}

QString DesktopPreviews::filename(const QString& peer_id) {
  return QStringLiteral("peer-") +
         QString::fromLatin1(peer_id.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                        QByteArray::OmitTrailingEquals)) +
         QStringLiteral(".png");
}

Result<std::optional<PreviewFile>> DesktopPreviews::find_now(const fs::path& dir,
                                                              const std::optional<QString>& peer_id) {
  std::optional<QString> id = peer_id;
  if (!id) {
    const fs::path latest = dir / preview_text_of(kPreviewLatest);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(latest, ec))) return std::nullopt;
    auto text = jvq_common::fs::read_file(latest, kPreviewMaxLatestBytes);
    if (!text) return std::unexpected(text.error());
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(*text), &err);
    if (!doc.isObject()) return fail("latest.json is not a JSON object");
    const QJsonValue v = doc.object().value(QStringLiteral("peer_id"));
    if (v.isUndefined()) return std::nullopt;
    if (!v.isString()) return fail("the \"peer_id\" of latest.json is not a text");
    id = v.toString();
  }
  if (!preview_peer_usable(*id)) return std::nullopt;
  const fs::path path = dir / preview_text_of(filename(*id));
  auto stamp = preview_file_stamp(path);
  if (!stamp) return std::nullopt;
  return PreviewFile{path, *stamp};
}

PreviewLoad DesktopPreviews::load_now(const fs::path& dir, const std::optional<QString>& peer_id,
                                      const std::optional<PreviewFile>& shown) {
  PreviewLoad out;
  auto found = find_now(dir, peer_id);
  if (!found) {
    out.failure = QString::fromStdString(found.error().message);
    return out;
  }
  out.file = *found;
  if (!out.file) return out;
  if (out.file == shown) {
    out.unchanged = true;
    return out;
  }
  auto bytes = jvq_common::fs::read_file(out.file->path, kPreviewMaxFileBytes);
  if (!bytes) {
    out.failure = QString::fromStdString(bytes.error().message);
    return out;
  }
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  // The header's size is checked before anything is decoded.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kPreviewMaxWidth || size.height() > kPreviewMaxHeight) {
    out.failure = QStringLiteral("%1 is not a PNG of at most 960 x 600")
                      .arg(QString::fromStdString(out.file->path.string()));
    return out;
  }
  out.image = reader.read();
  if (out.image.isNull())
    out.failure = QStringLiteral("%1: %2").arg(QString::fromStdString(out.file->path.string()),
                                               reader.errorString());
  return out;
}

Result<void> DesktopPreviews::save_now(const fs::path& dir, const QString& peer_id, QImage image) {
  if (!preview_peer_usable(peer_id)) return {};
  QByteArray png;
  {
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return fail("PNG encoding: " + writer.errorString().toStdString());
  }
  image = QImage();
  if (dir.empty()) return fail("no home directory");
  if (auto made = jvq_common::fs::ensure_private_dir(dir, 0700); !made) return made;
  const std::string name = preview_text_of(filename(peer_id));
  jvq_common::fs::WriteOptions opts;
  opts.temp_name = name + "." + std::to_string(preview_now_us()) + ".tmp";
  if (auto written = jvq_common::fs::write_file_atomic(dir / name, png.toStdString(), opts); !written)
    return written;
  const QByteArray latest =
      QJsonDocument(QJsonObject{{QStringLiteral("peer_id"), peer_id}}).toJson(QJsonDocument::Compact);
  if (auto written = jvq_common::fs::write_file_atomic(dir / preview_text_of(kPreviewLatest), latest.toStdString());
      !written)
    return written;
  return prune_previews(dir);
}

QFuture<PreviewLoad> DesktopPreviews::load(fs::path dir, std::optional<QString> peer_id,
                                           std::optional<PreviewFile> shown) {
  return preview_on_pool<PreviewLoad>([dir = std::move(dir), peer_id = std::move(peer_id), shown = std::move(shown)] {
    return load_now(dir, peer_id, shown);
  });
}

QFuture<void> DesktopPreviews::save(fs::path dir, QString peer_id, QImage image) {
  return preview_on_pool<void>([dir = std::move(dir), peer_id = std::move(peer_id), image = std::move(image)]() mutable {
    if (auto saved = save_now(dir, peer_id, std::move(image)); !saved)
      JVQ_DEBUG(kLogTarget, "Desktop preview could not be saved: {}", saved.error().message);
  });
}

PreviewCapture::PreviewCapture(QQuickItem* parent) : QQuickItem(parent) {}

PreviewCapture::~PreviewCapture() {
  // Destroyed while still shown (its window closing): this is its removal.
  if (in_scene_) take();
}

void PreviewCapture::setPeerId(const QString& id) {
  if (id == peer_id_) return;
  peer_id_ = id;
  emit peerIdChanged();
}

void PreviewCapture::registerView(QQuickItem* view) {
  auto* v = qobject_cast<bridge::FrameView*>(view);
  if (!v) return;
  for (const auto& known : views_)
    if (known == v) return;
  views_.append(v);
}

void PreviewCapture::unregisterView(QQuickItem* view) {
  views_.removeIf([view](const QPointer<bridge::FrameView>& v) { return !v || v == view; });
}

QImage PreviewCapture::snapshot(QString* why) const {
  auto fail_with = [why](const char* reason) {
    if (why) *why = QString::fromLatin1(reason);
    return QImage();
  };
  if (width() <= 0 || height() <= 0) return fail_with("the view has no size");
  const bool has_image = capture_ ? capture_() : std::ranges::any_of(views_, [](const auto& v) {
    return v && v->frameCount() > 0;
  });
  if (!has_image) return fail_with("");
  const double scale = preview_scale(size());
  QImage out(std::max(1, static_cast<int>(std::lround(width() * scale))),
             std::max(1, static_cast<int>(std::lround(height() * scale))), QImage::Format_RGB32);
  if (out.isNull()) return fail_with("out of memory");
  out.fill(Qt::black);
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.scale(scale, scale);
  int drawn = 0;
  for (const auto& v : views_) {
    if (!v || !v->isVisible()) continue;
    auto* source = qobject_cast<bridge::FrameSource*>(v->source());
    if (!source) continue;
    const QImage frame = source->image(v->display());
    // A GPU texture's picture is not in memory.
    if (frame.isNull()) continue;
    p.drawImage(v->mapRectToItem(this, v->boundingRect()), frame);
    ++drawn;
  }
  p.end();
  if (!drawn) return fail_with("no view holds a picture in memory");
  return out;
}

void PreviewCapture::take() {
  QString why;
  QImage shot = snapshot(&why);
  if (shot.isNull()) {
    if (!why.isEmpty()) JVQ_DEBUG(kLogTarget, "Desktop preview capture unavailable: {}", why.toStdString());
    return;
  }
  last_save_ = DesktopPreviews::save(dir_, peer_id_, std::move(shot));
}

void PreviewCapture::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) {
    if (!value.window && in_scene_) take();
    in_scene_ = value.window != nullptr;
  }
  QQuickItem::itemChange(change, value);
}

DesktopPreview::DesktopPreview(QQuickItem* parent) : QQuickItem(parent) {
  setFlag(ItemHasContents, true);
  connect(&watcher_, &QFutureWatcherBase::finished, this, [this] {
    const PreviewLoad got = watcher_.future().resultCount() ? watcher_.result() : PreviewLoad{};
    loaded(asked_, got);
  });
}

std::optional<QString> DesktopPreview::wanted() const {
  if (!peer_id_.isValid() || peer_id_.isNull()) return std::nullopt;
  return peer_id_.toString();
}

void DesktopPreview::setPeerId(const QVariant& id) {
  if (id == peer_id_ && id.isValid() == peer_id_.isValid()) return;
  peer_id_ = id;
  emit peerIdChanged();
  // The fallback shows until the new lookup ends.
  const bool was = showing();
  file_.reset();
  image_ = QImage();
  image_dirty_ = true;
  if (was) emit showingChanged();
  update();
  if (window()) reload();
}

void DesktopPreview::setFit(Fit f) {
  if (f == fit_) return;
  fit_ = f;
  emit fitChanged();
  update();
}

QString DesktopPreview::fileName() const {
  return file_ && showing() ? QString::fromStdString(file_->path.string()) : QString();
}

void DesktopPreview::reload() {
  if (loading_) {
    again_ = true;
    return;
  }
  loading_ = true;
  asked_ = wanted();
  watcher_.setFuture(DesktopPreviews::load(dir_, asked_, file_));
}

void DesktopPreview::loaded(const std::optional<QString>& asked, const PreviewLoad& got) {
  loading_ = false;
  const bool current = asked == wanted();
  if (current && !got.unchanged) {
    if (!got.failure.isEmpty())
      JVQ_DEBUG(kLogTarget, "Desktop preview unavailable: {}", got.failure.toStdString());
    const bool was = showing();
    file_ = got.file;
    image_ = got.image;
    image_dirty_ = true;
    if (was || showing()) emit showingChanged();
    update();
  }
  ++reloads_;
  emit reloaded();
  if (again_ || !current) {
    again_ = false;
    if (window()) reload();
  }
}

void DesktopPreview::itemChange(ItemChange change, const ItemChangeData& value) {
  if (change == ItemSceneChange) {
    disconnect(active_);
    if (QQuickWindow* w = value.window) {
      active_ = connect(w, &QWindow::activeChanged, this, [this] {
        if (window() && window()->isActive()) reload();
      });
      reload();
    }
  }
  QQuickItem::itemChange(change, value);
}

QSGNode* DesktopPreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
  auto* node = static_cast<QSGSimpleTextureNode*>(old);
  if (image_.isNull() || !window() || width() <= 0 || height() <= 0) {
    delete node;
    image_dirty_ = true;
    return nullptr;
  }
  if (!node) {
    node = new QSGSimpleTextureNode();
    node->setOwnsTexture(true);
    node->setFiltering(QSGTexture::Linear);
    image_dirty_ = true;
  }
  if (image_dirty_) {
    node->setTexture(window()->createTextureFromImage(image_));
    image_dirty_ = false;
  }
  const PreviewRects r = preview_rects(fit_, size(), image_.size());
  node->setRect(r.target);
  node->setSourceRect(r.source);
  return node;
}

PreviewRects preview_rects(DesktopPreview::Fit fit, QSizeF box, QSizeF img) {
  PreviewRects r{QRectF(QPointF(0, 0), box), QRectF(QPointF(0, 0), img)};
  if (box.isEmpty() || img.isEmpty()) return r;
  if (fit == DesktopPreview::Cover) {
    // The box filled, the image's middle part shown.
    const double s = std::max(box.width() / img.width(), box.height() / img.height());
    const QSizeF seen(box.width() / s, box.height() / s);
    r.source = QRectF(QPointF((img.width() - seen.width()) / 2, (img.height() - seen.height()) / 2), seen);
  } else if (fit == DesktopPreview::Contain) {
    // The whole image, centred.
    const double s = std::min(box.width() / img.width(), box.height() / img.height());
    const QSizeF shown(img.width() * s, img.height() * s);
    r.target = QRectF(QPointF((box.width() - shown.width()) / 2, (box.height() - shown.height()) / 2), shown);
  }
  return r;
}

}  // namespace ui_core

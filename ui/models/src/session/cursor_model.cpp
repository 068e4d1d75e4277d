#include "ui_models/cursor_model.hpp"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "session/steps.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_models/session.hpp"

namespace ui_models {

using ui_abi::Op;

namespace {

std::atomic<int> next_serial{0};

std::optional<QByteArray> png_of(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) return std::nullopt;
  return bytes;
}

std::int64_t double_to_int(double v) { return std::llround(v); }

CursorShapeData shape_of(const QString& peer, const QString& id, QImage raster, double hotx,
                         double hoty) {
  CursorShapeData s;
  s.peerId = peer;
  s.raster = raster.convertToFormat(QImage::Format_RGBA8888);
  s.widthOrigin = s.data.width = s.raster.width();
  s.heightOrigin = s.data.height = s.raster.height();
  s.hotxOrigin = s.data.hotx = hotx;
  s.hotyOrigin = s.data.hoty = hoty;
  s.data.id = id;
  s.data.image = png_of(s.raster);
  return s;
}

CursorShapeData draw_default() {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 133, 255, 102));
  p.drawEllipse(QRectF(8, 8, 16, 16));
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(QRect(14, 14, 4, 4), QColor(0, 133, 255, 190));
  p.end();
  return shape_of(QString(), QStringLiteral("-1"), img, 16, 16);
}

CursorShapeData draw_forbidden() {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor red(216, 30, 6);
  p.setPen(QPen(red, 4));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(11.5, 11.5), 9.5, 9.5);
  p.drawLine(QPointF(18.2, 4.8), QPointF(4.8, 18.2));
  QPainterPath arrow;
  arrow.moveTo(14, 11);
  arrow.lineTo(14, 27);
  arrow.lineTo(18, 23);
  arrow.lineTo(21, 30);
  arrow.lineTo(24, 29);
  arrow.lineTo(21, 22);
  arrow.lineTo(26, 22);
  arrow.closeSubpath();
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPath(arrow);
  p.end();
  return shape_of(QString(), QStringLiteral("-2"), img, 0, 0);
}

CursorShapeData& default_cursor() {
  static CursorShapeData c = draw_default();
  return c;
}
CursorShapeData& forbidden_cursor() {
  static CursorShapeData c = draw_forbidden();
  return c;
}

}  // namespace

const CursorShapeData& preDefaultCursor() { return default_cursor(); }
const CursorShapeData& preForbiddenCursor() { return forbidden_cursor(); }

QImage resizeWithAlpha(const QImage& source, int width, int height) {
  const QImage src = source.convertToFormat(QImage::Format_RGBA8888);
  QImage out(width, height, QImage::Format_RGBA8888);
  const int sw = src.width(), sh = src.height();
  for (int ty = 0; ty < height; ++ty) {
    const int y0 = static_cast<int>(std::floor(double(sh) / height * ty));
    const int y1 = static_cast<int>(std::floor(double(sh) / height * (ty + 1)));
    uchar* dst = out.scanLine(ty);
    for (int tx = 0; tx < width; ++tx) {
      const int x0 = static_cast<int>(std::floor(double(sw) / width * tx));
      const int x1 = static_cast<int>(std::floor(double(sw) / width * (tx + 1)));
      double a = 0, r = 0, g = 0, b = 0;
      int n = 0;
      for (int sy = y0; sy < y1; ++sy) {
        const uchar* row = src.constScanLine(sy);
        for (int sx = x0; sx < x1; ++sx, ++n) {
          const uchar* px = row + sx * 4;
          a += px[3];
          r += px[0] * double(px[3]);
          g += px[1] * double(px[3]);
          b += px[2] * double(px[3]);
        }
      }
      uchar* o = dst + tx * 4;
      if (a == 0 || n == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      o[0] = static_cast<uchar>(std::lround(r / a));
      o[1] = static_cast<uchar>(std::lround(g / a));
      o[2] = static_cast<uchar>(std::lround(b / a));
      o[3] = static_cast<uchar>(std::lround(a / n));
    }
  }
  return out;
}

double CursorShapeData::limitScale(double requested) {
  const bool valid = std::isfinite(requested) && requested > 0;
  const double limit = 512.0 / std::max(widthOrigin, heightOrigin);
  const double result = valid ? std::min(requested, limit) : scale;
  const bool rejected = !valid || result != requested;
  if (rejected && !scaleRejected)
    JVQ_INFO(kLogTarget, "Cursor {}: rejected scale {} for {}x{}; using {} (maximum raster side 512).",
             data.id.toStdString(), requested, widthOrigin, heightOrigin, result);
  scaleRejected = rejected;
  return result;
}

double CursorShapeData::checkUpdateScale(double requested) {
  double s = limitScale(requested);
  if (s != 1) s = std::max(s, 12.0 / std::max(widthOrigin, heightOrigin));
  const int w = static_cast<int>(std::ceil(widthOrigin * s));
  const int h = static_cast<int>(std::ceil(heightOrigin * s));
  const bool resized = w != data.width || h != data.height;
  if (resized && raster.isNull()) {
    // The pixels are gone: the builder fetches them again.
    data.image.reset();
    return s;
  }
  if (resized) {
    const QImage scaled = s < 1 ? resizeWithAlpha(raster, w, h)
                                : raster.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    data.image = png_of(scaled);
    data.width = w;
    data.height = h;
  }
  scale = s;
  data.hotx = hotxOrigin * data.width / widthOrigin;
  data.hoty = hotyOrigin * data.height / heightOrigin;
  return s;
}

QString CursorShapeData::updateGetKey(double requested) {
  const double s = checkUpdateScale(requested);
  return QStringLiteral("%1_%2_%3_%4_%5_%6")
      .arg(peerId, data.id)
      .arg(double_to_int(widthOrigin * s * 1e7))
      .arg(double_to_int(heightOrigin * s * 1e7))
      .arg(static_cast<int>(std::ceil(widthOrigin * s)))
      .arg(static_cast<int>(std::ceil(heightOrigin * s)));
}

CursorModel::CursorModel(FFI& parent)
    : parent_(&parent),
      last_peer_mouse_(QDateTime::currentDateTime().addSecs(-3000)),
      serial_(next_serial.fetch_add(1)) {
  // Both drawn now, before the first view needs them.
  preDefaultCursor();
  preForbiddenCursor();
}

CursorModel::~CursorModel() = default;

CursorShapeData* CursorModel::find(const QString& shapeId) {
  auto it = shapes_.find(shapeId);
  return it == shapes_.end() ? nullptr : &it->second;
}

bool CursorModel::showsRemoteCursor() const {
  if (!parent_) return false;
  auto state = ui_core::ShowRemoteCursorState.find(parent_->window().registry(), peerId);
  return state && (*state)->value();
}

bool CursorModel::store(const bridge::EventToUI::Cursor& c) {
  const QString why = c.width < 1 || c.width > kMaxCursorSide || c.height < 1 || c.height > kMaxCursorSide
                          ? QStringLiteral("size %1x%2 outside 1..%3").arg(c.width).arg(c.height).arg(kMaxCursorSide)
                      : c.colors.size() != static_cast<std::size_t>(c.width * c.height * 4)
                          ? QStringLiteral("%1 bytes for %2x%3").arg(c.colors.size()).arg(c.width).arg(c.height)
                      : c.hotx < 0 || c.hoty < 0 || c.hotx >= c.width || c.hoty >= c.height
                          ? QStringLiteral("hot spot (%1,%2) outside %3x%4").arg(c.hotx).arg(c.hoty).arg(c.width).arg(c.height)
                          : QString();
  if (!why.isEmpty()) {
    JVQ_WARN(kLogTarget, "cursor {} dropped: {}", c.id.toStdString(), why.toStdString());
    return false;
  }
  const QByteArray pixels(reinterpret_cast<const char*>(c.colors.data()), qsizetype(c.colors.size()));
  auto image = ui_core::decode_image_from_pixels(pixels, int(c.width), int(c.height),
                                                 ui_core::PixelFormat::Rgba8888);
  if (!image) return false;
  CursorShapeData shape = shape_of(peerId, c.id, *image, double(c.hotx), double(c.hoty));
  if (!shape.data.image) return false;
  shapes_.insert_or_assign(c.id, std::move(shape));
  shape_used_[c.id] = ++tick_;
  images_.remove_if([&](const auto& e) { return e.first == c.id; });
  images_.push_back({c.id, {*image, double(c.hotx), double(c.hoty)}});
  evictShapes();
  return true;
}

QFuture<void> CursorModel::updateCursorData(const bridge::EventToUI::Cursor& cursor) {
  const std::uint64_t generation = generation_;
  if (unavailable_id_ == cursor.id) unavailable_id_.reset();
  if (!store(cursor)) {
    markUnavailable(generation, cursor.id);
    return session_steps::ready();
  }
  updateCurData();
  if (cursor.id != id && shapes_.contains(cursor.id)) switchedAway(cursor.id);
  return session_steps::ready();
}

void CursorModel::updateCursorId(const QJsonObject&) {
  if (!updateCurData()) restorePixels(id);
}

bool CursorModel::updateCurData() {
  CursorShapeData* found = find(id);
  const std::optional<QString> previous = current_;
  if (found || unavailable_id_ == id) current_ = found ? std::optional(id) : std::nullopt;
  if (found) shape_used_[id] = ++tick_;
  if (previous && previous != current_) switchedAway(*previous);
  auto it = std::find_if(images_.begin(), images_.end(), [&](const auto& e) { return e.first == id; });
  const bool has_image = it != images_.end();
  if (has_image) {
    images_.splice(images_.end(), images_, it);
    image_ = images_.back().second.image;
    hotx = images_.back().second.hotx;
    hoty = images_.back().second.hoty;
  } else if (unavailable_id_ == id) {
    image_.reset();
  }
  evictImages();
  emit changed();
  return has_image || found;
}

void CursorModel::switchedAway(const QString& shapeId) {
  kept_pixel_ids_.remove(shapeId);
  CursorShapeData* shape = find(shapeId);
  if (registered_ids_.contains(shapeId)) {
    if (shape) shape->releasePixels();
    return;
  }
  kept_pixel_ids_.push_back(shapeId);
  while (kept_pixel_ids_.size() > kMaxKeptPixelIds) {
    const QString oldest = kept_pixel_ids_.front();
    kept_pixel_ids_.pop_front();
    if (oldest == id) continue;
    if (CursorShapeData* s = find(oldest)) s->releasePixels();
  }
}

void CursorModel::markUnavailable(std::uint64_t generation, const QString& shapeId) {
  if (generation != generation_ || shapeId != id) return;
  unavailable_id_ = shapeId;
  updateCurData();
}

void CursorModel::evictImages() {
  std::size_t limit = showsRemoteCursor() ? 64 : 1;
  std::size_t excess = images_.size() > limit ? images_.size() - limit : 0;
  for (auto it = images_.begin(); it != images_.end() && excess > 0;) {
    const bool on_screen = image_ && it->second.image.cacheKey() == image_->cacheKey();
    if (it->first == id || on_screen) {
      ++it;
      continue;
    }
    it = images_.erase(it);
    --excess;
  }
}

void CursorModel::evictShapes() {
  while (shapes_.size() > kMaxCursorIds) {
    // The least recently shown one that is not current goes.
    std::optional<QString> victim;
    std::uint64_t oldest = UINT64_MAX;
    for (const auto& [sid, used] : shape_used_)
      if (sid != id && shapes_.contains(sid) && used < oldest) {
        oldest = used;
        victim = sid;
      }
    if (!victim) return;
    shapes_.erase(*victim);
    shape_used_.erase(*victim);
    images_.remove_if([&](const auto& e) { return e.first == *victim; });
    registered_ids_.erase(*victim);
    kept_pixel_ids_.remove(*victim);
    JVQ_DEBUG(kLogTarget, "cursor {} forgotten: more than {} shapes", victim->toStdString(), kMaxCursorIds);
  }
}

void CursorModel::evictKeys() {
  while (keys_.size() > kMaxNativeCursorKeys) {
    auto victim = keys_.end();
    for (auto it = keys_.begin(); it != keys_.end(); ++it)
      if (it->first != last_shown_key_ && (victim == keys_.end() || it->second < victim->second)) victim = it;
    if (victim == keys_.end()) return;
    JVQ_DEBUG(kLogTarget, "deleting cursor with key {}", victim->first.toStdString());
    if (facility_) facility_->remove(victim->first);
    keys_.erase(victim);
  }
}

const std::optional<QImage>& CursorModel::image() {
  const bool cached = std::any_of(images_.begin(), images_.end(), [&](const auto& e) { return e.first == id; });
  if (!cached && shapes_.contains(id)) restorePixels(id);
  return image_;
}

const ui_core::CursorData* CursorModel::currentData() const {
  if (!current_) return nullptr;
  auto it = shapes_.find(*current_);
  return it == shapes_.end() ? nullptr : &it->second.data;
}

QString CursorModel::nativeKey(const ui_core::CursorData& data, double scale) {
  CursorShapeData* shape = &data == &default_cursor().data     ? &default_cursor()
                           : &data == &forbidden_cursor().data ? &forbidden_cursor()
                                                               : find(data.id);
  if (!shape) return QStringLiteral("%1_%2_unknown").arg(serial_).arg(data.id);
  const QString key = QStringLiteral("%1_").arg(serial_) + shape->updateGetKey(scale);
  if (!keys_.contains(key)) registered_ids_.erase(data.id);
  return key;
}

void CursorModel::addKey(const QString& key) {
  keys_[key] = ++tick_;
  evictKeys();
}

void CursorModel::registered(const ui_core::CursorData& data) {
  registered_ids_.insert(data.id);
  kept_pixel_ids_.remove(data.id);
  CursorShapeData* shape = find(data.id);
  if (shape && &shape->data == &data && data.id != id) shape->releasePixels();
}

void CursorModel::shown(const ui_core::CursorData& data, const QString& key) {
  if (data.id != QLatin1String("-2")) last_shown_key_ = key;
  if (auto it = keys_.find(key); it != keys_.end()) it->second = ++tick_;
}

void CursorModel::restorePixels(const QString& shapeId) {
  if (!parent_ || shapeId != id || unavailable_id_ == shapeId || restoring_ids_.contains(shapeId)) return;
  restoring_ids_.insert(shapeId);
  const std::uint64_t generation = generation_;
  bridge::CorvellaImpl& impl = parent_->impl();
  const QUuid session = parent_->session();
  QPointer<CursorModel> self(this);
  bridge::when_done(
      bridge::call_guarded(Op::sessionGetCursorShape, [&] { return impl.sessionGetCursorShape(session, shapeId); }),
      this,
      [self, shapeId, generation](const std::optional<bridge::CursorShape>& shape) {
        self->restoring_ids_.erase(shapeId);
        if (generation != self->generation_) return;
        if (!shape) {
          JVQ_INFO(kLogTarget, "Cursor {} is not kept by the core", shapeId.toStdString());
          return self->markUnavailable(generation, shapeId);
        }
        self->updateCursorData(
            {shapeId, shape->hotx, shape->hoty, shape->width, shape->height, shape->colors});
      },
      [self, shapeId, generation](const std::exception& e) {
        self->restoring_ids_.erase(shapeId);
        JVQ_WARN(kLogTarget, "Failed to fetch cursor {}: {}", shapeId.toStdString(), e.what());
        self->markUnavailable(generation, shapeId);
      });
}

QFuture<void> CursorModel::updateCursorPosition(const QJsonObject& event, const QString& peer) {
  bool okx = false, oky = false;
  const double nx = event.value(QLatin1String("x")).toString().toDouble(&okx);
  const double ny = event.value(QLatin1String("y")).toString().toDouble(&oky);
  if (!okx || !oky || !std::isfinite(nx) || !std::isfinite(ny)) {
    JVQ_WARN(kLogTarget, "cursor_position ignored: not a finite position");
    return session_steps::ready();
  }
  if (!isConnIn2Secs()) {
    gotMouseControl = false;
    last_peer_mouse_ = QDateTime::currentDateTime();
  }
  x = nx;
  y = ny;
  if (parent_)
    if (auto moved = ui_core::RemoteCursorMovedState.find(parent_->window().registry(), peer)) (*moved)->set(true);
  emit changed();
  return session_steps::ready();
}

bool CursorModel::isConnIn2Secs() {
  const QDateTime now = QDateTime::currentDateTime();
  if (!connect_time_) {
    connect_time_ = now;
    return true;
  }
  return connect_time_->secsTo(now) <= 1;
}

bool CursorModel::isPeerControlProtected() const {
  return last_peer_mouse_.msecsTo(QDateTime::currentDateTime()) < 1000;
}

void CursorModel::updateDisplayOrigin(double ox, double oy, bool updateCursorPos) {
  displayOriginX = ox;
  displayOriginY = oy;
  if (updateCursorPos) {
    x = ox + 1;
    y = oy + 1;
    if (parent_) parent_->inputModel()->moveMouse(x, y);
  }
  if (parent_) parent_->canvasModel()->resetOffset();
  emit changed();
}

void CursorModel::moveLocal() {
  double cx = 0, cy = 0, scale = 1;
  if (parent_) {
    const CanvasModel& c = *parent_->canvasModel();
    cx = c.x;
    cy = c.y;
    scale = c.scale;
  }
  x = (0 - cx) / scale + displayOriginX;
  y = (0 - cy) / scale + displayOriginY;
  emit changed();
}

void CursorModel::clear() {
  x = -10000;
  image_.reset();
  connect_time_.reset();
  gotMouseControl = true;
  images_.clear();
  for (const auto& [key, used] : keys_) {
    JVQ_DEBUG(kLogTarget, "deleting cursor with key {}", key.toStdString());
    if (facility_) facility_->remove(key);
  }
  keys_.clear();
  last_shown_key_.reset();
  current_.reset();
  shapes_.clear();
  shape_used_.clear();
  registered_ids_.clear();
  kept_pixel_ids_.clear();
  unavailable_id_.reset();
  ++generation_;
}

}  // namespace ui_models

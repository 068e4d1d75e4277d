#include "ui_remote/draggable_key_position.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_remote {

namespace {

bool usable(double v) { return std::isfinite(v) && std::abs(v) <= DraggableKeyPosition::kLimit; }

std::optional<double> number(const QString& text) {
  const std::string s = text.toStdString();
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::string shortest(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s(buf, ec == std::errc() ? end : buf);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

DraggableKeyPosition::DraggableKeyPosition(QString key, QObject* parent) : QObject(parent), key_(std::move(key)) {}

DraggableKeyPosition::~DraggableKeyPosition() = default;

std::optional<QPointF> DraggableKeyPosition::parse(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 2) return std::nullopt;
  const std::optional<double> x = number(parts[0]), y = number(parts[1]);
  if (!x || !y || !usable(*x) || !usable(*y)) return std::nullopt;
  return QPointF(*x, *y);
}

QString DraggableKeyPosition::format(QPointF p) {
  return QString::fromStdString(shortest(p.x()) + "," + shortest(p.y()));
}

void DraggableKeyPosition::load(PositionStore store, ui_core::TimerFactory& timers) {
  store_ = std::move(store);
  timers_ = &timers;
  timer_.reset();
  const QString stored = store_.read ? store_.read(key_) : QString();
  const std::optional<QPointF> p = parse(stored);
  if (!p && !stored.isEmpty()) JVQ_WARN(kLogTarget, "{}: stored position not used", key_.toStdString());
  pos_ = p.value_or(QPointF(kUnset, kUnset));
  emit changed();
}

void DraggableKeyPosition::update(QPointF p) {
  if (!usable(p.x()) || !usable(p.y())) return;
  pos_ = p;
  if (timers_) timer_ = timers_->single_shot(kStoreDelayMs, [this] { store(); });
  emit changed();
}

void DraggableKeyPosition::tryAdjust(double width, double height, double scale, QSizeF root) {
  const double w = width * scale, h = height * scale;
  double x = pos_.x(), y = pos_.y();
  if (x + w > root.width()) x = root.width() - w;
  if (y + h > root.height() - kBottomReserve) y = root.height() - kBottomReserve - h;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (QPointF(x, y) != pos_) update(QPointF(x, y));
}

void DraggableKeyPosition::flush() {
  if (!storePending()) return;
  timer_.reset();
  store();
}

void DraggableKeyPosition::store() {
  if (store_.write) store_.write(key_, format(pos_));
}

}  // namespace ui_remote

#include "ui_remote/quality_panel.hpp"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace ui_remote {

namespace {

std::optional<QString> cut(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->left(kMaxQualityTextChars);
}

}  // namespace

ui_models::QualityMonitorData bounded_quality_data(const ui_models::QualityMonitorData& data) {
  ui_models::QualityMonitorData out;
  out.speed = cut(data.speed);
  out.delay = cut(data.delay);
  out.targetBitrate = cut(data.targetBitrate);
  out.codecFormat = cut(data.codecFormat);
  out.chroma = cut(data.chroma);
  // One figure per display, space-separated: the first displays' only.
  if (data.fps) {
    QStringList entries = data.fps->split(QLatin1Char(' '));
    if (entries.size() > kMaxFpsEntries) entries.resize(kMaxFpsEntries);
    for (QString& e : entries) e.truncate(kMaxQualityTextChars);
    out.fps = entries.join(QLatin1Char(' '));
  }
  return out;
}

QString delayText(const ui_models::QualityMonitorData& data) {
  if (!data.delay) return QStringLiteral("-");
  QString frames = data.fps.value_or(QString());
  frames.remove(QLatin1Char(' ')).remove(QLatin1Char('0'));
  if (frames.isEmpty()) return QStringLiteral("0");
  return *data.delay;
}

std::pair<QString, std::optional<QString>> splitUnit(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return {QStringLiteral("-"), std::nullopt};
  static const QRegularExpression re(QStringLiteral("^\\s*([\\d.,]+)\\s*(.*)$"));
  const QRegularExpressionMatch m = re.match(*text);
  if (!m.hasMatch()) return {*text, std::nullopt};
  const QString unit = m.captured(2).trimmed();
  return {m.captured(1), unit.isEmpty() ? std::nullopt : std::optional<QString>(unit)};
}

std::optional<double> firstNumber(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  static const QRegularExpression re(QStringLiteral("\\d+(\\.\\d+)?"));
  const QRegularExpressionMatch m = re.match(*text);
  if (!m.hasMatch()) return std::nullopt;
  bool ok = false;
  const double d = m.captured(0).toDouble(&ok);
  // Digits only, so never "nan"; a run of digits too long for a double is no figure.
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<QRgb> delayAccent(const QString& delay) {
  static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
  if (!whole.match(delay).hasMatch()) return std::nullopt;
  bool ok = false;
  const qlonglong d = delay.toLongLong(&ok);
  // Beyond 64 bits it is still a very long delay.
  if (!ok) return delay.startsWith(QLatin1Char('-')) ? 0xFF34C759 : 0xFFFF3B30;
  if (d < 60) return 0xFF34C759;
  if (d < 150) return 0xFFFF9500;
  return 0xFFFF3B30;
}

std::vector<QPointF> sparkPoints(const std::deque<double>& history, double width, double height) {
  std::vector<QPointF> out;
  if (history.empty()) return out;
  double m = *std::max_element(history.begin(), history.end());
  if (!(m > 0)) m = 1;
  const double step = width / 29;
  const double x0 = width - step * static_cast<double>(history.size() - 1);
  for (std::size_t i = 0; i < history.size(); ++i)
    out.emplace_back(x0 + step * static_cast<double>(i), height - history[i] / m * height);
  return out;
}

QRgb qualityMuted(bool dark) { return dark ? qRgba(255, 255, 255, 153) : 0x8C000000; }
QRgb qualityForeground(bool dark) { return dark ? 0xFFFFFFFF : 0xFF1D1D1F; }
QRgb qualityTileFill(bool dark) { return dark ? qRgba(255, 255, 255, 26) : 0x0E000000; }
QRgb qualitySparkline(bool dark) { return dark ? 0xFF34C759 : 0xFF30B350; }

QualityPanelModel::QualityPanelModel(ui_models::QualityMonitorModel& model, QObject* parent)
    : QObject(parent), model_(&model) {
  connect(&model, &ui_models::QualityMonitorModel::changed, this, &QualityPanelModel::onModel);
  show_ = model.show;
  data_ = bounded_quality_data(model.data);
}

void QualityPanelModel::onModel() {
  if (!model_) return;
  show_ = model_->show;
  data_ = bounded_quality_data(model_->data);
  // With several displays only the first one's figure enters the history.
  if (const std::optional<double> n = firstNumber(data_.fps)) {
    history_.push_back(*n);
    if (history_.size() > kHistory) history_.pop_front();
  }
  ++revision_;
  emit changed();
}

QVariant QualityPanelModel::delayAccentColour() const {
  const std::optional<QRgb> c = delayAccent(delayText(data_));
  return c ? QVariant(QColor::fromRgba(*c)) : QVariant();
}

QVariantList QualityPanelModel::classicRows() const {
  auto row = [](const char* label, const QString& value, std::optional<QRgb> colour = std::nullopt) {
    QVariantMap m{{QStringLiteral("label"), QString::fromLatin1(label)}, {QStringLiteral("value"), value}};
    if (colour) m.insert(QStringLiteral("colour"), QColor::fromRgba(*colour));
    return QVariant(m);
  };
  return {row("Speed", data_.speed.value_or(QStringLiteral("-"))),
          row("FPS", fps()),
          row("Delay", delayText(data_) + QStringLiteral("ms"), kClassicDelay),
          row("Target Bitrate", targetBitrate()),
          row("Codec", codec()),
          row("Chroma", chroma())};
}

QVariantList QualityPanelModel::sparkPoints(double width, double height) const {
  QVariantList out;
  if (!std::isfinite(width) || !std::isfinite(height)) return out;
  for (const QPointF& p : ui_remote::sparkPoints(history_, width, height)) out << p;
  return out;
}

}  // namespace ui_remote

#pragma once
// What the quality monitor of a session page shows: the stream's figures from the
// session's quality model, formatted for the classic box and the product panel, and the
// panel's short history of frames per second with its sparkline. Window thread.
#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "ui_models/side_models.hpp"

namespace ui_remote {

// The figures as the panel reads them: every text from the core cut to 64 characters, the
// frames per second of at most 16 displays, before any expression looks at them.
inline constexpr qsizetype kMaxQualityTextChars = 64;
inline constexpr qsizetype kMaxFpsEntries = 16;
ui_models::QualityMonitorData bounded_quality_data(const ui_models::QualityMonitorData& data);

// "-" without a delay; "0" while no display has frames (so that no stale delay shows);
// else the delay.
QString delayText(const ui_models::QualityMonitorData& data);
// A figure's number and its unit: ("-", none) for no text.
std::pair<QString, std::optional<QString>> splitUnit(const std::optional<QString>& text);
// The first number in a text.
std::optional<double> firstNumber(const std::optional<QString>& text);
// Green below 60 ms, orange below 150, red from there; none for a text that is not a
// whole number.
std::optional<QRgb> delayAccent(const QString& delay);
// The sparkline's points on a width × height area: the newest on the right edge, 30
// values across, the largest at the top (the largest taken as 1 when not above 0).
std::vector<QPointF> sparkPoints(const std::deque<double>& history, double width, double height);

// The product panel's colours by the theme's brightness.
QRgb qualityMuted(bool dark);
QRgb qualityForeground(bool dark);
QRgb qualityTileFill(bool dark);
QRgb qualitySparkline(bool dark);

class QualityPanelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool show READ show NOTIFY changed)
  Q_PROPERTY(QString speedValue READ speedValue NOTIFY changed)
  Q_PROPERTY(QString speedUnit READ speedUnit NOTIFY changed)
  Q_PROPERTY(QString fps READ fps NOTIFY changed)
  Q_PROPERTY(QString delay READ delay NOTIFY changed)
  Q_PROPERTY(QVariant delayAccent READ delayAccentColour NOTIFY changed)
  Q_PROPERTY(QString targetBitrate READ targetBitrate NOTIFY changed)
  Q_PROPERTY(QString codec READ codec NOTIFY changed)
  Q_PROPERTY(QString chroma READ chroma NOTIFY changed)
  Q_PROPERTY(QVariantList classicRows READ classicRows NOTIFY changed)
  Q_PROPERTY(bool sparkline READ sparkline NOTIFY changed)
  Q_PROPERTY(int revision READ revision NOTIFY changed)
 public:
  static constexpr std::size_t kHistory = 30;
  static constexpr QRgb kClassicDelay = 0xFF4CAF50;

  // Listens to `model` for as long as both live, also while the monitor is hidden.
  explicit QualityPanelModel(ui_models::QualityMonitorModel& model, QObject* parent = nullptr);

  bool show() const { return show_; }
  QString speedValue() const { return splitUnit(data_.speed).first; }
  QString speedUnit() const { return splitUnit(data_.speed).second.value_or(QString()); }
  QString fps() const { return data_.fps.value_or(QStringLiteral("-")); }
  QString delay() const { return delayText(data_); }
  QVariant delayAccentColour() const;
  QString targetBitrate() const { return data_.targetBitrate.value_or(QStringLiteral("-")) + QStringLiteral("kb"); }
  QString codec() const { return data_.codecFormat.value_or(QStringLiteral("-")); }
  QString chroma() const { return data_.chroma.value_or(QStringLiteral("-")); }
  // The classic box's six rows, each {"label", "value", "colour" (absent: white)}.
  QVariantList classicRows() const;
  bool sparkline() const { return history_.size() >= 2; }
  const std::deque<double>& fpsHistory() const { return history_; }
  const ui_models::QualityMonitorData& data() const { return data_; }
  int revision() const { return revision_; }

  // The sparkline's points on an area of that size, as a list of QPointF.
  Q_INVOKABLE QVariantList sparkPoints(double width, double height) const;
  Q_INVOKABLE QColor muted(bool dark) const { return QColor::fromRgba(qualityMuted(dark)); }
  Q_INVOKABLE QColor foreground(bool dark) const { return QColor::fromRgba(qualityForeground(dark)); }
  Q_INVOKABLE QColor tileFill(bool dark) const { return QColor::fromRgba(qualityTileFill(dark)); }
  Q_INVOKABLE QColor sparkColour(bool dark) const { return QColor::fromRgba(qualitySparkline(dark)); }

 signals:
  void changed();

 private:
  void onModel();

  QPointer<ui_models::QualityMonitorModel> model_;
  ui_models::QualityMonitorData data_;
  bool show_ = false;
  std::deque<double> history_;
  int revision_ = 0;
};

}  // namespace ui_remote

#pragma once
// Where one floating box of a session window (the chat window, the mobile actions bar)
// lies, kept in a UI-only local option under its key: read once, written 500 ms after the
// last of a burst of moves. Window thread.
#include <QObject>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ui_core/timers.hpp"

namespace ui_remote {

// The option store the positions are read from and written to; the write is not waited for.
struct PositionStore {
  std::function<QString(const QString& key)> read;
  std::function<void(const QString& key, const QString& value)> write;
};

class DraggableKeyPosition : public QObject {
  Q_OBJECT
  Q_PROPERTY(double x READ x NOTIFY changed)
  Q_PROPERTY(double y READ y NOTIFY changed)
  Q_PROPERTY(bool invalid READ isInvalid NOTIFY changed)
 public:
  static constexpr double kUnset = -999999;
  static constexpr std::int64_t kStoreDelayMs = 500;
  // A stored or given position beyond this in either direction is none: no window is so
  // large, and the box would never be seen.
  static constexpr double kLimit = 100'000;
  // The strip a box keeps free at the bottom of the root view.
  static constexpr double kBottomReserve = 28;

  explicit DraggableKeyPosition(QString key, QObject* parent = nullptr);
  ~DraggableKeyPosition() override;

  const QString& key() const { return key_; }
  QPointF position() const { return pos_; }
  double x() const { return pos_.x(); }
  double y() const { return pos_.y(); }
  bool isInvalid() const { return pos_ == QPointF(kUnset, kUnset); }

  // Reads the option (the unset marker unless it is two numbers "x,y" within the limit)
  // and makes the store trigger; before the first update.
  void load(PositionStore store, ui_core::TimerFactory& timers);
  // Moves the box; the option is written once no move came for 500 ms. A position that
  // is not finite or beyond the limit is ignored.
  void update(QPointF position);
  // Pulls the box (width × height at `scale`) into a root view of `root`, keeping 28 px
  // free at its bottom.
  void tryAdjust(double width, double height, double scale, QSizeF root);
  // A write still waiting runs now (the window closes).
  void flush();
  bool storePending() const { return timer_ && timer_->active(); }

  // "x,y" as stored; none unless exactly two finite numbers within the limit.
  static std::optional<QPointF> parse(const QString& text);
  // Each number in its shortest form that reads back the same, whole ones with ".0".
  static QString format(QPointF position);

 signals:
  void changed();

 private:
  void store();

  QString key_;
  QPointF pos_{kUnset, kUnset};
  PositionStore store_;
  ui_core::TimerFactory* timers_ = nullptr;
  // The store trigger: restarted by every move, so it fires 500 ms after the last.
  std::unique_ptr<ui_core::Timer> timer_;
};

}  // namespace ui_remote

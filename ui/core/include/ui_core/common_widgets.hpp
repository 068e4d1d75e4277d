#pragma once
// Models of the small shared pieces of the home page and the peer lists: the install
// card's button, the button that turns once per press, the error banner, the powered-by
// line, the preset-password warning and the logo's asset; and two shared enumerations.
#include <QColor>
#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "ui_core/assets.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/shared_state.hpp"

namespace ui_core {

class WindowContext;

// Which pane of a two-pane view has the pointer.
enum class MouseFocusScope { local, remote, none };
// The kind of refresh of a peer list.
enum class UpdateEvent { online, load };

// The install card's button: 150 px wide, its label on one line.
class FixedWidthButton : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString label MEMBER label CONSTANT)
  Q_PROPERTY(bool hovered READ hovered NOTIFY changed)
  Q_PROPERTY(bool pressed READ pressed NOTIFY changed)
  Q_PROPERTY(QColor fill READ fill NOTIFY changed)
  Q_PROPERTY(QColor border READ border NOTIFY changed)
 public:
  static constexpr QRgb kPressedColour = 0xFF0071FF, kHoverBorder = 0xFF999999;
  // `label`: translated already.
  FixedWidthButton(QString label, std::function<void()> on_tap)
      : label(std::move(label)), on_tap_(std::move(on_tap)) {}
  bool hovered() const { return hovered_; }
  bool pressed() const { return pressed_; }
  QColor fill() const;
  QColor border() const;
  Q_INVOKABLE void pointerDown() { set(hovered_, true); }
  Q_INVOKABLE void pointerUp() { set(hovered_, false); }
  Q_INVOKABLE void tapCancelled() { set(hovered_, false); }
  Q_INVOKABLE void hover(bool inside) { set(inside, pressed_); }
  Q_INVOKABLE void tap() {
    if (on_tap_) on_tap_();
  }
  const QString label;

 signals:
  void changed();

 private:
  void set(bool hovered, bool pressed);
  std::function<void()> on_tap_;
  bool hovered_ = false, pressed_ = false;
};

// A tappable child that turns once more on each tap (200 ms), then runs the press handler.
class AnimatedRotationWidget : public QObject {
  Q_OBJECT
  Q_PROPERTY(double turns READ turns NOTIFY changed)
  Q_PROPERTY(bool mounted MEMBER mounted)
 public:
  static constexpr int kTurnMs = 200;
  AnimatedRotationWidget(std::function<void()> on_press, std::function<void(bool)> on_hover)
      : on_press_(std::move(on_press)), on_hover_(std::move(on_hover)) {}
  double turns() const { return turns_; }
  Q_INVOKABLE void tap();
  Q_INVOKABLE void hover(bool inside) {
    if (on_hover_) on_hover_(inside);
  }
  // Set by the view while it is shown; a tap of a view gone turns nothing.
  bool mounted = false;

 signals:
  void changed();

 private:
  std::function<void()> on_press_;
  std::function<void(bool)> on_hover_;
  double turns_ = 0;
};

// The error strip of the peer lists: shown while not loading and the error is not empty.
class ErrorBanner : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
 public:
  ErrorBanner(std::function<void()> on_close, std::shared_ptr<ObservableText> error,
              std::shared_ptr<ObservableBool> loading, Translator tr);
  bool shown() const { return !loading_->value() && !error_->value().isEmpty(); }
  QString text() const { return tr_(error_->value()); }
  Q_INVOKABLE void close() {
    if (on_close_) on_close_();
  }

 signals:
  void changed();

 private:
  std::function<void()> on_close_;
  std::shared_ptr<ObservableText> error_;
  std::shared_ptr<ObservableBool> loading_;
  Translator tr_;
};

// The powered-by line of the home page, left out when the build hides it.
class PoweredBy : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown MEMBER shown CONSTANT)
  Q_PROPERTY(QString text MEMBER text CONSTANT)
 public:
  static inline const QString kSite = QStringLiteral("https://quillon.app");
  explicit PoweredBy(WindowContext& w);
  Q_INVOKABLE void open();
  bool shown = false;
  QString text;

 private:
  WindowContext& w_;
};

// The warning of a preset permanent password; the build may remove it ("Y").
bool presetPasswordWarningShown(bool preset, const QString& remove_option);

class PresetPasswordWarning : public QObject {
  Q_OBJECT
  // "waiting", "error", "warning" or "none".
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString title MEMBER title CONSTANT)
  Q_PROPERTY(QString message MEMBER message CONSTANT)
 public:
  // Asks the core at once.
  explicit PresetPasswordWarning(WindowContext& w);
  const QString& state() const { return state_; }
  const QString& errorText() const { return error_; }
  QString title, message;

 signals:
  void changed();

 private:
  void settle(QString state, QString error = {});
  QString state_ = QStringLiteral("waiting"), error_;
};

// The first of the logo's candidates for the brightness that loads from the assets, as
// "assets/<file>"; none when none does.
QFuture<std::optional<QString>> resolveLogoAsset(bool dark, const QString& root = kAssetRoot);

}  // namespace ui_core

#pragma once
// The logo at the top of the home page's left pane: the asset the resolver finds for the
// theme's brightness, each brightness asked once per logo; nothing while the answer is
// out or none.
#include <QFuture>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

namespace ui_home {

class LogoModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QUrl source READ source NOTIFY changed)
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
 public:
  // An asset path ("assets/logo.png") for a brightness (dark: true), or none.
  using Resolver = std::function<QFuture<std::optional<QString>>(bool dark)>;
  static constexpr double kMaxWidth = 300, kMaxHeight = 60, kSpace = 12;

  // `dark` reads the theme's brightness; call `brightnessChanged` when it changes.
  LogoModel(std::function<bool()> dark, Resolver resolve);
  QUrl source() const;
  bool shown() const { return !source().isEmpty(); }
  void brightnessChanged();
  // Resolutions asked for so far.
  int asked() const { return asked_; }

 signals:
  void changed();

 private:
  std::function<bool()> dark_;
  Resolver resolve_;
  std::map<bool, QFuture<std::optional<QString>>> futures_;
  int asked_ = 0;
};

}  // namespace ui_home

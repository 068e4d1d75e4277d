#pragma once
// The About tab: the version of this user interface and what the core tells of this build
// and device (build date, key fingerprint, ID), asked afresh each time the tab is shown;
// the product look shows the ID only to a signed-in user.
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace ui_core {
class WindowContext;
}

namespace ui_settings {

class SettingsPageState;

inline const QString kUiVersion = QStringLiteral("2.18.2");

class AboutTabState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  Q_PROPERTY(QString buildDate READ buildDate NOTIFY changed)
  Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY changed)
  Q_PROPERTY(QString myId READ myId NOTIFY changed)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
  Q_PROPERTY(QString version READ version CONSTANT)
  Q_PROPERTY(bool product READ product CONSTANT)
 public:
  explicit AboutTabState(SettingsPageState& page);
  bool loaded() const { return loaded_; }
  const QString& buildDate() const { return build_date_; }
  const QString& fingerprint() const { return fingerprint_; }
  const QString& myId() const { return my_id_; }
  bool signedIn() const;
  QString version() const { return kUiVersion; }
  bool product() const { return product_; }
  // A new fetch of the three texts; until it ends the page is empty.
  Q_INVOKABLE void refresh();

 signals:
  void changed();
  void signedInChanged();

 private:
  QPointer<ui_core::WindowContext> w_;
  bool product_;
  bool loaded_ = false;
  int generation_ = 0;
  QString build_date_, fingerprint_, my_id_;
};

std::unique_ptr<QObject> make_about_tab(SettingsPageState& page);

}  // namespace ui_settings

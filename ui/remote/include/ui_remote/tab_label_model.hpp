#pragma once
// What a session tab shows beside its icon and label once the session has reported its
// connection: the encryption-and-relay icon with a tooltip holding the peer's
// fingerprint, the link badge (remote-desktop windows), the unread chat count; and the
// right mouse button alone opening the tab's menu once the peer's information has
// arrived. It follows the peer's records and tells its view on every change. Window
// thread.
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

#include "ui_core/rules.hpp"

namespace ui_core {
class ConnectionType;
class DesktopTabController;
class ObservableInt;
class ObservableText;
class WindowContext;
}  // namespace ui_core

namespace ui_remote {

class LinkStatsBadge;

// A fingerprint in lines of 40 characters, none dropped.
QStringList fingerprintLines(const QString& fingerprint);
// The connection text, a line break, then "Fingerprint:" and the fingerprint ("N/A" when
// empty) on the lines after it.
QString connectionToolTip(const QString& secure, const QString& direct, const QString& streamType,
                          const QString& fingerprint, const ui_core::Translator& tr);

// What pressed on the tab.
enum class PointerKind { mouse, touch, pen };
// A mouse with the secondary button alone, on a tab whose peer information has arrived.
bool opensTabMenu(PointerKind kind, Qt::MouseButtons buttons, bool peerInfoArrived);

class TabLabelModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString key READ key CONSTANT)
  Q_PROPERTY(bool valid READ valid NOTIFY changed)
  Q_PROPERTY(QUrl connectionIcon READ connectionIcon NOTIFY changed)
  Q_PROPERTY(QString toolTip READ toolTip NOTIFY changed)
  Q_PROPERTY(QObject* linkBadge READ linkBadgeObject NOTIFY changed)
  Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
 public:
  static constexpr int kIconSize = 18;

  struct Options {
    // The link badge: remote-desktop windows only.
    bool linkBadge = true;
    // Whether the session's peer information has arrived; unset: the tab's page (a
    // ui_remote::PageBase in the window's tab controller) is asked.
    std::function<bool()> peerInfoArrived;
    // Opens the tab's menu at a window position; unset: no menu.
    std::function<void(QPointF)> openMenu;
  };

  // `key`: the tab's key, the peer ID. Registers the peer's connection type when it has
  // none.
  TabLabelModel(ui_core::WindowContext& w, const QString& key, Options options);
  ~TabLabelModel() override;

  const QString& key() const { return key_; }
  // The session reported its connection: none of its three values is unknown.
  bool valid() const;
  // "qrc:/assets/" + secure + direct + ".svg".
  QUrl connectionIcon() const;
  const QString& toolTip() const { return tool_tip_; }
  LinkStatsBadge* linkBadge() const { return badge_.get(); }
  QObject* linkBadgeObject() const;
  int unreadCount() const;

  // A press on the label row (window position); true when it opened the menu.
  bool press(PointerKind kind, Qt::MouseButtons buttons, QPointF position);
  // From the view: `device` a QInputDevice::DeviceType, `buttons` the pressed buttons.
  Q_INVOKABLE bool pointerPress(int device, int buttons, QPointF position);

 signals:
  void changed();

 private:
  void update();
  bool peerInfoArrived() const;

  ui_core::WindowContext& w_;
  QString key_;
  Options options_;
  std::shared_ptr<ui_core::ConnectionType> type_;
  std::shared_ptr<ui_core::ObservableText> fingerprint_;
  std::shared_ptr<ui_core::ObservableInt> unread_;
  std::unique_ptr<LinkStatsBadge> badge_;
  QString tool_tip_;
};

}  // namespace ui_remote

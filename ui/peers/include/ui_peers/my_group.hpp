#pragma once
// The accessible-devices page: on the left the search field and the account's device
// groups and users, on the right the accessible peers, narrowed by the chosen group or user
// and by the search text. The choice and the search live in the window's GroupModel, so the
// list, the filter and a page made again read the same values.
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

#include "ui_peers/group_model.hpp"
#include "ui_peers/peer_tab_page.hpp"

namespace ui_core {
class ErrorBanner;
class WindowContext;
}  // namespace ui_core

namespace ui_peers {

// One row of the left list: a device group or a user.
struct MyGroupItem {
  bool group = false;
  QString name;
  // What the row shows: the group's name, or the user's name as the list labels it.
  QString label;
  // The user's avatar letter: the label's first grapheme in upper case ("?" without one).
  QString initial;
  // The user is the signed-in one.
  bool me = false;
  bool highlighted = false;
};

// The shown groups (in the model's order) and then the shown users, by the model's search
// text; users sharing a display name are told apart by " (@name)".
std::vector<MyGroupItem> myGroupItems(const GroupModel& groups, const QString& signedInUser);
// The first user-perceived character of `label`, upper-cased; "?" for an empty label.
QString myGroupInitial(const QString& label);

// The rows' taps: choosing the chosen row again (or a user named like the chosen group)
// clears the choice.
void tapMyGroupDeviceGroup(GroupModel& groups, const QString& name);
void tapMyGroupUser(GroupModel& groups, const QString& name);
// An edit of the search field: the text is the search and the choice goes.
void setMyGroupSearch(GroupModel& groups, const QString& text);

// The accessible peers narrowed by the page's search and choice; built again whenever
// what the filter reads changes. The shell's peers page shows it on its own.
class MyGroupPeerView : public PeerCardsView {
  Q_OBJECT
 public:
  explicit MyGroupPeerView(WindowPeers& peers);
  // Whether `peer` is shown under the model's search text and choice.
  static bool filter(const GroupModel& groups, const Peer& peer);
};

// The page itself: which screen shows, the left list and the error banner.
class MyGroupPage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the peer tab page")
  // "login" (signed out), "networkError", "loading" (a pull with nothing to show yet) or
  // "groups".
  Q_PROPERTY(QString screen READ screen NOTIFY changed)
  Q_PROPERTY(QVariantList items READ items NOTIFY changed)
  Q_PROPERTY(QString searchText READ searchText NOTIFY changed)
  Q_PROPERTY(QObject* banner READ banner CONSTANT)
  Q_PROPERTY(QObject* peersView READ peersView CONSTANT)
  Q_PROPERTY(QObject* user READ user CONSTANT)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
  // "highlight" (a chosen row), "me" (the badge) and "group" (the group glyph).
  Q_PROPERTY(QVariantMap colors READ colors NOTIFY changed)
 public:
  static constexpr QRgb kGroupGlyphColor = 0xFF0071FF;
  static constexpr int kAvatarAlpha = 175;

  MyGroupPage(WindowPeers& peers, ui_core::WindowContext& w);
  ~MyGroupPage() override;

  QString screen() const;
  // {"kind" ("group" or "user"), "name", "label", "initial", "avatar", "me", "highlighted"}.
  QVariantList items() const;
  QString searchText() const { return groups_.searchAccessibleItemNameText.value(); }
  QObject* banner() const;
  QObject* peersView() { return view_.get(); }
  MyGroupPeerView& view() { return *view_; }
  QObject* user() const;
  QVariantMap texts() const { return texts_; }
  QVariantMap colors() const;

  Q_INVOKABLE void login();
  Q_INVOKABLE void setSearchText(const QString& text) { setMyGroupSearch(groups_, text); }
  Q_INVOKABLE void tapDeviceGroup(const QString& name) { tapMyGroupDeviceGroup(groups_, name); }
  Q_INVOKABLE void tapUser(const QString& name) { tapMyGroupUser(groups_, name); }

 signals:
  void changed();

 private:
  QString signedInUser() const;

  GroupModel& groups_;
  ui_core::WindowContext& w_;
  QVariantMap texts_;
  std::unique_ptr<ui_core::ErrorBanner> banner_;
  std::unique_ptr<MyGroupPeerView> view_;
};

}  // namespace ui_peers

#pragma once
// The shell's two peers pages: All devices (My devices, Recent and LAN tabs) and
// Favorites (no tabs), their header's Cards / List switch, the selection of one card, and
// the platform visuals of the product's peer covers.
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

#include "ui_core/shared_state.hpp"
#include "ui_peers/peer_tab_page.hpp"
#include "ui_peers/peer_visual.hpp"
#include "ui_peers/peers_view.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_shell {

using ui_peers::VqkPeerVisual;
using ui_peers::PeerUiType;

class VqkPeersPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool favorites READ favorites CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
  Q_PROPERTY(bool listLook READ listLook NOTIFY changed)
  Q_PROPERTY(QObject* peersView READ peersView NOTIFY changed)
 public:
  // The page opens: My devices when signed in (never on Favorites), else Recent.
  VqkPeersPage(ui_core::WindowContext& w, bool favorites, std::shared_ptr<ui_core::ObservableText> user_name);
  ~VqkPeersPage() override;

  bool favorites() const { return favorites_; }
  QString title() const;
  // {"key", "label", "selected"} per shown tab; none on Favorites.
  QVariantList tabs() const;
  // The view the body shows: "favorites", "account", "lan" or "recent".
  QString body() const;
  const QString& selectedId() const { return selected_; }
  bool listLook() const { return look() == PeerUiType::list; }
  // The cards of the body's list (for "account" the accessible devices by the device-group
  // page's filter); none in a window without peer models.
  QObject* peersView() { return view_.get(); }

  // "account", "recent" or "lan"; choosing the selected tab again does the same again.
  Q_INVOKABLE void selectTab(const QString& key);
  // A card pressed inside the page's selection scope.
  Q_INVOKABLE void selectPeer(const QString& id);
  // The view switch: true shows the list look, false the cards.
  Q_INVOKABLE void setListLook(bool list);
  // For the covers: {"label", "asset", "background"} of the platform in the current theme.
  Q_INVOKABLE QVariantMap visual(const QString& platform) const;

  // The card look, shared by every peers page of the process.
  static PeerUiType look();
  static void setLook(PeerUiType t);
  // Tab choices that started a quiet pull of the account's groups, and LAN discoveries.
  int groupPulls() const { return group_pulls_; }
  int discoveries() const { return discoveries_; }

 signals:
  void changed();

 private:
  bool signed_in() const { return !user_name_->value().isEmpty(); }
  void pullGroups();
  // The view follows the body.
  void follow();
  ui_core::WindowContext& w_;
  bool favorites_;
  std::shared_ptr<ui_core::ObservableText> user_name_;
  bool lan_ = false, account_ = false;
  QString selected_;
  int group_pulls_ = 0, discoveries_ = 0;
  std::unique_ptr<ui_peers::PeerCardsView> view_;
};

}  // namespace ui_shell

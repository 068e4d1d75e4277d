#pragma once
// A peer card: what it shows of one peer (name, host line, tags, key mark, online dot,
// session badge), its menu as a list of entries decided by the card's tab and a few facts,
// and the actions behind the entries. The card only reads the peer; every change goes
// through the core and comes back as a reload of the card's list.
#include <QColor>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ui_core/uni_links.hpp"
#include "ui_peers/books.hpp"
#include "ui_peers/peer.hpp"
#include "ui_peers/peer_tab_model.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

// The entries of a card's menu, in the order they can appear.
enum class CardEntry {
  connect,
  transferFile,
  viewCamera,
  terminal,
  terminalAdmin,
  tcpTunneling,
  alwaysRelay,
  divider,
  wol,
  rename,
  forgetPassword,
  sharedPassword,
  editTag,
  editNote,
  addFav,
  removeFav,
  addToAb,
  existIn,
  remove,
};

// What a menu depends on besides the card's tab, asked each time it opens.
struct CardFacts {
  QString platform;
  bool favourite = false;  // the ID is in the core's favourites
  // A password is remembered for the peer: by the core, or on an address-book card by the
  // book (its hash).
  bool savedPassword = false;
  bool signedIn = false;
  // An address-book card's: the current book may be changed, is the account's own, has
  // tags; a writable book other than the one shown could take the peer.
  bool bookWritable = false, bookPersonal = false, bookHasTags = false, otherWritableBook = false;
};

// The menu of a card of each kind.
std::vector<CardEntry> menu_entries(PeerTabIndex kind, const CardFacts& facts);
// The entry's title; `translate` gives the translated texts.
QString card_entry_title(CardEntry e, const Peer& peer, const std::function<QString(const QString&)>& translate);

// Which session a connection opens; none set: a remote desktop.
struct SessionKind {
  bool isFileTransfer = false, isViewCamera = false, isTcpTunneling = false, isTerminal = false;
  // A terminal that asks for administrator rights; only this session does.
  bool isTerminalAdmin = false;
};

// The connection a card asks for: on the address-book tab a shared book's peer brings its
// own password, else the book's default shared one; the personal book and the other tabs
// bring none.
ui_core::ConnectArgs connectArgsInPeerTab(const Peer& peer, PeerTabIndex tab, const AbAccess& books,
                                          const SessionKind& kind);

// The core's favourites edited by every window of the process one change at a time: each
// change reads the list, changes it and stores it whole before the next one reads, so two
// windows adding at once both land.
class FavouritesEditor : public QObject {
  Q_OBJECT
 public:
  // Whether the ID changed the list; false when it already was (add) or was not (remove),
  // and nothing is stored then.
  using Change = std::function<bool(QStringList&)>;
  static FavouritesEditor& instance();

  // Resolves with whether it stored; fails when the core failed a read or the store.
  // A change queued for a window that goes before its turn fails.
  QFuture<bool> edit(ui_core::WindowContext& w, Change change);
  QFuture<bool> add(ui_core::WindowContext& w, const QString& id);
  QFuture<bool> remove(ui_core::WindowContext& w, const QString& id);

 private:
  struct Job;
  void next();
  void finish(const std::shared_ptr<Job>& job);
  std::deque<std::shared_ptr<Job>> queue_;
  bool running_ = false;
};

class WindowPeers;

// One peer's card: its texts and marks for the views, and its menu and actions.
class PeerCardModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the peer views")
  Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString hostLine READ hostLine NOTIFY changed)
  Q_PROPERTY(QString platform READ platform NOTIFY changed)
  Q_PROPERTY(QString tagTooltip READ tagTooltip NOTIFY changed)
  Q_PROPERTY(QList<QColor> tagColors READ tagColors NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(bool keyMark READ keyMark NOTIFY changed)
  Q_PROPERTY(bool online READ online NOTIFY changed)
  Q_PROPERTY(QString onlineTooltip READ onlineTooltip NOTIFY changed)
  Q_PROPERTY(QString badge READ badge NOTIFY badgeChanged)
  Q_PROPERTY(QColor platformColor READ platformColor NOTIFY changed)
  Q_PROPERTY(QVariantMap visual READ visual NOTIFY changed)
 public:
  static constexpr int kMaxTagMarks = 25;
  static constexpr QRgb kOfflineColor = 0xFFF5853B;

  struct Hooks {
    // Opens the session window.
    std::function<QFuture<void>(const ui_core::ConnectArgs&)> connect;
    // A short message at the bottom of the window.
    std::function<void(const QString&)> toast;
    // The signed-in user's name; empty when signed out.
    std::function<QString()> userName;
    // The current tab of the window's peer tabs.
    std::function<int()> currentTab;
    // Whether the peer tabs select several peers; a double click then only selects.
    std::function<bool()> multiSelectionMode;
    // The session's seconds so far; negative when the peer has no session.
    std::function<std::int64_t(const QString&)> sessionSecs;
    // Whether built-in "hide-username-on-card" is on.
    std::function<bool()> hideUserName;
    // Offers the peers to the books the user may write to.
    std::function<void(std::vector<Peer>)> addPeersToAbDialog;
    // The chips of the current book's tags, `tags` chosen; `submit` stores the choice.
    std::function<void(const QStringList& tags, std::function<QFuture<void>(const QStringList&)> submit)>
        editAbTagDialog;
  };

  PeerCardModel(ui_core::WindowContext& w, AbAccess& books, Hooks hooks, Peer peer, PeerTabIndex tab);

  const Peer& peer() const { return peer_; }
  PeerTabIndex tab() const { return tab_; }
  void setPeer(Peer peer);

  QString peerId() const { return peer_.id; }
  QString name() const;
  QString hostLine() const;
  QString platform() const { return peer_.platform; }
  QString tagTooltip() const;
  QList<QColor> tagColors() const;
  QString note() const;
  bool keyMark() const;
  bool online() const { return peer_.online; }
  QString onlineTooltip() const;
  QString badge() const;
  QColor platformColor() const;
  // The product look's {"label", "asset", "background"} of the platform in the window's theme.
  QVariantMap visual() const;

  // The menu's facts, read from the core.
  virtual QFuture<CardFacts> facts();
  // The entries for the facts; the product look marks Delete destructive.
  Q_INVOKABLE void showMenu(QQuickItem* context, QPointF at);
  // A double click: a remote desktop, unless the tabs are selecting several peers.
  Q_INVOKABLE void connectDefault();
  // The entry's action. Each change toasts its result; a failed step toasts "Failed" and
  // reloads the card's list.
  virtual void run(CardEntry e);
  // The alias the rename starts from: the core's peer option.
  virtual QFuture<QString> getAlias(const QString& id);

  // The relay switch: the peer option "force-always-relay", and its change, which toasts.
  QFuture<bool> isForceAlwaysRelay();
  void setAlwaysRelay(bool on);

  // Rereads the session badge.
  void refreshBadge() { emit badgeChanged(); }

 signals:
  void changed();
  void badgeChanged();

 protected:
  void failed();
  QPointer<ui_core::WindowContext> w_;
  AbAccess& books_;
  Hooks hooks_;
  Peer peer_;
  PeerTabIndex tab_;

 private:
  QFuture<void> connectInPeerTab(const SessionKind& kind);
  void rename();
  void forgetPassword();
  void addFavourite();
  void removeFavourite();
  void removePeer();
  // The deletion behind the confirmation; completes once it and its reload are done,
  // whatever their outcome.
  QFuture<void> deletePeer();
  // The core's reload of the card's list.
  QFuture<void> reload();
  QString lt(const char* zh, const char* en);
};

}  // namespace ui_peers

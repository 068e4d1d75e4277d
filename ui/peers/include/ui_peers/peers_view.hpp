#pragma once
// A peers view's data side: the window-wide look, search and sort; the shown list (one
// peer list filtered, sorted and searched, at most 1000 peers) as a list model; and the
// schedule of online queries for the cards on screen, on the monotonic clock.
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_peers/peer_tab_model.hpp"
#include "ui_peers/peers.hpp"

namespace bridge {
class CorvellaImpl;
}

namespace ui_peers {

// The position is the stored value of "peer-card-ui-type".
enum class PeerUiType { grid = 0, tile = 1, list = 2 };
// The stored look; anything but 0, 1 or 2 is the grid.
PeerUiType peerUiTypeFromOption(const QString& stored);

// The sort names, which are also the stored values of "peer-sorting".
struct PeerSortType {
  static const QStringList values;
  static const QString remoteId, remoteHost, username, status;
};

// The window-wide look, search text and sort of the peer views.
class PeerViewSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the window's own")
  Q_PROPERTY(QString peerSearchText READ peerSearchText WRITE setPeerSearchText NOTIFY searchChanged)
  Q_PROPERTY(QString peerSort READ peerSort WRITE setPeerSort NOTIFY sortChanged)
  Q_PROPERTY(int peerCardUiType READ peerCardUiTypeIndex NOTIFY lookChanged)
 public:
  // The sort is the stored "peer-sorting" (empty when unset); the look starts as the grid.
  explicit PeerViewSettings(bridge::CorvellaImpl* impl);

  const QString& peerSearchText() const { return search_; }
  void setPeerSearchText(const QString& text);
  const QString& peerSort() const { return sort_; }
  // Also stores "peer-sorting".
  void setPeerSort(const QString& sort);
  PeerUiType peerCardUiType() const { return look_; }
  int peerCardUiTypeIndex() const { return static_cast<int>(look_); }
  void setPeerCardUiType(PeerUiType look);
  // The stored look, for the pages that show it first.
  void loadPeerCardUiType();
  bridge::CorvellaImpl* impl() const { return impl_; }

 signals:
  void searchChanged();
  void sortChanged();
  void lookChanged();

 private:
  bridge::CorvellaImpl* impl_;
  QString search_, sort_;
  PeerUiType look_ = PeerUiType::grid;
};

// `query`: trimmed and lower-cased. The lower-cased ID, host name, user name or alias holds
// it; on the address-book and accessible-devices tabs the note may hold it too.
bool matchPeer(const QString& query, const Peer& peer, PeerTabIndex tab);

// The shown list: with a filter, the peers it accepts, else the list itself (so the sort
// reorders it); sorted unless it is the recent list; searched by the trimmed text. A sort
// name that is none of the four sorts by "Remote ID" and `storeSort` is told so. Each
// sort key is lower-cased once per peer.
std::vector<Peer> matchPeers(const QString& searchText, const QString& sortName, std::vector<Peer>& list,
                             const std::function<bool(const Peer&)>& filter, PeerTabIndex tab,
                             const std::function<void(const QString&)>& storeSort = {});

// Asks the core for a tab's list (none for the address-book and group tabs); `discover`
// also searches the local network for the discovered tab.
void requestPeerList(bridge::CorvellaImpl* impl, PeerTabIndex tab, bool discover);

// The shown peers for QML, one row each.
class PeersListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its view")
 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    DisplayIdRole,
    AliasRole,
    UsernameRole,
    HostnameRole,
    PlatformRole,
    OnlineRole,
    TagsRole,
    NoteRole,
  };
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(std::vector<Peer> peers);
  // Only the online marks changed: rows are updated in place.
  void updateOnline(const std::vector<Peer>& peers);
  const std::vector<Peer>& peers() const { return peers_; }

 private:
  std::vector<Peer> peers_;
};

// The online queries of one view. Intervals count on the monotonic clock, so a wall clock
// set back stops no query.
class PeersViewState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::int64_t kCheckMs = 300;
  static constexpr std::int64_t kPublicIntervalMs = 20'000;
  static constexpr std::int64_t kOtherIntervalMs = 6'000;
  static constexpr std::int64_t kStillMs = 1'000;
  static constexpr int kPublicQueries = 3;
  static constexpr std::size_t kMaxCards = 1000;
  static constexpr double kVisibleFraction = 0.00001;

  // `listName` keys the cards; the loop starts at once and asks once which server is used.
  PeersViewState(bridge::CorvellaImpl* impl, ui_core::TimerFactory& timers, QString listName);
  ~PeersViewState() override;

  // The card key of a peer, and the ID of a card key: the list's name as a prefix, once.
  QString cardId(const Peer& peer) const { return list_name_ + peer.id; }
  QString peerId(const QString& cardKey) const;

  // A shown result: `visiblePeerIds` becomes its IDs and they are queried when it came from
  // a load.
  void resultShown(const std::vector<Peer>& shown, UpdateEvent event);
  void onVisibilityChanged(const QString& cardKey, double visibleFraction);
  // Focus resets the periodic count; blur stops periodic queries until the focus returns.
  void setActive(bool active);
  void watchWindow(QWindow* window);

  const QSet<QString>& visiblePeerIds() const { return visible_; }
  int queryCount() const { return query_count_; }
  bool isActive() const { return active_; }
  std::int64_t queryInterval() const { return query_interval_; }

 private:
  void queryOnlines(bool isLoadEvent);
  void check();
  void send(const QSet<QString>& ids);

  bridge::CorvellaImpl* impl_;
  ui_core::TimerFactory& timers_;
  QString list_name_;
  QSet<QString> visible_, last_queried_;
  std::int64_t last_change_, last_query_;
  int query_count_ = 0;
  bool active_ = true;
  bool public_server_ = true;
  std::int64_t query_interval_ = kPublicIntervalMs;
  std::unique_ptr<ui_core::Timer> loop_;
  QMetaObject::Connection window_link_;
};

// One peers view: its list, the window's settings and tab model, the shown list and the
// online schedule. It rebuilds on every change of its list and of the search or sort.
class PeersView : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its page")
  Q_PROPERTY(QObject* shown READ shown CONSTANT)
  Q_PROPERTY(bool ready READ ready NOTIFY shownChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY shownChanged)
  Q_PROPERTY(QString emptyTip READ emptyTip CONSTANT)
 public:
  // The recent, favourite and discovered views also ask the core for their list.
  PeersView(Peers& list, PeerViewSettings& settings, PeerTabModel& tabs, ui_core::TimerFactory& timers,
            PeerTabIndex tab, std::function<bool(const Peer&)> filter = {},
            std::function<QString(const QString&)> translate = {});
  ~PeersView() override;

  QObject* shown() { return &shown_; }
  const PeersListModel& shownModel() const { return shown_; }
  // The first result is shown.
  bool ready() const { return ready_; }
  // The list is empty (the empty state shows), not merely filtered to nothing.
  bool empty() const { return list_ && list_->peers().empty(); }
  // Translated when read, in the UI language of the moment.
  QString emptyTip() const { return translate_ ? translate_(empty_tip_) : empty_tip_; }
  PeersViewState& state() { return state_; }

  Q_INVOKABLE void onVisibilityChanged(const QString& cardKey, double visibleFraction) {
    state_.onVisibilityChanged(cardKey, visibleFraction);
  }
  Q_INVOKABLE QString cardId(int row) const;
  // The core's request of the tab's list (none on the address-book and group tabs).
  void requestList();
  // What the filter reads changed: the shown list is built again.
  void refilter() { rebuild(); }

 signals:
  void shownChanged();

 private:
  void rebuild();

  QPointer<Peers> list_;
  PeerViewSettings& settings_;
  PeerTabModel& tabs_;
  PeerTabIndex tab_;
  std::function<bool(const Peer&)> filter_;
  QString empty_tip_;  // the key
  std::function<QString(const QString&)> translate_;
  PeersListModel shown_;
  PeersViewState state_;
  bool ready_ = false;
};

}  // namespace ui_peers

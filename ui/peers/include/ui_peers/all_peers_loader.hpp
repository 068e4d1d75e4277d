#pragma once
// The remote-ID field's proposals: the peers of every address book, the accessible
// devices, the discovered and the recent peers merged into one list without repeated IDs,
// kept current while its sources change, and the online states of the proposals shown,
// queried after 300 ms of stillness and the same IDs at most every 5 s.
#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/peers.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core/timers.hpp"
#include "ui_peers/books.hpp"
#include "ui_peers/peers.hpp"

namespace ui_peers {

// The first source that lists an ID gives its record (books, then groups, then discovered,
// then recent peers, then the recent IDs alone); a peer is online when any source says so.
// Empty IDs are dropped; the sources are not changed.
std::vector<Peer> mergeAutocompletePeers(const std::vector<Peer>& abPeers, const std::vector<Peer>& groupPeers,
                                         const std::vector<Peer>& lanPeers, const std::vector<Peer>& recentPeers,
                                         const QStringList& recentIds);
// The non-empty IDs in list order, each once, at most 20.
QStringList autocompleteOnlineQueryIds(const std::vector<Peer>& peers);
// An ID in both sets counts as online; true when some peer changed.
bool updateAutocompletePeerOnlineStates(std::vector<Peer>& peers, const QSet<QString>& offline,
                                        const QSet<QString>& online);

class AllPeersLoader final : public QObject, public ui_core::AllPeersLoader {
  Q_OBJECT
 public:
  static constexpr std::int64_t kDebounceMs = 300;
  static constexpr std::int64_t kRepeatMs = 5'000;
  static constexpr int kMaxQueried = 20;
  static const QString kHandlerName;

  using QueryFn = std::function<QFuture<void>(const QStringList& ids)>;
  struct Sources {
    ui_core::PlatformFFI& ffi;
    ui_core::TimerFactory& timers;
    Peers& recent;
    Peers& lan;
    AbAccess& books;
    GroupAccess& groups;
  };
  // `query` performs one online query: the core's queryOnlines unless a test gives one.
  AllPeersLoader(Sources sources, QueryFn query);
  ~AllPeersLoader() override;

  const std::vector<Peer>& peers() const override { return peers_; }
  bool isLoading() const override { return loading_; }
  bool isLoaded() const override { return loaded_; }
  void init(std::function<void()> redraw) override;
  void getAllPeers() override;
  void queryOnlines(const std::vector<Peer>& shown) override;
  void clear() override;

 private:
  void mergeAllPeers();
  void updateOnlineState(const QJsonObject& event);
  void scheduleSetState(const std::function<void()>& action);

  Sources s_;
  QueryFn query_;
  std::vector<Peer> peers_;
  bool loading_ = false, loaded_ = false;
  QSet<QString> last_queried_;
  std::optional<std::int64_t> last_query_time_;
  std::unique_ptr<ui_core::Timer> query_timer_;
  std::vector<Peer> last_query_peers_;
  QSet<QString> last_online_, last_offline_;
  std::function<void()> redraw_;
  bool cleared_ = false;
  bool registered_ = false;
  std::vector<QMetaObject::Connection> links_;
};

}  // namespace ui_peers

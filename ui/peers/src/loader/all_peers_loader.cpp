#include "ui_peers/all_peers_loader.hpp"

#include <QHash>
#include <QPointer>

#include "bridge/call.hpp"
#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_peers {

const QString AllPeersLoader::kHandlerName = QStringLiteral("AllPeersLoader");

std::vector<Peer> mergeAutocompletePeers(const std::vector<Peer>& abPeers, const std::vector<Peer>& groupPeers,
                                         const std::vector<Peer>& lanPeers, const std::vector<Peer>& recentPeers,
                                         const QStringList& recentIds) {
  std::vector<Peer> out;
  QHash<QString, std::size_t> at;
  for (const std::vector<Peer>* source : {&abPeers, &groupPeers, &lanPeers, &recentPeers})
    for (const Peer& p : *source) {
      if (p.id.isEmpty()) continue;
      auto it = at.constFind(p.id);
      if (it == at.constEnd()) {
        at.insert(p.id, out.size());
        out.push_back(p);
      } else if (p.online) {
        out[*it].online = true;
      }
    }
  for (const QString& id : recentIds) {
    if (id.isEmpty() || at.contains(id)) continue;
    at.insert(id, out.size());
    Peer bare;
    bare.id = id;
    out.push_back(std::move(bare));
  }
  return out;
}

QStringList autocompleteOnlineQueryIds(const std::vector<Peer>& peers) {
  QStringList out;
  QSet<QString> seen;
  for (const Peer& p : peers) {
    if (p.id.isEmpty() || seen.contains(p.id)) continue;
    seen.insert(p.id);
    out << p.id;
    if (out.size() >= AllPeersLoader::kMaxQueried) break;
  }
  return out;
}

bool updateAutocompletePeerOnlineStates(std::vector<Peer>& peers, const QSet<QString>& offline,
                                        const QSet<QString>& online) {
  bool changed = false;
  for (Peer& p : peers) {
    if (online.contains(p.id)) {
      if (!p.online) p.online = changed = true;
    } else if (offline.contains(p.id) && p.online) {
      p.online = false;
      changed = true;
    }
  }
  return changed;
}

AllPeersLoader::AllPeersLoader(Sources sources, QueryFn query) : s_(sources), query_(std::move(query)) {}

AllPeersLoader::~AllPeersLoader() { clear(); }

void AllPeersLoader::init(std::function<void()> redraw) {
  redraw_ = std::move(redraw);
  cleared_ = false;
  auto merge = [this] { mergeAllPeers(); };
  links_.push_back(connect(&s_.recent, &Peers::updated, this, merge));
  links_.push_back(connect(&s_.lan, &Peers::updated, this, merge));
  links_.push_back(connect(&s_.books, &AbAccess::peersUpdated, this, merge));
  links_.push_back(connect(&s_.groups, &GroupAccess::peersUpdated, this, merge));
  QPointer<AllPeersLoader> self(this);
  registered_ = s_.ffi.registerEventHandler(Peers::kQueryOnlinesEvent, kHandlerName, [self](const QJsonObject& e) {
    if (self) self->updateOnlineState(e);
    return QtFuture::makeReadyFuture();
  });
}

void AllPeersLoader::getAllPeers() {
  if (loaded_ || loading_ || cleared_) return;
  loading_ = true;
  if (bridge::CorvellaImpl* impl = s_.ffi.impl()) {
    if (s_.recent.peers().empty())
      (void)bridge::call_guarded(ui_abi::Op::mainLoadRecentPeers, [&] { return impl->mainLoadRecentPeers(); });
    if (s_.lan.peers().empty())
      (void)bridge::call_guarded(ui_abi::Op::mainLoadLanPeers, [&] { return impl->mainLoadLanPeers(); });
  }
  mergeAllPeers();
}

void AllPeersLoader::mergeAllPeers() {
  if (cleared_) return;
  const std::vector<Peer>* groups = s_.groups.peers();
  peers_ = mergeAutocompletePeers(s_.books.allPeers(), groups ? *groups : std::vector<Peer>{}, s_.lan.peers(),
                                  s_.recent.peers(), s_.recent.ids());
  updateAutocompletePeerOnlineStates(peers_, last_offline_, last_online_);
  scheduleSetState([this] {
    loading_ = false;
    loaded_ = true;
  });
}

void AllPeersLoader::updateOnlineState(const QJsonObject& event) {
  if (cleared_) return;
  const QStringList on = splitPeerIds(event.value(QLatin1String("onlines")));
  const QStringList off = splitPeerIds(event.value(QLatin1String("offlines")));
  last_online_ = QSet<QString>(on.begin(), on.end());
  last_offline_ = QSet<QString>(off.begin(), off.end());
  const bool a = updateAutocompletePeerOnlineStates(peers_, last_offline_, last_online_);
  const bool b = updateAutocompletePeerOnlineStates(last_query_peers_, last_offline_, last_online_);
  if (a || b) scheduleSetState({});
}

void AllPeersLoader::scheduleSetState(const std::function<void()>& action) {
  if (cleared_) return;
  if (action) action();
  if (redraw_) redraw_();
}

void AllPeersLoader::queryOnlines(const std::vector<Peer>& shown) {
  if (cleared_) return;
  last_query_peers_ = shown;
  const QStringList ids = autocompleteOnlineQueryIds(shown);
  const QSet<QString> set(ids.begin(), ids.end());
  query_timer_.reset();
  if (ids.isEmpty()) return;
  const std::int64_t now = s_.timers.steady_ms();
  if (set == last_queried_ && last_query_time_ && now - *last_query_time_ < kRepeatMs) return;
  query_timer_ = s_.timers.single_shot(kDebounceMs, [this, ids, set] {
    QFuture<void> done;
    try {
      done = query_(ids);
    } catch (const std::exception& e) {
      JVQ_WARN(kLogTarget, "query autocomplete online state failed: {}", e.what());
      return;
    }
    bridge::when_done(
        done, this,
        [this, set] {
          if (cleared_) return;
          last_queried_ = set;
          last_query_time_ = s_.timers.steady_ms();
        },
        [](const std::exception& e) { JVQ_WARN(kLogTarget, "query autocomplete online state failed: {}", e.what()); });
  });
}

void AllPeersLoader::clear() {
  for (const QMetaObject::Connection& c : links_) disconnect(c);
  links_.clear();
  if (registered_) s_.ffi.unregisterEventHandler(Peers::kQueryOnlinesEvent, kHandlerName);
  registered_ = false;
  query_timer_.reset();
  last_query_peers_.clear();
  redraw_ = nullptr;
  cleared_ = true;
}

}  // namespace ui_peers

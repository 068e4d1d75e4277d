// The device groups, users and accessible peers: three paged lists, one after the other.
#include "ui_peers/group_model.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <set>
#include <unordered_map>

#include "books/books_async.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_peers {

using namespace books;
using ui_models::HttpMethod;
using ui_models::HttpResponse;

struct GroupModel::Lists {
  std::vector<DeviceGroupPayload> groups;
  std::vector<ui_models::UserPayload> users;
  std::vector<Peer> peers;
  // Where each name or ID already stands: a repeated one replaces its entry.
  std::unordered_map<QString, std::size_t> groupAt, userAt, peerAt;
};

namespace {

const char* path_of(int which) {
  static const char* const kPaths[] = {"/api/device-group/accessible", "/api/users", "/api/peers"};
  return kPaths[which];
}

// A peer of "/api/peers": its own keys and those of its "info".
Peer peer_of(const QJsonObject& o) {
  auto text = [](const QJsonObject& from, const char* key) {
    const QJsonValue v = from.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return QString();
    if (!v.isString()) throw DecodeError{QStringLiteral("type error: \"%1\" must be a text").arg(QLatin1String(key))};
    return v.toString();
  };
  Peer p;
  p.id = text(o, "id");
  p.loginName = text(o, "user_name");
  p.device_group_name = text(o, "device_group_name");
  p.note = o.value(QStringLiteral("note")).isString() ? o.value(QStringLiteral("note")).toString() : QString();
  const QJsonValue info = o.value(QStringLiteral("info"));
  if (info.isObject()) {
    const QJsonObject i = info.toObject();
    p.username = text(i, "username");
    p.hostname = text(i, "device_name");
    // The server's "os" is "<platform> / <version>"; some Linux agents send only the version.
    const QString os = text(i, "os");
    const QString kind = os.section(QStringLiteral(" / "), 0, 0).toLower();
    if (kind == u"windows") p.platform = QStringLiteral("Windows");
    else if (kind == u"linux" || os.contains(u"linux", Qt::CaseInsensitive)) p.platform = QStringLiteral("Linux");
    else if (kind == u"macos") p.platform = QStringLiteral("Mac OS");
    else if (kind == u"android") p.platform = QStringLiteral("Android");
  }
  return p;
}

}  // namespace

QFuture<bool> GroupModel::fetch(List which, std::shared_ptr<Lists> into) {
  Shared<bool> result;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  auto page = std::make_shared<int>(0);
  auto total = std::make_shared<std::int64_t>(0);
  auto next = std::make_shared<std::function<void()>>();
  auto fail = [this, which, result](const QString& error, const QString& log) {
    static const char* const kLog[] = {"get accessible device groups: ", "get accessible users: ",
                                       "get accessible peers: "};
    JVQ_DEBUG(kLogTarget, "{}{}", kLog[static_cast<int>(which)], log.toStdString());
    if (which != List::groups)
      loadError.set(host_.translate(QStringLiteral("pull_group_failed_tip")) + QStringLiteral(": ") +
                    host_.translate(error));
    result.done(false);
  };
  *next = [this, which, into, page, total, weak_next = std::weak_ptr(next), fail, result, live] {
    // Held by the step waiting for a reply, not by itself: an ended chain goes.
    const auto next = weak_next.lock();
    ++*page;
    QString query = QStringLiteral("%1?current=%2&pageSize=%3").arg(QLatin1String(path_of(static_cast<int>(which))))
                        .arg(*page)
                        .arg(kPageSize);
    if (which != List::groups) query += QStringLiteral("&accessible=&status=1");
    const ui_models::HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + host_.accessToken()}};
    step(host_.send(query, HttpMethod::get, headers, std::nullopt, kMaxBookReplyBytes), this, live,
         [this, which, into, page, total, next, fail, result](const HttpResponse& r) {
           lastStatusCode = r.statusCode;
           int added = 0;
           try {
             const QJsonObject o = jsonDecodeRespMap(r.body, r.statusCode);
             if (o.contains(QStringLiteral("error"))) {
               QString e = errorValueText(o.value(QStringLiteral("error")));
               if (which == List::users && (e == u"Admin required!" || e.contains(u"ambiguous column name: status")))
                 e = host_.translate(QStringLiteral("upgrade_corvella_server_pro_to_{1.1.10}_tip"));
               throw DecodeError{e};
             }
             if (r.statusCode != 200) throw DecodeError{QStringLiteral("HTTP %1").arg(r.statusCode)};
             if (o.contains(QStringLiteral("total"))) {
               if (*total == 0) {
                 auto t = integer(o.value(QStringLiteral("total")));
                 if (!t) throw DecodeError{QStringLiteral("type error: \"total\" must be an integer")};
                 *total = *t;
               }
               const QJsonValue data = o.value(QStringLiteral("data"));
               if (data.isArray())
                 for (const QJsonValue& v : data.toArray()) {
                   if (!v.isObject()) throw DecodeError{QStringLiteral("type error: an element must be an object")};
                   const QJsonObject e = v.toObject();
                   auto merge = [&added](auto& list, std::unordered_map<QString, std::size_t>& at, auto item, const QString& key) {
                     const auto [it, fresh] = at.try_emplace(key, list.size());
                     if (!fresh) list[it->second] = std::move(item);
                     else {
                       list.push_back(std::move(item));
                       ++added;
                     }
                   };
                   switch (which) {
                     case List::groups: {
                       DeviceGroupPayload g{e.value(QStringLiteral("name")).toString()};
                       const QString key = g.name;
                       merge(into->groups, into->groupAt, std::move(g), key);
                       break;
                     }
                     case List::users: {
                       ui_models::UserPayload u = ui_models::UserPayload::fromJson(e);
                       const QString key = u.name;
                       merge(into->users, into->userAt, std::move(u), key);
                       break;
                     }
                     case List::peers: {
                       Peer p = peer_of(e);
                       const QString key = p.id;
                       merge(into->peers, into->peerAt, std::move(p), key);
                       break;
                     }
                   }
                 }
             }
           } catch (const DecodeError& e) {
             return fail(e.text, e.forLog());
           }
           if (*total > 0 && std::int64_t{*page} * kPageSize < *total && added > 0 && *page < kMaxPages) return (*next)();
           result.done(true);
         },
         [fail](const std::exception& e) {
           const QString text = errorText(e);
           fail(text, text);
         });
  };
  (*next)();
  return result.future();
}

QFuture<void> GroupModel::pull(bool force, bool quiet) {
  if ((host_.groupDisabled && host_.groupDisabled()) || host_.userName().isEmpty() || loading.value() ||
      !host_.networkError().isEmpty() || (!force && initialized))
    return ready();
  if (!quiet) {
    loading.set(true);
    loadError.set(QString());
  }
  Shared<void> out;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  auto lists = std::make_shared<Lists>();
  auto end = [this, out] {
    loading.set(false);
    initialized = true;
    if (host_.dispatch) host_.dispatch(QStringLiteral("load_group_peers"));
    emit peersUpdated();
    if (lastStatusCode == 401) host_.signOut();
    else saveCache();
    out.done();
  };
  auto apply = [this, lists, end] {
    std::sort(lists->groups.begin(), lists->groups.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    deviceGroups = lists->groups;
    const QString me = host_.userName();
    auto mine = std::find_if(lists->users.begin(), lists->users.end(), [&](const auto& u) { return u.name == me; });
    if (mine != lists->users.end()) std::rotate(lists->users.begin(), mine, mine + 1);
    users = lists->users;
    const QString selected = selectedAccessibleItemName.value();
    if (std::none_of(users.begin(), users.end(), [&](const auto& u) { return u.name == selected; }) &&
        std::none_of(deviceGroups.begin(), deviceGroups.end(), [&](const auto& g) { return g.name == selected; }))
      selectedAccessibleItemName.set(QString());
    std::set<QString> online;
    for (const Peer& p : peerList)
      if (p.online) online.insert(p.id);
    peerList = std::move(lists->peers);
    for (Peer& p : peerList) p.online = online.contains(p.id);
    loadError.set(QString());
    callbackPeerUpdate();
    end();
  };
  auto after_handling = [this, end] {
    if (loadError.value().toLower().contains(u"disabled")) {
      users.clear();
      peerList.clear();
      deviceGroups.clear();
    }
    end();
  };
  step(fetch(List::groups, lists), this, live,
       [this, lists, live, apply, after_handling](bool) {
         step(fetch(List::users, lists), this, live,
              [this, lists, live, apply, after_handling](bool ok) {
                if (!ok) return after_handling();
                step(fetch(List::peers, lists), this, live,
                     [apply, after_handling](bool ok_peers) { ok_peers ? apply() : after_handling(); },
                     [after_handling](const std::exception&) { after_handling(); });
              },
              [after_handling](const std::exception&) { after_handling(); });
       },
       [after_handling](const std::exception&) { after_handling(); });
  return out.future();
}

void GroupModel::callbackPeerUpdate() {
  if (listener_) listener_();
}

void GroupModel::saveCache() {
  Ordered groups_json, users_json;
  QJsonArray groups, users_list;
  QString peers_text = QStringLiteral("[");
  for (const auto& g : deviceGroups) groups.append(QJsonObject{{"name", g.name}});
  for (const auto& u : users) users_list.append(QJsonObject{{"name", u.name}, {"display_name", u.displayName}});
  for (const Peer& p : peerList) {
    if (peers_text.size() > 1) peers_text += QLatin1Char(',');
    peers_text += QString::fromStdString(toGroupCacheJson(p));
  }
  peers_text += QLatin1Char(']');
  const QString doc = QStringLiteral("{\"access_token\":") + compact(QJsonValue(tokenDigest(host_.accessToken()))) +
                      QStringLiteral(",\"device_groups\":") + compact(groups) + QStringLiteral(",\"users\":") +
                      compact(users_list) + QStringLiteral(",\"peers\":") + peers_text + QLatin1Char('}');
  if (!host_.saveGroup) return;
  bridge::when_done(host_.saveGroup(doc), this, [] {},
                    [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "group save:{}", errorText(e).toStdString()); });
}

QFuture<void> GroupModel::loadCache() {
  if (cacheLoadOnceFlag || loading.value() || initialized || !host_.loadGroup) return ready();
  cacheLoadOnceFlag = true;
  const QString token = host_.accessToken();
  if (token.isEmpty()) return ready();
  Shared<void> out;
  const auto gen = generation_;
  step(host_.loadGroup(), this, [this, gen] { return gen == generation_; },
       [this, out, token](const QString& text) {
         if (!loading.value()) {
           const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
           if (!o.isEmpty() && o.value(QStringLiteral("access_token")).toString() == tokenDigest(token)) {
             deviceGroups.clear();
             users.clear();
             peerList.clear();
             for (const QJsonValue& g : o.value(QStringLiteral("device_groups")).toArray())
               if (g.isObject()) deviceGroups.push_back({g.toObject().value(QStringLiteral("name")).toString()});
             for (const QJsonValue& u : o.value(QStringLiteral("users")).toArray())
               if (u.isObject()) users.push_back(ui_models::UserPayload::fromJson(u.toObject()));
             if (o.value(QStringLiteral("peers")).isArray()) {
               for (const QJsonValue& p : o.value(QStringLiteral("peers")).toArray()) {
                 auto peer = p.isObject() ? fromJson(compact(p.toObject()).toStdString())
                                          : jvq_common::Result<Peer>(std::unexpected(jvq_common::Error{"not an object"}));
                 if (!peer) {
                   JVQ_DEBUG(kLogTarget, "load group cache: {}", peer.error().message);
                   break;
                 }
                 peerList.push_back(std::move(*peer));
               }
               callbackPeerUpdate();
             }
             // The page's lists changed whether or not the cache had peers.
             emit peersUpdated();
           }
         }
         out.done();
       },
       [out](const std::exception& e) {
         JVQ_DEBUG(kLogTarget, "load group cache: {}", errorText(e).toStdString());
         out.done();
       });
  return out.future();
}

QFuture<void> GroupModel::reset() {
  ++generation_;
  initialized = false;
  loading.set(false);
  loadError.set(QString());
  deviceGroups.clear();
  users.clear();
  peerList.clear();
  selectedAccessibleItemName.set(QString());
  emit peersUpdated();
  if (host_.dispatch) host_.dispatch(QStringLiteral("load_group_peers"));
  return host_.clearGroup ? host_.clearGroup() : ready();
}

}  // namespace ui_peers

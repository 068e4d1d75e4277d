// The single book of a legacy server: read as a whole by GET "/api/ab", every change made
// to the lists first and then written back as a whole by POST "/api/ab".
#include <QJsonArray>
#include <QJsonDocument>

#include <set>

#include "books/books_async.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_peers/group_model.hpp"

namespace ui_peers {

using namespace books;
using ui_models::HttpHeaders;
using ui_models::HttpMethod;
using ui_models::HttpResponse;

namespace {

HttpHeaders legacy_headers(AbHost& host) {
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + host.accessToken()},
          {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
}

void merge(const Peer& from, Peer& into) {
  for (QString Peer::*f : {&Peer::hash, &Peer::username, &Peer::hostname, &Peer::platform})
    if (!(from.*f).isEmpty()) into.*f = from.*f;
  if (into.alias.isEmpty()) into.alias = from.alias;
}

bool sync_equal(const Peer& a, const Peer& b) {
  return a.hash == b.hash && a.username == b.username && a.platform == b.platform && a.hostname == b.hostname &&
         a.alias == b.alias;
}

Peer* find(std::vector<Peer>& peers, const QString& id) {
  auto it = std::find_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.id == id; });
  return it == peers.end() ? nullptr : &*it;
}

}  // namespace

struct LegacyAb::Queued {
  bool toastIfFail = false, toastIfSucc = false;
  // One answer per caller: a future takes one continuation.
  std::vector<Shared<bool>> answers;
  void done(bool ok) const {
    for (const auto& a : answers) a.done(ok);
  }
};

void LegacyAb::giveColors() {
  for (const QString& tag : tags)
    if (!colorOf(tag)) setColor(tag, ui_core::str2color2(tag, colorValues()));
}

void LegacyAb::deserialize(const QJsonObject& book) {
  std::set<QString> online;
  for (const Peer& p : peers)
    if (p.online) online.insert(p.id);
  tags.clear();
  tagColors.clear();
  peers.clear();
  const QJsonValue t = book.value(QStringLiteral("tags"));
  if (t.isArray())
    for (const QJsonValue& v : t.toArray()) tags << (v.isString() ? v.toString() : compact(v));
  const QJsonValue ps = book.value(QStringLiteral("peers"));
  if (ps.isArray())
    for (const QJsonValue& v : ps.toArray()) {
      if (!v.isObject()) throw DecodeError{QStringLiteral("type error: a peer must be an object")};
      auto p = fromJson(compact(v.toObject()).toStdString());
      if (!p) throw DecodeError{QString::fromStdString(p.error().message)};
      p->online = online.contains(p->id);
      peers.push_back(std::move(*p));
    }
  const QJsonValue colours = book.value(QStringLiteral("tag_colors"));
  if (colours.isString()) {
    const QJsonObject o = QJsonDocument::fromJson(colours.toString().toUtf8()).object();
    for (auto it = o.begin(); it != o.end(); ++it) {
      const auto c = integer(it.value());
      if (!c) throw DecodeError{QStringLiteral("type error: a tag colour must be an integer")};
      setColor(it.key(), static_cast<QRgb>(*c));
    }
  }
  giveColors();
  notifyPeers();
}

QString LegacyAb::serialize() {
  giveColors();
  QString list = QStringLiteral("[");
  for (const Peer& p : peers) {
    if (list.size() > 1) list += QLatin1Char(',');
    list += QString::fromStdString(toCustomJson(p, true));
  }
  list += QLatin1Char(']');
  Ordered colours;
  for (const auto& [name, colour] : tagColors) colours.emplace_back(name, static_cast<qint64>(colour));
  return QStringLiteral("{\"tags\":") + compact(QJsonArray::fromStringList(tags)) + QStringLiteral(",\"peers\":") +
         list + QStringLiteral(",\"tag_colors\":") + compact(QJsonValue(compact(colours))) + QLatin1Char('}');
}

QFuture<bool> LegacyAb::pullAbImpl(bool quiet) {
  Shared<bool> result;
  AbHost& host = model_.host();
  // No "Accept-Encoding" of our own: the network layer asks for and decodes gzip itself.
  step(host.send(QStringLiteral("/api/ab"), HttpMethod::get, legacy_headers(host), std::nullopt, kMaxBookReplyBytes),
       this, [this] { return !stale(); },
       [this, result, quiet](const HttpResponse& r) {
         bool ok = false;
         if (r.body.toLower() == QLatin1String("null")) {
           tags.clear();
           tagColors.clear();
           peers.clear();
           notifyPeers();
           // The server holds no book: the empty lists are its state, so pushes may go.
           pulled_ok_ = true;
         } else if (!r.body.isEmpty()) {
           try {
             const QJsonObject o = jsonDecodeRespMap(r.body, r.statusCode);
             if (o.contains(QStringLiteral("error"))) {
               const QJsonValue e = o.value(QStringLiteral("error"));
               throw DecodeError{e.isString() ? e.toString() : compact(e)};
             }
             if (o.contains(QStringLiteral("data"))) {
               const QJsonValue data = o.value(QStringLiteral("data"));
               if (!data.isString()) throw DecodeError{QStringLiteral("type error: \"data\" must be a text")};
               const QJsonDocument book = QJsonDocument::fromJson(data.toString().toUtf8());
               if (book.isObject()) deserialize(book.object());
               else if (!book.isNull()) throw DecodeError{QStringLiteral("the book is not an object")};
               ok = true;
               pulled_ok_ = true;
             }
           } catch (const DecodeError& e) {
             if (!quiet) pullError.set(failText(e.text));
           }
         }
         if (!pullError.value().isEmpty() && r.statusCode == 401) model_.host().signOut();
         result.done(ok);
       },
       [this, result, quiet](const std::exception& e) {
         if (!quiet) pullError.set(failText(errorText(e)));
         result.done(false);
       });
  return result.future();
}

QFuture<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc) {
  JVQ_DEBUG(kLogTarget, "pushAb: toastIfFail:{}, toastIfSucc:{}", toastIfFail, toastIfSucc);
  AbHost& host = model_.host();
  if (host.userName().isEmpty()) return ready(false);
  if (!pulled_ok_) {
    pushError.set(host.translate(QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") +
                  host.translate(QStringLiteral("Failed")));
    if (toastIfFail) host.toast(pushError.value());
    return ready(false);
  }
  if (pushing_) {
    // The running push sent the lists as they were; the next one sends them as they are.
    if (!queued_) queued_ = std::make_shared<Queued>();
    queued_->toastIfFail = queued_->toastIfFail || toastIfFail;
    queued_->toastIfSucc = queued_->toastIfSucc || toastIfSucc;
    queued_->answers.emplace_back();
    return queued_->answers.back().future();
  }
  return startPush(toastIfFail, toastIfSucc);
}

QFuture<bool> LegacyAb::startPush(bool toastIfFail, bool toastIfSucc) {
  AbHost& host = model_.host();
  pushing_ = true;
  pushError.set(QString());
  notifyPeers();
  Shared<bool> result;
  auto finish = [this, result, toastIfFail, toastIfSucc](const QString& error) {
    AbHost& h = model_.host();
    if (!error.isEmpty()) {
      pushError.set(h.translate(QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") + h.translate(error));
      if (toastIfFail) h.toast(pushError.value());
    } else if (toastIfSucc) {
      h.toast(h.translate(QStringLiteral("Successful")));
    }
    pushing_ = false;
    result.done(error.isEmpty());
    if (auto q = std::move(queued_)) {
      bridge::when_done(startPush(q->toastIfFail, q->toastIfSucc), this, [q](bool ok) { q->done(ok); },
                        [q](const std::exception&) { q->done(false); });
    }
  };
  const QString body = compact(Ordered{{"data", serialize()}});
  step(host.send(QStringLiteral("/api/ab"), HttpMethod::post, legacy_headers(host), body, ui_models::kMaxApiReplyBytes),
       this, [this] { return !stale(); },
       [finish](const HttpResponse& r) {
         if (r.statusCode == 200 && (r.body.isEmpty() || r.body.toLower() == QLatin1String("null"))) return finish({});
         try {
           const QJsonObject o = jsonDecodeRespMap(r.body, r.statusCode);
           if (o.contains(QStringLiteral("error"))) {
             const QJsonValue e = o.value(QStringLiteral("error"));
             return finish(e.isString() ? e.toString() : compact(e));
           }
           if (r.statusCode != 200) return finish(QStringLiteral("HTTP %1").arg(r.statusCode));
           finish({});
         } catch (const DecodeError& e) {
           finish(e.text);
         }
       },
       [finish](const std::exception& e) { finish(errorText(e)); });
  return result.future();
}

QFuture<std::optional<QString>> LegacyAb::addPeers(QList<QJsonObject> maps) {
  for (QJsonObject& m : maps) {
    m.remove(QStringLiteral("password"));
    auto p = fromJson(compact(m).toStdString());
    if (!p) continue;
    if (Peer* existing = find(peers, p->id)) {
      merge(*p, *existing);
      if (GroupModel* g = model_.groups())
        if (Peer* from = find(g->peerList, existing->id))
          for (QString Peer::*f : {&Peer::username, &Peer::hostname, &Peer::platform})
            if ((existing->*f).isEmpty()) existing->*f = from->*f;
    } else {
      peers.push_back(std::move(*p));
    }
  }
  notifyPeers();
  return pushAb().then([](bool ok) {
    return ok ? std::optional<QString>() : std::optional<QString>(QStringLiteral("Failed to push to server"));
  });
}

QFuture<void> LegacyAb::syncFromRecent(std::vector<Peer> recent) {
  bool changed = false;
  for (Peer& r : recent) {
    if (Peer* p = find(peers, r.id)) {
      const Peer before = *p;
      merge(r, *p);
      changed = changed || !sync_equal(*p, before);
    } else {
      peers.push_back(r);
      changed = true;
    }
  }
  if (!changed) return ready();
  notifyPeers();
  Shared<void> result;
  step(pushAb(false, false), this, [this] { return !stale(); },
       [this, result](bool) {
         model_.refreshTab();
         result.done();
       },
       [result](const std::exception&) { result.done(); });
  return result.future();
}

QFuture<bool> LegacyAb::changeAlias(const QString& id, const QString& alias) {
  Peer* p = find(peers, id);
  if (!p) return ready(false);
  p->alias = alias;
  return pushAb();
}

QFuture<bool> LegacyAb::changeNote(const QString&, const QString&) { return ready(false); }
QFuture<bool> LegacyAb::changeSharedPassword(const QString&, const QString&) { return ready(false); }

QFuture<bool> LegacyAb::changePersonalHashPassword(const QString& id, const QString& hash) {
  Peer* p = find(peers, id);
  if (!p || p->hash == hash) return ready(true);
  p->hash = hash;
  return pushAb(false, false);
}

QFuture<bool> LegacyAb::deletePeers(const QStringList& ids) {
  std::erase_if(peers, [&](const Peer& p) { return ids.contains(p.id); });
  notifyPeers();
  return pushAb();
}

QFuture<bool> LegacyAb::addTags(const QStringList& names, const std::vector<std::pair<QString, QRgb>>&) {
  for (const QString& n : names)
    if (!tags.contains(n)) tags << n;
  giveColors();
  return pushAb();
}

QFuture<bool> LegacyAb::renameTag(const QString& from, const QString& to) {
  if (tags.contains(to)) {
    model_.host().toast(QStringLiteral("Tag ") + to + QStringLiteral(" already exists"));
    return ready(false);
  }
  for (QString& t : tags)
    if (t == from) t = to;
  for (Peer& p : peers)
    for (QString& t : p.tags)
      if (t == from) t = to;
  if (auto c = colorOf(from)) {
    std::erase_if(tagColors, [&](const auto& x) { return x.first == from; });
    tagColors.emplace_back(to, *c);
  }
  notifyPeers();
  return pushAb();
}

QFuture<bool> LegacyAb::setTagColor(const QString& tag, QRgb color) {
  if (tags.contains(tag)) setColor(tag, color);
  return pushAb();
}

QFuture<bool> LegacyAb::changeTagForPeers(const QStringList& ids, const QStringList& peer_tags) {
  for (Peer& p : peers)
    if (ids.contains(p.id)) p.tags = peer_tags;
  notifyPeers();
  return pushAb();
}

QFuture<bool> LegacyAb::deleteTag(const QString& tag) {
  if (QStringList selected = model_.selectedTags(); selected.removeAll(tag) > 0) model_.setSelectedTags(selected);
  tags.removeAll(tag);
  std::erase_if(tagColors, [&](const auto& x) { return x.first == tag; });
  for (Peer& p : peers) p.tags.removeOne(tag);
  notifyPeers();
  return pushAb();
}

}  // namespace ui_peers

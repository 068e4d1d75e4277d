// The book interface, the placeholder book, the reply decoders and the books of the
// current server API.
#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include "books/books_async.hpp"
#include "jvq_common/json/reader.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_peers/address_books.hpp"

namespace ui_peers {

using namespace books;
using ui_models::HttpHeaders;
using ui_models::HttpMethod;
using ui_models::HttpResponse;

QString tokenDigest(const QString& token) {
  return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString forcePullText(std::optional<ForcePullAb> force) {
  if (!force) return QStringLiteral("null");
  return *force == ForcePullAb::listAndCurrent ? QStringLiteral("ForcePullAb.listAndCurrent")
                                               : QStringLiteral("ForcePullAb.current");
}

QString ShareRule::desc(int rule, const std::function<QString(const QString&)>& translate) {
  switch (rule) {
    case 1: return translate(QStringLiteral("Read-only"));
    case 2: return translate(QStringLiteral("Read/Write"));
    case 3: return translate(QStringLiteral("Full Control"));
    default: return QString::number(rule);
  }
}

namespace {
[[noreturn]] void throw_decode(const QString& body, int status, const QJsonParseError& e) {
  const QString detail = !body.isEmpty() && body.size() < 128 ? body : e.errorString();
  const QString log = QStringLiteral("HTTP %1, %2").arg(status).arg(e.errorString());
  if (status == 200) throw DecodeError{detail, log};
  throw DecodeError{QStringLiteral("HTTP %1, %2").arg(status).arg(detail), log};
}
}  // namespace

namespace {
QJsonObject map_of(const QByteArray& utf8, const QString& body, int status) {
  QJsonParseError e{};
  const QJsonDocument d = QJsonDocument::fromJson(utf8, &e);
  if (e.error == QJsonParseError::NoError && d.isObject()) return d.object();
  if (e.error == QJsonParseError::NoError) e.error = QJsonParseError::IllegalValue;
  throw_decode(body, status, e);
}
}  // namespace

QJsonObject jsonDecodeRespMap(const QString& body, int status) { return map_of(body.toUtf8(), body, status); }

QJsonArray jsonDecodeRespList(const QString& body, int status) {
  QJsonParseError e{};
  const QJsonDocument d = QJsonDocument::fromJson(body.toUtf8(), &e);
  if (e.error == QJsonParseError::NoError && d.isArray()) return d.array();
  if (e.error == QJsonParseError::NoError) e.error = QJsonParseError::IllegalValue;
  throw_decode(body, status, e);
}

QString jsonDecodeActionResp(const HttpResponse& r) {
  if (r.statusCode == 200 && r.body.isEmpty()) return {};
  QString text;
  const QJsonDocument d = QJsonDocument::fromJson(r.body.toUtf8());
  if (d.isObject()) {
    const QJsonValue v = d.object().value(QStringLiteral("error"));
    // A 200 whose object names no error is a success, not the failure "null".
    if (v.isUndefined() || v.isNull()) {
      if (r.statusCode == 200) return {};
      text = QStringLiteral("null");
    }
    else if (v.isString()) text = v.toString();
    else text = compact(v);
  }
  if (!text.isEmpty()) return text;
  if (r.statusCode != 200) text = QStringLiteral("HTTP %1").arg(r.statusCode);
  if (!r.body.isEmpty()) {
    if (!text.isEmpty()) text += QStringLiteral(", ");
    text += r.body;
  }
  return text;
}

QString errorValueText(const QJsonValue& e) { return e.isString() ? e.toString() : compact(e); }

QJsonObject checkedObject(const HttpResponse& r) {
  const QJsonObject o = map_of(r.bodyBytes.isEmpty() ? r.body.toUtf8() : r.bodyBytes, r.body, r.statusCode);
  if (o.contains(QStringLiteral("error"))) throw DecodeError{errorValueText(o.value(QStringLiteral("error")))};
  if (r.statusCode != 200) throw DecodeError{QStringLiteral("HTTP %1").arg(r.statusCode)};
  return o;
}

// --- BaseAb ---

BaseAb::BaseAb(AbModel& model) : model_(model), generation_(model.generation()) {}

bool BaseAb::isPersonal() const {
  const QString n = name();
  return n == kPersonalAbName || n == kLegacyAbName;
}

bool BaseAb::stale() const { return detached_ || generation_ != model_.generation(); }

QString BaseAb::failText(const QString& error) const {
  auto& t = model_.host().translate;
  return t(QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") + t(error);
}

std::optional<QRgb> BaseAb::colorOf(const QString& tag) const {
  for (const auto& [name, colour] : tagColors)
    if (name == tag) return colour;
  return std::nullopt;
}

void BaseAb::setColor(const QString& tag, QRgb color) {
  for (auto& [name, colour] : tagColors)
    if (name == tag) {
      colour = color;
      return;
    }
  tagColors.emplace_back(tag, color);
}

QList<QRgb> BaseAb::colorValues() const {
  QList<QRgb> out;
  for (const auto& [name, colour] : tagColors) out << colour;
  return out;
}

QFuture<void> BaseAb::pullAb(bool quiet) {
  if (pulling) return ready();
  pulling = true;
  if (!quiet) {
    abLoading.set(true);
    pullError.set(QString());
  }
  initialized = false;
  JVQ_DEBUG(kLogTarget, "pull ab \"{}\"", name().toStdString());
  Shared<void> out;
  auto finish = [this, out](bool read) {
    initialized = read;
    abLoading.set(false);
    pulling = false;
    out.done();
  };
  step(pullAbImpl(quiet), this, [this] { return !stale(); }, [finish](bool read) { finish(read); },
       [finish](const std::exception& e) {
         JVQ_DEBUG(kLogTarget, "Error occurred while pulling address book: {}", errorText(e).toStdString());
         finish(false);
       });
  return out.future();
}

void BaseAb::removeNonExistentTags(QJsonObject& peer) const {
  const QJsonValue tags_value = peer.take(QStringLiteral("tags"));
  if (!tags_value.isArray()) return;
  QJsonArray kept;
  for (const QJsonValue& t : tags_value.toArray()) {
    if (!t.isString()) {
      JVQ_DEBUG(kLogTarget, "removeNonExistentTags: a tag is not a text");
      return;
    }
    if (tagContainBy(t.toString())) kept.append(t);
  }
  peer.insert(QStringLiteral("tags"), kept);
}

// --- DummyAb ---

QFuture<bool> DummyAb::pullAbImpl(bool) { return ready(false); }
QFuture<std::optional<QString>> DummyAb::addPeers(QList<QJsonObject>) {
  return ready(std::optional<QString>(NoBooks::kDummyName));
}
QFuture<void> DummyAb::syncFromRecent(std::vector<Peer>) { return ready(); }
QFuture<bool> DummyAb::changeAlias(const QString&, const QString&) { return ready(false); }
QFuture<bool> DummyAb::changeNote(const QString&, const QString&) { return ready(false); }
QFuture<bool> DummyAb::changePersonalHashPassword(const QString&, const QString&) { return ready(false); }
QFuture<bool> DummyAb::changeSharedPassword(const QString&, const QString&) { return ready(false); }
QFuture<bool> DummyAb::deletePeers(const QStringList&) { return ready(false); }
QFuture<bool> DummyAb::addTags(const QStringList&, const std::vector<std::pair<QString, QRgb>>&) { return ready(false); }
QFuture<bool> DummyAb::renameTag(const QString&, const QString&) { return ready(false); }
QFuture<bool> DummyAb::setTagColor(const QString&, QRgb) { return ready(false); }
QFuture<bool> DummyAb::changeTagForPeers(const QStringList&, const QStringList&) { return ready(false); }
QFuture<bool> DummyAb::deleteTag(const QString&) { return ready(false); }

// --- Ab ---

namespace {

HttpHeaders book_headers(AbHost& host, bool empty_body) {
  HttpHeaders h{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + host.accessToken()},
                {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  if (empty_body) h.insert(QStringLiteral("Content-Length"), QStringLiteral("0"));
  return h;
}

QString text_of(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return {};
  if (!v.isString()) throw DecodeError{QStringLiteral("type error: \"%1\" must be a text").arg(QLatin1String(key))};
  return v.toString();
}

// The paging of the book's peers: the total (kept once set) and whether another page
// follows.
struct Pager {
  int page = 0;
  std::int64_t total = 0;
  void take_total(const QJsonObject& o) {
    if (total != 0) return;
    auto t = integer(o.value(QStringLiteral("total")));
    if (!t) throw DecodeError{QStringLiteral("type error: \"total\" must be an integer")};
    total = *t;
  }
  // A server that keeps claiming more with pages that add nothing would be asked forever.
  bool more(int added) const {
    return total > 0 && std::int64_t{page} * kPageSize < total && added > 0 && page < kMaxPages;
  }
};

// The peers of a usual page, read in one pass, once its total is taken; none without a
// total or a "data" list. Nothing for any other reply: the checked reading explains it.
std::optional<std::vector<Peer>> usual_page(int status, std::string_view text, Pager& pager) {
  if (status != 200) return std::nullopt;
  std::optional<PeerPage> page = readPeerPage(text);
  if (!page) return std::nullopt;
  if (!page->hasTotal) return std::vector<Peer>{};
  if (pager.total == 0) {
    if (!page->total) return std::nullopt;
    pager.total = *page->total;
  }
  if (!page->data) return std::vector<Peer>{};
  return std::move(*page->data);
}

std::string_view data_fault_text(jvq_common::json::Fault) { return "not valid JSON"; }

// The peers of a reply object's "data" list, read from the reply's text.
jvq_common::Result<std::vector<Peer>> data_list(std::string_view body) {
  namespace rd = jvq_common::json;
  static constexpr rd::Rules kRules{.max_depth = 64, .text = data_fault_text};
  rd::Stream s(body, kRules);
  if (auto b = s.begin_object(); !b) return std::unexpected(b.error());
  bool first = true;
  std::string scratch;
  for (;;) {
    auto key = s.next_key(first, scratch);
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    if (**key == "data") {
      auto kind = s.peek();
      if (!kind) return std::unexpected(kind.error());
      if (*kind != rd::Kind::Array) break;
      const std::size_t from = s.offset();
      if (auto skipped = s.skip_value(); !skipped) return std::unexpected(skipped.error());
      return decodePeerList(body.substr(from, s.offset() - from));
    }
    if (auto skipped = s.skip_value(); !skipped) return std::unexpected(skipped.error());
  }
  return jvq_common::fail("\"data\" is not a list");
}

}  // namespace

Ab::Ab(AbModel& model, AbProfile profile, bool is_personal)
    : BaseAb(model), sharedProfile(std::move(profile)), personal(is_personal) {}

QFuture<bool> Ab::fetchPeers(std::shared_ptr<std::vector<Peer>> out, bool quiet, std::shared_ptr<int> status) {
  Shared<bool> result;
  auto pager = std::make_shared<Pager>();
  auto index = std::make_shared<QHash<QString, std::size_t>>();
  auto next = std::make_shared<std::function<void()>>();
  auto fail = [this, result, quiet, status](const QString& error) {
    if (!quiet) pullError.set(failText(error));
    if (!pullError.value().isEmpty() && *status == 401) model_.host().signOut();
    result.done(false);
  };
  *next = [this, result, pager, index, out, weak_next = std::weak_ptr(next), fail, status] {
    // Held by the step waiting for a reply, not by itself: an ended chain goes.
    const auto next = weak_next.lock();
    ++pager->page;
    const QString query = QStringLiteral("/api/ab/peers?current=%1&pageSize=%2&ab=%3")
                              .arg(pager->page)
                              .arg(kPageSize)
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(sharedProfile.guid)));
    step(
        model_.host().send(query, HttpMethod::post, book_headers(model_.host(), true), std::nullopt, kMaxBookReplyBytes),
        this, [this] { return !stale(); },
        [result, pager, index, out, next, fail, status](const HttpResponse& r) {
          *status = r.statusCode;
          int added = 0;
          auto merge = [&](std::vector<Peer>& list) {
            for (Peer& p : list) {
              auto it = index->constFind(p.id);
              if (it != index->constEnd()) {
                (*out)[*it] = std::move(p);
                continue;
              }
              index->insert(p.id, out->size());
              out->push_back(std::move(p));
              ++added;
            }
          };
          // The records are read from the reply's own text, as the core's are.
          const QByteArray utf8 = r.bodyBytes.isEmpty() ? r.body.toUtf8() : r.bodyBytes;
          const std::string_view text(utf8.constData(), static_cast<std::size_t>(utf8.size()));
          try {
            if (auto usual = usual_page(r.statusCode, text, *pager)) {
              merge(*usual);
            } else {
              const QJsonObject o = checkedObject(r);
              if (o.contains(QStringLiteral("total"))) {
                pager->take_total(o);
                if (o.value(QStringLiteral("data")).isArray()) {
                  auto list = data_list(text);
                  if (!list) throw DecodeError{QString::fromStdString(list.error().message)};
                  merge(*list);
                }
              }
            }
          } catch (const DecodeError& e) {
            return fail(e.text);
          }
          const bool more = pager->more(added);
          if (more) return (*next)();
          result.done(true);
        },
        [fail](const std::exception& e) { fail(errorText(e)); });
  };
  (*next)();
  return result.future();
}

QFuture<bool> Ab::fetchTags(std::shared_ptr<std::vector<std::pair<QString, QRgb>>> out, bool quiet,
                            std::shared_ptr<int> status) {
  Shared<bool> result;
  auto fail = [this, result, quiet, status](const QString& error) {
    if (!quiet) pullError.set(failText(error));
    if (!pullError.value().isEmpty() && *status == 401) model_.host().signOut();
    result.done(false);
  };
  step(
      model_.host().send(path("/api/ab/tags/"), HttpMethod::post, book_headers(model_.host(), true), std::nullopt,
                         kMaxBookReplyBytes),
      this, [this] { return !stale(); },
      [result, out, fail, status](const HttpResponse& r) {
        *status = r.statusCode;
        try {
          const QJsonArray list = jsonDecodeRespList(r.body, r.statusCode);
          if (r.statusCode != 200) throw DecodeError{QStringLiteral("HTTP %1").arg(r.statusCode)};
          for (const QJsonValue& e : list) {
            if (!e.isObject()) throw DecodeError{QStringLiteral("type error: a tag must be an object")};
            const QJsonObject t = e.toObject();
            const QString name = text_of(t, "name");
            const auto colour = integer(t.value(QStringLiteral("color")));
            if (!colour) throw DecodeError{QStringLiteral("type error: \"color\" must be an integer")};
            auto it = std::find_if(out->begin(), out->end(), [&](const auto& x) { return x.first == name; });
            if (it != out->end()) it->second = static_cast<QRgb>(*colour);
            else out->emplace_back(name, static_cast<QRgb>(*colour));
          }
        } catch (const DecodeError& e) {
          return fail(e.text);
        }
        result.done(true);
      },
      [fail](const std::exception& e) { fail(errorText(e)); });
  return result.future();
}

QFuture<bool> Ab::pullAbImpl(bool quiet) {
  Shared<bool> result;
  auto list = std::make_shared<std::vector<Peer>>();
  auto status = std::make_shared<int>(0);
  step(fetchPeers(list, quiet, status), this, [this] { return !stale(); },
       [this, result, list, quiet](bool peers_ok) {
         peers = std::move(*list);
         notifyPeers();
         auto tag_list = std::make_shared<std::vector<std::pair<QString, QRgb>>>();
         step(fetchTags(tag_list, quiet, std::make_shared<int>(0)), this, [this] { return !stale(); },
              [this, result, tag_list, peers_ok](bool tags_ok) {
                tags.clear();
                for (const auto& [name, colour] : *tag_list) tags << name;
                tagColors = std::move(*tag_list);
                result.done(peers_ok && tags_ok);
              },
              [result](const std::exception&) { result.done(false); });
       },
       [result](const std::exception&) { result.done(false); });
  return result.future();
}

QFuture<bool> Ab::write(const QString& p, HttpMethod method, const QString& body, const char* logPrefix) {
  Shared<bool> result;
  step(model_.host().send(p, method, book_headers(model_.host(), false), body, ui_models::kMaxApiReplyBytes), this,
       [this] { return !stale(); },
       [this, result](const HttpResponse& r) {
         const QString err = jsonDecodeActionResp(r);
         if (err.isEmpty()) return result.done(true);
         model_.host().toast(err);
         result.done(false);
       },
       [result, logPrefix](const std::exception& e) {
         JVQ_DEBUG(kLogTarget, "{}{}", logPrefix, errorText(e).toStdString());
         result.done(false);
       });
  return result.future();
}

QFuture<bool> Ab::writeEach(const QString& p, HttpMethod method, QStringList bodies, const char* logPrefix) {
  Shared<bool> result;
  auto rest = std::make_shared<QStringList>(std::move(bodies));
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, p, method, rest, weak_next = std::weak_ptr(next), result, logPrefix] {
    // Held by the step waiting for a reply, not by itself: an ended chain goes.
    const auto next = weak_next.lock();
    if (rest->isEmpty()) return result.done(true);
    const QString body = rest->takeFirst();
    step(write(p, method, body, logPrefix), this, [this] { return !stale(); },
         [next, result](bool ok) {
           if (!ok) return result.done(false);
           (*next)();
         },
         [result](const std::exception&) { result.done(false); });
  };
  (*next)();
  return result.future();
}

QFuture<bool> Ab::changeAlias(const QString& id, const QString& alias) {
  return write(path("/api/ab/peer/update/"), HttpMethod::put, compact(Ordered{{"id", id}, {"alias", alias}}),
               "changeAlias err: ");
}

QFuture<bool> Ab::changeNote(const QString& id, const QString& note) {
  return write(path("/api/ab/peer/update/"), HttpMethod::put, compact(Ordered{{"id", id}, {"note", note}}),
               "changeNote err: ");
}

QFuture<bool> Ab::changeSharedPassword(const QString& id, const QString& password) {
  if (personal) return ready(false);
  return write(path("/api/ab/peer/update/"), HttpMethod::put,
               compact(Ordered{{"id", id}, {"password", password}}), "changeSharedPassword err: ");
}

QFuture<bool> Ab::changePersonalHashPassword(const QString& id, const QString& hash) {
  if (!personal) return ready(false);
  if (std::none_of(peers.begin(), peers.end(), [&](const Peer& p) { return p.id == id; })) return ready(true);
  return write(path("/api/ab/peer/update/"), HttpMethod::put, compact(Ordered{{"id", id}, {"hash", hash}}),
               "changeSharedPassword err: ");
}

QFuture<bool> Ab::deletePeers(const QStringList& ids) {
  return write(path("/api/ab/peer/"), HttpMethod::delete_, compact(QJsonArray::fromStringList(ids)),
               "deletePeers err: ");
}

QFuture<bool> Ab::addTags(const QStringList& names, const std::vector<std::pair<QString, QRgb>>& colors) {
  QStringList bodies;
  for (const QString& name : names) {
    auto it = std::find_if(colors.begin(), colors.end(), [&](const auto& c) { return c.first == name; });
    const QRgb colour = it != colors.end() ? it->second : ui_core::str2color2(name, colorValues());
    bodies << compact(Ordered{{"name", name}, {"color", static_cast<qint64>(colour)}});
  }
  return writeEach(path("/api/ab/tag/add/"), HttpMethod::post, std::move(bodies), "addTags err: ");
}

QFuture<bool> Ab::renameTag(const QString& from, const QString& to) {
  if (tags.contains(to)) {
    model_.host().toast(QStringLiteral("Tag ") + to + QStringLiteral(" already exists"));
    return ready(false);
  }
  return write(path("/api/ab/tag/rename/"), HttpMethod::put, compact(Ordered{{"old", from}, {"new", to}}),
               "renameTag err: ");
}

QFuture<bool> Ab::setTagColor(const QString& tag, QRgb color) {
  return write(path("/api/ab/tag/update/"), HttpMethod::put,
               compact(Ordered{{"name", tag}, {"color", static_cast<qint64>(color)}}), "setTagColor err: ");
}

QFuture<bool> Ab::changeTagForPeers(const QStringList& ids, const QStringList& peer_tags) {
  QStringList bodies;
  for (const QString& id : ids)
    bodies << compact(Ordered{{"id", id}, {"tags", QJsonArray::fromStringList(peer_tags)}});
  return writeEach(path("/api/ab/peer/update/"), HttpMethod::put, std::move(bodies), "changeTagForPeers err: ");
}

QFuture<bool> Ab::deleteTag(const QString& tag) {
  return write(path("/api/ab/tag/"), HttpMethod::delete_, compact(QJsonArray{tag}), "deleteTag err: ");
}

QFuture<std::optional<QString>> Ab::addPeers(QList<QJsonObject> maps) {
  Shared<std::optional<QString>> result;
  auto rest = std::make_shared<QList<QJsonObject>>(std::move(maps));
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, rest, weak_next = std::weak_ptr(next), result] {
    // Held by the step waiting for a reply, not by itself: an ended chain goes.
    const auto next = weak_next.lock();
    while (!rest->isEmpty()) {
      QJsonObject m = rest->takeFirst();
      const QString id = m.value(QStringLiteral("id")).toString();
      if (std::any_of(peers.begin(), peers.end(), [&](const Peer& p) { return p.id == id; })) continue;
      if (model_.maxPeerOneAb > 0 && std::ssize(peers) >= model_.maxPeerOneAb)
        return result.done(model_.host().translate(QStringLiteral("exceed_max_devices")));
      m.remove(personal ? QStringLiteral("password") : QStringLiteral("hash"));
      step(model_.host().send(path("/api/ab/peer/add/"), HttpMethod::post, book_headers(model_.host(), false),
                              peerMapText(m), ui_models::kMaxApiReplyBytes),
           this, [this] { return !stale(); },
           [next, result](const HttpResponse& r) {
             const QString err = jsonDecodeActionResp(r);
             if (!err.isEmpty()) return result.done(err);
             (*next)();
           },
           [result](const std::exception& e) { result.done(errorText(e)); });
      return;
    }
    result.done(std::nullopt);
  };
  (*next)();
  return result.future();
}

QFuture<void> Ab::syncFromRecent(std::vector<Peer> recent) {
  Shared<void> result;
  struct State {
    std::vector<Peer> recent;
    QStringList ids;
    bool refresh = false, save = false;
  };
  auto s = std::make_shared<State>();
  s->recent = std::move(recent);
  for (const Peer& p : peers) s->ids << p.id;
  auto next = std::make_shared<std::function<void()>>();
  *next = [this, s, weak_next = std::weak_ptr(next), result] {
    // Held by the step waiting for a reply, not by itself: an ended chain goes.
    const auto next = weak_next.lock();
    while (!s->ids.isEmpty()) {
      const QString id = s->ids.takeFirst();
      auto r = std::find_if(s->recent.begin(), s->recent.end(), [&](const Peer& x) { return x.id == id; });
      auto p = std::find_if(peers.begin(), peers.end(), [&](const Peer& x) { return x.id == id; });
      if (r == s->recent.end() || p == peers.end()) continue;
      Ordered change;
      if (p->same_server != true) {
        auto take = [&](const char* key, QString Peer::*field) {
          if (!((*r).*field).isEmpty() && (*r).*field != (*p).*field) {
            (*p).*field = (*r).*field;
            change.emplace_back(QLatin1String(key), (*p).*field);
          }
        };
        take("username", &Peer::username);
        take("hostname", &Peer::hostname);
        take("platform", &Peer::platform);
      }
      if (personal && !r->hash.isEmpty() && r->hash != p->hash) {
        p->hash = r->hash;
        change.emplace_back(QStringLiteral("hash"), p->hash);
        s->save = true;
      }
      if (change.empty()) continue;
      change.emplace_back(QStringLiteral("id"), id);
      const QString body = compact(change);
      step(model_.host().send(path("/api/ab/peer/update/"), HttpMethod::put, book_headers(model_.host(), false), body,
                              ui_models::kMaxApiReplyBytes),
           this, [this] { return !stale(); },
           [s, next](const HttpResponse& reply) {
             const QString err = jsonDecodeActionResp(reply);
             if (err.isEmpty()) s->refresh = true;
             else JVQ_DEBUG(kLogTarget, "syncOnePeer errMsg: {}", err.toStdString());
             (*next)();
           },
           [result](const std::exception& e) {
             JVQ_DEBUG(kLogTarget, "syncFromRecent err: {}", errorText(e).toStdString());
             result.done();
           });
      return;
    }
    if (s->refresh && model_.currentName() == sharedProfile.name) notifyPeers();
    if (s->save) model_.saveCache();
    result.done();
  };
  (*next)();
  return result.future();
}

}  // namespace ui_peers

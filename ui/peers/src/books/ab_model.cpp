// The address-book model: the book list, the current book, what follows each change,
// the cache in the core and the recent-session sync.
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include "books/books_async.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/rules.hpp"
#include "ui_peers/address_books.hpp"
#include "ui_peers/group_model.hpp"

namespace ui_peers {

using namespace books;
using ui_models::HttpMethod;
using ui_models::HttpResponse;

AbModel::AbModel(AbHost host, ui_core::TimerFactory* timers, GroupModel* groups)
    : host_(std::move(host)), groups_(groups), timers_(timers) {
  dummy_ = std::make_unique<DummyAb>(*this);
  if (host_.localOption) {
    sortTags.set(host_.localOption(QStringLiteral("sync-ab-tags")) == u"Y");
    filterByIntersection.set(host_.localOption(QStringLiteral("filter-ab-by-intersection")) == u"Y");
  }
  if (timers_) timer_ = timers_->periodic(500, [this] { timerTick(); });
}

AbModel::~AbModel() {
  for (const QPointer<BaseAb>& b : dropped_) delete b.data();
}

BaseAb* AbModel::book(const QString& name) {
  for (auto& [n, b] : addressbooks)
    if (n == name) return b.get();
  return nullptr;
}

BaseAb& AbModel::current() {
  BaseAb* b = book(currentNameValue.value());
  return b ? *b : *dummy_;
}

const BaseAb& AbModel::currentConst() const { return const_cast<AbModel*>(this)->current(); }

QStringList AbModel::addressBookNames() const {
  QStringList out;
  for (const auto& [n, b] : addressbooks) out << n;
  return out;
}

void AbModel::putBook(const QString& name, std::unique_ptr<BaseAb> b) {
  connect(b.get(), &BaseAb::peersChanged, this, [this, raw = b.get()] {
    if (raw == &current()) emit peersUpdated();
  });
  for (auto& [n, old] : addressbooks)
    if (n == name) {
      old->detach();
      dropped_.emplace_back(old.get());
      old.release()->deleteLater();
      old = std::move(b);
      return;
    }
  addressbooks.emplace_back(name, std::move(b));
}

void AbModel::dropBook(std::size_t i) {
  addressbooks[i].second->detach();
  // Its own continuation may be on the stack: it goes with the next turn.
  std::erase_if(dropped_, [](const QPointer<BaseAb>& b) { return b.isNull(); });
  dropped_.emplace_back(addressbooks[i].second.get());
  addressbooks[i].second.release()->deleteLater();
  addressbooks.erase(addressbooks.begin() + static_cast<std::ptrdiff_t>(i));
}

QFuture<void> AbModel::pullAb(std::optional<ForcePullAb> force) {
  if ((host_.abDisabled && host_.abDisabled()) || host_.userName().isEmpty() || !host_.networkError().isEmpty() ||
      pullingAb || (!force && pulledOnce))
    return ready();
  pullingAb = true;
  listPullError.set(QString());
  current().pullError.set(QString());
  Shared<void> out;
  const auto gen = generation_;
  step(pullImpl(force, false), this, [this, gen] { return gen == generation_; },
       [this, out] {
         refreshTab();
         pullingAb = false;
         pulledOnce = true;
         out.done();
       },
       [this, out](const std::exception&) {
         pullingAb = false;
         pulledOnce = true;
         out.done();
       });
  return out.future();
}

void AbModel::setListPullError(const QString& error, bool quiet, std::optional<int> status) {
  if (!quiet)
    listPullError.set(host_.translate(QStringLiteral("pull_ab_failed_tip")) + QStringLiteral(": ") +
                      host_.translate(error));
  if (status == 401) host_.signOut();
}

QFuture<bool> AbModel::listRequest(const QString& path, bool quiet, std::function<void(const QJsonObject&)> onOk,
                                   std::function<bool()> on404, const char* logPrefix) {
  Shared<bool> result;
  const auto gen = generation_;
  ui_models::HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + host_.accessToken()},
                                 {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                 {QStringLiteral("Content-Length"), QStringLiteral("0")}};
  auto fail = [this, result, quiet, logPrefix](const QString& e, std::optional<int> status, const QString& log) {
    JVQ_DEBUG(kLogTarget, "{}{}", logPrefix, log.toStdString());
    setListPullError(e, quiet, status);
    result.done(false);
  };
  step(host_.send(path, HttpMethod::post, headers, std::nullopt, kMaxBookReplyBytes), this,
       [this, gen] { return gen == generation_; },
       [result, onOk, on404, fail](const HttpResponse& r) {
         if (r.statusCode == 404) return result.done(on404());
         try {
           onOk(checkedObject(r));
         } catch (const DecodeError& e) {
           return fail(e.text, r.statusCode, e.forLog());
         }
         result.done(true);
       },
       [fail](const std::exception& e) {
         const QString text = errorText(e);
         fail(text, std::nullopt, text);
       });
  return result.future();
}

QFuture<bool> AbModel::getSharedAbProfiles(std::shared_ptr<std::vector<AbProfile>> profiles, bool quiet) {
  Shared<bool> result;
  auto page = std::make_shared<int>(0);
  auto total = std::make_shared<std::int64_t>(0);
  auto more = std::make_shared<bool>(false);
  auto next = std::make_shared<std::function<void()>>();
  const auto gen = generation_;
  *next = [=, this, weak_next = std::weak_ptr(next)] {
    // Held by the step waiting for a reply, not by itself: an ended chain goes.
    const auto next = weak_next.lock();
    ++*page;
    *more = false;
    auto on_ok = [=](const QJsonObject& o) {
      if (!o.contains(QStringLiteral("total"))) return;
      if (*total == 0) {
        auto t = integer(o.value(QStringLiteral("total")));
        if (!t) throw DecodeError{QStringLiteral("type error: \"total\" must be an integer")};
        *total = *t;
      }
      int added = 0;
      const QJsonValue data = o.value(QStringLiteral("data"));
      if (data.isArray())
        for (const QJsonValue& v : data.toArray()) {
          if (!v.isObject()) throw DecodeError{QStringLiteral("type error: a profile must be an object")};
          const QJsonObject e = v.toObject();
          auto text = [&](const char* k) {
            const QJsonValue x = e.value(QLatin1String(k));
            if (x.isUndefined() || x.isNull()) return QString();
            if (!x.isString()) throw DecodeError{QStringLiteral("type error: \"%1\" must be a text").arg(QLatin1String(k))};
            return x.toString();
          };
          const QJsonValue note = e.value(QStringLiteral("note"));
          if (!note.isUndefined() && !note.isNull() && !note.isString())
            throw DecodeError{QStringLiteral("type error: \"note\" must be a text")};
          AbProfile p{text("guid"), text("name"), text("owner"), e.value(QStringLiteral("info")), 0};
          if (e.contains(QStringLiteral("rule"))) {
            auto rule = integer(e.value(QStringLiteral("rule")));
            if (!rule) throw DecodeError{QStringLiteral("type error: \"rule\" must be an integer")};
            p.rule = static_cast<int>(*rule);
          }
          auto it = std::find_if(profiles->begin(), profiles->end(), [&](const AbProfile& x) { return x.name == p.name; });
          if (it != profiles->end()) *it = std::move(p);
          else {
            profiles->push_back(std::move(p));
            ++added;
          }
        }
      *more = *total > 0 && std::int64_t{*page} * kPageSize < *total && added > 0 && *page < kMaxPages;
    };
    auto on404 = [] {
      JVQ_DEBUG(kLogTarget, "HTTP 404, api server doesn't support shared address book");
      return false;
    };
    step(listRequest(QStringLiteral("/api/ab/shared/profiles?current=%1&pageSize=%2").arg(*page).arg(kPageSize),
                     quiet, on_ok, on404, "_getSharedAbProfiles err: "),
         this, [this, gen] { return gen == generation_; },
         [=](bool ok) {
           if (ok && *more) return (*next)();
           result.done(ok);
         },
         [result](const std::exception&) { result.done(false); });
  };
  (*next)();
  return result.future();
}

QFuture<void> AbModel::pullImpl(std::optional<ForcePullAb> force, bool quiet) {
  if (!force && listInitialized && current().initialized) return ready();
  JVQ_DEBUG(kLogTarget, "pullAb, force: {}, quiet: {}", forcePullText(force).toStdString(), quiet);
  Shared<void> out;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  auto tail = [this, out] {
    callbackPeerUpdate();
    if (listInitialized && current().initialized) saveCache();
    out.done();
  };
  if (!listInitialized || force == ForcePullAb::listAndCurrent) {
    personalAbGuid.reset();
    auto on_ok = [this](const QJsonObject& o) {
      const QJsonValue g = o.value(QStringLiteral("guid"));
      if (g.isString()) personalAbGuid = g.toString();
      else if (!g.isUndefined() && !g.isNull()) throw DecodeError{QStringLiteral("type error: \"guid\" must be a text")};
    };
    auto on404 = [] {
      JVQ_DEBUG(kLogTarget, "HTTP 404, current api server is legacy mode");
      return true;
    };
    // Steps after the book list is known: the current book, then the personal one.
    auto books_pull = [this, live, tail, quiet] {
      if (!listInitialized) {
        listInitialized = true;
        trySetCurrentToLast();
      }
      auto personal_too = [this, live, tail, quiet] {
        BaseAb* mine = book(kPersonalAbName);
        if (!current().isPersonal() && mine && !mine->initialized)
          return step(mine->pullAb(quiet), this, live, tail, [tail](const std::exception&) { tail(); });
        tail();
      };
      // A book chosen here is pulled by the choice; the current book is pulled once.
      if (!book(currentNameValue.value()))
        return step(setCurrentName(legacyMode.value() ? kLegacyAbName : kPersonalAbName), this, live, personal_too,
                    [personal_too](const std::exception&) { personal_too(); });
      step(current().pullAb(quiet), this, live, personal_too, [personal_too](const std::exception&) { personal_too(); });
    };
    step(listRequest(QStringLiteral("/api/ab/personal"), quiet, on_ok, on404, "get personal ab err: "), this, live,
         [this, live, quiet, out, books_pull](bool ok) {
           if (!ok) return out.done();
           legacyMode.set(!personalAbGuid.has_value());
           if (legacyMode.value()) {
             for (std::size_t i = addressbooks.size(); i-- > 0;)
               if (addressbooks[i].first != kLegacyAbName) dropBook(i);
             if (!book(kLegacyAbName)) putBook(kLegacyAbName, std::make_unique<LegacyAb>(*this));
             return books_pull();
           }
           auto profiles_step = [this, live, quiet, books_pull] {
             JVQ_DEBUG(kLogTarget, "pull ab list");
             auto profiles = std::make_shared<std::vector<AbProfile>>();
             profiles->push_back(AbProfile{*personalAbGuid, kPersonalAbName, host_.userName(), QJsonValue(), 1});
             step(getSharedAbProfiles(profiles, quiet), this, live,
                  [this, profiles, books_pull](bool) {
                    for (std::size_t i = addressbooks.size(); i-- > 0;)
                      if (std::none_of(profiles->begin(), profiles->end(),
                                       [&](const AbProfile& p) { return p.name == addressbooks[i].first; }))
                        dropBook(i);
                    for (const AbProfile& p : *profiles) {
                      if (auto* existing = dynamic_cast<Ab*>(book(p.name))) {
                        existing->setSharedProfile(p);
                        continue;
                      }
                      const bool is_personal = p.guid == *personalAbGuid;
                      putBook(p.name, std::make_unique<Ab>(*this, p, is_personal));
                    }
                    books_pull();
                  },
                  [books_pull](const std::exception&) { books_pull(); });
           };
           if (maxPeerOneAb != 0) return profiles_step();
           auto on_settings = [this](const QJsonObject& o) {
             const QJsonValue m = o.value(QStringLiteral("max_peer_one_ab"));
             if (m.isUndefined() || m.isNull()) return void(maxPeerOneAb = 0);
             auto v = integer(m);
             if (!v) throw DecodeError{QStringLiteral("type error: \"max_peer_one_ab\" must be an integer")};
             maxPeerOneAb = static_cast<int>(*v);
           };
           auto settings404 = [] {
             JVQ_DEBUG(kLogTarget, "HTTP 404, api server doesn't support shared address book");
             return false;
           };
           step(listRequest(QStringLiteral("/api/ab/settings"), quiet, on_settings, settings404, "get ab settings err: "),
                this, live, [profiles_step](bool) { profiles_step(); },
                [profiles_step](const std::exception&) { profiles_step(); });
         },
         [out](const std::exception&) { out.done(); });
    return out.future();
  }
  if (!current().initialized || force == ForcePullAb::current)
    step(current().pullAb(quiet), this, live, tail, [tail](const std::exception&) { tail(); });
  else
    tail();
  return out.future();
}

QFuture<void> AbModel::setCurrentName(const QString& name) {
  const QString old = currentNameValue.value();
  if (book(name)) currentNameValue.set(name);
  else if (book(kPersonalAbName)) currentNameValue.set(kPersonalAbName);
  else if (book(kLegacyAbName)) currentNameValue.set(kLegacyAbName);
  else currentNameValue.set(QString());
  Shared<void> out;
  auto rest = [this, out, name, old] {
    refreshTab();
    if (name != old) {
      syncAllFromRecent = true;
      saveCache();
    }
    out.done();
  };
  const auto gen = generation_;
  if (!current().initialized)
    step(current().pullAb(false), this, [this, gen] { return gen == generation_; }, rest,
         [rest](const std::exception&) { rest(); });
  else
    rest();
  return out.future();
}

void AbModel::trySetCurrentToLast() {
  if (!host_.localUiOption) return;
  const QString last = host_.localUiOption(QStringLiteral("current-ab-name"));
  if (book(last)) currentNameValue.set(last);
}

QFuture<void> AbModel::pullNonLegacyAfterChange(std::optional<QString> name) {
  BaseAb* b = nullptr;
  if (!name) {
    if (current().name() == kLegacyAbName) return ready();
    b = &current();
  } else {
    if (*name == kLegacyAbName) return ready();
    b = book(*name);
    if (!b) return ready();
  }
  return b->pullAb(true);
}

QFuture<void> AbModel::reset() {
  JVQ_INFO(kLogTarget, "reset ab model");
  // Replies of the pulls and writes started before this belong to another account.
  ++generation_;
  pullingAb = false;
  for (std::size_t i = addressbooks.size(); i-- > 0;) dropBook(i);
  currentNameValue.set(QString());
  listPullError.set(QString());
  pulledOnce = false;
  listInitialized = false;
  emit peersUpdated();
  refreshTab();
  return host_.clearAb ? host_.clearAb() : ready();
}

QString AbModel::abPullError() {
  return !listPullError.value().isEmpty() ? listPullError.value() : current().pullError.value();
}

void AbModel::clearPullErrors() {
  listPullError.set(QString());
  current().pullError.set(QString());
}

void AbModel::callbackPeerUpdate() {
  if (listener_) listener_();
  emit peersUpdated();
}

void AbModel::refreshTab() {
  if (host_.dispatch) host_.dispatch(QStringLiteral("load_address_book_peers"));
}

QFuture<bool> AbModel::changePersonalHashPasswordAsync(const QString& id, const QString& hash) {
  Shared<bool> out;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  if (BaseAb* mine = book(kPersonalAbName)) {
    QPointer<BaseAb> guard(mine);
    step(mine->changePersonalHashPassword(id, hash), this, live,
         [this, out, guard, live](bool ok) {
           auto end = [this, out, ok] {
             saveCache();
             out.done(ok);
           };
           if (!guard) return end();
           step(guard->pullAb(true), this, live, end, [end](const std::exception&) { end(); });
         },
         [out](const std::exception&) { out.done(false); });
  } else if (BaseAb* legacy = book(kLegacyAbName)) {
    step(legacy->changePersonalHashPassword(id, hash), this, live,
         [this, out](bool ok) {
           saveCache();
           out.done(ok);
         },
         [out](const std::exception&) { out.done(false); });
  } else {
    saveCache();
    out.done(false);
  }
  return out.future();
}

// --- changes of the current book ---

template <class R>
QFuture<R> AbModel::afterChange(QFuture<R> op, std::function<void()> ownSteps) {
  Shared<R> out;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  step(op, this, live,
       [this, out, ownSteps, live](R held) {
         step(pullNonLegacyAfterChange(), this, live,
              [out, ownSteps, held] {
                ownSteps();
                out.done(held);
              },
              [out, ownSteps, held](const std::exception&) {
                ownSteps();
                out.done(held);
              });
       },
       [out](const std::exception&) { out.done(R{}); });
  return out.future();
}

QFuture<bool> AbModel::deleteTag(const QString& tag) {
  return afterChange(current().deleteTag(tag), [this] { saveCache(); });
}

QFuture<bool> AbModel::setTagColor(const QString& tag, QRgb color) {
  return afterChange(current().setTagColor(tag, color), [this] { saveCache(); });
}

QFuture<bool> AbModel::renameTag(const QString& from, const QString& to) {
  return afterChange(current().renameTag(from, to), [this, from, to] {
    // The selection follows the book as it now reads: a rename the server refused keeps
    // the old name, which would otherwise be selected under a name no tag has.
    const QStringList& tags = current().tags;
    if (tags.contains(from) || !tags.contains(to)) return saveCache();
    QStringList selected = current().selectedTags;
    for (QString& t : selected)
      if (t == from) t = to;
    setSelectedTags(selected);
    saveCache();
  });
}

QFuture<bool> AbModel::addTags(QStringList names) {
  names.removeAll(kUntagged);
  return afterChange(current().addTags(names, {}), [this] { saveCache(); });
}

QFuture<bool> AbModel::changeTagForPeers(const QStringList& ids, const QStringList& tags) {
  return afterChange(current().changeTagForPeers(ids, tags), [this] {
    current().notifyPeers();
    saveCache();
  });
}

QFuture<bool> AbModel::changeAliasAsync(const QString& id, const QString& alias) {
  return afterChange(current().changeAlias(id, alias), [this] {
    current().notifyPeers();
    saveCache();
  });
}

QFuture<bool> AbModel::changeNote(const QString& id, const QString& note) {
  return afterChange(current().changeNote(id, note), [this] { current().notifyPeers(); });
}

QFuture<bool> AbModel::deletePeersAsync(const QStringList& ids) {
  return afterChange(current().deletePeers(ids), [this, ids] {
    current().notifyPeers();
    refreshTab();
    saveCache();
    if (legacyMode.value() && current().isPersonal() && timers_) {
      const auto gen = generation_;
      checks_.push_back(timers_->single_shot(2000, [this, ids, gen] {
        if (gen != generation_ || !shouldSyncAb() || !host_.peerExists) return;
        // The ids in order, up to the first one the core still stores.
        auto rest = std::make_shared<QStringList>(ids);
        auto next = std::make_shared<std::function<void()>>();
        *next = [this, rest, weak_next = std::weak_ptr(next), gen] {
          // Held by the step waiting for a reply, not by itself: an ended chain goes.
          const auto next = weak_next.lock();
          if (rest->isEmpty()) return;
          step(host_.peerExists(rest->takeFirst()), this, [this, gen] { return gen == generation_; },
               [this, next](bool exists) {
                 if (!exists) return (*next)();
                 host_.toast(host_.translate(QStringLiteral("synced_peer_readded_tip")));
                 syncAllFromRecent = true;
               },
               [](const std::exception&) {});
        };
        (*next)();
      }));
    }
    callbackPeerUpdate();
  });
}

QFuture<std::optional<QString>> AbModel::addPeersTo(QList<QJsonObject> peers, const QString& name) {
  BaseAb* b = book(name);
  if (!b) return ready(std::optional<QString>(QStringLiteral("no such addressbook: ") + name));
  for (QJsonObject& p : peers) b->removeNonExistentTags(p);
  Shared<std::optional<QString>> out;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  step(b->addPeers(peers), this, live,
       [this, out, name, live](std::optional<QString> held) {
         auto end = [this, out, name, held] {
           if (name == currentNameValue.value()) refreshTab();
           syncAllFromRecent = true;
           saveCache();
           out.done(held);
         };
         step(pullNonLegacyAfterChange(name), this, live, end, [end](const std::exception&) { end(); });
       },
       [out](const std::exception& e) { out.done(errorText(e)); });
  return out.future();
}

QFuture<std::optional<QString>> AbModel::addIdToCurrent(const QString& id, const QString& alias,
                                                        const QString& password, const QStringList& tags,
                                                        const QString& note) {
  if (idContainByCurrent(id))
    return ready(std::optional<QString>(id + QStringLiteral(" already exists in address book ") + current().name()));
  QJsonObject m{{"id", id}, {"alias", alias}, {"tags", QJsonArray::fromStringList(tags)}};
  if (!password.isEmpty()) m.insert(QStringLiteral("password"), password);
  if (!note.isEmpty()) m.insert(QStringLiteral("note"), note);
  syncAllFromRecent = true;
  return addPeersTo({m}, currentNameValue.value());
}

QFuture<bool> AbModel::changeSharedPassword(const QString& name, const QString& id, const QString& password) {
  BaseAb* b = book(name);
  if (!b) return ready(false);
  Shared<bool> out;
  QPointer<BaseAb> guard(b);
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  step(b->changeSharedPassword(id, password), this, live,
       [this, out, guard, live](bool ok) {
         if (!guard) return out.done(ok);
         step(guard->pullAb(true), this, live, [out, ok] { out.done(ok); },
              [out, ok](const std::exception&) { out.done(ok); });
       },
       [out](const std::exception&) { out.done(false); });
  return out.future();
}

// --- the window's reading side ---

std::vector<Peer> AbModel::allPeers() const {
  std::vector<Peer> out;
  for (const auto& [n, b] : addressbooks) out.insert(out.end(), b->peers.begin(), b->peers.end());
  return out;
}

std::vector<std::pair<QString, QRgb>> AbModel::tagColors() const { return currentConst().tagColors; }

QString AbModel::defaultSharedPassword() const {
  const auto* ab = dynamic_cast<const Ab*>(&currentConst());
  if (!ab || ab->isPersonal()) return {};
  const QJsonValue info = ab->sharedProfile.info;
  if (!info.isObject()) return {};
  const QJsonValue p = info.toObject().value(QStringLiteral("password"));
  return p.isString() ? p.toString() : QString();
}

QStringList AbModel::writableBooks() const {
  QStringList out;
  for (const auto& [n, b] : addressbooks)
    if (b->canWrite()) out << n;
  return out;
}

bool AbModel::changeAlias(const QString& id, const QString& alias) {
  if (!current().canWrite()) return false;
  (void)changeAliasAsync(id, alias);
  return true;
}

bool AbModel::deletePeers(const QStringList& ids) {
  if (!current().canWrite()) return false;
  (void)deletePeersAsync(ids);
  return true;
}

bool AbModel::changePersonalHashPassword(const QString& id, const QString& hash) {
  if (!book(kPersonalAbName) && !book(kLegacyAbName)) return false;
  (void)changePersonalHashPasswordAsync(id, hash);
  return true;
}

// --- cache ---

QString AbModel::serializeCache() {
  QString entries = QStringLiteral("[");
  const QString current_name = current().name();
  for (const auto& [n, b] : addressbooks) {
    if (!b->isPersonal() && n != current_name) continue;
    const auto* ab = dynamic_cast<const Ab*>(b.get());
    QString peers = QStringLiteral("[");
    for (const Peer& p : b->peers) {
      if (peers.size() > 1) peers += QLatin1Char(',');
      peers += QString::fromStdString(toCustomJson(p, b->isPersonal()));
    }
    peers += QLatin1Char(']');
    Ordered colours;
    for (const auto& [t, c] : b->tagColors) colours.emplace_back(t, static_cast<qint64>(c));
    if (entries.size() > 1) entries += QLatin1Char(',');
    entries += QStringLiteral("{\"guid\":") + compact(QJsonValue(ab ? ab->sharedProfile.guid : QString())) +
               QStringLiteral(",\"name\":") + compact(QJsonValue(n)) + QStringLiteral(",\"tags\":") +
               compact(QJsonArray::fromStringList(b->tags)) + QStringLiteral(",\"peers\":") + peers +
               QStringLiteral(",\"tag_colors\":") + compact(QJsonValue(compact(colours))) + QLatin1Char('}');
  }
  return entries + QLatin1Char(']');
}

void AbModel::saveCache() {
  if (!host_.saveAb) return;
  const QString doc = QStringLiteral("{\"access_token\":") + compact(QJsonValue(tokenDigest(host_.accessToken()))) +
                      QStringLiteral(",\"ab_entries\":") + serializeCache() + QLatin1Char('}');
  bridge::when_done(host_.saveAb(doc), this, [] {},
                    [](const std::exception& e) { JVQ_DEBUG(kLogTarget, "ab save:{}", errorText(e).toStdString()); });
}

QFuture<void> AbModel::loadCache() {
  if (cacheLoadOnceFlag || current().abLoading.value() || !host_.loadAb) return ready();
  cacheLoadOnceFlag = true;
  const QString token = host_.accessToken();
  if (token.isEmpty()) return ready();
  Shared<void> out;
  const auto gen = generation_;
  step(host_.loadAb(), this, [this, gen] { return gen == generation_; },
       [this, out, token](const QString& text) {
         if (!current().abLoading.value()) {
           const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
           if (!o.isEmpty() && o.value(QStringLiteral("access_token")).toString() == tokenDigest(token)) {
             try {
               deserializeCache(o);
               legacyMode.set(book(kLegacyAbName) != nullptr);
               trySetCurrentToLast();
             } catch (const DecodeError& e) {
               JVQ_DEBUG(kLogTarget, "load ab cache: {}", e.forLog().toStdString());
             }
           } else if (!text.isEmpty()) {
             JVQ_DEBUG(kLogTarget, "load ab cache: not this account's cache");
           }
         }
         out.done();
       },
       [out](const std::exception& e) {
         JVQ_DEBUG(kLogTarget, "load ab cache: {}", errorText(e).toStdString());
         out.done();
       });
  return out.future();
}

void AbModel::deserializeCache(const QJsonObject& data) {
  // Not the generation-raising reset: a pull under way for this account goes on. The
  // stored cache stays until the next save replaces it, so a start whose pulls all fail
  // leaves the books for the start after it.
  for (std::size_t i = addressbooks.size(); i-- > 0;) dropBook(i);
  currentNameValue.set(QString());
  listPullError.set(QString());
  pulledOnce = false;
  listInitialized = false;
  const QJsonValue entries = data.value(QStringLiteral("ab_entries"));
  if (!entries.isArray()) return;
  for (const QJsonValue& v : entries.toArray()) {
    if (!v.isObject()) continue;
    const QJsonObject e = v.toObject();
    const QJsonValue name = e.value(QStringLiteral("name")), guid = e.value(QStringLiteral("guid"));
    std::unique_ptr<BaseAb> b;
    if (name.toString() == kLegacyAbName && name.isString()) {
      b = std::make_unique<LegacyAb>(*this);
    } else {
      if (name.isUndefined() || guid.isUndefined()) continue;
      if (!name.isString() || !guid.isString()) throw DecodeError{QStringLiteral("type error: a name or guid")};
      b = std::make_unique<Ab>(*this, AbProfile{guid.toString(), name.toString(), QString(), QJsonValue(), 1},
                               name.toString() == kPersonalAbName);
    }
    BaseAb* raw = b.get();
    putBook(name.toString(), std::move(b));
    const QJsonValue tags = e.value(QStringLiteral("tags"));
    if (tags.isArray())
      for (const QJsonValue& t : tags.toArray()) raw->tags << (t.isString() ? t.toString() : compact(t));
    const QJsonValue peers = e.value(QStringLiteral("peers"));
    if (peers.isArray())
      for (const QJsonValue& p : peers.toArray()) {
        if (!p.isObject()) throw DecodeError{QStringLiteral("type error: a peer must be an object")};
        auto peer = fromJson(compact(p.toObject()).toStdString());
        if (!peer) throw DecodeError{QString::fromStdString(peer.error().message)};
        raw->peers.push_back(std::move(*peer));
      }
    const QJsonValue colours = e.value(QStringLiteral("tag_colors"));
    if (colours.isString()) {
      const QJsonObject c = QJsonDocument::fromJson(colours.toString().toUtf8()).object();
      for (auto it = c.begin(); it != c.end(); ++it) {
        auto value = integer(it.value());
        if (!value) throw DecodeError{QStringLiteral("type error: a tag colour must be an integer")};
        raw->setColor(it.key(), static_cast<QRgb>(*value));
      }
    }
  }
  if (!entries.toArray().isEmpty()) callbackPeerUpdate();
}

// --- recent-session sync ---

bool AbModel::shouldSyncAb() {
  return host_.localOption && host_.localOption(QStringLiteral("sync-ab-with-recent-sessions")) == u"Y";
}

QFuture<void> AbModel::setShouldAsync(bool on) {
  const QString v = switchValue(on, host_.customClient && host_.customClient());
  Shared<void> out;
  auto done = [this, out] {
    syncAllFromRecent = true;
    timerCounter = 0;
    out.done();
  };
  if (!host_.setLocalOption) {
    done();
    return out.future();
  }
  bridge::when_done(host_.setLocalOption(QStringLiteral("sync-ab-with-recent-sessions"), v), this, done,
                    [done](const std::exception&) { done(); });
  return out.future();
}

void AbModel::timerTick() {
  const int taken = timerCounter++;
  if (taken % 6 != 0) return;
  if (host_.userName().isEmpty() || !listInitialized || !current().initialized || !current().canWrite()) return;
  (void)syncFromRecent();
}

QFuture<void> AbModel::syncFromRecent() {
  if (syncFromRecentLock) return ready();
  if (!shouldSyncAb() || !host_.recentPeersForAb) return ready();
  syncFromRecentLock = true;
  Shared<void> out;
  const auto gen = generation_;
  auto live = [this, gen] { return gen == generation_; };
  auto unlock = [this, out] {
    syncFromRecentLock = false;
    out.done();
  };
  auto with_filter = [this, live, unlock](const QStringList& filter, bool all) {
    if (!all && filter.isEmpty()) return unlock();
    step(host_.recentPeersForAb(compact(QJsonArray::fromStringList(filter))), this, live,
         [this, live, unlock](const QString& text) {
           std::vector<Peer> recent;
           for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array())
             if (v.isObject())
               if (auto p = fromJson(compact(v.toObject()).toStdString())) recent.push_back(std::move(*p));
           if (recent.empty()) return unlock();
           JVQ_DEBUG(kLogTarget, "sync from recent, len: {}", recent.size());
           BaseAb& b = current();
           if (!b.canWrite() || !b.initialized) return unlock();
           step(b.syncFromRecent(std::move(recent)), this, live, unlock, [unlock](const std::exception&) { unlock(); });
         },
         [unlock](const std::exception& e) {
           JVQ_DEBUG(kLogTarget, "getRecentPeers: {}", errorText(e).toStdString());
           unlock();
         });
  };
  if (syncAllFromRecent || !host_.newStoredPeers) {
    syncAllFromRecent = false;
    with_filter({}, true);
  } else {
    step(host_.newStoredPeers(), this, live,
         [with_filter](const QString& text) {
           QStringList filter;
           for (const QJsonValue& v : QJsonDocument::fromJson(text.toUtf8()).array()) filter << v.toString();
           with_filter(filter, false);
         },
         [unlock](const std::exception&) { unlock(); });
  }
  return out.future();
}

}  // namespace ui_peers

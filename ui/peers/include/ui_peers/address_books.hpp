#pragma once
// The account's address books on the API server: the book interface, the books of the
// current server API and the single book of a legacy server, and the model that lists
// them, picks the current one, keeps their cache in the core and brings recent sessions
// into the current book. Everything runs on the window's thread; a reply that comes back
// after the model was reset (a sign-out) changes nothing.
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui_core/shared_state.hpp"
#include "ui_core/timers.hpp"
#include "ui_models/http_service.hpp"
#include "ui_peers/books.hpp"
#include "ui_peers/peer.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

// A book's reply may be the whole book in one answer.
inline constexpr qsizetype kMaxBookReplyBytes = qsizetype{16} << 20;
// Paged lists stop here, whatever "total" says.
inline constexpr int kMaxPages = 1000;
inline constexpr int kPageSize = 100;

// What the books and groups need of their window: the API server, the signed-in
// account, the core's stores and the window's texts. The window fills it from its
// context (`makeAbHost`); tests fill it with fakes.
struct AbHost {
  // `path` (with its query) below the API server; a reply over `maxBytes` fails.
  std::function<QFuture<ui_models::HttpResponse>(const QString& path, ui_models::HttpMethod method,
                                                 ui_models::HttpHeaders headers, std::optional<QString> body,
                                                 qsizetype maxBytes)>
      send;
  std::function<QString()> accessToken;
  std::function<QString()> userName;
  std::function<QString()> networkError;
  std::function<bool()> abDisabled;
  std::function<bool()> groupDisabled;
  // Signs the user out with the books and groups; not waited for.
  std::function<void()> signOut;
  std::function<QString(const QString&)> translate;
  std::function<void(const QString&)> toast;
  std::function<QString(const QString&)> localOption;
  std::function<QString(const QString&)> localUiOption;
  std::function<QFuture<void>(const QString&, const QString&)> setLocalOption;
  std::function<bool()> customClient;
  std::function<QFuture<void>(const QString&)> saveAb, saveGroup;
  std::function<QFuture<QString>()> loadAb, loadGroup;
  std::function<QFuture<void>()> clearAb, clearGroup;
  std::function<QFuture<QString>()> newStoredPeers;
  std::function<QFuture<QString>(const QString& filter)> recentPeersForAb;
  std::function<QFuture<bool>(const QString& id)> peerExists;
  // Hands the global event {"name": name} to the window's handlers.
  std::function<void(const QString& name)> dispatch;
};

// The host of a window: its API server through `ui_models::apiRequest`, its user model,
// its core and its texts.
AbHost makeAbHost(ui_core::WindowContext& w);

// The cache's form of an access token: its SHA-256 in lower-case hex.
QString tokenDigest(const QString& token);

enum class ForcePullAb { listAndCurrent, current };
QString forcePullText(std::optional<ForcePullAb> force);

struct AbProfile {
  QString guid, name, owner;
  QJsonValue info;
  int rule = 0;
};

namespace ShareRule {
QString desc(int rule, const std::function<QString(const QString&)>& translate);
}

// The reply decoders of the books: the object or list of a body, else the error text.
// `text` is shown to the user and may quote a short reply; `log` names only the status and
// the fault, for the log, where the reply's body never goes.
struct DecodeError {
  explicit DecodeError(QString text, QString log = {}) : text(std::move(text)), log(std::move(log)) {}
  QString text;
  QString log;
  const QString& forLog() const { return log.isEmpty() ? text : log; }
};
QJsonObject jsonDecodeRespMap(const QString& body, int status);   // throws DecodeError
QJsonArray jsonDecodeRespList(const QString& body, int status);   // throws DecodeError
QString jsonDecodeActionResp(const ui_models::HttpResponse& r);
// An "error" value as text.
QString errorValueText(const QJsonValue& e);
// The object of a reply to a read: its "error" or a status other than 200 fails.
QJsonObject checkedObject(const ui_models::HttpResponse& r);

class AbModel;

inline const QString kPersonalAbName = QStringLiteral("My address book");
inline const QString kLegacyAbName = QStringLiteral("Legacy address book");

class BaseAb : public QObject {
  Q_OBJECT
 public:
  explicit BaseAb(AbModel& model);

  std::vector<Peer> peers;
  QStringList tags;
  // Tag name to ARGB, in the order the tags got their colours.
  std::vector<std::pair<QString, QRgb>> tagColors;
  QStringList selectedTags;
  ui_core::ObservableText pullError, pushError;
  ui_core::ObservableBool abLoading;
  bool pulling = false;
  bool initialized = false;

  virtual QString name() const = 0;
  bool isPersonal() const;
  virtual bool canWrite() const = 0;

  // Runs one pull at a time; never fails.
  QFuture<void> pullAb(bool quiet);
  virtual QFuture<bool> pullAbImpl(bool quiet) = 0;
  bool tagContainBy(const QString& tag) const { return tags.contains(tag); }
  // Keeps in the map's "tags" only tags this book knows.
  void removeNonExistentTags(QJsonObject& peer) const;
  std::optional<QRgb> colorOf(const QString& tag) const;
  void setColor(const QString& tag, QRgb color);
  QList<QRgb> colorValues() const;
  void notifyPeers() { emit peersChanged(); }

  virtual QFuture<std::optional<QString>> addPeers(QList<QJsonObject> peers) = 0;
  virtual QFuture<void> syncFromRecent(std::vector<Peer> recent) = 0;
  virtual QFuture<bool> changeAlias(const QString& id, const QString& alias) = 0;
  virtual QFuture<bool> changeNote(const QString& id, const QString& note) = 0;
  virtual QFuture<bool> changePersonalHashPassword(const QString& id, const QString& hash) = 0;
  virtual QFuture<bool> changeSharedPassword(const QString& id, const QString& password) = 0;
  virtual QFuture<bool> deletePeers(const QStringList& ids) = 0;
  virtual QFuture<bool> addTags(const QStringList& names, const std::vector<std::pair<QString, QRgb>>& colors) = 0;
  virtual QFuture<bool> renameTag(const QString& from, const QString& to) = 0;
  virtual QFuture<bool> setTagColor(const QString& tag, QRgb color) = 0;
  virtual QFuture<bool> changeTagForPeers(const QStringList& ids, const QStringList& tags) = 0;
  virtual QFuture<bool> deleteTag(const QString& tag) = 0;

  // Removed from the model (a reset or a list without it): late replies change nothing.
  void detach() { detached_ = true; }
  bool stale() const;

 signals:
  void peersChanged();

 protected:
  AbModel& model_;
  const std::uint64_t generation_;
  bool detached_ = false;
  // The error text of a failed read, with the 401 rule of the books.
  QString failText(const QString& error) const;
};

class DummyAb : public BaseAb {
  Q_OBJECT
 public:
  using BaseAb::BaseAb;
  QString name() const override { return NoBooks::kDummyName; }
  bool canWrite() const override { return false; }
  QFuture<bool> pullAbImpl(bool) override;
  QFuture<std::optional<QString>> addPeers(QList<QJsonObject>) override;
  QFuture<void> syncFromRecent(std::vector<Peer>) override;
  QFuture<bool> changeAlias(const QString&, const QString&) override;
  QFuture<bool> changeNote(const QString&, const QString&) override;
  QFuture<bool> changePersonalHashPassword(const QString&, const QString&) override;
  QFuture<bool> changeSharedPassword(const QString&, const QString&) override;
  QFuture<bool> deletePeers(const QStringList&) override;
  QFuture<bool> addTags(const QStringList&, const std::vector<std::pair<QString, QRgb>>&) override;
  QFuture<bool> renameTag(const QString&, const QString&) override;
  QFuture<bool> setTagColor(const QString&, QRgb) override;
  QFuture<bool> changeTagForPeers(const QStringList&, const QStringList&) override;
  QFuture<bool> deleteTag(const QString&) override;
};

// A book of the current server API: every change is its own request.
class Ab : public BaseAb {
  Q_OBJECT
 public:
  Ab(AbModel& model, AbProfile profile, bool personal);
  AbProfile sharedProfile;
  const bool personal;

  QString name() const override { return personal ? kPersonalAbName : sharedProfile.name; }
  bool canWrite() const override { return personal || sharedProfile.rule == 2 || sharedProfile.rule == 3; }
  void setSharedProfile(AbProfile profile) { sharedProfile = std::move(profile); }

  QFuture<bool> pullAbImpl(bool quiet) override;
  QFuture<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
  QFuture<void> syncFromRecent(std::vector<Peer> recent) override;
  QFuture<bool> changeAlias(const QString& id, const QString& alias) override;
  QFuture<bool> changeNote(const QString& id, const QString& note) override;
  QFuture<bool> changePersonalHashPassword(const QString& id, const QString& hash) override;
  QFuture<bool> changeSharedPassword(const QString& id, const QString& password) override;
  QFuture<bool> deletePeers(const QStringList& ids) override;
  QFuture<bool> addTags(const QStringList& names, const std::vector<std::pair<QString, QRgb>>& colors) override;
  QFuture<bool> renameTag(const QString& from, const QString& to) override;
  QFuture<bool> setTagColor(const QString& tag, QRgb color) override;
  QFuture<bool> changeTagForPeers(const QStringList& ids, const QStringList& tags) override;
  QFuture<bool> deleteTag(const QString& tag) override;

 private:
  struct Fetch;
  QFuture<bool> fetchPeers(std::shared_ptr<std::vector<Peer>> out, bool quiet, std::shared_ptr<int> status);
  QFuture<bool> fetchTags(std::shared_ptr<std::vector<std::pair<QString, QRgb>>> out, bool quiet,
                          std::shared_ptr<int> status);
  // One write: true on success; a server error is toasted, a transport error logged.
  QFuture<bool> write(const QString& path, ui_models::HttpMethod method, const QString& body, const char* logPrefix);
  QFuture<bool> writeEach(const QString& path, ui_models::HttpMethod method, QStringList bodies, const char* logPrefix);
  QString path(const char* prefix) const { return QString::fromLatin1(prefix) + sharedProfile.guid; }
};

// The single book of a legacy server, read and written as a whole.
class LegacyAb : public BaseAb {
  Q_OBJECT
 public:
  using BaseAb::BaseAb;
  QString name() const override { return kLegacyAbName; }
  bool canWrite() const override { return true; }

  QFuture<bool> pullAbImpl(bool quiet) override;
  // Refused until a pull read the book: a push after a failed pull would replace the
  // server's book with a partial one. One push at a time; one asked for meanwhile runs
  // once after it, with the lists as they are then.
  QFuture<bool> pushAb(bool toastIfFail = true, bool toastIfSucc = true);
  QFuture<std::optional<QString>> addPeers(QList<QJsonObject> peers) override;
  QFuture<void> syncFromRecent(std::vector<Peer> recent) override;
  QFuture<bool> changeAlias(const QString& id, const QString& alias) override;
  QFuture<bool> changeNote(const QString&, const QString&) override;
  QFuture<bool> changePersonalHashPassword(const QString& id, const QString& hash) override;
  QFuture<bool> changeSharedPassword(const QString&, const QString&) override;
  QFuture<bool> deletePeers(const QStringList& ids) override;
  QFuture<bool> addTags(const QStringList& names, const std::vector<std::pair<QString, QRgb>>& colors) override;
  QFuture<bool> renameTag(const QString& from, const QString& to) override;
  QFuture<bool> setTagColor(const QString& tag, QRgb color) override;
  QFuture<bool> changeTagForPeers(const QStringList& ids, const QStringList& tags) override;
  QFuture<bool> deleteTag(const QString& tag) override;

  QString serialize();
  void deserialize(const QJsonObject& book);
  // True once a pull read the whole book since it was made.
  bool pulledOk() const { return pulled_ok_; }

 private:
  void giveColors();
  QFuture<bool> startPush(bool toastIfFail, bool toastIfSucc);
  bool pulled_ok_ = false;
  bool pushing_ = false;
  struct Queued;
  std::shared_ptr<Queued> queued_;
};

class GroupModel;

class AbModel : public AbAccess {
  Q_OBJECT
 public:
  // `timers` null: no sync timer (windows other than the main one).
  AbModel(AbHost host, ui_core::TimerFactory* timers, GroupModel* groups = nullptr);
  ~AbModel() override;

  AbHost& host() { return host_; }
  GroupModel* groups() { return groups_; }
  std::uint64_t generation() const { return generation_; }

  // Books in insertion order.
  std::vector<std::pair<QString, std::unique_ptr<BaseAb>>> addressbooks;
  ui_core::ObservableText currentNameValue;
  ui_core::ObservableText listPullError;
  ui_core::ObservableBool legacyMode;
  ui_core::ObservableBool sortTags, filterByIntersection;
  std::optional<QString> personalAbGuid;
  int maxPeerOneAb = 0;
  bool syncAllFromRecent = true;
  bool syncFromRecentLock = false;
  int timerCounter = 0;
  bool cacheLoadOnceFlag = false;
  bool pulledOnce = false;
  bool listInitialized = false;
  bool pullingAb = false;

  BaseAb& current();
  BaseAb* book(const QString& name);
  QStringList addressBookNames() const;

  QFuture<void> pullAb(std::optional<ForcePullAb> force);
  QFuture<void> setCurrentName(const QString& name);
  void trySetCurrentToLast();
  QFuture<void> pullNonLegacyAfterChange(std::optional<QString> name = std::nullopt);
  QFuture<void> reset();
  QString abPullError();
  void clearPullErrors();
  QFuture<bool> changePersonalHashPasswordAsync(const QString& id, const QString& hash);

  // The changes of the current book, each with what follows it.
  QFuture<std::optional<QString>> addIdToCurrent(const QString& id, const QString& alias, const QString& password,
                                                 const QStringList& tags, const QString& note);
  QFuture<std::optional<QString>> addPeersTo(QList<QJsonObject> peers, const QString& name);
  QFuture<bool> changeAliasAsync(const QString& id, const QString& alias);
  QFuture<bool> changeNote(const QString& id, const QString& note);
  QFuture<bool> changeSharedPassword(const QString& book, const QString& id, const QString& password);
  QFuture<bool> changeTagForPeers(const QStringList& ids, const QStringList& tags);
  QFuture<bool> deletePeersAsync(const QStringList& ids);
  QFuture<bool> addTags(QStringList names);
  QFuture<bool> renameTag(const QString& from, const QString& to);
  QFuture<bool> setTagColor(const QString& tag, QRgb color);
  QFuture<bool> deleteTag(const QString& tag);

  // Cache and recent-session sync.
  void saveCache();
  QString serializeCache();
  QFuture<void> loadCache();
  void deserializeCache(const QJsonObject& data);
  bool shouldSyncAb();
  QFuture<void> setShouldAsync(bool on);
  void timerTick();
  QFuture<void> syncFromRecent();

  void addPeerUpdateListener(std::function<void()> callback) { listener_ = std::move(callback); }
  void removePeerUpdateListener() { listener_ = nullptr; }
  void callbackPeerUpdate();
  void refreshTab();

  // The window's reading side.
  QString currentName() const override { return currentNameValue.value(); }
  std::vector<Peer>* currentPeers() override { return &current().peers; }
  std::vector<Peer> allPeers() const override;
  std::vector<std::pair<QString, QRgb>> tagColors() const override;
  QString defaultSharedPassword() const override;
  QStringList writableBooks() const override;
  // Started when the current book may be changed; the outcome follows in the lists.
  bool changeAlias(const QString& id, const QString& alias) override;
  bool deletePeers(const QStringList& ids) override;
  bool changePersonalHashPassword(const QString& id, const QString& hash) override;

  // What an address-book card reads of the books.
  // The names of the books that have a peer with this ID, in the books' order.
  QStringList idExistIn(const QString& id) const;
  // The current book's first peer with this ID, or null.
  const Peer* find(const QString& id);
  // That peer's note and tags; empty when the current book has no such peer.
  QString getPeerNote(const QString& id);
  QStringList getPeerTags(const QString& id);

  // --- What the address-book page and its dialogs read and set of the current book ---
  // "My address book" and "Legacy address book" translated; a shared book's own name.
  QString translatedName(const QString& name) const;
  bool currentAbLoading() { return current().abLoading.value(); }
  // Neither peers nor tags.
  bool currentAbEmpty() { return current().peers.empty() && current().tags.isEmpty(); }
  ui_core::ObservableText& currentAbPushError() { return current().pushError; }
  QStringList addressBooksCanWrite() const { return writableBooks(); }
  bool idContainByCurrent(const QString& id);
  // Only a book of the current server API with a limit can be full; toasts when it is.
  bool isCurrentAbFull();
  const QStringList& selectedTags() { return current().selectedTags; }
  void setSelectedTags(const QStringList& tags);
  void unsetSelectedTags() { setSelectedTags({}); }
  // What a switch of the address book stores: "Y" when on; off, "N" for a custom client
  // and the empty text (the default) otherwise.
  static QString switchValue(bool on, bool customClient);

 signals:
  // The current book's tag selection changed.
  void selectedTagsChanged();
  // --- end of the page's reads ---

 private:
  friend class BaseAb;
  QFuture<void> pullImpl(std::optional<ForcePullAb> force, bool quiet);
  QFuture<bool> listRequest(const QString& path, bool quiet, std::function<void(const QJsonObject&)> onOk,
                            std::function<bool()> on404, const char* logPrefix);
  QFuture<bool> getSharedAbProfiles(std::shared_ptr<std::vector<AbProfile>> profiles, bool quiet);
  void setListPullError(const QString& error, bool quiet, std::optional<int> status);
  void putBook(const QString& name, std::unique_ptr<BaseAb> book);
  void dropBook(std::size_t index);
  template <class R>
  QFuture<R> afterChange(QFuture<R> op, std::function<void()> ownSteps);
  const BaseAb& currentConst() const;

  AbHost host_;
  GroupModel* groups_;
  std::unique_ptr<DummyAb> dummy_;
  std::uint64_t generation_ = 0;
  std::function<void()> listener_;
  std::unique_ptr<ui_core::Timer> timer_;
  ui_core::TimerFactory* timers_;
  std::vector<std::unique_ptr<ui_core::Timer>> checks_;
  // Books dropped and not yet deleted: they go with the model at the latest.
  std::vector<QPointer<BaseAb>> dropped_;
};

}  // namespace ui_peers

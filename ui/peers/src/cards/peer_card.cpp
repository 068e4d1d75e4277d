#include "ui_peers/peer_card.hpp"

#include <QPromise>
#include <QQuickItem>

#include "bridge/call.hpp"
#include "cards/await_done.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/rules.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/window_context.hpp"
#include "ui_peers/peer_visual.hpp"
#include "ui_remote/menu_entry_button.hpp"
#include "ui_remote/menu_entry_divider.hpp"
#include "ui_remote/menu_entry_switch.hpp"
#include "ui_remote/show_menu.hpp"

namespace ui_peers {

using cards::await_done;

namespace {

// The address-book card's menu: the connections, then what the current book lets its
// user change (W: writable; P: the account's own book).
std::vector<CardEntry> book_menu_entries(const CardFacts& f) {
  using E = CardEntry;
  std::vector<E> out{E::connect, E::transferFile, E::viewCamera, E::terminal};
  if (f.platform == QLatin1String("Windows")) out.push_back(E::terminalAdmin);
  if (f.platform != QLatin1String("Android")) out.push_back(E::tcpTunneling);
  out.push_back(E::alwaysRelay);
  const bool w = f.bookWritable, p = f.bookPersonal;
  if (w) {
    out.push_back(E::divider);
    out.push_back(E::rename);
  }
  if (w && p && f.savedPassword) out.push_back(E::forgetPassword);
  if (w && !p) out.push_back(E::sharedPassword);
  if (w && f.bookHasTags) out.push_back(E::editTag);
  if (w) out.push_back(E::editNote);
  if (f.otherWritableBook) out.push_back(E::addToAb);
  out.push_back(E::existIn);
  if (w) {
    out.push_back(E::divider);
    out.push_back(E::remove);
  }
  return out;
}

}  // namespace

std::vector<CardEntry> menu_entries(PeerTabIndex kind, const CardFacts& f) {
  using E = CardEntry;
  if (kind == PeerTabIndex::ab) return book_menu_entries(f);
  const bool group = kind == PeerTabIndex::group;
  const bool lan = kind == PeerTabIndex::lan;
  const bool stored = kind == PeerTabIndex::recent || kind == PeerTabIndex::fav;
  std::vector<E> out{E::connect, E::transferFile, E::viewCamera, E::terminal};
  if (f.platform == QLatin1String("Windows")) out.push_back(E::terminalAdmin);
  if (f.platform != QLatin1String("Android")) out.push_back(E::tcpTunneling);
  out.push_back(E::alwaysRelay);
  if (stored) out.push_back(E::divider);
  if (lan) out.push_back(E::wol);
  if (stored) out.push_back(E::rename);
  if (stored && f.savedPassword) out.push_back(E::forgetPassword);
  if (kind == PeerTabIndex::fav) out.push_back(E::removeFav);
  else if (!group) out.push_back(f.favourite ? E::removeFav : E::addFav);
  if (f.signedIn) out.push_back(E::addToAb);
  if (!group) {
    out.push_back(E::divider);
    out.push_back(E::remove);
  }
  return out;
}

QString card_entry_title(CardEntry e, const Peer& peer, const std::function<QString(const QString&)>& tr) {
  static const QString beta = QStringLiteral(" (beta)");
  switch (e) {
    case CardEntry::connect:
      return peer.alias.isEmpty() ? tr(QStringLiteral("Connect")) : tr(QStringLiteral("Connect")) + ' ' + peer.id;
    case CardEntry::transferFile: return tr(QStringLiteral("Transfer file"));
    case CardEntry::viewCamera: return tr(QStringLiteral("View camera"));
    case CardEntry::terminal: return tr(QStringLiteral("Terminal")) + beta;
    case CardEntry::terminalAdmin: return tr(QStringLiteral("Terminal (Run as administrator)")) + beta;
    case CardEntry::tcpTunneling: return tr(QStringLiteral("TCP tunneling"));
    case CardEntry::alwaysRelay: return tr(QStringLiteral("Always connect via relay"));
    case CardEntry::divider: return {};
    case CardEntry::wol: return tr(QStringLiteral("WOL"));
    case CardEntry::rename: return tr(QStringLiteral("Rename"));
    case CardEntry::forgetPassword: return tr(QStringLiteral("Forget Password"));
    case CardEntry::sharedPassword:
      return tr(peer.password.isEmpty() ? QStringLiteral("Set shared password") : QStringLiteral("Change Password"));
    case CardEntry::editTag: return tr(QStringLiteral("Edit Tag"));
    case CardEntry::editNote: return tr(QStringLiteral("Edit note"));
    case CardEntry::existIn: return tr(QStringLiteral("Exist in"));
    case CardEntry::addFav: return tr(QStringLiteral("Add to Favorites"));
    case CardEntry::removeFav: return tr(QStringLiteral("Remove from Favorites"));
    case CardEntry::addToAb: return tr(QStringLiteral("Add to address book"));
    case CardEntry::remove: return tr(QStringLiteral("Delete"));
  }
  return {};
}

ui_core::ConnectArgs connectArgsInPeerTab(const Peer& peer, PeerTabIndex tab, const AbAccess& books,
                                          const SessionKind& kind) {
  ui_core::ConnectArgs a;
  a.id = peer.id;
  a.isFileTransfer = kind.isFileTransfer;
  a.isViewCamera = kind.isViewCamera;
  a.isTcpTunneling = kind.isTcpTunneling;
  a.isTerminal = kind.isTerminal;
  if (kind.isTerminalAdmin) a.isTerminalAdmin = true;
  QString password;
  bool shared = false;
  if (tab == PeerTabIndex::ab && !books.currentIsPersonal()) {
    password = peer.password.isEmpty() ? books.defaultSharedPassword() : peer.password;
    shared = !password.isEmpty();
  }
  a.password = password;
  a.isSharedPassword = shared;
  return a;
}

// --- FavouritesEditor ---

struct FavouritesEditor::Job {
  QPointer<ui_core::WindowContext> w;
  Change change;
  QPromise<bool> promise;
  bool done = false;
  QMetaObject::Connection gone;
};

FavouritesEditor& FavouritesEditor::instance() {
  static FavouritesEditor editor;
  return editor;
}

QFuture<bool> FavouritesEditor::edit(ui_core::WindowContext& w, Change change) {
  auto job = std::make_shared<Job>();
  job->w = &w;
  job->change = std::move(change);
  job->promise.start();
  QFuture<bool> out = job->promise.future();
  queue_.push_back(std::move(job));
  if (!running_) next();
  return out;
}

QFuture<bool> FavouritesEditor::add(ui_core::WindowContext& w, const QString& id) {
  return edit(w, [id](QStringList& favs) {
    if (favs.contains(id)) return false;
    favs << id;
    return true;
  });
}

QFuture<bool> FavouritesEditor::remove(ui_core::WindowContext& w, const QString& id) {
  return edit(w, [id](QStringList& favs) { return favs.removeAll(id) > 0; });
}

void FavouritesEditor::next() {
  if (queue_.empty()) {
    running_ = false;
    return;
  }
  running_ = true;
  std::shared_ptr<Job> job = queue_.front();
  auto fail = [this, job](const std::exception& e) {
    if (job->done) return;
    job->promise.setException(std::make_exception_ptr(std::runtime_error(e.what())));
    finish(job);
  };
  auto succeed = [this, job](bool stored) {
    if (job->done) return;
    job->promise.addResult(stored);
    finish(job);
  };
  bridge::CorvellaImpl* impl = job->w ? job->w->ffi().impl() : nullptr;
  if (!impl) return fail(std::runtime_error("the window is gone"));
  // A window that closes takes its pending answers with it: its change ends there.
  job->gone = connect(job->w, &QObject::destroyed, this, [fail] { fail(std::runtime_error("the window is gone")); });
  await_done([&] { return impl->mainGetFav(); }, this,
      [job, fail, succeed](const bridge::TextList& got) {
        QStringList favs;
        try {
          for (std::size_t i = 0; i < got.size(); ++i) favs << got.at(i);
        } catch (const std::exception& e) {
          return fail(e);
        }
        if (job->done) return;
        if (!job->change(favs)) return succeed(false);
        bridge::CorvellaImpl* now = job->w ? job->w->ffi().impl() : nullptr;
        if (!now) return fail(std::runtime_error("the window is gone"));
        await_done([&] { return now->mainStoreFav(favs); }, job->w.data(), [succeed] { succeed(true); }, fail);
      },
      fail);
}

void FavouritesEditor::finish(const std::shared_ptr<Job>& job) {
  job->done = true;
  disconnect(job->gone);
  job->promise.finish();
  if (!queue_.empty() && queue_.front() == job) queue_.pop_front();
  next();
}

// --- PeerCardModel ---

PeerCardModel::PeerCardModel(ui_core::WindowContext& w, AbAccess& books, Hooks hooks, Peer peer, PeerTabIndex tab)
    : w_(&w), books_(books), hooks_(std::move(hooks)), peer_(std::move(peer)), tab_(tab) {
  connect(&w.theme(), &ui_core::Theme::changed, this, &PeerCardModel::changed);
}

void PeerCardModel::setPeer(Peer peer) {
  peer_ = std::move(peer);
  emit changed();
}

QString PeerCardModel::name() const { return peer_.alias.isEmpty() ? ui_core::format_id(peer_.id) : peer_.alias; }

QString PeerCardModel::hostLine() const {
  if (hooks_.hideUserName && hooks_.hideUserName()) return peer_.hostname;
  const bool both = !peer_.username.isEmpty() && !peer_.hostname.isEmpty();
  return peer_.username + (both ? QStringLiteral("@") : QString()) + peer_.hostname;
}

QString PeerCardModel::tagTooltip() const {
  if (peer_.tags.isEmpty() || !w_) return {};
  return w_->translate(QStringLiteral("Tags")) + QStringLiteral(": ") + peer_.tags.join(QStringLiteral(", "));
}

QList<QColor> PeerCardModel::tagColors() const {
  QList<QColor> out;
  for (qsizetype i = 0; i < peer_.tags.size() && i < kMaxTagMarks; ++i)
    out << QColor::fromRgba(books_.getCurrentAbTagColor(peer_.tags[i]));
  return out;
}

QString PeerCardModel::note() const {
  return tab_ == PeerTabIndex::ab || tab_ == PeerTabIndex::group ? peer_.note : QString();
}

bool PeerCardModel::keyMark() const {
  const int current = hooks_.currentTab ? hooks_.currentTab() : -1;
  return current == static_cast<int>(PeerTabIndex::ab) && !books_.currentIsPersonal() && !peer_.password.isEmpty();
}

QString PeerCardModel::onlineTooltip() const {
  if (!w_) return {};
  return w_->translate(peer_.online ? QStringLiteral("Online") : QStringLiteral("Offline"));
}

QString PeerCardModel::badge() const {
  const std::int64_t secs = hooks_.sessionSecs ? hooks_.sessionSecs(peer_.id) : -1;
  return secs < 0 ? QString() : ui_core::format_duration_to_time(secs);
}

QColor PeerCardModel::platformColor() const {
  return QColor::fromRgba(ui_core::str2color(peer_.id + peer_.platform, 127));
}

QVariantMap PeerCardModel::visual() const {
  return VqkPeerVisual::forPlatform(peer_.platform).forQml(w_ && w_->theme().dark());
}

QString PeerCardModel::lt(const char* zh, const char* en) {
  return w_ ? w_->lt(QString::fromUtf8(zh), QString::fromUtf8(en)) : QString::fromUtf8(en);
}

void PeerCardModel::failed() {
  if (!w_) return;
  if (hooks_.toast) hooks_.toast(w_->translate(QStringLiteral("Failed")));
  (void)reload();
}

QFuture<void> PeerCardModel::reload() {
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  if (!impl) return QtFuture::makeReadyFuture();
  try {
    switch (tab_) {
      case PeerTabIndex::recent: return impl->mainLoadRecentPeers();
      case PeerTabIndex::fav: return impl->mainLoadFavPeers();
      case PeerTabIndex::lan: return impl->mainLoadLanPeers();
      case PeerTabIndex::ab:
      case PeerTabIndex::group: break;
    }
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "reloading the peers failed: {}", e.what());
  }
  return QtFuture::makeReadyFuture();
}

QFuture<CardFacts> PeerCardModel::facts() {
  auto promise = std::make_shared<QPromise<CardFacts>>();
  promise->start();
  QFuture<CardFacts> out = promise->future();
  auto facts = std::make_shared<CardFacts>();
  facts->platform = peer_.platform;
  facts->signedIn = hooks_.userName && !hooks_.userName().isEmpty();
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  auto give = [promise, facts] {
    promise->addResult(*facts);
    promise->finish();
  };
  auto fail = [promise](const std::exception& e) {
    promise->setException(std::make_exception_ptr(std::runtime_error(e.what())));
    promise->finish();
  };
  if (!impl) {
    give();
    return out;
  }
  const QString id = peer_.id;
  await_done([&] { return impl->mainGetFav(); }, this,
      [this, id, facts, give, fail](const bridge::TextList& favs) {
        try {
          for (std::size_t i = 0; i < favs.size(); ++i)
            if (favs.at(i) == id) facts->favourite = true;
        } catch (const std::exception& e) {
          return fail(e);
        }
        bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
        if (!impl) return give();
        await_done([&] { return impl->mainPeerHasPassword(id); }, this,
            [facts, give](bool has) {
              facts->savedPassword = has;
              give();
            },
            fail);
      },
      fail);
  return out;
}

void PeerCardModel::showMenu(QQuickItem* context, QPointF at) {
  if (!context || !w_) return;
  QPointer<QQuickItem> item(context);
  await_done([&] { return facts(); }, this,
      [this, item, at](const CardFacts& f) {
        if (!item || !w_) return;
        const bool product = w_->product();
        auto tr = [this](const QString& t) { return w_->translate(t); };
        ui_remote::MenuEntries entries;
        QPointer<PeerCardModel> self(this);
        ui_remote::MenuEntryBase::Options dismiss;
        dismiss.dismissOnClicked = true;
        for (CardEntry e : menu_entries(tab_, f)) {
          if (e == CardEntry::divider) {
            entries.push_back(std::make_shared<ui_remote::MenuEntryDivider>());
          } else if (e == CardEntry::alwaysRelay) {
            entries.push_back(std::make_shared<ui_remote::MenuEntrySwitch>(
                [self] { return self ? self->isForceAlwaysRelay() : QtFuture::makeReadyFuture(false); },
                [self](bool on) {
                  if (self) self->setAlwaysRelay(on);
                  return QtFuture::makeReadyFuture();
                },
                card_entry_title(e, peer_, tr), dismiss));
          } else {
            ui_remote::MenuButtonOptions button;
            button.destructive = product && e == CardEntry::remove;
            entries.push_back(ui_remote::MenuEntryButton::text(
                card_entry_title(e, peer_, tr),
                [self, e] {
                  if (self) self->run(e);
                },
                dismiss, button));
          }
        }
        ui_remote::MenuConfig config;
        config.product = product;
        (void)ui_remote::showMenuAt(*item, entries, config, at);
      },
      [](const std::exception& e) { JVQ_WARN(kLogTarget, "peer menu failed: {}", e.what()); });
}

void PeerCardModel::connectDefault() {
  if (hooks_.multiSelectionMode && hooks_.multiSelectionMode()) return;
  run(CardEntry::connect);
}

QFuture<void> PeerCardModel::connectInPeerTab(const SessionKind& kind) {
  if (!hooks_.connect) return QtFuture::makeReadyFuture();
  const ui_core::ConnectArgs args = connectArgsInPeerTab(peer_, tab_, books_, kind);
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  if (tab_ != PeerTabIndex::ab || peer_.alias.isEmpty() || !impl) return hooks_.connect(args);
  // The book's alias becomes the core's when the core has none.
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> out = promise->future();
  auto go = [this, args, promise] {
    if (hooks_.connect) (void)hooks_.connect(args);
    promise->finish();
  };
  auto stop = [promise](const std::exception&) { promise->finish(); };
  const QString id = peer_.id, alias = peer_.alias;
  await_done([&] { return impl->mainGetPeerOption(id, QStringLiteral("alias")); }, this,
      [this, id, alias, go, stop](const QString& core_alias) {
        bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
        if (!core_alias.isEmpty() || !impl) return go();
        await_done([&] { return impl->mainSetPeerAlias(id, alias); }, this, go, stop);
      },
      stop);
  return out;
}

QFuture<bool> PeerCardModel::isForceAlwaysRelay() {
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  if (!impl) return QtFuture::makeReadyFuture(false);
  QFuture<QString> value;
  try {
    value = impl->mainGetPeerOption(peer_.id, QStringLiteral("force-always-relay"));
  } catch (const std::exception&) {
    return QtFuture::makeReadyFuture(false);
  }
  return value.then(QtFuture::Launch::Sync,
            [](const QString& v) { return ui_core::option2bool(QStringLiteral("force-always-relay"), v); });
}

void PeerCardModel::setAlwaysRelay(bool on) {
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  if (!impl) return;
  const QString key = QStringLiteral("force-always-relay");
  await_done([&] { return impl->mainSetPeerOption(peer_.id, key, ui_core::bool2option(key, on, w_->isCustomClient())); }, this,
      [this] {
        if (hooks_.toast) hooks_.toast(lt("已更新连接方式", "Connection mode updated"));
      },
      [this](const std::exception&) { failed(); });
}

void PeerCardModel::run(CardEntry e) {
  if (!w_) return;
  bridge::CorvellaImpl* impl = w_->ffi().impl();
  auto on_error = [this](const std::exception&) { failed(); };
  switch (e) {
    case CardEntry::connect: (void)connectInPeerTab({}); return;
    case CardEntry::transferFile: (void)connectInPeerTab({.isFileTransfer = true}); return;
    case CardEntry::viewCamera: (void)connectInPeerTab({.isViewCamera = true}); return;
    case CardEntry::terminal: (void)connectInPeerTab({.isTerminal = true}); return;
    case CardEntry::terminalAdmin: (void)connectInPeerTab({.isTerminal = true, .isTerminalAdmin = true}); return;
    case CardEntry::tcpTunneling: (void)connectInPeerTab({.isTcpTunneling = true}); return;
    case CardEntry::alwaysRelay:
    case CardEntry::divider: return;
    case CardEntry::wol:
      if (impl) await_done([&] { return impl->mainWol(peer_.id); }, this, [] {}, on_error);
      return;
    case CardEntry::rename: return rename();
    case CardEntry::forgetPassword: return forgetPassword();
    case CardEntry::addFav: return addFavourite();
    case CardEntry::removeFav: return removeFavourite();
    case CardEntry::addToAb:
      if (hooks_.addPeersToAbDialog) {
        hooks_.addPeersToAbDialog({peer_});
      } else {
        // No book takes peers until the account's books are pulled.
        JVQ_DEBUG(kLogTarget, "no address book to add peers to, should not happen");
      }
      return;
    case CardEntry::remove: return removePeer();
    // The address-book card's own.
    case CardEntry::sharedPassword:
    case CardEntry::editTag:
    case CardEntry::editNote:
    case CardEntry::existIn: return;
  }
}

QFuture<QString> PeerCardModel::getAlias(const QString& id) {
  bridge::CorvellaImpl* impl = w_ ? w_->ffi().impl() : nullptr;
  if (!impl) return QtFuture::makeExceptionalFuture<QString>(std::make_exception_ptr(std::runtime_error("no core")));
  return impl->mainGetPeerOption(id, QStringLiteral("alias"));
}

void PeerCardModel::rename() {
  if (!w_->ffi().impl()) return;
  const QString id = peer_.id;
  await_done([&] { return getAlias(id); }, this,
      [this, id](const QString& old_alias) {
        QPointer<PeerCardModel> self(this);
        (void)ui_core::renameDialog(*w_, old_alias, [self, id, old_alias](const QString& name) {
          if (!self || !self->w_ || name == old_alias) return;
          bridge::CorvellaImpl* impl = self->w_->ffi().impl();
          if (!impl) return;
          if (self->tab_ == PeerTabIndex::ab) {
            self->books_.changeAlias(id, name);
            await_done([&] { return impl->mainSetPeerAlias(id, name); }, self.data(), [] {},
                              [self](const std::exception&) { self->failed(); });
            return;
          }
          await_done([&] { return impl->mainSetPeerAlias(id, name); }, self.data(),
              [self] {
                if (self->hooks_.toast) self->hooks_.toast(self->lt("已重命名", "Renamed"));
                (void)self->reload();
              },
              [self](const std::exception&) { self->failed(); });
        });
      },
      [this](const std::exception&) { failed(); });
}

void PeerCardModel::forgetPassword() {
  bridge::CorvellaImpl* impl = w_->ffi().impl();
  if (!impl) return;
  const bool cleared = books_.changePersonalHashPassword(peer_.id, QString());
  await_done([&] { return impl->mainForgetPassword(peer_.id); }, this,
      [this, cleared] {
        if (cleared) {
          if (hooks_.toast) hooks_.toast(lt("已清除保存的密码", "Saved password cleared"));
        } else if (tab_ == PeerTabIndex::ab && hooks_.toast) {
          hooks_.toast(w_->translate(QStringLiteral("Failed")));
        }
      },
      [this](const std::exception&) { failed(); });
}

void PeerCardModel::addFavourite() {
  await_done([&] { return FavouritesEditor::instance().add(*w_, peer_.id); }, this,
      [this](bool) {
        if (hooks_.toast) hooks_.toast(lt("已加入收藏", "Added to favorites"));
      },
      [this](const std::exception&) { failed(); });
}

void PeerCardModel::removeFavourite() {
  await_done([&] { return FavouritesEditor::instance().remove(*w_, peer_.id); }, this,
      [this](bool removed) {
        if (hooks_.toast) hooks_.toast(lt("已从收藏移除", "Removed from favorites"));
        if (removed && tab_ == PeerTabIndex::fav) (void)reload();
      },
      [this](const std::exception&) { failed(); });
}

void PeerCardModel::removePeer() {
  const QString title = w_->translate(QStringLiteral("Delete")) + QStringLiteral(" \"") + name() +
                        QStringLiteral("\"?");
  QPointer<PeerCardModel> self(this);
  (void)ui_core::deleteConfirmDialog(
      *w_, [self]() -> QFuture<void> { return self ? self->deletePeer() : QtFuture::makeReadyFuture(); }, title);
}

namespace {

// The end of a piece of work: its last step completes the future, and so does the last
// step letting go unfinished (its card went). Never cancelled, so a dialog waiting on it
// always closes.
struct Settle {
  QPromise<void> promise;
  bool finished = false;
  Settle() { promise.start(); }
  ~Settle() { finish(); }
  void finish() {
    if (finished) return;
    finished = true;
    promise.finish();
  }
};

}  // namespace

QFuture<void> PeerCardModel::deletePeer() {
  if (!w_) return QtFuture::makeReadyFuture();
  bridge::CorvellaImpl* impl = w_->ffi().impl();
  auto settle = std::make_shared<Settle>();
  QFuture<void> out = settle->promise.future();
  QPointer<PeerCardModel> self(this);
  const QString id = peer_.id;
  auto done = [self, settle] {
    if (self && self->hooks_.toast) self->hooks_.toast(self->lt("已移除", "Removed"));
    settle->finish();
  };
  auto on_error = [self, settle](const std::exception&) {
    if (self) self->failed();
    settle->finish();
  };
  auto then_reload = [self, done, on_error] {
    if (self) await_done([&] { return self->reload(); }, self.data(), done, on_error);
  };
  switch (tab_) {
    case PeerTabIndex::recent:
      if (impl) await_done([&] { return impl->mainRemovePeer(id); }, this, then_reload, on_error);
      break;
    case PeerTabIndex::lan:
      if (impl) await_done([&] { return impl->mainRemoveDiscovered(id); }, this, then_reload, on_error);
      break;
    case PeerTabIndex::fav:
      await_done([&] { return FavouritesEditor::instance().remove(*w_, id); }, this,
          [done, then_reload](bool removed) {
            if (removed) then_reload();
            else done();
          },
          on_error);
      break;
    case PeerTabIndex::ab: books_.deletePeers({id}); break;
    case PeerTabIndex::group: break;
  }
  return out;
}

}  // namespace ui_peers

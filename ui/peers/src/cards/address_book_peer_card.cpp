#include "ui_peers/address_book_peer_card.hpp"

#include <QJsonDocument>
#include <QJsonObject>

#include "cards/await_done.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_core/window_context.hpp"

namespace ui_peers {

using cards::await_done;

AddressBookPeerCard::AddressBookPeerCard(ui_core::WindowContext& w, AbModel& model, Hooks hooks, Peer peer)
    : PeerCardModel(w, model, std::move(hooks), std::move(peer), PeerTabIndex::ab), model_(&model) {}

QFuture<CardFacts> AddressBookPeerCard::facts() {
  CardFacts f;
  f.platform = peer_.platform;
  if (!model_) return QtFuture::makeReadyFuture(f);
  BaseAb& book = model_->current();
  f.bookWritable = book.canWrite();
  f.bookPersonal = book.isPersonal();
  f.bookHasTags = !book.tags.isEmpty();
  f.savedPassword = !peer_.hash.isEmpty();
  QStringList others = model_->addressBooksCanWrite();
  // On the address-book tab the book shown is where the peer already is.
  if (hooks_.currentTab && hooks_.currentTab() == static_cast<int>(PeerTabIndex::ab))
    others.removeAll(model_->currentName());
  f.otherWritableBook = !others.isEmpty();
  exist_in_ = model_->idExistIn(peer_.id).join(QStringLiteral(", "));
  return QtFuture::makeReadyFuture(f);
}

QFuture<QString> AddressBookPeerCard::getAlias(const QString& id) {
  const Peer* p = model_ ? model_->find(id) : nullptr;
  return QtFuture::makeReadyFuture(p ? p->alias : QString());
}

void AddressBookPeerCard::run(CardEntry e) {
  if (!w_) return;
  const bool own = e == CardEntry::existIn || e == CardEntry::editNote || e == CardEntry::editTag ||
                   e == CardEntry::sharedPassword;
  if (own && !model_) return;
  switch (e) {
    case CardEntry::existIn: (void)ui_core::existInDialog(*w_, exist_in_); return;
    case CardEntry::editNote: return editNote();
    case CardEntry::editTag: return editTag();
    case CardEntry::sharedPassword: return changeSharedPassword();
    default: return PeerCardModel::run(e);
  }
}

void AddressBookPeerCard::editNote() {
  const QString id = peer_.id;
  QPointer<AbModel> model = model_;
  (void)ui_core::editAbPeerNoteDialog(*w_, model_->getPeerNote(id), [model, id](const QString& note) {
    return model ? model->changeNote(id, note) : QtFuture::makeReadyFuture(false);
  });
}

void AddressBookPeerCard::editTag() {
  if (!hooks_.editAbTagDialog) {
    JVQ_DEBUG(kLogTarget, "no tag dialog in this window");
    return;
  }
  const QString id = peer_.id;
  QPointer<AbModel> model = model_;
  hooks_.editAbTagDialog(model_->getPeerTags(id), [model, id](const QStringList& tags) -> QFuture<void> {
    if (!model) return QtFuture::makeReadyFuture();
    return model->changeTagForPeers({id}, tags).then(QtFuture::Launch::Sync, [](bool) {});
  });
}

void AddressBookPeerCard::changeSharedPassword() {
  const QString id = peer_.id, book = model_->currentName();
  QPointer<AbModel> model = model_;
  (void)ui_core::setSharedAbPasswordDialog(
      *w_, !peer_.password.isEmpty(), model_->current().isPersonal(), [model, book, id](const QString& password) {
        return model ? model->changeSharedPassword(book, id, password) : QtFuture::makeReadyFuture(false);
      });
}

void addPeersToAbDialog(ui_core::WindowContext& w, AbModel& model, int currentTab, std::vector<Peer> peers) {
  if (model.addressbooks.size() == 1 && model.current().isPersonal()) {
    (void)addTo(w, model, peers, model.currentName());
    return;
  }
  QStringList names = model.addressBooksCanWrite();
  if (currentTab == static_cast<int>(PeerTabIndex::ab)) names.removeAll(model.currentName());
  if (names.isEmpty()) {
    JVQ_DEBUG(kLogTarget, "no address book to add peers to, should not happen");
    return;
  }
  QList<ui_core::BookChoice> books;
  for (const QString& n : names) books.push_back({n, model.translatedName(n)});
  QPointer<ui_core::WindowContext> window(&w);
  QPointer<AbModel> guard(&model);
  (void)ui_core::addPeersToAbDialog(w, std::move(books), model.currentName(),
                                    [window, guard, peers = std::move(peers)](const QString& name) {
                                      if (!window || !guard) return QtFuture::makeReadyFuture(false);
                                      return addTo(*window, *guard, peers, name);
                                    });
}

QFuture<bool> addTo(ui_core::WindowContext& w, AbModel& model, const std::vector<Peer>& peers, const QString& name) {
  QList<QJsonObject> maps;
  for (const Peer& p : peers) {
    QJsonObject m = QJsonDocument::fromJson(QByteArray::fromStdString(toJson(p))).object();
    // A password never leaves for a book this way; a shared book sets its own.
    m.remove(QStringLiteral("password"));
    m.remove(QStringLiteral("hash"));
    maps.push_back(std::move(m));
  }
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> out = promise->future();
  auto answer = [promise](bool added) {
    promise->addResult(added);
    promise->finish();
  };
  QPointer<ui_core::WindowContext> window(&w);
  await_done([&] { return model.addPeersTo(std::move(maps), name); }, &w,
      [window, answer](const std::optional<QString>& error) {
        if (window) {
          if (error) window->toasts().show(*error, ui_core::ToastKind::Error);
          else window->showToast(window->translate(QStringLiteral("Successful")));
        }
        answer(!error);
      },
      [answer](const std::exception& e) {
        JVQ_WARN(kLogTarget, "adding peers to a book failed: {}", e.what());
        answer(false);
      });
  return out;
}

}  // namespace ui_peers

#pragma once
// The peer views as people see them: one tab's shown peers with a card each and the
// gestures on them (tap, long press, double click, Shift ranges in multi-selection), and
// the classic home's peer tab page over the recent, favourite and discovered tabs with
// its search, view and sort controls and the multi-selection bar.
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui_peers/peer_card.hpp"
#include "ui_peers/peers_view.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

class WindowPeers;

// One tab's view: the shown peers as rows that each carry their card. Cards are kept
// across rebuilds by peer ID, so an online answer or a re-sort keeps their state.
class PeerCardsView : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its page")
  Q_PROPERTY(bool ready READ ready NOTIFY shownChanged)
  Q_PROPERTY(bool empty READ empty NOTIFY shownChanged)
  Q_PROPERTY(QString emptyTip READ emptyTip CONSTANT)
  Q_PROPERTY(int count READ count NOTIFY shownChanged)
  Q_PROPERTY(int tab READ tabIndex CONSTANT)
  Q_PROPERTY(bool multiSelection READ multiSelection NOTIFY selectionChanged)
  // The anchor of a Shift range while Shift is held; empty otherwise.
  Q_PROPERTY(QString anchorId READ anchorId NOTIFY selectionChanged)
  Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectionChanged)
 public:
  enum Role { CardRole = Qt::UserRole + 1, PeerIdRole, CardKeyRole };

  // `filter`, when given, keeps only the peers it accepts (before the sort and search).
  PeerCardsView(WindowPeers& peers, PeerTabIndex tab, std::function<bool(const Peer&)> filter = {});
  ~PeerCardsView() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  bool ready() const { return view_->ready(); }
  bool empty() const { return view_->empty(); }
  QString emptyTip() const { return view_->emptyTip(); }
  int count() const { return static_cast<int>(cards_.size()); }
  int tabIndex() const { return static_cast<int>(tab_); }
  bool multiSelection() const;
  QString anchorId() const;
  QStringList selectedIds() const;
  PeersView& view() { return *view_; }
  PeerCardModel* card(int row) const;

  // A tap: in multi-selection mode it selects (a range from the anchor with Shift).
  Q_INVOKABLE void tap(int row, bool shift);
  // A long press selects in multi-selection mode.
  Q_INVOKABLE void longPress(int row);
  // A double click opens a remote desktop, except in multi-selection mode.
  Q_INVOKABLE void doubleTap(int row);
  Q_INVOKABLE void onVisibilityChanged(const QString& cardKey, double visibleFraction) {
    view_->onVisibilityChanged(cardKey, visibleFraction);
  }
  // The keys of the cards the view has on screen, once it has laid out a new result: the
  // shown peers it has no card for are not on screen, and their IDs leave the queries.
  Q_INVOKABLE void onScreen(const QStringList& cardKeys);
  // The window whose focus drives the periodic online queries.
  Q_INVOKABLE void watchWindow(QObject* window);

 signals:
  void shownChanged();
  void selectionChanged();

 private:
  void rebuild();
  void updateOnline(const QModelIndex& from, const QModelIndex& to);

  WindowPeers& peers_;
  PeerTabIndex tab_;
  std::unique_ptr<PeersView> view_;
  std::vector<std::unique_ptr<PeerCardModel>> cards_;
};

// The address-book tab's filter: with no tag selected every peer shows; "Untagged" adds
// the peers without tags; the other selected tags are matched all together
// (`intersection`) or any of them.
bool hitTag(const QStringList& selectedTags, const QStringList& peerTags, bool intersection);

// The address-book tab's view: the current book's peers whose tags match the tags selected
// in its tag panel, filtered again whenever the selection or the filter mode changes.
class AddressBookPeersView : public PeerCardsView {
  Q_OBJECT
  QML_NAMED_ELEMENT(AddressBookPeerList)
  QML_UNCREATABLE("the window's own")
  Q_PROPERTY(int look READ look NOTIFY lookChanged)
 public:
  explicit AddressBookPeersView(WindowPeers& peers);
  // The window-wide card look.
  int look() const;
  Q_INVOKABLE void refilter() { view().refilter(); }

 signals:
  void lookChanged();

 private:
  PeerViewSettings& settings_;
};

// The classic home's peer area: the tab bar over the recent, favourite and discovered
// tabs, the view of the current tab, the search, view and sort controls and the
// multi-selection bar. State lives in the window's PeerTabModel and view settings.
class PeerTabPage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home page")
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
  Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
  Q_PROPERTY(QObject* currentView READ currentView NOTIFY changed)
  Q_PROPERTY(QObject* settings READ settings CONSTANT)
  Q_PROPERTY(int look READ look NOTIFY lookChanged)
  Q_PROPERTY(bool lookFixed READ lookFixed CONSTANT)
  Q_PROPERTY(QVariantList looks READ looks CONSTANT)
  Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)
  Q_PROPERTY(bool sortShown READ sortShown NOTIFY changed)
  Q_PROPERTY(bool selectShown READ selectShown NOTIFY changed)
  Q_PROPERTY(bool multiSelection READ multiSelection NOTIFY changed)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
  Q_PROPERTY(bool selectAllShown READ selectAllShown NOTIFY changed)
  // The bar's actions on the selected peers, each while its tab offers it.
  Q_PROPERTY(bool deleteShown READ deleteShown NOTIFY changed)
  Q_PROPERTY(bool addToFavShown READ addToFavShown NOTIFY changed)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
 public:
  static constexpr int kShownTabs = 3;

  explicit PeerTabPage(WindowPeers& peers, ui_core::WindowContext& w);
  ~PeerTabPage() override;

  // {"index", "label", "current"} of each shown tab, in the user's order.
  QVariantList tabs() const;
  int currentTab() const;
  QObject* currentView() { return view_.get(); }
  PeerCardsView* cardsView() { return view_.get(); }
  QObject* settings();
  int look() const;
  bool lookFixed() const { return look_fixed_; }
  // {"look", "tip"} per view type, and {"sort", "label"} per sort type.
  QVariantList looks() const;
  QVariantList sorts() const;
  bool sortShown() const;
  bool selectShown() const;
  bool multiSelection() const;
  QString selectedText() const;
  bool selectAllShown() const;
  bool deleteShown() const { return anySelected(); }
  bool addToFavShown() const { return anySelected() && currentTab() == static_cast<int>(PeerTabIndex::recent); }
  QVariantMap texts() const { return texts_; }

  Q_INVOKABLE void selectTab(int index);
  // Sets the look and stores it; nothing while a preset fixes it.
  Q_INVOKABLE void setLook(int look);
  Q_INVOKABLE void setSort(const QString& sort);
  Q_INVOKABLE void setMultiSelection(bool on);
  Q_INVOKABLE void selectAll();
  // Asks first; then removes the selected peers from the current tab's list, one at a
  // time, and the list reloads.
  Q_INVOKABLE void deleteSelection();
  // The selected recent peers join the favourites (through the process-wide editor).
  Q_INVOKABLE void addSelectionToFav();

 signals:
  void changed();
  void lookChanged();

 protected:
  // Shift held anywhere in the app marks the range anchor.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  bool anySelected() const;
  // Removes `ids` from `tab`'s list from the `next`th on, then reloads the list.
  void removeFrom(PeerTabIndex tab, QStringList ids, int next);
  void finishAction(bool reload, PeerTabIndex tab);

  WindowPeers& peers_;
  ui_core::WindowContext& w_;
  bool look_fixed_ = false;
  bool tab_fixed_ = false;
  QVariantMap texts_;
  std::unique_ptr<PeerCardsView> view_;
};

}  // namespace ui_peers

#pragma once
// The peer views as people see them: one tab's shown peers with a card each and the
// gestures on them (tap, long press, double click, Shift ranges in multi-selection), and
// the classic home's peer tab page over the five tabs with its tab bar, search, view,
// sort and refresh controls and the multi-selection bar.
#include <QAbstractListModel>
#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui_core/shared_state.hpp"
#include "ui_peers/address_book_page.hpp"
#include "ui_peers/peer_card.hpp"
#include "ui_peers/peers_view.hpp"
#include "ui_remote/menu_entry_base.hpp"

class QQuickItem;

namespace ui_core {
class WindowContext;
}

namespace ui_peers {

class WindowPeers;
class MyGroupPage;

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

  // `filter`, when given, keeps the peers it accepts; `view().refilter()` applies it again.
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

// The spinning refresh button: a tap adds a turn and runs the action; while the loading
// flag it follows is up, each finished turn starts another, so the icon keeps turning and
// stops at the end of the turn in which the flag fell.
class RefreshWidget : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its page")
  Q_PROPERTY(double turns READ turns NOTIFY turnsChanged)
  Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY hoverChanged)
  Q_PROPERTY(bool spinning READ spinning NOTIFY turnsChanged)
 public:
  explicit RefreshWidget(std::function<void()> onTap, QObject* parent = nullptr);

  // The loading flag to follow; null follows none. A flag that is up when it is taken on
  // starts a turn.
  void follow(ui_core::ObservableBool* spinning);
  double turns() const { return turns_; }
  bool hover() const { return hover_; }
  void setHover(bool on);
  bool spinning() const { return spinning_ && spinning_->value(); }

  Q_INVOKABLE void tap();
  // The view's rotation animation ended.
  Q_INVOKABLE void turnEnded();

 signals:
  void turnsChanged();
  void hoverChanged();

 private:
  void flagChanged();
  void addTurn();

  std::function<void()> on_tap_;
  QPointer<ui_core::ObservableBool> spinning_;
  QMetaObject::Connection subscription_;
  bool was_up_ = false;
  double turns_ = 0;
  bool hover_ = false;
};

// One row of the visible-tabs menu.
struct VisibleTabRow {
  int index = 0;
  QString label;
  bool ticked = false;
  bool enabled = true;
};

// The classic home's peer area: the tab bar over the five tabs (reordered by dragging,
// its visible tabs chosen in a right-click menu), the view of the current tab, the
// header's controls and the multi-selection bar. State lives in the window's
// PeerTabModel, its view settings, address books and groups.
class PeerTabPage : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the home page")
  Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
  // The tab whose view shows: -1 while every tab is hidden or disabled.
  Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
  // The cards of the recent, favourite or discovered tab; null on the other two.
  Q_PROPERTY(QObject* currentView READ currentView NOTIFY changed)
  Q_PROPERTY(QObject* settings READ settings CONSTANT)
  Q_PROPERTY(int look READ look NOTIFY lookChanged)
  Q_PROPERTY(bool lookFixed READ lookFixed CONSTANT)
  Q_PROPERTY(QVariantList looks READ looks CONSTANT)
  Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)
  Q_PROPERTY(bool sortShown READ sortShown NOTIFY changed)
  Q_PROPERTY(bool selectShown READ selectShown NOTIFY changed)
  Q_PROPERTY(QObject* abRefresh READ abRefresh CONSTANT)
  Q_PROPERTY(QObject* groupRefresh READ groupRefresh CONSTANT)
  // The address book's and the accessible devices' pages, made when their tab first shows.
  Q_PROPERTY(QObject* abPage READ abPage CONSTANT)
  Q_PROPERTY(QObject* abPeers READ abPeers CONSTANT)
  Q_PROPERTY(QObject* groupPage READ groupPage CONSTANT)
  Q_PROPERTY(bool tagsPanelHidden READ tagsPanelHidden NOTIFY tagsPanelChanged)
  Q_PROPERTY(bool multiSelection READ multiSelection NOTIFY changed)
  Q_PROPERTY(QString selectedText READ selectedText NOTIFY changed)
  Q_PROPERTY(bool selectAllShown READ selectAllShown NOTIFY changed)
  // The bar's actions on the selected peers, each while its tab offers it.
  Q_PROPERTY(bool deleteShown READ deleteShown NOTIFY changed)
  Q_PROPERTY(bool addToFavShown READ addToFavShown NOTIFY changed)
  // Also with the account, the current book and its tags.
  Q_PROPERTY(bool addToAbShown READ addToAbShown NOTIFY barChanged)
  Q_PROPERTY(bool editTagShown READ editTagShown NOTIFY barChanged)
  Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
 public:
  // Opens the tag editor with the tags chosen at first; `submit` gets the chosen ones.
  using EditTagsDialog = std::function<void(const QStringList& preselected,
                                            std::function<QFuture<void>(const QStringList&)> submit)>;

  explicit PeerTabPage(WindowPeers& peers, ui_core::WindowContext& w);
  ~PeerTabPage() override;

  // {"index", "glyph", "tip", "current"} of each shown tab, in the user's order.
  QVariantList tabs() const;
  int currentTab() const { return shown_tab_; }
  QObject* currentView() { return view_.get(); }
  QObject* abPage();
  QObject* abPeers();
  QObject* groupPage();
  PeerCardsView* cardsView() { return view_.get(); }
  QObject* settings();
  int look() const;
  bool lookFixed() const { return look_fixed_; }
  // {"look", "tip"} per view type, and {"sort", "label"} per sort type.
  QVariantList looks() const;
  QVariantList sorts() const;
  bool sortShown() const;
  bool selectShown() const;
  RefreshWidget* abRefresh() { return &ab_refresh_; }
  RefreshWidget* groupRefresh() { return &group_refresh_; }
  bool tagsPanelHidden() const { return hideAbTagsPanel().value(); }
  bool multiSelection() const;
  QString selectedText() const;
  bool selectAllShown() const;
  bool deleteShown() const;
  bool addToFavShown() const;
  bool addToAbShown() const;
  bool editTagShown() const;
  QVariantMap texts() const { return texts_; }
  // The books the selection may go to: the writable ones, less the current one on the
  // address-book tab.
  QStringList addToAbTargets() const;

  // Makes the tab current and starts its load without forcing it; the cached peers of
  // the tab that was current go unless it is the same tab.
  void handleTabSelection(int index);
  // A tap on a tab: the selection, then "peer-tab-index"; nothing while a preset fixes it.
  Q_INVOKABLE void selectTab(int index);
  // A dropped tab, at positions among the shown tabs.
  Q_INVOKABLE void moveTab(int from, int to);
  // The current tab's forced load.
  Q_INVOKABLE void refresh();
  // The visible-tabs menu at a point of the context's window.
  Q_INVOKABLE void openVisibleTabsMenu(QQuickItem* context, QPointF at);
  std::vector<VisibleTabRow> visibleTabRows() const;
  ui_remote::MenuEntries visibleTabEntries();
  // Stores "hideAbTagsPanel", then shows or hides the tags panel.
  Q_INVOKABLE void toggleTags();
  Q_INVOKABLE void setLook(int look);
  Q_INVOKABLE void setSort(const QString& sort);
  Q_INVOKABLE void setMultiSelection(bool on);
  Q_INVOKABLE void selectAll();
  // Asks first; then removes the selected peers from the current tab's list.
  Q_INVOKABLE void deleteSelection();
  // The selected recent peers join the favourites (through the process-wide editor).
  Q_INVOKABLE void addSelectionToFav();
  Q_INVOKABLE void addSelectionToAb();
  Q_INVOKABLE void editSelectionTags();

  // The edit-tags dialog; unset, the bar's Edit Tag only logs.
  EditTagsDialog editAbTagDialog;

 signals:
  void changed();
  void barChanged();
  void lookChanged();
  void tagsPanelChanged();

 protected:
  // Shift held anywhere in the app marks the range anchor.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();
  void followBook();
  bool anySelected() const;
  bool signedIn() const;
  QStringList selectedIds() const;
  // Loads the tab's data; `hint` given, only when nothing was pulled yet.
  void load(int tab, bool hint);
  // Removes `ids` from `tab`'s list from the `next`th on, then reloads the list.
  void removeFrom(PeerTabIndex tab, QStringList ids, int next);
  void finishAction(bool reload, PeerTabIndex tab);

  WindowPeers& peers_;
  ui_core::WindowContext& w_;
  bool look_fixed_ = false;
  bool tab_fixed_ = false;
  bool visible_fixed_ = false;
  int shown_tab_ = -1;
  QVariantMap texts_;
  RefreshWidget ab_refresh_, group_refresh_;
  std::unique_ptr<PeerCardsView> view_;
  std::unique_ptr<MyGroupPage> group_page_;
};

}  // namespace ui_peers

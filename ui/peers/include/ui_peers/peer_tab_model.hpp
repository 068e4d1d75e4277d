#pragma once
// The peer tabs of the classic home: which tabs the build offers, which the user shows and
// in which order (both stored as UI-only options), the current tab, the peers the current
// tab's view shows and the multi-selection over them. `changed` tells its views to rebuild.
#include <QObject>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "ui_core/timers.hpp"
#include "ui_peers/peer.hpp"

namespace bridge {
class CorvellaImpl;
}

namespace ui_peers {

// The position is the tab index used everywhere.
enum class PeerTabIndex { recent = 0, fav = 1, lan = 2, ab = 3, group = 4 };
inline constexpr int kPeerTabCount = 5;

class PeerTabModel : public QObject {
  Q_OBJECT
 public:
  // `translate` gives the tooltips their texts.
  PeerTabModel(bridge::CorvellaImpl* impl, ui_core::TimerFactory& timers,
               std::function<QString(const QString&)> translate);
  ~PeerTabModel() override;

  int currentTab() const { return current_tab_; }
  const std::array<bool, kPeerTabCount>& tabEnabled() const { return tab_enabled_; }
  const std::array<bool, kPeerTabCount>& isVisible() const { return is_visible_; }
  const std::array<int, kPeerTabCount>& tabOrder() const { return tab_order_; }
  const std::vector<Peer>& selectedPeers() const { return selected_; }
  bool multiSelectionMode() const { return multi_selection_; }
  const std::vector<Peer>& currentTabCachedPeers() const { return cached_; }
  bool shiftDown() const { return shift_down_; }
  const QString& lastSelectedId() const { return last_selected_id_; }

  std::array<bool, kPeerTabCount> isVisibleEnabled() const;
  std::vector<int> visibleEnabledOrderedIndexs() const;

  QString tabTooltip(int index) const;
  void setCurrentTab(int index);
  void setTabVisible(int index, bool visible);
  // Positions in visibleEnabledOrderedIndexs, as a drag-to-reorder list reports them (the
  // new position counts the list before the dragged tab is removed).
  void reorder(int oldIndex, int newIndex);
  // Applied in a zero-delay task, never during the build that calls it; notifies only when
  // the list turns empty or stops being empty.
  void setCurrentTabCachedPeers(std::vector<Peer> peers);
  void setMultiSelectionMode(bool on);
  void select(const Peer& peer);
  bool isPeerSelected(const QString& id) const;
  void selectAll();
  void setShiftDown(bool down);

 signals:
  void changed();

 private:
  void trySetCurrentTabToFirstVisibleEnabled();
  void store(const char* key, const QString& value);

  bridge::CorvellaImpl* impl_;
  ui_core::TimerFactory& timers_;
  std::function<QString(const QString&)> translate_;
  int current_tab_ = 0;
  std::array<bool, kPeerTabCount> tab_enabled_{true, true, true, true, true};
  std::array<bool, kPeerTabCount> is_visible_{true, true, true, true, true};
  std::array<int, kPeerTabCount> tab_order_{0, 1, 2, 3, 4};
  std::vector<Peer> selected_;
  bool multi_selection_ = false;
  std::vector<Peer> cached_;
  bool shift_down_ = false;
  QString last_selected_id_;
  // The pending cached-peers change; a newer one replaces it.
  std::unique_ptr<ui_core::Timer> cache_task_;
  std::vector<Peer> pending_cache_;
};

}  // namespace ui_peers

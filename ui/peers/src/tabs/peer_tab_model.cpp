#include "ui_peers/peer_tab_model.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "bridge/guarded.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "log_target.hpp"

namespace ui_peers {

namespace {

using ui_abi::Op;

QString ui_option(bridge::CorvellaImpl* impl, const char* key) {
  if (!impl) return {};
  return bridge::call_guarded(Op::getLocalUiOption, [&] { return impl->getLocalUiOption(QString::fromLatin1(key)); });
}

// The stored list, when it is one: nullopt (and a log line) for anything else.
std::optional<nlohmann::json> stored_list(const QString& text, const char* what) {
  auto v = jvq_common::json::parse_value(text.toStdString());
  if (!v) {
    JVQ_WARN(kLogTarget, "{}{}", what, v.error().message);
    return std::nullopt;
  }
  if (!v->is_array()) {
    JVQ_WARN(kLogTarget, "{}not a list", what);
    return std::nullopt;
  }
  return std::move(*v);
}

}  // namespace

PeerTabModel::PeerTabModel(bridge::CorvellaImpl* impl, ui_core::TimerFactory& timers,
                           std::function<QString(const QString&)> translate)
    : impl_(impl), timers_(timers), translate_(std::move(translate)) {
  if (impl_) {
    auto sync_flag = [&](Op op, auto call) { return bridge::call_guarded(op, call); };
    const bool no_account = sync_flag(Op::isDisableAccount, [&] { return impl_->isDisableAccount(); });
    tab_enabled_[2] = bridge::call_guarded(Op::mainGetLocalOption, [&] {
                        return impl_->mainGetLocalOption(QStringLiteral("disable-discovery-panel"));
                      }) != QLatin1String("Y");
    tab_enabled_[3] = !(sync_flag(Op::isDisableAb, [&] { return impl_->isDisableAb(); }) || no_account);
    tab_enabled_[4] = !(sync_flag(Op::isDisableGroupPanel, [&] { return impl_->isDisableGroupPanel(); }) || no_account);
  }

  if (const QString text = ui_option(impl_, "peer-tab-visible"); !text.isEmpty()) {
    if (auto list = stored_list(text, "failed to get peer tab visible list:"); list && list->size() == kPeerTabCount)
      for (int i = 0; i < kPeerTabCount; ++i)
        if ((*list)[static_cast<std::size_t>(i)].is_boolean()) is_visible_[i] = (*list)[static_cast<std::size_t>(i)].get<bool>();
  }

  if (const QString text = ui_option(impl_, "peer-tab-order"); !text.isEmpty()) {
    const char* what = "failed to get peer tab order list: ";
    if (auto list = stored_list(text, what); list && list->size() == kPeerTabCount) {
      std::array<int, kPeerTabCount> order{};
      bool integers = true;
      for (int i = 0; i < kPeerTabCount && integers; ++i) {
        const nlohmann::json& e = (*list)[static_cast<std::size_t>(i)];
        integers = e.is_number_integer() && e.get<long long>() >= 0 && e.get<long long>() < kPeerTabCount;
        if (integers) order[i] = static_cast<int>(e.get<long long>());
      }
      if (!integers) {
        JVQ_WARN(kLogTarget, "{}not a list of tab indexes", what);
      } else {
        std::array<int, kPeerTabCount> sorted = order;
        std::ranges::sort(sorted);
        if (sorted == std::array<int, kPeerTabCount>{0, 1, 2, 3, 4}) tab_order_ = order;
      }
    }
  }

  bool ok = false;
  const int index = ui_option(impl_, "peer-tab-index").toInt(&ok);
  current_tab_ = ok && index >= 0 && index < kPeerTabCount ? index : 0;
  trySetCurrentTabToFirstVisibleEnabled();
}

PeerTabModel::~PeerTabModel() = default;

std::array<bool, kPeerTabCount> PeerTabModel::isVisibleEnabled() const {
  std::array<bool, kPeerTabCount> out{};
  for (int i = 0; i < kPeerTabCount; ++i) out[i] = is_visible_[i] && tab_enabled_[i];
  return out;
}

std::vector<int> PeerTabModel::visibleEnabledOrderedIndexs() const {
  const auto shown = isVisibleEnabled();
  std::vector<int> out;
  for (int t : tab_order_)
    if (shown[t]) out.push_back(t);
  return out;
}

QString PeerTabModel::tabTooltip(int index) const {
  static const char* const kTips[kPeerTabCount] = {"Recent sessions", "Favorites", "Discovered", "Address book",
                                                   "Accessible devices"};
  if (index < 0 || index >= kPeerTabCount) return QString::number(index);
  const QString key = QString::fromLatin1(kTips[index]);
  return translate_ ? translate_(key) : key;
}

void PeerTabModel::setCurrentTab(int index) {
  if (index == current_tab_) return;
  current_tab_ = index;
  emit changed();
}

void PeerTabModel::trySetCurrentTabToFirstVisibleEnabled() {
  const auto v = visibleEnabledOrderedIndexs();
  if (!v.empty() && std::ranges::find(v, current_tab_) == v.end()) current_tab_ = v.front();
}

void PeerTabModel::store(const char* key, const QString& value) {
  if (!impl_) return;
  // A value that cannot be stored is kept for this window's life.
  (void)bridge::call_guarded(Op::setLocalUiOption,
                             [&] { return impl_->setLocalUiOption(QString::fromLatin1(key), value); });
}

void PeerTabModel::setTabVisible(int index, bool visible) {
  if (index < 0 || index >= kPeerTabCount || is_visible_[index] == visible) return;
  is_visible_[index] = visible;
  if (index == current_tab_ && !visible) {
    trySetCurrentTabToFirstVisibleEnabled();
  } else if (visible && visibleEnabledOrderedIndexs().size() == 1) {
    current_tab_ = index;
  }
  QString text = QStringLiteral("[");
  for (int i = 0; i < kPeerTabCount; ++i) {
    if (i) text += QLatin1Char(',');
    text += is_visible_[i] ? QLatin1String("true") : QLatin1String("false");
  }
  store("peer-tab-visible", text + QLatin1Char(']'));
  emit changed();
}

void PeerTabModel::reorder(int oldIndex, int newIndex) {
  const auto v = visibleEnabledOrderedIndexs();
  const int n = static_cast<int>(v.size());
  if (oldIndex < 0 || oldIndex >= n) return;
  if (oldIndex < newIndex) --newIndex;
  if (newIndex < 0 || newIndex >= n) return;
  const int moved = v[static_cast<std::size_t>(oldIndex)];
  const int target = v[static_cast<std::size_t>(newIndex)];
  std::vector<int> order(tab_order_.begin(), tab_order_.end());
  const auto p = std::ranges::find(order, moved) - order.begin();
  const auto q = std::ranges::find(order, target) - order.begin();
  order.erase(order.begin() + p);
  order.insert(order.begin() + q, moved);
  std::ranges::copy(order, tab_order_.begin());
  QString text = QStringLiteral("[");
  for (int i = 0; i < kPeerTabCount; ++i) {
    if (i) text += QLatin1Char(',');
    text += QString::number(tab_order_[i]);
  }
  store("peer-tab-order", text + QLatin1Char(']'));
  emit changed();
}

void PeerTabModel::setCurrentTabCachedPeers(std::vector<Peer> peers) {
  pending_cache_ = std::move(peers);
  // The timer is ours: it goes with the model, so a late task touches nothing.
  cache_task_ = timers_.single_shot(0, [this] {
    const bool was_empty = cached_.empty();
    cached_ = std::move(pending_cache_);
    pending_cache_.clear();
    if (was_empty != cached_.empty()) emit changed();
  });
}

void PeerTabModel::setMultiSelectionMode(bool on) {
  multi_selection_ = on;
  if (!on) {
    selected_.clear();
    last_selected_id_.clear();
  }
  emit changed();
}

bool PeerTabModel::isPeerSelected(const QString& id) const {
  return std::ranges::any_of(selected_, [&](const Peer& p) { return p.id == id; });
}

void PeerTabModel::select(const Peer& peer) {
  if (!multi_selection_) return;
  auto position = [&](const QString& id) -> std::optional<std::size_t> {
    for (std::size_t k = 0; k < cached_.size(); ++k)
      if (cached_[k].id == id) return k;
    return std::nullopt;
  };
  const auto i = position(peer.id);
  const auto j = last_selected_id_.isEmpty() ? std::nullopt : position(last_selected_id_);
  auto remove_id = [&](const QString& id) { std::erase_if(selected_, [&](const Peer& p) { return p.id == id; }); };
  if (!shift_down_ || !i || !j) {
    if (isPeerSelected(peer.id))
      remove_id(peer.id);
    else
      selected_.push_back(peer);
  } else {
    const std::size_t s = std::min(*i, *j), e = std::max(*i, *j);
    const bool clicked_selected = isPeerSelected(peer.id);
    for (std::size_t k = s; k <= e; ++k) {
      if (clicked_selected)
        remove_id(cached_[k].id);
      else if (!isPeerSelected(cached_[k].id))
        selected_.push_back(cached_[k]);
    }
  }
  last_selected_id_ = peer.id;
  emit changed();
}

void PeerTabModel::selectAll() {
  selected_ = cached_;
  emit changed();
}

void PeerTabModel::setShiftDown(bool down) {
  if (down == shift_down_) return;
  shift_down_ = down;
  if (multi_selection_) emit changed();
}

}  // namespace ui_peers

#pragma once
// The pages of a window's tabs by tab key, each with the view that shows it. A view always
// goes before its page: the view draws from the page's objects.
#include <QQuickItem>
#include <QString>

#include <algorithm>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "ui_core/tabs.hpp"

namespace ui_core {

template <class Page, class Extra = std::monostate>
class TabPages {
 public:
  struct Held {
    std::unique_ptr<Page> page;
    std::unique_ptr<QQuickItem> view;
    // What the window keeps beside the page (a terminal's connection values, say).
    Extra extra{};
  };

  TabPages() = default;
  TabPages(const TabPages&) = delete;
  TabPages& operator=(const TabPages&) = delete;
  ~TabPages() { clear(); }

  bool contains(const QString& key) const { return held_.count(key) != 0; }
  Held& put(const QString& key, Held held) { return held_[key] = std::move(held); }
  Held* find(const QString& key) {
    auto it = held_.find(key);
    return it == held_.end() ? nullptr : &it->second;
  }
  const Held* find(const QString& key) const {
    auto it = held_.find(key);
    return it == held_.end() ? nullptr : &it->second;
  }
  Page* page(const QString& key) const {
    const Held* h = find(key);
    return h ? h->page.get() : nullptr;
  }
  QQuickItem* view(const QString& key) const {
    const Held* h = find(key);
    return h ? h->view.get() : nullptr;
  }

  // Takes out the pages whose key no tab has any more (the window closes them as it must).
  std::vector<Held> takeGone(const std::vector<TabInfo>& tabs) {
    std::vector<Held> gone;
    for (auto it = held_.begin(); it != held_.end();) {
      const QString& key = it->first;
      if (std::any_of(tabs.begin(), tabs.end(), [&key](const TabInfo& t) { return t.key == key; })) {
        ++it;
        continue;
      }
      gone.push_back(std::move(it->second));
      it = held_.erase(it);
    }
    return gone;
  }

  // Every view, then every page. A page going may call back into its window, which then
  // finds none of them any more.
  void clear() {
    auto held = std::move(held_);
    held_.clear();
    for (auto& [key, h] : held) h.view.reset();
    held.clear();
  }

 private:
  std::map<QString, Held> held_;
};

}  // namespace ui_core

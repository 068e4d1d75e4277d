#pragma once
// The tab list of a tabbed window: adding, selecting and removing tabs, and when the
// window's selection callback runs. `selected` may name no tab (after clear, or after
// removing the only tab): every reader checks it against the list.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui_core/timers.hpp"

namespace ui_core {

enum class DesktopTabType {
  main,
  cm,
  remoteScreen,
  fileTransfer,
  viewCamera,
  portForward,
  terminal,
  install
};
QString tab_type_text(DesktopTabType t);

struct TabInfo {
  QString key;
  QString label;
  QString selectedIcon, unselectedIcon;
  bool closable = true;
  std::function<void()> onClose;
  std::function<void()> onTap;
  QPointer<QObject> page;
};

class DesktopTabController : public QObject {
  Q_OBJECT
  Q_PROPERTY(int length READ length NOTIFY changed)
  Q_PROPERTY(int selected READ selected NOTIFY changed)
 public:
  // The scroll and page steps of a selection run this long after it.
  static constexpr std::int64_t kDeferredMs = 100;
  // `limited_build`: an incoming-only or outgoing-only build, where every selection
  // reports itself.
  DesktopTabController(DesktopTabType type, TimerFactory& timers, bool limited_build = false);

  DesktopTabType tabType() const { return type_; }
  int length() const { return static_cast<int>(tabs_.size()); }
  int selected() const { return selected_; }
  const std::vector<TabInfo>& tabs() const { return tabs_; }
  // The selected tab, if `selected` names one.
  const TabInfo* selectedTab() const;
  // The deferred page step's target (set 100 ms after a selection).
  int pageIndex() const { return page_index_; }

  void add(TabInfo tab);
  // The tab at `index` shows `page` from now on (the caller deals with the old one).
  void replacePage(int index, QObject* page);
  bool jumpTo(int index, bool callOnSelected = true);
  bool jumpToByKey(const QString& key);
  // `display_of` gives the display a tab's session page shows, if it is one.
  bool jumpToByKeyAndDisplay(const QString& key, int display,
                             const std::function<std::optional<int>(const TabInfo&)>& display_of);
  void remove(int index);
  void closeBy(const std::optional<QString>& key = std::nullopt);
  void clear();
  QObject* widget(const QString& key) const;

  std::function<void(int index, const QString& key)> onRemoved;
  std::function<void(const QString& key)> onSelected;
  std::function<void()> onCloseWindow;  // terminal windows only

 signals:
  void changed();

 private:
  int index_of(const QString& key) const;
  DesktopTabType type_;
  TimerFactory& timers_;
  bool limited_build_;
  std::vector<TabInfo> tabs_;
  int selected_ = 0;
  int page_index_ = 0;
  std::unique_ptr<Timer> deferred_;
};

}  // namespace ui_core

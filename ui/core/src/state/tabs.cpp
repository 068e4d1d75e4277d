#include "ui_core/tabs.hpp"

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace ui_core {

QString tab_type_text(DesktopTabType t) {
  static const char* names[] = {"main",       "cm",          "remoteScreen", "fileTransfer",
                                "viewCamera", "portForward", "terminal",     "install"};
  return QStringLiteral("DesktopTabType.") + QString::fromLatin1(names[static_cast<int>(t)]);
}

DesktopTabController::DesktopTabController(DesktopTabType type, TimerFactory& timers,
                                           bool limited_build)
    : type_(type), timers_(timers), limited_build_(limited_build) {}

const TabInfo* DesktopTabController::selectedTab() const {
  if (selected_ < 0 || selected_ >= length()) return nullptr;
  return &tabs_[static_cast<std::size_t>(selected_)];
}

int DesktopTabController::index_of(const QString& key) const {
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].key == key) return static_cast<int>(i);
  return -1;
}

void DesktopTabController::add(TabInfo tab) {
  int index = index_of(tab.key);
  if (index < 0) {
    tabs_.push_back(std::move(tab));
    index = length() - 1;
  }
  try {
    jumpTo(index, false);
  } catch (const std::exception& e) {
    JVQ_WARN(kLogTarget, "Failed to jumpTo: {}", e.what());
  }
}

void DesktopTabController::replacePage(int index, QObject* page) {
  if (index < 0 || index >= length()) return;
  tabs_[static_cast<std::size_t>(index)].page = page;
  emit changed();
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected) {
  if (index < 0) return false;
  selected_ = index;
  deferred_ = timers_.single_shot(kDeferredMs, [this, index] {
    if (index < length()) page_index_ = index;
  });
  emit changed();
  if ((callOnSelected || limited_build_) && index < length() && onSelected)
    onSelected(tabs_[static_cast<std::size_t>(index)].key);
  return true;
}

bool DesktopTabController::jumpToByKey(const QString& key) { return jumpTo(index_of(key)); }

bool DesktopTabController::jumpToByKeyAndDisplay(
    const QString& key, int display,
    const std::function<std::optional<int>(const TabInfo&)>& display_of) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].key != key) continue;
    if (display_of(tabs_[i]) == display) return jumpTo(static_cast<int>(i), true);
  }
  return false;
}

void DesktopTabController::remove(int index) {
  const int n = length();
  if (index < 0 || index > n - 1) return;
  const QString key = tabs_[static_cast<std::size_t>(index)].key;
  const int next = (index == n - 1 || index < selected_) ? std::max(0, selected_ - 1) : 0;
  tabs_.erase(tabs_.begin() + index);
  jumpTo(next, true);
  if (onRemoved) onRemoved(index, key);
}

void DesktopTabController::closeBy(const std::optional<QString>& key) {
  if (!key) {
    if (selected_ < length()) remove(selected_);
    return;
  }
  remove(index_of(*key));
}

void DesktopTabController::clear() {
  tabs_.clear();
  emit changed();
}

QObject* DesktopTabController::widget(const QString& key) const {
  int i = index_of(key);
  return i < 0 ? nullptr : tabs_[static_cast<std::size_t>(i)].page.data();
}

}  // namespace ui_core

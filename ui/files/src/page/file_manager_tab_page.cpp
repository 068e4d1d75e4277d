#include "ui_files/file_manager_tab_page.hpp"

#include <QTimer>

#include "ui_core/event_loop.hpp"
#include "ui_core/window_context.hpp"

namespace ui_files {

FileManagerTabPage::FileManagerTabPage(ui_core::WindowContext& w, ui_core::TimerFactory& timers, QObject* parent)
    : QObject(parent), w_(w), timers_(timers) {
  ui_core::DesktopTabOptions options;
  options.labelGetter = [this](const QString& key) { return ui_core::tablabelGetter(w_, key); };
  options.selectedBorderColor = w.product() ? QColor(0x2E, 0x7C, 0xF6) : QColor(0x00, 0x71, 0xFF);
  bar_ = std::make_unique<ui_core::DesktopTab>(w, *w.tabs(), std::move(options));
  connect(w.tabs(), &ui_core::DesktopTabController::changed, this, &FileManagerTabPage::sync);
}

FileManagerTabPage::~FileManagerTabPage() {
  disconnect(w_.tabs(), nullptr, this, nullptr);
  bar_.reset();
  // The views first, then their pages, each closing its session while the bridge is
  // there; a page going may finish its close at once.
  auto pages = std::move(pages_);
  auto closing = std::move(closing_);
  for (auto& [key, held] : pages) held.view.reset();
  pages.clear();
  closing.clear();
}

QString FileManagerTabPage::selectedIcon(bool product) {
  return product ? QStringLiteral("folder") : QStringLiteral("file-copy");
}

QString FileManagerTabPage::unselectedIcon(bool product) {
  return product ? QStringLiteral("folder-outline") : QStringLiteral("file-copy-outline");
}

FileManagerPage* FileManagerTabPage::makePage(const QJsonObject& arg) {
  const QString peer = arg.value(QStringLiteral("id")).toString();
  if (peer.isEmpty() || pages_.count(peer)) return nullptr;
  Held held;
  held.page = std::make_unique<FileManagerPage>(w_, timers_, arg);
  held.view.reset(held.page->makeView());
  FileManagerPage* page = held.page.get();
  pages_[peer] = std::move(held);
  // "Connecting..." from the first frame on, before any event of the session can come,
  // and the window's title for this tab.
  page->shown();
  return page;
}

QQuickItem* FileManagerTabPage::viewOf(const QString& peer) const {
  auto it = pages_.find(peer);
  return it == pages_.end() ? nullptr : it->second.view.get();
}

FileManagerPage* FileManagerTabPage::page(const QString& peer) const {
  auto it = pages_.find(peer);
  return it == pages_.end() ? nullptr : it->second.page.get();
}

void FileManagerTabPage::sync() {
  const std::vector<ui_core::TabInfo>& tabs = w_.tabs()->tabs();
  auto kept = [&tabs](const QString& key) {
    return std::any_of(tabs.begin(), tabs.end(), [&key](const ui_core::TabInfo& t) { return t.key == key; });
  };
  for (auto it = pages_.begin(); it != pages_.end();) {
    if (kept(it->first)) {
      ++it;
      continue;
    }
    Held held = std::move(it->second);
    it = pages_.erase(it);
    held.view.reset();
    FileManagerPage* gone = held.page.get();
    QFuture<void> closed = gone->close();
    closing_.push_back(std::move(held));
    ui_core::after(closed, this, [this, gone] {
      // Later: the page's own close step is still on the stack.
      QTimer::singleShot(0, this, [this, gone] {
        std::erase_if(closing_, [gone](const Held& h) { return h.page.get() == gone; });
      });
    });
  }
}

}  // namespace ui_files

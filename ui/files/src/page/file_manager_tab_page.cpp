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
  auto closing = std::move(closing_);
  pages_.clear();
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
  if (peer.isEmpty() || pages_.contains(peer)) return nullptr;
  Pages::Held held;
  held.page = std::make_unique<FileManagerPage>(w_, timers_, arg);
  held.view.reset(held.page->makeView());
  FileManagerPage* page = held.page.get();
  pages_.put(peer, std::move(held));
  // "Connecting..." from the first frame on, before any event of the session can come,
  // and the window's title for this tab.
  page->shown();
  return page;
}

QQuickItem* FileManagerTabPage::viewOf(const QString& peer) const { return pages_.view(peer); }

FileManagerPage* FileManagerTabPage::page(const QString& peer) const { return pages_.page(peer); }

void FileManagerTabPage::sync() {
  for (Pages::Held& held : pages_.takeGone(w_.tabs()->tabs())) {
    held.view.reset();
    FileManagerPage* gone = held.page.get();
    QFuture<void> closed = gone->close();
    closing_.push_back(std::move(held));
    ui_core::after(closed, this, [this, gone] {
      // Later: the page's own close step is still on the stack.
      QTimer::singleShot(0, this, [this, gone] {
        std::erase_if(closing_, [gone](const Pages::Held& h) { return h.page.get() == gone; });
      });
    });
  }
}

}  // namespace ui_files

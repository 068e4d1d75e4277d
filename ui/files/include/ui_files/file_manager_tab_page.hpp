#pragma once
// The file-transfer window's tabs: one FileManagerPage per peer, each tab showing its
// page, the bar over them, and the pages kept in step with the tab list: a tab gone ends
// its page's session (the page stays until that close finished). The window's calls,
// title and close button are the window's own; they act on the same tab list.
#include <QJsonObject>
#include <QObject>
#include <QQuickItem>

#include <map>
#include <memory>
#include <vector>

#include "ui_core/desktop_tab.hpp"
#include "ui_core/tab_pages.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/timers.hpp"
#include "ui_files/file_manager_page.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_files {

class FileManagerTabPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bar READ bar CONSTANT)
 public:
  // Over the window's tab list (`w.tabs()`, set before).
  FileManagerTabPage(ui_core::WindowContext& w, ui_core::TimerFactory& timers, QObject* parent = nullptr);
  ~FileManagerTabPage() override;

  ui_core::DesktopTab* bar() const { return bar_.get(); }
  // The peer's page for a new tab with `arg` (see FileManagerPage), none when the peer has
  // a page already. Its view is the tab's page.
  FileManagerPage* makePage(const QJsonObject& arg);
  QQuickItem* viewOf(const QString& peer) const;
  FileManagerPage* page(const QString& peer) const;
  // Pages whose tab went and whose session is still closing.
  std::size_t closingPages() const { return closing_.size(); }

  // The tab icons of the look.
  static QString selectedIcon(bool product);
  static QString unselectedIcon(bool product);

 private:
  using Pages = ui_core::TabPages<FileManagerPage>;
  void sync();

  ui_core::WindowContext& w_;
  ui_core::TimerFactory& timers_;
  std::unique_ptr<ui_core::DesktopTab> bar_;
  Pages pages_;
  std::vector<Pages::Held> closing_;
};

}  // namespace ui_files

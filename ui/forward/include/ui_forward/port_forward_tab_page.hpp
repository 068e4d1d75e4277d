#pragma once
// The port-forward window's tabs: one PortForwardPage per peer, each tab showing its page,
// the bar over them, and the pages kept in step with the tab list: a tab gone ends its
// page's session at once. The window's mode (tunnel or RDP) comes from its argument.
#include <QJsonObject>
#include <QObject>
#include <QQuickItem>

#include <map>
#include <memory>

#include "ui_core/desktop_tab.hpp"
#include "ui_core/tab_pages.hpp"
#include "ui_core/tabs.hpp"
#include "ui_forward/port_forward_page.hpp"

namespace ui_core {
class WindowContext;
}

namespace ui_forward {

class PortForwardTabPage : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bar READ bar CONSTANT)
 public:
  // Over the window's tab list (`w.tabs()`, set before).
  PortForwardTabPage(ui_core::WindowContext& w, QObject* parent = nullptr);
  ~PortForwardTabPage() override;

  ui_core::DesktopTab* bar() const { return bar_.get(); }
  // The peer's page for a new tab with `arg`, in the mode `rdp`; none when the peer has a
  // page already or `arg` names none. Its view is the tab's page.
  PortForwardPage* makePage(const QJsonObject& arg, bool rdp);
  QQuickItem* viewOf(const QString& peer) const;
  PortForwardPage* page(const QString& peer) const;

  // The tab icons of the look.
  static QString selectedIcon(bool product);
  static QString unselectedIcon(bool product);

 private:
  using Pages = ui_core::TabPages<PortForwardPage>;
  void sync();

  ui_core::WindowContext& w_;
  std::unique_ptr<ui_core::DesktopTab> bar_;
  Pages pages_;
};

}  // namespace ui_forward

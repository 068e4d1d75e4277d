#include "ui_forward/port_forward_tab_page.hpp"

#include "ui_core/window_context.hpp"

namespace ui_forward {

PortForwardTabPage::PortForwardTabPage(ui_core::WindowContext& w, QObject* parent) : QObject(parent), w_(w) {
  ui_core::DesktopTabOptions options;
  options.labelGetter = [this](const QString& key) { return ui_core::tablabelGetter(w_, key); };
  options.selectedBorderColor = w.product() ? QColor(0x2E, 0x7C, 0xF6) : QColor(0x00, 0x71, 0xFF);
  bar_ = std::make_unique<ui_core::DesktopTab>(w, *w.tabs(), std::move(options));
  connect(w.tabs(), &ui_core::DesktopTabController::changed, this, &PortForwardTabPage::sync);
}

PortForwardTabPage::~PortForwardTabPage() {
  disconnect(w_.tabs(), nullptr, this, nullptr);
  bar_.reset();
  // The views first, then their pages, each closing its session while the bridge is there.
  pages_.clear();
}

QString PortForwardTabPage::selectedIcon(bool product) {
  return product ? QStringLiteral("forward-circle") : QStringLiteral("forward");
}

QString PortForwardTabPage::unselectedIcon(bool product) {
  return product ? QStringLiteral("forward-circle-outline") : QStringLiteral("forward-outline");
}

PortForwardPage* PortForwardTabPage::makePage(const QJsonObject& arg, bool rdp) {
  const QString peer = arg.value(QStringLiteral("id")).toString();
  if (peer.isEmpty() || pages_.contains(peer)) return nullptr;
  Pages::Held held;
  held.page = std::make_unique<PortForwardPage>(w_, arg, rdp);
  held.view.reset(held.page->makeView());
  PortForwardPage* page = held.page.get();
  pages_.put(peer, std::move(held));
  page->shown();
  return page;
}

QQuickItem* PortForwardTabPage::viewOf(const QString& peer) const { return pages_.view(peer); }

PortForwardPage* PortForwardTabPage::page(const QString& peer) const { return pages_.page(peer); }

void PortForwardTabPage::sync() {
  for (Pages::Held& held : pages_.takeGone(w_.tabs()->tabs())) {
    held.view.reset();
    held.page->close();
  }
}

}  // namespace ui_forward

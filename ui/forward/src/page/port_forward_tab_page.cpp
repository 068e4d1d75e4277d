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
  auto pages = std::move(pages_);
  for (auto& [key, held] : pages) held.view.reset();
  pages.clear();
}

QString PortForwardTabPage::selectedIcon(bool product) {
  return product ? QStringLiteral("forward-circle") : QStringLiteral("forward");
}

QString PortForwardTabPage::unselectedIcon(bool product) {
  return product ? QStringLiteral("forward-circle-outline") : QStringLiteral("forward-outline");
}

PortForwardPage* PortForwardTabPage::makePage(const QJsonObject& arg, bool rdp) {
  const QString peer = arg.value(QStringLiteral("id")).toString();
  if (peer.isEmpty() || pages_.count(peer)) return nullptr;
  Held held;
  held.page = std::make_unique<PortForwardPage>(w_, arg, rdp);
  held.view.reset(held.page->makeView());
  PortForwardPage* page = held.page.get();
  pages_[peer] = std::move(held);
  page->shown();
  return page;
}

QQuickItem* PortForwardTabPage::viewOf(const QString& peer) const {
  auto it = pages_.find(peer);
  return it == pages_.end() ? nullptr : it->second.view.get();
}

PortForwardPage* PortForwardTabPage::page(const QString& peer) const {
  auto it = pages_.find(peer);
  return it == pages_.end() ? nullptr : it->second.page.get();
}

void PortForwardTabPage::sync() {
  const std::vector<ui_core::TabInfo>& tabs = w_.tabs()->tabs();
  for (auto it = pages_.begin(); it != pages_.end();) {
    const QString& key = it->first;
    if (std::any_of(tabs.begin(), tabs.end(), [&key](const ui_core::TabInfo& t) { return t.key == key; })) {
      ++it;
      continue;
    }
    Held held = std::move(it->second);
    it = pages_.erase(it);
    held.view.reset();
    held.page->close();
  }
}

}  // namespace ui_forward

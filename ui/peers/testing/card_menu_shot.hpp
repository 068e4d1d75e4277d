#pragma once
// A card drawn on a window's page with its menu opened from it, saved for a person once
// the menu's entry has played, then closed again.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>

#include <memory>

#include "ui_core/window_context.hpp"
#include "ui_peers/peer_card.hpp"
#include "ui_remote/show_menu.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_peers::testing {

inline void shoot_card_menu(ui_core::testing::TestWindow& t, QQuickItem* page, PeerCardModel& card,
                            const QString& name) {
  QQmlComponent c(&t.w->engine());
  c.setData("import Quillon.Peers\nPeerCardView {}\n", QUrl("qrc:/test/card.qml"));
  std::unique_ptr<QQuickItem> view(
      qobject_cast<QQuickItem*>(c.createWithInitialProperties({{"card", QVariant::fromValue(&card)}})));
  ASSERT_TRUE(view) << c.errorString().toStdString();
  view->setParentItem(page);
  view->setPosition({10, 10});
  card.showMenu(view.get(), {200, 140});
  ui_remote::MenuRoute* route = nullptr;
  ASSERT_TRUE(ui_core::testing::process_until([&] { return (route = ui_remote::openMenuOf(*view)) != nullptr; }));
  QElapsedTimer shown;
  shown.start();
  ui_core::testing::process_until([&] { return shown.elapsed() > 300; });
  ui_core::testing::save_screenshot(t.view.get(), name);
  route->close();
  ui_core::testing::process_until([&] { return ui_remote::openMenuOf(*view) == nullptr; });
}

}  // namespace ui_peers::testing

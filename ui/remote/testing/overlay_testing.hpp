#pragma once
// A session page's layer stack for the tests: the overlay's view over a test window's page,
// above what the test put there, under the window's own dialog host.
#include <QQuickItem>

#include <memory>

#include "remote_items.hpp"
#include "ui_remote/blockable_overlay.hpp"
#include "window_fixture.hpp"

namespace ui_remote::testing {

inline std::unique_ptr<QQuickItem> overlay_view(ui_core::testing::TestWindow& t, BlockableOverlayState& state) {
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  auto item = make_remote_item(t.w->engine(), "BlockableOverlay.qml",
                               {{QStringLiteral("state"), QVariant::fromValue<QObject*>(&state)}});
  if (!item || !page) return nullptr;
  item->setParentItem(page);
  item->setZ(50);
  return item;
}

}  // namespace ui_remote::testing

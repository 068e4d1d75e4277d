// The session toolbar as drawn, in both looks, light and dark: on each edge expanded and
// collapsed, flush with its edge at its fraction, the handle after the strip on the top
// and left edges and before it on the others, the pin and close buttons with the slots
// between them, the drag preview and the pinned button; the windows are kept for a person
// in build/ui-screenshots/tabs/.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QTest>
#include <QQuickItem>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;

// A stand-in for the picture: colour bands for the glass to blur.
constexpr const char* kPicture = R"(
import QtQuick
Rectangle {
  anchors.fill: parent
  gradient: Gradient {
    orientation: Gradient.Horizontal
    GradientStop { position: 0; color: "#3060C0" }
    GradientStop { position: 0.5; color: "#E0A030" }
    GradientStop { position: 1; color: "#30A060" }
  }
  Repeater {
    model: 12
    Rectangle { x: index * 64; y: 0; width: 24; height: parent.height; color: "#40FFFFFF" }
  }
}
)";

using testing::ToolbarLookCase;

class ToolbarShots : public ::testing::TestWithParam<ToolbarLookCase> {};

TEST_P(ToolbarShots, OnEveryEdgeExpandedAndCollapsedWithPreviewAndPin) {
  const ToolbarLookCase look = GetParam();
  testing::ToolbarCore core;
  core.localOptions["vqk-classic-ui"] = look.product ? "" : "Y";
  core.localOptions["allow-multi-edge-toolbar-dock"] = "Y";
  ui_core::testing::TestWindow t{"remote", 9};
  ASSERT_TRUE(t.show());
  ASSERT_EQ(t.w->product(), look.product);
  t.w->theme().setDark(look.dark);
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  ASSERT_TRUE(page);
  QQmlComponent c(&t.w->engine());
  c.setData(kPicture, QUrl(QStringLiteral("qrc:/test/picture.qml")));
  std::unique_ptr<QQuickItem> picture(qobject_cast<QQuickItem*>(c.create()));
  ASSERT_TRUE(picture) << c.errorString().toStdString();
  picture->setParentItem(page);
  ui_models::FFI ffi{*t.w};
  ffi.ffiModel()->pi.isSet = true;
  const QString dir = QString::fromStdString("tabs/toolbar-" + look.name() + "-");

  struct Edge {
    const char* text;
    bool stripFirst;
  } edges[] = {{"top", true}, {"right", false}, {"bottom", false}, {"left", true}};
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.text);
    core.peerOptions["remote-menubar-edge"] = e.text;
    core.peerOptions["remote-menubar-frac"] = "0.5";
    // A fresh session each time: no cached place.
    ui_models::FFI session{*t.w};
    session.ffiModel()->pi.isSet = true;
    ToolbarState state(*t.w);
    RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page, picture.get());
    QQuickItem* unit = nullptr;
    ASSERT_TRUE(process_until([&] {
      unit = shown_item(t.view.get(), "remote_toolbar_root");
      return unit && tb.shown() && tb.measuredSize() && unit->width() > 0;
    }));
    EXPECT_EQ(static_cast<int>(tb.edge()), static_cast<int>(&e - edges));
    const QSizeF view = page->size();
    // What is drawn (the strip and the handle, or the handle alone) lies flush with its
    // edge, centred along it.
    const auto flush = [&](const char* state) {
      SCOPED_TRACE(state);
      QRectF r;
      for (QQuickItem* i : ui_core::testing::all_items(unit))
        if (i->isVisible() && (i->objectName() == "toolbarHandle" || i->objectName() == "toolbarStrip"))
          r |= i->mapRectToItem(page, QRectF(0, 0, i->width(), i->height()));
      ASSERT_FALSE(r.isEmpty());
      switch (tb.edge()) {
        case ToolbarEdge::Top: EXPECT_NEAR(r.top(), 0, 0.5); EXPECT_NEAR(r.center().x(), view.width() / 2, 0.5); break;
        case ToolbarEdge::Right: EXPECT_NEAR(r.right(), view.width(), 0.5); EXPECT_NEAR(r.center().y(), view.height() / 2, 0.5); break;
        case ToolbarEdge::Bottom: EXPECT_NEAR(r.bottom(), view.height(), 0.5); EXPECT_NEAR(r.center().x(), view.width() / 2, 0.5); break;
        case ToolbarEdge::Left: EXPECT_NEAR(r.left(), 0, 0.5); EXPECT_NEAR(r.center().y(), view.height() / 2, 0.5); break;
      }
    };
    flush("expanded");
    QQuickItem* pin = shown_item(t.view.get(), "toolbarPin");
    QQuickItem* close = shown_item(t.view.get(), "toolbarClose");
    QQuickItem* handle = shown_item(unit, "toolbarHandle");
    ASSERT_TRUE(pin && close && handle) << !!pin << !!close << !!handle;
    const QPointF pinAt = pin->mapToItem(page, QPointF()), closeAt = close->mapToItem(page, QPointF());
    const QPointF handleAt = handle->mapToItem(page, QPointF());
    if (tb.horizontal()) {
      EXPECT_LT(pinAt.x(), closeAt.x());
      EXPECT_EQ(handleAt.y() > pinAt.y(), e.stripFirst);
    } else {
      EXPECT_LT(pinAt.y(), closeAt.y());
      EXPECT_EQ(handleAt.x() > pinAt.x(), e.stripFirst);
    }
    for (int slot = 2; slot <= 10; ++slot) {
      auto* s = unit->findChild<QQuickItem*>(QStringLiteral("toolbarSlot%1").arg(slot));
      if (!s)
        for (QQuickItem* i : ui_core::testing::all_items(unit))
          if (i->objectName() == QStringLiteral("toolbarSlot%1").arg(slot)) s = i;
      ASSERT_TRUE(s) << slot;
      // Control actions, display, keyboard, chat and recording show for this peer; the others
      // have no button.
      const bool drawn = slot == 5 || slot == 6 || slot == 7 || slot == 8 || slot == 10;
      EXPECT_EQ(s->width() > 0, drawn) << slot;
    }
    EXPECT_EQ(*tb.measuredSize(), QSizeF(unit->width(), unit->height()));
    ui_core::testing::save_screenshot(t.view.get(), dir + e.text + "-expanded");

    const QSizeF expanded(unit->width(), unit->height());
    tb.switchCollapse();
    // The handle alone: a smaller unit once laid out.
    ASSERT_TRUE(process_until([&] {
      return shown_item(t.view.get(), "toolbarPin") == nullptr && unit->width() > 0 &&
             QSizeF(unit->width(), unit->height()) != expanded;
    }));
    ASSERT_TRUE(process_until([&] { return tb.measuredSize() == QSizeF(unit->width(), unit->height()); }));
    EXPECT_TRUE(shown_item(unit, "toolbarHandle"));
    flush("collapsed");
    ui_core::testing::save_screenshot(t.view.get(), dir + e.text + "-collapsed");
    tb.switchCollapse();
    ASSERT_TRUE(process_until([&] { return shown_item(t.view.get(), "toolbarPin") != nullptr; }));

    if (tb.edge() == ToolbarEdge::Top) {
      // The grip dragged towards the left edge: the preview there, the copy under the
      // pointer, the handle's place empty.
      ASSERT_TRUE(process_until([&] { return tb.measuredSize() == QSizeF(unit->width(), unit->height()); }));
      const QPointF grip = shown_item(unit, "toolbarGrip")->mapToItem(page, QPointF(5, 5));
      tb.pointerDown(grip);
      tb.dragStart();
      tb.dragUpdate({20, view.height() / 2});
      ASSERT_TRUE(process_until([&] { return shown_item(t.view.get(), "toolbarPreview") != nullptr; }));
      EXPECT_EQ(tb.previewEdge(), ToolbarEdge::Left);
      QQuickItem* preview = shown_item(t.view.get(), "toolbarPreview");
      EXPECT_EQ(preview->x(), 0);
      EXPECT_EQ(preview->height(), std::max(unit->width(), unit->height()));
      EXPECT_TRUE(shown_item(t.view.get(), "toolbarDragCopy"));
      ui_core::testing::save_screenshot(t.view.get(), dir + "drag-preview");
      tb.dragEnd();
      EXPECT_EQ(tb.edge(), ToolbarEdge::Left);
      ASSERT_TRUE(process_until([&] { return shown_item(t.view.get(), "toolbarPreview") == nullptr; }));
      // Pinned.
      tb.switchPin();
      ASSERT_TRUE(process_until([&] { return tb.pinned(); }));
      for (int i = 0; i < 5; ++i) QTest::qWait(20);
      ui_core::testing::save_screenshot(t.view.get(), dir + "pinned");
      tb.switchPin();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, ToolbarShots, testing::toolbarLooks(), testing::toolbarLookName);

}  // namespace
}  // namespace ui_remote

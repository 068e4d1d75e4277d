// The toolbar's drop-downs as drawn, in both looks, light and dark: the chat button pressed
// on the toolbar opens its menu under it, the toolbar stays expanded while it is open, a
// row pressed there reaches the bridge and closes it, and a second button's menu replaces
// the first. The voice call waiting and a running recording are kept for a person in
// build/ui-screenshots/menus/.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_models/side_models.hpp"
#include "ui_models/voice_call.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_remote/toolbar_rows.hpp"
#include "ui_remote/toolbar_submenu_button.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;

using MenuLook = testing::ToolbarLookCase;

class ToolbarMenuShots : public ::testing::TestWithParam<MenuLook> {};

void click(QQuickWindow* window, QQuickItem* item) {
  const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, c.toPoint());
}

// The row of the open menu whose label is `text`, in either look.
QQuickItem* menuRow(QQuickWindow* window, const QString& text) {
  for (QQuickItem* i : ui_core::testing::all_items(window->contentItem())) {
    if (!i->isVisible()) continue;
    if (i->objectName() == "menuItem:" + text) return i;
    if (i->objectName() == "vqkMenuRow:" + text) return i;
  }
  return nullptr;
}

TEST_P(ToolbarMenuShots, ChatMenuOpensFromTheToolbarAndItsRowCallsThePeer) {
  const MenuLook look = GetParam();
  testing::ToolbarCore core;
  core.localOptions["vqk-classic-ui"] = look.product ? "" : "Y";
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{"remote", 9, &clock};
  ASSERT_TRUE(t.show());
  ASSERT_EQ(t.w->product(), look.product);
  t.w->theme().setDark(look.dark);
  auto* page = qvariant_cast<QQuickItem*>(t.view->property("page"));
  ASSERT_TRUE(page);
  ui_models::FFI session{*t.w};
  session.id = "peer";
  session.ffiModel()->pi.isSet = true;
  ToolbarState state(*t.w);
  RemoteToolbar tb(*t.w, QStringLiteral("peer"), session, state, {}, page, nullptr);
  QQuickItem* chat = nullptr;
  ASSERT_TRUE(process_until([&] {
    chat = shown_item(t.view.get(), "toolbarSlot8:button");
    return chat && tb.shown() && chat->width() > 0;
  }));
  const std::string dir = "menus/" + look.name() + "-";

  tb.imageHover(true);
  click(t.view.get(), chat);
  ASSERT_TRUE(process_until([&] { return menuRow(t.view.get(), "Voice call") != nullptr; }));
  EXPECT_TRUE(tb.menuScope().isOpen());
  // Under the button.
  QQuickItem* row = menuRow(t.view.get(), "Voice call");
  EXPECT_GE(row->mapToScene(QPointF()).y(), chat->mapToScene(QPointF(0, chat->height())).y() - 1);
  ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString(dir + "chat"));
  // Open, the toolbar stays out however long the pointer rests on the picture.
  clock.advance(RemoteToolbar::kAutoCollapseMs * 2);
  EXPECT_FALSE(tb.collapsed());

  // The control button's menu replaces the chat one.
  click(t.view.get(), shown_item(t.view.get(), "toolbarSlot5:button"));
  ASSERT_TRUE(process_until([&] { return menuRow(t.view.get(), "Voice call") == nullptr && tb.menuScope().isOpen(); }));
  EXPECT_EQ(tb.menuScope().owner(), tb.slot(5));
  click(t.view.get(), shown_item(t.view.get(), "toolbarSlot5:button"));
  ASSERT_TRUE(process_until([&] { return !tb.menuScope().isOpen(); }));
  for (int i = 0; i < 5; ++i) QTest::qWait(10);
  EXPECT_FALSE(tb.menuScope().isOpen());
  clock.advance(ToolbarSubmenuButton::kReopenGuardMs);

  click(t.view.get(), chat);
  ASSERT_TRUE(process_until([&] { return menuRow(t.view.get(), "Voice call") != nullptr; }));
  click(t.view.get(), menuRow(t.view.get(), "Voice call"));
  ASSERT_TRUE(process_until([&] { return !core.calls_of("sessionRequestVoiceCall").empty(); }));
  ASSERT_TRUE(process_until([&] { return menuRow(t.view.get(), "Voice call") == nullptr; }));
  EXPECT_FALSE(tb.menuScope().isOpen());
  EXPECT_EQ(openMenuOf(*page), nullptr);
  // Closed, the countdown runs again.
  clock.advance(RemoteToolbar::kAutoCollapseMs);
  EXPECT_TRUE(process_until([&] { return tb.collapsed(); }));
  tb.switchCollapse();
  // Collapsing the toolbar closes its drop-down.
  clock.advance(ToolbarSubmenuButton::kReopenGuardMs);
  ASSERT_TRUE(process_until([&] { return (chat = shown_item(t.view.get(), "toolbarSlot8:button")) && chat->width() > 0; }));
  click(t.view.get(), chat);
  ASSERT_TRUE(process_until([&] { return tb.menuScope().isOpen(); }));
  tb.switchCollapse();
  ASSERT_TRUE(process_until([&] { return tb.collapsed(); }));
  EXPECT_FALSE(tb.menuScope().isOpen());
  EXPECT_EQ(openMenuOf(*page), nullptr);
  tb.switchCollapse();

  // The request waits for the peer; a recording runs.
  ui_models::VoiceCallModel::of(session).setStatus(ui_models::VoiceCallStatus::waitingForResponse);
  session.recordingModel()->updateStatus(true);
  ASSERT_TRUE(process_until([&] {
    QQuickItem* voice = shown_item(t.view.get(), "toolbarSlot9:button");
    return voice && voice->width() > 0 && !tb.collapsed();
  }));
  for (int i = 0; i < 5; ++i) QTest::qWait(20);
  ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString(dir + "voice-waiting-recording"));
}

// A window in `look` with a button-sized item on its page for a drop-down to open under.
struct AnchorWindow {
  testing::ToolbarCore core;
  // The look is the core's before the window reads it.
  bool product;
  ui_core::testing::TestWindow t{"remote", 9};
  QQuickItem* page = nullptr;
  std::unique_ptr<QQuickItem> anchor;
  // `options`: more local options the window starts with.
  explicit AnchorWindow(const MenuLook& look, const std::map<std::string, std::string>& options = {})
      : product((core.localOptions = options, core.localOptions["vqk-classic-ui"] = look.product ? "" : "Y", look.product)) {
    if (!t.show()) return;
    t.w->theme().setDark(look.dark);
    page = qvariant_cast<QQuickItem*>(t.view->property("page"));
    if (!page) return;
    anchor = std::make_unique<QQuickItem>(page);
    anchor->setPosition({100, 40});
    anchor->setSize({32, 32});
    // Menus open in the engine of the item they open from.
    QQmlEngine::setContextForObject(anchor.get(), t.w->engine().rootContext());
  }
};

TEST_P(ToolbarMenuShots, RowsResendThePointerWhereItLastMovedOverThem) {
  AnchorWindow a(GetParam());
  ASSERT_TRUE(a.anchor);
  ui_core::testing::TestWindow& t = a.t;
  QQuickItem& anchor = *a.anchor;
  std::vector<QPointF> sent;
  QStringList used;
  ToolbarMenuScope scope;
  ToolbarSubmenuButton button(*t.w, scope, ToolbarPointer([&](QPointF p) { sent.push_back(p); }),
                              {"Tip", "chat", [&](const ToolbarMenuHooks& hooks) {
                                 MenuEntries rows{toolbarButtonRow("Locked", {}, hooks),
                                                  toolbarButtonRow("Use", [&] { used << "use"; }, hooks)};
                                 RadioMenus<int> fps{{"30", 30, 60, [&](const int&) { used << "30"; }}};
                                 appendRows(rows, toolbarRows(fps, hooks, false));
                                 return rows;
                               }});
  const auto openAndFind = [&](const QString& text) -> QQuickItem* {
    if (!button.menuOpen()) button.open(anchor);
    QQuickItem* row = nullptr;
    process_until([&] { return (row = menuRow(t.view.get(), text)) && row->width() > 0; });
    return row;
  };
  const auto hoverOver = [&](QQuickItem* row, double dx) {
    const QPointF at = row->mapToScene(QPointF(row->width() / 2 + dx, row->height() / 2));
    QTest::mouseMove(t.view.get(), at.toPoint());
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    return at;
  };
  // A disabled row does nothing; a radio row that keeps its menu open re-sends nothing.
  QQuickItem* locked = openAndFind("Locked");
  ASSERT_TRUE(locked);
  hoverOver(locked, 0);
  click(t.view.get(), locked);
  QQuickItem* radio = openAndFind("30");
  ASSERT_TRUE(radio);
  click(t.view.get(), radio);
  ASSERT_TRUE(process_until([&] { return used == QStringList{"30"}; }));
  EXPECT_TRUE(button.menuOpen());
  EXPECT_TRUE(sent.empty());
  QQuickItem* use = openAndFind("Use");
  ASSERT_TRUE(use);
  hoverOver(use, -10);
  const QPointF last = hoverOver(use, 10);
  QTest::mouseClick(t.view.get(), Qt::LeftButton, Qt::NoModifier, last.toPoint());
  ASSERT_TRUE(process_until([&] { return used.size() == 2; }));
  EXPECT_EQ(used.last(), "use");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], last);
  EXPECT_FALSE(button.menuOpen());
  EXPECT_FALSE(scope.isOpen());
}

TEST_P(ToolbarMenuShots, ADropDownRebuildsInPlaceAndItsNestedMenuClosesWithIt) {
  const MenuLook look = GetParam();
  AnchorWindow a(look);
  ASSERT_TRUE(a.anchor);
  auto& t = a.t;
  auto& page = a.page;
  auto& anchorItem = a.anchor;
  QQuickItem& anchor = *anchorItem;
  int builds = 0;
  QStringList used;
  ToolbarMenuScope scope;
  ToolbarSubmenuButton button(*t.w, scope, ToolbarPointer({}), {"Tip", "display", [&](const ToolbarMenuHooks& hooks) {
                                const QString n = QString::number(++builds);
                                return MenuEntries{
                                    toolbarButtonRow("Build " + n, {}, hooks),
                                    toolbarSubmenuRow("Codec", [&](const ToolbarMenuHooks& h) {
                                      return MenuEntries{toolbarButtonRow("VP9", [&] { used << "VP9"; }, h)};
                                    }, hooks)};
                              }});
  const auto row = [&](const QString& text) {
    QQuickItem* r = nullptr;
    process_until([&] { return (r = menuRow(t.view.get(), text)) && r->width() > 0; });
    return r;
  };
  button.open(anchor);
  ASSERT_TRUE(row("Build 1"));
  button.rebuild();
  ASSERT_TRUE(row("Build 2"));
  // The drop-down's former view goes at the event loop's next turn.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(menuRow(t.view.get(), "Build 1"));
  EXPECT_TRUE(scope.isOpen());
  QQuickItem* codec = row(QStringLiteral("Codec  \u25B8"));
  ASSERT_TRUE(codec);
  click(t.view.get(), codec);
  QQuickItem* vp9 = row("VP9");
  ASSERT_TRUE(vp9);
  // Beside the drop-down, which stays open under it.
  EXPECT_GE(vp9->mapToScene(QPointF()).x(), codec->mapToScene(QPointF(codec->width(), 0)).x() - 1);
  EXPECT_TRUE(menuRow(t.view.get(), "Build 2"));
  ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString("menus/" + look.name() + "-nested"));
  click(t.view.get(), vp9);
  ASSERT_TRUE(process_until([&] { return !button.menuOpen(); }));
  EXPECT_EQ(used, QStringList{"VP9"});
  EXPECT_FALSE(scope.isOpen());
  EXPECT_EQ(openMenuOf(*page), nullptr);
}

// An entry's trailing button (the OS password's pencil) is drawn at the row's end in each
// look and takes its own click: the menu closes and only the button's action runs; the rest
// of the row runs the entry's. A label that follows a flag changes in the open menu.
TEST(ToolbarRowControls, TheTrailingButtonTakesItsOwnClickAndALiveLabelFollowsItsFlag) {
  for (const MenuLook& look : {MenuLook{false, false}, MenuLook{false, true}, MenuLook{true, false}, MenuLook{true, true}}) {
    SCOPED_TRACE(look.name());
    AnchorWindow a(look);
    ASSERT_TRUE(a.anchor);
    ui_core::testing::TestWindow& t = a.t;
    ASSERT_EQ(t.w->product(), look.product);
    QQuickItem& anchor = *a.anchor;
    QStringList used;
    auto blocked = std::make_shared<ui_core::ObservableBool>(false);
    ToolbarMenuScope scope;
    ToolbarSubmenuButton button(*t.w, scope, ToolbarPointer({}), {"Tip", "control", [&](const ToolbarMenuHooks& hooks) {
                                  TTextMenu os{QStringLiteral("OS Password"), [&] { used << "type"; }, {}, false, {}, {}};
                                  os.trailing = TTextMenu::Trailing{QStringLiteral("pencil"), 0.8, [&] { used << "edit"; }};
                                  TTextMenu block{QStringLiteral("Block user input"), [&] { used << "block"; }, {}, false, blocked,
                                                  [blocked] {
                                                    return blocked->value() ? QStringLiteral("Unblock user input")
                                                                            : QStringLiteral("Block user input");
                                                  }};
                                  return toolbarRows(TextMenus{os, block}, hooks);
                                }});
    const auto row = [&](const QString& text) {
      QQuickItem* r = nullptr;
      process_until([&] { return (r = menuRow(t.view.get(), text)) && r->width() > 0; });
      return r;
    };
    const char* trailingName = look.product ? "vqkMenuRowTrailing" : "menuTrailingArea";
    button.open(anchor);
    QQuickItem* os = row("OS Password");
    ASSERT_TRUE(os);
    QQuickItem* pencil = nullptr;
    for (QQuickItem* i : ui_core::testing::all_items(os))
      if (i->objectName() == QLatin1String(trailingName) && i->isVisible()) pencil = i;
    ASSERT_TRUE(pencil);
    // At the row's end, inside the card.
    const QRectF rowRect = os->mapRectToScene(QRectF(0, 0, os->width(), os->height()));
    const QRectF pencilRect = pencil->mapRectToScene(QRectF(0, 0, pencil->width(), pencil->height()));
    EXPECT_GT(pencilRect.left(), rowRect.center().x());
    EXPECT_LE(pencilRect.right(), rowRect.right() + 0.5);
    ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString("menus/os-password-" + look.name()));
    click(t.view.get(), pencil);
    ASSERT_TRUE(process_until([&] { return !button.menuOpen(); }));
    EXPECT_EQ(used, QStringList{"edit"});

    button.open(anchor);
    os = row("OS Password");
    ASSERT_TRUE(os);
    QTest::mouseClick(t.view.get(), Qt::LeftButton, Qt::NoModifier,
                      os->mapToScene(QPointF(20, os->height() / 2)).toPoint());
    ASSERT_TRUE(process_until([&] { return !button.menuOpen(); }));
    EXPECT_EQ(used, (QStringList{"edit", "type"}));

    // The peer blocks input while the menu is open: the row says so at once.
    button.open(anchor);
    ASSERT_TRUE(row("Block user input"));
    blocked->set(true);
    EXPECT_TRUE(row("Unblock user input"));
    EXPECT_FALSE(menuRow(t.view.get(), "Block user input"));
    blocked->set(false);
    EXPECT_TRUE(row("Block user input"));
    button.close();
  }
}

// In Chinese the keyboard menu's widest row (a check row) fits its card in each look: no
// label is cut, and the card is as wide as that row.
TEST(ToolbarRowControls, AChineseMenuIsAsWideAsItsWidestRow) {
  for (const MenuLook& look : {MenuLook{false, false}, MenuLook{false, true}, MenuLook{true, false}, MenuLook{true, true}}) {
    SCOPED_TRACE(look.name());
    AnchorWindow a(look, {{"lang", "zh-cn"}});
    ASSERT_TRUE(a.anchor);
    ui_core::testing::TestWindow& t = a.t;
    // The texts of the Chinese translation table.
    const QString swap = QString::fromUtf8("交换 Control 键和 Command 键");
    ToolbarMenuScope scope;
    ToolbarSubmenuButton button(*t.w, scope, ToolbarPointer({}), {"Tip", "keyboard", [&](const ToolbarMenuHooks& hooks) {
                                  RadioMenus<QString> modes{{QString::fromUtf8("传统模式"), "legacy", "map", [](const QString&) {}},
                                                            {QString::fromUtf8("1：1 传输"), "map", "map", [](const QString&) {}}};
                                  MenuEntries rows = toolbarRows(modes, hooks);
                                  // Rows enough for the menu to scroll in a short window.
                                  for (int i = 0; i < 40; ++i)
                                    rows.push_back(toolbarButtonRow(QString::fromUtf8("键 %1").arg(i), [] {}, hooks));
                                  rows.push_back(toolbarDividerRow());
                                  appendRows(rows, toolbarRows(ToggleMenus{{QString::fromUtf8("浏览模式"), false, [](bool) {}},
                                                                           {swap, true, [](bool) {}}},
                                                               hooks));
                                  return rows;
                                }});
    t.view->resize(720, 360);
    button.open(*a.anchor);
    QQuickItem* list = nullptr;
    ASSERT_TRUE(process_until([&] { return (list = shown_item(t.view.get(), "popupMenuList")) && list->width() > 0; }));
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
    const double opened = list->width();
    // The widest row, out of sight at first, was measured all the same: the card keeps its
    // width when it comes into view.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QQuickItem* row = nullptr;
    ASSERT_TRUE(process_until([&] { return (row = menuRow(t.view.get(), swap)) && row->width() > 0; }));
    for (int i = 0; i < 5; ++i) QTest::qWait(10);
    EXPECT_EQ(list->width(), opened);
    for (QQuickItem* i : ui_core::testing::all_items(list)) {
      if (i->objectName() != QLatin1String("menuLabel") || !i->isVisible()) continue;
      SCOPED_TRACE(i->property("text").toString().toStdString());
      EXPECT_LE(i->implicitWidth(), i->width() + 0.5);
      const QRectF label = i->mapRectToItem(list, QRectF(0, 0, i->width(), i->height()));
      EXPECT_LE(label.right(), list->width() + 0.5);
    }
    ui_core::testing::save_screenshot(t.view.get(), QString::fromStdString("menus/keyboard-zh-" + look.name()));
    button.close();
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, ToolbarMenuShots, testing::toolbarLooks(), testing::toolbarLookName);

}  // namespace
}  // namespace ui_remote

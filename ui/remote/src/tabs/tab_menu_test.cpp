// The tab menu of a remote-desktop window: which entries show for the session (a table),
// the main window's move argument, and each entry's action over a real page on the
// recording core with a window bus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonObject>

#include "recording_core.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/tabs.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core/windows.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/remote_page.hpp"
#include "view_testing.hpp"
#include "ui_remote/tab_menu.hpp"
#include "ui_remote/toolbar_state.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using A = TabMenuAction;
using ui_abi::Value;
using ui_core::testing::process_until;

const QUuid kMenuSession = QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab"));

TEST(TabMenuActions, EntriesByTabCountViewOnlyPlatformAndPermission) {
  struct Case {
    const char* name;
    int tabs;
    const char* key;
    const char* platform;
    bool sas, viewOnly;
    QHash<QString, bool> permissions;
    std::vector<A> want;
    PageKind kind = PageKind::remoteDesktop;
  };
  const std::vector<A> tail{A::divider, A::copyFingerprint, A::close};
  auto with = [&](std::vector<A> head) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const Case cases[] = {
      {"one tab, Windows without SAS", 1, "p", "Windows", false, false, {}, with({A::toggleToolbar, A::restart, A::insertLock})},
      {"two tabs", 2, "p", "Windows", false, false, {}, with({A::toggleToolbar, A::moveToNewWindow, A::restart, A::insertLock})},
      {"Windows with SAS", 1, "p", "Windows", true, false, {}, with({A::toggleToolbar, A::restart, A::insertLock, A::insertCtrlAltDel})},
      {"Linux", 3, "p", "Linux", false, false, {}, with({A::toggleToolbar, A::moveToNewWindow, A::restart, A::insertLock, A::insertCtrlAltDel})},
      {"Mac OS", 1, "p", "Mac OS", false, false, {}, with({A::toggleToolbar, A::restart, A::insertLock})},
      {"Android", 1, "p", "Android", true, false, {}, with({A::toggleToolbar, A::insertLock, A::insertCtrlAltDel})},
      {"unknown platform", 1, "p", "", false, false, {}, with({A::toggleToolbar, A::insertLock})},
      {"view-only", 2, "p", "Linux", true, true, {}, with({A::toggleToolbar, A::moveToNewWindow, A::restart})},
      {"keyboard denied", 1, "p", "Linux", true, false, {{"keyboard", false}}, with({A::toggleToolbar, A::restart})},
      {"keyboard allowed", 1, "p", "Linux", false, false, {{"keyboard", true}}, with({A::toggleToolbar, A::restart, A::insertLock, A::insertCtrlAltDel})},
      {"restart denied", 1, "p", "Windows", false, false, {{"restart", false}}, with({A::toggleToolbar, A::insertLock})},
      // The main window splits the argument at commas: such a key cannot move.
      {"key with a comma", 2, "p,q", "Windows", false, false, {}, with({A::toggleToolbar, A::restart, A::insertLock})},
      // A view-camera tab: never keys or a restart, whatever its peer allows.
      {"view camera, one tab, Linux with SAS", 1, "p", "Linux", true, false, {}, with({A::toggleToolbar}), PageKind::viewCamera},
      {"view camera, two tabs, all allowed", 2, "p", "Windows", true, false, {{"keyboard", true}, {"restart", true}},
       with({A::toggleToolbar, A::moveToNewWindow}), PageKind::viewCamera},
      {"view camera, view-only Mac OS", 3, "p", "Mac OS", false, true, {}, with({A::toggleToolbar, A::moveToNewWindow}),
       PageKind::viewCamera},
  };
  for (const Case& c : cases) {
    TabMenuFacts f;
    f.tabCount = c.tabs;
    f.key = c.key;
    f.session = kMenuSession;
    f.platform = c.platform;
    f.sasEnabled = c.sas;
    f.viewOnly = c.viewOnly;
    f.permissions = c.permissions;
    f.kind = c.kind;
    EXPECT_EQ(tabMenuActions(f), c.want) << c.name;
  }
}

TEST(MoveTabArgument, WindowKeySessionAndKindCommaJoined) {
  EXPECT_EQ(moveTabArgument(3, "123456789", kMenuSession, PageKind::viewCamera),
            QStringLiteral("3,123456789,6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab,ViewCamera"));
  EXPECT_EQ(moveTabArgument(3, "123456789", kMenuSession),
            QStringLiteral("3,123456789,6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab,RemoteDesktop"));
  EXPECT_EQ(moveTabArgument(3, "a,b", kMenuSession), std::nullopt);
}

struct TabMenuPage : RemotePage {
  using RemotePage::RemotePage;
  ~TabMenuPage() override { close(); }
};

struct TabMenuWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  ui_core::WindowBus bus;
  std::unique_ptr<TabMenuPage> page;
  std::unique_ptr<ToolbarState> toolbar;
  std::vector<std::pair<QString, QJsonValue>> mainCalls;
  QPromise<QJsonValue> mainAnswer;
  int closed = 0;

  explicit TabMenuWindow(int tabs = 2, bool product = false, bool dark = false) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string(product ? "" : "Y")};
    core.answers["mainGetLocalOption:theme"] = Value{std::string(dark ? "dark" : "light")};
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    EXPECT_TRUE(t->show());
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, clock));
    for (int i = 0; i < tabs; ++i) {
      ui_core::TabInfo tab;
      tab.key = tab.label = i == 0 ? QStringLiteral("peer") : QStringLiteral("other%1").arg(i);
      t->w->tabs()->add(tab);
    }
    page = std::make_unique<TabMenuPage>(*t->w, QJsonObject{{"id", "peer"}});
    toolbar = std::make_unique<ToolbarState>(*t->w);
    mainAnswer.start();
    bus.set_handler(0, [this](std::int64_t, const QString& method, const QJsonValue& arg) {
      mainCalls.emplace_back(method, arg);
      return mainAnswer.future();
    });
  }
  ~TabMenuWindow() {
    page.reset();
    t.reset();
  }
  ui_models::FfiModel& model() { return *page->ffi().ffiModel(); }
  TabMenuTarget target() { return TabMenuTarget{*t->w, *t->w->tabs(), bus, *page, toolbar.get()}; }
  std::vector<TabMenuEntry> entries() {
    return tabMenuEntries(TabMenuTarget{*t->w, *t->w->tabs(), bus, *page, toolbar.get()}, "peer");
  }
  const TabMenuEntry* find(const std::vector<TabMenuEntry>& es, A a) {
    for (const auto& e : es)
      if (e.action == a) return &e;
    return nullptr;
  }
  void tap(const std::vector<TabMenuEntry>& es, A a) {
    const TabMenuEntry* e = find(es, a);
    ASSERT_TRUE(e);
    e->tap([this] { ++closed; });
  }
  void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
};

TEST(TabMenuEntries, BuiltFromTheTabsSessionWithTranslatedTexts) {
  TabMenuWindow w;
  w.model().pi.platform = "Linux";
  auto es = w.entries();
  std::vector<A> actions;
  std::vector<QString> texts;
  for (const auto& e : es) {
    actions.push_back(e.action);
    texts.push_back(e.text());
  }
  EXPECT_EQ(actions, (std::vector<A>{A::toggleToolbar, A::moveToNewWindow, A::restart, A::insertLock,
                                     A::insertCtrlAltDel, A::divider, A::copyFingerprint, A::close}));
  EXPECT_EQ(texts, (std::vector<QString>{"Hide Toolbar", "Move tab to new window", "Restart remote device", "Insert Lock",
                                         "Insert Ctrl + Alt + Del", "", "Copy Fingerprint", "Close"}));
  EXPECT_TRUE(es[5].divider());
  // A key the window has no tab for: no menu.
  EXPECT_TRUE(tabMenuEntries(TabMenuTarget{*w.t->w, *w.t->w->tabs(), w.bus, *w.page, w.toolbar.get()}, "gone").empty());
  // The facts are the session's when the menu is built: one tab less, no move.
  w.t->w->tabs()->closeBy(QStringLiteral("other1"));
  w.model().viewOnly = true;
  es = w.entries();
  EXPECT_EQ(w.find(es, A::moveToNewWindow), nullptr);
  EXPECT_EQ(w.find(es, A::insertLock), nullptr);
}

TEST(TabMenuEntries, TheToolbarEntryFlipsHideAndItsTextFollows) {
  TabMenuWindow w;
  auto es = w.entries();
  const TabMenuEntry* e = w.find(es, A::toggleToolbar);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "Hide Toolbar");
  w.tap(es, A::toggleToolbar);
  EXPECT_TRUE(w.toolbar->hide());
  EXPECT_EQ(w.closed, 1);
  EXPECT_EQ(e->text(), "Show Toolbar");
  // The session's stored toggle is made to follow.
  ASSERT_TRUE(process_until([&] { return !w.core.calls_of("sessionToggleOption").empty() || !w.core.calls_of("sessionGetToggleOption").empty(); }, std::chrono::seconds(5)));
  // Gone with its toolbar, the entry does nothing.
  w.toolbar.reset();
  w.tap(es, A::toggleToolbar);
  EXPECT_EQ(w.closed, 2);
}

TEST(TabMenuEntries, MoveAsksTheMainWindowAndClosesOnceAnswered) {
  TabMenuWindow w;
  auto es = w.entries();
  w.tap(es, A::moveToNewWindow);
  ASSERT_TRUE(process_until([&] { return !w.mainCalls.empty(); }, std::chrono::seconds(5)));
  ASSERT_EQ(w.mainCalls.size(), 1u);
  EXPECT_EQ(w.mainCalls[0].first, "move_tab_to_new_window");
  EXPECT_EQ(w.mainCalls[0].second.toString(),
            "3,peer," + w.page->ffi().session().toString(QUuid::WithoutBraces) + ",RemoteDesktop");
  w.settle();
  EXPECT_EQ(w.closed, 0);
  w.mainAnswer.addResult(QJsonValue());
  w.mainAnswer.finish();
  ASSERT_TRUE(process_until([&] { return w.closed == 1; }, std::chrono::seconds(5)));
}

TEST(TabMenuEntries, KeysRestartAndFingerprint) {
  TabMenuWindow w;
  w.model().pi.platform = "Windows";
  w.model().pi.sasEnabled = true;
  w.model().pi.username = "ann";
  w.model().pi.hostname = "box";
  auto es = w.entries();
  const std::string session = w.page->ffi().session().toString(QUuid::WithoutBraces).toStdString();
  w.tap(es, A::insertLock);
  w.tap(es, A::insertCtrlAltDel);
  ASSERT_TRUE(process_until([&] {
    return w.core.calls_of("sessionLockScreen").size() == 1 && w.core.calls_of("sessionCtrlAltDel").size() == 1;
  }, std::chrono::seconds(5)));
  EXPECT_EQ(w.closed, 2);

  w.tap(es, A::restart);
  EXPECT_EQ(w.closed, 3);
  auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(w.page->ffi().dialogs());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title, "Restart remote device");
  QString shown;
  for (const QVariant& p : box->pieces) shown += p.toMap()["text"].toString();
  EXPECT_TRUE(shown.endsWith("ann@box(peer) ?")) << shown.toStdString();
  EXPECT_TRUE(w.core.calls_of("sessionRestartRemoteDevice").empty());  // asked first

  // No fingerprint: nothing copied.
  w.tap(es, A::copyFingerprint);
  EXPECT_TRUE(w.t->services.clipboard.texts.empty());
  (*ui_core::FingerprintState.find(w.t->w->registry(), "peer"))->set("aa:bb");
  w.tap(es, A::copyFingerprint);
  EXPECT_EQ(w.t->services.clipboard.texts, std::vector<QString>{"aa:bb"});
  EXPECT_EQ(w.closed, 5);
}

TEST(TabMenuEntries, CloseClosesTheTabUnlessTheNoteCancelsIt) {
  TabMenuWindow w;
  auto es = w.entries();
  w.t->w->ask_note_on_close = [](const QUuid&, ui_core::OverlayDialogManager&) {
    return std::optional<QFuture<bool>>(QtFuture::makeReadyFuture(true));
  };
  w.tap(es, A::close);
  w.settle();
  EXPECT_EQ(w.t->w->tabs()->length(), 2);
  EXPECT_EQ(w.closed, 0);  // the menu stays open
  w.t->w->ask_note_on_close = [](const QUuid&, ui_core::OverlayDialogManager&) { return std::optional<QFuture<bool>>(); };
  w.tap(es, A::close);
  ASSERT_TRUE(process_until([&] { return w.closed == 1; }, std::chrono::seconds(5)));
  ASSERT_EQ(w.t->w->tabs()->length(), 1);
  EXPECT_EQ(w.t->w->tabs()->tabs()[0].key, "other1");
}

struct TabMenuLook {
  bool product, dark;
};

struct TabMenuShots : ::testing::TestWithParam<TabMenuLook> {};

// Each item's text ("-" for a divider), as the view draws it.
std::vector<QString> tabMenuTexts(MenuRoute& route) {
  std::vector<QString> out;
  for (int i = 0; i < route.body()->count(); ++i) {
    PopupMenuEntry* e = route.body()->entry(i);
    if (e->kind().contains("ivider"))
      out.push_back("-");
    else if (auto* item = qobject_cast<PopupMenuItem*>(e))
      out.push_back(item->content()->text());
    else
      out.push_back(e->property("text").toString());
  }
  return out;
}

// Uses the item as a click on its row does.
void useTabMenuItem(MenuRoute& route, int index) {
  PopupMenuEntry* e = route.body()->entry(index);
  if (auto* item = qobject_cast<PopupMenuItem*>(e))
    item->content()->press();
  else
    QMetaObject::invokeMethod(e, "tap");
}

TEST_P(TabMenuShots, TheMenuAsDrawnAndUsed) {
  const TabMenuLook l = GetParam();
  TabMenuWindow w(2, l.product, l.dark);
  w.model().pi.platform = "Linux";
  QQuickItem& context = *w.t->view->contentItem();
  QFuture<QVariant> closed = openTabMenu(context, w.target(), "peer", {60, 36});
  MenuRoute* route = openMenuOf(context);
  ASSERT_TRUE(route);
  EXPECT_EQ(tabMenuTexts(*route), (std::vector<QString>{"Hide Toolbar", "Move tab to new window", "Restart remote device",
                                                      "Insert Lock", "Insert Ctrl + Alt + Del", "-", "Copy Fingerprint",
                                                      "Close"}));
  ASSERT_TRUE(process_until([&] { return route->body()->widest() > 0; }, std::chrono::seconds(5)));
  // Drawn over the window, below and right of the pointer.
  QQuickItem* card = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (QQuickItem* i : ui_core::testing::all_items(w.t->view->contentItem()))
      if (i->objectName() == QLatin1String("popupMenuList") && i->isVisible() && i->height() > 100) card = i;
    return card != nullptr;
  }, std::chrono::seconds(5)));
  const QPointF corner = card->mapToScene(QPointF(0, 0));
  EXPECT_GE(corner.x(), 60 - 12);
  EXPECT_GE(corner.y(), 36 - 12);
  for (int i = 0; i < 5; ++i) w.settle();
  ui_core::testing::save_screenshot(
      w.t->view.get(), QStringLiteral("tabs/menu-%1-%2").arg(l.product ? "product" : "classic", l.dark ? "dark" : "light"));

  // "Insert Lock" sends the key and closes the menu.
  useTabMenuItem(*route, 3);
  ASSERT_TRUE(process_until([&] { return closed.isFinished(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(process_until([&] { return w.core.calls_of("sessionLockScreen").size() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(openMenuOf(context), nullptr);

  // A close the note cancels leaves the menu open.
  w.t->w->ask_note_on_close = [](const QUuid&, ui_core::OverlayDialogManager&) {
    return std::optional<QFuture<bool>>(QtFuture::makeReadyFuture(true));
  };
  closed = openTabMenu(context, w.target(), "peer", {60, 36});
  route = openMenuOf(context);
  ASSERT_TRUE(route);
  useTabMenuItem(*route, route->body()->count() - 1);
  w.settle();
  EXPECT_FALSE(closed.isFinished());
  EXPECT_TRUE(route->isOpen());
  EXPECT_EQ(w.t->w->tabs()->length(), 2);
  route->close();
  // No such tab: nothing opens.
  EXPECT_TRUE(openTabMenu(context, w.target(), "gone", {60, 36}).isFinished());
  EXPECT_EQ(openMenuOf(context), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, TabMenuShots,
                         ::testing::Values(TabMenuLook{false, false}, TabMenuLook{false, true}, TabMenuLook{true, false}, TabMenuLook{true, true}),
                         [](const ::testing::TestParamInfo<TabMenuLook>& i) {
                           return std::string(i.param.product ? "Product" : "Classic") + (i.param.dark ? "Dark" : "Light");
                         });

TEST(TabRightMenuEntries, TheSameEntriesWithoutTheDivider) {
  TabMenuWindow w;
  int closes = 0;
  auto es = tabRightMenuEntries(w.target(), "peer", [&] { ++closes; });
  std::vector<QString> texts;
  for (const auto& e : es) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<QString>{"Hide Toolbar", "Move tab to new window", "Insert Lock", "Copy Fingerprint", "Close"}));
  es[0].onTap();
  EXPECT_TRUE(w.toolbar->hide());
  EXPECT_EQ(closes, 1);
}

TEST(TabMenuOpener, OpensTheMenuOfTheTabsPageInTheWindow) {
  TabMenuWindow w;
  QQuickItem& context = *w.t->view->contentItem();
  auto open = tabMenuOpener(*w.t->w, *w.t->w->tabs(), w.bus, context, [&] { return w.toolbar.get(); }, "peer");
  // The tab has no page yet: nothing opens.
  open({10, 10});
  EXPECT_EQ(openMenuOf(context), nullptr);
  ui_core::TabInfo tab;
  tab.key = "peer";
  tab.page = w.page.get();
  w.t->w->tabs()->clear();
  w.t->w->tabs()->add(tab);
  open({10, 10});
  MenuRoute* route = openMenuOf(context);
  ASSERT_TRUE(route);
  // One tab now: no move.
  EXPECT_EQ(tabMenuTexts(*route), (std::vector<QString>{"Hide Toolbar", "Insert Lock", "-", "Copy Fingerprint", "Close"}));
  // Its toolbar entry works on the state the function gives.
  useTabMenuItem(*route, 0);
  EXPECT_TRUE(w.toolbar->hide());
  EXPECT_EQ(openMenuOf(context), nullptr);
}

TEST(RemoteMenuEntry, EachKeyEntrySendsItsKeyThenDismisses) {
  TabMenuWindow w;
  int dismissed = 0, closed = 0;
  const QUuid session = w.page->ffi().session();
  for (auto make : {&RemoteMenuEntry::insertLock, &RemoteMenuEntry::insertCtrlAltDel})
    make(*w.t->w, session, [&] { ++dismissed; }).tap([&] { ++closed; });
  EXPECT_EQ(dismissed, 2);
  EXPECT_EQ(closed, 2);
  ASSERT_TRUE(process_until([&] {
    return w.core.calls_of("sessionLockScreen").size() == 1 && w.core.calls_of("sessionCtrlAltDel").size() == 1;
  }, std::chrono::seconds(5)));
  EXPECT_EQ(w.core.calls_of("sessionLockScreen")[0].text(0), session.toRfc4122().toStdString());
}

}  // namespace
}  // namespace ui_remote

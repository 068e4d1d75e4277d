// The tab pages' rules over the recording core, a fake window system and a fake clock:
// every call other windows make and its reply, bad arguments, the close button, the
// window asking to be closed after its last tab, the per-peer records on every removal
// path, titles, and how the view-camera window differs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include "recording_core.hpp"
#include "ui_core/assets.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/state_global.hpp"
#include "ui_remote/connection_tab_page.hpp"
#include "ui_remote/menu_item_content.hpp"
#include "ui_remote/menu_route.hpp"
#include "ui_remote/popup_menu.hpp"
#include "ui_remote/popup_menu_item.hpp"
#include "ui_remote/remote_pages.hpp"
#include "ui_remote/show_menu.hpp"
#include "ui_remote/tab_label_model.hpp"
#include "ui_remote/view_camera_tab_page.hpp"
#include "ui_core_testing.hpp"
#include "window_fixture.hpp"
#include "windows/fake_windows.hpp"

namespace ui_remote {
namespace {

using ui_core::WindowType;
using ui_core::testing::process_until;

// Runs the event loop for `ms`: what the core answers in the meantime arrives.
void drain(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct TabWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::FakeWindowSystem windows;
  std::int64_t id = 0;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<SessionTabPage> page;
  QStringList log;
  // The connection-end note's answer (cancelled) and the close-all confirmation's.
  bool noteCancels = false, confirms = false;

  explicit TabWindow(WindowType type, const QJsonObject& start = {}, std::map<std::string, ui_abi::Value> answers = {}) {
    core.answers = std::move(answers);
    id = windows.createWindow(QString());
    windows.fake(id)->show();
    windows.fake(id)->setPreventClose(true);
    windows.log.clear();
    t = std::make_unique<ui_core::testing::TestWindow>(type == WindowType::ViewCamera ? "view_camera" : "remote", id,
                                                       &clock);
    SessionTabPage::Hooks hooks;
    hooks.bringForward = [this] { log << "forward"; };
    hooks.leaveFullscreen = [this] { log << "leave full screen"; };
    hooks.placeWindow = [this](const TabArgs& a, int before) {
      log << QStringLiteral("place %1 %2%3").arg(a.id.value_or("-")).arg(before).arg(a.screenRect ? " on screen" : "");
    };
    hooks.rebuild = [this] { log << "rebuild"; };
    // The window's contents, once its view is shown (the tab menus open there).
    hooks.areaParent = [this]() -> QQuickItem* { return t && t->view ? t->view->contentItem() : nullptr; };
    hooks.noteCancelled = [this](const QString& peer) {
      log << "note " + peer;
      return QtFuture::makeReadyFuture(noteCancels);
    };
    hooks.confirmCloseAll = [this] {
      log << "confirm";
      return QtFuture::makeReadyFuture(confirms);
    };
    if (type == WindowType::ViewCamera)
      page = std::make_unique<ViewCameraTabPage>(*t->w, windows, clock, id, hooks);
    else
      page = std::make_unique<ConnectionTabPage>(*t->w, windows, clock, id, hooks);
    page->start(start);
  }
  ~TabWindow() {
    page.reset();
    t.reset();
  }
  // Adds tabs by call; each text is a peer ID or a whole argument.
  void add(const QStringList& tabs, WindowType type) {
    for (const QString& k : tabs) {
      const QString arg = k.startsWith('{') ? k : QStringLiteral(R"({"id":"%1"})").arg(k);
      ask(type == WindowType::ViewCamera ? "new_view_camera" : "new_remote_desktop", arg);
    }
  }
  // The reply as text: "error" for a refused call, "null", or the value.
  QString ask(const QString& method, const QJsonValue& arg) {
    QFuture<QJsonValue> f = page->handle(0, method, arg);
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
    try {
      const QJsonValue v = f.result();
      return v.isNull() ? "null" : v.isBool() ? (v.toBool() ? "true" : "false") : v.toString();
    } catch (const ui_core::WindowCallError&) {
      return "error";
    }
  }
  QString keys() const {
    QStringList k;
    for (const auto& tab : page->tabs().tabs()) k << tab.key;
    return k.join(',');
  }
  // The zero-delay steps and the queued events run.
  void settle() {
    clock.advance(0);
    QCoreApplication::processEvents();
    clock.advance(0);
  }
  int closeRequests() const { return static_cast<int>(windows.log.filter("close refused").size()); }
};

TEST(TabPageCalls, EveryCallRepliesAsItsWindowKindSays) {
  const auto R = WindowType::RemoteDesktop, C = WindowType::ViewCamera;
  struct Case {
    WindowType type;
    QStringList tabs;
    QString method;
    QJsonValue arg;
    QString reply;  // "data": the tab's cached peer data
    QString after;  // the tabs afterwards
    QString log = QString();  // what the window did
    int selected = -1;
  };
  const QString uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const Case cases[] = {
      {R, {}, "new_remote_desktop", R"({"id":"p"})", "null", "p", "leave full screen,place p 0,forward"},
      {R, {"p"}, "new_remote_desktop", R"({"id":"p"})", "null", "p", "leave full screen,place p 1,forward"},
      {R, {"p"}, "new_remote_desktop", R"({"id":"q","screen_rect":{"l":0,"t":0,"r":800,"b":600}})", "null", "p,q",
       "leave full screen,place q 1 on screen,forward", 1},
      // A screen that is not one is left out; the tab comes all the same.
      {R, {}, "new_remote_desktop", R"({"id":"p","screen_rect":{"l":10,"t":0,"r":10,"b":600}})", "null", "p",
       "leave full screen,place p 0,forward"},
      {R, {}, "new_remote_desktop", R"({"id":"p","screen_rect":{"l":0,"t":"0","r":10,"b":600}})", "null", "p",
       "leave full screen,place p 0,forward"},
      {R, {}, "new_remote_desktop", R"({"id":"p","screen_rect":[0,0,10,10]})", "null", "p",
       "leave full screen,place p 0,forward"},
      {R, {}, "new_remote_desktop", R"({"id":"p","session_id":")" + uuid.toUpper() + R"("})", "null", "p",
       "leave full screen,place p 0,forward"},
      // Refused arguments: no tab, no step.
      {R, {}, "new_remote_desktop", QJsonValue(QJsonObject{{"id", "p"}}), "error", ""},
      {R, {}, "new_remote_desktop", "not json", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p"} x)", "error", ""},
      {R, {}, "new_remote_desktop", R"(["p"])", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":7})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","session_id":"not-a-uuid"})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","session_id":7})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","tab_window_id":"2"})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","tab_window_id":2.5})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","display":"1"})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","display":4294967296})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","displays":[0,"1"]})", "error", ""},
      {R, {}, "new_remote_desktop", R"({"id":"p","displays":1})", "error", ""},
      // A window of the other kind adds nothing.
      {R, {}, "new_view_camera", R"({"id":"p"})", "null", ""},
      {C, {}, "new_remote_desktop", R"({"id":"p"})", "null", ""},
      {C, {"q"}, "new_view_camera", R"({"id":"p"})", "null", "q,p", "leave full screen,place p 1,forward", 1},
      {R, {"q", "p"}, "active_session", "p", "true", "q,p", "forward", 1},
      {R, {"q", "p"}, "active_session", "x", "false", "q,p", "", 1},
      {C, {"q", "p"}, "active_session", "q", "true", "q,p", "forward", 0},
      {R, {"q", R"({"id":"p","display":1})"}, "active_display_session", R"({"id":"p","display":1})", "true", "q,p",
       "forward", 1},
      {C, {R"({"id":"p","display":1})", "q"}, "active_display_session", R"({"id":"p","display":1})", "true", "p,q",
       "forward", 0},
      {R, {"q", R"({"id":"p","display":1})"}, "active_display_session", R"({"id":"p","display":0})", "false", "q,p"},
      {R, {"q", R"({"id":"p","display":1})"}, "active_display_session", R"({"id":"p","display":"1"})", "false", "q,p"},
      {R, {"p"}, "active_display_session", "not json", "false", "p"},
      {R, {"p"}, "active_display_session", R"({"id":"p"})", "false", "p"},
      {R, {"q", "p"}, "get_remote_list", "", "q,p", "q,p"},
      {R, {}, "get_remote_list", "", "", ""},
      {R, {}, "get_session_id_list", "", "", ""},
      {R, {}, "remote_window_coords", "", "null", ""},
      // No display of the peer known yet.
      {R, {"p"}, "remote_window_coords", "", "null", "p"},
      {R, {"p"}, "get_cached_session_data", R"({"id":"p","close":true})", "data", ""},
      {C, {"p"}, "get_cached_session_data", R"({"id":"p","close":true})", "data", ""},
      {R, {"p", "q"}, "get_cached_session_data", R"({"id":"p","close":false})", "data", "p,q"},
      {R, {"p"}, "get_cached_session_data", R"({"id":"x","close":true})", "null", "p"},
      {R, {"p"}, "get_cached_session_data", "p", "error", "p"},
      {R, {"p"}, "get_cached_session_data", R"({"id":"p","close":"yes"})", "error", "p"},
      {R, {"p"}, "get_cached_session_data", R"({"id":"p"})", "error", "p"},
      {R, {"p"}, "get_cached_session_data", R"({"close":true})", "error", "p"},
      {R, {"p"}, "get_cached_session_data", QJsonValue(QJsonObject{{"id", "p"}, {"close", true}}), "error", "p"},
      {R, {"p"}, "disable_grab_keyboard", "", "null", "p"},
      {R, {"p"}, "rebuild", QJsonValue(), "null", "p", "rebuild"},
      {C, {"p", "q"}, "onDestroy", QJsonValue(), "null", ""},
      {R, {"p"}, "bump_mouse", "", "null", "p"},
      {R, {"p"}, "new_file_transfer", R"({"id":"q"})", "null", "p"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE((k.method + " " + k.arg.toString() + " in " + ui_core::window_type_name(k.type)).toStdString());
    TabWindow w(k.type);
    w.add(k.tabs, k.type);
    w.settle();
    w.log.clear();
    QString data;
    if (PageBase* p = w.page->pageOf("p")) data = p->ffi().ffiModel()->cachedPeerData.toString();
    const int closes = static_cast<int>(w.core.calls_of("sessionClose").size());
    const QString reply = w.ask(k.method, k.arg);
    w.settle();
    EXPECT_EQ(reply, k.reply == "data" ? data : k.reply);
    EXPECT_EQ(w.keys(), k.after);
    EXPECT_EQ(w.log.join(','), k.log);
    if (k.selected >= 0) {
      EXPECT_EQ(w.page->tabs().selected(), k.selected);
    }
    // The listing and selecting calls leave the count; a refused one does nothing.
    const bool counts = reply != "error" && !QStringList{"active_session", "active_display_session", "get_remote_list",
                                                          "get_session_id_list"}.contains(k.method);
    if (counts) {
      EXPECT_EQ(w.page->remoteCount(), w.page->tabs().length()) << "the remote count follows the tabs";
    }
    if (k.method == "get_cached_session_data") {
      drain(50);
      EXPECT_EQ(static_cast<int>(w.core.calls_of("sessionClose").size()), closes)
          << "a session handed over is not closed";
    }
  }
}

TEST(TabPageCalls, TheSessionListPairsEachPeerWithItsSessionAndFullScreenFollowsTheArgument) {
  TabWindow w(WindowType::RemoteDesktop);
  const QString uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
  w.add({"q", R"({"id":"p","session_id":")" + uuid.toUpper() + R"("})"}, WindowType::RemoteDesktop);
  const QString list = w.ask("get_session_id_list", "");
  const QStringList items = list.split(';');
  ASSERT_EQ(items.size(), 2) << list.toStdString();
  EXPECT_TRUE(QRegularExpression("^q,[0-9a-f-]{36}$").match(items[0]).hasMatch()) << list.toStdString();
  EXPECT_EQ(items[1], "p," + uuid) << "the taken-over session, lower-cased";
  EXPECT_EQ(w.ask("set_fullscreen", "true"), "null");
  EXPECT_TRUE(w.t->w->state().fullscreen());
  EXPECT_EQ(w.ask("set_fullscreen", "yes"), "null");
  EXPECT_FALSE(w.t->w->state().fullscreen());
}

TEST(TabPageStart, TheStartArgumentGivesTheFirstTabAndItsPlace) {
  {
    TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}, {"display", 1}});
    EXPECT_EQ(w.keys(), "p");
    EXPECT_EQ(w.page->remoteCount(), 1);
    w.settle();
    EXPECT_EQ(w.log.join(','), "place p 0");
    EXPECT_TRUE(ui_core::ConnectionTypeState::find(w.t->w->registry(), "p")) << "its record is made";
    EXPECT_EQ(w.page->pageOf("p")->display(), 1);
    const ui_core::TabInfo& tab = w.page->tabs().tabs().front();
    EXPECT_EQ(tab.label, "p");
    EXPECT_EQ(tab.selectedIcon + "|" + tab.unselectedIcon, "screen|screen-outline");
    EXPECT_TRUE(tab.closable);
    // The icons are the bar's own drawings.
    ui_core::AssetImages images;
    const QImage none = images.requestImage("tabbar/nosuch", nullptr, QSize(24, 24));
    const QImage filled = images.requestImage("tabbar/screen", nullptr, QSize(24, 24));
    const QImage outlined = images.requestImage("tabbar/screen-outline", nullptr, QSize(24, 24));
    EXPECT_NE(filled, none);
    EXPECT_NE(outlined, none);
    EXPECT_NE(filled, outlined);
  }
  for (const QJsonObject& bad : {QJsonObject{{"id", "p"}, {"session_id", "x"}}, QJsonObject{{"id", 3}},
                                 QJsonObject{{"id", "p"}, {"displays", QJsonArray{1.5}}}}) {
    TabWindow w(WindowType::RemoteDesktop, bad);
    EXPECT_EQ(w.keys(), "") << QJsonDocument(bad).toJson().toStdString();
    EXPECT_EQ(w.ask("new_remote_desktop", R"({"id":"q"})"), "null") << "the window answers all the same";
  }
  // Without a peer: no tab; once one comes by call, it is not marked current nor named.
  TabWindow w(WindowType::RemoteDesktop);
  EXPECT_EQ(w.keys(), "");
  w.add({"p", "q"}, WindowType::RemoteDesktop);
  const QString before = w.windows.fake(w.id)->title;
  EXPECT_EQ(w.ask("active_session", "p"), "true");
  EXPECT_EQ(w.windows.fake(w.id)->title, before);
  EXPECT_TRUE(w.core.calls_of("setCurSessionId").empty());
}

TEST(TabPageTitles, TheSelectedTabNamesTheWindowMarksItsSessionAndClearsItsUnreadCount) {
  for (auto [type, title] : {std::pair{WindowType::RemoteDesktop, "q - Remote Desktop - "},
                             std::pair{WindowType::ViewCamera, "q - View Camera - "}}) {
    TabWindow w(type, QJsonObject{{"id", "p"}});
    w.add({"q"}, type);
    auto unread = ui_core::UnreadChatCountState.init(w.t->w->registry(), "q");
    unread->set(4);
    const std::size_t marks = w.core.calls_of("setCurSessionId").size();
    EXPECT_EQ(w.ask("active_session", "q"), "true");
    EXPECT_EQ(w.windows.fake(w.id)->title, title + w.t->w->displayAppName());
    EXPECT_EQ(unread->value(), 0);
    EXPECT_EQ(w.core.calls_of("setCurSessionId").size(), marks + 1);
  }
  // The label is the peer's alias when it has one.
  TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}},
              {{"mainGetPeerOptionSync:p", ui_abi::Value{std::string("Office")}}});
  EXPECT_EQ(w.ask("active_session", "p"), "true");
  EXPECT_EQ(w.windows.fake(w.id)->title, "Office - Remote Desktop - " + w.t->w->displayAppName());
}

TEST(TabPageClose, TheCloseButtonAsksTheNoteForOneTabAndTheConfirmationForSeveral) {
  struct Case {
    QStringList tabs;
    bool option, noteCancels, confirms;
    bool answer;
    QString log;
    int left;
  };
  const Case cases[] = {
      {{"p"}, false, true, false, false, "note p", 1},
      {{"p"}, true, false, false, true, "note p", 0},
      {{"p", "q"}, true, false, false, false, "confirm", 2},
      {{"p", "q"}, true, false, true, true, "confirm", 0},
      {{"p", "q"}, false, false, false, true, "", 0},
      {{}, true, false, false, true, "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.tabs.join(',').toStdString() + (k.option ? " confirming" : ""));
    std::map<std::string, ui_abi::Value> answers;
    answers["mainGetLocalOption:enable-confirm-closing-tabs"] = ui_abi::Value{std::string(k.option ? "Y" : "N")};
    TabWindow w(WindowType::RemoteDesktop, {}, answers);
    w.add(k.tabs, WindowType::RemoteDesktop);
    w.settle();
    w.log.clear();
    w.noteCancels = k.noteCancels;
    w.confirms = k.confirms;
    QFuture<bool> f = w.page->handleWindowCloseButton();
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    EXPECT_EQ(f.result(), k.answer);
    EXPECT_EQ(w.log.join(','), k.log);
    EXPECT_EQ(w.page->tabs().length(), k.left);
  }
}

TEST(TabPageClose, TheTabsCloseRuleAsksItsNote) {
  for (bool cancels : {true, false}) {
    TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
    w.add({"q"}, WindowType::RemoteDesktop);
    w.noteCancels = cancels;
    w.page->tabs().tabs().front().onClose();
    EXPECT_TRUE(process_until([&] { return w.log.contains("note p"); }));
    drain(20);
    EXPECT_EQ(w.keys(), cancels ? "p,q" : "q");
  }
}

TEST(TabPageClose, TheLastTabGoneAsksTheWindowToCloseUntilItHidesOrATabComes) {
  // Twenty passes, 100 ms apart, while the window refuses.
  {
    TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
    w.page->tabs().closeBy("p");
    EXPECT_EQ(w.closeRequests(), 1) << "the first pass at once";
    EXPECT_TRUE(w.page->closingWindow());
    w.clock.advance(99);
    EXPECT_EQ(w.closeRequests(), 1);
    w.clock.advance(1);
    EXPECT_EQ(w.closeRequests(), 2);
    // A second close while it asks runs no second loop.
    w.add({"q"}, WindowType::RemoteDesktop);
    w.page->tabs().closeBy("q");
    w.clock.advance(10'000);
    EXPECT_EQ(w.closeRequests(), SessionTabPage::kCloseWindowPasses) << "the first loop's passes alone";
    EXPECT_FALSE(w.page->closingWindow());
  }
  {
    TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
    w.page->tabs().closeBy("p");
    w.clock.advance(10'000);
    EXPECT_EQ(w.closeRequests(), SessionTabPage::kCloseWindowPasses);
    EXPECT_FALSE(w.page->closingWindow());
  }
  // It stops once the window hid.
  {
    TabWindow w(WindowType::ViewCamera, QJsonObject{{"id", "p"}});
    w.page->tabs().closeBy("p");
    w.clock.advance(200);
    EXPECT_EQ(w.closeRequests(), 3);
    w.windows.fake(w.id)->hide();
    w.clock.advance(10'000);
    EXPECT_EQ(w.closeRequests(), 3);
    EXPECT_FALSE(w.page->closingWindow());
  }
  // It stops once a tab came.
  {
    TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
    w.page->tabs().closeBy("p");
    w.clock.advance(100);
    w.add({"q"}, WindowType::RemoteDesktop);
    w.clock.advance(10'000);
    EXPECT_EQ(w.closeRequests(), 2);
    EXPECT_EQ(w.keys(), "q");
  }
  // A window that lets itself close ends the loop too.
  {
    TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
    w.windows.fake(w.id)->setPreventClose(false);
    w.page->tabs().closeBy("p");
    w.clock.advance(10'000);
    EXPECT_EQ(w.windows.fake(w.id), nullptr);
    EXPECT_FALSE(w.page->closingWindow());
  }
}

TEST(TabPageRecords, APeersRecordsGoWithItsTabWhicheverWayItGoes) {
  const auto R = WindowType::RemoteDesktop, C = WindowType::ViewCamera;
  struct Path {
    const char* name;
    std::function<void(TabWindow&)> remove;
  };
  const Path paths[] = {
      {"closed by key", [](TabWindow& w) { w.page->tabs().closeBy("p"); }},
      {"its close rule", [](TabWindow& w) { w.page->tabs().tabs().front().onClose(); }},
      {"handed over",
       [](TabWindow& w) {
         w.ask("get_cached_session_data", R"({"id":"p","close":true})");
         w.settle();
       }},
      {"onDestroy", [](TabWindow& w) { w.ask("onDestroy", QJsonValue()); }},
      {"the close button", [](TabWindow& w) { w.page->handleWindowCloseButton(); }},
  };
  for (WindowType type : {R, C}) {
    for (const Path& path : paths) {
      SCOPED_TRACE(std::string(path.name) + " in " + ui_core::window_type_name(type).toStdString());
      TabWindow w(type, QJsonObject{{"id", "p"}});
      ui_core::StateRegistry& r = w.t->w->registry();
      ui_core::LinkStatsState::find(r, "p");
      ui_core::UnreadChatCountState.init(r, "p")->set(2);
      w.t->w->state().setRelativeMouseMode("p", true);
      ASSERT_TRUE(ui_core::ConnectionTypeState::find(r, "p"));
      path.remove(w);
      EXPECT_TRUE(process_until([&] { return w.page->tabs().length() == 0; }));
      EXPECT_FALSE(ui_core::ConnectionTypeState::find(r, "p"));
      EXPECT_FALSE(ui_core::UnreadChatCountState.find(r, "p"));
      // The view-camera window leaves the records it does not use alone.
      EXPECT_EQ(r.find<ui_core::LinkStats>(ui_core::LinkStatsState::tag("p")).has_value(), type == C);
      if (type == R) {
        EXPECT_FALSE(w.t->w->state().relativeMouseModeState().contains("p"));
      }
      EXPECT_EQ(w.page->remoteCount(), 0);
    }
  }
}

TEST(TabPageHandOver, AHandedOverSessionIsLetGoWithoutClosingIt) {
  for (WindowType type : {WindowType::RemoteDesktop, WindowType::ViewCamera}) {
    TabWindow w(type, QJsonObject{{"id", "p"}});
    const PageKind kind = type == WindowType::ViewCamera ? PageKind::viewCamera : PageKind::remoteDesktop;
    EXPECT_FALSE(RemotePages::of(*w.t->w).closeSessionOnDispose(kind, "p").has_value());
    w.ask("get_cached_session_data", R"({"id":"p","close":true})");
    EXPECT_EQ(w.keys(), "p") << "until the reply went";
    w.settle();
    EXPECT_EQ(w.keys(), "");
    EXPECT_EQ(w.log.filter("note").size(), 0) << "no note is asked";
    drain(50);
    EXPECT_TRUE(w.core.calls_of("sessionClose").empty());
  }
}

}  // namespace
}  // namespace ui_remote

namespace ui_remote {
namespace {

// The open tab menu's entry texts; "-" for a divider.
QStringList menu_texts(MenuRoute& route) {
  QStringList out;
  for (int i = 0; i < route.body()->count(); ++i) {
    PopupMenuEntry* e = route.body()->entry(i);
    auto* item = qobject_cast<PopupMenuItem*>(e);
    out << (e->kind().contains("ivider") ? QStringLiteral("-") : item ? item->content()->text() : e->property("text").toString());
  }
  return out;
}

// The peer's session reported its connection and its peer's information.
void connected(TabWindow& w, const QString& peer) {
  auto type = *ui_core::ConnectionTypeState::find(w.t->w->registry(), peer);
  type->setSecure(true);
  type->setDirect(false);
  type->setStreamType("TCP");
  w.page->pageOf(peer)->ffi().ffiModel()->pi.isSet = true;
}

TEST(TabPageMenu, ARightClickOnATabsLabelOpensItsMenuWhichMovesTheTabOnlyWithAnotherTab) {
  TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
  ASSERT_TRUE(w.t->show());
  QQuickItem& context = *w.t->view->contentItem();
  EXPECT_TRUE(w.page->toolbarOf("p")) << "each tab has its toolbar flags";
  EXPECT_EQ(w.page->pageOf("p")->toolbarState(), w.page->toolbarOf("p")) << "handed to its page";
  TabLabelModel* label = w.page->labelOf("p");
  ASSERT_TRUE(label);
  EXPECT_EQ(w.page->labelOf("p"), label) << "one label a tab";
  EXPECT_EQ(w.page->labelOf("nobody"), nullptr);
  EXPECT_TRUE(label->linkBadge() == nullptr) << "no connection reported yet";
  EXPECT_FALSE(label->press(PointerKind::mouse, Qt::RightButton, {20, 10}));
  connected(w, "p");
  EXPECT_TRUE(label->linkBadge()) << "a remote-desktop tab's label has the link badge";
  EXPECT_FALSE(label->press(PointerKind::mouse, Qt::LeftButton, {20, 10}));
  EXPECT_EQ(openMenuOf(context), nullptr);
  ASSERT_TRUE(label->press(PointerKind::mouse, Qt::RightButton, {20, 10}));
  MenuRoute* route = openMenuOf(context);
  ASSERT_TRUE(route);
  QStringList one = menu_texts(*route);
  EXPECT_FALSE(one.contains("Move tab to new window")) << one.join('|').toStdString();
  EXPECT_EQ(one.last(), "Close");
  route->close();
  // The bar's own attached menu stays shut: one menu, the label's.
  w.page->bar()->secondaryPress(0, QPointF(20, 10));
  EXPECT_FALSE(ui_core::rightMenuOf(*w.t->w).open());

  w.add({"q"}, WindowType::RemoteDesktop);
  connected(w, "q");
  QStringList calls;
  w.windows.bus().set_handler(0, [&](std::int64_t caller, const QString& method, const QJsonValue& arg) {
    calls << QStringLiteral("%1 %2 %3").arg(caller).arg(method, arg.toString());
    return QtFuture::makeReadyFuture(QJsonValue());
  });
  ASSERT_TRUE(w.page->labelOf("q")->press(PointerKind::mouse, Qt::RightButton, {120, 10}));
  ASSERT_TRUE(route = openMenuOf(context));
  const QStringList two = menu_texts(*route);
  const int move = static_cast<int>(two.indexOf("Move tab to new window"));
  ASSERT_GE(move, 0) << two.join('|').toStdString();
  if (auto* item = qobject_cast<PopupMenuItem*>(route->body()->entry(move)))
    item->content()->press();
  else
    QMetaObject::invokeMethod(route->body()->entry(move), "tap");
  ASSERT_TRUE(process_until([&] { return !calls.isEmpty(); }, std::chrono::seconds(5)));
  const QString session = w.page->pageOf("q")->ffi().session().toString(QUuid::WithoutBraces);
  EXPECT_EQ(calls.front(), QStringLiteral("%1 move_tab_to_new_window %1,q,%2,RemoteDesktop").arg(w.id).arg(session));
  w.windows.bus().remove_handler(0);

  // A tab that goes takes its label, then its peer's records.
  QPointer<TabLabelModel> gone(w.page->labelOf("q"));
  w.page->tabs().closeBy("q");
  EXPECT_TRUE(gone.isNull());
  EXPECT_FALSE(ui_core::ConnectionTypeState::find(w.t->w->registry(), "q"));
  EXPECT_TRUE(ui_core::ConnectionTypeState::find(w.t->w->registry(), "p"));
}

// A view-camera tab's label has no link badge, and its menu neither keys nor a restart,
// whatever the peer allows; its move names the view-camera window.
TEST(TabPageMenu, AViewCameraTabsLabelAndMenuAreTheReducedOnes) {
  TabWindow w(WindowType::ViewCamera, QJsonObject{{"id", "p"}});
  ASSERT_TRUE(w.t->show());
  QQuickItem& context = *w.t->view->contentItem();
  connected(w, "p");
  ui_models::FfiModel& model = *w.page->pageOf("p")->ffi().ffiModel();
  model.pi.platform = "Linux";
  model.pi.sasEnabled = true;
  model.permissions = {{"keyboard", true}, {"restart", true}};
  TabLabelModel* label = w.page->labelOf("p");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->valid());
  EXPECT_EQ(label->linkBadge(), nullptr);
  ASSERT_TRUE(label->press(PointerKind::mouse, Qt::RightButton, {20, 10}));
  MenuRoute* route = openMenuOf(context);
  ASSERT_TRUE(route);
  EXPECT_EQ(menu_texts(*route), (QStringList{"Hide Toolbar", "-", "Copy Fingerprint", "Close"}));
  route->close();

  w.add({"q"}, WindowType::ViewCamera);
  connected(w, "q");
  QStringList calls;
  w.windows.bus().set_handler(0, [&](std::int64_t, const QString& method, const QJsonValue& arg) {
    calls << method + ' ' + arg.toString();
    return QtFuture::makeReadyFuture(QJsonValue());
  });
  ASSERT_TRUE(w.page->labelOf("q")->press(PointerKind::mouse, Qt::RightButton, {120, 10}));
  ASSERT_TRUE(route = openMenuOf(context));
  EXPECT_EQ(menu_texts(*route), (QStringList{"Hide Toolbar", "Move tab to new window", "-", "Copy Fingerprint", "Close"}));
  if (auto* item = qobject_cast<PopupMenuItem*>(route->body()->entry(1)))
    item->content()->press();
  else
    QMetaObject::invokeMethod(route->body()->entry(1), "tap");
  ASSERT_TRUE(process_until([&] { return !calls.isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(calls.front().endsWith(",ViewCamera")) << calls.front().toStdString();
  w.windows.bus().remove_handler(0);
}

}  // namespace
}  // namespace ui_remote

namespace ui_remote {
namespace {

TEST(TabPageBar, TheRelativeMouseBadgeFollowsTheSelectedRemoteTab) {
  TabWindow w(WindowType::RemoteDesktop, QJsonObject{{"id", "p"}});
  w.add({"q"}, WindowType::RemoteDesktop);
  QObject* hint = w.page->relativeMouseHint();
  ASSERT_TRUE(hint);
  w.t->w->state().setRelativeMouseMode("p", true);
  EXPECT_FALSE(hint->property("shown").toBool()) << "q is selected";
  EXPECT_EQ(w.ask("active_session", "p"), "true");
  EXPECT_TRUE(process_until([&] { return hint->property("shown").toBool(); }, std::chrono::seconds(2)));
  // A view-camera window has none.
  TabWindow camera(WindowType::ViewCamera, QJsonObject{{"id", "p"}});
  EXPECT_EQ(camera.page->relativeMouseHint(), nullptr);
}

}  // namespace
}  // namespace ui_remote

// A session window's chat window over the stand-in core's loopback peer, which echoes
// every chat line: the toolbar's "Text chat" opens it over the session, a line sent with
// Enter comes back into it, and where it was dragged it opens again after a restart.
// On a real X display (ChatOnDisplay) the same walk is made with xdotool, and the window
// is shot in both looks, light and dark, for a person (build/ui-screenshots/chat/).
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "jvq_common/config/local_config.hpp"
#include "standin_run_testing.hpp"
#include "ui_core/windows.hpp"
#include "ui_models/chat.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/chat_page.hpp"
#include "ui_remote/draggable_positions.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"
#include "x_display_testing.hpp"

namespace ui_app {
namespace {

using ui_core::testing::process_until;

// Each character typed on the window's focused item.
void type(QWindow* window, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

constexpr const char* kPeer = R"({"peers": [{"id": "one", "displays": [{"width": 640, "height": 360}]}]})";

// The app over the loopback peer with a session window of "one".
struct ChatSession {
  testing::StandinAppRun& app;
  QQuickWindow* window = nullptr;
  ui_models::FFI* ffi = nullptr;

  explicit ChatSession(testing::StandinAppRun& a) : app(a) {
    ui_core::CorvellaMultiWindowManager& manager = *app.run->manager();
    ui_core::CorvellaMultiWindowManager::SessionArgs args;
    args.remoteId = QStringLiteral("one");
    manager.newRemoteDesktop(args, true);
    EXPECT_TRUE(process_until([&] {
      auto ids = manager.findWindowsByType(ui_core::WindowType::RemoteDesktop);
      if (ids.empty() || !app.run->windows().bus().has_handler(ids.front())) return false;
      window = app.run->windows().window(ids.front());
      return window != nullptr;
    }));
    EXPECT_TRUE(process_until([&] {
      ffi = window ? container() : nullptr;
      return ffi && !ffi->ffiModel()->pi.displays.empty() && !ffi->ffiModel()->waitForFirstImage;
    }));
  }
  ui_models::FFI* container() {
    for (QQuickItem* item : ui_core::testing::all_items(window->contentItem()))
      if (auto* w = ui_core::WindowContext::of(qmlEngine(item)))
        if (auto found = w->registry().find<ui_models::FFI>(QStringLiteral("one"))) return found->get();
    return nullptr;
  }
  // The toolbar's "Text chat".
  void toggle(QPointF at) {
    (void)ffi->sideModels().handle("ChatModel", "toggleChatOverlay",
                                   QJsonObject{{"name", "toggle_chat_overlay"}, {"peer_id", "one"}, {"conn_id", -1},
                                               {"x", at.x()}, {"y", at.y()}});
  }
  QQuickItem* shown(const QString& name) { return ui_core::testing::shown_item(window, name); }
  QQuickItem* box() {
    QQuickItem* chat = shown("chatWindow");
    if (!chat) return nullptr;
    for (QQuickItem* i : ui_core::testing::all_items(chat))
      if (i->objectName() == QLatin1String("draggableBox")) return i;
    return nullptr;
  }
  QStringList texts() {
    QStringList out;
    if (!ffi) return out;
    if (const auto* entries = ffi->chatModel()->currentEntries())
      for (const auto& e : *entries) out << e.text;
    return out;
  }
};

void drag(QQuickWindow* window, QQuickItem* item, QPoint by) {
  const QPoint from = item->mapToScene(QPointF(item->width() / 3, item->height() / 2)).toPoint();
  QTest::mousePress(window, Qt::LeftButton, {}, from);
  for (int i = 1; i <= 5; ++i) QTest::mouseMove(window, from + by * i / 5, 10);
  QTest::mouseRelease(window, Qt::LeftButton, {}, from + by);
}

TEST(ChatWindow, ALineSentWithEnterEchoesBackAndTheDraggedWindowKeepsItsPlaceAfterARestart) {
  testing::StandinAppRun app(kPeer);
  QPointF dropped;
  {
    ChatSession s(app);
    ASSERT_TRUE(s.ffi);
    // The page's body is laid out again as the session starts; the window opens after.
    QTest::qWait(500);
    s.toggle({40, 60});
    QQuickItem* box = nullptr;
    ASSERT_TRUE(process_until([&] { return (box = s.box()) != nullptr; }));
    EXPECT_EQ(box->position(), QPointF(40, 60));
    s.window->requestActivate();
    // The input takes the focus as the window opens.
    ASSERT_TRUE(process_until([&] { return s.shown("chatInput") && s.shown("chatInput")->hasActiveFocus(); }));
    type(s.window, "hello <b>you</b>");
    QTest::keyClick(s.window, Qt::Key_Return);
    ASSERT_TRUE(process_until([&] { return s.texts().size() == 2; }));
    EXPECT_EQ(s.texts(), (QStringList{"hello <b>you</b>", "hello <b>you</b>"}));
    EXPECT_EQ(app.calls("session_send_chat"), 1);
    // Both in the window.
    int bubbles = 0;
    for (QQuickItem* i : ui_core::testing::all_items(s.window->contentItem()))
      bubbles += i->objectName() == QLatin1String("chatBubbleText") && i->isVisible() &&
                 i->property("text").toString() == QLatin1String("hello <b>you</b>");
    EXPECT_EQ(bubbles, 2);

    drag(s.window, s.shown("chatWindowHeader"), QPoint(120, 50));
    ASSERT_TRUE(process_until([&] { return s.box() && s.box()->position() == QPointF(160, 110); }));
    dropped = s.box()->position();
    EXPECT_EQ(s.ffi->chatModel()->chatWindowPosition(), dropped);
    // Closed and opened again with another start place: where it was dropped.
    s.toggle({0, 0});
    ASSERT_TRUE(process_until([&] { return s.box() == nullptr; }));
    s.toggle({5, 5});
    ASSERT_TRUE(process_until([&] { return s.box() != nullptr; }));
    EXPECT_EQ(s.box()->position(), dropped);
  }
  // The app starts again in the same home.
  app.run.reset();
  quillon_testing::wait_for_background_stores();
  app.run = std::make_unique<AppRun>(BootKind::Main, QStringList{});
  app.run->start();
  ChatSession s(app);
  ASSERT_TRUE(s.ffi);
  s.toggle({5, 5});
  ASSERT_TRUE(process_until([&] { return s.box() != nullptr; }));
  EXPECT_EQ(s.box()->position(), dropped);
}

// A person's walk on a real display: the window dragged by its bar with the X pointer,
// a line typed into its input and sent with Enter.
TEST(ChatOnDisplay, TheWindowDraggedWithTheMouseAndALineTypedAndSentWithEnter) {
  using x_display::xdotool;
  if (!x_display::on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  testing::StandinAppRun app(kPeer);
  ChatSession s(app);
  ASSERT_TRUE(s.ffi);
  ASSERT_TRUE(process_until([&] { return s.window->isExposed(); }));
  ASSERT_TRUE(xdotool({"windowactivate", "--sync", QString::number(s.window->winId())}));
  s.toggle({30, 70});
  // Once the page has settled (its body may be laid out again as the session starts, and
  // the window with it).
  QTest::qWait(500);
  QQuickItem* header = nullptr;
  ASSERT_TRUE(process_until([&] { return (header = s.shown("chatWindowHeader")) != nullptr && s.box(); }));
  // The input has the focus, as the window was opened with it.
  EXPECT_TRUE(process_until([&] { return s.shown("chatInput") && s.shown("chatInput")->hasActiveFocus(); }));
  const QPointF start = s.box()->position();
  auto move_to = [&](QPoint g) { return xdotool({"mousemove", QString::number(g.x()), QString::number(g.y())}); };
  const QPoint grab = header->mapToGlobal(QPointF(header->width() / 3, header->height() / 2)).toPoint();
  ASSERT_TRUE(move_to(grab));
  ASSERT_TRUE(xdotool({"mousedown", "1"}));
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(move_to(grab + QPoint(60 * i, 30 * i)));
    QTest::qWait(20);
  }
  ASSERT_TRUE(xdotool({"mouseup", "1"}));
  // Kept within the view it floats over.
  QQuickItem* area = s.shown("chatWindow");
  ASSERT_TRUE(area);
  const QPointF want(std::min(start.x() + 120, area->width() - 250), std::min(start.y() + 60, area->height() - 350));
  EXPECT_GT(want.x(), start.x());
  EXPECT_TRUE(process_until([&] { return s.box() && s.box()->position() == want; }))
      << (s.box() ? s.box()->x() : -1) << "," << (s.box() ? s.box()->y() : -1);

  QQuickItem* input = nullptr;
  ASSERT_TRUE(process_until([&] { return (input = s.shown("chatInput")) != nullptr; }));
  ASSERT_TRUE(move_to(input->mapToGlobal(QPointF(10, input->height() / 2)).toPoint()));
  ASSERT_TRUE(xdotool({"click", "1"}));
  ASSERT_TRUE(process_until([&] { return input->hasActiveFocus(); }));
  ASSERT_TRUE(xdotool({"type", "--delay", "40", "good morning"}));
  ASSERT_TRUE(process_until([&] { return input->property("text").toString() == QLatin1String("good morning"); }));
  ASSERT_TRUE(xdotool({"key", "Return"}));
  ASSERT_TRUE(process_until([&] { return s.texts().size() == 2; }));
  EXPECT_EQ(s.texts(), (QStringList{"good morning", "good morning"}));
  EXPECT_EQ(app.calls("session_send_chat"), 1);
  EXPECT_EQ(input->property("text").toString(), "");
}

// The chat window over a session with a short conversation, in both looks, light and dark.
TEST(ChatOnDisplay, ShotsOfTheWindowOverASession) {
  if (!x_display::on_x_display()) GTEST_SKIP() << "needs an X display and xdotool";
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      const QString look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
      SCOPED_TRACE(look.toStdString());
      testing::StandinAppRun app(kPeer, [&] {
        EXPECT_TRUE(jvq_common::config::set_local_option("vqk-classic-ui", product ? "" : "Y").has_value());
        EXPECT_TRUE(jvq_common::config::set_local_option("theme", dark ? "dark" : "light").has_value());
      });
      ChatSession s(app);
      ASSERT_TRUE(s.ffi);
      ASSERT_TRUE(process_until([&] { return s.window->isExposed(); }));
      ui_models::ChatModel& chat = *s.ffi->chatModel();
      const ui_models::MessageKey key{"one", ui_models::clientModeID};
      const QDateTime now = QDateTime::currentDateTime();
      const ui_models::ChatSender peer{"one", "one"};
      chat.insertMessage(key, {"Can you look at the build?", peer, now.addSecs(-3600)});
      chat.insertMessage(key, {"Sure, give me a minute", chat.localUser(), now.addSecs(-3500)});
      chat.insertMessage(key, {"It fails on <b>step 3</b>", peer, now.addSecs(-120)});
      chat.insertMessage(key, {"Thanks!", peer, now.addSecs(-60)});
      chat.changeCurrentKey(key);
      s.toggle({40, 50});
      ASSERT_TRUE(process_until([&] { return s.box() != nullptr; }));
      QTest::qWait(500);
      ui_core::testing::save_screenshot(s.window, "chat/session-" + look);
    }
}

}  // namespace
}  // namespace ui_app

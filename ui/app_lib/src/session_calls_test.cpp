// The calls session windows answer, kind by kind, over a tab list.
#include <gtest/gtest.h>

#include "session_calls.hpp"
#include "ui_core/timers.hpp"
#include "ui_core_testing.hpp"

namespace ui_app {
namespace {

using ui_core::WindowType;
using ui_core::testing::process_until;

struct Window {
  ui_core::FakeTimerFactory timers;
  ui_core::DesktopTabController tabs{ui_core::DesktopTabType::remoteScreen, timers};
  QStringList log;
  SessionCallHooks hooks;
  explicit Window(const QStringList& keys) {
    ui_core::testing::gui_app();
    for (const QString& k : keys) {
      ui_core::TabInfo t;
      t.key = k;
      tabs.add(t);
    }
    hooks.addTab = [this](const QJsonObject& o) { log << "add " + o.value("id").toString(); };
    hooks.bringForward = [this] { log << "forward"; };
    hooks.setFullscreen = [this](bool on) { log << QStringLiteral("fullscreen %1").arg(on); };
    hooks.rebuild = [this] { log << "rebuild"; };
    hooks.displayOf = [](const ui_core::TabInfo& t) -> std::optional<int> { return t.key == "p" ? 1 : 0; };
    hooks.sessionIds = [this] {
      QStringList ids;
      for (const auto& t : tabs.tabs()) ids << "s-" + t.key;
      return ids;
    };
  }
  // The answer as text: "error" for a refused call, "null", or the value.
  QString ask(WindowType type, const QString& method, const QJsonValue& arg) {
    QFuture<QJsonValue> f = answer_session_call(type, tabs, hooks, 0, method, arg);
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
    try {
      const QJsonValue v = f.result();
      return v.isNull() ? "null" : v.isBool() ? (v.toBool() ? "true" : "false") : v.toString();
    } catch (const ui_core::WindowCallError&) {
      return "error";
    }
  }
};

TEST(SessionCalls, EachKindAnswersItsOwnCalls) {
  const auto R = WindowType::RemoteDesktop, C = WindowType::ViewCamera, F = WindowType::FileTransfer,
             P = WindowType::PortForward, T = WindowType::Terminal;
  struct Case {
    WindowType type;
    QStringList tabs;
    QString method;
    QJsonValue arg;
    QString answer;
    QString log;  // what the window did
    int selected = -1;  // the selected tab after it, when it matters
  };
  const Case cases[] = {
      {R, {}, "new_remote_desktop", R"({"id":"p"})", "null", "forward,add p"},
      {C, {"p"}, "new_view_camera", R"({"id":"p"})", "null", "forward,add p"},
      {R, {}, "new_remote_desktop", QJsonValue(QJsonObject{{"id", "p"}}), "error", ""},
      {R, {}, "new_remote_desktop", "not json", "error", ""},
      {R, {}, "new_file_transfer", R"({"id":"p"})", "error", ""},
      {F, {}, "new_file_transfer", R"({"id":"p"})", "null", "forward,add p"},
      {P, {"p"}, "new_port_forward", R"({"id":"p"})", "null", "forward"},
      {P, {"q"}, "new_port_forward", R"({"id":"p"})", "null", "forward,add p"},
      {T, {}, "new_terminal", R"({"id":"p"})", "null", "forward,add p"},
      {R, {"q", "p"}, "active_session", "p", "true", "forward", 1},
      {R, {"q"}, "active_session", "p", "false", ""},
      {F, {"p"}, "active_session", "p", "error", ""},
      // A terminal: only the selected tab counts, its key up to the last "_".
      {T, {"a_b_2", "p_1"}, "active_session", "a_b", "true", "forward"},
      {T, {"p_1", "a_b_2"}, "active_session", "a_b", "false", ""},
      {C, {"q", "p"}, "active_display_session", R"({"id":"p","display":1})", "true", "forward", 1},
      {C, {"q", "p"}, "active_display_session", R"({"id":"p","display":0})", "false", ""},
      {C, {"p"}, "active_display_session", R"({"id":"p","display":"1"})", "error", ""},
      {R, {"q", "p"}, "get_remote_list", "", "q,p", ""},
      {R, {"q", "p"}, "get_session_id_list", "", "s-q;s-p", ""},
      {P, {"q"}, "get_remote_list", "", "error", ""},
      {R, {}, "remote_window_coords", "", "null", ""},
      {R, {"p"}, "get_cached_session_data", R"({"id":"p","close":true})", "null", ""},
      {R, {"p"}, "get_cached_session_data", "p", "error", ""},
      {C, {}, "set_fullscreen", "true", "null", "fullscreen 1"},
      {C, {}, "set_fullscreen", "yes", "null", "fullscreen 0"},
      {T, {}, "set_fullscreen", "true", "error", ""},
      {R, {}, "disable_grab_keyboard", "", "null", ""},
      {T, {}, "restore_terminal_sessions", "[]", "null", ""},
      {F, {"p"}, "rebuild", QJsonValue(), "null", "rebuild"},
      {R, {}, "bump_mouse", "", "error", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE((k.method + " " + k.arg.toString() + " in " + ui_core::window_type_name(k.type)).toStdString());
    Window w(k.tabs);
    if (k.type == T) w.tabs.jumpTo(0);  // the first tab is the selected one
    EXPECT_EQ(w.ask(k.type, k.method, k.arg), k.answer);
    EXPECT_EQ(w.log.join(","), k.log);
    if (k.selected >= 0) {
      EXPECT_EQ(w.tabs.selected(), k.selected);
    }
  }
}

TEST(SessionCalls, DestroyClosesEveryTabOfAnyKind) {
  for (WindowType type : {WindowType::RemoteDesktop, WindowType::FileTransfer, WindowType::ViewCamera,
                          WindowType::PortForward, WindowType::Terminal}) {
    Window w({"a", "b"});
    EXPECT_EQ(w.ask(type, "onDestroy", QJsonValue()), "null");
    EXPECT_EQ(w.tabs.length(), 0);
  }
}

}  // namespace
}  // namespace ui_app

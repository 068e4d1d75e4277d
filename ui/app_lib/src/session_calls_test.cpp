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
    hooks.addTab = [this](const ui_remote::TabArgs& a) { log << "add " + a.id.value_or("-"); };
    hooks.bringForward = [this] { log << "forward"; };
    hooks.rebuild = [this] { log << "rebuild"; };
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
  // The remote-desktop and view-camera windows' calls are their tab pages' (TabPageCalls).
  const auto F = WindowType::FileTransfer, P = WindowType::PortForward, T = WindowType::Terminal;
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
      {F, {}, "new_file_transfer", R"({"id":"p"})", "null", "forward,add p"},
      {F, {}, "new_file_transfer", "not json", "error", ""},
      // The argument is read as every session window's is: the wrong kind of a key refuses it.
      {F, {}, "new_file_transfer", R"({"id":7})", "error", ""},
      {T, {}, "new_terminal", R"({"id":"p","session_id":"not-a-uuid"})", "error", ""},
      {T, {}, "new_terminal", R"({"id":"p","tab_window_id":"2"})", "error", ""},
      {T, {}, "new_terminal", R"({"id":"p","tab_window_id":2,"session_id":"0A0B0C0D-0000-4000-8000-000000000001"})",
       "null", "forward,add p"},
      {F, {}, "new_remote_desktop", R"({"id":"p"})", "error", ""},
      {P, {"p"}, "new_port_forward", R"({"id":"p","isRDP":false})", "null", "forward"},
      {P, {"q"}, "new_port_forward", R"({"id":"p","isRDP":true})", "null", "forward,add p"},
      // A port-forward session names its mode; an argument that is no object names no peer.
      {P, {}, "new_port_forward", R"({"id":"p"})", "error", ""},
      {P, {}, "new_port_forward", R"({"id":"p","isRDP":"false"})", "error", ""},
      {P, {}, "new_port_forward", R"({"id":5,"isRDP":false})", "error", ""},
      {P, {}, "new_port_forward", R"(["p"])", "error", ""},
      {T, {}, "new_terminal", R"({"id":"p"})", "null", "forward,add p"},
      {F, {"p"}, "active_session", "p", "error", ""},
      // A terminal: only the selected tab counts, its key up to the last "_".
      {T, {"a_b_2", "p_1"}, "active_session", "a_b", "true", "forward"},
      {T, {"p_1", "a_b_2"}, "active_session", "a_b", "false", ""},
      {P, {"q"}, "get_remote_list", "", "error", ""},
      {T, {}, "set_fullscreen", "true", "error", ""},
      {T, {}, "restore_terminal_sessions", "[]", "null", ""},
      {F, {"p"}, "rebuild", QJsonValue(), "null", "rebuild"},
      {P, {}, "bump_mouse", "", "error", ""},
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
  for (WindowType type : {WindowType::FileTransfer, WindowType::PortForward, WindowType::Terminal}) {
    Window w({"a", "b"});
    EXPECT_EQ(w.ask(type, "onDestroy", QJsonValue()), "null");
    EXPECT_EQ(w.tabs.length(), 0);
  }
}

}  // namespace
}  // namespace ui_app

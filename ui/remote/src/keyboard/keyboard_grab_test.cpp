// The keyboard grab's rules over a scripted host: each event of a page's life and what the
// grab does to the input model (enter, leave) and to the key focus node (request,
// unfocus), on a fake clock whose frames the test draws.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <string>
#include <vector>

#include "ui_core/tabs.hpp"
#include "ui_models/input_model.hpp"
#include "ui_remote/keyboard_grab.hpp"

namespace ui_remote {
namespace {

// A window and page as the grab sees them. The key focus arrives at once when asked for,
// as a Quick item's does in a shown window.
struct FakeHost : GrabHost {
  bool focused = true, full = false, selected = true, blocked = false, relative = false, key_focus = false;
  QString source = QStringLiteral("Input source 1");
  std::vector<std::string> log;
  std::vector<std::function<void()>> frames, posted;
  ui_core::FakeTimerFactory clock;
  KeyboardGrab* grab = nullptr;

  bool windowFocused() const override { return focused; }
  void setWindowFocused(bool f) override { focused = f; }
  bool fullScreen() const override { return full; }
  QString refreshInputSource() override {
    log.push_back("source");
    return source;
  }
  bool isSelectedTab() const override { return selected; }
  bool middleBlocked() const override { return blocked; }
  bool relativeMouseMode() const override { return relative; }
  void inputWindowFocus() override { log.push_back("input-focus"); }
  void inputWindowBlur() override { log.push_back("input-blur"); }
  bool hasKeyFocus() const override { return key_focus; }
  void requestKeyFocus() override {
    log.push_back("request");
    if (!key_focus) set_key_focus(true);
  }
  void unfocusKey() override {
    log.push_back("unfocus");
    if (key_focus) set_key_focus(false);
  }
  void enterOrLeave(bool enter) override { log.push_back(enter ? "enter" : "leave"); }
  void afterNextFrame(std::function<void()> run) override { frames.push_back(std::move(run)); }
  void post(std::function<void()> run) override { posted.push_back(std::move(run)); }
  ui_core::TimerFactory& timers() override { return clock; }

  void set_key_focus(bool f) {
    key_focus = f;
    grab->onFocusChange(f);
  }
  static void run_all(std::vector<std::function<void()>>& list) {
    auto now = std::move(list);
    list.clear();
    for (auto& f : now) f();
  }
};

struct Step {
  const char* event;
  const char* calls;  // what the host saw, space-separated
};

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += (out.empty() ? "" : " ") + s;
  return out;
}

void apply(FakeHost& h, KeyboardGrab& g, const std::string& e) {
  static const std::map<std::string, AppLifecycleState> states = {
      {"resumed", AppLifecycleState::resumed}, {"inactive", AppLifecycleState::inactive},
      {"hidden", AppLifecycleState::hidden},   {"paused", AppLifecycleState::paused},
      {"detached", AppLifecycleState::detached}};
  if (auto it = states.find(e); it != states.end()) return g.didChangeAppLifecycleState(it->second);
  if (e == "enter") return g.enterView();
  if (e == "leave") return g.leaveView();
  if (e == "press") return g.onPointerDown(true);
  if (e == "press-monitor") return g.onPointerDown(false);
  if (e == "focus") return g.onWindowFocus();
  if (e == "blur") return g.onWindowBlur();
  if (e == "minimize") return g.onWindowMinimize();
  if (e == "full-screen") {
    h.full = !h.full;
    return g.onWindowFullScreenChanged();
  }
  if (e == "frame") return FakeHost::run_all(h.frames);
  if (e == "timer") return h.clock.advance(0);
  if (e == "tab-away" || e == "tab-back") {
    h.selected = e == "tab-back";
    return g.onMacOSTabStateChanged();
  }
  if (e == "posted") return FakeHost::run_all(h.posted);
  if (e == "block") {
    h.blocked = true;
    return;
  }
  if (e == "ui-source") {
    h.source = QString::fromLatin1(ui_models::kInputSourceUi);
    return;
  }
  if (e == "relative") {
    h.relative = true;
    return;
  }
  // The system or another item takes the key focus away.
  if (e == "focus-taken") return h.set_key_focus(false);
  if (e == "release") return g.releaseMacOSRemoteInput();
  ADD_FAILURE() << "no event " << e;
}

TEST(KeyboardGrab, EventsDecideWhenThePageHoldsTheKeyboard) {
  struct Case {
    const char* name;
    bool window_focused;
    std::vector<Step> steps;
    bool holds;  // at the end: entered and focused
  };
  const Case cases[] = {
      {"entry takes the focus, then tells the model", true, {{"enter", "source request enter"}}, true},
      {"an unfocused window: no keyboard", false, {{"enter", "source"}}, false},
      {"exit gives both up",
       true,
       {{"enter", "source request enter"}, {"leave", "leave unfocus"}},
       false},
      {"a press on the image with another input source reasserts the entry",
       true,
       {{"enter", "source request enter"}, {"press", "source enter"}},
       true},
      {"a press under the UI's own input source does not",
       true,
       {{"ui-source", ""}, {"enter", "source request enter"}, {"press", "source"}},
       true},
      {"a press on the quality monitor engages nothing",
       true,
       {{"press-monitor", ""}},
       false},
      {"a press in an unfocused window marks it focused and takes the keyboard",
       false,
       {{"press", "source request enter"}},
       true},
      {"focus moved elsewhere suspends until the next entry or press",
       true,
       {{"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"leave", ""},
        {"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"press", "source request enter"}},
       true},
      {"entering full screen while over the image: the restore retakes the focus after a frame and a timer",
       true,
       {{"enter", "source request enter"},
        {"full-screen", ""},
        {"focus-taken", "leave"},
        {"inactive", ""},
        {"resumed", ""},
        {"frame", ""},
        {"timer", "source request enter"},
        {"frame", ""},
        {"timer", ""}},
       true},
      {"a restore while inactive takes the keyboard before the application is resumed",
       true,
       {{"enter", "source request enter"},
        {"full-screen", ""},
        {"focus-taken", "leave"},
        {"inactive", ""},
        {"frame", ""},
        {"timer", "source request enter"}},
       true},
      {"focusing a window in full screen with the pointer outside adopts it over the image",
       true,
       {{"blur", ""},
        {"full-screen", ""},
        {"frame", ""},
        {"timer", ""},
        {"focus", "source"},
        {"frame", ""},
        {"timer", "source request enter"}},
       true},
      {"two restores in quick succession: only the later acts (a window focus in full screen adopts the pointer)",
       true,
       {{"blur", ""},
        {"full-screen", ""},
        {"focus", "source"},
        {"frame", ""},
        {"timer", "source request enter"}},
       true},
      {"minimising drops the restore; the keyboard comes back with the next window focus",
       true,
       {{"enter", "source request enter"},
        {"full-screen", ""},
        {"minimize", "leave unfocus"},
        {"frame", ""},
        {"timer", ""},
        {"focus", "source"},
        {"frame", ""},
        {"timer", "source request enter"}},
       true},
      {"blur suspends; the window's focus alone does not re-engage",
       true,
       {{"enter", "source request enter"},
        {"blur", "leave unfocus"},
        {"focus", "source"},
        {"press", "source request enter"}},
       true},
      {"in relative mouse mode the window's focus re-engages",
       true,
       {{"relative", ""},
        {"enter", "source request enter"},
        {"blur", "leave unfocus input-blur"},
        {"focus", "source input-focus request enter"}},
       true},
      {"another tab gives the keyboard up; coming back retakes it after the event",
       true,
       {{"enter", "source request enter"},
        {"tab-away", "leave unfocus"},
        {"tab-back", ""},
        {"posted", "request enter"}},
       true},
      {"coming back to the tab with the pointer away takes nothing",
       true,
       {{"enter", "source request enter"},
        {"tab-away", "leave unfocus"},
        {"leave", ""},
        {"tab-back", ""},
        {"posted", ""}},
       false},
      {"a tab switch drops a pending restore",
       true,
       {{"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"full-screen", ""},
        {"tab-away", ""},
        {"frame", ""},
        {"timer", ""}},
       false},
      {"a blocking dialog keeps the keyboard from the peer",
       true,
       {{"block", ""}, {"enter", "source"}, {"press", "source"}},
       false},
      {"a blocking dialog stops a restore",
       true,
       {{"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"full-screen", ""},
        {"block", ""},
        {"frame", ""},
        {"timer", ""}},
       false},
      {"after the session moved to another window nothing takes the keyboard",
       true,
       {{"enter", "source request enter"},
        {"release", "leave unfocus"},
        {"enter", "source"},
        {"press", "source"},
        {"focus", "source"},
        {"tab-back", ""},
        {"posted", ""},
        {"full-screen", ""},
        {"frame", ""},
        {"timer", "source"},
        {"inactive", ""},
        {"resumed", ""}},
       false},
      {"leaving resumed tells the model input left but keeps the focus",
       true,
       {{"enter", "source request enter"}, {"hidden", "leave"}, {"resumed", "enter"}},
       true},
      {"hidden keeps a pending restore for a later change",
       true,
       {{"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"full-screen", ""},
        {"hidden", ""},
        {"frame", ""},
        {"timer", ""},
        {"resumed", ""},
        {"frame", ""},
        {"timer", "source request enter"}},
       true},
      {"paused drops a pending restore",
       true,
       {{"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"full-screen", ""},
        {"paused", ""},
        {"resumed", ""},
        {"frame", ""},
        {"timer", ""}},
       false},
      {"detached drops a pending restore, and a restore asked for while detached",
       true,
       {{"enter", "source request enter"},
        {"focus-taken", "leave"},
        {"full-screen", ""},
        {"detached", ""},
        {"full-screen", ""},
        {"frame", ""},
        {"timer", ""}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost h;
    h.focused = c.window_focused;
    KeyboardGrab g(h, AppLifecycleState::resumed);
    h.grab = &g;
    for (const Step& s : c.steps) {
      h.log.clear();
      apply(h, g, s.event);
      EXPECT_EQ(joined(h.log), s.calls) << "at " << s.event;
    }
    EXPECT_EQ(g.inputEntered() && h.key_focus, c.holds);
  }
}

TEST(KeyboardGrab, AFocusArrivingBeforeTheApplicationIsResumedCompletesOnlyWhenAllowed) {
  FakeHost h;
  KeyboardGrab g(h, AppLifecycleState::inactive);
  h.grab = &g;
  // Entry allows the inactive lifecycle: the arriving focus completes the entry.
  g.enterView();
  EXPECT_EQ(joined(h.log), "source request enter");
  EXPECT_TRUE(g.inputEntered());
  // An exit's synchronisation does not: the keyboard goes.
  h.log.clear();
  g.leaveView();
  EXPECT_EQ(joined(h.log), "leave unfocus");
  // A plain synchronisation while inactive takes nothing.
  h.log.clear();
  g.cursorOverImage.set(true);
  g.syncMacOSKeyboardGrab(true);
  EXPECT_EQ(joined(h.log), "");
}

TEST(KeyboardGrab, APressWhileMarkedBlurredCorrectsTheMark) {
  FakeHost h;
  KeyboardGrab g(h, AppLifecycleState::resumed);
  h.grab = &g;
  g.onWindowBlur();
  EXPECT_TRUE(g.windowBlurred());
  EXPECT_FALSE(h.focused);
  g.onPointerDown(false);
  EXPECT_FALSE(g.windowBlurred());
  EXPECT_FALSE(h.focused);  // the monitor's region leaves the window's flag alone
  g.onWindowMinimize();
  g.onPointerDown(true);
  EXPECT_FALSE(g.windowBlurred());
  EXPECT_TRUE(h.focused);
  EXPECT_TRUE(g.cursorOverImage.value());
  EXPECT_TRUE(g.inputEntered());
}

TEST(KeyboardGrab, ARestoreOutlivedByItsGrabDoesNothing) {
  FakeHost h;
  auto g = std::make_unique<KeyboardGrab>(h, AppLifecycleState::resumed);
  h.grab = g.get();
  g->enterView();
  g->onWindowFullScreenChanged();
  g->onMacOSTabStateChanged();
  FakeHost::run_all(h.frames);
  g.reset();
  h.grab = nullptr;
  h.log.clear();
  h.clock.advance(0);
  FakeHost::run_all(h.posted);
  EXPECT_EQ(joined(h.log), "");
  EXPECT_EQ(h.clock.pending(), 0u);
}

TEST(KeyboardGrab, TokensSupersedeAndConsumeOnce) {
  MacOSFullScreenFocusRecovery r;
  const int first = r.queue(), second = r.queue();
  EXPECT_NE(first, second);
  EXPECT_FALSE(r.consume(first));
  EXPECT_EQ(r.pending(), second);
  EXPECT_TRUE(r.consume(second));
  EXPECT_FALSE(r.consume(second));
  r.queue();
  r.cancel();
  EXPECT_FALSE(r.pending());
}

TEST(KeyboardGrab, ThePageIsTheSelectedTabOnlyWhenItsKeyIsSelected) {
  ui_core::FakeTimerFactory clock;
  EXPECT_TRUE(isSelectedTab(nullptr, "a"));
  ui_core::DesktopTabController tabs(ui_core::DesktopTabType::remoteScreen, clock);
  EXPECT_FALSE(isSelectedTab(&tabs, "a"));  // no tabs
  for (const char* key : {"a", "b"}) {
    ui_core::TabInfo tab;
    tab.key = key;
    tabs.add(std::move(tab));
  }
  tabs.jumpTo(1);
  EXPECT_TRUE(isSelectedTab(&tabs, "b"));
  EXPECT_FALSE(isSelectedTab(&tabs, "a"));
  tabs.remove(1);
  tabs.remove(0);
  EXPECT_FALSE(isSelectedTab(&tabs, "a"));
}

}  // namespace
}  // namespace ui_remote

/*
 * Tests the window bus, the saved window frames, the window manager, the main window's call
 * handler and the close steps of a tabbed window, with fakes in place of native windows, storage
 * and timers. Tests set the state of a fake window, run one operation, and compare the log of
 * window calls, the stored records or the bus calls with exact text. Two clocks matter: timer
 * steps run when a test advances the fake timers, while bus calls are queued and need the Qt event
 * loop, which wait and process_until turn. A step that uses both must advance the timers first and
 * then turn the loop.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <map>

#include "ui_core/frames.hpp"
#include "ui_core/multi_window.hpp"
#include "ui_core_testing.hpp"
#include "windows/fake_windows.hpp"

namespace ui_core {
namespace {

using testing::FakeWindowSystem;
using testing::MapFrameStore;
using testing::process_until;

// Turns the event loop until the future finishes, because queued bus calls could not be delivered
// while the test blocks on it. A failure is rethrown by result() for a future with a value; a
// failed QFuture<void> passes through unnoticed, so tests that expect failures poll with
// process_until and look at the future themselves.
template <class T>
T wait(QFuture<T> f) {
  // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning T cannot
  // do.
  EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  if constexpr (!std::is_void_v<T>) return f.result();
}

// The usual setup, built anew by each test that needs it so that ids, logs and stored records
// start fresh. The order of the members counts: frames is built from windows, store and timers,
// and manager from frames, so they have to be declared after what they take. The callbacks capture
// this, so a Rig must stay where it was built.
struct Rig {
  Rig() { testing::gui_app(); }
  FakeWindowSystem windows;
  MapFrameStore store;
  FakeTimerFactory timers;
  // What frames is told about full screen. A request lands in set_fullscreen and does not change
  // this flag; a test that wants the window to be in full screen sets it by hand.
  bool fullscreen = false;
  std::vector<bool> set_fullscreen;
  // Window 0, the main window, owns these frames. Full screen requests for it arrive in the
  // callback, while those for another window travel over the bus.
  WindowFrames frames{windows, store, timers, 0, [this] { return fullscreen; },
                      [this](bool on) { set_fullscreen.push_back(on); }};
  CorvellaMultiWindowManager manager{windows, frames, 0};
};

TEST(WindowBus, CallsAreQueuedCarryTheCallerAndFailForWindowsThatAreGone) {
  testing::gui_app();
  WindowBus bus;
  std::vector<std::int64_t> callers;
  // The handler notes who called and joins method and argument, so the single answer "echox" shows
  // that both arrived.
  bus.set_handler(2, [&](std::int64_t caller, const QString& method, const QJsonValue& arg) {
    callers.push_back(caller);
    return QtFuture::makeReadyFuture(QJsonValue(method + arg.toString()));
  });
  // The call comes from window 7 and goes to window 2. Nothing is delivered until the event loop
  // turns, so the handler has not run when call() returns.
  QFuture<QJsonValue> f = bus.call(7, 2, "echo", "x");
  EXPECT_TRUE(callers.empty()) << "delivered at once";
  EXPECT_EQ(wait(f).toString(), "echox");
  EXPECT_EQ(callers, std::vector<std::int64_t>{7});

  // Window 3 never had a handler and window 2 has just lost its own; both must fail alike.
  // Removing 2 a second time does nothing.
  for (std::int64_t target : {3, 2}) {
    bus.remove_handler(2);
    QFuture<QJsonValue> gone = bus.call(0, target, "rebuild");
    // Polled instead of waited for, as wait() would rethrow the failure outside the try block
    // below.
    process_until([&] { return gone.isFinished(); });
    try {
      gone.result();
      ADD_FAILURE() << "no failure for window " << target;
    } catch (const WindowCallError& e) {
      EXPECT_EQ(e.kind(), WindowCallError::Kind::NoWindow);
    }
  }
}

// A call still queued when the bus goes fails as one to a window that is gone; a caller's
// failure handler runs on that failure instead of on a future with neither result nor error.
TEST(WindowBus, ACallStillQueuedWhenTheBusGoesFailsAsNoWindow) {
  testing::gui_app();
  // Declared outside the block because the failure handler writes to them while the bus is being
  // destroyed.
  QFuture<QJsonValue> handled;
  std::string failure;
  {
    // The event loop never turns in this block, so the call is still queued at its end. Destroying
    // the bus drops the queued call and with it the last hold on the promise, whose destructor
    // then sets the NoWindow error.
    WindowBus bus;
    bus.set_handler(2, [](std::int64_t, const QString&, const QJsonValue&) {
      return QtFuture::makeReadyFuture(QJsonValue(1));
    });
    // Without a context object the failure handler runs right where the promise fails, that is,
    // inside the destruction of the bus. The answer 1 of window 2 is never produced, and -1 takes
    // its place.
    handled = bus.call(1, 2, "hide").onFailed([&](const std::exception& e) {
      failure = e.what();
      return QJsonValue(-1);
    });
  }
  // No event loop is needed here: the future must be finished as soon as the block is left.
  ASSERT_TRUE(handled.isFinished());
  EXPECT_EQ(handled.result(), QJsonValue(-1));
  EXPECT_NE(failure.find("window"), std::string::npos) << failure;
}

TEST(LastWindowPosition, WritesRealsInOrderAndReadsOnlyItsOwnShape) {
  // The values stand in the order width, height, horizontal offset, vertical offset, maximised,
  // full screen. Whole numbers are written with ".0", and this matters because the reader refuses
  // a record with an integer in it.
  LastWindowPosition p{1280, 720, 200, 120, false, false};
  EXPECT_EQ(p.toString(),
            R"({"width":1280.0,"height":720.0,"offsetWidth":200.0,"offsetHeight":120.0,"isMaximized":false,"isFullscreen":false})");
  EXPECT_EQ(LastWindowPosition::loadFromString(p.toString()), p);
  // Unset fields are written as null and not left out.
  EXPECT_EQ(LastWindowPosition{}.toString(),
            R"({"width":null,"height":null,"offsetWidth":null,"offsetHeight":null,"isMaximized":null,"isFullscreen":null})");
  // Missing fields, nulls and unknown keys, nested ones too, are accepted. One value of the wrong
  // kind spoils the whole record: in the third case the integer width 1280 rejects it although the
  // height 720.0 is well formed. Text after the closing brace rejects it too.
  const struct {
    const char* text;
    bool loads;
  } cases[] = {
      {R"({"width":1280.5,"isMaximized":true})", true},
      {R"({"width":null,"other":[1,{"a":2}]})", true},
      {R"({"width":1280,"height":720.0})", false},  // an integer
      {R"({"width":"1280.0"})", false},
      {R"({"isMaximized":1.0})", false},
      {R"({"width":[1280.0]})", false},
      {R"([1280.0])", false},
      {R"({"width":1.0} x)", false},
      {"not json", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LastWindowPosition::loadFromString(c.text).has_value(), c.loads) << c.text;
}

TEST(WindowFrames, ScreensFromTheDisplayList) {
  // A display without a positive width and height is skipped and reading goes on, so the third
  // case still yields its last entry. An entry with a field of the wrong type ends the reading
  // instead: in the fourth case the text "0" for x keeps the first screen and drops the valid
  // third one. Text that is no list gives no screens.
  const struct {
    const char* displays;
    std::vector<QRectF> screens;
  } cases[] = {
      {"", {}},
      {R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":-100,"w":1280,"h":720}])",
       {QRectF(0, 0, 1920, 1080), QRectF(1920, -100, 1280, 720)}},
      {R"([{"x":0,"y":0,"w":0,"h":1080},{"x":5,"y":5,"w":100,"h":-1},{"x":1,"y":2,"w":3,"h":4}])", {QRectF(1, 2, 3, 4)}},
      {R"([{"x":1,"y":2,"w":3,"h":4},{"x":"0","y":0,"w":9,"h":9},{"x":5,"y":5,"w":5,"h":5}])", {QRectF(1, 2, 3, 4)}},
      {R"({"x":1})", {}},
      {"[", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(screen_rects_from_displays(c.displays), c.screens) << c.displays;
}

TEST(WindowFrames, SavesOnlyChangesAndKeepsOneSlotPerWindow) {
  Rig r;
  auto* main = r.windows.fake(0);
  // A hidden window has no frame worth saving, so it must be visible before the first save.
  main->visible = true;
  main->rect = {10, 20, 1000, 700};
  // The future finishes before the record is written: the write waits for the debounce time, which
  // passes when the timers advance.
  wait(r.frames.saveWindowPosition(WindowType::Main));
  r.timers.advance(WindowFrames::kDebounceMs);
  ASSERT_EQ(r.store.writes.size(), 1);
  // The same frame again, and flushed: stored already.
  wait(r.frames.saveWindowPosition(WindowType::Main));
  // The last argument asks for the write at once, without the debounce. Even then an unchanged
  // frame is not written again.
  wait(r.frames.saveWindowPosition(WindowType::Main, std::nullopt, true));
  r.timers.advance(WindowFrames::kDebounceMs);
  EXPECT_EQ(r.store.writes.size(), 1);

  // Two file-transfer windows in one burst: both frames are written.
  const std::int64_t a = r.windows.createWindow("{}"), b = r.windows.createWindow("{}");
  r.windows.fake(a)->visible = r.windows.fake(b)->visible = true;
  r.windows.fake(b)->rect = {50, 60, 900, 500};
  // Both windows have the same type, so one pending write per type would let the frame of b
  // replace that of a. One per window gives 1 + 2 = 3 writes after the debounce.
  wait(r.frames.saveWindowPosition(WindowType::FileTransfer, a));
  wait(r.frames.saveWindowPosition(WindowType::FileTransfer, b));
  EXPECT_EQ(r.store.writes.size(), 1) << "debounced";
  r.timers.advance(WindowFrames::kDebounceMs);
  ASSERT_EQ(r.store.writes.size(), 3);
  // The last write is the frame of b, at 50, 60: pending frames are written in the order they were
  // saved.
  EXPECT_TRUE(r.store.writes[2].endsWith(R"("offsetWidth":50.0,"offsetHeight":60.0,"isMaximized":false,"isFullscreen":false})"));

  // Maximised: the stored normal frame with the flag.
  main->maximized = true;
  wait(r.frames.saveWindowPosition(WindowType::Main, std::nullopt, true));
  EXPECT_EQ(r.store.local["wm_Main"],
            R"({"width":1000.0,"height":700.0,"offsetWidth":10.0,"offsetHeight":20.0,"isMaximized":true,"isFullscreen":false})");
  // A sub-window kind without an id, or a hidden window, saves nothing.
  const auto before = r.store.writes.size();
  wait(r.frames.saveWindowPosition(WindowType::RemoteDesktop));
  r.windows.fake(a)->visible = false;
  wait(r.frames.saveWindowPosition(WindowType::FileTransfer, a, true));
  EXPECT_EQ(r.store.writes.size(), before);
}

TEST(WindowFrames, RemoteDesktopFramesGoToEachPeerKeepingTheirOwnWhileFullscreen) {
  Rig r;
  const std::int64_t id = r.windows.createWindow("{}");
  r.windows.fake(id)->visible = true;
  r.windows.fake(id)->rect = {5, 6, 700, 500};
  // Stands for the session window, which is asked over the bus which peers it shows and answers
  // with their ids joined by commas.
  r.windows.bus().set_handler(id, [](std::int64_t, const QString& m, const QJsonValue&) {
    return QtFuture::makeReadyFuture(QJsonValue(m == "get_remote_list" ? "p1,p2" : ""));
  });
  // One save writes the general record for the type and a copy for each peer in the window.
  wait(r.frames.saveWindowPosition(WindowType::RemoteDesktop, id, true));
  EXPECT_EQ(r.store.peerUiOption("p1", "wm_RemoteDesktop"), r.store.local["wm_RemoteDesktop"]);
  EXPECT_EQ(r.store.peerUiOption("p2", "wm_RemoteDesktop"), r.store.local["wm_RemoteDesktop"]);
  // Gives p1 a record that differs from the window's frame, so the next save shows which frame it
  // starts from.
  r.store.peer[{"p1", "wm_RemoteDesktop"}] = LastWindowPosition{300, 200, 1, 2, false, false}.toString();
  r.fullscreen = true;
  wait(r.frames.saveWindowPosition(WindowType::RemoteDesktop, id, true));
  // In full screen the window's frame is that of the screen, so the size and place of each peer's
  // own record are kept and only the flag changes: p1 stays 300 x 200 at 1, 2 and p2 stays 700 x
  // 500 at 5, 6.
  EXPECT_EQ(r.store.peerUiOption("p1", "wm_RemoteDesktop"), (LastWindowPosition{300, 200, 1, 2, false, true}.toString()));
  EXPECT_EQ(r.store.peerUiOption("p2", "wm_RemoteDesktop"), (LastWindowPosition{700, 500, 5, 6, false, true}.toString()));
}

TEST(WindowFrames, RestoreCorrectsFramesThatNoLongerFit) {
  // A remote desktop window is shifted by 30 for each step of its id: window 2 moves from 100 to
  // 100 + 2 * 30 = 160, and display 1 adds one more step, to 190. File transfer windows are not
  // shifted. The unusable sizes 0 and 7000 become 1280 x 720. On a screen 1920 wide, a left edge
  // at 1915 leaves 5 pixels in view, which is too little, so the window is centred. The main
  // window gets size and position as separate calls, and no size when it is to be maximised.
  const struct {
    const char* name;
    LastWindowPosition stored;
    WindowType type;
    std::int64_t window;
    std::optional<int> display;
    QString expect;  // the controller's log
  } cases[] = {
      {"cascade", {800, 600, 100, 100, false, false}, WindowType::RemoteDesktop, 2, std::nullopt, "frame 2 160,160 800x600"},
      {"display", {800, 600, 100, 100, false, false}, WindowType::RemoteDesktop, 2, 1, "frame 2 190,190 800x600"},
      {"no cascade", {800, 600, 100, 100, false, false}, WindowType::FileTransfer, 2, 1, "frame 2 100,100 800x600"},
      {"sizes", {0, 7000, 100, 100, false, false}, WindowType::FileTransfer, 2, std::nullopt, "frame 2 100,100 1280x720"},
      {"thin overlap", {800, 600, 1915, 100, false, false}, WindowType::FileTransfer, 2, std::nullopt, "center 2"},
      {"no offset", {800, 600, std::nullopt, 100, false, false}, WindowType::FileTransfer, 2, std::nullopt, "center 2"},
      {"main", {800, 600, 100, 100, false, false}, WindowType::Main, 0, std::nullopt, "size 0 800x600,position 0 100,100"},
      {"main maximised", {800, 600, 100, 100, true, false}, WindowType::Main, 0, std::nullopt, "position 0 100,100,maximize 0"},
      {"main fullscreen flag unused", {800, 600, 100, 100, false, true}, WindowType::Main, 0, std::nullopt, "size 0 800x600,position 0 100,100"},
  };
  for (const auto& c : cases) {
    Rig r;
    // Two windows, so that id 2 exists. Their creation is logged as well, hence the clear before
    // the restore.
    r.windows.createWindow("{}");
    r.windows.createWindow("{}");
    r.windows.log.clear();
    r.store.local["wm_" + window_type_name(c.type)] = c.stored.toString();
    // The main window is named by its type alone and passes no id.
    wait(r.frames.restoreWindowPosition(c.type, c.type == WindowType::Main ? std::nullopt : std::optional(c.window),
                                        {}, c.display));
    // The whole log is compared, so a case that expects "center 2" also says that no size or frame
    // was applied before it.
    EXPECT_EQ(r.windows.log.join(","), c.expect) << c.name;
  }
}

TEST(WindowFrames, RestoreDefersFullscreenAndMaximiseAndIgnoresIntegerRecords) {
  Rig r;
  // Takes id 1, so that the window under test is number 2 in the log.
  const std::int64_t own = r.windows.createWindow("{}");
  (void)own;
  const std::int64_t other = r.windows.createWindow("{}");
  std::vector<QString> calls;
  // Full screen for another window is asked of that window by a bus call, so it shows up in calls
  // and not in the window log.
  r.windows.bus().set_handler(other, [&](std::int64_t, const QString& m, const QJsonValue& a) {
    calls.push_back(m + " " + a.toString());
    return QtFuture::makeReadyFuture(QJsonValue());
  });
  r.windows.log.clear();
  r.store.local["wm_FileTransfer"] = LastWindowPosition{800, 600, 100, 100, false, true}.toString();
  wait(r.frames.restoreWindowPosition(WindowType::FileTransfer, other));
  EXPECT_TRUE(r.windows.log.isEmpty()) << "the frame is not applied";
  // First the timer has to fire, and only then is there a call in the queue for the event loop to
  // deliver.
  r.timers.advance(WindowFrames::kDeferredMs);
  process_until([&] { return !calls.empty(); });
  EXPECT_EQ(calls, std::vector<QString>{"set_fullscreen true"});

  r.store.local["wm_FileTransfer"] = LastWindowPosition{800, 600, 100, 100, true, false}.toString();
  wait(r.frames.restoreWindowPosition(WindowType::FileTransfer, other));
  // One millisecond short of the delay: the frame is already set but the maximise is still to
  // come, so the window has its normal frame before it is maximised.
  r.timers.advance(WindowFrames::kDeferredMs - 1);
  EXPECT_EQ(r.windows.log.join(","), "frame 2 100,100 800x600");
  r.timers.advance(1);
  EXPECT_EQ(r.windows.log.join(","), "frame 2 100,100 800x600,maximize 2");

  r.windows.log.clear();
  // The integers make the record unreadable, so restoring does nothing, not even centring.
  r.store.local["wm_FileTransfer"] = R"({"width":800,"height":600,"offsetWidth":1.0,"offsetHeight":1.0})";
  wait(r.frames.restoreWindowPosition(WindowType::FileTransfer, other));
  // With this option set, a good record is ignored as well. The log is checked once for both
  // restores.
  r.store.disable = "1";
  r.store.local["wm_FileTransfer"] = LastWindowPosition{800, 600, 100, 100, false, false}.toString();
  wait(r.frames.restoreWindowPosition(WindowType::FileTransfer, other));
  EXPECT_TRUE(r.windows.log.isEmpty()) << r.windows.log.join(",").toStdString();
}

TEST(MultiWindowManager, NewWindowsAreSizedByIdWithinTheScreenAndClosedWithTheirFramesSaved) {
  Rig r;
  r.windows.createWindow("{}");
  r.windows.createWindow("{}");
  r.windows.log.clear();
  const std::int64_t id = r.manager.newSessionWindow(WindowType::Terminal, "p", "{}", false);
  ASSERT_EQ(id, 3);
  // Window 3 gets 1340 x 780. No show is in the log yet: the window is shown later, from the event
  // loop.
  EXPECT_EQ(r.windows.log.join(","), "create 3,frame 3 0,0 1340x780,center 3");
  process_until([&] { return r.windows.fake(3)->visible; });
  EXPECT_TRUE(r.manager.activeWindows().count(3));

  // The area left for windows is 1280 x 775, less than the screen's 1280 x 800. The next window is
  // cut to that area and not to the full screen.
  r.windows.screens_.screens = {{QRectF(0, 0, 1280, 800), QRectF(0, 25, 1280, 775), 1}};
  r.windows.log.clear();
  r.manager.newSessionWindow(WindowType::Terminal, "p", "{}", false);
  EXPECT_EQ(r.windows.log.join(","), "create 4,frame 4 0,0 1280x775,center 4");
  r.manager.newSessionWindow(WindowType::Terminal, "p", "{}", false);
  process_until([&] { return r.windows.fake(5)->visible; });

  // Three terminal windows: only the last saves its frame, all close, the list empties.
  wait(r.manager.closeAllSubWindows());
  // Saving all three would leave the same single record in the store, so the number of writes is
  // what tells that one window saved.
  EXPECT_EQ(r.store.writes.size(), 1);
  EXPECT_TRUE(r.store.local.count("wm_Terminal"));
  EXPECT_TRUE(r.manager.findWindowsByType(WindowType::Terminal).empty());
  EXPECT_EQ(r.windows.fake(3), nullptr);
  EXPECT_FALSE(r.manager.activeWindows().count(5));
}

TEST(MultiWindowManager, HiddenWindowsAreReusedAndTheMainWindowAnswersShowAndHide) {
  Rig r;
  // The handler answers calls to window 0. Without install() the "hide" and "show" calls below
  // would fail because no such window is on the bus.
  MainWindowHandler handler(r.manager, r.windows);
  handler.install();
  const std::int64_t id = r.manager.newSessionWindow(WindowType::RemoteDesktop, "p", "{}", false);
  std::vector<QString> calls;
  // Answers no to "active_session", so the manager has to go on and find a place for the new
  // session.
  r.windows.bus().set_handler(id, [&](std::int64_t, const QString& m, const QJsonValue& a) {
    calls.push_back(m);
    (void)a;
    return QtFuture::makeReadyFuture(QJsonValue(false));
  });
  // The id in the argument, and not the caller, says which window is hidden; here both are window
  // 1.
  wait(r.windows.bus().call(id, 0, "hide", QJsonObject{{"id", 1}}));
  EXPECT_TRUE(r.manager.inactiveWindows().count(id));
  // Wrong argument types: an error and no effect.
  for (QJsonValue bad : {QJsonValue("1"), QJsonValue(QJsonObject{{"id", "1"}}), QJsonValue(QJsonObject{{"id", 1.5}})}) {
    QFuture<QJsonValue> f = r.windows.bus().call(id, 0, "show", bad);
    process_until([&] { return f.isFinished(); });
    EXPECT_THROW(f.result(), WindowCallError);
  }
  EXPECT_TRUE(r.manager.inactiveWindows().count(id));

  CorvellaMultiWindowManager::SessionArgs args;
  args.remoteId = "q";
  auto result = wait(r.manager.newRemoteDesktop(args, false));
  // The window is first asked whether it already has the session; after its no, the hidden window
  // is handed the new one and counts as active again.
  EXPECT_EQ(calls, (std::vector<QString>{"active_session", "new_remote_desktop"}));
  EXPECT_TRUE(r.manager.activeWindows().count(id));
  EXPECT_EQ(r.windows.created.size(), 1) << "no new window";
  (void)result;

  QFuture<QJsonValue> screens = r.windows.bus().call(id, 0, "get_screen_list");
  EXPECT_EQ(wait(screens).toString(),
            R"([{"frame":{"b":1080,"l":0,"r":1920,"t":0},"scaleFactor":1,"visibleFrame":{"b":1080,"l":0,"r":1920,"t":25}}])");
}

TEST(MultiWindowManager, ReloadingAllWindowsIgnoresWindowsThatAreGone) {
  Rig r;
  int rebuilt = 0, current = 0;
  const std::int64_t live = r.windows.createWindow("{}"), gone = r.windows.createWindow("{}");
  (void)gone;  // no handler: as if it closed meanwhile
  r.windows.bus().set_handler(live, [&](std::int64_t, const QString& m, const QJsonValue&) {
    // Counts the "rebuild" calls and no others, as the comparison adds 1 or 0.
    rebuilt += m == "rebuild";
    return QtFuture::makeReadyFuture(QJsonValue());
  });
  // Window 0 is the one that reloads, so it runs the callback directly, while the other windows
  // are asked over the bus.
  QFuture<void> f = reloadAllWindows(r.windows, 0, [&] { ++current; });
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  // waitForFinished() rethrows a stored failure, so this also shows that the missing window left
  // none behind.
  EXPECT_NO_THROW(f.waitForFinished());
  EXPECT_EQ(current, 1);
  EXPECT_EQ(rebuilt, 1);

  // Any other failure reaches the caller.
  r.windows.bus().set_handler(live, [](std::int64_t, const QString&, const QJsonValue&) {
    return QtFuture::makeExceptionalFuture<QJsonValue>(
        std::make_exception_ptr(WindowCallError(WindowCallError::Kind::BadArgument, "no")));
  });
  QFuture<void> failed = reloadAllWindows(r.windows, 0, {});
  ASSERT_TRUE(process_until([&] { return failed.isFinished(); }));
  EXPECT_THROW(failed.waitForFinished(), WindowCallError);
}

TEST(TabbedWindow, ClosingASessionWindowDropsItsTabsHidesAndTellsTheMainWindow) {
  // The first hook decides whether the window may close. With a refusal, the tabs and the visible
  // window must be left untouched.
  for (bool refuse : {false, true}) {
    Rig r;
    MainWindowHandler handler(r.manager, r.windows);
    handler.install();
    const std::int64_t id = r.manager.newSessionWindow(WindowType::RemoteDesktop, "p", "{}", false);
    process_until([&] { return r.windows.fake(id)->visible; });
    DesktopTabController tabs(DesktopTabType::remoteScreen, r.timers);
    for (const char* key : {"a", "b"}) {
      TabInfo tab;
      tab.key = key;
      tabs.add(tab);
    }
    TabbedWindow closer(DesktopTabType::remoteScreen, r.windows, r.frames, r.timers, &r.manager, id,
                        WindowType::RemoteDesktop, &tabs,
                        {[refuse] { return QtFuture::makeReadyFuture(!refuse); }, {}, {}, {}, {}});
    wait(closer.onWindowClose());
    if (refuse) {
      EXPECT_EQ(tabs.length(), 2);
      EXPECT_TRUE(r.windows.fake(id)->visible);
      continue;
    }
    EXPECT_EQ(tabs.length(), 0);
    EXPECT_FALSE(r.windows.fake(id)->visible);
    // The main window learns of the hiding through a bus call, so its list changes only after the
    // event loop has turned.
    EXPECT_TRUE(process_until([&] { return r.manager.inactiveWindows().count(id) == 1; }));
  }
}

TEST(TabbedWindow, FullscreenExitWaitRunsItsCloseStepOnce) {
  // With 2 the window leaves full screen at the second poll. With 100 it never does within the 40
  // polls, so the wait has to give up by itself and close all the same.
  for (int ticks_until_windowed : {2, 100}) {
    Rig r;
    auto* main = r.windows.fake(0);
    main->visible = main->fullscreen = true;
    int polls = 0;
    TabbedWindow closer(DesktopTabType::main, r.windows, r.frames, r.timers, &r.manager, 0, WindowType::Main,
                        nullptr, {});
    // The window reports full screen for a while after it was asked to leave it.
    r.windows.log.clear();
    wait(closer.onWindowClose());
    // Set again after the close request, so that the polls find full screen whatever the request
    // did to the fake.
    main->fullscreen = true;
    for (int i = 0; i < 40; ++i) {
      if (++polls >= ticks_until_windowed) main->fullscreen = false;
      // One poll interval at a time, so that the window's state can change between two polls.
      r.timers.advance(TabbedWindow::kPollMs);
    }
    // Three times the close delay leaves room for a second close step to show itself if one had
    // been started.
    r.timers.advance(TabbedWindow::kCloseDelayMs * 3);
    EXPECT_EQ(closer.closeSteps(), 1) << ticks_until_windowed;
    EXPECT_FALSE(main->visible);
  }
}

}  // namespace
}  // namespace ui_core

namespace ui_core {
namespace {

// A session window that logs what it is asked and answers "active_session" and
// "active_display_session" with `yes`, "remote_window_coords" with `coords`.
void answering(Rig& r, std::int64_t id, QStringList& log, bool yes = false, QJsonValue coords = {}) {
  // The log is held by reference and must outlive the calls, while the answers are copied. Setting
  // a handler replaces the one the window had, which lets a test change a window's answers
  // halfway.
  r.windows.bus().set_handler(id, [&log, id, yes, coords](std::int64_t, const QString& m, const QJsonValue& a) {
    // Arguments are logged as strings; one that is a JSON object and not text would appear empty.
    log << QStringLiteral("%1 %2 %3").arg(id).arg(m, a.toString());
    if (m.startsWith(QLatin1String("active_"))) return QtFuture::makeReadyFuture(QJsonValue(yes));
    if (m == QLatin1String("remote_window_coords")) return QtFuture::makeReadyFuture(coords);
    return QtFuture::makeReadyFuture(QJsonValue());
  });
}

// The creation argument of the window made at place i, counted from 0, so window 1 is at place 0.
// A place past the end gives an empty object.
QJsonObject created(const Rig& r, std::size_t i) {
  return QJsonDocument::fromJson(r.windows.created.value(static_cast<qsizetype>(i)).toUtf8()).object();
}

TEST(MultiWindowManager, TerminalsAskNewestFirstAndNeverBecomeTabs) {
  Rig r;
  QStringList log;
  for (int i = 0; i < 2; ++i) answering(r, r.manager.newSessionWindow(WindowType::Terminal, "p", "{}", false), log);
  CorvellaMultiWindowManager::SessionArgs a;
  a.remoteId = "p";
  wait(r.manager.newTerminal(a));
  // Both windows were opened for peer p, but both answer no, so each is asked once, window 2
  // before window 1.
  EXPECT_EQ(log.join(","), "2 active_session p,1 active_session p");
  ASSERT_EQ(r.windows.created.size(), 3) << "a new window, not a tab";
  EXPECT_EQ(r.windows.created[2],
            R"({"connToken":null,"forceRelay":null,"id":"p","isSharedPassword":null,"password":null,"type":5})");
  EXPECT_EQ(r.manager.findWindowsByType(WindowType::Terminal).size(), 3u);

  // A window whose selected tab is the peer's comes forward instead.
  log.clear();
  // Window 3 is the one just created. As the newest it is asked first, and its yes ends the search
  // before windows 2 and 1 are asked.
  answering(r, 3, log, true);
  wait(r.manager.newTerminal(a));
  EXPECT_EQ(log.join(","), "3 active_session p");
  EXPECT_EQ(r.windows.created.size(), 3);
}

TEST(MultiWindowManager, MonitorSessionsAndMovedTabsGoToHiddenOrNewWindows) {
  Rig r;
  QStringList log;
  // One window: no display question; display -1 of 3 gives all three; a screen
  // rectangle leaves the new window's frame to its page.
  answering(r, r.manager.newSessionWindow(WindowType::ViewCamera, "p", "{}", false), log);
  r.windows.log.clear();
  // The rectangle is built from two corners, so it is 1920 x 1080 with its left edge at 1920. It
  // travels as the four sides l, t, r and b and is turned back into position and size on reading.
  wait(r.manager.openMonitorSession(1, "p", -1, 3, QRectF(QPointF(1920, 0), QPointF(3840, 1080)), 3));
  EXPECT_TRUE(log.isEmpty());
  const QJsonObject arg = created(r, 1);
  EXPECT_EQ(QJsonDocument(arg).toJson(QJsonDocument::Compact),
            R"({"display":-1,"displays":[0,1,2],"id":"p","screen_rect":{"b":1080,"l":1920,"r":3840,"t":0},)"
            R"("tab_window_id":1,"type":3})");
  EXPECT_EQ(r.windows.log.join(","), "create 2") << "no frame, no centring";
  EXPECT_EQ(parseParamScreenRect(arg), QRectF(1920, 0, 1920, 1080));
  EXPECT_EQ(r.manager.findWindowsByType(WindowType::ViewCamera).size(), 2u);

  // Two windows: each is asked for the display in turn; the first yes ends it.
  answering(r, 2, log, true);
  // Window 1 says no and window 2 says yes, so no third window is created. Unlike terminals, these
  // windows are asked oldest first.
  wait(r.manager.openMonitorSession(1, "p", 1, 3, std::nullopt, 3));
  EXPECT_EQ(log.join(","), R"(1 active_display_session {"display":1,"id":"p"},2 active_display_session {"display":1,"id":"p"})");
  EXPECT_EQ(r.windows.created.size(), 2);

  // A moved remote-desktop tab takes a hidden window of its type before a new one; other
  // kinds do not move.
  log.clear();
  const std::int64_t hidden = r.manager.newSessionWindow(WindowType::RemoteDesktop, "q", "{}", false);
  answering(r, hidden, log);
  // Taking the window off the active list is what makes it available for reuse.
  wait(r.manager.unregisterActiveWindow(hidden));
  wait(r.manager.moveTabToNewWindow(7, "q", "uuid", WindowType::FileTransfer));
  wait(r.manager.moveTabToNewWindow(7, "q", "uuid", WindowType::RemoteDesktop));
  EXPECT_EQ(log.join(","), QStringLiteral(R"(%1 new_remote_desktop {"id":"q","session_id":"uuid","tab_window_id":7,"type":1})").arg(hidden));
  EXPECT_TRUE(r.manager.activeWindows().count(hidden));
  // The hidden window was taken by the move before, so the same call now has to create one.
  wait(r.manager.moveTabToNewWindow(7, "q", "uuid", WindowType::RemoteDesktop));
  EXPECT_EQ(created(r, r.windows.created.size() - 1).value("session_id").toString(), "uuid") << "none hidden: a new one";
}

TEST(MainWindowHandler, AnswersCoordinatesAndParsesMovedTabsAndMonitorSessions) {
  Rig r;
  MainWindowHandler handler(r.manager, r.windows);
  handler.install();
  QStringList log;
  const std::int64_t a = r.manager.newSessionWindow(WindowType::RemoteDesktop, "p", "{}", false);
  const std::int64_t b = r.manager.newSessionWindow(WindowType::RemoteDesktop, "q", "{}", false);
  const std::int64_t c = r.manager.newSessionWindow(WindowType::RemoteDesktop, "s", "{}", false);
  answering(r, a, log, false, R"({"a":1})");
  answering(r, b, log, false, QJsonValue());  // no record: left out
  answering(r, c, log, false, R"({"c":1})");
  wait(r.manager.unregisterActiveWindow(c));  // hidden: not asked
  struct Case {
    QString method;
    QJsonValue arg;
    QString answer;  // "error": a failed call
    std::size_t windows;  // created after it
  };
  // Bad text is answered with null, but for a moved tab an argument that is no string is an error,
  // as are monitor sessions with a display given as text or a window id with a fraction. A null
  // screen rectangle counts as none given.
  const Case cases[] = {
      {"remote_window_coords", "x", "null", 3},
      {"remote_window_coords", QJsonValue(2), "null", 3},
      {"remote_window_coords", QString::number(b), R"(["{\"a\":1}"])", 3},
      {"move_tab_to_new_window", "x,p,u,RemoteDesktop", "null", 3},
      {"move_tab_to_new_window", "1,p,u,Nothing", "null", 3},
      {"move_tab_to_new_window", QJsonValue(1), "error", 3},
      {"move_tab_to_new_window", "1,p,u,RemoteDesktop", "null", 3},  // into the hidden one
      {"open_monitor_session", R"({"window_id":1,"peer_id":"p","display":"0","display_count":1,"window_type":1})", "error", 3},
      {"open_monitor_session", R"({"window_id":1.5,"peer_id":"p","display":0,"display_count":1,"window_type":1})", "error", 3},
      {"open_monitor_session", R"({"window_id":1,"peer_id":"p","display":0,"display_count":1,"window_type":1,"screen_rect":null})", "null", 4},
  };
  // The cases share one setup and depend on their order: the good move takes the hidden window c
  // and leaves the count at 3. In the last case no window admits to showing the display and none
  // is hidden any more, so a fourth is created.
  for (const Case& k : cases) {
    SCOPED_TRACE((k.method + " " + k.arg.toString()).toStdString());
    QFuture<QJsonValue> f = r.windows.bus().call(a, 0, k.method, k.arg);
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    QString got;
    try {
      // Null is told apart first, because toString() would turn it into the same empty text as an
      // empty answer.
      got = f.result().isNull() ? "null" : f.result().toString();
    } catch (const WindowCallError&) {
      got = "error";
    }
    EXPECT_EQ(got, k.answer);
    EXPECT_EQ(r.windows.created.size(), k.windows);
  }
}

TEST(WindowFrames, NewSessionsGoFullscreenOnTheirScreenOrRestoreOnlyInAnEmptyWindow) {
  Rig r;
  r.windows.createWindow("{}");
  r.windows.fake(1)->show();
  // Frames of window 1 itself, unlike those of the setup, which belong to window 0. Full screen
  // for the own window then goes through the callback and not over the bus.
  WindowFrames frames{r.windows, r.store, r.timers, 1, [&r] { return r.fullscreen; },
                      [&r](bool on) { r.set_fullscreen.push_back(on); }};
  r.store.local["wm_RemoteDesktop"] = R"({"width":900.0,"height":700.0,"offsetWidth":100.0,"offsetHeight":90.0,"isMaximized":false,"isFullscreen":false})";
  struct Case {
    QRectF now;
    bool fullscreen;
    int tabsBefore;
    std::optional<QRectF> screen;
    QString log;  // what the window was told
    bool goesFullscreen;
  };
  const QRectF second(1920, 0, 1920, 1080);
  // To reach the second screen, the window is first placed 30 inside its corner, at 1950, 30, with
  // 600 x 400, and then goes full screen there. A window already in full screen is moved as well
  // when it starts at 1960, past the target's 1920, or is just 500 wide. Without a screen, an
  // empty window restores its record, shifted by 30 for id 1 from 100, 90 to 130, 120; with two
  // tabs open it is left alone.
  const Case cases[] = {
      {{0, 0, 800, 600}, false, 0, second, "frame 1 1950,30 600x400", true},
      // In full screen at or before the target and large enough: left as it is.
      {{1920, 0, 1920, 1080}, true, 0, second, "", false},
      {{1960, 0, 1920, 1080}, true, 0, second, "frame 1 1950,30 600x400", true},
      {{1920, 0, 500, 1080}, true, 0, second, "frame 1 1950,30 600x400", true},
      {{0, 0, 800, 600}, false, 0, std::nullopt, "frame 1 130,120 900x700", false},  // cascaded by id
      {{0, 0, 800, 600}, false, 2, std::nullopt, "", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.log.toStdString());
    r.windows.fake(1)->rect = k.now;
    r.fullscreen = k.fullscreen;
    r.windows.log.clear();
    r.set_fullscreen.clear();
    wait(frames.setNewConnectWindowFrame(1, "p", k.tabsBefore, WindowType::RemoteDesktop, std::nullopt, k.screen));
    EXPECT_EQ(r.windows.log.join(","), k.log);
    // The frame is set at once but full screen waits for the delay, so the window is on the right
    // screen by then.
    r.timers.advance(WindowFrames::kDeferredMs - 1);
    EXPECT_TRUE(r.set_fullscreen.empty());
    r.timers.advance(1);
    EXPECT_EQ(r.set_fullscreen, k.goesFullscreen ? std::vector<bool>{true} : std::vector<bool>{});
  }
}

TEST(WindowFrames, WindowNamesAndScreenRectangles) {
  // Main, terminal and unknown windows carry the application name alone.
  const std::pair<WindowType, QString> names[] = {
      {WindowType::Main, "Quillon"},
      {WindowType::RemoteDesktop, "Remote Desktop - Quillon"},
      {WindowType::FileTransfer, "File Transfer - Quillon"},
      {WindowType::ViewCamera, "View Camera - Quillon"},
      {WindowType::PortForward, "Port Forward - Quillon"},
      {WindowType::Terminal, "Quillon"},
      {WindowType::Unknown, "Quillon"},
  };
  for (const auto& [type, name] : names) EXPECT_EQ(getWindowName("Quillon", type), name);
  EXPECT_EQ(parseParamScreenRect(QJsonObject{}), std::nullopt);
  EXPECT_EQ(parseParamScreenRect(QJsonObject{{"screen_rect", QJsonValue()}}), std::nullopt);
  // The sides may be negative and fractional: the width is 100 - (-10.5) = 110.5.
  EXPECT_EQ(parseParamScreenRect(QJsonObject{{"screen_rect", QJsonObject{{"l", -10.5}, {"t", 0}, {"r", 100}, {"b", 50}}}}),
            QRectF(-10.5, 0, 110.5, 50));
}

TEST(WindowOnTop, ASubWindowComesForwardAndTheMainWindowCountsItShown) {
  Rig r;
  MainWindowHandler handler(r.manager, r.windows);
  handler.install();
  const std::int64_t id = r.manager.newSessionWindow(WindowType::RemoteDesktop, "p", "{}", false);
  // Off the active list first, so that the later check can see the main window put it back.
  wait(r.manager.unregisterActiveWindow(id));
  r.windows.log.clear();
  windowOnTop(r.windows, id, id);
  EXPECT_EQ(r.windows.log.join(","), "focus 1,show 1");
  EXPECT_TRUE(process_until([&] { return r.manager.activeWindows().count(id) == 1; }));
  r.windows.log.clear();
  // The main window notes the id it is told without checking that such a window exists.
  windowOnTop(r.windows, id, 9);  // no such window: nothing shown, nothing fails
  EXPECT_TRUE(process_until([&] { return r.manager.activeWindows().count(9) == 1; }));
  EXPECT_TRUE(r.windows.log.isEmpty());
}

TEST(TabbedWindow, FocusAndTheLateMaximisedCheckReachTheWindowState) {
  struct Case {
    DesktopTabType bar;
    bool native, recorded;
    std::vector<bool> set;  // what the window state is told
  };
  // The state is told only where the native and the recorded value differ, and then it is the
  // native one: for the main window both from false to true and from true to false.
  const Case cases[] = {
      {DesktopTabType::main, true, false, {true}},
      {DesktopTabType::main, false, true, {false}},
      {DesktopTabType::main, true, true, {}},
      {DesktopTabType::remoteScreen, true, false, {true}},
      {DesktopTabType::remoteScreen, false, false, {}},
  };
  for (const Case& k : cases) {
    Rig r;
    const std::int64_t id = k.bar == DesktopTabType::main ? 0 : r.windows.createWindow("{}");
    r.windows.fake(id)->maximized = false;
    std::vector<bool> set, focused;
    TabbedWindow::Hooks hooks;
    hooks.maximizedState = [&k] { return k.recorded; };
    hooks.setMaximizedState = [&set](bool on) { set.push_back(on); };
    hooks.setFocusedState = [&focused](bool on) { focused.push_back(on); };
    TabbedWindow bar(k.bar, r.windows, r.frames, r.timers, &r.manager, id,
                     id ? WindowType::RemoteDesktop : WindowType::Main, nullptr, hooks);
    bar.start();
    // The window manager reports the state after the start, before the check.
    r.windows.fake(id)->maximized = k.native;
    // The native state changed after start(), so a check made during start() would have read
    // false. Until the delay is over nothing is reported.
    r.timers.advance(TabbedWindow::kMaximizedCheckMs - 1);
    EXPECT_TRUE(set.empty());
    r.timers.advance(1);
    EXPECT_EQ(set, k.set) << k.native << k.recorded << id;
    bar.onWindowFocus();
    bar.onWindowBlur();
    EXPECT_EQ(focused, (std::vector<bool>{true, false}));
  }
}

}  // namespace
}  // namespace ui_core

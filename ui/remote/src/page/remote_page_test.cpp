// The session pages' rules against the recording core on a fake clock, with frames that
// come only when the test draws one: the order of start-up and disposal in the call log,
// whether disposal closes the session, the pointer-lock recentring, the privacy-mode
// grace, the Wayland keyboard mode, a start that fails, what the view-camera page does
// otherwise, and the call HUD only in the product look.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "jvq_common/base/log.hpp"
#include "manual_ticker.hpp"
#include "recording_core.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_remote/call_hud.hpp"
#include "ui_remote/raw_key_focus_scope.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "ui_remote/view_camera_page.hpp"
#include "ui_remote/wayland_keyboard_prompt.hpp"
#include "ui_core_testing.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

using testing::ManualTicker;

// The pages as the test hears them: the remote-desktop page's grab release may be made to
// fail.
template <class Page>
struct Seams : Page {
  using Page::Page;
  std::vector<std::string>* heard = nullptr;
  void say(const std::string& what) {
    if (heard) heard->push_back(what);
  }
};

struct GrabSeams : Seams<RemotePage> {
  using Seams<RemotePage>::Seams;
  void releaseKeyboardGrab() override {
    say("release");
    RemotePage::releaseKeyboardGrab();
    if (failRelease) throw std::runtime_error("the grab is stuck");
  }
  bool failRelease = false;
  ~GrabSeams() override { close(); }
};

struct CameraSeams : Seams<ViewCameraPage> {
  using Seams<ViewCameraPage>::Seams;
};

// Counts the input model's recentring.
struct CountingRelativeMouse : ui_models::RelativeMouse {
  int* centred;
  explicit CountingRelativeMouse(int* c) : centred(c) {}
  void updatePointerLockCenter() override { ++*centred; }
};

struct PageWindow {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  ManualTicker* ticker = nullptr;
  std::vector<std::string> heard;

  std::size_t start_mark = 0;

  // `answers`: what the core says before the window is made (its look, its theme).
  explicit PageWindow(std::map<std::string, ui_abi::Value> answers = {}) {
    core.answers = std::move(answers);
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    // Keys go out through the core's own input source; frames come through textures.
    core.answers["mainGetInputSource"] = ui_abi::Value{std::string("Input source 1")};
    core.answers["mainGetUseTextureRender"] = ui_abi::Value{true};
    EXPECT_TRUE(t->show());
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, clock));
    ui_core::TabInfo tab;
    tab.key = tab.label = QStringLiteral("peer");
    t->w->tabs()->add(tab);
    t->w->tabs()->onSelected = [this](const QString& key) { heard.push_back("selected " + key.toStdString()); };
  }
  ~PageWindow() { t.reset(); }
  // Where the page's view goes; none: a page without one.
  QQuickItem* area = nullptr;
  QQuickItem* page_item() const { return qvariant_cast<QQuickItem*>(t->view->property("page")); }
  PageOptions options() {
    PageOptions o(area);
    o.ticker = [this] {
      auto made = std::make_unique<ManualTicker>();
      ticker = made.get();
      return made;
    };
    return o;
  }
  template <class Page>
  std::unique_ptr<Page> make(const QJsonObject& arg = QJsonObject{{"id", "peer"}}) {
    start_mark = core.seen.size();
    auto page = std::make_unique<Page>(*t->w, arg, options());
    page->heard = &heard;
    // The peer's one display known: its texture is made.
    page->ffi().ffiModel()->pi.displays = {ui_models::Display{}};
    emit page->ffi().ffiModel()->changed();
    return page;
  }
  // One frame drawn, and what it queued run.
  void frame() {
    if (ticker && ticker->on) ticker->tick(std::chrono::microseconds(16'000));
    QCoreApplication::processEvents();
  }
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // The calls of these operations, each with its last text argument.
  std::vector<std::string> trail(const std::vector<std::string>& ops, std::size_t from = 0) const {
    std::vector<std::string> out;
    for (std::size_t i = from; i < core.seen.size(); ++i) {
      const auto& s = core.seen[i];
      if (std::find(ops.begin(), ops.end(), s.op) == ops.end()) continue;
      std::string last;
      for (const auto& a : s.args)
        if (const auto* text = std::get_if<std::string>(&a); text && !text->empty() && !is_session(*text)) last = *text;
      for (const auto& a : s.args)
        if (const auto* b = std::get_if<bool>(&a); b && s.op == "hostStopSystemKeyPropagate") last = *b ? "true" : "false";
      out.push_back(last.empty() ? s.op : s.op + " " + last);
    }
    return out;
  }
  static bool is_session(const std::string& text) {
    return text.size() == 16 || !QUuid::fromString(QString::fromStdString(text)).isNull();
  }
  int count(const std::string& op) const { return static_cast<int>(core.calls_of(op).size()); }
  // What the input model told the core of input entering the image, from a mark on.
  std::vector<bool> entered(std::size_t from) const {
    std::vector<bool> out;
    for (std::size_t i = from; i < core.seen.size(); ++i)
      if (core.seen[i].op == "sessionEnterOrLeave")
        for (const auto& a : core.seen[i].args)
          if (const auto* b = std::get_if<bool>(&a)) out.push_back(*b);
    return out;
  }
  // The texture sinks the core was told to stop drawing into.
  int detached() const {
    int n = 0;
    for (const auto& s : core.calls_of("sessionRegisterPixelbufferTexture"))
      if (const auto* v = std::get_if<std::uint64_t>(&s.args.back()); v && *v == 0) ++n;
    return n;
  }
  // An item of the session's event stream, as the core sends it.
  void push(const std::string& text) {
    const auto started = core.calls_of("sessionStart");
    ASSERT_FALSE(started.empty());
    core_abi::post_ok(core.streams.at(started.back().window),
                      ui_abi::Value{ui_abi::Array{ui_abi::Value{std::int32_t{0}}, ui_abi::Value{text}}});
    settle();
  }
};


const std::vector<std::string> kStartOps = {"sessionAddSync",   "sessionStart",       "mainGetLocalOption",
                                            "sessionGetToggleOption", "getLocalUiOption", "sessionGetToggleOptionSync",
                                            "hostStopSystemKeyPropagate", "sessionClose", "sessionEnterOrLeave"};

TEST(RemotePageRules, StartUpAndDisposalRunInTheirOrder) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    PageWindow p;
    auto page = p.make<GrabSeams>();
    ui_models::FFI& ffi = page->ffi();
    EXPECT_EQ(p.t->w->registry().find<ui_models::FFI>("peer").value_or(nullptr).get(), &ffi);
    EXPECT_TRUE(ui_core::ShowRemoteCursorState.find(p.t->w->registry(), "peer")) << "the shared states are made";
    // Before any frame: the session started, the wakelock's option read, the quality
    // monitor and the mobile actions loaded; no after-frame step yet.
    const std::vector<std::string> before{"sessionAddSync peer", "sessionStart peer",
                                          "mainGetLocalOption keep-awake-during-outgoing-sessions",
                                          "sessionGetToggleOption show-quality-monitor", "getLocalUiOption showMobileActions"};
    EXPECT_EQ(p.trail(kStartOps, p.start_mark), before);
    EXPECT_TRUE(ffi.dialogs().tags().isEmpty());
    const std::size_t mark = p.core.seen.size();
    p.frame();
    // The three after-frame steps, once each, in order: "Connecting...", the cursor
    // toggles, the tab's selection.
    auto* loading = ui_core::testing::open_dialog_content<ui_core::LoadingModel>(ffi.dialogs(), std::chrono::seconds(0));
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->text, "Connecting...");
    EXPECT_EQ(p.trail(kStartOps, mark), (std::vector<std::string>{"sessionGetToggleOptionSync show-remote-cursor",
                                                                   "sessionGetToggleOptionSync zoom-cursor"}));
    EXPECT_EQ(p.heard.back(), "selected peer");
    p.frame();
    EXPECT_EQ(p.trail(kStartOps, mark).size(), 2u) << "run once";
    EXPECT_EQ(std::count(p.heard.begin(), p.heard.end(), "selected peer"), 1);

    const std::size_t closing = p.core.seen.size();
    p.heard.clear();
    QFuture<void> done = page->close();
    EXPECT_FALSE(page->mounted());
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    // The grab released for good, the host's system keys stopped, the textures detached,
    // then the session closed; the registry and the shared states last.
    EXPECT_EQ(p.heard, std::vector<std::string>{"release"});
    const std::vector<std::string> gone{"sessionEnterOrLeave", "hostStopSystemKeyPropagate true", "sessionClose"};
    EXPECT_EQ(p.trail(kStartOps, closing), gone);
    std::size_t detach_at = 0, close_at = 0;
    for (std::size_t i = closing; i < p.core.seen.size(); ++i) {
      if (p.core.seen[i].op == "sessionRegisterPixelbufferTexture" && !detach_at) detach_at = i;
      if (p.core.seen[i].op == "sessionClose") close_at = i;
    }
    EXPECT_GT(detach_at, 0u);
    EXPECT_LT(detach_at, close_at) << "textures go before the session";
    EXPECT_FALSE(p.t->w->registry().find<ui_models::FFI>("peer"));
    EXPECT_FALSE(ui_core::ShowRemoteCursorState.find(p.t->w->registry(), "peer"));
    EXPECT_TRUE(ffi.dialogs().tags().isEmpty());
  }
  jvq_common::log::install_sink(nullptr, true);
  bool logged = false;
  for (const auto& e : sink->entries())
    logged = logged || (e.message.starts_with("REMOTE PAGE dispose session ") && e.message.ends_with(" peer"));
  EXPECT_TRUE(logged);
}

// The tab page's word for the peer decides: absent and true close the session, false
// lets it live on in another window. Textures are detached either way; the prompt's
// suppression goes only with the session; the entry is gone afterwards.
TEST(RemotePageRules, CloseSessionOnDisposeDecidesWhetherTheSessionEnds) {
  const struct Case {
    const char* name;
    std::optional<bool> entry;
    bool closes;
  } cases[] = {{"absent", std::nullopt, true}, {"true", true, true}, {"false", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWindow p;
    auto page = p.make<GrabSeams>();
    const QString session = page->ffi().session().toString(QUuid::WithoutBraces);
    setWaylandKeyboardPromptSuppressedForConnection(session);
    RemotePages& pages = RemotePages::of(*p.t->w);
    if (c.entry) pages.setCloseSessionOnDispose(PageKind::remoteDesktop, "peer", *c.entry);
    const int attached = static_cast<int>(p.core.calls_of("sessionRegisterPixelbufferTexture").size());
    ASSERT_GT(attached, 0);
    p.heard.clear();
    QFuture<void> done = page->close();
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    EXPECT_EQ(p.count("sessionClose"), c.closes ? 1 : 0);
    EXPECT_EQ(p.detached(), attached) << "every texture detached";
    EXPECT_EQ(isWaylandKeyboardPromptSuppressedForConnection(session), !c.closes);
    EXPECT_EQ(p.heard, c.closes ? std::vector<std::string>{"release"} : std::vector<std::string>{});
    EXPECT_FALSE(pages.closeSessionOnDispose(PageKind::remoteDesktop, "peer"));
    clearWaylandKeyboardPromptSuppressedForConnection(session);
  }
}

// A disposal step that fails is logged and the later ones run: the session closes and the
// registry and the shared states go even when the grab fails to let go and the core fails
// to close the session.
TEST(RemotePageRules, DisposalGoesOnPastAFailedStep) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  {
    PageWindow p;
    p.core.failures["sessionClose"] = "the core is gone";
    auto page = p.make<GrabSeams>();
    page->failRelease = true;
    QFuture<void> done = page->close();
    page->failRelease = false;
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    EXPECT_EQ(p.count("sessionClose"), 1);
    EXPECT_FALSE(p.t->w->registry().find<ui_models::FFI>("peer"));
    EXPECT_FALSE(ui_core::ShowRemoteCursorState.find(p.t->w->registry(), "peer"));
  }
  jvq_common::log::install_sink(nullptr, true);
  EXPECT_TRUE(sink->contains("releaseKeyboardGrab failed: the grab is stuck"));
  EXPECT_TRUE(sink->contains("the core is gone"));
}

// In relative mouse mode five resizes 50 ms apart recentre the pointer lock once, 100 ms
// after the last; without it, or once the page is gone, nothing recentres.
TEST(RemotePageRules, FiveResizesRecentreThePointerLockOnce) {
  const struct Case {
    const char* name;
    bool relative, disposed;
    int centred;
  } cases[] = {{"relative", true, false, 1}, {"absolute", false, false, 0}, {"disposed", true, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWindow p;
    auto page = p.make<GrabSeams>();
    int centred = 0;
    ui_models::InputModel& input = *page->ffi().inputModel();
    input.setRelativeMouse(std::make_unique<CountingRelativeMouse>(&centred));
    input.setRelativeMouseModeFlag(c.relative);
    for (int i = 0; i < 5; ++i) {
      if (i) p.clock.advance(50);
      page->onWindowResize();
    }
    if (c.disposed) page->close();
    p.clock.advance(99);
    EXPECT_EQ(centred, 0) << "not before 100 ms after the last";
    p.clock.advance(1);
    EXPECT_EQ(centred, c.centred);
    p.clock.advance(1000);
    EXPECT_EQ(centred, c.centred);
    // Relative mode off cancels a pending recentring.
    if (!c.relative || c.disposed) continue;
    page->onWindowMove();
    ASSERT_TRUE(page->pointerLockCenterPending());
    input.onRelativeMouseDisabled();
    EXPECT_FALSE(page->pointerLockCenterPending());
    p.clock.advance(200);
    EXPECT_EQ(centred, 1);
  }
}

// With the image ready, re-rendering within 3.0 s of the session's privacy-mode toggle
// keeps the dialogs and the block state; 3.001 s after it dismisses them and binds a fresh
// block state.
TEST(RemotePageRules, APrivacyToggleKeepsTheDialogsForThreeSeconds) {
  const struct Case {
    std::int64_t after;
    bool kept;
  } cases[] = {{0, true}, {3000, true}, {3001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    PageWindow p;
    p.area = p.page_item();
    auto page = p.make<GrabSeams>();
    ui_models::FFI& ffi = page->ffi();
    ffi.ffiModel()->pi.platform = QStringLiteral("Android");
    ffi.ffiModel()->pi.isSet = true;
    ffi.ffiModel()->waitForFirstImage = false;
    emit ffi.ffiModel()->changed();
    ffi.dialogs().showLoading(QStringLiteral("a dialog of the session"));
    RemotePages::of(*p.t->w).togglePrivacyMode(ffi.session());
    p.clock.advance(c.after);
    BlockableOverlayState* before = &page->blockableOverlayState();
    ASSERT_TRUE(page->mobileActions().shown()) << "an Android peer's bar";
    ASSERT_TRUE(before->layer().entries().contains(ffi.dialogs().mobileActionsOverlayEntry()));
    page->rebuild();
    EXPECT_EQ(ui_core::testing::open_dialog_content<ui_core::LoadingModel>(ffi.dialogs(), std::chrono::seconds(0)) != nullptr, c.kept);
    // A fresh block state takes the session's dialogs, and the bar moves into it.
    BlockableOverlayState& now = page->blockableOverlayState();
    EXPECT_EQ(&now == before, c.kept);
    EXPECT_TRUE(now.layer().entries().contains(ffi.dialogs().mobileActionsOverlayEntry()));
    const QString tag = ffi.dialogs().showLoading(QStringLiteral("another dialog"));
    EXPECT_EQ(now.layer().entries().size(), (c.kept ? 3 : 2)) << "the bar, the dialog(s)";
    ffi.dialogs().dismissByTag(tag);
  }
}

// A Linux peer on Wayland that supports "map" is put on it once and the input model
// rereads the mode; one already on "map" is settled as it is; one that lacks "map", one
// on X11, another platform, or a page gone before the answer are left alone.
TEST(RemotePageRules, AWaylandPeerIsSettledOnTheMapKeyboardMode) {
  const struct Case {
    const char* name;
    const char* platform;
    bool wayland, supported;
    const char* mode;
    bool disposed;
    int reads, sets;
    bool settled;
  } cases[] = {
      {"translate", "Linux", true, true, "translate", false, 2, 1, true},
      {"already map", "Linux", true, true, "map", false, 1, 0, true},
      {"no map", "Linux", true, false, "translate", false, 0, 0, false},
      {"x11", "Linux", false, true, "translate", false, 0, 0, false},
      {"windows", "Windows", true, true, "translate", false, 0, 0, false},
      {"disposed", "Linux", true, true, "translate", true, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageWindow p;
    p.core.answers["sessionIsKeyboardModeSupported"] = ui_abi::Value{c.supported};
    p.core.answers["sessionGetKeyboardMode"] = ui_abi::Value{std::string(c.mode)};
    auto page = p.make<GrabSeams>();
    ui_models::FfiModel& model = *page->ffi().ffiModel();
    model.pi.platform = QString::fromLatin1(c.platform);
    model.pi.platformAdditions = QJsonObject{{"is_wayland", c.wayland}};
    model.pi.isSet = true;
    emit model.changed();
    if (c.disposed) page->close();
    p.settle();
    EXPECT_EQ(p.count("sessionGetKeyboardMode"), c.reads);
    EXPECT_EQ(p.trail({"sessionSetKeyboardMode"}),
              c.sets ? std::vector<std::string>{"sessionSetKeyboardMode map"} : std::vector<std::string>{});
    EXPECT_EQ(page->waylandKeyboardNormalized(), c.settled);
    // The peer information set again: settled pages stay as they are.
    if (c.disposed) continue;
    model.pi.isSet = false;
    emit model.changed();
    model.pi.isSet = true;
    emit model.changed();
    p.settle();
    EXPECT_EQ(p.count("sessionSetKeyboardMode"), c.sets);
  }
}

// The window's and the pointer's events through the keyboard grab: the input model hears
// input enter and leave the image, and the key focus scope holds the focus, exactly while
// the page should hold the keyboard. A blur suspends it until the pointer comes back; full
// screen restores it after a frame; minimising drops the pointer mark. In relative mouse
// mode a window focus takes the pointer as over the image unless a dialog blocks the view.
TEST(RemotePageRules, WindowEventsTakeAndGiveUpTheKeyboardThroughTheGrab) {
  PageWindow p;
  p.area = p.page_item();
  auto page = p.make<GrabSeams>();
  // The window's pointer lies outside: only the steps move it over the picture.
  QTest::mouseMove(p.t->view.get(), QPoint(-40, -40));
  ui_core::StateGlobal& state = p.t->w->state();
  RawKeyFocusScope& scope = page->keyFocusScope();
  ASSERT_EQ(scope.window(), p.t->view.get());
  ASSERT_FALSE(page->pointerRegion()->hasActiveFocus());
  ui_models::InputModel& input = *page->ffi().inputModel();
  int centred = 0;
  input.setRelativeMouse(std::make_unique<CountingRelativeMouse>(&centred));
  const struct Step {
    const char* name;
    std::function<void()> run;
    std::vector<bool> entered;
    bool focus, over, focused, blurred;
  } steps[] = {
      {"focus", [&] { page->onWindowFocus(); }, {}, false, false, true, false},
      {"enter the picture", [&] { page->enterView(); }, {true}, true, true, true, false},
      {"leave it", [&] { page->leaveView({}); }, {false}, false, false, true, false},
      {"enter again", [&] { page->enterView(); }, {true}, true, true, true, false},
      {"blur", [&] { page->onWindowBlur(); }, {false}, false, true, false, true},
      {"focus again: still suspended", [&] { page->onWindowFocus(); }, {}, false, true, true, false},
      {"press", [&] { page->onPointerDown(); }, {true}, true, true, true, false},
      {"minimise", [&] { page->onWindowMinimize(); }, {false}, false, false, false, true},
      {"full screen while blurred", [&] { page->onWindowEnterFullScreen(); }, {}, false, false, false, true},
      {"focus in full screen: restored", [&] { page->onWindowFocus(); }, {true}, true, true, true, false},
      {"leave full screen", [&] { page->onWindowLeaveFullScreen(); }, {true}, true, true, true, false},
      {"relative mode, blocked: focus", [&] {
         page->leaveView({});
         input.setRelativeMouseModeFlag(true);
         page->blockableOverlayState().setMiddleBlocked(true);
         page->onWindowFocus();
       }, {false}, false, false, true, false},
      {"relative mode: focus", [&] {
         page->blockableOverlayState().setMiddleBlocked(false);
         page->onWindowFocus();
       }, {true}, true, true, true, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::size_t mark = p.core.seen.size();
    s.run();
    // The focus arrives, and a restore runs, after a frame and a zero-delay timer.
    process_until([&] {
      p.t->view->update();
      p.clock.advance(0);
      return p.entered(mark) == s.entered && scope.hasActiveFocus() == s.focus && page->cursorOverImage().value() == s.over;
    }, std::chrono::seconds(5));
    p.settle();
    EXPECT_EQ(p.entered(mark), s.entered);
    EXPECT_EQ(scope.hasActiveFocus(), s.focus);
    EXPECT_EQ(page->cursorOverImage().value(), s.over);
    EXPECT_EQ(page->canvas()->cursorOverImage.value(), s.over) << "the image view follows";
    EXPECT_EQ(state.isFocused(), s.focused);
    EXPECT_EQ(page->windowBlurred(), s.blurred);
  }
  EXPECT_FALSE(state.fullscreen());
  EXPECT_EQ(p.trail({"hostStopSystemKeyPropagate"}),
            (std::vector<std::string>{"hostStopSystemKeyPropagate false", "hostStopSystemKeyPropagate true",
                                      "hostStopSystemKeyPropagate false", "hostStopSystemKeyPropagate true"}));
  // Released for good: no event takes the keyboard again.
  page->releaseMacOSInputForTabTransfer();
  EXPECT_FALSE(scope.hasActiveFocus());
  const std::size_t mark = p.core.seen.size();
  page->enterView();
  page->onPointerDown();
  page->onWindowFocus();
  p.settle();
  EXPECT_FALSE(scope.hasActiveFocus());
  for (bool e : p.entered(mark)) EXPECT_FALSE(e);
}

// The toolbar's enter-or-leave callback: only its owner clears it, and one that throws
// does not stop the page's own steps.
TEST(RemotePageRules, TheToolbarsCallbackBelongsToItsOwner) {
  PageWindow p;
  auto page = p.make<GrabSeams>();
  std::vector<bool> told;
  page->setOnEnterOrLeaveImage(7, [&](bool in) {
    told.push_back(in);
    throw std::runtime_error("the toolbar failed");
  });
  page->enterView();
  EXPECT_TRUE(page->cursorOverImage().value()) << "the steps after it ran";
  page->clearOnEnterOrLeaveImage(8);
  page->leaveView({});
  page->clearOnEnterOrLeaveImage(7);
  page->enterView();
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

// A start that fails (an attach the core refused, a start that stopped, the session
// closed before its first picture) shows the error box instead of "Connecting..."; its
// Close closes the tab. A good start shows "Connecting...", whose Cancel closes the tab.
TEST(PageStart, AFailedStartShowsTheErrorBoxWhoseCloseClosesTheTab) {
  const struct Case {
    const char* name;
    QJsonObject arg;
    bool refuse, close_first;
    bool fails;
  } cases[] = {
      {"started", {{"id", "peer"}}, false, false, false},
      {"refused", {{"id", "peer"}, {"tab_window_id", 7}, {"display", 0}, {"displays", QJsonArray{0}}}, true, false, true},
      {"stopped", {{"id", "peer"}, {"tab_window_id", 7}, {"display", 0}}, false, false, true},
      {"closed before the frame", {{"id", "peer"}}, false, true, true},
      {"closed after \"Connecting...\"", {{"id", "peer"}}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool camera : {false, true}) {
      SCOPED_TRACE(camera ? "view camera" : "remote desktop");
      PageWindow p;
      if (c.refuse) p.core.answers["sessionAddExistedSync"] = ui_abi::Value{std::string("refused")};
      std::unique_ptr<PageBase> page;
      if (camera)
        page = p.make<CameraSeams>(c.arg);
      else
        page = p.make<GrabSeams>(c.arg);
      ui_core::OverlayDialogManager& dialogs = page->ffi().dialogs();
      if (c.close_first) p.push("close");
      p.frame();
      if (!c.fails) {
        // Its Cancel closes the tab.
        auto* loading = ui_core::testing::open_dialog_content<ui_core::LoadingModel>(dialogs, std::chrono::seconds(0));
        ASSERT_TRUE(loading);
        loading->pressCancel();
        EXPECT_EQ(p.t->w->tabs()->length(), 0);
        continue;
      }
      if (!c.close_first && !c.refuse && c.arg.contains("display") == false) {
        ASSERT_TRUE(ui_core::testing::open_dialog_content<ui_core::LoadingModel>(dialogs, std::chrono::seconds(0)));
        p.push("close");
      }
      EXPECT_FALSE(ui_core::testing::open_dialog_content<ui_core::LoadingModel>(dialogs, std::chrono::seconds(0)));
      auto* box = ui_core::testing::open_dialog_content<ui_core::MessageBoxModel>(dialogs, std::chrono::seconds(0));
      ASSERT_TRUE(box);
      EXPECT_EQ(box->title, "Connection Error");
      EXPECT_EQ(box->text, "Failed to connect");
      ASSERT_EQ(box->buttons().size(), 1);
      auto* close = qobject_cast<ui_core::DialogButtonModel*>(box->buttons()[0]);
      EXPECT_EQ(close->label(), "Close");
      ASSERT_EQ(p.t->w->tabs()->length(), 1);
      close->press();
      EXPECT_EQ(p.t->w->tabs()->length(), 0) << "Close closes the tab";
    }
  }
}

// A page disposed before its first frame opens no dialog when the frame comes.
TEST(PageStart, ADisposedPageOpensNoDialog) {
  for (bool camera : {false, true}) {
    SCOPED_TRACE(camera);
    PageWindow p;
    std::unique_ptr<PageBase> page;
    if (camera)
      page = p.make<CameraSeams>();
    else
      page = p.make<GrabSeams>();
    ui_models::FFI& ffi = page->ffi();
    QFuture<void> done = page->close();
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    p.frame();
    EXPECT_TRUE(ffi.dialogs().tags().isEmpty());
  }
}

// Both pages carry the session's toolbar over their picture; only the remote-desktop page
// hides it while the pointer is locked to the peer.
TEST(ViewCameraPageRules, CarriesTheToolbarWhichOnlyTheRemotePageHidesForAPointerLock) {
  for (bool camera : {true, false}) {
    SCOPED_TRACE(camera);
    PageWindow p;
    p.area = p.page_item();
    std::unique_ptr<PageBase> page;
    if (camera)
      page = p.make<CameraSeams>();
    else
      page = p.make<GrabSeams>();
    ASSERT_TRUE(page->toolbar());
    int centred = 0;
    page->ffi().inputModel()->setRelativeMouse(std::make_unique<CountingRelativeMouse>(&centred));
    page->ffi().inputModel()->setRelativeMouseModeFlag(true);
    EXPECT_EQ(page->toolbar()->suppressed(), !camera);
    QFuture<void> done = page->close();
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  }
}

// The view-camera page starts a camera view, reads no cursor toggles, calls the input
// model itself on entry and exit, ignores resizes, and at disposal leaves the host's
// system keys alone but ends the input's entry when the session closes.
TEST(ViewCameraPageRules, DiffersFromTheRemotePageWhereItSays) {
  for (bool closes : {true, false}) {
    SCOPED_TRACE(closes);
    PageWindow p;
    auto page = p.make<CameraSeams>(QJsonObject{{"id", "peer"}, {"connToken", "tok"}});
    ui_models::FFI& ffi = page->ffi();
    EXPECT_EQ(ffi.connType, ui_models::ConnType::viewCamera);
    ASSERT_EQ(p.core.calls_of("sessionAddSync").size(), 1u);
    const auto add = p.core.calls_of("sessionAddSync")[0];
    EXPECT_EQ(add.args.back(), core_abi::Arg{std::string("tok")}) << "the connection token";
    const std::vector<std::string> before{"sessionAddSync tok", "sessionStart peer",
                                          "mainGetLocalOption keep-awake-during-outgoing-sessions",
                                          "sessionGetToggleOption show-quality-monitor", "getLocalUiOption showMobileActions"};
    EXPECT_EQ(p.trail(kStartOps, p.start_mark), before);
    const std::size_t mark = p.core.seen.size();
    p.frame();
    EXPECT_TRUE(ui_core::testing::open_dialog_content<ui_core::LoadingModel>(ffi.dialogs(), std::chrono::seconds(0)));
    EXPECT_TRUE(p.trail(kStartOps, mark).empty()) << "no cursor toggles";
    EXPECT_EQ(p.heard.back(), "selected peer");
    // A Wayland peer's keyboard mode is no matter of a camera.
    ffi.ffiModel()->pi.platform = QStringLiteral("Linux");
    ffi.ffiModel()->pi.platformAdditions = QJsonObject{{"is_wayland", true}};
    ffi.ffiModel()->pi.isSet = true;
    emit ffi.ffiModel()->changed();
    p.settle();
    EXPECT_EQ(p.count("sessionIsKeyboardModeSupported"), 0);
    // Window events keep the flags and nothing else.
    int centred = 0;
    ffi.inputModel()->setRelativeMouse(std::make_unique<CountingRelativeMouse>(&centred));
    ffi.inputModel()->setRelativeMouseModeFlag(true);
    page->onWindowFocus();
    EXPECT_TRUE(p.t->w->state().isFocused());
    page->onWindowBlur();
    EXPECT_FALSE(p.t->w->state().isFocused());
    page->onWindowEnterFullScreen();
    EXPECT_TRUE(p.t->w->state().fullscreen());
    page->onWindowLeaveFullScreen();
    EXPECT_FALSE(p.t->w->state().fullscreen());
    page->onWindowResize();
    page->onWindowMove();
    p.clock.advance(500);
    EXPECT_EQ(centred, 0);
    // The picture's entry and exit go to the input model at once.
    const std::size_t entered = p.core.calls_of("sessionEnterOrLeave").size();
    page->enterView();
    EXPECT_TRUE(page->cursorOverImage().value());
    page->leaveView({});
    EXPECT_FALSE(page->cursorOverImage().value());
    EXPECT_EQ(p.core.calls_of("sessionEnterOrLeave").size(), entered + 2);
    if (!closes) RemotePages::of(*p.t->w).setCloseSessionOnDispose(PageKind::viewCamera, "peer", false);
    // The remote-desktop map is the other page kind's own.
    RemotePages::of(*p.t->w).setCloseSessionOnDispose(PageKind::remoteDesktop, "peer", !closes);
    const std::size_t closing = p.core.seen.size();
    p.heard.clear();
    QFuture<void> done = page->close();
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    const std::vector<std::string> gone = closes ? std::vector<std::string>{"sessionEnterOrLeave", "sessionClose"}
                                                 : std::vector<std::string>{};
    EXPECT_EQ(p.trail(kStartOps, closing), gone);
    EXPECT_TRUE(p.heard.empty()) << "no grab to release";
    EXPECT_GT(p.detached(), 0);
    EXPECT_FALSE(RemotePages::of(*p.t->w).closeSessionOnDispose(PageKind::viewCamera, "peer"));
    EXPECT_EQ(RemotePages::of(*p.t->w).closeSessionOnDispose(PageKind::remoteDesktop, "peer"), !closes);
    EXPECT_FALSE(p.t->w->registry().find<ui_models::FFI>("peer"));
  }
}

// "Connecting..." and the error box in both looks, light and dark, for a person to look
// at (with QUILLON_UI_SCREENSHOTS set, as remote/<look>/<theme>/<scene>.png): the core
// here never answers, so each stays up.
TEST(PageShots, ConnectingAndTheErrorBoxInBothLooks) {
  for (bool classic : {false, true})
    for (const char* theme : {"light", "dark"}) {
      SCOPED_TRACE(std::string(classic ? "classic " : "product ") + theme);
      const QString dir = QStringLiteral("remote/%1/%2/").arg(classic ? "classic" : "product", theme);
      const struct Scene {
        const char* name;
        QJsonObject arg;
        const char* text;
      } scenes[] = {{"connecting", {{"id", "peer"}}, "Connecting..."},
                    {"error-box", {{"id", "peer"}, {"tab_window_id", 9}, {"display", 0}}, "Connection Error"}};
      for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        PageWindow p({{"mainGetLocalOption:vqk-classic-ui", ui_abi::Value{std::string(classic ? "Y" : "")}},
                      {"mainGetLocalOption:theme", ui_abi::Value{std::string(theme)}}});
        ASSERT_EQ(p.t->w->product(), !classic);
        auto page = p.make<GrabSeams>(scene.arg);
        QQuickWindow* view = p.t->view.get();
        p.frame();
        // Its entry made and played in, its text drawn.
        ASSERT_TRUE(process_until([&] {
          view->update();
          bool text = false, mask = false;
          for (QQuickItem* i : ui_core::testing::all_items(view->contentItem())) {
            text = text || (i->isVisible() && i->property("text").toString() == QLatin1String(scene.text));
            mask = mask || (i->objectName() == QLatin1String("mask") && i->opacity() == 1);
          }
          return text && mask;
        }, std::chrono::seconds(5)));
        int swapped = 0;
        auto c = QObject::connect(view, &QQuickWindow::frameSwapped, [&] {
          if (++swapped < 2) view->update();
        });
        view->update();
        process_until([&] { return swapped >= 2; }, std::chrono::seconds(5));
        QObject::disconnect(c);
        ui_core::testing::save_screenshot(view, dir + scene.name);
      }
    }
}

// The call HUD is the product look's: the classic page has none.
TEST(RemotePageRules, OnlyTheProductLookCarriesTheCallHud) {
  for (const bool classic : {false, true}) {
    PageWindow p({{"mainGetLocalOption:vqk-classic-ui", ui_abi::Value{std::string(classic ? "Y" : "")}}});
    ASSERT_EQ(p.t->w->product(), !classic);
    p.area = p.page_item();
    auto page = p.make<GrabSeams>();
    EXPECT_EQ(page->callHud() != nullptr, !classic);
    if (page->callHud()) {
      EXPECT_TRUE(page->callHud()->item());
    }
  }
}

}  // namespace
}  // namespace ui_remote

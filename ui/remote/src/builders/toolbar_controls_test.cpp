// The control menu's list per peer profile, and its actions over the stand-in core's
// loopback peer, offscreen: the calls that reach the peer, the block-input label that
// follows the peer's report, the screenshot slot, the Wayland consent prompt and the OS
// password, which stays out of the call log and the peer's file.
#include <gtest/gtest.h>

#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <fstream>
#include <sstream>

#include "bridge/guarded.hpp"
#include "core_frames/pattern.hpp"
#include "core_standin/standin.hpp"
#include "ui_remote/view_camera_page.hpp"
#include "jvq_common/config/local_config.hpp"
#include "toolbar/toolbar_testing.hpp"
#include "ui_remote/remote_toolbar.hpp"
#include "view_testing.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/desktop_tab.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core/window_context.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/input_model.hpp"
#include "ui_remote/remote_page.hpp"
#include "ui_remote/toolbar_controls.hpp"
#include "ui_remote/wayland_keyboard_prompt.hpp"
#include "window_fixture.hpp"

namespace ui_remote {
namespace {

using ui_core::testing::process_until;

// The builder's reads as a profile answers them.
struct ProfileReads final : BridgeReads {
  bool screenshotSupported = true, disableAccount = false, waylandAllowed = false;
  std::uint64_t sessions = 1;
  int peerBoolReads = 0;

  bool sessionGetToggleOptionSync(const QString&) override { return false; }
  std::optional<QString> sessionGetCommonSync() override {
    return screenshotSupported ? std::optional<QString>(QStringLiteral("true")) : std::nullopt;
  }
  std::uint64_t peerGetSessionsCount(const QString&, ui_models::ConnType) override { return sessions; }
  bool isDisableAccount() override { return disableAccount; }
  QString mainGetPeerOptionSync(const QString&, const QString&) override { return {}; }
  bool mainGetPeerBoolOptionSync(const QString&) override {
    ++peerBoolReads;
    return waylandAllowed;
  }
  bool mainGetLocalBoolOptionSync(const QString&) override { return false; }
  QString mainGetUserDefaultOption(const QString&) override { return {}; }
  bool mainHasFileClipboard() override { return false; }
  QString mainGetMainDisplay() override { return {}; }
  bool mainCurrentIsWayland() override { return false; }
  QString mainSupportedInputSource() override { return {}; }
  bool sessionIsMultiUiSession() override { return false; }
  std::optional<QString> sessionGetReverseMouseWheelSync() override { return std::nullopt; }
  QString sessionGetLastAuditNote() override { return {}; }
  std::optional<QString> sessionGetDisplaysAsIndividualWindows() override { return std::nullopt; }
  std::optional<QString> sessionGetUseAllMyDisplaysForTheRemoteSession() override { return std::nullopt; }
  std::optional<QString> sessionGetConnToken() override { return std::nullopt; }
  bool sessionGetIsRecording() override { return false; }
  bool sessionIsKeyboardModeSupported(const QString&) override { return false; }
  QFuture<std::optional<QString>> sessionGetOption(const QString&) override { return none<QString>(); }
  QFuture<std::optional<QString>> sessionGetViewStyle() override { return none<QString>(); }
  QFuture<std::optional<QString>> sessionGetScrollStyle() override { return none<QString>(); }
  QFuture<std::optional<QString>> sessionGetImageQuality() override { return none<QString>(); }
  QFuture<std::optional<QString>> sessionGetKeyboardMode() override { return none<QString>(); }
  QFuture<std::optional<std::int32_t>> sessionGetEdgeScrollEdgeThickness() override { return none<std::int32_t>(); }
  QFuture<std::optional<std::int32_t>> sessionGetTrackpadSpeed() override { return none<std::int32_t>(); }
  QFuture<std::optional<QList<std::int32_t>>> sessionGetCustomImageQuality() override {
    return none<QList<std::int32_t>>();
  }
  QFuture<QString> sessionAlternativeCodecs() override { return QtFuture::makeReadyFuture(QString()); }
  QFuture<bool> mainIsUsingPublicServer() override { return QtFuture::makeReadyFuture(false); }

  template <class T>
  static QFuture<std::optional<T>> none() {
    return QtFuture::makeReadyFuture(std::optional<T>());
  }
};

SessionSnapshot peer(const char* platform, const char* version = "1.4.1") {
  SessionSnapshot s;
  s.sessionId = QUuid::createUuid();
  s.id = QStringLiteral("peer-1");
  s.pi.platform = QString::fromLatin1(platform);
  s.pi.version = QString::fromLatin1(version);
  return s;
}

SessionSnapshot windowsSas() {
  SessionSnapshot s = peer("Windows");
  s.pi.sasEnabled = true;
  s.pi.displays.resize(2);
  return s;
}

// The window the builder translates and compares versions in (the stand-in core answers).
struct BuilderWindow {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  BuilderWindow() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    auto scenario = core_standin::parse_scenario(R"({"peers": []})");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 5);
  }
};

TEST(ToolbarControls, TheListFollowsThePeerItsPermissionsAndTheSession) {
  BuilderWindow bw;
  ui_core::WindowContext& w = *bw.t->w;
  const std::vector<std::string> full{"OS Password",
                                      "Send clipboard keystrokes",
                                      "Transfer file",
                                      "View camera",
                                      "Terminal (beta)",
                                      "TCP tunneling",
                                      "Note",
                                      "-",
                                      "Insert Ctrl + Alt + Del",
                                      "Restart remote device",
                                      "Insert Lock",
                                      "Block user input",
                                      "Switch Sides",
                                      "Refresh",
                                      "Take screenshot"};
  auto without = [&full](std::initializer_list<const char*> gone) {
    std::vector<std::string> out;
    for (const auto& e : full)
      if (std::find_if(gone.begin(), gone.end(), [&](const char* g) { return e == g; }) == gone.end()) out.push_back(e);
    return out;
  };
  struct Case {
    const char* name;
    std::function<SessionSnapshot()> session;
    std::function<void(ProfileReads&)> reads;
    std::vector<std::string> labels;
  } cases[] = {
      {"Windows, 2 displays, SAS", windowsSas, {}, full},
      {"Windows without SAS may elevate",
       [] {
         SessionSnapshot s = peer("Windows");
         s.canElevate = true;
         return s;
       },
       {},
       [&] {
         auto l = without({"Insert Ctrl + Alt + Del"});
         l.insert(l.begin(), "Request Elevation");
         return l;
       }()},
      {"Windows with its portable service running",
       [] {
         SessionSnapshot s = peer("Windows");
         s.canElevate = s.portableServiceRunning = true;
         return s;
       },
       {}, without({"Insert Ctrl + Alt + Del"})},
      {"Linux Wayland, consent remembered",
       [] {
         SessionSnapshot s = peer("Linux");
         s.pi.platformAdditions.insert(QStringLiteral("is_wayland"), true);
         return s;
       },
       [](ProfileReads& r) { r.waylandAllowed = true; },
       [&] {
         auto l = without({"Block user input"});
         l.insert(l.begin() + 2, "wayland-keyboard-input-reset-choice-tip");
         return l;
       }()},
      {"Linux Wayland, no consent yet",
       [] {
         SessionSnapshot s = peer("Linux");
         s.pi.platformAdditions.insert(QStringLiteral("is_wayland"), true);
         return s;
       },
       {}, without({"Block user input"})},
      {"Mac", [] { return peer("Mac OS"); }, {}, without({"Insert Ctrl + Alt + Del", "Block user input"})},
      {"Android 1.2.6", [] { return peer("Android", "1.2.6"); }, {},
       without({"Send clipboard keystrokes", "Insert Ctrl + Alt + Del", "Restart remote device", "Block user input",
                "Switch Sides"})},
      {"Android 1.2.7 with its SAS", [] {
         SessionSnapshot s = peer("Android", "1.2.7");
         s.pi.sasEnabled = true;
         return s;
       }, {},
       without({"Send clipboard keystrokes", "Restart remote device", "Block user input", "Switch Sides"})},
      {"view camera",
       [] {
         SessionSnapshot s = windowsSas();
         s.connType = ui_models::ConnType::viewCamera;
         return s;
       },
       {}, {"Refresh", "Take screenshot"}},
      {"view only",
       [] {
         SessionSnapshot s = windowsSas();
         s.viewOnly = true;
         return s;
       },
       {}, without({"Insert Ctrl + Alt + Del", "Insert Lock"})},
      {"no keyboard",
       [] {
         SessionSnapshot s = windowsSas();
         s.canElevate = true;
         s.permissions.insert(QStringLiteral("keyboard"), false);
         return s;
       },
       {},
       without({"OS Password", "Send clipboard keystrokes", "Insert Ctrl + Alt + Del", "Insert Lock", "Block user input",
                "Switch Sides"})},
      {"file, restart and block input denied",
       [] {
         SessionSnapshot s = windowsSas();
         for (const char* p : {"file", "restart", "block_input"}) s.permissions.insert(QString::fromLatin1(p), false);
         return s;
       },
       {}, without({"Transfer file", "Restart remote device", "Block user input"})},
      {"permissions granted by a true entry",
       [] {
         SessionSnapshot s = windowsSas();
         for (const char* p : {"keyboard", "file", "restart", "block_input"}) s.permissions.insert(QString::fromLatin1(p), true);
         return s;
       },
       {}, full},
      {"no version", [] { return peer("Windows", ""); }, {},
       without({"Insert Ctrl + Alt + Del", "Switch Sides", "Refresh"})},
      {"older than 1.2.0", [] { return peer("Linux", "1.1.9"); }, {}, without({"Block user input", "Switch Sides"})},
      {"a second session of the kind", windowsSas, [](ProfileReads& r) { r.sessions = 2; }, without({"Switch Sides"})},
      {"account sign-in disabled", windowsSas, [](ProfileReads& r) { r.disableAccount = true; }, without({"Note"})},
      {"no screenshots", windowsSas, [](ProfileReads& r) { r.screenshotSupported = false; }, without({"Take screenshot"})},
      {"screenshot pending",
       [] {
         SessionSnapshot s = windowsSas();
         s.screenshotPending = true;
         return s;
       },
       {},
       [&] {
         auto l = without({"Take screenshot"});
         l.push_back("Taking screenshot ...");
         return l;
       }()},
  };
  // The labels as the window translates them; the suffixes stay as they are.
  auto shown = [&w](const std::string& key) -> QString {
    if (key == "-") return QStringLiteral("-");
    for (const char* suffix : {" (beta)", " ..."}) {
      const std::string s(suffix);
      if (key.size() > s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0)
        return w.translate(QString::fromStdString(key.substr(0, key.size() - s.size()))) + QString::fromStdString(s);
    }
    return w.translate(QString::fromStdString(key));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileReads reads;
    if (c.reads) c.reads(reads);
    const SessionSnapshot s = c.session();
    const TextMenus list = toolbarControls(s, reads, ControlMenuContext{w, {}, {}});
    QStringList got, want;
    for (const TTextMenu& m : list) got << (m.isDivider ? QStringLiteral("-") : m.currentLabel());
    for (const std::string& l : c.labels) want << shown(l);
    EXPECT_EQ(got, want);
    for (const TTextMenu& m : list)
      EXPECT_EQ(m.enabled(), !m.currentLabel().endsWith(QStringLiteral(" ..."))) << m.currentLabel().toStdString();
    // Only a Linux Wayland peer costs the read of its remembered consent.
    EXPECT_EQ(reads.peerBoolReads > 0, s.isLinuxWaylandDesktop());
  }
}

TEST(ToolbarControls, OnlyTheOsPasswordEntryCarriesTheEditButton) {
  BuilderWindow bw;
  ProfileReads reads;
  const TextMenus list = toolbarControls(peer("Windows"), reads, ControlMenuContext{*bw.t->w, {}, {}});
  int trailing = 0;
  for (const TTextMenu& m : list)
    if (m.trailing) {
      ++trailing;
      EXPECT_EQ(m.label, bw.t->w->translate(QStringLiteral("OS Password")));
      EXPECT_DOUBLE_EQ(m.trailing->scale, 0.8);
    }
  EXPECT_EQ(trailing, 1);
}

TEST(WaylandKeyboardPrompt, ShownOnlyToALinuxWaylandPeerWithoutConsent) {
  const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
  EXPECT_FALSE(shouldShowWaylandKeyboardPrompt(false, session, false));
  EXPECT_FALSE(shouldShowWaylandKeyboardPrompt(true, session, true));
  EXPECT_TRUE(shouldShowWaylandKeyboardPrompt(false, session, true));
  setWaylandKeyboardPromptSuppressedForConnection(session);
  EXPECT_FALSE(shouldShowWaylandKeyboardPrompt(false, session, true));
  EXPECT_TRUE(shouldShowWaylandKeyboardPrompt(false, QUuid::createUuid().toString(QUuid::WithoutBraces), true))
      << "another session prompts again";
  clearWaylandKeyboardPromptSuppressedForConnection(session);
  EXPECT_TRUE(shouldShowWaylandKeyboardPrompt(false, session, true));
}

// A shown remote window with one session page of a loopback peer.
constexpr const char* kPeers = R"("peers": [
    {"id": "win", "platform": "Windows", "sas_enabled": true,
     "displays": [{"width": 640, "height": 360}, {"x": 640, "width": 640, "height": 360}]},
    {"id": "wayland", "platform": "Linux", "platform_additions": {"is_wayland": true},
     "displays": [{"width": 640, "height": 360}]},
    {"id": "camera", "platform": "Windows", "displays": [{"width": 640, "height": 360}]},
    {"id": "viewonly", "platform": "Windows", "permissions": {"keyboard": false, "block_input": false},
     "displays": [{"width": 640, "height": 360}]}])";

struct ControlPage {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::FakeTimerFactory timers;
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<PageBase> page;

  // `faults`: the scenario's failing operations; `classic`: the classic look; `clipboard`:
  // the window's clipboard instead of the recording one.
  explicit ControlPage(const char* peer, const char* faults = "{}", bool classic = false,
                       ui_core::Clipboard* clipboard = nullptr) {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    if (classic) {
      EXPECT_TRUE(jvq_common::config::set_local_option("vqk-classic-ui", "Y").has_value());
    }
    auto scenario = core_standin::parse_scenario(std::string("{") + kPeers + R"(, "faults": )" + faults + "}");
    EXPECT_TRUE(scenario);
    core = std::make_unique<core_standin::StandinCore>(std::move(*scenario));
    core->install();
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 5, &timers);
    if (clipboard) {
      t->w.reset();
      t->w = std::make_unique<ui_core::WindowContext>(
          ui_core::Services{t->services.urls, *clipboard, t->services.host, t->services.keep_awake, timers, nullptr},
          QStringLiteral("remote"), 5);
      QFuture<void> started = t->w->init();
      process_until([&] { return started.isFinished(); });
    }
    EXPECT_TRUE(t->show());
    auto* area = qvariant_cast<QQuickItem*>(t->view->property("page"));
    t->w->set_tabs(std::make_unique<ui_core::DesktopTabController>(ui_core::DesktopTabType::remoteScreen, timers));
    // The window's one tab, the peer's.
    ui_core::TabInfo tab;
    tab.key = QString::fromLatin1(peer);
    tab.label = tab.key;
    t->w->tabs()->add(tab);
    const QJsonObject arg{{"id", peer}};
    if (std::string_view(peer) == "camera")
      page = std::make_unique<ViewCameraPage>(*t->w, arg, PageOptions(area));
    else
      page = std::make_unique<RemotePage>(*t->w, arg, PageOptions(area));
    // Connected, and past the first picture, after which the page draws its body again.
    EXPECT_TRUE(process_until([&] {
      return !ffi().ffiModel()->pi.platform.isEmpty() && !ffi().ffiModel()->permissions.isEmpty() &&
             !ffi().ffiModel()->waitForFirstImage;
    }));
    QTest::qWait(20);
  }
  ~ControlPage() {
    // The page goes first, its session closed, then its window.
    QFuture<void> closing = page ? page->close() : QtFuture::makeReadyFuture();
    process_until([&] { return closing.isFinished(); });
    page.reset();
    t.reset();
  }
  ui_models::FFI& ffi() { return page->ffi(); }
  TextMenus controls() {
    auto reads = bridgeReadsOf(ffi());
    return toolbarControls(snapshotOf(ffi()), *reads, ControlMenuContext{*t->w, {}, {}});
  }
  // The entry whose label is the translation of `key`; none when the list lacks it.
  std::optional<TTextMenu> entry(const char* key) {
    const QString label = t->w->translate(QString::fromLatin1(key));
    for (TTextMenu& m : controls())
      if (m.currentLabel() == label) return m;
    return std::nullopt;
  }
  // Whether the peer's picture shows `text` as what it was typed last.
  bool peerShowsTyped(const std::string& text) {
    bridge::CorvellaImpl& impl = ffi().impl();
    auto taken = impl.sessionTakeScreenshot(ffi().session(), 0);
    if (!process_until([&] { return taken.isFinished(); })) return false;
    const std::filesystem::path file = home.path() / "typed.png";
    // The peer holds the picture once its result event went out.
    for (int attempt = 0; attempt < 50; ++attempt) {
      auto saved = impl.sessionHandleScreenshot(ffi().session(), QString::fromStdString("0:" + file.string()));
      if (!process_until([&] { return saved.isFinished(); })) return false;
      if (saved.result().isEmpty()) break;
      QTest::qWait(20);
    }
    const QImage shot = QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_ARGB32);
    return !shot.isNull() && core_frames::shows_typed(shot.constBits(), shot.width(), shot.height(), text);
  }
  int calls(const std::string& op, const std::string& args = {}) const {
    int n = 0;
    for (const auto& e : core->calls().entries()) n += e.op == op && e.args.find(args) != std::string::npos;
    return n;
  }
  bool waitCall(const std::string& op, int n, const std::string& args = {}) {
    return process_until([&] { return calls(op, args) >= n; }, std::chrono::seconds(10));
  }
  const ui_core::OverlayDialogManager& ffi_dialogs() const { return page->ffi().dialogs(); }
};

TEST(ToolbarControlsOnLoopback, KeysLockAndBlockReachThePeerAndTheLabelFollowsItsReport) {
  ControlPage p("win");
  for (const char* key : {"Insert Ctrl + Alt + Del", "Insert Lock"}) {
    auto e = p.entry(key);
    ASSERT_TRUE(e) << key;
    e->action();
  }
  EXPECT_TRUE(p.waitCall("session_ctrl_alt_del", 1));
  EXPECT_TRUE(p.waitCall("session_lock_screen", 1));

  auto block = p.entry("Block user input");
  ASSERT_TRUE(block);
  ASSERT_TRUE(block->relabelOn);
  bool relabelled = false;
  QObject::connect(block->relabelOn.get(), &ui_core::ObservableBool::changed, [&] { relabelled = true; });
  block->action();
  EXPECT_TRUE(p.waitCall("session_toggle_option", 1, "block-input"));
  ASSERT_TRUE(process_until([&] { return block->relabelOn->value(); })) << "the peer's update_block_input_state";
  EXPECT_TRUE(relabelled);
  EXPECT_EQ(block->currentLabel(), p.t->w->translate(QStringLiteral("Unblock user input")));
  block->action();
  EXPECT_TRUE(p.waitCall("session_toggle_option", 1, "unblock-input"));
  ASSERT_TRUE(process_until([&] { return !block->relabelOn->value(); }));
  EXPECT_EQ(block->currentLabel(), p.t->w->translate(QStringLiteral("Block user input")));
}

TEST(ToolbarControlsOnLoopback, AScreenshotIsPendingUntilItsResultComes) {
  ControlPage p("win");
  auto shot = p.entry("Take screenshot");
  ASSERT_TRUE(shot);
  shot->action();
  EXPECT_TRUE(p.ffi().ffiModel()->screenshotTimer) << "pending as soon as it is asked for";
  EXPECT_TRUE(p.waitCall("session_take_screenshot", 1, "display=0"));
  // The peer answers at once: its result frees the slot.
  EXPECT_TRUE(process_until([&] { return !p.ffi().ffiModel()->screenshotTimer; }));
  EXPECT_TRUE(p.entry("Take screenshot"));
}

TEST(ToolbarControlsOnLoopback, AScreenshotWithoutResultIsFreedAfterThirtySeconds) {
  ControlPage p("win", R"({"sessionTakeScreenshot": "the peer is busy"})");
  auto shot = p.entry("Take screenshot");
  ASSERT_TRUE(shot);
  shot->action();
  ASSERT_TRUE(p.waitCall("session_take_screenshot", 1));
  const QString pending = p.t->w->translate(QStringLiteral("Taking screenshot")) + QStringLiteral(" ...");
  std::optional<TTextMenu> waiting;
  for (TTextMenu& m : p.controls())
    if (m.label == pending) waiting = m;
  ASSERT_TRUE(waiting);
  EXPECT_FALSE(waiting->enabled());
  p.timers.advance(29'999);
  EXPECT_TRUE(p.ffi().ffiModel()->screenshotTimer);
  p.timers.advance(1);
  EXPECT_TRUE(process_until([&] { return !p.ffi().ffiModel()->screenshotTimer; }));
  auto again = p.entry("Take screenshot");
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->enabled());
}

TEST(ToolbarControlsOnLoopback, RefreshAsksForTheDisplayShownOrEveryOneWhenAllAre) {
  ControlPage p("win");
  auto refresh = p.entry("Refresh");
  ASSERT_TRUE(refresh);
  refresh->action();
  ASSERT_TRUE(p.waitCall("session_refresh", 1, "display=0"));
  EXPECT_EQ(p.calls("session_refresh"), 1);
  p.ffi().ffiModel()->pi.currentDisplay = -1;
  refresh->action();
  ASSERT_TRUE(p.waitCall("session_refresh", 1, "display=1"));
  EXPECT_TRUE(p.waitCall("session_refresh", 3));
  EXPECT_EQ(p.calls("session_refresh", "display=0"), 2);
}

TEST(ToolbarControlsOnLoopback, AllDisplaysAtOnceRefuseTheScreenshotWithTheMergedScreenMessage) {
  ControlPage p("win");
  p.ffi().ffiModel()->pi.currentDisplay = -1;
  auto shot = p.entry("Take screenshot");
  ASSERT_TRUE(shot);
  shot->action();
  EXPECT_TRUE(process_until([&] { return !p.ffi_dialogs().tags().isEmpty(); }));
  EXPECT_EQ(p.calls("session_take_screenshot"), 0);
  EXPECT_FALSE(p.ffi().ffiModel()->screenshotTimer);
}

TEST(ToolbarControlsOnLoopback, AStoredOsPasswordIsTypedAndKeptOutOfTheLogAndTheFile) {
  ControlPage p("win");
  const std::string secret = "Pa55-word-typed";
  auto stored = p.ffi().impl().sessionPeerOption(p.ffi().session(), QStringLiteral("os-password"),
                                                 QString::fromStdString(secret));
  ASSERT_TRUE(process_until([&] { return stored.isFinished(); }));
  auto os = p.entry("OS Password");
  ASSERT_TRUE(os);
  // The pencil opens the dialog and types nothing.
  os->trailing->onPressed();
  ASSERT_TRUE(process_until([&] { return !p.ffi_dialogs().tags().isEmpty(); }));
  EXPECT_EQ(p.calls("session_input_os_password"), 0);
  p.ffi().dialogs().dismissAll();
  // The entry itself types it.
  os->action();
  ASSERT_TRUE(p.waitCall("session_input_os_password", 1));
  for (const auto& e : p.core->calls().entries()) EXPECT_EQ(e.args.find(secret), std::string::npos) << e.op;
  // The peer's file keeps it sealed.
  quillon_testing::wait_for_background_stores();
  auto file = jvq_common::peer_config_file_name("win");
  ASSERT_TRUE(file);
  ASSERT_TRUE(process_until([&] { return std::filesystem::exists(*file); }));
  std::ifstream in(*file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("os-password"), std::string::npos);
  EXPECT_EQ(text.str().find(secret), std::string::npos);
}

TEST(ToolbarControlsOnLoopback, WaylandPromptWithRememberStoresTheConsentForThePeer) {
  ControlPage p("wayland");
  p.t->services.clipboard.set_text(QStringLiteral("hello"));
  auto send = p.entry("Send clipboard keystrokes");
  ASSERT_TRUE(send);
  EXPECT_FALSE(p.entry("wayland-keyboard-input-reset-choice-tip")) << "nothing to forget yet";
  send->action();
  EXPECT_FALSE(p.ffi().inputModel()->keyboardInputAllowed);
  WaylandKeyboardPromptModel* prompt = nullptr;
  ASSERT_TRUE(process_until([&] {
    for (const QString& tag : p.ffi_dialogs().tags())
      if (auto* d = p.ffi_dialogs().find(tag)) prompt = qobject_cast<WaylandKeyboardPromptModel*>(d->content());
    if (!prompt)
      for (QObject* o : p.t->w->root_layer().entries())
        if (auto* d = qobject_cast<ui_core::Dialog*>(o)) prompt = qobject_cast<WaylandKeyboardPromptModel*>(d->content());
    return prompt != nullptr;
  }));
  EXPECT_EQ(p.calls("session_input_string"), 0) << "nothing typed before OK";
  prompt->setRemember(true);
  prompt->enableAndContinue();
  ASSERT_TRUE(p.waitCall("session_input_string", 1));
  for (const auto& e : p.core->calls().entries())
    if (e.op == "session_input_string") {
      EXPECT_EQ(e.args.find("hello"), std::string::npos) << "typed text is a secret";
    }
  ASSERT_TRUE(process_until([&] {
    return jvq_common::load_peer_config("wayland").options["allow-wayland-keyboard"] == "Y";
  }));
  ASSERT_TRUE(process_until(
      [&] { return isWaylandKeyboardPromptSuppressedForConnection(p.ffi().session().toString(QUuid::WithoutBraces)); }));
  EXPECT_TRUE(p.ffi().inputModel()->keyboardInputAllowed);
  // Next time it types at once, and the reset is offered.
  auto reset = p.entry("wayland-keyboard-input-reset-choice-tip");
  ASSERT_TRUE(reset);
  p.entry("Send clipboard keystrokes")->action();
  ASSERT_TRUE(p.waitCall("session_input_string", 2));
  reset->action();
  ASSERT_TRUE(process_until([&] {
    return jvq_common::load_peer_config("wayland").options["allow-wayland-keyboard"].empty();
  }));
  EXPECT_FALSE(isWaylandKeyboardPromptSuppressedForConnection(p.ffi().session().toString(QUuid::WithoutBraces)));
  EXPECT_FALSE(p.ffi().inputModel()->keyboardInputAllowed);
}

TEST(ToolbarControlsOnLoopback, ThePromptRunsItsActionOnceKeepsOpenWhenItFailsAndCancelTypesNothing) {
  ControlPage p("wayland");
  const QString session = p.ffi().session().toString(QUuid::WithoutBraces);
  auto promptOf = [&p]() -> WaylandKeyboardPromptModel* {
    for (const QString& tag : p.ffi_dialogs().tags())
      if (auto* d = p.ffi_dialogs().find(tag))
        if (auto* m = qobject_cast<WaylandKeyboardPromptModel*>(d->content()); m && !m->closed()) return m;
    return nullptr;
  };
  int runs = 0;
  std::shared_ptr<QPromise<void>> pending;
  auto show = [&] {
    showWaylandKeyboardInputWarningDialog(session, p.ffi(), QStringLiteral("wayland"), [&] {
      ++runs;
      pending = std::make_shared<QPromise<void>>();
      pending->start();
      return pending->future();
    });
    WaylandKeyboardPromptModel* m = nullptr;
    EXPECT_TRUE(process_until([&] { return (m = promptOf()) != nullptr; }));
    return m;
  };
  WaylandKeyboardPromptModel* m = show();
  ASSERT_TRUE(m);
  m->setRemember(true);
  m->enableAndContinue();
  EXPECT_TRUE(m->busy());
  // While the action runs, nothing else does anything.
  m->enableAndContinue();
  m->cancel();
  m->setRemember(false);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(m->remember());
  EXPECT_FALSE(m->closed());
  // The action fails: the prompt stays, usable again, its choice kept, nothing remembered.
  pending->setException(std::make_exception_ptr(std::runtime_error("typing failed")));
  pending->finish();
  ASSERT_TRUE(process_until([&] { return !m->busy(); }));
  EXPECT_FALSE(m->closed());
  EXPECT_TRUE(m->remember());
  EXPECT_FALSE(isWaylandKeyboardPromptSuppressedForConnection(session));
  // Cancel closes it; the action never runs again and the next press prompts again.
  m->cancel();
  EXPECT_TRUE(process_until([&] { return promptOf() == nullptr; }));
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(isWaylandKeyboardPromptSuppressedForConnection(session));
  EXPECT_TRUE(shouldShowWaylandKeyboardPrompt(false, session, true));
}

TEST(ToolbarControlsOnLoopback, OtherSessionKindsAreAskedOfTheMainWindowWithTheConnectionToken) {
  ControlPage p("win");
  std::vector<ui_core::ConnectArgs> asked;
  ControlMenuContext c{*p.t->w, [&asked](const ui_core::ConnectArgs& a) {
                         asked.push_back(a);
                         return QtFuture::makeReadyFuture();
                       },
                       {}};
  auto reads = bridgeReadsOf(p.ffi());
  const auto token = bridge::call_guarded(ui_abi::Op::sessionGetConnToken,
                                          [&] { return p.ffi().impl().sessionGetConnToken(p.ffi().session()); });
  ASSERT_TRUE(token);
  for (const char* key : {"Transfer file", "View camera", "Terminal", "TCP tunneling"})
    for (const TTextMenu& m : toolbarControls(snapshotOf(p.ffi()), *reads, c))
      if (m.label.startsWith(p.t->w->translate(QString::fromLatin1(key)))) m.action();
  ASSERT_EQ(asked.size(), 4u);
  for (const auto& a : asked) {
    EXPECT_EQ(a.id, QStringLiteral("win"));
    EXPECT_EQ(a.connToken, token);
  }
  EXPECT_TRUE(asked[0].isFileTransfer);
  EXPECT_TRUE(asked[1].isViewCamera);
  EXPECT_TRUE(asked[2].isTerminal);
  EXPECT_TRUE(asked[3].isTcpTunneling);
  EXPECT_FALSE(asked[0].isViewCamera || asked[0].isTerminal || asked[0].isTcpTunneling);
}

TEST(ToolbarControlsOnLoopback, AClipboardBeyondItsLimitIsNotTypedAndSaysFailed) {
  ControlPage p("win");
  auto send = p.entry("Send clipboard keystrokes");
  ASSERT_TRUE(send);
  // Counts over the whole run: each case adds what it types or its toast.
  struct Case {
    const char* name;
    QString text;
    int typed, toasts;
  } cases[] = {
      {"empty", QString(), 0, 0},
      {"at the limit", QString(static_cast<qsizetype>(kMaxClipboardKeystrokes), QLatin1Char('a')), 1, 0},
      {"one byte over", QString(static_cast<qsizetype>(kMaxClipboardKeystrokes) + 1, QLatin1Char('a')), 1, 1},
      {"over in UTF-8 only", QString(static_cast<qsizetype>(kMaxClipboardKeystrokes / 2) + 1, QChar(0x00e9)), 1, 2},
  };
  int toasts = 0;
  QObject::connect(&p.t->w->toasts(), &ui_core::Toasts::entriesChanged, [&] {
    toasts += static_cast<int>(p.t->w->toasts().entries().size()) > 0;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.t->services.clipboard.set_text(c.text);
    send->action();
    EXPECT_TRUE(p.waitCall("session_input_string", c.typed));
    EXPECT_EQ(p.calls("session_input_string"), c.typed);
    EXPECT_GE(toasts, c.toasts);
    if (c.toasts == 0) {
      EXPECT_EQ(toasts, 0);
    }
  }
}

TEST(ToolbarControlsOnLoopback, APeerWithoutKeyboardLosesItsKeyEntries) {
  ControlPage p("viewonly");
  EXPECT_FALSE(p.entry("Insert Lock"));
  EXPECT_FALSE(p.entry("OS Password"));
  EXPECT_FALSE(p.entry("Block user input"));
  EXPECT_TRUE(p.entry("Refresh"));
}

// The control button's drop-down on the page's toolbar, drawn, and one of its rows used; the
// Wayland prompt and the OS password dialog over the page. Kept for a person in
// build/ui-screenshots/menus/.
class ControlMenuShots : public ::testing::TestWithParam<testing::ToolbarLookCase> {};

QQuickItem* controlRow(QQuickWindow* window, const QString& text) {
  for (QQuickItem* i : ui_core::testing::all_items(window->contentItem()))
    if (i->isVisible() && (i->objectName() == "menuItem:" + text || i->objectName() == "vqkMenuRow:" + text)) return i;
  return nullptr;
}

void letItDraw() {
  for (int i = 0; i < 5; ++i) QTest::qWait(10);
}

TEST_P(ControlMenuShots, TheControlMenuFromTheToolbarThePromptAndThePassword) {
  const testing::ToolbarLookCase look = GetParam();
  const std::string dir = "menus/" + look.name() + "-";
  struct Peer {
    const char* id;
    const char* shot;
    const char* row;  // a row pressed there, and what reaches the peer
    const char* op;
  } peers[] = {{"win", "control-windows", "Insert Lock", "session_lock_screen"},
               {"camera", "control-view-camera", "Refresh", "session_refresh"}};
  for (const Peer& peerCase : peers) {
    SCOPED_TRACE(peerCase.id);
    ControlPage p(peerCase.id, "{}", !look.product);
    ASSERT_EQ(p.t->w->product(), look.product);
    p.t->w->theme().setDark(look.dark);
    RemoteToolbar* tb = p.page->toolbar();
    ASSERT_TRUE(tb);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(process_until([&] {
      button = ui_core::testing::shown_item(p.t->view.get(), "toolbarSlot5:button");
      return button && tb->shown() && button->width() > 0;
    }));
    tb->imageHover(true);
    ui_core::testing::click_item(p.t->view.get(), button);
    const QString row = p.t->w->translate(QString::fromLatin1(peerCase.row));
    ASSERT_TRUE(process_until([&] { return controlRow(p.t->view.get(), row) != nullptr; }));
    letItDraw();
    ui_core::testing::save_screenshot(p.t->view.get(), QString::fromStdString(dir + peerCase.shot));
    QQuickItem* pressed = controlRow(p.t->view.get(), row);
    ASSERT_TRUE(pressed);
    ui_core::testing::click_item(p.t->view.get(), pressed);
    EXPECT_TRUE(p.waitCall(peerCase.op, 1));
    EXPECT_TRUE(process_until([&] { return !tb->menuScope().isOpen(); }));
  }

  {
    // One page at a time: each brings its own core.
    ControlPage password("win", "{}", !look.product);
    password.t->w->theme().setDark(look.dark);
    password.entry("OS Password")->trailing->onPressed();
    ASSERT_TRUE(process_until([&] { return ui_core::testing::shown_item(password.t->view.get(), "osPassword") != nullptr; }));
    letItDraw();
    ui_core::testing::save_screenshot(password.t->view.get(), QString::fromStdString(dir + "os-password"));
    password.ffi().dialogs().dismissAll();
  }
  ControlPage wayland("wayland", "{}", !look.product);
  wayland.t->w->theme().setDark(look.dark);
  wayland.t->services.clipboard.set_text(QStringLiteral("hello"));
  wayland.entry("Send clipboard keystrokes")->action();
  ASSERT_TRUE(process_until([&] { return ui_core::testing::shown_item(wayland.t->view.get(), "remember") != nullptr; }));
  letItDraw();
  ui_core::testing::save_screenshot(wayland.t->view.get(), QString::fromStdString(dir + "wayland-prompt"));
  // The link opens the explanation in the browser; the prompt stays.
  WaylandKeyboardPromptModel* prompt = nullptr;
  for (const QString& tag : wayland.ffi_dialogs().tags())
    if (auto* d = wayland.ffi_dialogs().find(tag)) prompt = qobject_cast<WaylandKeyboardPromptModel*>(d->content());
  ASSERT_TRUE(prompt);
  prompt->openWhy();
  ASSERT_TRUE(process_until([&] { return !wayland.t->services.urls.opened.empty(); }));
  EXPECT_EQ(wayland.t->services.urls.opened.back(), QUrl(QString::fromLatin1(kWaylandKeyboardIssueUrl)));
  QPointer<WaylandKeyboardPromptModel> still(prompt);
  letItDraw();
  EXPECT_TRUE(still && !still->closed());
  EXPECT_EQ(wayland.calls("session_input_string"), 0);
  wayland.ffi().dialogs().dismissAll();
}

INSTANTIATE_TEST_SUITE_P(Looks, ControlMenuShots, testing::toolbarLooks(), testing::toolbarLookName);

// On a real X display: what another program put on the clipboard is what the peer gets typed.
TEST(ControlsOnDisplay, ClipboardKeystrokesTypeWhatXclipPut) {
  if (!qEnvironmentVariableIsSet("QUILLON_UI_ON_DISPLAY") || !quillon_testing::have_program("xclip"))
    GTEST_SKIP() << "needs an X display and xclip";
  ui_core::testing::gui_app();
  // xclip leaves a process of its own serving the selection until another program takes it.
  ASSERT_EQ(QProcess::execute(QStringLiteral("sh"),
                              {QStringLiteral("-c"), QStringLiteral("printf hello | xclip -selection clipboard -i")}),
            0);
  ui_core::QtClipboard clipboard;
  ASSERT_TRUE(process_until([&] { return clipboard.text() == QLatin1String("hello"); }, std::chrono::seconds(10)));
  {
    ControlPage p("win", "{}", false, &clipboard);
    auto send = p.entry("Send clipboard keystrokes");
    ASSERT_TRUE(send);
    send->action();
    ASSERT_TRUE(p.waitCall("session_input_string", 1));
    // The loopback peer draws what it was typed; its screenshot shows it.
    EXPECT_TRUE(p.peerShowsTyped("hello"));
    EXPECT_FALSE(p.peerShowsTyped("hellp"));
  }
}

}  // namespace
}  // namespace ui_remote

// The display and keyboard menus' item builders over peer profiles (Windows with two
// displays and SAS, Linux Wayland, Mac HiDPI, Android 1.2.6 and 1.2.7, a virtual display
// peer, a view-camera session): which entries each gets, their values and what using them
// sends, against a core that keeps the session's toggles.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QStringList>

#include "toolbar/toolbar_testing.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/shared_state.hpp"
#include "ui_core_testing.hpp"
#include "ui_models/session.hpp"
#include "ui_remote/remote_pages.hpp"
#include "ui_remote/toolbar_choices.hpp"
#include "ui_remote/toolbar_privacy.hpp"
#include "ui_remote/toolbar_toggles.hpp"
#include "window_fixture.hpp"

namespace ui_remote::builder_tables {
namespace {

using ui_core::testing::process_until;

// Answers the synchronous toggle read from the toggles the core keeps.
struct BuilderCore : ui_remote::testing::ToolbarCore {
  // Only the toggle read is answered here, and it is logged like other calls. Argument 0 is the
  // session, so the option's name is argument 1. An option nobody has set is added to the map as
  // false. Any other call goes to the base class, moved, so it must not be touched afterwards.
  std::expected<ui_abi::Value, std::string> on_sync(core_abi::Call call) override {
    if (std::string(call.spec().method) == "sessionGetToggleOptionSync") {
      seen.push_back({call.window, "sessionGetToggleOptionSync", call.args});
      return ui_abi::Value{toggles[seen.back().text(1)]};
    }
    return ToolbarCore::on_sync(std::move(call));
  }
  // An argument that is absent or not an integer gives -99, so a wrong call fails the comparison
  // instead of crashing. -1 would not do, because one test expects it as a real argument.
  std::int64_t intArg(const Seen& s, std::size_t i) const {
    const auto* v = i < s.args.size() ? std::get_if<std::int64_t>(&s.args[i]) : nullptr;
    return v ? *v : -99;
  }
};

// Dotted versions compared part by part, as the core does.
std::int64_t compareVersions(const QString& a, const QString& b) {
  // Only the sign of the result matters. "1.4.8" against "1.4.10" gives 8 - 10 = -2, where
  // comparing the texts would put them the other way round. Absent parts count as 0, so "1.4"
  // equals "1.4.0".
  const QStringList x = a.split(QLatin1Char('.')), y = b.split(QLatin1Char('.'));
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    const int p = i < x.size() ? x[i].toInt() : 0, q = i < y.size() ? y[i].toInt() : 0;
    if (p != q) return p - q;
  }
  return 0;
}

// The builders' reads, scripted; the toggles are the core's.
struct TableReads final : BridgeReads {
  // Kept by reference, so the core has to be declared before the reads in whatever holds both.
  BuilderCore& core;
  explicit TableReads(BuilderCore& c) : core(c) {}
  QHash<QString, QString> userDefaults, options;
  // An empty optional means that nothing is stored for the session, which several builders treat
  // differently from a stored value.
  std::optional<QString> displaysAsWindows, useAllMyDisplays, reverseWheel, viewStyle, imageQuality;
  QString codecs, displays;
  bool multiUi = false, fileClipboard = true, wayland = false, publicServer = false;

  // Looks straight into the core's map, so a flip sent by an entry is seen by the next read, and
  // the read itself leaves no trace in the log.
  bool sessionGetToggleOptionSync(const QString& option) override { return core.toggles[option.toStdString()]; }
  std::optional<QString> sessionGetCommonSync() override { return {}; }
  std::uint64_t peerGetSessionsCount(const QString&, ui_models::ConnType) override { return 1; }
  bool isDisableAccount() override { return false; }
  QString mainGetPeerOptionSync(const QString&, const QString&) override { return {}; }
  bool mainGetPeerBoolOptionSync(const QString&) override { return false; }
  bool mainGetLocalBoolOptionSync(const QString&) override { return false; }
  QString mainGetUserDefaultOption(const QString& key) override { return userDefaults.value(key); }
  bool mainHasFileClipboard() override { return fileClipboard; }
  QString mainGetMainDisplay() override { return {}; }
  bool mainCurrentIsWayland() override { return wayland; }
  QString mainSupportedInputSource() override { return {}; }
  bool sessionIsMultiUiSession() override { return multiUi; }
  std::optional<QString> sessionGetReverseMouseWheelSync() override { return reverseWheel; }
  QString sessionGetLastAuditNote() override { return {}; }
  std::optional<QString> sessionGetDisplaysAsIndividualWindows() override { return displaysAsWindows; }
  std::optional<QString> sessionGetUseAllMyDisplaysForTheRemoteSession() override { return useAllMyDisplays; }
  std::optional<QString> sessionGetConnToken() override { return {}; }
  bool sessionGetIsRecording() override { return false; }
  bool sessionIsKeyboardModeSupported(const QString&) override { return true; }
  std::int64_t versionCmp(const QString& a, const QString& b) override { return compareVersions(a, b); }
  QString mainGetDisplays() override { return displays; }

  // Each scripted future has already finished, but a builder may chain on it, so tests still wait
  // for the builder's own result.
  template <class T>
  static QFuture<T> ready(T v) {
    return QtFuture::makeReadyFuture(std::move(v));
  }
  QFuture<std::optional<QString>> sessionGetOption(const QString& key) override {
    // An unknown key gives no value at all, which is not the same as a stored empty text.
    return ready(options.contains(key) ? std::optional(options.value(key)) : std::nullopt);
  }
  QFuture<std::optional<QString>> sessionGetViewStyle() override { return ready(viewStyle); }
  QFuture<std::optional<QString>> sessionGetScrollStyle() override { return ready(std::optional<QString>()); }
  QFuture<std::optional<QString>> sessionGetImageQuality() override { return ready(imageQuality); }
  QFuture<std::optional<QString>> sessionGetKeyboardMode() override { return ready(std::optional<QString>()); }
  QFuture<std::optional<std::int32_t>> sessionGetEdgeScrollEdgeThickness() override {
    return ready(std::optional<std::int32_t>());
  }
  QFuture<std::optional<std::int32_t>> sessionGetTrackpadSpeed() override { return ready(std::optional<std::int32_t>()); }
  QFuture<std::optional<QList<std::int32_t>>> sessionGetCustomImageQuality() override {
    return ready(std::optional<QList<std::int32_t>>());
  }
  QFuture<QString> sessionAlternativeCodecs() override { return ready(codecs); }
  QFuture<bool> mainIsUsingPublicServer() override { return ready(publicServer); }
};

// Builds the list as the peer sends it: an array of two-element arrays, the mode's key first and
// its label second.
QJsonArray pairsOf(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  QJsonArray out;
  for (auto [key, label] : pairs) out.append(QJsonArray{QString::fromLatin1(key), QString::fromLatin1(label)});
  return out;
}

ui_models::Display display() { return ui_models::Display{}; }

enum class Profile { windows, linuxWayland, macHidpi, android126, android127, virtualDisplay, viewCamera };

// Starts from a peer with version 1.4.8, one display and H264, and lets each case change only what
// sets it apart. A new field that every peer needs belongs above the switch.
SessionSnapshot profile(Profile p) {
  SessionSnapshot s;
  s.id = QStringLiteral("peer");
  s.pi.isSet = true;
  s.pi.version = QStringLiteral("1.4.8");
  s.pi.displays = {display()};
  s.codecFormat = QStringLiteral("H264");
  switch (p) {
    case Profile::windows:
    case Profile::viewCamera:
      s.pi.platform = QStringLiteral("Windows");
      s.pi.sasEnabled = true;
      s.pi.isSupportMultiUiSession = true;
      s.pi.displays = {display(), display()};
      s.pi.features.privacyMode = true;
      s.codecFormat = QStringLiteral("VP9");
      // The virtual displays 1 and 3 are plugged in, and two privacy modes are offered, in the
      // order their entries are expected.
      s.pi.platformAdditions = QJsonObject{
          {"is_installed", true},
          {"has_file_clipboard", true},
          {"idd_impl", "corvella_idd"},
          {"corvella_virtual_displays", QJsonArray{1, 3}},
          {"supported_privacy_mode_impl", pairsOf({{"privacy_mode_impl_mag", "privacy_mode_impl_mag_tip"},
                                                   {"privacy_mode_impl_virtual_display", "privacy_mode_impl_virtual_display_tip"}})}};
      // The camera session has the same peer as the Windows one and differs only in its connection
      // type, so any difference in entries comes from that type.
      if (p == Profile::viewCamera) s.connType = ui_models::ConnType::viewCamera;
      break;
    case Profile::linuxWayland:
      s.pi.platform = QStringLiteral("Linux");
      s.pi.platformAdditions = QJsonObject{{"is_wayland", true}, {"has_file_clipboard", true}};
      break;
    case Profile::macHidpi:
      s.pi.platform = QStringLiteral("Mac OS");
      s.pi.displays = {display(), display()};
      s.pi.displays[0].scale = 2;
      // The state has to be "idle" for the HiDPI entry to appear; a test below puts the other
      // states in its place.
      s.pi.platformAdditions = QJsonObject{{"vqk_mac_virtual_display", true}, {"vqk_workspace_state", "idle"}};
      s.codecFormat = QStringLiteral("AV1");
      break;
    case Profile::android126:
    case Profile::android127:
      s.pi.platform = QStringLiteral("Android");
      s.pi.version = p == Profile::android126 ? QStringLiteral("1.2.6") : QStringLiteral("1.2.7");
      // The list is there but empty. The table below expects no privacy entry for this, but one
      // plain "Privacy mode" entry for the profiles that do not have the key.
      s.pi.platformAdditions = QJsonObject{{"supported_privacy_mode_impl", QJsonArray{}}};
      break;
    case Profile::virtualDisplay:
      s.pi.platform = QStringLiteral("Windows");
      s.pi.version = QStringLiteral("1.3.0");
      // This driver reports how many displays are plugged in, here 2, where the other one lists
      // their numbers.
      s.pi.platformAdditions = QJsonObject{{"is_installed", true}, {"idd_impl", "amyuni_idd"}, {"amyuni_virtual_displays", 2}};
      break;
  }
  return s;
}

// One window with one registered session and the profile it stands for. The core and the clock
// come before the window that uses them, and the reads after the core they refer to, so keep the
// order of the members. Tests change the snapshot or the reads and then build a menu again.
struct Bench {
  BuilderCore core;
  ui_core::FakeTimerFactory clock;
  ui_core::testing::TestWindow t{QStringLiteral("remote"), 3, &clock};
  std::shared_ptr<ui_models::FFI> ffi = std::make_shared<ui_models::FFI>(*t.w);
  TableReads reads{core};
  SessionSnapshot s;

  explicit Bench(Profile p = Profile::windows) {
    s = profile(p);
    place();
  }
  // The session's container as the page registers it, holding the profile's facts.
  void place() {
    // The id and type are written from the snapshot before the container is registered, because
    // its tag is made from them. A test that changes facts which callbacks look up when used has
    // to call this again, or only the snapshot will have them.
    ffi->id = s.id;
    ffi->connType = s.connType;
    // Goes the other way, from the container to the snapshot, so that both name the same session.
    s.sessionId = ffi->session();
    ffi->ffiModel()->pi = s.pi;
    ffi->ffiModel()->permissions = s.permissions;
    t.w->registry().put(ffi, ui_models::FFI::tag(s.connType, s.id));
    // Creates the states that builders and tests look up by peer id; several tests dereference
    // them without a check.
    ui_core::initSharedStates(t.w->registry(), s.id);
  }
  // As the page does when it goes: the container leaves the registry before the window.
  ~Bench() {
    // The view goes first, while the session and the window context it was drawn from are still
    // there.
    t.view.reset();
    // The tag is made again from the snapshot, so a test must not change its id or connection type
    // without placing the session again.
    t.w->registry().remove<ui_models::FFI>(ui_models::FFI::tag(s.connType, s.id));
  }
  ToolbarActionContext context() { return ToolbarActionContext::of(*ffi); }

  // Runs the event loop for up to five seconds, since builders may finish in a later turn even
  // though the scripted reads are ready at once. Taking the result afterwards does not have to
  // block.
  template <class T>
  T wait(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)));
    return f.result();
  }
  // This and the builders below work from the snapshot and reads as they are now; nothing is
  // cached, so calling again after a change gives a new menu.
  ToggleMenus display() { return wait(toolbarDisplayToggle(s, reads, context())); }
  ToggleMenus cursor() { return wait(toolbarCursor(s, reads, context())); }
  ToggleMenus keyboard() { return toolbarKeyboardToggles(s, reads, context()); }
  ToggleMenus privacy() { return toolbarPrivacyMode(s.privacyMode, s, context()); }
  RadioMenus<int> fps() { return wait(toolbarFrameRate(s, reads, context())); }
  RadioMenus<QString> codecs() { return wait(toolbarCodec(s, reads, context())); }
  // Using an entry may read first and write only when the answer is in, each step queued behind
  // the last. Ten rounds let such a chain run out, also where a test wants to show that nothing
  // was sent.
  void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  // Sets both copies: the snapshot, from which new menus are built, and the shared state, which
  // entries built earlier look at when used. The tests for the old peer and for plugging out
  // depend on the second.
  void setPrivacy(const QString& state) {
    s.privacyMode = state;
    if (auto p = ui_core::PrivacyModeState.find(t.w->registry(), s.id)) (*p)->set(state);
  }
  // Counts calls by name alone, whatever their arguments; the core's count() is used where the
  // option matters too.
  int sent(const std::string& op) const { return static_cast<int>(core.calls_of(op).size()); }
};

// Works for toggle and radio entries alike and keeps their order, so comparing the result checks
// the order as well as the set.
template <class M>
QStringList labels(const std::vector<M>& menus) {
  QStringList out;
  for (const M& m : menus) out << m.label;
  return out;
}
// The pointer leads into the list passed in, so that list has to stay alive and unchanged while it
// is used. Null means that there is no such entry, so check it before use where the entry's
// presence is in question.
const TToggleMenu* entry(const ToggleMenus& menus, const QString& label) {
  for (const TToggleMenu& m : menus)
    if (m.label == label) return &m;
  return nullptr;
}

// The lists hold the labels each builder must give for the profile, complete and in order; the
// flag tells whether the virtual display menu is shown.
struct ProfileCase {
  const char* name;
  Profile profile;
  QStringList display, cursor, keyboard, privacy;
  bool virtualDisplays;
};

TEST(ToolbarBuilders, EachProfileGetsItsEntries) {
  // The full list, as a Windows peer with two displays gets it. Other profiles write out the part
  // of it that remains.
  const QStringList allToggles{"Show quality monitor", "Mute", "Enable file copy and paste", "Disable clipboard",
                               "Lock after session end", "Show displays as individual windows",
                               "Use all my displays for the remote session", "True color (4:4:4)"};
  const QStringList keyboardAll{"Swap control-command key", "Relative mouse mode", "Reverse mouse wheel",
                                "swap-left-right-mouse"};
  const QStringList keyboardNoRelative{"Swap control-command key", "Reverse mouse wheel", "swap-left-right-mouse"};
  const ProfileCase cases[] = {
      {"windows", Profile::windows, allToggles,
       {"Show remote cursor", "Follow remote cursor", "Follow remote window focus", "Zoom cursor"}, keyboardNoRelative,
       {"privacy_mode_impl_mag_tip", "privacy_mode_impl_virtual_display_tip"}, true},
      // Wayland: no cursor of ours, but the zoom; one display: no multi-window entries.
      {"linux wayland", Profile::linuxWayland,
       {"Show quality monitor", "Mute", "Enable file copy and paste", "Disable clipboard", "Lock after session end"},
       {"Zoom cursor"}, keyboardNoRelative, {"Privacy mode"}, false},
      {"mac hidpi", Profile::macHidpi,
       {"4K HiDPI virtual display", "Show quality monitor", "Mute", "Disable clipboard", "Lock after session end",
        "True color (4:4:4)"},
       {"Show remote cursor", "Follow remote cursor", "Follow remote window focus", "Zoom cursor"},
       {"Reverse mouse wheel", "swap-left-right-mouse"}, {"Privacy mode"}, false},
      {"android 1.2.6", Profile::android126, {"Show quality monitor", "Mute", "Disable clipboard"}, {}, keyboardNoRelative,
       {}, false},
      {"android 1.2.7", Profile::android127, {"Show quality monitor", "Mute", "Disable clipboard"}, {}, keyboardNoRelative,
       {}, false},
      {"virtual display", Profile::virtualDisplay,
       {"Show quality monitor", "Mute", "Disable clipboard", "Lock after session end"}, {"Show remote cursor", "Zoom cursor"},
       keyboardNoRelative, {"Privacy mode"}, true},
      // A view-camera session: the quality monitor and what needs no default session.
      {"view camera", Profile::viewCamera,
       {"Show quality monitor", "Show displays as individual windows", "Use all my displays for the remote session",
        "True color (4:4:4)"},
       {"Show remote cursor", "Follow remote cursor", "Follow remote window focus", "Zoom cursor"}, keyboardNoRelative,
       {"privacy_mode_impl_mag_tip", "privacy_mode_impl_virtual_display_tip"}, true},
  };
  // A new bench for each profile, so toggles and shared states changed while one menu is built
  // cannot leak into the next case.
  for (const ProfileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b(c.profile);
    // The reads are the same for every profile, so differences between the lists come from the
    // peer's facts alone.
    b.reads.userDefaults.insert(QStringLiteral("show_monitors_toolbar"), QStringLiteral("Y"));
    // Two displays on this side, next to each other. The entry for using all of one's own displays
    // is expected only for the profiles that can make use of them.
    b.reads.displays = QStringLiteral(R"([{"x":0,"y":0,"w":1920,"h":1080},{"x":1920,"y":0,"w":1920,"h":1080}])");
    b.reads.viewStyle = QStringLiteral("adaptive");
    EXPECT_EQ(labels(b.display()), c.display);
    EXPECT_EQ(labels(b.cursor()), c.cursor);
    EXPECT_EQ(labels(b.keyboard()), c.keyboard);
    EXPECT_EQ(labels(b.privacy()), c.privacy);
    EXPECT_EQ(showVirtualDisplayMenu(b.s), c.virtualDisplays);
  }
}

TEST(ToolbarBuilders, ARelativeMouseEntryNeedsADefaultSessionThatCanUseIt) {
  Bench b;
  // Profiles leave this false, which is why the Windows row in the table above lacks the entry.
  // With it set, view only and a camera session must each still take the entry away.
  b.s.relativeMouseSupported = true;
  EXPECT_TRUE(labels(b.keyboard()).contains("Relative mouse mode"));
  b.s.viewOnly = true;
  EXPECT_FALSE(labels(b.keyboard()).contains("Relative mouse mode"));
  Bench camera(Profile::viewCamera);
  camera.s.relativeMouseSupported = true;
  EXPECT_FALSE(labels(camera.keyboard()).contains("Relative mouse mode"));
}

TEST(ToolbarBuilders, ViewOnlyShowsTheClipboardOffAndLeavesTheOthersThatNeedNoInput) {
  Bench b;
  b.s.viewOnly = true;
  const ToggleMenus menus = b.display();
  const TToggleMenu* clipboard = entry(menus, "Disable clipboard");
  ASSERT_TRUE(clipboard);
  // The test sets no clipboard toggle, so the tick comes from view only itself. The entry is shown
  // as on and cannot be changed.
  EXPECT_EQ(clipboard->value, true);
  EXPECT_FALSE(clipboard->enabled());
  // These three work on the picture and the sound, not on the peer's input, so they stay usable.
  for (const char* enabled : {"Mute", "Show quality monitor", "True color (4:4:4)"}) {
    SCOPED_TRACE(enabled);
    ASSERT_TRUE(entry(menus, enabled));
    EXPECT_TRUE(entry(menus, enabled)->enabled());
  }
  EXPECT_FALSE(entry(menus, "Lock after session end")->enabled());
  for (const TToggleMenu& m : b.keyboard()) EXPECT_FALSE(m.enabled()) << m.label.toStdString();
}

// The core is only told to flip an option, not which value to set, so sending once too often would
// undo what was asked. The entry therefore reads the value when it is used and compares it with
// the one wanted.
TEST(ToolbarBuilders, AToggleFlipsOnlyWhenItsValueNowDiffersFromTheOneAsked) {
  Bench b;
  const ToggleMenus menus = b.display();
  const TToggleMenu* mute = entry(menus, "Mute");
  ASSERT_TRUE(mute && mute->enabled());
  EXPECT_EQ(mute->value, false);
  // Muted elsewhere after the menu was built: asking for on changes nothing.
  b.core.toggles["disable-audio"] = true;
  mute->onChanged(true);
  b.settle();
  EXPECT_EQ(b.core.count("sessionToggleOption", "disable-audio"), 0);
  EXPECT_TRUE(b.core.toggles["disable-audio"]);
  // The core now has true and false is asked for, so exactly one flip goes out and leaves it
  // false.
  mute->onChanged(false);
  b.settle();
  EXPECT_EQ(b.core.count("sessionToggleOption", "disable-audio"), 1);
  EXPECT_FALSE(b.core.toggles["disable-audio"]);
}

TEST(ToolbarBuilders, TrueColourRenegotiatesTheCodecAfterItsFlip) {
  Bench b;
  const ToggleMenus menus = b.display();
  entry(menus, "True color (4:4:4)")->onChanged(true);
  b.settle();
  EXPECT_TRUE(b.core.toggles["i444"]);
  // The last call has to be the renegotiation: sent before the flip, it would still go by the old
  // colour setting.
  EXPECT_EQ(b.core.ops().back(), "sessionChangePreferCodec");
  // Asked again from the same stale menu: already on, so nothing flips or renegotiates.
  entry(menus, "True color (4:4:4)")->onChanged(true);
  b.settle();
  EXPECT_EQ(b.core.count("sessionToggleOption", "i444"), 1);
  EXPECT_EQ(b.sent("sessionChangePreferCodec"), 1);
}

TEST(ToolbarBuilders, FollowingTheRemoteCursorTurnsItOnAndLocksIt) {
  Bench b;
  b.core.toggles["follow-remote-cursor"] = true;
  // Building the menu changes state by itself. With following on and the cursor hidden, it turns
  // the cursor on, which is why one flip is counted before any entry has been used.
  const ToggleMenus menus = b.cursor();
  EXPECT_TRUE(b.core.toggles["show-remote-cursor"]);
  EXPECT_EQ(b.core.count("sessionToggleOption", "show-remote-cursor"), 1);
  auto lock = ui_core::ShowRemoteCursorLockState.find(b.t.w->registry(), "peer");
  auto show = ui_core::ShowRemoteCursorState.find(b.t.w->registry(), "peer");
  EXPECT_TRUE((*lock)->value());
  EXPECT_TRUE((*show)->value());
  ASSERT_EQ(labels(menus).front(), "Show remote cursor");
  EXPECT_EQ(menus.front().value, true);
  // The entry stays in front and is ticked, but cannot be turned off while following needs the
  // cursor.
  EXPECT_FALSE(menus.front().enabled());
  // Following off unlocks; the cursor stays shown.
  entry(menus, "Follow remote cursor")->onChanged(false);
  b.settle();
  EXPECT_FALSE((*lock)->value());
  EXPECT_TRUE(b.core.toggles["show-remote-cursor"]);
}

TEST(ToolbarBuilders, AllDisplaysMergedUnlockTheCursorAndDropTheFollowEntries) {
  Bench b;
  // -1 stands for all displays shown as one picture, where there is no single display to follow
  // the cursor to.
  b.s.pi.currentDisplay = -1;
  (*ui_core::ShowRemoteCursorLockState.find(b.t.w->registry(), "peer"))->set(true);
  // The lock was set by hand just above, as if left over from following; building the menu has to
  // clear it, or the cursor entry would stay disabled with nothing left to unlock it.
  const ToggleMenus menus = b.cursor();
  EXPECT_EQ(labels(menus), QStringList({"Show remote cursor", "Zoom cursor"}));
  EXPECT_FALSE((*ui_core::ShowRemoteCursorLockState.find(b.t.w->registry(), "peer"))->value());
  EXPECT_TRUE(menus.front().enabled());
}

TEST(ToolbarBuilders, CursorDrawnIntoTheVideoOrTheOriginalStyleLeaveEntriesOut) {
  Bench embedded;
  // With the cursor already part of the video there is nothing to show or follow, so only the zoom
  // entry is left.
  embedded.s.cursorEmbedded = true;
  embedded.reads.viewStyle = QStringLiteral("adaptive");
  EXPECT_EQ(labels(embedded.cursor()), QStringList({"Zoom cursor"}));
  Bench original;
  // In the original style the picture is not scaled, and the zoom entry goes. The other bench uses
  // "adaptive", so there the style is not what removes entries.
  original.reads.viewStyle = QStringLiteral("original");
  EXPECT_FALSE(labels(original.cursor()).contains("Zoom cursor"));
}

TEST(ToolbarBuilders, ZoomCursorFollowsTheCoreIntoThePeerOption) {
  Bench b;
  const ToggleMenus menus = b.cursor();
  entry(menus, "Zoom cursor")->onChanged(true);
  b.settle();
  // The shared option is what the drawing side can watch, so it has to take over the new value
  // once the core has been told.
  EXPECT_TRUE((*ui_core::PeerBoolOption::find(b.t.w->registry(), "zoom-cursor", "peer"))->value());
}

TEST(ToolbarBuilders, TheWheelShowsTheUserDefaultWithoutASessionValueAndWritesYesOrNo) {
  Bench b;
  b.reads.userDefaults.insert(QStringLiteral("reverse_mouse_wheel"), QStringLiteral("Y"));
  // Nothing is stored for the session, so the user's default "Y" ticks the entry. After "N" is
  // stored, the session's value wins over that default.
  ToggleMenus menus = b.keyboard();
  EXPECT_EQ(entry(menus, "Reverse mouse wheel")->value, true);
  b.reads.reverseWheel = QStringLiteral("N");
  // An entry's value is fixed when the menu is built, so the menu has to be built again to see the
  // stored "N".
  menus = b.keyboard();
  EXPECT_EQ(entry(menus, "Reverse mouse wheel")->value, false);
  entry(menus, "Reverse mouse wheel")->onChanged(true);
  b.settle();
  ASSERT_EQ(b.sent("sessionSetReverseMouseWheel"), 1);
  // The wheel is written as a text value, not flipped like the toggles. Argument 0 is the session
  // and argument 1 the value.
  EXPECT_EQ(b.core.calls_of("sessionSetReverseMouseWheel").front().text(1), "Y");
}

TEST(ToolbarBuilders, TheHidpiDisplayIsAbsentWhileTheWorkspaceIsBusyAndAsksForUhd) {
  // In each of these states the workspace is in use or changing, so the entry has to be gone and
  // not just disabled.
  for (const char* state : {"starting", "active", "closing"}) {
    Bench b(Profile::macHidpi);
    b.s.pi.platformAdditions.insert("vqk_workspace_state", state);
    EXPECT_FALSE(labels(b.display()).contains("4K HiDPI virtual display")) << state;
  }
  Bench b(Profile::macHidpi);
  // The tick comes from the stored option, not from the workspace state, which is still "idle"
  // here.
  b.reads.options.insert(QStringLiteral("vqk-mac-virtual-display"), QStringLiteral("Y"));
  const ToggleMenus menus = b.display();
  EXPECT_EQ(menus.front().value, true);
  menus.front().onChanged(true);
  // The toggle is the last step of a chain that also sets the image quality, so the test waits for
  // it and can then count both calls.
  process_until([&] { return b.sent("sessionToggleVirtualDisplay") == 1; }, std::chrono::seconds(5));
  EXPECT_EQ(b.sent("sessionSetImageQuality"), 1);
  ASSERT_EQ(b.sent("sessionToggleVirtualDisplay"), 1);
  EXPECT_EQ(b.core.intArg(b.core.calls_of("sessionToggleVirtualDisplay").front(), 1), 1);
}

// The rates are the whole expected list in rising order, and selected is the one that all entries
// must name as chosen.
struct FpsCase {
  bool publicServer, direct;
  std::optional<QString> stored;
  const char* quality;
  std::vector<int> rates;
  int selected;
};

// A relay through the public server allows at most 30. A stored rate within bounds joins the list
// in its place, so 45 gives 30, 45, 60, 120. Rates such as 4 or 121, and texts such as "1.5" or
// "abc", are dropped. Then 60 is chosen for custom quality and 30 for the others, but 30 also for
// custom where the list ends there.
TEST(ToolbarBuilders, FrameRatesFollowTheServerTheLinkAndTheStoredRate) {
  const FpsCase cases[] = {
      {true, false, "15", "balanced", {15, 30}, 15},
      {true, false, "4", "balanced", {30}, 30},
      {true, false, "121", "custom", {30}, 30},
      {false, false, "4", "balanced", {30, 60, 120}, 30},
      {true, true, "121", "custom", {30, 60, 120}, 60},
      {true, true, "45", "balanced", {30, 45, 60, 120}, 45},
      {false, false, "1.5", "custom", {30, 60, 120}, 60},
      {false, false, "abc", "low", {30, 60, 120}, 30},
      {false, false, std::nullopt, "low", {30, 60, 120}, 30},
  };
  for (const FpsCase& c : cases) {
    SCOPED_TRACE(c.stored.value_or("none").toStdString() + (c.publicServer ? " public" : " private") +
                 (c.direct ? " direct" : " relay"));
    Bench b;
    b.reads.publicServer = c.publicServer;
    // A direct link does not load the server, so it lifts the limit even when the public server is
    // in use.
    b.s.directConnection = c.direct;
    if (c.stored) b.reads.options.insert(QStringLiteral("custom-fps"), *c.stored);
    b.reads.imageQuality = QString::fromLatin1(c.quality);
    std::vector<int> rates;
    for (const auto& m : b.fps()) {
      rates.push_back(m.value);
      // Each entry carries the chosen rate of the whole group, so it is checked on each of them.
      EXPECT_EQ(m.selectedValue, c.selected);
      EXPECT_EQ(m.label, QString::number(m.value) + " fps");
    }
    EXPECT_EQ(rates, c.rates);
  }
  Bench old;
  // A peer this old cannot be given a frame rate; the builder answers with an empty list, so there
  // is no section to show.
  old.s.pi.version = QStringLiteral("1.1.9");
  EXPECT_TRUE(old.fps().empty());
  Bench b;
  // The list is a temporary, but it lives to the end of the full statement, so the callback can
  // still be run on it.
  b.fps().back().onChanged(120);
  b.settle();
  ASSERT_EQ(b.sent("sessionSetCustomFps"), 1);
  EXPECT_EQ(b.core.intArg(b.core.calls_of("sessionSetCustomFps").front(), 1), 120);
}

// With no extra codec there is no choice and the list is empty, without even "Auto". One flag that
// is not a boolean voids the whole answer: "h264":"yes" hides AV1 too, although its flag is true.
// VP9 needs no flag, so H264 alone gives Auto, VP9 and H264.
TEST(ToolbarBuilders, CodecsComeFromThePeersFlagsAndAChoiceRenegotiates) {
  const std::pair<const char*, QStringList> cases[] = {
      {R"({"vp8":false,"av1":false,"h264":false,"h265":false})", {}},
      {"{}", {}},
      {R"({"h264":"yes","av1":true})", {}},
      {"[true]", {}},
      {"not json", {}},
      {R"({"h264":true})", {"Auto", "VP9", "H264"}},
      {R"({"vp8":true,"av1":true,"h264":true,"h265":true})", {"Auto", "VP8", "VP9", "AV1", "H264", "H265"}},
  };
  for (const auto& [text, expected] : cases) {
    Bench b;
    b.reads.codecs = QString::fromLatin1(text);
    EXPECT_EQ(labels(b.codecs()), expected) << text;
  }
  Bench b;
  b.reads.codecs = QStringLiteral(R"({"av1":true})");
  b.reads.options.insert(QStringLiteral("codec-preference"), QStringLiteral("auto"));
  const RadioMenus<QString> menus = b.codecs();
  // The stored choice is "auto", so its label also names the codec now in use, VP9 in this
  // profile. The cases above store no choice and get the plain "Auto".
  ASSERT_EQ(labels(menus), QStringList({"Auto (VP9)", "VP9", "AV1"}));
  EXPECT_TRUE(menus.front().selected());
  menus.back().onChanged(QStringLiteral("av1"));
  process_until([&] { return b.sent("sessionChangePreferCodec") == 1; }, std::chrono::seconds(5));
  // The preference has to be stored before the renegotiation, which is the last call, because the
  // core goes by the stored choice.
  EXPECT_EQ(b.core.peerOptions["codec-preference"], "av1");
  EXPECT_EQ(b.core.ops().back(), "sessionChangePreferCodec");
}

TEST(ToolbarBuilders, ImageQualityHidesUhdWhenNotAllowedAndCustomAlwaysOpensItsDialog) {
  Bench b;
  b.reads.imageQuality = QStringLiteral("custom");
  int opened = 0;
  auto quality = [&] {
    // The dialog is replaced by a counter. The menu is built anew on each call, so a local option
    // changed later in the test takes effect.
    return b.wait(toolbarImageQuality(b.s, b.reads, b.context(), [&](const ToolbarActionContext&) { ++opened; }));
  };
  RadioMenus<QString> menus = quality();
  EXPECT_EQ(labels(menus), QStringList({"Native image quality", "4K image quality", "Good image quality", "Balanced",
                                        "Optimize reaction time", "Custom"}));
  EXPECT_TRUE(menus.back().selected());
  menus.back().onChanged(QStringLiteral("custom"));
  // Custom is already chosen, yet using it again has to open the dialog again, since that is the
  // way to change its numbers. Hence two openings and two writes.
  menus.back().onChanged(QStringLiteral("custom"));
  b.settle();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(b.sent("sessionSetImageQuality"), 2);
  // Only an "N" set here takes the 4K entry away; in the first menu, before the test set the
  // option, the entry was there.
  b.core.localOptions["vqk-allow-uhd"] = "N";
  EXPECT_FALSE(labels(quality()).contains("4K image quality"));
}

TEST(ToolbarBuilders, AViewStyleChoiceIsWrittenForTheSession) {
  Bench b;
  b.reads.viewStyle = QStringLiteral("original");
  // The stored "original" marks the first entry as chosen. Choosing another writes to the session
  // and does not change this list, which is constant.
  const RadioMenus<QString> menus = b.wait(toolbarViewStyle(b.s, b.reads, b.context()));
  ASSERT_EQ(labels(menus), QStringList({"Scale original", "Scale adaptive", "Scale custom"}));
  EXPECT_TRUE(menus.front().selected());
  menus[1].onChanged(QStringLiteral("adaptive"));
  b.settle();
  ASSERT_EQ(b.sent("sessionSetViewStyle"), 1);
  EXPECT_EQ(b.core.calls_of("sessionSetViewStyle").front().text(1), "adaptive");
}

TEST(ToolbarBuilders, AnOldPeersPrivacyModeFlipsTheOptionAndStampsThePages) {
  Bench b(Profile::virtualDisplay);
  // This peer names no privacy modes, so it gets one plain entry that flips an option, where newer
  // peers are sent the key of a mode.
  const ToggleMenus menus = b.privacy();
  ASSERT_EQ(labels(menus), QStringList({"Privacy mode"}));
  EXPECT_FALSE(RemotePages::of(*b.t.w).privacyToggledLately(b.s.sessionId));
  menus.front().onChanged(true);
  b.settle();
  EXPECT_EQ(b.core.count("sessionToggleOption", "privacy-mode"), 1);
  // The stamp is set when the request is sent, without waiting for the peer's answer; none comes
  // in this test.
  EXPECT_TRUE(RemotePages::of(*b.t.w).privacyToggledLately(b.s.sessionId));
  // Already on (the peer's event came): asking for on again sends nothing.
  b.setPrivacy(QStringLiteral("privacy_mode_impl_mag"));
  // The same entry as before, built while the mode was off. It has to look at the shared state
  // when used, for another flip would turn the mode off.
  menus.front().onChanged(true);
  b.settle();
  EXPECT_EQ(b.core.count("sessionToggleOption", "privacy-mode"), 1);
}

TEST(ToolbarBuilders, WithoutThePermissionPrivacyModeCanOnlyBeTurnedOff) {
  Bench b;
  b.s.permissions.insert(QStringLiteral("privacy_mode"), false);
  // Places the session again so that the live container has the withdrawn permission too, not only
  // the snapshot.
  b.place();
  EXPECT_TRUE(b.privacy().empty());
  b.setPrivacy(QStringLiteral("privacy_mode_impl_virtual_display"));
  // With the mode on, the entry of that mode alone comes back, so the user can still leave it; the
  // other mode cannot be chosen.
  const ToggleMenus menus = b.privacy();
  ASSERT_EQ(labels(menus), QStringList({"privacy_mode_impl_virtual_display_tip"}));
  EXPECT_TRUE(menus.front().enabled());
  EXPECT_EQ(menus.front().value, true);
  menus.front().onChanged(false);
  b.settle();
  ASSERT_EQ(b.sent("sessionTogglePrivacyMode"), 1);
  const auto sent = b.core.calls_of("sessionTogglePrivacyMode").front();
  // Argument 1 is the key of the mode that is on and argument 2 the wanted state, here false.
  EXPECT_EQ(sent.text(1), "privacy_mode_impl_virtual_display");
  EXPECT_EQ(std::get<bool>(sent.args[2]), false);
}

TEST(ToolbarBuilders, PrivacyModeEntriesAreDisabledInViewOnlyMode) {
  // One profile with a list of modes and one with the plain entry, so both ways of building are
  // covered.
  for (Profile p : {Profile::windows, Profile::macHidpi}) {
    Bench b(p);
    b.s.viewOnly = true;
    for (const TToggleMenu& m : b.privacy()) EXPECT_FALSE(m.enabled()) << m.label.toStdString();
  }
}

struct SwitchCase {
  const char* platform;
  const char* version;
  const char* key;
  bool allowed;
};

// A Mac may switch whatever its version. Windows needs 1.4.8 or later, so 1.4.7 is refused, and
// also a mode that leaves the displays in place: the virtual display mode is refused even at
// 1.5.0. Linux is refused with a new version and a good key.
TEST(ToolbarBuilders, DisplaySwitchingInPrivacyModeFollowsPlatformKeyAndVersion) {
  const SwitchCase cases[] = {
      {"Mac OS", "1.0.0", "privacy_mode_impl_virtual_display", true},
      {"Windows", "1.4.8", "privacy_mode_impl_mag", true},
      {"Windows", "1.4.8", "privacy_mode_impl_exclude_from_capture", true},
      {"Windows", "1.4.7", "privacy_mode_impl_mag", false},
      {"Windows", "1.5.0", "privacy_mode_impl_virtual_display", false},
      {"Linux", "1.5.0", "privacy_mode_impl_mag", false},
  };
  Bench b;
  for (const SwitchCase& c : cases) {
    ui_models::PeerInfo pi;
    pi.platform = c.platform;
    pi.version = c.version;
    EXPECT_EQ(allowDisplaySwitchInPrivacyMode(pi, c.key, b.reads), c.allowed) << c.platform << " " << c.version << " " << c.key;
  }
}

TEST(ToolbarBuilders, PrivacyModeAwayFromTheFirstDisplayIsRefusedWithAMessage) {
  Bench b;
  // The refusal below is a dialog, so the window is shown first.
  ASSERT_TRUE(b.t.show());
  // Displays count from 0, so this is the second one. Placing the session again gives the live
  // container the same display.
  b.s.pi.currentDisplay = 1;
  b.place();
  ToggleMenus menus = b.privacy();
  // The mode-1 key of a new enough peer switches displays freely.
  menus.front().onChanged(true);
  b.settle();
  EXPECT_EQ(b.sent("sessionTogglePrivacyMode"), 1);
  // The second entry is the virtual display mode, which cannot switch displays, so it is refused.
  // The message appears before any events are run.
  menus[1].onChanged(true);
  const QStringList shown = b.ffi->dialogs().tags();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown.front().contains("Please switch to Display 1 first")) << shown.front().toStdString();
  b.settle();
  EXPECT_EQ(b.sent("sessionTogglePrivacyMode"), 1);
  // From the first display it goes.
  b.ffi->ffiModel()->pi.currentDisplay = 0;
  // The menu was built while the second display was current and is not built again. That it now
  // sends shows the entry asks the container for the current display when used.
  menus[1].onChanged(true);
  b.settle();
  EXPECT_EQ(b.sent("sessionTogglePrivacyMode"), 2);
}

TEST(ToolbarBuilders, TheFirstDriversDisplaysAreTickedAndPlugOutAllSendsAll) {
  Bench b;
  // Four displays can be plugged in, numbered 1 to 4. Here 3 and 1 count, in whatever order, while
  // 0, 5 and -1 are out of range and ignored, so the first and third entries are ticked.
  b.s.pi.platformAdditions.insert("corvella_virtual_displays", QJsonArray{0, 3, 5, 1, -1});
  auto menu = getVirtualDisplayMenuChildren(b.s, b.context());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->displays.size(), 4u);
  std::vector<bool> ticked;
  for (const auto& m : menu->displays) ticked.push_back(m.value.value_or(false));
  EXPECT_EQ(ticked, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(menu->displays[1].label, "Virtual display 2");
  menu->displays[1].onChanged(true);
  menu->plugOutAll.action();
  b.settle();
  const auto sent = b.core.calls_of("sessionToggleVirtualDisplay");
  ASSERT_EQ(sent.size(), 2u);
  // The entry at index 1 sends display number 2, counted from 1 as in its label. Plugging out all
  // is one call with -1 and false, not one for each display.
  EXPECT_EQ(b.core.intArg(sent[0], 1), 2);
  EXPECT_EQ(b.core.intArg(sent[1], 1), -1);
  EXPECT_EQ(std::get<bool>(sent[1].args[2]), false);
  // While privacy mode is on nothing goes.
  b.setPrivacy(QStringLiteral("privacy_mode_impl_mag"));
  // The menu was built before privacy mode came on, so blocked() must ask for the state now, and
  // the action has to check it too.
  EXPECT_TRUE(menu->blocked());
  menu->plugOutAll.action();
  b.settle();
  EXPECT_EQ(b.sent("sessionToggleVirtualDisplay"), 2);
}

// The count is held between 0 and 4: a reported -2 shows as 0 and 9 as 4. At 0 there is nothing to
// take away, so minus is empty and plugging out all is disabled; at 4 plus is empty.
TEST(ToolbarBuilders, TheSecondDriversCountIsBoundedAndBoundsItsButtons) {
  const std::tuple<int, int, bool, bool> cases[] = {{-2, 0, false, true}, {0, 0, false, true}, {2, 2, true, true},
                                                   {4, 4, true, false}, {9, 4, true, false}};
  for (auto [stored, count, minus, plus] : cases) {
    Bench b(Profile::virtualDisplay);
    b.s.pi.platformAdditions.insert("amyuni_virtual_displays", stored);
    int after = 0;
    auto menu = getVirtualDisplayMenuChildren(b.s, b.context(), [&] { ++after; });
    ASSERT_TRUE(menu && menu->counter);
    EXPECT_EQ(menu->counter->count, count) << stored;
    // A button that cannot be used is an empty function, so it has to be tested before it is
    // called.
    EXPECT_EQ(static_cast<bool>(menu->counter->minus), minus) << stored;
    EXPECT_EQ(static_cast<bool>(menu->counter->plus), plus) << stored;
    EXPECT_EQ(menu->plugOutAll.enabled(), minus) << stored;
    if (plus) {
      menu->counter->plus();
      b.settle();
      EXPECT_EQ(after, 1);
      // Adding a display sends index 0, as this driver only counts its displays and does not
      // number them.
      EXPECT_EQ(b.core.intArg(b.core.calls_of("sessionToggleVirtualDisplay").front(), 1), 0);
    }
  }
  Bench notInstalled(Profile::virtualDisplay);
  // Without the installed flag there is no menu at all, even though the peer still reports its
  // driver and its count.
  notInstalled.s.pi.platformAdditions.remove("is_installed");
  EXPECT_FALSE(getVirtualDisplayMenuChildren(notInstalled.s, notInstalled.context()));
}

TEST(ToolbarBuilders, AnEntryUsedAfterItsSessionWentSendsNothing) {
  Bench b;
  const ToggleMenus menus = b.display();
  b.t.w->registry().remove<ui_models::FFI>(ui_models::FFI::tag(b.s.connType, b.s.id));
  // The bench still owns the container, so the object is alive but gone from the registry and
  // closed. Entries have to find this out by looking it up when used.
  b.ffi->closed = true;
  // This menu is built after the session went and the display one before, so both orders are
  // covered.
  for (const TToggleMenu& m : b.privacy()) m.onChanged(true);
  // Each usable entry is asked for the opposite of its value, so that no silence can come from the
  // value already being right.
  for (const TToggleMenu& m : menus)
    if (m.enabled()) m.onChanged(!m.value.value_or(false));
  b.settle();
  EXPECT_EQ(b.sent("sessionTogglePrivacyMode"), 0);
  EXPECT_EQ(b.sent("sessionToggleOption"), 0);
}

}  // namespace
}  // namespace ui_remote::builder_tables

// The settings page offscreen over the stand-in core (a HOME of its own): every option
// control of General and Security is clicked through its delegate, and the settings
// files, as Python's tomllib reads them, then hold exactly the option's text, which a new
// page shows; a preset that fixes the keys makes every click write nothing; an installed
// app's Security tab stays locked under clicks and keys until the administrator answers;
// a running session dims the page.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include "core_standin/standin.hpp"
#include "core_testing.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "settings_testing.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_settings {
namespace {

using nlohmann::json;
using ui_core::testing::process_until;
namespace cfg = jvq_common::config;

struct SettingsViewTest : ::testing::Test {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;

  void start(const char* scenario, bool product = false) {
    ui_core::testing::gui_app();
    ASSERT_TRUE(cfg::set_ipc_socket_root(sockets.path().string()));
    quillon_testing::reset_process_state_for_tests();
    auto s = core_standin::parse_scenario(scenario);
    ASSERT_TRUE(s) << s.error().message;
    core = std::make_unique<core_standin::StandinCore>(*s);
    core->install();
    ui_core::testing::TestWindow setter;
    QFuture<void> f = setter.w->ffi().impl()->mainSetLocalOption("vqk-classic-ui", product ? "" : "Y");
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  ~SettingsViewTest() override {
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)cfg::set_ipc_socket_root("/tmp");
  }
  // The stored text of `key` in the file of `suffix`; null when it holds none.
  static json stored(const char* suffix, const std::string& key) {
    json j = app_core::testing::python_toml(cfg::config_file_path(suffix));
    if (!j.is_object() || !j.contains("options") || !j["options"].contains(key)) return nullptr;
    return j["options"][key];
  }
  static void settle() {
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

struct Control {
  const char* tab;
  const char* key;
  const char* file;  // "2": the device's options, "_local": this user's
  const char* text;  // what one click stores
};
// One row per option control of General and Security (classic look, not installed).
const Control kControls[] = {
    {"general", "allow-auto-record-incoming", "2", "Y"},
    {"general", "allow-auto-record-outgoing", "_local", "Y"},
    {"general", "enable-confirm-closing-tabs", "_local", "N"},
    {"general", "allow-multi-edge-toolbar-dock", "_local", "Y"},
    {"general", "enable-abr", "2", "N"},
    {"general", "enable-open-new-connections-in-tabs", "_local", "N"},
    {"general", "enable-port-forward-mux", "_local", "N"},
    {"general", "enable-check-update", "_local", "N"},
    {"general", "enable-tcp-punch", "_local", "N"},
    {"general", "enable-udp-punch", "_local", "N"},
    {"general", "enable-ipv6-punch", "_local", "N"},
    {"general", "allow-sync-clipboard-between-sessions", "_local", "Y"},
    {"general", "keep-awake-during-outgoing-sessions", "_local", "N"},
    {"general", "allow-ask-for-note", "_local", "Y"},
    {"general", "allow-monitor-switch-main-toolbar", "_local", "Y"},
    {"safety", "enable-keyboard", "2", "N"},
    {"safety", "enable-clipboard", "2", "N"},
    {"safety", "enable-file-transfer", "2", "N"},
    {"safety", "enable-audio", "2", "N"},
    {"safety", "enable-camera", "2", "N"},
    {"safety", "enable-terminal", "2", "N"},
    {"safety", "enable-tunnel", "2", "N"},
    {"safety", "enable-remote-restart", "2", "N"},
    {"safety", "enable-record-session", "2", "N"},
    {"safety", "allow-remote-config-modification", "2", "Y"},
    {"safety", "enable-lan-discovery", "2", "N"},
    {"safety", "direct-server", "2", "Y"},
    {"safety", "allow-auto-disconnect", "2", "Y"},
    {"safety", "keep-awake-during-incoming-sessions", "2", "N"},
};

SettingsPageState* page_of(testing::SettingsView& v) {
  return qobject_cast<SettingsPageState*>(v.root->property("settings").value<QObject*>());
}

// The check box of `key`'s row (scrolled into the tall window), clicked.
bool click_box(testing::SettingsView& v, const char* key) {
  QQuickItem* row = nullptr;
  if (!process_until([&] { return (row = v.shown(QStringLiteral("row_") + key)) != nullptr; },
                     std::chrono::seconds(5)))
    return false;
  for (QQuickItem* i : ui_core::testing::all_items(row))
    if (i->objectName() == QLatin1String("box") && i->isVisible()) {
      ui_core::testing::click_item(v.view.get(), i);
      return true;
    }
  return false;
}

TEST_F(SettingsViewTest, EveryOptionControlRoundTripsThroughTheSettingsFiles) {
  start("{}");
  for (const Control& c : kControls) {
    SCOPED_TRACE(c.key);
    ASSERT_EQ(stored(c.file, c.key), nullptr);
    bool before = false;
    {
      testing::SettingsView v;
      ASSERT_TRUE(v.open(c.tab, QSize(900, 2600)));
      before = v.shown(QStringLiteral("row_") + c.key)->property("row").value<QObject*>()->property("value").toBool();
      // The note at a connection's end is for a signed-in user (signed out: below).
      if (QLatin1String(c.key) == QLatin1String("allow-ask-for-note")) page_of(v)->signedIn = [] { return true; };
      ASSERT_TRUE(click_box(v, c.key));
      ASSERT_TRUE(process_until([&] { return stored(c.file, c.key) == json(c.text); }, std::chrono::seconds(10)))
          << stored(c.file, c.key).dump();
    }
    // A new page shows what the file holds.
    testing::SettingsView again;
    ASSERT_TRUE(again.open(c.tab, QSize(900, 2600)));
    ASSERT_TRUE(process_until([&] { return again.shown(QStringLiteral("row_") + c.key) != nullptr; }));
    EXPECT_EQ(
        again.shown(QStringLiteral("row_") + c.key)->property("row").value<QObject*>()->property("value").toBool(),
        !before);
  }
}

// Signed out, ticking the note at a connection's end asks to sign in first: a sign-in that
// does not happen stores nothing.
TEST_F(SettingsViewTest, TheNoteAtTheEndOfAConnectionAsksASignedOutUserToSignInFirst) {
  start("{}");
  testing::SettingsView v;
  ASSERT_TRUE(v.open("general", QSize(900, 2600)));
  int asked = 0;
  page_of(v)->loginDialog = [&asked] {
    ++asked;
    return QtFuture::makeReadyFuture(false);
  };
  ASSERT_FALSE(page_of(v)->userSignedIn());
  ASSERT_TRUE(click_box(v, "allow-ask-for-note"));
  ASSERT_TRUE(process_until([&] { return asked == 1; }));
  settle();
  EXPECT_EQ(stored("_local", "allow-ask-for-note"), nullptr);
}

TEST_F(SettingsViewTest, APresetThatFixesTheKeysMakesEveryClickWriteNothing) {
  start("{}");
  json preset = json::object();
  for (const Control& c : kControls) preset[c.key] = "N";
  cfg::apply_custom_client_settings(preset, true);
  for (const char* tab : {"general", "safety"}) {
    testing::SettingsView v;
    ASSERT_TRUE(v.open(tab, QSize(900, 2600)));
    for (const Control& c : kControls) {
      if (QLatin1String(c.tab) == QLatin1String(tab)) {
        ASSERT_TRUE(click_box(v, c.key)) << c.key;
      }
    }
    settle();
  }
  for (const Control& c : kControls) EXPECT_EQ(stored(c.file, c.key), nullptr) << c.key;
}

TEST_F(SettingsViewTest, InstalledSecurityStaysLockedUnderClicksAndKeysUntilTheAdministratorAnswers) {
  start(R"({"flags": {"installed": true, "super_user": false}})");
  testing::SettingsView v;
  ASSERT_TRUE(v.open("safety", QSize(900, 2600)));
  ASSERT_NE(v.shown("lockBar"), nullptr);
  for (const char* key : {"enable-keyboard", "allow-remote-config-modification", "enable-lan-discovery"})
    ASSERT_TRUE(click_box(v, key));
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(v.view.get(), Qt::Key_Tab);
    QTest::keyClick(v.view.get(), Qt::Key_Space);
  }
  settle();
  for (const Control& c : kControls) EXPECT_EQ(stored(c.file, c.key), nullptr) << c.key;
  // The lock bar asks the administrator, who refuses here: still locked.
  ASSERT_TRUE(v.click("lockBar"));
  settle();
  auto* safety = qobject_cast<SettingsTabState*>(v.page()->tabState("safety"));
  ASSERT_NE(safety, nullptr);
  EXPECT_TRUE(safety->locked());
}

TEST_F(SettingsViewTest, TheAdministratorUnlocksSecurityAndItsClicksWriteAgain) {
  start(R"({"flags": {"installed": true, "super_user": true}})");
  testing::SettingsView v;
  ASSERT_TRUE(v.open("safety", QSize(900, 2600)));
  ASSERT_TRUE(v.click("lockBar"));
  auto* safety = qobject_cast<SettingsTabState*>(v.page()->tabState("safety"));
  ASSERT_TRUE(process_until([&] { return !safety->locked(); }));
  ASSERT_TRUE(process_until([&] { return v.shown("lockBar") == nullptr; }));
  settle();  // the rows of the rebuilt cards take the old ones' places
  ASSERT_TRUE(click_box(v, "enable-keyboard"));
  EXPECT_TRUE(process_until([&] { return stored("2", "enable-keyboard") == json("N"); }, std::chrono::seconds(10)));
}

TEST_F(SettingsViewTest, ARunningSessionDimsThePageAndItsClicksWriteNothing) {
  start(R"({"flags": {"connect_status": "{\"status_num\":1,\"video_conn_count\":1}"}})");
  testing::SettingsView v;
  ASSERT_TRUE(v.open("general", QSize(900, 2600)));
  v.w->state().setVideoConnCount(1);
  ASSERT_TRUE(process_until([&] { return v.page()->dimmed(); }, std::chrono::seconds(5)));
  ASSERT_NE(v.shown("settingsDim"), nullptr);
  ASSERT_TRUE(click_box(v, "enable-abr"));
  settle();
  EXPECT_EQ(stored("2", "enable-abr"), nullptr);
  // The session ends: usable again at once.
  v.w->state().setVideoConnCount(0);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(process_until([&] { return v.shown("settingsDim") == nullptr; }, std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(1500));
  ASSERT_TRUE(click_box(v, "enable-abr"));
  EXPECT_TRUE(process_until([&] { return stored("2", "enable-abr") == json("N"); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace ui_settings

namespace ui_settings {
namespace {

TEST_F(SettingsViewTest, TheAudioInputCardListsTheDevicesAndStoresTheChoice) {
  start(R"({"flags": {"sound_inputs": ["Mic A", "Mic B"]}})");
  testing::SettingsView v;
  ASSERT_TRUE(v.open("general", QSize(900, 2600)));
  auto* general = qobject_cast<SettingsTabState*>(v.page()->tabState("general"));
  ComboRow* combo = nullptr;
  ASSERT_TRUE(process_until([&] {
    SettingsCard* c = general->card("audio");
    return c && (combo = qobject_cast<ComboRow*>(c->row("audio-input"))) != nullptr;
  }));
  EXPECT_TRUE(combo->combo().keys().contains("Mic B"));
  combo->combo().pick("Mic B");
  EXPECT_TRUE(process_until([&] { return stored("2", "audio-input") == json("Mic B"); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace ui_settings

namespace ui_settings {
namespace {

// A remote user moving this machine's pointer as the local one enters the page blocks it
// (settings may not be changed from afar here): clicks write nothing; once the pointer
// leaves and comes back without a remote move, the page is usable again within 1.5 s.
TEST_F(SettingsViewTest, ARecentRemotePointerBlocksThePageAndItsClicksWriteNothing) {
  start("{}");
  testing::SettingsView v;
  ASSERT_TRUE(v.open("general", QSize(900, 2600)));
  const qint64 soon = QDateTime::currentMSecsSinceEpoch() + 60'000;
  ASSERT_EQ(core_standin::run_control_command(*core, R"({"cmd":"remote_mouse","time_ms":)" + std::to_string(soon) + "}"),
            json({{"ok", true}}));
  QTest::mouseMove(v.view.get(), QPoint(450, 300));
  ASSERT_TRUE(process_until([&] { return v.page()->inputBlocked(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(click_box(v, "enable-abr"));
  settle();
  EXPECT_EQ(stored("2", "enable-abr"), nullptr);
  // The remote user stops; the pointer leaves and comes back.
  ASSERT_EQ(core_standin::run_control_command(*core, R"({"cmd":"remote_mouse","time_ms":0})"), json({{"ok", true}}));
  const auto stopped = std::chrono::steady_clock::now();
  QTest::mouseMove(v.view.get(), QPoint(-10, -10));
  QTest::mouseMove(v.view.get(), QPoint(450, 300));
  ASSERT_TRUE(process_until([&] { return !v.page()->inputBlocked(); }, std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(1500));
  ASSERT_TRUE(click_box(v, "enable-abr"));
  EXPECT_TRUE(process_until([&] { return stored("2", "enable-abr") == json("N"); }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace ui_settings

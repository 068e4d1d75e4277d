// The option stores through the real bridge, their files re-read with Python's tomllib.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core_testing.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/passwords.hpp"
#include "jvq_common/config/paths.hpp"
#include "loopback/probe_testing.hpp"
#include "stores/stores.hpp"

namespace app_core::stores {
namespace {

namespace loopback = core_standin::loopback;

using app_core::testing::python_toml;
using app_core::testing::Window;
using loopback::testing::LoopbackCore;
using nlohmann::json;
namespace cfg = jvq_common::config;

// The UI's rules for on/off options: what it writes, and how it reads a value.
std::string ui_writes(const std::string& key, bool on, bool custom) {
  if (key == "allow-remote-config-modification") return on ? "Y" : "N";
  const bool enable = key.starts_with("enable-") && key != "enable-udp-punch" &&
                      key != "enable-ipv6-punch" && key != "enable-webrtc";
  const bool allow = key.starts_with("allow-") || key == "stop-service" ||
                     key == "direct-server" || key == "force-always-relay";
  if (enable) return on ? (custom ? "Y" : "") : "N";
  if (allow) return on ? "Y" : (custom ? "N" : "");
  return on ? "Y" : "N";
}
bool ui_reads_on(const std::string& key, const std::string& value) {
  if (key.starts_with("allow-") || key == "stop-service" || key == "direct-server" ||
      key == "force-always-relay")
    return value == "Y";
  return value != "N";
}

// The stored options of one file: "options" of the device file, of the local one.
json stored(const std::string& suffix) {
  json j = python_toml(cfg::config_file_path(suffix));
  return j.is_object() && j.contains("options") ? j["options"] : json::object();
}

TEST(OptionStores, BooleanOptionsRoundTripInNormalAndCustomClients) {
  struct Case {
    bool local;
    const char* key;
  } cases[] = {{false, "allow-remote-config-modification"},
               {false, "enable-audio"},
               {false, "allow-auto-update"},
               {false, "stop-service"},
               {false, "direct-server"},
               {false, "enable-lan-discovery"},
               {false, "keep-awake-during-incoming-sessions"},
               {true, "enable-udp-punch"},
               {true, "enable-tcp-punch"},
               {true, "allow-sync-clipboard-between-sessions"},
               {true, "enable-ui-http-on-core"}};
  for (bool custom : {false, true}) {
    LoopbackCore lc("{}");
    if (custom)  // a custom client's defaults, which an empty value would bring back
      cfg::apply_custom_client_settings(
          json{{"allow-auto-update", "Y"}, {"enable-audio", "N"}, {"enable-tcp-punch", "N"}},
          false);
    Window w;
    for (const auto& c : cases)
      for (bool on : {true, false, true}) {
        SCOPED_TRACE(::testing::Message() << c.key << (on ? " on" : " off")
                                        << (custom ? " custom" : " normal"));
        const std::string text = ui_writes(c.key, on, custom);
        const QString key = QString::fromUtf8(c.key), value = QString::fromStdString(text);
        w.await(c.local ? w.impl.mainSetLocalOption(key, value) : w.impl.mainSetOption(key, value));
        // Read back at once, as the settings check boxes do.
        const std::string back = (c.local ? w.impl.mainGetLocalOption(key)
                                          : w.impl.mainGetOptionSync(key))
                                     .toStdString();
        EXPECT_EQ(ui_reads_on(c.key, back), on) << "read back \"" << back << "\"";
        // The file holds exactly what was written, unless that is empty or the default.
        json options = stored(c.local ? "_local" : "2");
        auto def = cfg::option_table_value(c.local ? cfg::OptionTable::DefaultLocalSettings
                                                   : cfg::OptionTable::DefaultSettings,
                                           c.key);
        if (text.empty() || def == text)
          EXPECT_FALSE(options.contains(c.key)) << options.dump();
        else
          EXPECT_EQ(options.value(c.key, "<none>"), text);
      }
    // The spelled-out examples of a normal and a custom client.
    w.await(w.impl.mainSetOption("allow-auto-update", QString::fromStdString(
                                                          ui_writes("allow-auto-update", false, custom))));
    EXPECT_EQ(stored("2").value("allow-auto-update", ""), custom ? "N" : "");
  }
}

// A custom client writes these where a normal one writes empty text; they are stored as
// written, and the whitelist check reads "," as no list.
TEST(OptionStores, CustomClientDefaultTextsAreStoredAsWritten) {
  LoopbackCore lc("{}");
  Window w;
  w.await(w.impl.mainSetLocalOption("theme", "system"));
  w.await(w.impl.mainSetLocalOption("lang", "default"));
  w.await(w.impl.mainSetOption("whitelist", ","));
  w.await(w.impl.mainSetOption("id-whitelist", ","));
  w.await(w.impl.mainSetOption("approve-mode", "password-click"));
  w.await(w.impl.mainSetOption("access-mode", "custom"));
  EXPECT_EQ(stored("_local"), (json{{"theme", "system"}, {"lang", ""}}));
  EXPECT_EQ(stored("2"), (json{{"whitelist", ","},
                               {"id-whitelist", ","},
                               {"approve-mode", "password-click"},
                               {"access-mode", "custom"}}));
  EXPECT_EQ(w.impl.mainGetLocalOption("lang"), "");
  EXPECT_EQ(w.await(w.impl.mainGetOption("approve-mode")), "password-click");
}

TEST(OptionStores, UiValuesSessionDefaultsAndKeyboardLayout) {
  LoopbackCore lc("{}");
  Window w;
  EXPECT_EQ(w.impl.getLocalUiOption("peer-tab-visible"), "");
  w.await(w.impl.setLocalUiOption("peer-tab-visible", "[true,true,false,true,true]"));
  w.await(w.impl.setLocalUiOption("wm_Main", "{\"width\":800}"));
  EXPECT_EQ(w.impl.getLocalUiOption("peer-tab-visible"), "[true,true,false,true,true]");
  w.await(w.impl.setLocalKbLayoutType("ISO"));
  EXPECT_EQ(w.impl.getLocalKbLayoutType(), "ISO");
  w.await(w.impl.mainSetLocalOption("theme", "dark"));

  EXPECT_EQ(w.impl.mainGetUserDefaultOption("view_style"), "adaptive");  // cached now
  w.await(w.impl.mainSetUserDefaultOption("view_style", "original"));
  w.await(w.impl.mainSetUserDefaultOption("show_remote_cursor", "Y"));
  w.await(w.impl.mainSetUserDefaultOption("trackpad-speed", "250"));
  EXPECT_EQ(w.impl.mainGetUserDefaultOption("view_style"), "original");
  EXPECT_EQ(w.impl.mainGetUserDefaultOption("trackpad-speed"), "250");
  w.await(w.impl.mainSetUserDefaultOption("show_remote_cursor", ""));
  EXPECT_EQ(w.impl.mainGetUserDefaultOption("show_remote_cursor"), "");

  // One local file holds every field; the session defaults have their own.
  json local = python_toml(cfg::config_file_path("_local"));
  EXPECT_EQ(local["kb_layout_type"], "ISO");
  EXPECT_EQ(local["options"], (json{{"theme", "dark"}}));
  EXPECT_EQ(local["ui_options"],
            (json{{"peer-tab-visible", "[true,true,false,true,true]"}, {"wm_Main", "{\"width\":800}"}}));
  EXPECT_EQ(python_toml(cfg::config_file_path("_default")),
            (json{{"options", {{"view_style", "original"}, {"trackpad-speed", "250"}}}}));
}

TEST(OptionStores, BuiltInAndFixedOptionsAndUnknownKeys) {
  LoopbackCore lc("{}");
  cfg::apply_custom_client_settings(json{{"hide-help-cards", "Y"}, {"theme", "dark"},
                                         {"view_style", "original"}, {"access-mode", "full"}},
                                    true);
  Window w;
  EXPECT_EQ(w.impl.mainGetBuildinOption("hide-help-cards"), "Y");
  EXPECT_EQ(w.impl.mainGetBuildinOption("hide-tray"), "");
  for (const char* key : {"theme", "view_style", "access-mode"})
    EXPECT_TRUE(w.impl.mainIsOptionFixed(key)) << key;
  EXPECT_FALSE(w.impl.mainIsOptionFixed("lang"));
  EXPECT_FALSE(w.impl.mainIsOptionFixed("no-such-key"));
  // A forced option keeps its value whatever is written.
  w.await(w.impl.mainSetOption("access-mode", "view"));
  EXPECT_EQ(w.impl.mainGetOptionSync("access-mode"), "full");
  // Never-written keys read as empty in every store.
  EXPECT_EQ(w.impl.mainGetOptionSync("no-such-key"), "");
  EXPECT_EQ(w.impl.mainGetLocalOption("no-such-key"), "");
  EXPECT_EQ(w.impl.getLocalUiOption("no-such-key"), "");
  EXPECT_EQ(w.impl.mainGetUserDefaultOption("no-such-key"), "");
  EXPECT_EQ(w.await(w.impl.mainGetCommon("no-such-key")), "");
  EXPECT_TRUE(w.await(w.impl.optionSynced()));
}

TEST(OptionStores, WhitelistsThatDoNotParseAreRefusedAndNothingIsStored) {
  struct Case {
    const char* value;
    bool ok;
  } ips[] = {{"", true},
             {",", true},
             {"10.0.0.1", true},
             {"10.0.0.0/8,192.168.1.1/32", true},
             {"::1,fe80::/10,2001:db8::1/128", true},
             {"10.0.0.1/33", false},
             {"10.0.0.1/0", false},
             {"10.0.0.1/+8", false},
             {"10.0.0.1/", false},
             {"::1/129", false},
             {"10.0.0.256", false},
             {"10.0.0.1,,10.0.0.2", false},
             {"10.0.0.1 ", false},
             {"host.example", false}};
  for (const auto& c : ips) EXPECT_EQ(check_ip_whitelist(c.value).has_value(), c.ok) << c.value;
  EXPECT_TRUE(check_id_whitelist("123456789,abc_def"));
  EXPECT_FALSE(check_id_whitelist("123\n456"));
  EXPECT_FALSE(check_id_whitelist("123,"));

  LoopbackCore lc("{}");
  Window w;
  w.await(w.impl.mainSetOption("whitelist", "10.0.0.0/8"));
  EXPECT_EQ(w.error_of(w.impl.mainSetOption("whitelist", "10.0.0.0/8,1.2.3.4/40")),
            "Invalid IP 1.2.3.4/40");
  EXPECT_EQ(w.error_of(w.impl.mainSetOption("id-whitelist", "a\tb")), "Invalid ID a\tb");
  EXPECT_EQ(w.impl.mainGetOptionSync("whitelist"), "10.0.0.0/8");
  EXPECT_EQ(stored("2"), (json{{"whitelist", "10.0.0.0/8"}}));
  // Two-factor secrets are not written through the plain store.
  EXPECT_FALSE(w.error_of(w.impl.mainSetOption("2fa", "JBSWY3DPEHPK3PXP")).empty());
  w.await(w.impl.mainSetOption("2fa", ""));
}

TEST(OptionStores, EnvironmentValuesStayInTheOverlay) {
  LoopbackCore lc("{}");
  Window w;
  ASSERT_EQ(std::getenv("IS_TERMINAL_ADMIN"), nullptr);
  w.impl.mainSetEnv("IS_TERMINAL_ADMIN", "Y");
  EXPECT_EQ(w.impl.mainGetEnv("IS_TERMINAL_ADMIN"), "Y");
  EXPECT_EQ(app_env("IS_TERMINAL_ADMIN"), "Y");
  EXPECT_EQ(std::getenv("IS_TERMINAL_ADMIN"), nullptr);
  {
    quillon_testing::ScopedEnv restore("DISABLE_CORVELLA_RESTORE_WINDOW_POSITION", "1");
    EXPECT_EQ(w.impl.mainGetEnv("DISABLE_CORVELLA_RESTORE_WINDOW_POSITION"), "1");
  }
  EXPECT_EQ(w.impl.mainGetEnv("DISABLE_CORVELLA_RESTORE_WINDOW_POSITION"), "");
  EXPECT_EQ(w.impl.mainGetEnv("HOME"), "");  // only the app's own values
  EXPECT_THROW(w.impl.mainSetEnv("PATH", "/tmp"), bridge::BridgeError);
  w.impl.mainSetEnv("IS_TERMINAL_ADMIN", "");
}

TEST(OptionStores, CommandKeys) {
  LoopbackCore lc(R"({"peers": [{"id": "two"}]})");
  Window w;
  const auto first = w.impl.mainGetCommonSync("transfer-job-id").toLongLong();
  EXPECT_EQ(w.impl.mainGetCommonSync("transfer-job-id").toLongLong(), first + 1);
  EXPECT_EQ(w.await(w.impl.mainGetCommon("permanent-password-set")), "false");
  EXPECT_EQ(w.await(w.impl.mainGetCommon("local-permanent-password-set")), "false");
  ASSERT_TRUE(cfg::set_permanent_password("a-password-1"));
  EXPECT_EQ(w.await(w.impl.mainGetCommon("permanent-password-set")), "true");
  EXPECT_EQ(w.await(w.impl.mainGetCommon("local-permanent-password-set")), "true");
  EXPECT_EQ(json::parse(w.await(w.impl.mainGetCommon("vqk-update-check")).toStdString())["available"],
            false);
  EXPECT_EQ(w.impl.mainGetCommonSync("download-data-1"), "error:Downloader not found");
  EXPECT_EQ(w.impl.mainGetCommonSync("vqk-connected-peers"), "{}");

  // A connected session shows in the connected peers until it closes.
  {
    loopback::testing::Probe p("two");
    p.open();
    ASSERT_TRUE(p.next("peer_info"));
    json peers = json::parse(w.impl.mainGetCommonSync("vqk-connected-peers").toStdString());
    EXPECT_TRUE(peers.contains("two") && peers["two"].is_number()) << peers.dump();
    p.await(p.impl.sessionClose(p.id));
  }
  EXPECT_EQ(w.impl.mainGetCommonSync("vqk-connected-peers"), "{}");

  // The update download is refused in its own event, to the window that asked.
  std::vector<QString> events;
  auto stream = w.impl.startGlobalEventStream("main");
  stream.listen([&](QString s) { events.push_back(s); });
  w.await(w.impl.mainSetCommon("download-new-version", "https://example.invalid/q.dmg"));
  ASSERT_TRUE(bridge::testing::process_until([&] { return !events.empty(); }));
  json e = json::parse(events[0].toStdString());
  EXPECT_EQ(e["name"], "download-new-version");
  EXPECT_FALSE(e.contains("id"));
  EXPECT_FALSE(e.value("error", "").empty());
  w.await(w.impl.mainSetCommon("vqk-turn-refresh", ""));
  EXPECT_EQ(w.error_of(w.impl.mainSetCommon("no-such-key", "")), "unknown command key \"no-such-key\"");
}

}  // namespace
}  // namespace app_core::stores

// The app-wide operations through the bridge: theme and language changes between
// windows and to the connection manager's process, translations, server endpoints,
// relay IDs, versions and build flags.
#include "app_state/app_state.hpp"

#include <gtest/gtest.h>

#include <map>

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app_state/translations.hpp"
#include "cm/cm.hpp"
#include "core_standin/standin.hpp"
#include "core_testing.hpp"
#include "corvella_impl.hpp"
#include "ipc/connection.hpp"
#include "ipc/listener.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/socks.hpp"
#include "test_root.hpp"
#include "testing/asio_run.hpp"

namespace app_core::app_state {
namespace {

using core_standin::Scenario;
using core_standin::StandinCore;

using bridge::testing::await;
using bridge::testing::process_until;
using nlohmann::json;
using quillon_testing::run_async;

// A window listening on its global stream.
using Window = app_core::testing::ListeningWindow;

// A main process's core with its settings and sockets below a test directory.
struct AppRig {
  AppRig() {
    EXPECT_TRUE(root.ok);
    core = std::make_unique<StandinCore>(Scenario{});
    core->install();
  }
  ~AppRig() { core.reset(); }
  // The first message a client sends on "_cm" (a stand-in for the --cm process).
  std::optional<ipc::Data> next_on_cm(ipc::IpcAcceptor& listener) {
    auto op = [](ipc::IpcAcceptor& l) -> boost::asio::awaitable<std::optional<ipc::Data>> {
      auto socket = co_await l.async_accept(boost::asio::use_awaitable);
      ipc::IpcConnection conn(std::move(socket));
      auto got = co_await conn.next_timeout(20000);
      if (!got || !*got) co_return std::nullopt;
      co_return std::move(**got);
    };
    return run_async(io, op(listener));
  }

  testing::TestRoot root;
  boost::asio::io_context io;
  std::unique_ptr<StandinCore> core;
};

TEST(AppState, AThemeChangeReachesTheOtherWindowsAndTheConnectionManagerNotItsOwn) {
  AppRig rig;
  auto listener = run_async(rig.io, ipc::ipc_bind_listener(cm::kCmPostfix));
  ASSERT_TRUE(listener) << listener.error().message;
  Window a("main"), b("remote,3");
  await(a.impl.mainChangeTheme("dark"));
  ASSERT_TRUE(process_until([&] { return !b.events.empty(); }));
  EXPECT_EQ(b.events[0], (json{{"name", "theme"}, {"dark", "dark"}}));
  // A's stream is open and reachable, and had nothing before this.
  rig.core->push_to_window(a.window.id(), R"({"name":"marker"})");
  ASSERT_TRUE(process_until([&] { return !a.events.empty(); }));
  EXPECT_EQ(a.events[0]["name"], "marker");
  auto sent = rig.next_on_cm(*listener);
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, (ipc::Data{ipc::data::Theme{"dark"}}));

  // A name that is not one of the three travels as text, never as JSON of its own.
  await(a.impl.mainChangeTheme("\"},{\"name\":\"x"));
  ASSERT_TRUE(process_until([&] { return b.events.size() == 2; }));
  EXPECT_EQ(b.events[1]["dark"], "\"},{\"name\":\"x");

  await(a.impl.mainChangeLanguage("zh-cn"));
  ASSERT_TRUE(process_until([&] { return b.events.size() == 3; }));
  EXPECT_EQ(b.events[2], (json{{"name", "language"}, {"lang", "zh-cn"}}));
}

TEST(AppState, TranslationsFollowTheLanguageThenTheLocaleAndFallBackToTheKey) {
  AppRig rig;
  Window w("main");
  auto tr = [&](const char* key, const char* locale) {
    return w.impl.translate(QString::fromUtf8(key), QString::fromUtf8(locale)).toStdString();
  };
  const struct {
    const char* key;
    const char* locale;
    const char* text;
  } cases[] = {
      {"Cancel", "zh_CN", "取消"},
      {"Cancel", "zh_TW", "取消"},
      {"JumpLink", "en_US", "View"},
      {"JumpLink", "fr_FR", "View"},
      {"no such key", "zh_CN", "no such key"},
      {"new-version-of-{Quillon}-tip", "en_US", "There is a newer version of Quillon available."},
      {"new-version-of-{Quillon}-tip", "zh_CN", "Quillon 有新版本可用。"},
      // The app's name filled in wherever it stands, also where no table knows the text.
      {"Downloading {Quillon}", "en_US", "Downloading Quillon"},
      {"{Quillon} Update", "zh_CN", "Quillon 更新"},
      {"{Quillon}-to-update-tip", "en_US", "Quillon will restart with the new version."},
      {"Install {Quillon} Printer", "zh_CN", "安装 Quillon 打印机"},
      {"no-such-{Quillon}-tip", "zh_CN", "no-such-Quillon-tip"},
      {"", "en_US", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tr(c.key, c.locale), c.text) << c.key << " " << c.locale;
  // The stored language wins over the locale; "default" follows the locale.
  ASSERT_TRUE(jvq_common::config::set(jvq_common::config::local_keys::kLang, "zh-cn"));
  EXPECT_EQ(tr("Cancel", "en_US"), "取消");
  ASSERT_TRUE(jvq_common::config::set(jvq_common::config::local_keys::kLang, "default"));
  EXPECT_EQ(tr("Cancel", "en_US"), "Cancel");

  auto langs = json::parse(await(w.impl.mainGetLangs()).toStdString());
  EXPECT_EQ(langs, json::parse(R"([["en","English"],["zh-cn","简体中文"]])"));
}

TEST(AppState, TheEmbeddedTablesAreAllUsable) {
  std::size_t parsed = 0;
  for (const auto& t : embedded_tables()) parsed += Translations({t}).languages().size();
  EXPECT_EQ(parsed, embedded_tables().size());
  // Every language has its own text of every key: none falls back to English unseen.
  std::map<std::string, json> texts;
  for (const auto& t : embedded_tables()) texts[std::string(t.code)] = json::parse(t.json)["texts"];
  ASSERT_TRUE(texts.contains("en"));
  for (const auto& [code, table] : texts)
    for (const auto& [key, text] : texts["en"].items()) EXPECT_TRUE(table.contains(key)) << code << ": " << key;
  // A table that does not parse is left out, the others still serve.
  Translations some({{"xx", "{"}, {"en", R"({"name":"English","texts":{"a":"b"}})"}});
  EXPECT_EQ(some.languages(), json::parse(R"([["en","English"]])"));
  EXPECT_EQ(some.translate("a", "xx", "xx_XX"), "b");
}

TEST(AppState, RelayIdsVersionsAndServers) {
  AppRig rig;
  Window w("main");
  const std::pair<const char*, const char*> ids[] = {
      {"123456789/r", "123456789"},
      {"123456789\\r", "123456789"},
      {"123456789", "123456789"},
      {"123/r@host.test?key=k", "123@host.test?key=k"},
      {"r", "r"},
      {"/r/r", "/r"}};
  for (auto [typed, id] : ids)
    EXPECT_EQ(await(w.impl.mainHandleRelayId(typed)).toStdString(), id) << typed;

  EXPECT_GT(w.impl.versionToNumber("1.2.10"), w.impl.versionToNumber("1.2.9"));
  EXPECT_GT(w.impl.versionToNumber("1.3"), w.impl.versionToNumber("1.2.99"));
  EXPECT_EQ(w.impl.versionToNumber("1.2.2"), w.impl.versionToNumber("1.2.2-beta"));
  EXPECT_LT(w.impl.versionToNumber("x"), w.impl.versionToNumber("0.0.1"));
  EXPECT_FALSE(w.impl.isSupportMultiUiSession("1.2.3"));
  EXPECT_TRUE(w.impl.isSupportMultiUiSession("1.2.4"));

  EXPECT_TRUE(await(w.impl.mainIsUsingPublicServer()));
  EXPECT_FALSE(await(w.impl.mainGetProxyStatus()));
  ASSERT_TRUE(jvq_common::config::set_text(jvq_common::config::keys::kCustomRendezvousServer, "rs.example.test"));
  ASSERT_TRUE(jvq_common::config::set_text(jvq_common::config::keys::kApiServer, "https://api.example.test/"));
  EXPECT_FALSE(await(w.impl.mainIsUsingPublicServer()));
  EXPECT_EQ(await(w.impl.mainGetApiServer()).toStdString(), "https://api.example.test");
  jvq_common::config::Socks5Server proxy;
  proxy.proxy = "127.0.0.1:1080";
  ASSERT_TRUE(jvq_common::config::set_socks(proxy));
  EXPECT_TRUE(await(w.impl.mainGetProxyStatus()));

  EXPECT_EQ(await(w.impl.mainGetHomeDir()).toStdString(), rig.root.home_dir().string());
  EXPECT_EQ(w.impl.mainGetAppNameSync(), "Quillon");
  EXPECT_EQ(w.impl.mainUriPrefixSync(), "quillon://");
  auto status = json::parse(await(w.impl.mainGetConnectStatus()).toStdString());
  EXPECT_TRUE(status["status_num"].is_number_integer());
}

TEST(AppState, BuildFlagsComeFromTheCustomClientTables) {
  AppRig rig;
  Window w("main");
  EXPECT_FALSE(w.impl.isCustomClient());
  EXPECT_FALSE(w.impl.isIncomingOnly());
  EXPECT_FALSE(w.impl.isOutgoingOnly());
  EXPECT_FALSE(w.impl.isDisableSettings());
  jvq_common::config::insert_preset_setting("conn-type", "incoming");
  jvq_common::config::insert_preset_setting("disable-ab", "Y");
  jvq_common::config::insert_preset_setting("disable-account", "N");
  ASSERT_TRUE(jvq_common::config::set_app_name("Acme"));
  EXPECT_TRUE(w.impl.isCustomClient());
  EXPECT_TRUE(w.impl.isIncomingOnly());
  EXPECT_FALSE(w.impl.isOutgoingOnly());
  EXPECT_TRUE(w.impl.isDisableAb());
  EXPECT_FALSE(w.impl.isDisableAccount());
  EXPECT_FALSE(w.impl.isDisableGroupPanel());
}

TEST(AppState, TheUpdateCheckAnswersTheCallingWindowOnly) {
  AppRig rig;
  Window a("main"), b("cm");
  await(a.impl.mainGetSoftwareUpdateUrl());
  ASSERT_TRUE(process_until([&] { return !a.events.empty(); }));
  EXPECT_EQ(a.events[0], (json{{"name", "check_software_update_finish"}, {"url", ""}}));
  EXPECT_TRUE(b.events.empty());
}

}  // namespace
}  // namespace app_core::app_state

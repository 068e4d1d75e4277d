// The identity operations through the real bridge, on a settings store in a temporary
// HOME: secrets never reach a file in the clear, two-factor codes as an authenticator
// makes them (oathtool) with the bound on guessing, ID changes, trusted devices, the bot
// and signing in through a provider.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "app_core/peer_store.hpp"
#include "identity/identity.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/platform.hpp"
#include "jvq_common/config/trusted_devices.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "loopback/probe_testing.hpp"

namespace app_core::identity {
namespace {

namespace loopback = core_standin::loopback;
using core_standin::StandinCore;
using core_standin::parse_scenario;

using loopback::testing::LoopbackCore;
using nlohmann::json;
namespace stdfs = std::filesystem;

constexpr std::uint64_t kStart = 1'700'000'020;  // 10 s into a 30 s step

std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every file below `dir` that holds `needle`.
std::vector<std::string> files_holding(const stdfs::path& dir, const std::string& needle) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && slurp(e.path()).find(needle) != std::string::npos)
      out.push_back(e.path().string());
  return out;
}

// A settings file as Python's TOML reader reads it.
json read_toml(const stdfs::path& file) {
  auto r = quillon_testing::run_command(
      {"python3", "-c",
       "import json, sys, tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], 'rb'))))",
       file.string()});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  return json::parse(r.out, nullptr, false);
}

// The code an authenticator shows for `secret` at `unix_seconds`.
std::string oath_code(const std::string& secret, std::uint64_t unix_seconds) {
  auto r = quillon_testing::run_command(
      {"oathtool", "--totp", "-b", secret, "-N", "@" + std::to_string(unix_seconds)});
  std::string code = r.out;
  while (!code.empty() && (code.back() == '\n' || code.back() == '\r')) code.pop_back();
  return r.exit_code == 0 ? code : std::string();
}

// A core whose identity part reads the test's clock.
struct IdentityCore {
  explicit IdentityCore(const std::string& scenario = "{}") : lc(make(scenario, clock)) {}
  static std::unique_ptr<LoopbackCore> make(const std::string& scenario,
                                            std::shared_ptr<std::atomic<std::uint64_t>> clock) {
    auto lc = std::make_unique<LoopbackCore>(scenario);
    // A later part takes the operations over; the core is installed, so this is the
    // part the calls reach.
    lc->core->add_component(make_identity_part(*lc->core, {[clock] { return clock->load(); }}));
    return lc;
  }
  template <class T>
  T await(QFuture<T> f) {
    return loopback::testing::await_result(std::move(f));
  }
  // A new two-factor set-up: its secret, taken from the URI as the UI takes it.
  std::string generate() {
    auto uri = await(impl.mainGenerate2Fa()).toStdString();
    std::smatch m;
    EXPECT_TRUE(std::regex_search(uri, m, std::regex("secret=([^&]+)"))) << uri;
    EXPECT_TRUE(uri.starts_with("otpauth://totp/")) << uri;
    return m.size() > 1 ? m[1].str() : std::string();
  }
  bool verify(const std::string& code) {
    return await(impl.mainVerify2Fa(QString::fromStdString(code)));
  }

  std::shared_ptr<std::atomic<std::uint64_t>> clock =
      std::make_shared<std::atomic<std::uint64_t>>(kStart);
  std::unique_ptr<LoopbackCore> lc;
  bridge::BridgeWindow window;
  bridge::CorvellaImpl impl{window};
};

bool have_oathtool() { return quillon_testing::have_program("oathtool"); }

TEST(Identity, PasswordPinAndTwoFactorSecretNeverReachAFileInTheClear) {
  if (!have_oathtool()) GTEST_SKIP() << "oathtool is not installed";
  IdentityCore c;
  const std::string password = "Perm4nent-Passw0rd", pin = "pin-7391";
  EXPECT_TRUE(c.await(c.impl.mainSetPermanentPasswordWithResult(QString::fromStdString(password))));
  EXPECT_EQ(c.impl.mainSetUnlockPin(QString::fromStdString(" " + pin + " ")), "");
  EXPECT_EQ(c.impl.mainGetUnlockPin().toStdString(), pin);
  EXPECT_FALSE(c.impl.mainHasValid2FaSync());
  const std::string secret = c.generate();
  ASSERT_EQ(secret.size(), 32u);
  ASSERT_TRUE(c.verify(oath_code(secret, kStart)));
  EXPECT_TRUE(c.impl.mainHasValid2FaSync());
  const std::string token = "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw_-";
  EXPECT_EQ(c.await(c.impl.mainVerifyBot(QString::fromStdString(token))), "");
  EXPECT_TRUE(c.impl.mainHasValidBotSync());
  quillon_testing::wait_for_background_stores();

  const stdfs::path home = c.lc->home.path();
  for (const std::string& s : {password, pin, secret, token})
    EXPECT_EQ(files_holding(home, s), std::vector<std::string>{}) << s;
  // The stored forms, as another reader of the files sees them: the password hashed and
  // sealed, the others sealed.
  const json config = read_toml(jvq_common::config::config_file_path(""));
  const json config2 = read_toml(jvq_common::config::config_file_path("2"));
  EXPECT_TRUE(config.value("password", "").starts_with("01")) << config;
  EXPECT_TRUE(config2.value("unlock_pin", "").starts_with("00")) << config2;
  EXPECT_TRUE(config2["options"].value("2fa", "").starts_with("00")) << config2;
  EXPECT_TRUE(config2["options"].value("bot", "").starts_with("00")) << config2;

  // Removing both: the empty texts.
  EXPECT_TRUE(c.await(c.impl.mainSetPermanentPasswordWithResult("")));
  EXPECT_EQ(c.impl.mainSetUnlockPin(""), "");
  EXPECT_EQ(c.impl.mainGetUnlockPin(), "");
  // Longer than the fields take: refused, nothing changed.
  const std::string too_long(c.impl.mainMaxEncryptLen() + 1, 'x');
  EXPECT_FALSE(
      c.await(c.impl.mainSetPermanentPasswordWithResult(QString::fromStdString(too_long))));
  EXPECT_NE(c.impl.mainSetUnlockPin(QString::fromStdString(too_long)), "");
  EXPECT_EQ(c.impl.mainGetUnlockPin(), "");
}

TEST(Identity, TwoFactorCodesPassWithinOneStepAndFiveWrongOnesRefuseAllFor30Seconds) {
  if (!have_oathtool()) GTEST_SKIP() << "oathtool is not installed";
  IdentityCore c;
  // The authenticator's clock against the core's: a code of one step either side passes.
  const struct {
    std::int64_t offset;
    bool passes;
  } cases[] = {{0, true}, {-30, true}, {30, true}, {-60, false}, {60, false}};
  for (const auto& k : cases) {
    const std::string secret = c.generate();
    const std::string code =
        oath_code(secret, static_cast<std::uint64_t>(static_cast<std::int64_t>(kStart) + k.offset));
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(c.verify(" " + code + " "), k.passes) << k.offset;
  }

  const std::string secret = c.generate();
  const std::string wrong = oath_code(secret, kStart + 300);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(c.verify(wrong));
  EXPECT_FALSE(c.verify(oath_code(secret, kStart)));
  c.clock->store(kStart + 29);
  EXPECT_FALSE(c.verify(oath_code(secret, kStart + 29)));
  // A new set-up does not lift the refusal.
  const std::string again = c.generate();
  EXPECT_FALSE(c.verify(oath_code(again, kStart + 29)));
  c.clock->store(kStart + 30);
  EXPECT_TRUE(c.verify(oath_code(again, kStart + 30)));
  // Once verified, the set-up is done: its code passes no more.
  EXPECT_FALSE(c.verify(oath_code(again, kStart + 30)));
  EXPECT_FALSE(c.verify("12345"));
}

TEST(Identity, ChangingTheIdIsCheckedAgainByTheCore) {
  IdentityCore c;
  auto change = [&](const std::string& id) {
    c.impl.mainChangeId(QString::fromStdString(id));
    std::string status = " ";
    EXPECT_TRUE(bridge::testing::process_until([&] {
      status = c.await(c.impl.mainGetAsyncStatus()).toStdString();
      return status != " ";
    }));
    return status;
  };
  const std::string before = c.await(c.impl.mainGetMyId()).toStdString();
  for (const char* bad : {"abcde", "abcdefghijklmnopq", "9abcdef", "_abcdef", "abc def",
                          "abc\xC3\xA9"
                          "def",
                          "abc/def", ""})
    EXPECT_EQ(change(bad), "Invalid format") << bad;
  EXPECT_EQ(c.await(c.impl.mainGetMyId()).toStdString(), before);
  for (const char* good : {"abcdef", "Quillon_id-2026x"}) {
    EXPECT_EQ(change(good), "") << good;
    EXPECT_EQ(c.await(c.impl.mainGetMyId()).toStdString(), good);
  }
}

TEST(Identity, TheDevicesOwnFactsAndPasswords) {
  IdentityCore c;
  const std::string fp = c.await(c.impl.mainGetFingerprint()).toStdString();
  EXPECT_TRUE(std::regex_match(fp, std::regex("([0-9a-f]{4} )*[0-9a-f]{1,4}"))) << fp;
  EXPECT_EQ(c.await(c.impl.mainGetFingerprint()).toStdString(), fp);
  EXPECT_EQ(c.await(c.impl.mainGetUuid()).toStdString(),
            *jvq_common::config::system_info()->machine_uid());
  c.await(c.impl.mainDeviceName("Ann's Mac"));
  EXPECT_EQ(json::parse(c.impl.mainGetLoginDeviceInfo().toStdString())["name"], "Ann's Mac");
  EXPECT_FALSE(c.await(c.impl.isPresetPassword()));
  EXPECT_EQ(c.impl.mainMaxEncryptLen(), 128u);

  const std::string first = c.await(c.impl.mainGetTemporaryPassword()).toStdString();
  EXPECT_EQ(first.size(), 6u);
  EXPECT_EQ(c.await(c.impl.mainGetTemporaryPassword()).toStdString(), first);
  c.await(c.impl.mainUpdateTemporaryPassword());
  EXPECT_NE(c.await(c.impl.mainGetTemporaryPassword()).toStdString(), first);

  // Forgetting a peer's saved password keeps the rest of its settings.
  auto peer = jvq_common::load_peer_config("123456789");
  peer.password = {'p', 'w'};
  peer.view_style = "adaptive";
  jvq_common::store_peer_config(peer, "123456789");
  c.await(c.impl.mainForgetPassword("123456789"));
  c.lc->core->peer_store().flush();
  const auto after = jvq_common::load_peer_config("123456789");
  EXPECT_TRUE(after.password.empty());
  EXPECT_EQ(after.view_style, "adaptive");
  c.await(c.impl.mainForgetPassword("../x"));  // an ID that names no file: nothing
}

TEST(Identity, TrustedDevicesAreListedRemovedByHardwareIdAndCleared) {
  IdentityCore c;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  ASSERT_TRUE(
      jvq_common::config::store_trusted_devices({{{1, 2, 3}, now, "111", "laptop", "Mac OS"},
                                                 {{9, 255}, now - 1000, "222", "pc", "Windows"}}));
  auto list = [&] {
    auto text = c.await(c.impl.mainGetTrustedDevices()).toStdString();
    return json::parse(text.empty() ? "[]" : text);
  };
  ASSERT_EQ(list().size(), 2u);
  EXPECT_EQ(list()[0]["hwid"], json::array({1, 2, 3}));
  // A request that is not a list of byte lists removes nothing.
  for (const char* bad : {"x", "[[1,2,3],[256]]", "{\"hwid\":[1,2,3]}", "[\"abc\"]"}) {
    auto f = c.impl.mainRemoveTrustedDevices(bad);
    bridge::testing::process_until([&] { return f.isFinished(); });
    EXPECT_THROW(f.waitForFinished(), std::exception) << bad;
    EXPECT_EQ(list().size(), 2u) << bad;
  }
  c.await(c.impl.mainRemoveTrustedDevices("[[1,2,3]]"));
  ASSERT_EQ(list().size(), 1u);
  EXPECT_EQ(list()[0]["id"], "222");
  c.await(c.impl.mainClearTrustedDevices());
  EXPECT_EQ(list().size(), 0u);
  EXPECT_EQ(jvq_common::config::load_trusted_devices().size(), 0u);
}

TEST(Identity, ABotTokenOfTheWrongShapeIsRefused) {
  IdentityCore c;
  for (const char* bad :
       {"", "abc", "123456789:short", ":AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw",
        "12a:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw", "1:AAHdqTcvCH1vGWJxf eofSAs0K5PALDsaw"})
    EXPECT_EQ(c.await(c.impl.mainVerifyBot(bad)), "Invalid bot token") << bad;
  EXPECT_FALSE(c.impl.mainHasValidBotSync());
}

TEST(Identity, SigningInShowsTheProvidersPageThenKeepsItsToken) {
  IdentityCore c(R"J({"flags": {"account_auth": {
      "good": {"url": "https://id.example/auth?x=1",
               "auth_body": {"access_token": "tok-1", "type": "access_token", "user": {"name": "ann"}}},
      "never": {"url": "http://id.example/wait"},
      "evil": {"url": "file:///etc/passwd"},
      "js": {"url": "javascript:alert(1)"}}}})J");
  auto poll = [&] {
    auto text = c.await(c.impl.mainAccountAuthResult()).toStdString();
    return text.empty() ? json() : json::parse(text);
  };
  EXPECT_TRUE(poll().is_null());

  c.await(c.impl.mainAccountAuthCancel());
  c.await(c.impl.mainAccountAuth("good", true));
  auto first = poll();
  EXPECT_EQ(first["url"], "https://id.example/auth?x=1");
  EXPECT_EQ(first["url_launched"], false);
  EXPECT_EQ(first["failed_msg"], "");
  EXPECT_FALSE(first.contains("auth_body"));
  auto done = poll();
  ASSERT_TRUE(done.contains("auth_body")) << done;
  EXPECT_EQ(done["auth_body"]["access_token"], "tok-1");
  EXPECT_EQ(jvq_common::config::get(jvq_common::config::local_keys::kAccessToken), "tok-1");
  EXPECT_EQ(json::parse(jvq_common::config::get(jvq_common::config::local_keys::kUserInfo))["name"], "ann");

  for (const char* provider : {"evil", "js", "missing"}) {
    c.await(c.impl.mainAccountAuth(provider, true));
    auto s = poll();
    EXPECT_FALSE(s.contains("url")) << provider;
    EXPECT_NE(s["failed_msg"], "") << provider;
  }
  c.await(c.impl.mainAccountAuth("never", true));
  EXPECT_TRUE(poll().contains("url"));
  EXPECT_FALSE(poll().contains("auth_body"));
  c.await(c.impl.mainAccountAuthCancel());
  EXPECT_TRUE(poll().is_null());
}

TEST(Identity, OutsideTheMainProcessASignInIsNotKept) {
  bridge::testing::app();
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  quillon_testing::reset_process_state_for_tests();
  auto scenario = parse_scenario(R"({"flags": {"account_auth": {
      "good": {"url": "https://id.example/auth", "auth_body": {"access_token": "tok-2"}}}}})");
  ASSERT_TRUE(scenario);
  {
    StandinCore core(std::move(*scenario), ProcessRole::ConnectionManager);
    core.install();
    bridge::BridgeWindow window;
    bridge::CorvellaImpl impl(window);
    loopback::testing::await_result(impl.mainAccountAuth("good", true));
    (void)loopback::testing::await_result(impl.mainAccountAuthResult());
    const auto done =
        json::parse(loopback::testing::await_result(impl.mainAccountAuthResult()).toStdString());
    EXPECT_EQ(done["auth_body"]["access_token"], "tok-2");
    EXPECT_EQ(jvq_common::config::get(jvq_common::config::local_keys::kAccessToken), "");
  }
  quillon_testing::wait_for_background_stores();
  quillon_testing::reset_process_state_for_tests();
}

TEST(Identity, AScenarioWithABadSignInEntryIsRefused) {
  for (const char* bad :
       {R"({"flags": {"account_auth": []}})", R"({"flags": {"account_auth": {"p": {"url": 3}}}})",
        R"({"flags": {"account_auth": {"p": {"url": "https://a", "auth_body": 1}}}})"})
    EXPECT_FALSE(parse_scenario(bad)) << bad;
}

}  // namespace
}  // namespace app_core::identity

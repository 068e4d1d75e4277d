#include "rendezvous_api/custom_client.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace {

using jvq_common::config::option_table;
using jvq_common::config::option_table_value;
using jvq_common::config::OptionTable;
using Lines = std::vector<std::string>;

std::string b64(const unsigned char* p, std::size_t n) {
  std::string out(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), p, n, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A throw-away signing key.
struct Signer {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
  }
  std::string public_key() const { return b64(pk, sizeof pk); }
  std::string sign(const std::string& msg) const {
    std::vector<unsigned char> sm(msg.size() + crypto_sign_BYTES);
    unsigned long long len = 0;
    crypto_sign(sm.data(), &len, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                sk);
    return b64(sm.data(), len);
  }
};

class CustomClient : public ::testing::Test {
 protected:
  void SetUp() override {
    quillon_testing::reset_process_state_for_tests();
    jvq_common::log::install_sink(sink_, true);
  }
  void TearDown() override {
    jvq_common::log::install_sink(nullptr, true);
    quillon_testing::reset_process_state_for_tests();
  }
  Lines errors() const {
    Lines out;
    for (const auto& e : sink_->entries())
      if (e.target == "libcorvella::common" && e.level == jvq_common::log::Level::Error)
        out.push_back(e.message);
    return out;
  }
  void expect_nothing_applied() {
    EXPECT_EQ(jvq_common::config::app_name(), "Quillon");
    for (auto t : {OptionTable::DefaultSettings, OptionTable::OverrideSettings,
                   OptionTable::DefaultDisplaySettings, OptionTable::BuiltinSettings,
                   OptionTable::PresetSettings})
      EXPECT_TRUE(option_table(t).empty());
  }

  quillon_testing::TempDir home_;
  quillon_testing::ScopedEnv env_{"HOME", home_.path().string()};
  std::shared_ptr<jvq_common::log::MemorySink> sink_ =
      std::make_shared<jvq_common::log::MemorySink>();
  Signer key_;
};

}  // namespace

TEST_F(CustomClient, SignedConfigurationIsApplied) {
  rendezvous_api::load_custom_client_config(key_.sign(R"({
    "app-name": "Acme",
    "default-settings": {"enable-audio": "N", "enable-tunnel": 0, "view-only": "Y",
                         "hide-tray": "N", "touch-mode": "Y"},
    "override-settings": {"zoom-cursor": "Y", "hide-tray": "Y", "custom_key": "v"},
    "password": "preset-secret", "salt": "s", "number": 5, "list": ["x"]})"),
                                    key_.public_key());
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(jvq_common::config::app_name(), "Acme");
  EXPECT_EQ(option_table_value(OptionTable::DefaultSettings, "enable-audio"), "N");
  EXPECT_FALSE(option_table_value(OptionTable::DefaultSettings, "enable-tunnel"));
  EXPECT_EQ(option_table_value(OptionTable::DefaultDisplaySettings, "view_only"), "Y");
  EXPECT_EQ(option_table_value(OptionTable::DefaultDisplaySettings, "touch-mode"), "Y");
  EXPECT_FALSE(option_table_value(OptionTable::DefaultLocalSettings, "touch-mode"));
  EXPECT_EQ(option_table_value(OptionTable::OverrideDisplaySettings, "zoom-cursor"), "Y");
  EXPECT_EQ(option_table_value(OptionTable::BuiltinSettings, "hide-tray"), "Y");  // override wins
  EXPECT_EQ(option_table_value(OptionTable::OverrideSettings, "custom-key"), "v");
  EXPECT_EQ(option_table_value(OptionTable::OverrideLocalSettings, "custom_key"), "v");
  EXPECT_EQ(option_table(OptionTable::PresetSettings),
            (jvq_common::config::OptionMap{{"password", "preset-secret"}, {"salt", "s"}}));
  EXPECT_EQ(jvq_common::config::get_text(jvq_common::config::keys::kEnableAudio), "N");
}

TEST_F(CustomClient, RejectedConfigurationsChangeNothing) {
  Signer other;
  std::string good = key_.sign(R"({"app-name":"Acme"})");
  std::string wrapped = good.substr(0, 20) + "\n" + good.substr(20);
  std::string unpadded = good.substr(0, good.find('='));
  struct Row {
    const char* name;
    std::string text;
    std::string key;
    std::string error;
  } rows[] = {
      {"empty file", "", key_.public_key(), "Failed to dec custom client config"},
      {"Base64 over several lines", wrapped, key_.public_key(),
       "Failed to decode custom client config"},
      {"Base64 without its fill", unpadded, key_.public_key(),
       "Failed to decode custom client config"},
      {"URL-safe alphabet", "-_-_", key_.public_key(), "Failed to decode custom client config"},
      {"signed with another key", other.sign(R"({"app-name":"Acme"})"), key_.public_key(),
       "Failed to dec custom client config"},
      {"shorter than a signature", b64(reinterpret_cast<const unsigned char*>("abc"), 3),
       key_.public_key(), "Failed to dec custom client config"},
      {"signed array", key_.sign(R"(["app-name","Acme"])"), key_.public_key(),
       "Failed to parse custom client config"},
      {"text after the object", key_.sign(R"({"app-name":"Acme"} x)"), key_.public_key(),
       "Failed to parse custom client config"},
      {"malformed JSON", key_.sign(R"({"app-name":)"), key_.public_key(),
       "Failed to parse custom client config"},
      {"key of 31 bytes", good, b64(key_.pk, 31), "Failed to parse public key of custom client"},
      {"key not Base64", good, "not a key", "Failed to parse public key of custom client"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    sink_->clear();
    rendezvous_api::load_custom_client_config(r.text, r.key);
    EXPECT_EQ(errors(), Lines{r.error});
    expect_nothing_applied();
  }
}

TEST_F(CustomClient, AppNameRules) {
  // Not a string: ignored; the rest still applies. Named twice: the later one counts.
  rendezvous_api::load_custom_client_config(
      key_.sign(R"({"app-name": 7, "default-settings": {"enable-audio": "N"}})"),
      key_.public_key());
  EXPECT_EQ(jvq_common::config::app_name(), "Quillon");
  EXPECT_EQ(jvq_common::config::get_text(jvq_common::config::keys::kEnableAudio), "N");
  rendezvous_api::load_custom_client_config(key_.sign(R"({"app-name": "A", "app-name": "B"})"),
                                    key_.public_key());
  EXPECT_EQ(jvq_common::config::app_name(), "B");
  // A name that would leave its directories is refused.
  rendezvous_api::load_custom_client_config(key_.sign(R"({"app-name": "../x"})"), key_.public_key());
  EXPECT_EQ(jvq_common::config::app_name(), "B");
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0].rfind("Refused custom application name: ", 0), 0u);
}

TEST_F(CustomClient, FileBesideTheExecutable) {
  quillon_testing::TempDir app;
  auto exe = app.path() / "Contents/MacOS/service";
  auto file = app.path() / "Contents/Resources/custom.txt";
  std::filesystem::create_directories(exe.parent_path());
  std::filesystem::create_directories(file.parent_path());

  rendezvous_api::load_custom_client_beside(exe, key_.public_key());  // no file: silent
  EXPECT_TRUE(sink_->entries().empty());

  ASSERT_TRUE(jvq_common::fs::write_file_atomic(file, "\xff\xfe"));
  rendezvous_api::load_custom_client_beside(exe, key_.public_key());
  EXPECT_EQ(errors(), Lines{"Failed to read custom client config"});

  sink_->clear();
  ASSERT_TRUE(jvq_common::fs::write_file_atomic(
      file, " \r\n" + key_.sign(R"({"app-name":"Acme"})") + "\n\xE2\x80\x83"));
  rendezvous_api::load_custom_client_beside(exe, key_.public_key());
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(jvq_common::config::app_name(), "Acme");

  // The build's own key does not accept a file signed with a throw-away key.
  quillon_testing::reset_process_state_for_tests();
  sink_->clear();
  rendezvous_api::load_custom_client_beside(exe);
  EXPECT_EQ(errors(), Lines{"Failed to dec custom client config"});
  EXPECT_EQ(rendezvous_api::custom_client_public_key().size(), 44u);

  // A directory in the file's place is no file.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);
  sink_->clear();
  rendezvous_api::load_custom_client_beside(exe, key_.public_key());
  EXPECT_TRUE(sink_->entries().empty());
}

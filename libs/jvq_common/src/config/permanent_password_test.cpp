#include <sodium.h>

#include "config/config_test_fixture.hpp"
#include "jvq_common/base/base64.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;
using nlohmann::json;

class Passwords : public ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    (void)get_id();  // first start done: later writes are the test's own
  }
  std::string storage() { return get_permanent_password_storage().first; }
  std::string salt() { return get_permanent_password_storage().second; }
  void trust_one_device() {
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    ASSERT_TRUE(store_trusted_devices({TrustedDevice{{1, 2}, now, "id", "n", "p"}}));
    ASSERT_EQ(load_trusted_devices().size(), 1u);
  }
  static std::string hash_form(std::string_view password, std::string_view salt) {
    auto h = hash_password(password, salt);
    return "00" + jvq_common::base64::encode(h);
  }
};

TEST_F(Passwords, SettingAPasswordStoresASaltedHashAndForgetsTrustedDevices) {
  trust_one_device();
  ASSERT_EQ(set_permanent_password("hunter2"), true);
  EXPECT_EQ(salt().size(), kSaltLength);
  for (char ch : salt()) EXPECT_NE(kSaltAlphabet.find(ch), std::string_view::npos);
  EXPECT_EQ(storage().size(), 118u);
  EXPECT_TRUE(storage().starts_with("01"));
  auto h = decode_password_hash_storage(storage());
  ASSERT_TRUE(h);
  EXPECT_EQ(*h, hash_password("hunter2", salt()));
  EXPECT_TRUE(load_trusted_devices().empty());
  EXPECT_TRUE(has_permanent_password());
  // The file holds the same storage and salt, and a new process reads them back.
  auto j = python_toml(file(""));
  EXPECT_EQ(j["password"], storage());
  restart();
  EXPECT_EQ(decode_password_hash_storage(storage()), hash_password("hunter2", salt()));
}

TEST_F(Passwords, EmptyPassword) {
  std::filesystem::remove(file(""));
  ASSERT_EQ(set_permanent_password(""), true);  // none stored: nothing changes
  EXPECT_FALSE(std::filesystem::exists(file("")));
  ASSERT_EQ(set_permanent_password("x1"), true);
  trust_one_device();
  ASSERT_EQ(set_permanent_password(""), true);
  EXPECT_EQ(storage(), "");
  EXPECT_EQ(python_toml(file(""))["password"], "");
  EXPECT_TRUE(load_trusted_devices().empty());
}

TEST_F(Passwords, PresetPassword) {
  insert_preset_setting("password", "preset-pw");
  EXPECT_TRUE(has_preset_permanent_password());
  EXPECT_TRUE(uses_preset_permanent_password());
  std::filesystem::remove(file(""));
  ASSERT_EQ(set_permanent_password("preset-pw"), true);
  EXPECT_FALSE(std::filesystem::exists(file("")));
  EXPECT_EQ(storage(), "");
  ASSERT_EQ(set_permanent_password("other"), true);
  EXPECT_TRUE(decode_password_hash_storage(storage()));
  EXPECT_FALSE(uses_preset_permanent_password());

  // A hashed preset: "00" + Base64(SHA-256(password || salt)).
  std::filesystem::remove(file(""));
  restart();
  (void)get_id();
  insert_preset_setting("salt", "presetsalt");
  insert_preset_setting("password", hash_form("hashed-pw", "presetsalt"));
  EXPECT_TRUE(has_preset_permanent_password());
  std::filesystem::remove(file(""));
  ASSERT_EQ(set_permanent_password("hashed-pw"), true);
  EXPECT_FALSE(std::filesystem::exists(file("")));
  insert_preset_setting("password", "not a hash");
  EXPECT_FALSE(has_preset_permanent_password());
}

TEST_F(Passwords, ChangingCanBeDisabled) {
  apply_custom_client_settings(json{{"disable-change-permanent-password", "Y"}}, false);
  EXPECT_EQ(set_permanent_password(""), false);
  EXPECT_EQ(set_permanent_password("x"), false);
  EXPECT_EQ(storage(), "");
}

TEST_F(Passwords, SealFailureRefusesTheUpdate) {
  ASSERT_EQ(set_permanent_password("first"), true);
  const std::string before = storage();
  sys->set_uid(std::nullopt);
  quillon_testing::reset_process_state_for_tests();  // forget the cached machine identity
  (void)get_id();
  EXPECT_EQ(set_permanent_password("second"), false);
  EXPECT_TRUE(logged("Failed to compute permanent password storage; refusing update"));
  EXPECT_EQ(storage(), before);
}

TEST_F(Passwords, SaltIsProtectedWhileAHashIsStored) {
  ASSERT_TRUE(set_salt("abc"));
  EXPECT_EQ(get_salt(), "abc");
  ASSERT_EQ(set_permanent_password("pw"), true);
  EXPECT_FALSE(set_salt("zzz"));
  EXPECT_TRUE(logged("Refusing to set salt because permanent password is hashed"));
  EXPECT_EQ(salt(), "abc");

  // A hash with an empty salt: accepted with a warning.
  Config c = get_config();
  c.salt = "";
  ASSERT_EQ(set_config(c), true);  // logged as invalid; the file drops it
  EXPECT_TRUE(set_salt("new"));
  EXPECT_TRUE(logged("Salt is empty but permanent password is hashed and salt is empty"));

  // A plain stored password never blocks a salt change.
  c = get_config();
  c.password = "plain";
  ASSERT_EQ(set_config(c), true);
  EXPECT_TRUE(set_salt("other"));
}

TEST_F(Passwords, GetSaltCreatesOne) {
  EXPECT_EQ(salt(), "");
  const std::string s = get_salt();
  EXPECT_EQ(s.size(), 32u);
  EXPECT_EQ(get_salt(), s);
  EXPECT_EQ(python_toml(file(""))["salt"], s);
}

TEST_F(Passwords, StorageChecks) {
  const std::string hashed =
      "01" + jvq_common::base64::encode(*ps::symmetric_crypt(hash_form("pw", "salt"), true));
  const std::string not_a_hash =
      "01" + jvq_common::base64::encode(*ps::symmetric_crypt("hello", true));
  const std::string foreign = "00" + jvq_common::base64::encode(ByteVector(40, 1));
  const std::string foreign_hash = "01" + jvq_common::base64::encode(ByteVector(87, 1));
  struct Case {
    std::string storage, salt;
    bool usable;
    const char* check_error;  // nullptr: valid
  } cases[] = {
      {"", "", false, nullptr},
      {"x", "", true, nullptr},
      {"plain text", "", true, nullptr},
      {"01plain", "", true, nullptr},
      {hashed, "salt", true, nullptr},
      {hashed, "", false, "Permanent password hash storage requires a non-empty salt"},
      {not_a_hash, "s", false, "Invalid permanent password encrypted hash storage"},
      {foreign, "", false, "Invalid permanent password encrypted hash storage"},
      {foreign_hash, "s", false, "Invalid permanent password encrypted hash storage"},
      {*ps::encrypt_secret_or_keep("sealed pw", 128), "", true, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_permanent_password_storage_usable(c.storage, !c.salt.empty()), c.usable)
        << c.storage;
    Config r;
    r.password = c.storage;
    r.salt = c.salt;
    auto checked = check_permanent_password_storage(r);
    if (c.check_error) {
      ASSERT_FALSE(checked) << c.storage;
      EXPECT_EQ(checked.error().message, c.check_error);
    } else {
      EXPECT_TRUE(checked) << c.storage;
    }
  }
  Config r;
  r.password = *ps::encrypt_secret_or_keep("sealed pw", 128);
  ASSERT_TRUE(check_permanent_password_storage(r));
  EXPECT_EQ(r.password, "sealed pw");
}

TEST_F(Passwords, InvalidStorageIsClearedAtTheNextStore) {
  write("", "password = '" + ("01" + jvq_common::base64::encode(ByteVector(87, 1))) +
                "'\nsalt = 's'\nid = '5'\n");
  restart();
  (void)get_id();
  EXPECT_TRUE(logged("Failed to validate or decrypt permanent password storage: "));
  EXPECT_TRUE(logged("Clearing invalid permanent password storage before storing config: "));
  auto j = python_toml(file(""));
  EXPECT_EQ(j["password"], "");
  EXPECT_EQ(j["salt"], "");
}

TEST_F(Passwords, TemporaryPassword) {
  struct Case {
    const char* length;
    const char* numeric;
    std::size_t want;
    std::string_view alphabet;
  } cases[] = {{"8", "N", 8, kSaltAlphabet}, {"10", "Y", 10, "0123456789"},
               {"6", "y", 6, kSaltAlphabet}, {"7", "", 6, kSaltAlphabet},
               {"12", "Y", 6, "0123456789"}, {"", "", 6, kSaltAlphabet}};
  for (const auto& c : cases) {
    ASSERT_TRUE(set_option("temporary-password-length", c.length));
    ASSERT_TRUE(set_option("allow-numeric-one-time-password", c.numeric));
    update_temporary_password();
    const std::string p = get_temporary_password();
    EXPECT_EQ(p.size(), c.want) << c.length;
    for (char ch : p) EXPECT_NE(c.alphabet.find(ch), std::string_view::npos) << p;
  }
  EXPECT_EQ(get_temporary_password(), get_temporary_password());
}

TEST_F(Passwords, AllowHideCm) {
  EXPECT_FALSE(allow_hide_cm());
  ASSERT_TRUE(set_option("approve-mode", "password"));
  ASSERT_TRUE(set_option("verification-method", "use-permanent-password"));
  EXPECT_FALSE(allow_hide_cm());
  ASSERT_TRUE(set_option("allow-hide-cm", "Y"));
  EXPECT_TRUE(allow_hide_cm());
  ASSERT_TRUE(set_option("verification-method", "use-temporary-password"));
  EXPECT_FALSE(allow_hide_cm());
}

}  // namespace
}  // namespace jvq_common::config::testing

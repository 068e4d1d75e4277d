#include "config/config_test_fixture.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/config/password_security.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;

std::string redacted(const std::string& secret) { return log::redact("<" + secret + ">"); }

TEST_F(ConfigTest, SecretsTheStoreLoadsOrSetsNeverReachTheLog) {
  write("2",
        "unlock_pin = '48213'\n[socks]\nproxy = 'socks5://127.0.0.1:1'\npassword = "
        "'loaded-proxy-pw'\n");
  ASSERT_EQ(get_unlock_pin(), "48213");
  ASSERT_EQ(get_socks()->password, "loaded-proxy-pw");
  auto changed = set_permanent_password("correct-horse-9");
  ASSERT_TRUE(changed && *changed);
  ASSERT_TRUE(set_unlock_pin("97531"));
  ASSERT_TRUE(set_socks(Socks5Server{"socks5://127.0.0.1:2", "user", "chosen-proxy-pw"}));
  insert_preset_setting("password", "preset-pass-1");
  const std::string id = get_id();
  const KeyPair pair = get_key_pair();
  const std::string first_otp = get_temporary_password();
  update_temporary_password();
  const std::string otp = get_temporary_password();
  ASSERT_NE(otp, first_otp);

  std::vector<std::string> secrets{"correct-horse-9", get_permanent_password_storage().first,
                                   "chosen-proxy-pw", "preset-pass-1",
                                   jvq_common::base64::encode(pair.secret_key)};
  for (const auto& s : secrets) EXPECT_EQ(redacted(s), "<<redacted>>") << s;
  EXPECT_EQ(redacted(id), "<" + id + ">");  // the device ID stays readable in logs
  // PINs and short one-time passwords never go into log lines; matched as substrings they
  // would only mangle ports and numbers. Replaced secrets are no secrets any more.
  ASSERT_LT(otp.size(), log::kMinRedactedLength);
  for (const std::string& s :
       {std::string("48213"), std::string("97531"), otp, first_otp, std::string("loaded-proxy-pw")})
    EXPECT_EQ(redacted(s), "<" + s + ">") << s;
}

TEST_F(ConfigTest, ShortSecretsLeaveOtherTextAloneAndReplacedOnesAreForgotten) {
  ASSERT_TRUE(set_unlock_pin("2111"));
  EXPECT_EQ(log::redact("connected to rs.example:21116"), "connected to rs.example:21116");
  ASSERT_TRUE(set_socks(Socks5Server{"socks5://127.0.0.1:2", "u", "first-proxy-pw"}));
  ASSERT_TRUE(set_socks(Socks5Server{"socks5://127.0.0.1:2", "u", "second-proxy-pw"}));
  EXPECT_EQ(redacted("first-proxy-pw"), "<first-proxy-pw>");
  EXPECT_EQ(redacted("second-proxy-pw"), "<<redacted>>");
  ASSERT_TRUE(set_socks(std::nullopt));
  EXPECT_EQ(redacted("second-proxy-pw"), "<second-proxy-pw>");
  ASSERT_TRUE(set_permanent_password("first-password-1"));
  const std::string storage = get_permanent_password_storage().first;
  ASSERT_TRUE(set_permanent_password("second-password-2"));
  EXPECT_EQ(redacted(storage), "<" + storage + ">");
  EXPECT_EQ(redacted(get_permanent_password_storage().first), "<<redacted>>");
  log::add_redaction("1734400000");  // digits only: times and counters look the same
  EXPECT_EQ(log::redact("at 1734400000123"), "at 1734400000123");
}

}  // namespace
}  // namespace jvq_common::config::testing

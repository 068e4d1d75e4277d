#include "config/config_test_fixture.hpp"
#include "jvq_common/password_security.hpp"

namespace jvq_common::config::testing {
namespace {

namespace ps = password_security;

std::string redacted(const std::string& secret) { return log::redact("<" + secret + ">"); }

TEST_F(ConfigTest, SecretsTheStoreLoadsOrSetsNeverReachTheLog) {
  write("2", "unlock_pin = '48213'\n[socks]\nproxy = 'socks5://127.0.0.1:1'\npassword = 'loaded-proxy-pw'\n");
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

  std::vector<std::string> secrets{"48213", "loaded-proxy-pw", "correct-horse-9",
                                   get_permanent_password_storage().first, "97531",
                                   "chosen-proxy-pw", "preset-pass-1",
                                   ps::base64_encode(pair.secret_key.data(), pair.secret_key.size()),
                                   otp};
  for (const auto& s : secrets) {
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(redacted(s), "<<redacted>>") << s;
  }
  EXPECT_EQ(redacted(id), "<" + id + ">");  // the device ID stays readable in logs
  // A replaced one-time password is no secret any more.
  EXPECT_EQ(redacted(first_otp), "<" + first_otp + ">");
}

}  // namespace
}  // namespace jvq_common::config::testing

/*
 * Checks decoding, code generation and the acceptance window with one known secret.
 */
#include "app_core/totp.hpp"

#include <gtest/gtest.h>

namespace app_core {
namespace {

TEST(Totp, MatchesTheStandardsVectorAndOneStepEitherSide) {
  // RFC 6238's SHA-1 secret "12345678901234567890"; its 8-digit code at 59 s ends 287082.
  const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  auto key = base32_decode(secret);
  ASSERT_TRUE(key);
  EXPECT_EQ(totp_code(*key, 59 / 30), "287082");
  EXPECT_TRUE(totp_accepts(secret, "287082", 59));
  EXPECT_TRUE(totp_accepts(secret, "287082", 59 + 30));
  // 59 s lies in step 1; 89 s is step 2, which still accepts step 1, while 119 s is step 3 and
  // accepts only 2 to 4.
  EXPECT_FALSE(totp_accepts(secret, "287082", 59 + 60));
  EXPECT_FALSE(totp_accepts(secret, "28708", 59));
  EXPECT_FALSE(totp_accepts("not base32!", "287082", 59));
  EXPECT_FALSE(base32_decode("AB=C"));
}

}  // namespace
}  // namespace app_core

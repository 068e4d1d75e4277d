#include "jvq_common/base/base64.hpp"

#include <gtest/gtest.h>

namespace b64 = jvq_common::base64;

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

// RFC 4648, section 10, both ways.
TEST(Base64, PublishedVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(b64::encode(plain), encoded) << plain;
    auto decoded = b64::decode(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(text_of(*decoded), plain);
  }
}

// Every byte value, and the characters only the standard alphabet has.
TEST(Base64, AllBytesRoundTripInTheStandardAlphabet) {
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  const std::string text = b64::encode(all);
  EXPECT_EQ(text.size(), 344u);
  EXPECT_EQ(b64::decode(text), all);
  EXPECT_EQ(b64::encode(std::string_view("\xfb\xff\xbf", 3)), "+/+/");
}

TEST(Base64, RefusesAnythingButCanonicalPaddedText) {
  const std::string_view refused[] = {
      "Zg",        // padding missing
      "Zg=",       // padding short
      "Zm9v====",  // padding after a full group
      "Zh==",      // stray bits in the last digit
      "Zm9v\n",    // whitespace after
      " Zm9v",     // whitespace before
      "Zm 9v",     // whitespace inside
      "-_-_",      // the URL-safe alphabet
      "Zm=9",      // a digit after the padding
      "Zm9v!",     // a character of no alphabet
      std::string_view("Zm\0v", 4),
  };
  for (auto text : refused) EXPECT_FALSE(b64::decode(text)) << text;
}

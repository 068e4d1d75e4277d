#include "jvq_common/utf8.hpp"

#include <gtest/gtest.h>

using namespace jvq_common::utf8;
using Words = std::vector<std::string>;

TEST(Utf8, WhiteSpaceWordsAndTrim) {
  EXPECT_EQ(split_white_space("  alice\t console\xE2\x80\x83tty \xC2\xA0x"),
            (Words{"alice", "console", "tty", "x"}));
  EXPECT_EQ(split_white_space(" \xE3\x80\x80 "), Words{});
  EXPECT_EQ(split_white_space("a\xff b"), (Words{"a\xff", "b"}));  // invalid bytes stay in words
  EXPECT_EQ(trim_white_space("\xE2\x80\xA8 \tab c\r\n\xC2\x85"), "ab c");
  EXPECT_EQ(trim_white_space(" \xC2\xA0 "), "");
  EXPECT_FALSE(is_white_space(0x200B));  // zero-width space is no white space
  EXPECT_TRUE(is_white_space(0x2007));
}

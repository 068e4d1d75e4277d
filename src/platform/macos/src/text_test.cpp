#include "text.hpp"

#include <gtest/gtest.h>

using namespace macos::text;
using Words = std::vector<std::string>;

TEST(Text, WordsLinesAndCase) {
  EXPECT_EQ(split_whitespace("  alice\t console\xE2\x80\x83tty \xC2\xA0x"), (Words{"alice", "console", "tty", "x"}));
  EXPECT_EQ(split_whitespace(" \xE3\x80\x80 "), Words{});
  EXPECT_EQ(lines("a\r\nb\n\nc\r"), (Words{"a", "b", "", "c\r"}));
  EXPECT_EQ(utf8_lossy("a\xff" "b\xC3"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_TRUE(is_valid_utf8("Ünï €𝄞"));
  EXPECT_EQ(to_lower("QuILLON ÄÖÜ Ωmega"), "quillon äöü ωmega");
}

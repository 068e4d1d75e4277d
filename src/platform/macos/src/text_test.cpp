#include "text.hpp"

#include <gtest/gtest.h>

using namespace macos::text;
using Words = std::vector<std::string>;

TEST(Text, WordsLinesAndCase) {
  EXPECT_EQ(lines("a\r\nb\n\nc\r"), (Words{"a", "b", "", "c\r"}));
  EXPECT_EQ(to_lower("QuILLON ÄÖÜ Ωmega"), "quillon äöü ωmega");
}

#include "jvq_common/base/utf8.hpp"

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

// Validity at the edges of each sequence length: overlong forms, surrogates and code
// points above U+10FFFF are refused, alone and after a run of plain bytes.
TEST(Utf8, ValidityAtTheEdgesOfEachForm) {
  const std::pair<std::string, bool> cases[] = {
      {"\xc2\x80", true},
      {"\xdf\xbf", true},
      {"\xe0\xa0\x80", true},
      {"\xed\x9f\xbf", true},
      {"\xee\x80\x80", true},
      {"\xef\xbf\xbf", true},
      {"\xf0\x90\x80\x80", true},
      {"\xf4\x8f\xbf\xbf", true},
      {"\xc0\x80", false},
      {"\xc1\xbf", false},
      {"\xe0\x80\x80", false},
      {"\xe0\x9f\xbf", false},
      {"\xed\xa0\x80", false},
      {"\xed\xbf\xbf", false},
      {"\xf0\x80\x80\x80", false},
      {"\xf0\x8f\xbf\xbf", false},
      {"\xf4\x90\x80\x80", false},
      {"\xf5\x80\x80\x80", false},
      {"\x80", false},
      {"\xc2", false},
      {"\xe2\x82", false},
  };
  for (const auto& [s, valid] : cases) {
    EXPECT_EQ(is_valid(s), valid) << s;
    EXPECT_EQ(is_valid("plain run " + s + " end"), valid) << s;
  }
}

TEST(Utf8, LossyDecodingKeepsCutOffCharactersForLater) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    bool final;
    std::string out;
    std::size_t used;
  } cases[] = {
      {"plain text, longer than eight", false, "plain text, longer than eight", 29},
      {"a\xc3", false, "a", 1},  // the first byte of a two-byte character waits
      {"a\xc3", true, "a" + r, 2},
      {"\xc3\xa9", false, "\xc3\xa9", 2},
      {"a\xff"
       "b",
       false, "a" + r + "b", 3},
      {"\xe2\x82"
       "A",
       false, r + "A", 3},                    // one replacement for the broken prefix
      {"\xed\xa0\x80", false, r + r + r, 3},  // surrogates are not UTF-8
      {"x\xf0\x9f\x98", false, "x", 1},
      {"\xf0\x9f\x98", true, r, 3},
      {"\xf0\x9f\x98\x80", false, "\xf0\x9f\x98\x80", 4},
      {"\xc0\xaf", false, r + r, 2},  // overlong forms never wait
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(append_lossy(c.in, out, c.final), c.used) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
    if (c.final) {
      EXPECT_EQ(to_lossy(c.in), c.out);
    }
  }
  EXPECT_EQ(sequence_length("\xe2\x82\xac", 0), 3u);
  EXPECT_EQ(sequence_length("\xe2\x82", 0), 0u);
}

// The escapes of quoted text, as messages and log lines show it.
TEST(Utf8, QuotedEscapes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string_view("a\0b", 3), R"("a\0b")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xff"
       "a\xc3",
       R"("\xffa\xc3")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoted(in), out) << out;
}

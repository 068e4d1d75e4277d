#include "jvq_common/json/value.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace jvq_common::json {
namespace {

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Each fault keeps the reader's message and says where the reader stopped.
TEST(ParseValue, FaultsSayWhereTheReaderStopped) {
  struct Case {
    std::string text;
    std::string message;
    std::size_t offset;
  };
  const Case cases[] = {
      // The end of the text counts as one byte read.
      {"",
       "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal",
       1},
      {"[1, x]",
       "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error "
       "while parsing value - invalid literal; last read: '1, x'",
       5},
      {"[0, 1e400]", "[json.exception.out_of_range.406] number overflow parsing '1e400'", 9},
      {nested(128), "recursion limit exceeded", 128},
      // A bracket inside a string does not count as a level.
      {"[\"[\\\"\", " + nested(127) + "]", "recursion limit exceeded", 135},
  };
  for (const auto& c : cases) {
    auto r = parse_value(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    const auto* fault = r.error().detail_as<ParseFault>();
    ASSERT_NE(fault, nullptr) << c.text;
    EXPECT_EQ(fault->offset, c.offset) << c.text;
  }
  EXPECT_EQ(parse_value(" " + nested(127) + "\n")->dump(), nested(127));
}

}  // namespace
}  // namespace jvq_common::json

namespace jvq_common::json {
namespace {

// Keys in byte order, no white space, invalid UTF-8 as U+FFFD: the command line's output.
TEST(DumpCompact, SortedKeysAndReplacedBytes) {
  nlohmann::json value = {{"b", {1, 2.5, nullptr}}, {"a", "x\xff"}, {"B", true}};
  EXPECT_EQ(dump_compact(value), "{\"B\":true,\"a\":\"x\xef\xbf\xbd\",\"b\":[1,2.5,null]}");
}

}  // namespace
}  // namespace jvq_common::json

#include "jvq_common/json/reader.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "jvq_common/base/utf8.hpp"
#include "jvq_common/json/writer.hpp"

namespace jvq_common::json {
namespace {

// Two callers' rules over the same grammar: a terse one for texts checked before they are
// read, and one that checks strings itself and names the place of each fault.
std::string_view terse_text(Fault f) {
  switch (f) {
    case Fault::LiteralEof:
    case Fault::LiteralMismatch:
      return "expected value";
    case Fault::StringEof:
      return "EOF while parsing a string";
    case Fault::InvalidUtf8:
      return "invalid unicode code point";
    case Fault::InvalidNumber:
      return "invalid number";
    case Fault::ExpectedCommaOrBracket:
      return "expected `,` or `]`";
    case Fault::RecursionLimit:
      return "recursion limit exceeded";
    case Fault::KeyEof:
      return "key must be a string";
    default:
      return "other fault";
  }
}

std::string_view placed_text(Fault f) {
  switch (f) {
    case Fault::LiteralEof:
      return "EOF while parsing a value";
    case Fault::LiteralMismatch:
      return "expected ident";
    case Fault::KeyEof:
      return "EOF while parsing a value";
    default:
      return terse_text(f);
  }
}

constexpr Rules TERSE{.max_depth = 2, .escape_needs_four = true, .text = terse_text};
constexpr Rules PLACED{.max_depth = 3,
                       .positions = true,
                       .check_utf8 = true,
                       .leading_zero_fails = true,
                       .underflow_fails = true,
                       .text = placed_text};

// Reads one value of any shape and returns the fault's message, or "ok" and the rest.
std::string read_one(std::string_view text, const Rules& rules) {
  Stream s(text, rules);
  auto v = s.buffer_value();
  if (!v) return v.error().message;
  return s.at_end() ? "ok" : "ok, more follows";
}

TEST(JsonRules, EachCallerWordsAndPlacesTheSameFaultItsOwnWay) {
  struct Case {
    std::string_view text, terse, placed;
  };
  const Case cases[] = {
      {"tru", "expected value", "EOF while parsing a value at line 1 column 3"},
      {"[trux]", "expected value", "expected ident at line 1 column 5"},
      {"\"abc", "EOF while parsing a string", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12x", "EOF while parsing a string", "other fault at line 1 column 6"},
      {"\"\\u12", "EOF while parsing a string", "EOF while parsing a string at line 1 column 5"},
      {"[1\n 2]", "expected `,` or `]`", "expected `,` or `]` at line 2 column 2"},
      {"{\"a\":1,", "key must be a string", "EOF while parsing a value at line 1 column 7"},
      // The terse caller checked the whole text before; the other one checks each string.
      {"\"a\xff\"", "ok", "invalid unicode code point at line 1 column 3"},
      {"\"\xc3\xa9\"", "ok", "ok"},
      // Past a long plain ASCII run the first bad byte is still the one named, also one
      // that cuts a sequence short before the closing quote or an escape.
      {"\"abcdefghijklmnopqrstuvwxyz0123456789\xc3\xa9\xe2\x82\xac ok\"", "ok", "ok"},
      {"\"abcdefghijklmnopqrstuvwxyz0123456789\xc3\xa9\xff\"", "ok", "invalid unicode code point at line 1 column 40"},
      {"\"abcdefghijklmnopqrstuvwxyz0123456789\xc3\"", "ok", "invalid unicode code point at line 1 column 38"},
      {"\"ab\\n\xc3\xa9\xc3\\n\"", "ok", "invalid unicode code point at line 1 column 8"},
      // A zero and a digit: one number and more text, or a fault.
      {"01", "ok, more follows", "invalid number at line 1 column 2"},
      // Nesting: two levels for the terse caller, three for the other.
      {"[[1]]", "ok", "ok"},
      {"[[[1]]]", "recursion limit exceeded", "ok"},
      {"[[[[1]]]]", "recursion limit exceeded", "recursion limit exceeded at line 1 column 4"},
      // A number that would read as zero: taken as zero, or a fault; the smallest double
      // is no such number.
      {"[1e-400]", "ok", "other fault at line 1 column 7"},
      {"-2e-324", "ok", "other fault at line 1 column 7"},
      {"2.5e-324", "ok", "ok"},
      {"0e-400", "ok", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_one(c.text, TERSE), c.terse) << c.text;
    EXPECT_EQ(read_one(c.text, PLACED), c.placed) << c.text;
  }
}

TEST(JsonRules, SteppingOverCountsDepthOnlyWhenAsked) {
  std::string deep = std::string(50, '[') + std::string(50, ']');
  Stream uncounted(deep, TERSE);
  EXPECT_TRUE(uncounted.skip_value());
  Stream counted(deep, TERSE);
  auto r = counted.skip_value(/*count_depth=*/true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
}

TEST(JsonWriter, WritesWhatTheReaderReadsBack) {
  const std::string_view strings[] = {"plain", "a\"b\\c\n\t\x01\x1f", "\xc3\xa9\xf0\x9f\x98\x80",
                                      std::string_view("\0x", 2), "0123456789abcdef\"0123456789"};
  for (auto s : strings) {
    Writer w;
    w.string(s);
    Stream r(w.text(), PLACED);
    std::string scratch;
    auto back = r.read_str(scratch);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(r.at_end());
  }
  std::string appended = "x";
  append_escaped(appended, "q\"");
  EXPECT_EQ(appended, R"(x"q\"")");
}

// Reals keep a fraction part, so a reader that wants a real takes them back as one and
// an integer written elsewhere stays distinguishable.
TEST(JsonWriter, RealsReadBackAsRealsWithTheirValue) {
  const struct {
    double v;
    std::string_view text;
  } cases[] = {{1280, "1280.0"},  {720.5, "720.5"},  {-30, "-30.0"},       {0, "0.0"},
               {0.1, "0.1"},      {1e-7, "1e-7"},    {6480.25, "6480.25"}, {1e20, "1e20"},
               {123456789012.0, "123456789012.0"}};
  for (const auto& c : cases) {
    Writer w;
    w.real(c.v);
    EXPECT_EQ(w.text(), c.text);
    Stream r(w.text(), PLACED);
    auto back = r.read_number();
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->cls, Number::Class::Real) << c.text;
    EXPECT_EQ(back->d, c.v) << c.text;
  }
  Writer w;
  w.real(std::numeric_limits<double>::quiet_NaN());
  w.raw(',');
  w.real(std::numeric_limits<double>::infinity());
  EXPECT_EQ(w.text(), "null,null");
}

// The escaper scans blocks of 16 and 8 bytes: every byte that needs an escape (and a byte
// above 0x7f, which needs none) at every place within and across those blocks, in texts of
// every length up to three blocks, against one byte at a time.
TEST(JsonWriter, EscapesEachByteWhereverItStands) {
  auto one_by_one = [](std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
      static constexpr char kHex[] = "0123456789abcdef";
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    return out + "\"";
  };
  const char specials[] = {'"',  '\\', '\n',   '\x00', '\x1f', '\x01',
                           '\t', ' ',  '\x7f', '\x80', '\xff'};
  for (std::size_t len = 0; len <= 48; ++len)
    for (std::size_t at = 0; at < len; ++at)
      for (char c : specials) {
        std::string s(len, 'a');
        s[at] = c;
        if (at + 9 < len) s[at + 9] = '"';  // a second one in the same or the next block
        std::string out = "x";
        append_escaped(out, s);
        ASSERT_EQ(out, "x" + one_by_one(s)) << "length " << len << ", byte " << at;
      }
}

// Plain ASCII text is written without a separate UTF-8 check: a byte above 0x7f (part of a
// character, or invalid and so replaced) or one needing an escape, wherever it stands in
// the blocks the scan reads, gives what checking and escaping the whole text gives.
TEST(JsonWriter, StringsWithAByteBeyondAsciiAnywhere) {
  const std::string_view inserts[] = {"\xc3\xa9", "\xff", "\xe2\x82", "\"", "\x7f"};
  for (std::size_t len = 1; len <= 48; ++len)
    for (std::size_t at = 0; at < len; ++at)
      for (auto ins : inserts) {
        std::string s(len, 'a');
        s.replace(at, 1, ins);
        std::string expected;
        append_escaped(expected, utf8::is_valid(s) ? s : utf8::to_lossy(s));
        Writer w;
        w.raw('[');
        w.string(s);
        ASSERT_EQ(w.text(), "[" + expected) << "length " << len << ", byte " << at;
      }
}

}  // namespace
}  // namespace jvq_common::json

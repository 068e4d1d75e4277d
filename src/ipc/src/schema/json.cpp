#include "schema/json.hpp"

#include "jvq_common/json/value.hpp"

namespace ipc::json {

namespace {

using jvq_common::json::Fault;

std::string_view fault_text(Fault f) {
  switch (f) {
    case Fault::EofValue:
      return "EOF while parsing a value";
    case Fault::ExpectedValue:
      return "expected value";
    case Fault::LiteralEof:
      return "expected value";
    case Fault::LiteralMismatch:
      return "expected value";
    case Fault::NotNumber:
      return "invalid type: expected a number";
    case Fault::NumberEof:
      return "EOF while parsing a number";
    case Fault::InvalidNumber:
      return "invalid number";
    case Fault::NumberCutShort:
      return "invalid number";
    case Fault::NumberOutOfRange:
      return "number out of range";
    case Fault::NotString:
      return "invalid type: expected a string";
    case Fault::StringEof:
      return "EOF while parsing a string";
    case Fault::ControlCharacter:
      return "control character in string";
    case Fault::InvalidUtf8:
      return "frame is not valid UTF-8";
    case Fault::InvalidEscape:
      return "invalid escape";
    case Fault::LoneSurrogate:
      return "lone surrogate in string";
    case Fault::SurrogateEnd:
      return "lone surrogate in string";
    case Fault::NotNull:
      return "invalid type: expected null";
    case Fault::NotBool:
      return "invalid type: expected a boolean";
    case Fault::NotArray:
      return "invalid type: expected an array";
    case Fault::ListEof:
      return "EOF while parsing a list";
    case Fault::ExpectedCommaOrBracket:
      return "expected `,` or `]`";
    case Fault::TrailingComma:
      return "trailing comma";
    case Fault::NotObject:
      return "invalid type: expected an object";
    case Fault::ObjectEof:
      return "EOF while parsing an object";
    case Fault::ExpectedCommaOrBrace:
      return "expected `,` or `}`";
    case Fault::KeyEof:
      return "key must be a string";
    case Fault::KeyNotString:
      return "key must be a string";
    case Fault::ColonEof:
      return "expected `:`";
    case Fault::ExpectedColon:
      return "expected `:`";
    case Fault::SkipEof:
      return "EOF while parsing a value";
    case Fault::SkipExpectedComma:
      return "expected `,`";
    case Fault::RecursionLimit:
      return "recursion limit exceeded";
  }
  return "invalid JSON";
}

constexpr jvq_common::json::Rules kRules{
    .max_depth = jvq_common::json::kMaxDepth,
    .positions = false,
    .check_utf8 = false,  // decode_ipc_data checks the whole frame first
    .leading_zero_fails = false,
    .escape_needs_four = true,
    .text = fault_text,
};

}  // namespace

const jvq_common::json::Rules& rules() { return kRules; }

}  // namespace ipc::json

/*
 * Turns an SctpError into text, either a readable message or a debug form naming the code. Both
 * switches handle the codes that carry data (value_ or text_) themselves and send the rest to a
 * table expanded from the CHANSCTP_ERRORS list, so a new plain code needs no case here.
 */
#include "chansctp/error.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "jvq_common/base/utf8.hpp"

namespace chansctp {
namespace {

struct Entry {
  std::string_view name;
  std::string_view message;
};

// The list is expanded once, with #name supplying the text that debug() prints.
constexpr std::array kEntries = {
#define CHANSCTP_ERROR_ENTRY(name, msg) Entry{#name, msg},
    CHANSCTP_ERRORS(CHANSCTP_ERROR_ENTRY)
#undef CHANSCTP_ERROR_ENTRY
};

// Relies on the enumerators counting up from zero in list order.
const Entry& entry(SctpError::Code c) { return kEntries[static_cast<std::size_t>(c)]; }

}  // namespace

std::string SctpError::message() const {
  switch (code_) {
    case Code::ErrParamTypeUnhandled:
      return fmt::format("unhandled ParamType `{}`", value_);
    case Code::ErrShortBuffer:
      return fmt::format("Short buffer (size: {}) to be filled", value_);
    case Code::Other:
      return text_;
    default:
      return std::string(entry(code_).message);
  }
}

std::string SctpError::debug() const {
  switch (code_) {
    case Code::ErrParamTypeUnhandled:
      return fmt::format("ErrParamTypeUnhandled {{ typ: {} }}", value_);
    case Code::ErrShortBuffer:
      return fmt::format("ErrShortBuffer {{ size: {} }}", value_);
    case Code::Other:
      return "Other(" + jvq_common::utf8::quoted(text_) + ")";
    default:
      return std::string(entry(code_).name);
  }
}

}  // namespace chansctp

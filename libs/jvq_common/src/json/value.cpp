#include "jvq_common/json/value.hpp"

#include <nlohmann/json.hpp>

namespace jvq_common::json {

namespace {

struct TooDeep {};

// Accepts every value, so the reader stops only at a fault of its own, and keeps where.
struct FaultLocator : nlohmann::json_sax<nlohmann::json> {
  std::size_t offset = 0;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) override {
    offset = position;
    return false;
  }
};

// The byte just past the bracket that opens the refused level. The text before it parsed,
// so its strings are well formed up to there.
std::size_t deep_bracket_end(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

std::unexpected<Error> fault_at(std::string message, std::size_t offset) {
  Error error(std::move(message));
  error.detail = ParseFault{offset};
  return std::unexpected(std::move(error));
}

}  // namespace

Result<nlohmann::json> parse_value(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  // `depth` counts the containers already open, so the outermost one is at 0.
  auto bounded = [](int depth, Event event, nlohmann::json&) {
    if ((event == Event::array_start || event == Event::object_start) && depth >= kMaxDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, bounded);
  } catch (const TooDeep&) {
    return fault_at("recursion limit exceeded", deep_bracket_end(text));
  } catch (const nlohmann::json::exception& e) {
    // Only a failed parse is located again: the reader's exceptions do not all say where.
    FaultLocator locator;
    nlohmann::json::sax_parse(text, &locator);
    return fault_at(e.what(), locator.offset);
  }
}

std::string_view without_reader_prefix(std::string_view message) {
  if (message.starts_with("[json.exception.")) {
    auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return message;
}

std::string dump_compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace jvq_common::json

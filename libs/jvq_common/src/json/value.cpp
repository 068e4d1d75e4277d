#include "jvq_common/json/value.hpp"

#include <nlohmann/json.hpp>

namespace jvq_common::json {

namespace {

struct TooDeep {};

}  // namespace

Result<nlohmann::json> parse_value(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  // `depth` counts the containers already open, so the outermost one is at 0.
  auto bounded = [](int depth, Event event, nlohmann::json&) {
    if ((event == Event::array_start || event == Event::object_start) && depth >= MAX_DEPTH)
      throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, bounded);
  } catch (const TooDeep&) {
    return fail("recursion limit exceeded");
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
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

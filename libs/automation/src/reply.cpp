#include "automation/reply.hpp"

#include "json/reader.hpp"
#include "json/record_io.hpp"

namespace automation {

namespace {

void read_reply(json::Reader& r, Reply& out) {
  static constexpr json::FieldSpec kFields[] = {{"result", true, true}, {"error", true, true}};
  json::read_struct(r, "Reply", kFields, [&](std::size_t i) {
    if (i == 0) {
      // The strict reader has checked the whole value; the general parser only builds it.
      auto value = nlohmann::json::parse(r.read_raw_value(), nullptr, false);
      if (value.is_discarded()) r.fail_at_last("invalid result value");
      if (value.is_null())
        out.result.reset();
      else
        out.result = std::move(value);
      return;
    }
    if (r.read_null())
      out.error.reset();
    else
      out.error = r.read_string("a string");
  });
}

}  // namespace

jvq_common::Result<Reply> parse_reply(std::string_view text) {
  return json::read_record<Reply>(text, json::Reader::Origin::Text, read_reply);
}

}  // namespace automation

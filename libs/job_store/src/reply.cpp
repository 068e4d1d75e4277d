#include "job_store/reply.hpp"

#include "json/reader.hpp"
#include "json/record_io.hpp"

namespace job_store {

namespace {

void read_result(json::Reader& r, Reply& out) {
  // The strict reader has checked the whole value; the general parser only builds it.
  auto value = nlohmann::json::parse(r.read_raw_value(), nullptr, false);
  if (value.is_discarded()) r.fail_at_last("invalid result value");
  if (value.is_null())
    out.result.reset();
  else
    out.result = std::move(value);
}

void read_reply(json::Reader& r, Reply& out) {
  static constexpr json::Field<Reply> kFields[] = {
      {{"result", true, true}, read_result}, json::member<&Reply::error>("error", true, true)};
  json::read_fields(r, "Reply", kFields, out);
}

}  // namespace

jvq_common::Result<Reply> parse_reply(std::string_view text) {
  return json::read_record<Reply>(text, json::Reader::Origin::Text, read_reply);
}

}  // namespace job_store

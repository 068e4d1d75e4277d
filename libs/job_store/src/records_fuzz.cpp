// Every record that reads from some text must write back to a text that reads as the
// same record; no input may crash a reader.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "job_store/job_records.hpp"
#include "job_store/records.hpp"

namespace {

template <class T, class Parse, class Write>
void round_trip(std::string_view text, Parse parse, Write write) {
  auto first = parse(text);
  if (!first) return;
  auto written = write(*first);
  if (!written) std::abort();  // whatever was read must be writable
  auto second = parse(*written);
  if (!second || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace job_store;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip<GrantInfo>(text, parse_grant_info, [](const auto& v) { return to_json(v); });
  round_trip<Credential>(text, parse_credential, [](const auto& v) { return to_json(v); });
  round_trip<Pairing>(text, parse_pairing, [](const auto& v) { return to_json(v); });
  round_trip<CommandSpec>(text, parse_command_spec, [](const auto& v) { return to_json(v); });
  round_trip<Saved>(text, parse_saved_job, [](const auto& v) { return saved_job_to_json(v); });
  round_trip<Event>(text, parse_event,
                    [](const auto& v) { return Result<std::string>(event_to_json(v)); });
  auto scopes = parse_scope_set(text);
  if (scopes && *parse_scope_set(to_json(*scopes)) != *scopes) std::abort();

  auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded()) {
    (void)command_spec_from_json(value);
    (void)credential_from_json(value);
    (void)pairing_from_json(value);
    (void)scope_set_from_json(value);
  }
  return 0;
}

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "automation_client/client.hpp"
#include "automation_client/credentials.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/codec/automation_packet.hpp"

namespace automation_client {
namespace stdfs = std::filesystem;
using jvq_common::fail;
using nlohmann::json;

namespace {

constexpr const char* kPairingName = "Quillon MCP";

json pairing_request_params() {
  // "name" before "scopes", and the scopes in the order the user is asked for them.
  json scopes = json::array({"exec", "files_read", "files_write", "screenshot", "input"});
  json params = json::object();
  params["name"] = kPairingName;
  params["scopes"] = std::move(scopes);
  return params;
}

[[nodiscard]] Result<void> remove_pending(const stdfs::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return fail("remove " + path.string() + ": " + std::strerror(errno));
  return {};
}

const json* result_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// A pending pairing that the device approved meanwhile becomes the connection's grant;
// a poll the device cannot answer drops the pending file so a new pairing is asked for.
boost::asio::awaitable<Result<void>> collect_pending_pairing(AutomationConnection& c,
                                                             const stdfs::path& pending) {
  struct stat st {};
  if (::stat(pending.c_str(), &st) != 0) co_return Result<void>{};
  auto pairing_id = jvq_common::fs::read_file(pending, 1u << 20, jvq_common::fs::FollowLink::Yes);
  if (!pairing_id) co_return std::unexpected(pairing_id.error());
  json params = json::object();
  params["pairing_id"] = *pairing_id;
  auto polled = co_await exchange_automation_request(c, "pair.poll", std::move(params));
  if (!polled) co_return remove_pending(pending);
  const json* state = result_member(polled->result, "state");
  if (!state || !state->is_string() || state->get<std::string>() != "approved")
    co_return fail("pairing " + *pairing_id + " is awaiting approval in AI / MCP settings on " +
                   c.device_id);
  json credential_value;
  if (polled->result.is_object())
    if (auto it = polled->result.find("credential"); it != polled->result.end())
      credential_value = std::move(*it);
  auto credential = job_store::credential_from_json(credential_value);
  job_store::wipe_credential_secret(credential_value);
  if (!credential) co_return std::unexpected(credential.error());
  if (auto stored = store_credential(c.device_id, *credential); !stored) co_return stored;
  c.grant = std::move(*credential);
  co_return remove_pending(pending);
}

boost::asio::awaitable<Result<void>> request_pairing(AutomationConnection& c,
                                                     const stdfs::path& pending) {
  auto requested =
      co_await exchange_automation_request(c, "pair.request", pairing_request_params());
  if (!requested) co_return std::unexpected(requested.error());
  const json* id = result_member(requested->result, "pairing_id");
  if (!id || !id->is_string()) co_return fail("pairing ID is missing");
  const std::string pairing_id = id->get<std::string>();
  if (auto written = write_controller_file(pending, pairing_id); !written) co_return written;
  co_return fail("pairing " + pairing_id + " requires approval in AI / MCP settings on " +
                 c.device_id + "; no operation has been executed");
}

}  // namespace

boost::asio::awaitable<Result<CallResult>> automation_call(AutomationConnection& c,
                                                           std::string method,
                                                           nlohmann::json params,
                                                           std::vector<std::uint8_t> raw) {
  if (jvq_common::automation_method_needs_auth(method) && !c.grant) {
    auto pending = pending_pairing_path(c.device_id);
    if (!pending) co_return std::unexpected(pending.error());
    if (auto collected = co_await collect_pending_pairing(c, *pending); !collected)
      co_return std::unexpected(collected.error());
    if (!c.grant) {
      auto paired = co_await request_pairing(c, *pending);
      co_return std::unexpected(paired.error());
    }
  }
  auto r =
      co_await exchange_automation_request(c, std::move(method), std::move(params), std::move(raw));
  if (r || is_rejected(r.error())) co_return r;
  co_return std::unexpected(transport_error(r.error().message));
}

json scopes_to_json(const std::vector<job_store::Scope>& scopes) {
  json out = json::array();
  for (auto s : scopes) out.push_back(std::string(job_store::scope_name(s)));
  return out;
}

std::string request_key_or_uuid(const std::optional<std::string>& key) {
  if (key) return *key;
  return jvq_common::Uuid::new_v4().to_string();
}

bool map_contains_key(const json& object, std::string_view key) {
  return object.is_object() && object.find(key) != object.end();
}

json json_string_value(std::string_view text) { return json(std::string(text)); }

std::optional<std::uint64_t> parse_decimal_u64(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace automation_client

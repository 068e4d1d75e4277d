#include "automation_client/account.hpp"

#include <boost/beast/http/status.hpp>

#include <algorithm>

#include "automation_host/json_util.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "rendezvous_api/api.hpp"
#include "rendezvous_api/http_client.hpp"

namespace automation_client {
using jvq_common::fail;
using nlohmann::json;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kSignIn = "sign in to Quillon first";

std::string api_server() {
  return rendezvous_api::get_api_server_from(
      rendezvous_api::get_cached_option("api-server"),
      rendezvous_api::get_cached_option("custom-rendezvous-server"));
}

// A fresh client with the HTTP client's own defaults, bounded as a whole.
boost::asio::awaitable<rendezvous_api::ApiHttpClient> account_client() {
  auto client = co_await rendezvous_api::api_http_client(jvq_common::TlsType::PortableTls, false);
  client.set_timeout_ms(kAccountRequestMs);
  co_return client;
}

// A request to the account server that got no answer at all: the server named, the
// transport's own words after it; a connection that could not be made.
std::unexpected<jvq_common::Error> account_server_unreachable(const std::string& base,
                                                              const jvq_common::Error& error) {
  return std::unexpected(jvq_common::connect_failed(
      error.kind, "the account server " + base + " is not reachable (" + error.message + ")"));
}

// The request's failure as the caller shows it.
std::unexpected<jvq_common::Error> request_failure(const std::string& base,
                                                   const rendezvous_api::ApiHttpClient::Outcome& out) {
  if (!out.head_received && out.retryable) return account_server_unreachable(base, out.response.error());
  return std::unexpected(out.response.error());
}

[[nodiscard]] Result<json> parse_body(const std::string& body) {
  return automation_host::detail::parse_json(body);
}

const json* text_member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? &*it : nullptr;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

json device_record(const json& element) {
  json out = json::object();
  if (!element.is_object()) return out;
  for (const char* key :
       {"id", "hostname", "alias", "name", "note", "platform", "version", "online"})
    if (auto it = element.find(key); it != element.end()) out[key] = *it;
  auto info = element.find("info");
  if (info == element.end() || !info->is_object()) return out;
  const std::pair<const char*, const char*> filled[] = {{"hostname", "device_name"},
                                                        {"platform", "os"},
                                                        {"version", "version"},
                                                        {"username", "username"}};
  for (const auto& [target, source] : filled)
    if (!out.contains(target))
      if (const json* v = text_member(*info, source)) out[target] = *v;
  return out;
}

}  // namespace

std::string http_status_text(long status) {
  namespace http = boost::beast::http;
  const auto s = http::int_to_status(static_cast<unsigned>(status));
  std::string reason =
      s == http::status::unknown ? "<unknown status code>" : std::string(http::obsolete_reason(s));
  return std::to_string(status) + " " + reason;
}

void record_login_error(LoginErrorSlot& slot, std::string_view message) {
  std::lock_guard lk(slot.mu);
  slot.text = "Automation login: " + std::string(message);
}

boost::asio::awaitable<Result<json>> request_automation_ticket(std::string path, json body,
                                                               std::string access_token) {
  const std::string base = api_server();
  const std::string url = base + path;
  auto client = co_await account_client();
  Headers headers{{"Content-Type", "application/json"},
                  {"Authorization", "Bearer " + access_token}};
  auto out = co_await client.post(url, std::move(headers),
                                  body.dump(-1, ' ', false, json::error_handler_t::replace));
  if (!out.response) co_return request_failure(base, out);
  const long status = out.response->status;
  if (status < 200 || status > 299)
    co_return fail("automation account authentication failed (HTTP " + http_status_text(status) +
                   "); the account server must support scoped automation tickets");
  co_return parse_body(out.response->body);
}

boost::asio::awaitable<bool> send_automation_login(
    std::string peer_id, std::function<jvq_common::msg::PeerMessage()> build_login,
    jvq_common::ConnStream& stream, LoginErrorSlot& slot) {
  auto failed = [&](std::string_view message) {
    record_login_error(slot, message);
    return false;
  };
  const std::string token = jvq_common::config::get(jvq_common::config::local_keys::kAccessToken);
  if (token.empty()) co_return failed(kSignIn);
  json body = json::object();
  body["id"] = peer_id;
  auto reply =
      co_await request_automation_ticket("/api/vqk/automation-ticket", std::move(body), token);
  if (!reply) co_return failed(reply.error().message);
  const json* purpose = text_member(*reply, "purpose");
  const json* controller = text_member(*reply, "controller");
  if (!purpose || *purpose != "automation" || !controller ||
      controller->get<std::string>() != jvq_common::config::get_id())
    co_return failed("automation ticket does not belong to this signed-in controller");
  const json* ticket = text_member(*reply, "ticket");
  if (!ticket || ticket->get<std::string>().empty())
    co_return failed("automation account ticket missing");
  auto login = build_login();
  if (login.has_peer_login()) {
    auto& request = login.mutable_peer_login();
    request.automation_login = true;
    request.automation_ticket = ticket->get<std::string>();
  }
  if (auto sent = co_await jvq_common::stream_send_msg(stream, login); !sent)
    co_return failed(sent.error().message);
  co_return true;
}

boost::asio::awaitable<Result<json>> fetch_account_devices() {
  const std::string base = api_server();
  const std::string token = jvq_common::config::get(jvq_common::config::local_keys::kAccessToken);
  if (token.empty()) co_return fail(std::string(kSignIn));
  auto client = co_await account_client();
  Headers headers{{"Authorization", "Bearer " + token}};
  auto out = co_await client.get(base + "/api/peers?pageSize=1000&current=1", std::move(headers));
  if (!out.response) co_return request_failure(base, out);
  const long status = out.response->status;
  if (status < 200 || status > 299)
    co_return fail("device list request failed: " + http_status_text(status));
  auto reply = parse_body(out.response->body);
  if (!reply) co_return std::unexpected(reply.error());
  const json* list = nullptr;
  if (reply->is_array())
    list = &*reply;
  else if (reply->is_object())
    if (auto it = reply->find("data"); it != reply->end() && it->is_array()) list = &*it;
  if (!list) co_return fail("device list has no data");
  json data = json::array();
  for (const auto& element : *list) data.push_back(device_record(element));
  co_return json{{"data", std::move(data)}};
}

bool device_matches_text(const json& record, std::string_view text) {
  if (!record.is_object()) return false;
  for (const char* key : {"hostname", "alias", "name", "note", "username"})
    if (const json* v = text_member(record, key);
        v && ascii_iequal(v->get_ref<const std::string&>(), text))
      return true;
  return false;
}

boost::asio::awaitable<Result<std::string>> find_account_device(std::string text) {
  if (!text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    co_return text;
  auto devices = co_await fetch_account_devices();
  if (!devices) co_return std::unexpected(devices.error());
  auto data = devices->find("data");
  if (data == devices->end() || !data->is_array()) co_return fail("device list has no data");
  std::vector<const json*> matches;
  for (const auto& record : *data)
    if (device_matches_text(record, text)) matches.push_back(&record);
  if (matches.size() != 1)
    co_return fail("device name matched " + std::to_string(matches.size()) +
                   " devices; use its stable device ID");
  const json* id = text_member(*matches.front(), "id");
  if (!id) co_return fail("device ID is missing");
  co_return id->get<std::string>();
}

}  // namespace automation_client

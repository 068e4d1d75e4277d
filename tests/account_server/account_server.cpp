#include "account_server/account_server.hpp"

#include <sodium.h>

#include <cstdio>

namespace quillon_testing {
using nlohmann::json;

std::string account_ticket(const std::string& key, const std::string& device,
                           const std::string& controller) {
  const std::string data = device + "\n" + controller;
  unsigned char mac[crypto_auth_hmacsha256_BYTES];
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()),
                                data.size());
  crypto_auth_hmacsha256_final(&st, mac);
  std::string hex;
  char buf[3];
  for (unsigned int i = 0; i < sizeof mac; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", mac[i]);
    hex += buf;
  }
  return "ticket." + device + "." + controller + "." + hex;
}

AccountServer::AccountServer(AccountServerOptions options) : options_(std::move(options)) {
  auto tls = options_.tls;
  server_ = std::make_unique<ApiServer>([this](const ApiRequest& r) { return answer(r); }, tls,
                                        options_.port);
}

void AccountServer::set_ticket_mode(AccountServerOptions::Ticket mode) {
  std::lock_guard lk(mu_);
  options_.ticket = mode;
}

void AccountServer::set_devices(AccountServerOptions::Devices form, json devices) {
  std::lock_guard lk(mu_);
  options_.devices_form = form;
  options_.devices = std::move(devices);
}

ApiReply AccountServer::answer(const ApiRequest& request) {
  using Ticket = AccountServerOptions::Ticket;
  using Devices = AccountServerOptions::Devices;
  std::lock_guard lk(mu_);
  const bool signed_in = request.header("Authorization") == "Bearer " + options_.access_token;
  if (request.method == "POST" && request.target == "/api/vqk/automation-ticket") {
    if (!signed_in || options_.ticket == Ticket::Unauthorized)
      return ApiReply{401, R"({"error":"unauthorized"})", {}};
    auto body = json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string())
      return ApiReply{400, "{}", {}};
    const std::string device = body["id"];
    const std::string controller = options_.ticket == Ticket::OtherController
                                       ? options_.controller_id + "9"
                                       : options_.controller_id;
    json reply{{"purpose", options_.ticket == Ticket::WrongPurpose ? "Automation" : "automation"},
               {"controller", controller},
               {"ticket", options_.ticket == Ticket::Empty
                              ? ""
                              : account_ticket(options_.ticket_key, device, controller)},
               {"expires_ms", 0}};
    return ApiReply{200, reply.dump(), {{"Content-Type", "application/json"}}};
  }
  if (request.method == "GET" && request.target == "/api/peers?pageSize=1000&current=1") {
    if (!signed_in || options_.devices_form == Devices::Unauthorized)
      return ApiReply{401, "{}", {}};
    json reply = options_.devices_form == Devices::BareArray ? options_.devices
                 : options_.devices_form == Devices::NoList
                     ? json{{"total", 0}}
                     : json{{"data", options_.devices}, {"total", 1}};
    return ApiReply{200, reply.dump(), {{"Content-Type", "application/json"}}};
  }
  return ApiReply{404, "{}", {}};
}

}  // namespace quillon_testing

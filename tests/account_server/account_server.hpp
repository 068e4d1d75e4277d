#pragma once
// The account server for tests, on the loopback API server (HTTPS with the test
// certificate): it issues scoped automation tickets to a signed-in controller and lists
// the account's devices, and misbehaves on request. A ticket names its device and
// controller and carries a keyed digest of both, so a device double holding the same
// key accepts only the tickets this server issued for it.
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api_server/api_server.hpp"

namespace quillon_testing {

struct AccountServerOptions {
  enum class Ticket { Normal, WrongPurpose, OtherController, Empty, Unauthorized };
  enum class Devices { Data, BareArray, NoList, Unauthorized };
  std::string access_token = "account-token";
  std::string controller_id = "111222333";
  std::string ticket_key = "account-double-ticket-key";
  Ticket ticket = Ticket::Normal;
  Devices devices_form = Devices::Data;
  nlohmann::json devices = nlohmann::json::array();
  std::optional<ApiServer::Tls> tls;  // none: plain HTTP
  unsigned short port = 0;            // 0: a free one
};

// The ticket the server issues for `device` and `controller` under `key`.
std::string account_ticket(const std::string& key, const std::string& device,
                           const std::string& controller);

class AccountServer {
 public:
  explicit AccountServer(AccountServerOptions options);
  std::string url(const std::string& host = "127.0.0.1") const { return server_->url(host); }
  std::vector<ApiRequest> requests() const { return server_->requests(); }
  // Changes take effect from the next request.
  void set_ticket_mode(AccountServerOptions::Ticket mode);
  void set_devices(AccountServerOptions::Devices form, nlohmann::json devices);

 private:
  ApiReply answer(const ApiRequest& request);

  std::mutex mu_;
  AccountServerOptions options_;
  std::unique_ptr<ApiServer> server_;
};

}  // namespace quillon_testing

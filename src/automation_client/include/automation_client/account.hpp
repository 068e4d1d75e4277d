#pragma once
// The controller's requests to the account server, with the signed-in user's access
// token: the scoped automation ticket that the device's login step presents, and the
// account's device list with the lookup of a device by ID or name. They go straight to
// the API server (never through the rendezvous server), each bounded by 8 seconds.
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "jvq_common/transport/stream.hpp"

namespace automation_client {

using jvq_common::Result;

inline constexpr std::uint64_t kAccountRequestMs = 8000;

// The login step's failure, shared with the connection attempt that waits for it.
struct LoginErrorSlot {
  std::mutex mu;
  std::optional<std::string> text;
};

// Stores "Automation login: " + message.
void record_login_error(LoginErrorSlot& slot, std::string_view message);

// POSTs `body` to the API server at `path`; the parsed JSON answer of a 2xx status.
boost::asio::awaitable<Result<nlohmann::json>> request_automation_ticket(std::string path,
                                                                         nlohmann::json body,
                                                                         std::string access_token);

// Answers the device's login prompt: a ticket for `peer_id` from the account server,
// checked to be an automation ticket of this signed-in controller, put into the login
// request that `build_login` makes, sent on `stream`. False with the reason in `slot`.
boost::asio::awaitable<bool> send_automation_login(
    std::string peer_id, std::function<jvq_common::msg::PeerMessage()> build_login,
    jvq_common::ConnStream& stream, LoginErrorSlot& slot);

// {"data": [device records]}: id, hostname, alias, name, note, platform, version,
// online copied as they come; hostname, platform, version and username filled from
// "info" texts where missing.
boost::asio::awaitable<Result<nlohmann::json>> fetch_account_devices();

// A text of ASCII digits is the ID itself (no request); any other is looked up by name.
boost::asio::awaitable<Result<std::string>> find_account_device(std::string text);

// Whether the record's hostname, alias, name, note or username equals `text`, ASCII
// letters compared without case.
bool device_matches_text(const nlohmann::json& record, std::string_view text);

// "401 Unauthorized", or the number and "<unknown status code>".
std::string http_status_text(long status);

}  // namespace automation_client

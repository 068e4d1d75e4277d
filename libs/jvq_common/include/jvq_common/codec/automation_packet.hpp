#pragma once
// The automation packet carried in PeerMessage field 34: building a request and
// recognising its reply. The grant, the request counter, the request tag and the
// waiting loop belong to the automation client.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "jvq_common/base/error.hpp"
#include "jvq_common/msg/peer_message.hpp"

namespace jvq_common {

struct AutomationLimits {
  static constexpr std::size_t kRequestRaw = 0x20000;    // raw request bytes
  static constexpr std::size_t kRequestJson = 0x200000;  // request JSON text
  static constexpr std::size_t kReplyJson = 0x200000;    // reply JSON text
  static constexpr std::size_t kReplyRaw = 0x2000000;    // raw reply bytes
};

struct AutomationRequestBody {
  std::string json;                  // {"method":...,"params":...}, compact
  std::vector<std::uint8_t> packet;  // 8-byte big-endian JSON length, JSON, raw bytes
};

// The request JSON text and packet. Fails with "automation packet exceeds its size
// limit" past the limits, and when the method or parameters are not valid UTF-8.
[[nodiscard]] Result<AutomationRequestBody> build_automation_request(
    std::string_view method, const nlohmann::json& params, std::span<const std::uint8_t> raw);

// Whether requests of this method carry an authentication text ("challenge" and the
// "pair." methods do not).
bool automation_method_needs_auth(std::string_view method);

// {"grant_id":...,"counter":...,"tag":[32 numbers]}
std::string automation_auth_json(std::string_view grant_id, std::uint64_t counter,
                                 std::span<const std::uint8_t, 32> tag);

// A fresh version-4 UUID in lower-case hyphenated text.
std::string new_request_id();

msg::PeerMessage automation_request_message(std::string request_id, AutomationRequestBody body,
                                            std::string auth);

struct AutomationReply {
  std::string json;     // the Reply object text
  pb::SharedBytes raw;  // raw reply bytes, possibly empty
};

// For a message received while `request_id` is awaited: nothing when it is not that
// request's reply (another member, not a reply, another id); otherwise the reply, or
// "automation response exceeds its size limit".
std::optional<Result<AutomationReply>> match_automation_reply(const msg::PeerMessage& m,
                                                              std::string_view request_id);

// The peer's reason when `m` is a session control that closes the session.
std::optional<std::string> session_close_reason(const msg::PeerMessage& m);

}  // namespace jvq_common

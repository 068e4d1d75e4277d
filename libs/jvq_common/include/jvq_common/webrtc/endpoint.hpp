#pragma once
// The endpoint text that carries one session description (offer or answer) to the other
// side as a single line: "webrtc://" + Base64 of a compact JSON object with the SDP (its
// candidate lines removed: candidates travel on their own) and the description's type.
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace jvq_common::webrtc {

inline constexpr std::string_view kEndpointPrefix = "webrtc://";

enum class SdpType : std::uint8_t { Unspecified, Offer, Pranswer, Answer, Rollback };
// "offer", "pranswer", "answer", "rollback", or "Unspecified".
std::string_view sdp_type_text(SdpType t);

struct SessionDescription {
  SdpType type = SdpType::Unspecified;
  std::string sdp;
  bool operator==(const SessionDescription&) const = default;
};

// Fails only when the SDP is not valid UTF-8.
[[nodiscard]] Result<std::string> webrtc_endpoint_encode(const SessionDescription& description,
                                                         bool relay_only);
// The JSON text carried by an endpoint text ("" for "webrtc://" alone).
[[nodiscard]] Result<std::string> webrtc_endpoint_decode(std::string_view text);
// A description from its JSON text: an object with "type" and "sdp" (other members
// ignored) or the array [type, sdp]. Each member is required once; the type is one of the
// five names exactly; nesting deeper than 128 levels is refused. Syntax errors carry the
// reader's line and column.
[[nodiscard]] Result<SessionDescription> parse_session_description(std::string_view json);
// The value of the first "fingerprint" attribute: the session level's, else that of the
// first "application" section that has one with a value. A description whose session
// and section values differ is refused (check_fingerprints_agree).
[[nodiscard]] Result<std::string> sdp_fingerprint(std::string_view sdp);

}  // namespace jvq_common::webrtc

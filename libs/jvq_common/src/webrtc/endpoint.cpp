#include "jvq_common/webrtc/endpoint.hpp"

#include <nlohmann/json.hpp>

#include "jvq_common/password_security.hpp"
#include "jvq_common/utf8.hpp"
#include "jvq_common/webrtc/sdp.hpp"

namespace jvq_common::webrtc {
namespace {

// The SDP without candidate lines, every line ended by CR LF.
std::string without_candidates(std::string_view sdp) {
  std::string out;
  out.reserve(sdp.size() + 64);
  while (!sdp.empty()) {
    auto lf = sdp.find('\n');
    auto line = sdp.substr(0, lf);
    sdp = lf == std::string_view::npos ? std::string_view() : sdp.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("a=candidate:") || line.starts_with("a=end-of-candidates")) continue;
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

}  // namespace

std::string_view sdp_type_text(SdpType t) {
  switch (t) {
    case SdpType::Offer: return "offer";
    case SdpType::Pranswer: return "pranswer";
    case SdpType::Answer: return "answer";
    case SdpType::Rollback: return "rollback";
    case SdpType::Unspecified: break;
  }
  return "Unspecified";
}

Result<std::string> webrtc_endpoint_encode(const SessionDescription& d, bool relay_only) {
  if (!utf8::is_valid(d.sdp)) return fail(ErrorKind::InvalidInput, "WebRTC description is not valid UTF-8");
  // An object keeps its keys in byte order, as the endpoint text wants them.
  nlohmann::json doc = nlohmann::json::object();
  if (!relay_only) doc["ice_policy"] = "all";
  doc["sdp"] = without_candidates(d.sdp);
  doc["type"] = std::string(sdp_type_text(d.type));
  const auto text = doc.dump();
  return std::string(ENDPOINT_PREFIX) +
         password_security::base64_encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

Result<std::string> webrtc_endpoint_decode(std::string_view text) {
  if (text.size() < ENDPOINT_PREFIX.size() || !text.starts_with(ENDPOINT_PREFIX))
    return fail(ErrorKind::InvalidInput, "Invalid WebRTC endpoint format");
  auto payload = text.substr(ENDPOINT_PREFIX.size());
  if (payload.empty()) return std::string();
  auto bytes = password_security::base64_decode(payload);
  if (!bytes) return fail(ErrorKind::InvalidInput, "Failed to decode Base64 SDP");
  std::string json(bytes->begin(), bytes->end());
  if (!utf8::is_valid(json)) return fail(ErrorKind::InvalidInput, "Failed to convert decoded bytes to UTF-8");
  return json;
}

Result<std::string> sdp_fingerprint(std::string_view text) {
  auto sdp = parse_sdp(text);
  if (!sdp) return std::unexpected(sdp.error());
  // A session-level attribute without a value ends the search there; an application
  // section's valueless one only skips that section.
  if (auto* a = sdp->attribute("fingerprint")) {
    if (a->value) return *a->value;
  }
  for (const auto& m : sdp->media) {
    if (m.media != "application") continue;
    if (auto* a = m.attribute("fingerprint"); a && a->value) return *a->value;
  }
  return fail(ErrorKind::InvalidData, "SDP fingerprint attribute not found");
}

}  // namespace jvq_common::webrtc

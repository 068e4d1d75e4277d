#include "jvq_common/webrtc/endpoint.hpp"

#include <nlohmann/json.hpp>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/json/value.hpp"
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

struct Refused {
  std::string message;
};

constexpr int kMaxNesting = 128;

std::optional<SdpType> sdp_type_from(std::string_view t) {
  for (auto type : {SdpType::Offer, SdpType::Pranswer, SdpType::Answer, SdpType::Rollback,
                    SdpType::Unspecified})
    if (sdp_type_text(type) == t) return type;
  return std::nullopt;
}

}  // namespace

std::string_view sdp_type_text(SdpType t) {
  switch (t) {
    case SdpType::Offer:
      return "offer";
    case SdpType::Pranswer:
      return "pranswer";
    case SdpType::Answer:
      return "answer";
    case SdpType::Rollback:
      return "rollback";
    case SdpType::Unspecified:
      break;
  }
  return "Unspecified";
}

Result<std::string> webrtc_endpoint_encode(const SessionDescription& d, bool relay_only) {
  if (!utf8::is_valid(d.sdp))
    return fail(ErrorKind::InvalidInput, "WebRTC description is not valid UTF-8");
  // An object keeps its keys in byte order, as the endpoint text wants them.
  nlohmann::json doc = nlohmann::json::object();
  if (!relay_only) doc["ice_policy"] = "all";
  doc["sdp"] = without_candidates(d.sdp);
  doc["type"] = std::string(sdp_type_text(d.type));
  const auto text = doc.dump();
  return std::string(kEndpointPrefix) + jvq_common::base64::encode(text);
}

Result<std::string> webrtc_endpoint_decode(std::string_view text) {
  if (text.size() < kEndpointPrefix.size() || !text.starts_with(kEndpointPrefix))
    return fail(ErrorKind::InvalidInput, "Invalid WebRTC endpoint format");
  auto payload = text.substr(kEndpointPrefix.size());
  if (payload.empty()) return std::string();
  auto bytes = jvq_common::base64::decode(payload);
  if (!bytes) return fail(ErrorKind::InvalidInput, "Failed to decode Base64 SDP");
  std::string json(bytes->begin(), bytes->end());
  if (!utf8::is_valid(json))
    return fail(ErrorKind::InvalidInput, "Failed to convert decoded bytes to UTF-8");
  return json;
}

Result<SessionDescription> parse_session_description(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  bool seen_type = false, seen_sdp = false;
  // `depth` counts the containers already open, the outermost at 0.
  auto watch = [&](int depth, Event event, nlohmann::json& value) {
    if ((event == Event::array_start || event == Event::object_start) && depth >= kMaxNesting)
      throw Refused{"recursion limit exceeded"};
    if (event == Event::key && depth == 1 && value.is_string()) {
      const auto& key = value.get_ref<const std::string&>();
      bool* seen = key == "type" ? &seen_type : key == "sdp" ? &seen_sdp : nullptr;
      if (seen && std::exchange(*seen, true)) throw Refused{"duplicate member \"" + key + "\""};
    }
    return true;
  };
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text, watch);
  } catch (const Refused& r) {
    return fail(ErrorKind::InvalidData, r.message);
  } catch (const nlohmann::json::exception& e) {
    return fail(ErrorKind::InvalidData, std::string(json::without_reader_prefix(e.what())));
  }
  const nlohmann::json *type = nullptr, *sdp = nullptr;
  if (doc.is_object()) {
    if (auto t = doc.find("type"); t != doc.end()) type = &*t;
    if (auto s = doc.find("sdp"); s != doc.end()) sdp = &*s;
    if (!type) return fail(ErrorKind::InvalidData, "missing member \"type\"");
    if (!sdp) return fail(ErrorKind::InvalidData, "missing member \"sdp\"");
  } else if (doc.is_array() && doc.size() == 2) {
    type = &doc[0];
    sdp = &doc[1];
  } else {
    return fail(ErrorKind::InvalidData,
                "expected an object with \"type\" and \"sdp\" or an array of the two");
  }
  if (!type->is_string()) return fail(ErrorKind::InvalidData, "\"type\" is not a string");
  if (!sdp->is_string()) return fail(ErrorKind::InvalidData, "\"sdp\" is not a string");
  auto t = sdp_type_from(type->get_ref<const std::string&>());
  if (!t)
    return fail(ErrorKind::InvalidData,
                "unknown description type \"" + type->get<std::string>() + "\"");
  return SessionDescription{*t, sdp->get<std::string>()};
}

Result<std::string> sdp_fingerprint(std::string_view text) {
  auto sdp = parse_sdp(text);
  if (!sdp) return std::unexpected(sdp.error());
  if (auto agree = check_fingerprints_agree(*sdp); !agree) return std::unexpected(agree.error());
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

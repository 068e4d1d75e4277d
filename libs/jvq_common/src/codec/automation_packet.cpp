#include "jvq_common/codec/automation_packet.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <nlohmann/json.hpp>

namespace jvq_common {

Result<AutomationRequestBody> build_automation_request(std::string_view method,
                                                       const nlohmann::json& params,
                                                       std::span<const std::uint8_t> raw) {
  AutomationRequestBody out;
  try {
    out.json =
        "{\"method\":" + nlohmann::json(method).dump() + ",\"params\":" + params.dump() + "}";
  } catch (const nlohmann::json::exception&) {
    return fail("automation request is not valid UTF-8");
  }
  if (raw.size() > AutomationLimits::kRequestRaw ||
      out.json.size() > AutomationLimits::kRequestJson) {
    return fail("automation packet exceeds its size limit");
  }
  std::uint64_t n = out.json.size();
  out.packet.reserve(8 + out.json.size() + raw.size());
  for (int i = 7; i >= 0; --i) out.packet.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.packet.insert(out.packet.end(), out.json.begin(), out.json.end());
  out.packet.insert(out.packet.end(), raw.begin(), raw.end());
  return out;
}

bool automation_method_needs_auth(std::string_view method) {
  return method != "challenge" && !method.starts_with("pair.");
}

std::string automation_auth_json(std::string_view grant_id, std::uint64_t counter,
                                 std::span<const std::uint8_t, 32> tag) {
  std::string out =
      "{\"grant_id\":" +
      nlohmann::json(grant_id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
      ",\"counter\":" + std::to_string(counter) + ",\"tag\":[";
  for (std::size_t i = 0; i < tag.size(); ++i) {
    if (i) out.push_back(',');
    out += std::to_string(tag[i]);
  }
  out += "]}";
  return out;
}

std::string new_request_id() {
  if (sodium_init() < 0) std::abort();  // no random source: nothing can be secured
  std::array<std::uint8_t, 16> b;
  randombytes_buf(b.data(), b.size());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
      b[15]);
}

msg::PeerMessage automation_request_message(std::string request_id, AutomationRequestBody body,
                                            std::string auth) {
  msg::PeerMessage m;
  auto& p = m.mutable_automation_packet();
  p.request_id = std::move(request_id);
  p.json = std::move(body.json);
  // The raw part alone: the length prefix and the document are only the tag's input.
  const std::size_t prefix = 8 + p.json.size();
  if (body.packet.size() > prefix)
    p.packet = pb::SharedBytes::copy_of(std::span<const std::uint8_t>(body.packet).subspan(prefix));
  p.auth = std::move(auth);
  return m;
}

std::optional<Result<AutomationReply>> match_automation_reply(const msg::PeerMessage& m,
                                                              std::string_view request_id) {
  const msg::AutomationPacket* p = m.automation_packet();
  if (!p || !p->is_reply || p->request_id != request_id) return std::nullopt;
  if (p->json.size() > AutomationLimits::kReplyJson ||
      p->packet.size() > AutomationLimits::kReplyRaw) {
    return Result<AutomationReply>(fail("automation response exceeds its size limit"));
  }
  return Result<AutomationReply>(AutomationReply{p->json, p->packet});
}

std::optional<std::string> session_close_reason(const msg::PeerMessage& m) {
  const msg::SessionControl* c = m.session_control();
  if (!c || !c->close_reason()) return std::nullopt;
  return *c->close_reason();
}

}  // namespace jvq_common

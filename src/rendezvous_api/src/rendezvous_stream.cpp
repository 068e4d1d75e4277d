#include "rendezvous_api/rendezvous_stream.hpp"

#include <sodium.h>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/codec/pb/wire.hpp"
#include "jvq_common/codec/peer_key_exchange.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/transport/message_stream.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "log_target.hpp"
#include "signed_data.hpp"

namespace rendezvous_api {

namespace {

using jvq_common::fail;
using jvq_common::Frame;

// Bit 7 of the box key's last byte announces signed parameters.
constexpr std::uint8_t kSignedParamsMark = 0x80;

struct ParamsMessage {
  jvq_common::pb::SharedBytes public_key;
  std::uint32_t version = 0;
  jvq_common::pb::UnknownFields unknown_fields;

  bool merge_from(jvq_common::pb::Reader& r) {
    std::uint32_t tag;
    while (r.next_tag(tag)) {
      bool ok = false;
      switch (tag) {
        case (1 << 3) | 2:
          ok = r.read_bytes(public_key);
          break;
        case (2 << 3) | 0:
          ok = r.read_uint32(version);
          break;
        default:
          ok = r.read_unknown(tag, unknown_fields);
          break;
      }
      if (!ok) return false;
    }
    return !r.failed();
  }
};

std::span<const std::uint8_t> frame_bytes(const jvq_common::ByteBuf& b) {
  return {b.data(), b.size()};
}

}  // namespace

std::string_view builtin_rendezvous_key() { return QUILLON_RENDEZVOUS_SERVER_KEY; }

std::string get_rendezvous_key() {
  std::string key = jvq_common::config::get(jvq_common::config::keys::kKey);
  if (key.empty()) key = std::string(builtin_rendezvous_key());
  return key;
}

Result<std::array<std::uint8_t, 32>> their_public_key_from_bytes(
    std::span<const std::uint8_t> signed_bytes) {
  if (signed_bytes.size() != 32) return fail("Wrong their public length in key exchange");
  std::array<std::uint8_t, 32> out;
  std::copy(signed_bytes.begin(), signed_bytes.end(), out.begin());
  return out;
}

std::optional<KeyExchangeParams> parse_signed_key_params(
    std::optional<std::span<const std::uint8_t>> signed_bytes) {
  if (!signed_bytes || signed_bytes->size() < kKeyExchangeParamsLabel.size()) return std::nullopt;
  auto label = signed_bytes->first(kKeyExchangeParamsLabel.size());
  if (!std::equal(label.begin(), label.end(), kKeyExchangeParamsLabel.begin(),
                  kKeyExchangeParamsLabel.end(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
    return std::nullopt;
  auto m =
      jvq_common::pb::decode<ParamsMessage>(signed_bytes->subspan(kKeyExchangeParamsLabel.size()));
  if (!m) return std::nullopt;
  return KeyExchangeParams{m->public_key.to_vector(), m->version};
}

asio::awaitable<Result<bool>> secure_key_exchange(ConnStream& stream, std::string server_key_text,
                                                  bool log_success, KeyExchangeLimits limits) {
  auto server_key = jvq_common::base64::decode(server_key_text);
  if (!server_key || server_key->size() != crypto_sign_PUBLICKEYBYTES)
    co_return fail("Handshake failed: invalid public key from rendezvous server");

  Result<Frame> frame = co_await jvq_common::stream_next_pre_key(
      stream, jvq_common::deadline_after_ms(limits.receive_ms));
  if (!frame && frame.error().kind == jvq_common::ErrorKind::TimedOut)
    co_return std::unexpected(frame.error());
  // Anything but a key exchange means the server does not secure this connection.
  if (!frame || !*frame) co_return false;
  auto first = jvq_common::rendezvous_message_parse(frame_bytes(**frame));
  if (!first || !first->key_exchange()) co_return false;
  const auto& kx = *first->key_exchange();

  if (kx.keys.size() != 1) co_return fail("Handshake failed: invalid key exchange message");
  auto opened = detail::open_signed(kx.keys[0].span(), *server_key);
  if (!opened) co_return fail("Signature mismatch in key exchange");
  auto their_pk = their_public_key_from_bytes(*opened);
  if (!their_pk) co_return std::unexpected(their_pk.error());

  if (((*their_pk)[31] & kSignedParamsMark) != 0 || !kx.signed_params.empty()) {
    auto params_bytes = detail::open_signed(kx.signed_params.span(), *server_key);
    std::optional<KeyExchangeParams> params;
    if (params_bytes)
      params = parse_signed_key_params(std::span<const std::uint8_t>(*params_bytes));
    if (!params) co_return fail("Missing or invalid signed key exchange parameters");
    if (!std::equal(params->public_key.begin(), params->public_key.end(), their_pk->begin(),
                    their_pk->end()) ||
        params->version != kx.version)
      co_return fail("Key exchange version or public key does not match its signature");
  }

  auto sealed = jvq_common::seal_session_key(*their_pk);
  if (!sealed) co_return std::unexpected(sealed.error());
  const std::uint32_t version = kx.version != 0 ? 1 : 0;

  RendezvousMessage answer;
  auto& reply = answer.mutable_key_exchange();
  reply.keys.push_back(jvq_common::pb::SharedBytes::copy_of(sealed->public_key));
  reply.keys.push_back(jvq_common::pb::SharedBytes::copy_of(sealed->sealed));
  reply.version = version;
  // The session key stays in `sealed`, which wipes it when this frame ends unused.
  auto sent = co_await jvq_common::timeout_after_ms(limits.send_ms,
                                                    jvq_common::stream_send_msg(stream, answer));
  if (!sent) co_return std::unexpected(sent.error());

  jvq_common::KeyTranscript transcript{{sealed->public_key.begin(), sealed->public_key.end()},
                                       {their_pk->begin(), their_pk->end()},
                                       kx.version,
                                       version};
  auto installed = jvq_common::set_key_for_version(stream, sealed->key.array(), true, transcript);
  if (!installed) co_return std::unexpected(installed.error());
  if (log_success) JVQ_INFO(kTarget, "Connection secured");
  co_return true;
}

asio::awaitable<std::optional<RendezvousMessage>> next_rendezvous_message(
    ConnStream& stream, std::optional<std::uint64_t> timeout_ms) {
  const std::uint64_t ms = timeout_ms.value_or(kRendezvousTimeoutMs);
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<Frame> frame =
        co_await jvq_common::stream_next_budgeted(stream, jvq_common::deadline_after_ms(ms));
    if (!frame || !*frame) co_return std::nullopt;
    auto m = jvq_common::rendezvous_message_parse(frame_bytes(**frame));
    if (!m) co_return std::nullopt;
    if (!m->key_exchange()) co_return std::move(*m);
  }
  co_return std::nullopt;
}

}  // namespace rendezvous_api

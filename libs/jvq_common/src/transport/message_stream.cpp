#include "jvq_common/transport/message_stream.hpp"

#include <algorithm>

#include "jvq_common/base/log.hpp"

namespace jvq_common {

asio::awaitable<Result<void>> stream_send_msg(ConnStream& s, const PeerMessage& m) {
  // Encoded straight into the connection's frame buffer: the caller awaits the send, so
  // the message outlives the write.
  const std::size_t size = m.compute_size();
  co_return co_await stream_send_written(s, size, [&m](std::uint8_t* out) { m.write_to(out); });
}

asio::awaitable<Result<void>> stream_send_msg(ConnStream& s, const RendezvousMessage& m) {
  auto bytes = rendezvous_message_to_bytes(m);
  co_return co_await stream_send_bytes(s, bytes);
}

pb::SharedBytes share_frame(ByteBuf&& frame) {
  auto [storage, offset] = std::move(frame).release();
  if (offset >= storage.size()) return {};
  auto owner = std::make_shared<const ByteBuf::Storage>(std::move(storage));
  const std::uint8_t* p = owner->data() + offset;
  std::size_t n = owner->size() - offset;
  return pb::SharedBytes(std::move(owner), p, n);
}

asio::awaitable<Result<std::optional<PeerMessage>>> next_peer_message(
    ConnStream& s, std::optional<std::chrono::steady_clock::time_point> deadline) {
  // No co_await inside ?: : g++ 12 destroys such temporaries twice.
  Result<Frame> frame = fail("no frame");
  if (deadline) {
    frame = co_await stream_next_budgeted(s, *deadline);
  } else {
    frame = co_await stream_poll_next(s);
  }
  if (!frame) co_return std::unexpected(frame.error());
  if (!*frame) co_return std::optional<PeerMessage>();
  auto m = peer_message_parse(share_frame(std::move(**frame)));
  if (!m) {
    Error e = std::move(m.error());
    e.detail = UnreadablePeerMessage{};
    co_return std::unexpected(std::move(e));
  }
  co_return std::optional<PeerMessage>(std::move(*m));
}

asio::awaitable<void> echo_delay_probe(ConnStream& s, const msg::DelayProbe& probe) {
  auto echo = delay_probe_echo(probe);
  if (!echo) co_return;
  auto sent = co_await stream_send_msg(s, *echo);
  if (!sent)
    JVQ_DEBUG("jvq_common::message_stream", "delay probe echo failed: {}", sent.error().message);
}

asio::awaitable<Result<Frame>> stream_next_pre_key(ConnStream& s,
                                                   std::chrono::steady_clock::time_point deadline) {
  const std::size_t own = s.max_frame_len();
  s.set_max_frame_len(std::min(own, kPreKeyMaxFrameLen));
  Result<Frame> frame = co_await stream_next_budgeted(s, deadline);
  s.set_max_frame_len(own);
  co_return frame;
}

asio::awaitable<Result<void>> send_key_reply(ConnStream& s, PeerKeyReply& reply) {
  auto sent = co_await stream_send_msg(s, reply.reply);
  if (!sent) {
    reply.key.wipe();
    co_return sent;
  }
  KeyTranscript t{{reply.public_key.begin(), reply.public_key.end()},
                  reply.peer_exchange_key,
                  reply.offered_version,
                  reply.version};
  co_return set_key_for_version(s, reply.key.array(), true, t);
}

}  // namespace jvq_common

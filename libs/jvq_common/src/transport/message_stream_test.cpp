#include "jvq_common/transport/message_stream.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "testing/asio_run.hpp"
#include "testing/stream_pair.hpp"

namespace jvq_common {
namespace {

using quillon_testing::run_async;

// A client stream and the accepted server side, both framed, over loopback.
class MessagePair : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pair = quillon_testing::connect_loopback_pair(io_, acceptor_);
    ASSERT_TRUE(pair) << pair.error().message;
    client_.emplace(std::move(pair->client));
    server_.emplace(quillon_testing::framed(std::move(pair->server)));
  }
  template <class M>
  void send(ConnStream& s, const M& m) {
    auto r = run_async(io_, stream_send_msg(s, m));
    ASSERT_TRUE(r) << r.error().message;
  }
  Result<std::optional<PeerMessage>> next(ConnStream& s) {
    return run_async(io_, next_peer_message(s));
  }
  void echo(const msg::DelayProbe& p) {
    run_async(io_, [](ConnStream& s, msg::DelayProbe p) -> asio::awaitable<bool> {
      co_await echo_delay_probe(s, p);
      co_return true;
    }(*client_, p));
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_};
  std::optional<ConnStream> client_, server_;
};

TEST_F(MessagePair, FileBlockArrivesWithoutACopy) {
  PeerMessage m;
  auto& block = m.mutable_file_reply().mutable_block();
  block.id = 1;
  block.data = pb::SharedBytes(std::vector<std::uint8_t>(100000, 7));
  send(*server_, m);
  auto got = next(*client_);
  ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
  EXPECT_EQ(**got, m);
  // Shared with the received frame: the data's owner holds more than the data.
  const auto& data = (*got)->file_reply()->block()->data;
  auto* frame = static_cast<const ByteBuf::Storage*>(data.owner().get());
  ASSERT_NE(frame, nullptr);
  EXPECT_GT(frame->size(), data.size());

  RendezvousMessage rv;
  rv.mutable_test_nat_request().serial = 3;
  send(*client_, rv);
  auto raw = run_async(io_, stream_poll_next(*server_));
  ASSERT_TRUE(raw && *raw);
  auto parsed = rendezvous_message_parse((*raw)->span());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->test_nat_request()->serial, 3);
}

TEST_F(MessagePair, EndOfStreamDeadlineAndMalformedFrame) {
  auto late = run_async(io_, next_peer_message(*client_, std::chrono::steady_clock::now()));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "deadline has elapsed");

  std::vector<std::uint8_t> bad = {0x4A, 0x04, 0x0A, 0x02, 0xC3, 0x28};
  ASSERT_TRUE(run_async(io_, stream_send_bytes(*server_, bad)));
  EXPECT_FALSE(next(*client_));

  server_.reset();
  auto end = next(*client_);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

// Callers tell a frame that came but is no message from a failed receive by the mark.
TEST_F(MessagePair, OnlyAFrameThatDoesNotParseIsMarkedUnreadable) {
  auto marked = [](const Result<std::optional<PeerMessage>>& r) {
    return !r && r.error().detail_as<UnreadablePeerMessage>() != nullptr;
  };
  auto late = run_async(io_, next_peer_message(*client_, std::chrono::steady_clock::now()));
  ASSERT_FALSE(late);
  EXPECT_FALSE(marked(late));

  std::vector<std::uint8_t> bad = {0x4A, 0x04, 0x0A, 0x02, 0xC3, 0x28};
  ASSERT_TRUE(run_async(io_, stream_send_bytes(*server_, bad)));
  auto unreadable = next(*client_);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(marked(unreadable)) << unreadable.error().message;

  client_->set_max_frame_len(8);
  ASSERT_TRUE(run_async(io_, stream_send_bytes(*server_, std::vector<std::uint8_t>(64, 0))));
  auto oversized = next(*client_);
  ASSERT_FALSE(oversized);
  EXPECT_FALSE(marked(oversized)) << oversized.error().message;
}

TEST_F(MessagePair, KeyExchangeThenEncryptedProbeAndEcho) {
  ASSERT_GE(sodium_init(), 0);
  std::array<std::uint8_t, 32> sign_pk, box_pk, box_sk;
  std::array<std::uint8_t, 64> sign_sk;
  crypto_sign_keypair(sign_pk.data(), sign_sk.data());
  crypto_box_keypair(box_pk.data(), box_sk.data());

  // The device opens with its signed identity.
  msg::IdentityPayload id;
  id.id = "123456";
  id.exchange_key = pb::SharedBytes::copy_of(box_pk);
  id.key_exchange_version = 1;
  auto body = pb::encode(id);
  std::vector<std::uint8_t> signed_payload(body.size() + 64);
  crypto_sign(signed_payload.data(), nullptr, body.data(), body.size(), sign_sk.data());
  PeerMessage hello;
  hello.mutable_signed_identity().signed_payload = pb::SharedBytes(std::move(signed_payload));
  send(*server_, hello);

  // The client verifies it, answers and switches to encryption.
  auto first = run_async(io_, stream_poll_next(*client_));
  ASSERT_TRUE(first && *first);
  auto reply = answer_peer_identity((*first)->span(), {"123456", sign_pk, false, {}});
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_TRUE(run_async(io_, send_key_reply(*client_, *reply)));
  ASSERT_TRUE(client_->stream_key()->has_value());

  // The device opens the sealed key and installs the same keys from its side.
  auto answer = next(*server_);
  ASSERT_TRUE(answer && *answer);
  const msg::SessionKeyReply* r = (*answer)->session_key_reply();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->key_exchange_version, 1u);
  Key32 key;
  std::array<std::uint8_t, 24> nonce{};
  ASSERT_EQ(crypto_box_open_easy(key.data(), r->sealed_key.data(), r->sealed_key.size(),
                                 nonce.data(), r->ephemeral_key.data(), box_sk.data()),
            0);
  KeyTranscript t{r->ephemeral_key.to_vector(), {box_pk.begin(), box_pk.end()}, 1, 1};
  ASSERT_TRUE(set_key_for_version(*server_, key, false, t));

  msg::DelayProbe probe;
  probe.stamp = 42;
  probe.value_4 = 4;
  PeerMessage pm;
  pm.set_delay_probe(probe);
  send(*server_, pm);
  auto got = next(*client_);
  ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
  echo(*(*got)->delay_probe());
  auto echoed = next(*server_);
  ASSERT_TRUE(echoed && *echoed);
  EXPECT_EQ(*(*echoed)->delay_probe(), probe);

  probe.no_echo = true;
  echo(probe);  // sends nothing
  auto quiet = run_async(io_, next_peer_message(*server_, std::chrono::steady_clock::now() +
                                                              std::chrono::milliseconds(200)));
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error().message, "deadline has elapsed");
}

}  // namespace
}  // namespace jvq_common

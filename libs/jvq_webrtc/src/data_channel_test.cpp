/*
 * Exercises data channels between a client set and a server set joined by the Channels fixture.
 * The tests follow a channel from open() on one side to accept() on the other, pass messages both
 * ways, and check identifier parity, closing and the rejection of a stream without an OPEN.
 * Coroutines started in a test make progress inside run_until(), which stops at a condition or a
 * time limit.
 */
#include "jvq_webrtc/data_channel.hpp"

#include <gtest/gtest.h>

#include "test_pair.hpp"

namespace jvq_webrtc {
namespace {

using namespace test_support;
using jvq_common::webrtc::DcepChannelType;
using jvq_common::webrtc::DcepReliability;

TEST(DataChannel, OpenedChannelsArriveWithTheirLabelAndDelivery) {
  Channels t;
  ASSERT_TRUE(t.client_set && t.server_set);
  auto boot = t.open(t.client_set, {"bootstrap", {}, 0, ""});
  auto media = t.open(t.client_set, {"media", {DcepReliability::Rexmit, true}, 0, ""});
  ASSERT_TRUE(boot && media);
  EXPECT_EQ(boot->id(), 0);
  EXPECT_EQ(media->id(), 2);  // the DTLS client's identifiers are even

  auto first = t.accept(t.server_set);
  auto second = t.accept(t.server_set);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->label(), "bootstrap");
  EXPECT_EQ(first->type(), (DcepChannelType{DcepReliability::Reliable, false}));
  EXPECT_EQ(second->label(), "media");
  EXPECT_EQ(second->type(), (DcepChannelType{DcepReliability::Rexmit, true}));

  // From a single byte to a message far larger than a usual network packet, which has to be split
  // and put together again.
  for (std::size_t size : {std::size_t{1}, std::size_t{1160}, std::size_t{60001}}) {
    Bytes m(size);
    // The value depends on position and size, so lost, swapped or stale pieces show up: with size
    // 1160 the first bytes are 136, 149, 162.
    for (std::size_t i = 0; i < size; ++i) m[i] = static_cast<std::uint8_t>(i * 13 + size);
    EXPECT_EQ(t.pass(boot, first, m), m) << size;
    EXPECT_EQ(t.pass(first, boot, m), m) << size;
  }
  // An empty message reads as 0 bytes.
  EXPECT_EQ(t.pass(boot, first, {}), Bytes{});
}

// Each set starts at its own first identifier, so "a" gets an even one and "b" an odd one although
// neither side knows of the other's choice.
TEST(DataChannel, BothEndsOpenAtOnceWithoutAClash) {
  Channels t;
  ASSERT_TRUE(t.client_set && t.server_set);
  auto mine = t.open(t.client_set, {"a", {}, 0, ""});
  auto theirs = t.open(t.server_set, {"b", {}, 0, "proto"});
  ASSERT_TRUE(mine && theirs);
  EXPECT_EQ(mine->id() % 2, 0);
  EXPECT_EQ(theirs->id() % 2, 1);
  auto at_server = t.accept(t.server_set);
  auto at_client = t.accept(t.client_set);
  ASSERT_TRUE(at_server && at_client);
  EXPECT_EQ(at_server->label(), "a");
  EXPECT_EQ(at_client->label(), "b");
  EXPECT_EQ(at_client->protocol(), "proto");
  EXPECT_EQ(t.pass(theirs, at_client, Bytes{7, 8}), (Bytes{7, 8}));
}

TEST(DataChannel, CloseEndsThePeersReads) {
  Channels t;
  ASSERT_TRUE(t.client_set && t.server_set);
  auto ch = t.open(t.client_set, {"x", {}, 0, ""});
  auto peer = t.accept(t.server_set);
  ASSERT_TRUE(ch && peer);
  // Stays empty until the read has returned, which tells a read still waiting from one that ended
  // with 0.
  std::optional<Result<std::size_t>> r;
  auto go = [&]() -> asio::awaitable<void> {
    co_await ch->close();
    Bytes buf(100);
    r = co_await peer->read(buf);
  };
  asio::co_spawn(t.io, go(), asio::detached);
  t.run_until([&] { return r.has_value(); }, std::chrono::seconds(5));
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, 0u);
}

TEST(DataChannel, AStreamThatDoesNotOpenWithDcepIsResetNotAccepted) {
  Channels t;
  ASSERT_TRUE(t.client_set && t.server_set);
  // Opens a bare stream behind the set's back. Identifier 10 is clear of 0, which the set hands
  // out first for "after" below.
  auto raw = t.client_set->association()
                 .open_stream(10, chansctp::PayloadProtocolIdentifier::Binary)
                 .value();
  bool ended = false;
  auto go = [&]() -> asio::awaitable<void> {
    const Bytes junk{1, 2, 3};
    co_await raw->write(std::span<const std::uint8_t>(junk),
                        chansctp::PayloadProtocolIdentifier::Binary);
    Bytes buf(100);
    auto r = co_await raw->read(buf);
    // The reset may surface as an error or as the end of the stream; both count.
    ended = !r || r->end_of_stream();
  };
  asio::co_spawn(t.io, go(), asio::detached);
  t.run_until([&] { return ended; }, std::chrono::seconds(5));
  EXPECT_TRUE(ended);
  // A proper channel after it is still accepted.
  auto ch = t.open(t.client_set, {"after", {}, 0, ""});
  auto peer = t.accept(t.server_set);
  ASSERT_TRUE(ch && peer);
  EXPECT_EQ(peer->label(), "after");
}

}  // namespace
}  // namespace jvq_webrtc

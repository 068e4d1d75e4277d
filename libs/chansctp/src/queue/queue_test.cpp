/*
 * Exercises the payload, reassembly and pending queues through their public methods. The data
 * helper builds chunks whose bytes repeat the low byte of the TSN, so the content read back shows
 * which fragments were joined and in what order. The payload and reassembly tests are plain calls,
 * while the pending queue tests spawn writer coroutines on an io_context and pop from the test
 * body between runs of it. A run with a time limit lets a test look at a writer that is still
 * waiting.
 */
#include <gtest/gtest.h>

#include "testing/testing.hpp"

#include <chrono>
#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "queue/payload_queue.hpp"
#include "queue/pending_queue.hpp"
#include "queue/reassembly_queue.hpp"

namespace chansctp {
namespace {

// The defaults give a complete, ordered, one-byte message with SSN 0 on stream 5. Clearing b or e
// turns the chunk into a fragment, and tsn 10 with len 3 carries the bytes 10, 10, 10.
ChunkPayloadData data(std::uint32_t tsn, std::size_t len = 1, bool b = true, bool e = true,
                      std::uint16_t ssn = 0, bool unordered = false, std::uint16_t sid = 5) {
  ChunkPayloadData c;
  c.tsn = tsn;
  c.beginning_fragment = b;
  c.ending_fragment = e;
  c.stream_sequence_number = ssn;
  c.unordered = unordered;
  c.stream_identifier = sid;
  c.payload_type = PayloadProtocolIdentifier::Binary;
  c.user_data = Bytes(std::vector<std::uint8_t>(len, static_cast<std::uint8_t>(tsn)));
  return c;
}

TEST(PayloadQueue, SerialOrderAcrossWrapAndHeadOnlyPop) {
  PayloadQueue q;
  // The first two TSNs are appended and the other three go between them through the binary search,
  // so sorting by plain integer value would fail here.
  for (std::uint32_t t : {0xFFFFFFFEu, 2u, 0u, 0xFFFFFFFFu, 1u}) q.insert_chunk(data(t));
  std::vector<std::uint32_t> want = {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u, 2u};
  std::vector<std::uint32_t> got;
  for (const auto& c : q.chunks()) got.push_back(c.tsn);
  EXPECT_EQ(got, want);
  for (auto t : want) EXPECT_EQ(q.get(t)->tsn, t);
  // The offset of 3 from the front is 5, equal to the size, so the direct lookup must not read
  // that position.
  EXPECT_FALSE(q.get(3));
  EXPECT_FALSE(q.pop(0));  // not the lowest
  EXPECT_TRUE(q.pop(0xFFFFFFFEu));
  EXPECT_EQ(q.size(), 4u);
  // Five one-byte chunks went in and one was popped.
  EXPECT_EQ(q.byte_total(), 4u);
  EXPECT_FALSE(q.push(data(1), 0xFFFFFFFDu));            // held already: duplicate
  // This TSN is not held, so it is the comparison with the cumulative point that refuses it.
  EXPECT_FALSE(q.push(data(0xFFFFFFF0u), 0xFFFFFFFDu));  // before the cumulative point
  // Refused TSNs are reported in arrival order, not in serial order.
  EXPECT_EQ(q.take_duplicates(), (std::vector<std::uint32_t>{1, 0xFFFFFFF0u}));
}

TEST(PayloadQueue, MarkAckedReleasesOnce) {
  PayloadQueue q;
  q.insert_chunk(data(10, 100));
  EXPECT_EQ(q.mark_acked(10), 100u);
  // A repeated acknowledgement must return 0, or a caller adding up released bytes would count the
  // 100 twice.
  EXPECT_EQ(q.mark_acked(10), 0u);
  EXPECT_EQ(q.mark_acked(11), 0u);
  EXPECT_EQ(q.byte_total(), 0u);
  // The acked chunk keeps its place until it is popped.
  EXPECT_EQ(q.size(), 1u);
}

TEST(PayloadQueue, GapBlocks) {
  struct Case {
    std::uint32_t cum;
    std::vector<std::uint32_t> tsns;
    std::vector<GapAckBlock> want;
    std::string text;
  };
  // In the second case the offsets cross the wrap: TSN 0 is 2 after 0xFFFFFFFE, TSN 1 is 3 after
  // it and TSN 3 is 5 after it, so the missing TSN 2 splits the blocks.
  std::vector<Case> cases = {
      {100, {101, 102, 104, 107, 108}, {{1, 2}, {4, 4}, {7, 8}}, "cumTSN=100,1-2,4-4,7-8"},
      {0xFFFFFFFEu, {0, 1, 3}, {{2, 3}, {5, 5}}, "cumTSN=4294967294,2-3,5-5"},
      // TSNs more than 65535 away are left out rather than reported at a wrong offset.
      {10, {12, 10 + 65535, 10 + 65536 + 3}, {{2, 2}, {65535, 65535}}, "cumTSN=10,2-2,65535-65535"},
      {7, {}, {}, "cumTSN=7"},
  };
  for (const auto& c : cases) {
    PayloadQueue q;
    // insert_chunk takes no cumulative TSN, so the queue content does not depend on c.cum.
    for (auto t : c.tsns) q.insert_chunk(data(t));
    EXPECT_EQ(q.gap_ack_blocks(c.cum), c.want) << c.text;
    EXPECT_EQ(q.gap_text(c.cum), c.text);
  }
}

// Reads one message and returns its bytes. An empty result stands for a failed read, whether no
// message was ready or cap was too small.
std::vector<std::uint8_t> read_all(ReassemblyQueue& q, std::size_t cap = 100) {
  std::vector<std::uint8_t> buf(cap);
  auto r = q.read(buf);
  if (!r) return {};
  buf.resize(r->first);
  return buf;
}

TEST(ReassemblyQueue, OrderedDeliveryFollowsSsn) {
  ReassemblyQueue q(5);
  // push returns true for a completed message even when it cannot be read yet.
  EXPECT_TRUE(q.push(data(20, 1, true, true, 1)));  // complete, but SSN 1 waits for 0
  EXPECT_FALSE(q.readable());
  std::vector<std::uint8_t> buf(10);
  EXPECT_EQ(q.read(buf).error(), SctpError::Code::ErrTryAgain);
  // Message 0 in three fragments arriving in reverse order.
  EXPECT_FALSE(q.push(data(12, 1, false, true, 0)));
  EXPECT_FALSE(q.push(data(11, 1, false, false, 0)));
  // A repeated fragment must not add to the held bytes checked below.
  EXPECT_FALSE(q.push(data(11, 1, false, false, 0)));  // same TSN again
  EXPECT_TRUE(q.push(data(10, 1, true, false, 0)));
  // Three fragments of message 0 and the one byte of message 1.
  EXPECT_EQ(q.held_bytes(), 4u);
  EXPECT_EQ(read_all(q), (std::vector<std::uint8_t>{10, 11, 12}));
  EXPECT_EQ(read_all(q), (std::vector<std::uint8_t>{20}));
  EXPECT_EQ(q.held_bytes(), 0u);
  // Reading SSN 0 and then SSN 1 moved the expected SSN on twice.
  EXPECT_EQ(q.expected_ssn(), 2);
  EXPECT_FALSE(q.push(data(30, 1, true, true, 1)));  // precedes the expected SSN: dropped
  EXPECT_EQ(q.held_bytes(), 0u);
  EXPECT_FALSE(q.push(data(31, 1, true, true, 2, false, 6)));  // other stream
}

TEST(ReassemblyQueue, SsnWrapsAndUnorderedComesFirst) {
  ReassemblyQueue q(5);
  // Delivers SSN 0 to 65534 one at a time, which brings the expected SSN to the last value before
  // the wrap.
  for (std::uint32_t i = 0; i < 65535; ++i) {
    q.push(data(i, 1, true, true, static_cast<std::uint16_t>(i)));
    ASSERT_EQ(read_all(q).size(), 1u);
  }
  EXPECT_EQ(q.expected_ssn(), 65535);
  // SSN 0 now counts as one after 65535, so it is kept for later instead of being dropped as old.
  q.push(data(70000, 1, true, true, 0));      // after the wrap
  q.push(data(70001, 1, true, true, 65535));  // the expected one
  q.push(data(70002, 1, true, true, 9, true));
  // The low bytes of TSN 70000, 70001 and 70002 are 112, 113 and 114, so the three messages can be
  // told apart.
  EXPECT_EQ(read_all(q), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(70002)}));
  EXPECT_EQ(read_all(q), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(70001)}));
  EXPECT_EQ(q.expected_ssn(), 0);
  EXPECT_EQ(read_all(q), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(70000)}));
}

TEST(ReassemblyQueue, UnorderedRuns) {
  ReassemblyQueue q(5);
  EXPECT_FALSE(q.push(data(10, 1, true, false, 0, true)));
  EXPECT_FALSE(q.push(data(11, 1, false, false, 0, true)));
  EXPECT_FALSE(q.push(data(13, 1, false, true, 0, true)));
  // TSN 12 closes the hole between the runs 10-11 and 13-13, and the joined run has both a
  // beginning and an end.
  EXPECT_TRUE(q.push(data(12, 1, false, false, 0, true)));
  EXPECT_EQ(read_all(q), (std::vector<std::uint8_t>{10, 11, 12, 13}));

  ReassemblyQueue r(5);
  r.push(data(10, 1, true, false, 0, true));
  // A beginning fragment does not join the run before it, although TSN 10 is adjacent and has no
  // end.
  r.push(data(11, 1, true, false, 0, true));
  EXPECT_TRUE(r.push(data(12, 1, false, true, 0, true)));  // the run restarts at 11
  EXPECT_EQ(read_all(r), (std::vector<std::uint8_t>{11, 12}));
  EXPECT_EQ(r.held_bytes(), 1u);  // fragment 10 stays
  // Moving the cumulative point to 10 drops the leftover fragment and its byte.
  r.forward_unordered(10);
  EXPECT_EQ(r.held_bytes(), 0u);
}

TEST(ReassemblyQueue, ShortBufferConsumesTheMessage) {
  ReassemblyQueue q(5);
  q.push(data(1, 4, true, false, 0));
  q.push(data(2, 4, false, true, 0));
  q.push(data(3, 2, true, true, 1));
  // One byte less than the 4 + 4 bytes of the first message.
  std::vector<std::uint8_t> buf(7);
  auto r = q.read(buf);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SctpError::short_buffer(7));
  // The part that fits is still written: buf[3] is the last byte of TSN 1 and buf[4] the first of
  // TSN 2.
  EXPECT_EQ(buf[3], 1);
  EXPECT_EQ(buf[4], 2);
  // The failed read used up SSN 0, so the next read gets SSN 1.
  EXPECT_EQ(read_all(q, 2), (std::vector<std::uint8_t>{3, 3}));
}

TEST(ReassemblyQueue, ForwardOrdered) {
  // Incomplete message 7 is dropped, complete 8 becomes readable.
  ReassemblyQueue q(5);
  // Reading SSN 0 to 5 leaves 6 as the expected SSN, and no chunk with SSN 6 arrives in this first
  // part.
  for (int i = 0; i < 6; ++i) {
    q.push(data(static_cast<std::uint32_t>(i), 1, true, true, static_cast<std::uint16_t>(i)));
    read_all(q);
  }
  q.push(data(100, 3, true, false, 7));
  q.push(data(110, 2, true, true, 8));
  q.forward_ordered(7);
  // The 3 bytes of message 7 are gone and the 2 of message 8 remain.
  EXPECT_EQ(q.held_bytes(), 2u);
  EXPECT_EQ(q.expected_ssn(), 8);
  EXPECT_TRUE(q.readable());

  // A complete message before the skipped point is still delivered.
  ReassemblyQueue r(5);
  for (int i = 0; i < 6; ++i) {
    r.push(data(static_cast<std::uint32_t>(i), 1, true, true, static_cast<std::uint16_t>(i)));
    read_all(r);
  }
  r.push(data(50, 1, true, true, 6));
  r.forward_ordered(7);
  EXPECT_EQ(r.expected_ssn(), 8);
  EXPECT_EQ(read_all(r), (std::vector<std::uint8_t>{50}));
  // Reading message 6 late must not move the expected SSN, which the forward already set to 8.
  EXPECT_EQ(r.expected_ssn(), 8);

  ReassemblyQueue w(5);
  for (std::uint32_t i = 0; i < 65535; ++i) {
    w.push(data(i, 1, true, true, static_cast<std::uint16_t>(i)));
    read_all(w);
  }
  // The SSN after 65535 is 0, so the 16-bit addition has to wrap.
  w.forward_ordered(65535);
  EXPECT_EQ(w.expected_ssn(), 0);
}

// 40,000 one-byte middle fragments of one message, in several arrival orders, then
// its first and last: each push costs O(log n), so the whole stays well within a
// second even unoptimised (rescanning every held fragment per push took 0.86 s).
TEST(ReassemblyQueue, ManyFragmentsOfOneMessageInAnyOrder) {
  // kFirst is 4096 below the wrap, so the middle fragment at offset 4096 has TSN 0.
  constexpr std::uint32_t kMiddle = 40000, kFirst = 0xFFFFF000u;  // across the TSN wrap
  struct Case {
    const char* name;
    bool unordered;
    std::function<std::uint32_t(std::uint32_t)> nth;  // k-th middle fragment to arrive, 1..kMiddle
  };
  // Descending starts at 40000 and ends at 1. Odd then even yields 1, 3 up to 39999 for the first
  // 20000 values of k, then 2, 4 up to 40000, so in the first half no fragment has a neighbour and
  // in the second half each one fills a hole.
  const Case cases[] = {
      {"unordered, ascending", true, [](std::uint32_t k) { return k + 1; }},
      {"unordered, descending", true, [](std::uint32_t k) { return kMiddle - k; }},
      {"unordered, odd then even", true,
       [](std::uint32_t k) { return k < kMiddle / 2 ? 2 * k + 1 : 2 * (k - kMiddle / 2) + 2; }},
      {"ordered, descending", false, [](std::uint32_t k) { return kMiddle - k; }},
      {"ordered, odd then even", false,
       [](std::uint32_t k) { return k < kMiddle / 2 ? 2 * k + 1 : 2 * (k - kMiddle / 2) + 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReassemblyQueue q(5);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint32_t k = 0; k < kMiddle; ++k)
      ASSERT_FALSE(q.push(data(kFirst + c.nth(k), 1, false, false, 0, c.unordered)));
    // The last fragment does not complete the message while the first is missing.
    EXPECT_FALSE(q.push(data(kFirst + kMiddle + 1, 1, false, true, 0, c.unordered)));
    EXPECT_FALSE(q.readable());
    // The first fragment arrives at the end, so this one push has to find the message complete.
    EXPECT_TRUE(q.push(data(kFirst, 1, true, false, 0, c.unordered)));
    // Taken before the read, so the limit covers the pushes and not the copying.
    const auto took = std::chrono::steady_clock::now() - start;
#if QUILLON_INSTRUMENTED
    EXPECT_LT(took, std::chrono::seconds(10));  // unoptimised and instrumented
#else
    EXPECT_LT(took, std::chrono::milliseconds(800));
#endif
    // One byte for each of the 40000 middle fragments plus the first and the last.
    EXPECT_EQ(q.held_bytes(), kMiddle + 2);
    auto m = read_all(q, kMiddle + 2);
    ASSERT_EQ(m.size(), kMiddle + 2);
    // Byte i must come from TSN kFirst + i, which checks the order across the wrap.
    for (std::uint32_t i = 0; i < m.size(); ++i)
      ASSERT_EQ(m[i], static_cast<std::uint8_t>(kFirst + i)) << i;
    EXPECT_EQ(q.held_bytes(), 0u);
  }
}

TEST(PendingQueue, UnorderedOvertakesButNeverSplitsAMessage) {
  boost::asio::io_context io;
  PendingQueue q(io.get_executor());
  // Chunk i of message id gets TSN id * 10 + i, so message 1 with three chunks has TSNs 10, 11 and
  // 12.
  auto message = [](std::uint32_t id, int n, bool unordered) {
    std::vector<ChunkPayloadData> v;
    for (int i = 0; i < n; ++i)
      v.push_back(
          data(id * 10 + static_cast<std::uint32_t>(i), 1, i == 0, i == n - 1, 0, unordered));
    return v;
  };
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        EXPECT_TRUE(co_await q.append_message(message(1, 3, false)));
        EXPECT_TRUE(co_await q.append_message(message(2, 1, true)));
      },
      boost::asio::detached);
  io.run();
  auto head = q.peek();
  ASSERT_TRUE(head);
  EXPECT_TRUE(head->unordered);  // overtakes
  auto first = q.pop(head->beginning_fragment, head->unordered);
  // Message 2 was appended second but leaves first.
  EXPECT_EQ(first->tsn, 20u);
  head = q.peek();
  auto a = q.pop(head->beginning_fragment, head->unordered);
  EXPECT_EQ(a->tsn, 10u);
  // Another unordered message now waits for the started ordered one.
  io.restart();
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        EXPECT_TRUE(co_await q.append_message(message(3, 1, true)));
      },
      boost::asio::detached);
  io.run();
  // The rest of message 1 goes out before message 3, since popping TSN 10 tied the queue to the
  // ordered message.
  for (std::uint32_t want : {11u, 12u, 30u}) {
    head = q.peek();
    ASSERT_TRUE(head);
    EXPECT_EQ(q.pop(head->beginning_fragment, head->unordered)->tsn, want);
  }
  EXPECT_FALSE(q.peek());
  EXPECT_EQ(q.chunk_count(), 0u);
}

TEST(PendingQueue, BudgetBlocksWritersAndCloseReleasesThem) {
  boost::asio::io_context io;
  PendingQueue q(io.get_executor());
  auto one = [](std::size_t len) {
    std::vector<ChunkPayloadData> v;
    v.push_back(data(1, len));
    return v;
  };
  // Counts the appends that have returned, which shows where the writer is waiting.
  int done = 0;
  std::optional<SctpError> blocked_error;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        EXPECT_TRUE(co_await q.append_message(one(80000)));
        ++done;
        EXPECT_TRUE(co_await q.append_message(one(51072)));  // exactly fills the budget
        ++done;
        auto r = co_await q.append_message(one(10));
        if (!r) blocked_error = r.error();
        ++done;
      },
      boost::asio::detached);
  // The third append is still waiting, so the run is limited in time; done stays at 2.
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done, 2);
  auto h = q.peek();
  q.pop(h->beginning_fragment, h->unordered);  // returns 80000 bytes of budget
  // An io_context that ran out of work or was stopped has to be restarted before it can run again.
  io.restart();
  io.run_for(std::chrono::milliseconds(20));
  EXPECT_EQ(done, 3);
  EXPECT_FALSE(blocked_error);

  // Fill it again and close while a writer waits.
  std::optional<SctpError> err;
  io.restart();
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // The 51072 and 10 bytes are still queued, which leaves 79990 bytes of budget, so the
        // writer waits here.
        co_await q.append_message(one(80000));
        auto r = co_await q.append_message(one(80000));
        if (!r) err = r.error();
      },
      boost::asio::detached);
  io.run_for(std::chrono::milliseconds(20));
  // No error yet: the writer is suspended, not refused.
  EXPECT_FALSE(err);
  q.close();
  // The waiting coroutine resumes on the io_context, so its error is visible after another run.
  io.restart();
  io.run_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(err);
  EXPECT_EQ(*err, SctpError::Code::ErrStreamClosed);
}

// Up to 87380 bytes a message waits for budget as a whole; from 87381 on it is queued
// chunk by chunk, each chunk as soon as its bytes fit.
TEST(PendingQueue, LargeMessagesQueueChunkByChunk) {
  struct Case {
    std::size_t size;
    std::size_t queued_while_waiting;  // chunks of the message queued before the filler leaves
  };
  constexpr std::size_t kFiller = 50000;  // leaves 81072 bytes of budget: 69 chunks of 1160
  // Both sizes make 76 chunks, 75 of 1160 bytes and a last one of 380 or 381, so the threshold
  // alone accounts for the different counts.
  for (const Case& c : {Case{87380, 0}, Case{87381, 69}}) {
    SCOPED_TRACE(c.size);
    boost::asio::io_context io;
    PendingQueue q(io.get_executor());
    std::vector<ChunkPayloadData> message;
    for (std::size_t off = 0; off < c.size; off += 1160) {
      const std::size_t n = std::min<std::size_t>(1160, c.size - off);
      message.push_back(data(2, n, off == 0, off + n == c.size));
    }
    // Read before the coroutine moves the message away.
    const std::size_t chunks = message.size();
    bool done = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          std::vector<ChunkPayloadData> filler;
          filler.push_back(data(1, kFiller));
          EXPECT_TRUE(co_await q.append_message(std::move(filler)));
          EXPECT_TRUE(co_await q.append_message(std::move(message)));
          done = true;
        },
        boost::asio::detached);
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done);
    // The filler itself is the extra chunk.
    EXPECT_EQ(q.chunk_count(), 1 + c.queued_while_waiting);
    auto h = q.peek();
    ASSERT_TRUE(h);
    // Popping the filler frees 50000 bytes, after which the whole message fits in the budget and
    // the writer can finish.
    ASSERT_EQ(q.pop(h->beginning_fragment, h->unordered)->user_data.size(), kFiller);
    io.restart();
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(done);
    EXPECT_EQ(q.chunk_count(), chunks);
    EXPECT_EQ(q.byte_count(), c.size);
  }
}

}  // namespace
}  // namespace chansctp

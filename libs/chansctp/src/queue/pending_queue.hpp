#pragma once
// DATA chunks written to streams and not yet taken for transmission. Writers append
// whole messages under an asynchronous lock and a byte budget; the write loop pops
// heads. Unordered messages overtake ordered ones but never split a started message.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "async.hpp"
#include "chunk/chunk.hpp"

namespace chansctp {

class PendingQueue {
 public:
  static constexpr std::int64_t PENDING_QUEUE_BYTE_BUDGET = 131072;
  // Messages up to this size wait for their whole size at once; larger ones chunk by chunk.
  static constexpr std::size_t LARGE_MESSAGE_THRESHOLD = 87381;

  explicit PendingQueue(const Executor& ex)
      : append_lock_(ex), budget_(ex, PENDING_QUEUE_BYTE_BUDGET) {}

  // What the write loop needs to know about the next chunk.
  struct Head {
    bool beginning_fragment;
    bool unordered;
    std::size_t length;
    std::uint16_t stream_identifier;
  };

  // Queues one message (all chunks of one ordering); waits for byte budget. Fails with
  // ErrStreamClosed once the queue is closed, with ErrUnexpectedQState for mixed chunks.
  boost::asio::awaitable<SctpResult<void>> append_message(std::vector<ChunkPayloadData> chunks);
  // Queues a stream-reset marker (no budget).
  boost::asio::awaitable<SctpResult<void>> append_marker(ChunkPayloadData marker);

  std::optional<Head> peek() const;
  std::optional<ChunkPayloadData> pop(bool beginning_fragment, bool unordered);

  std::size_t chunk_count() const { return chunk_count_.load(); }
  std::size_t byte_count() const { return byte_count_.load(); }
  // Releases every waiting writer with an error; later appends fail.
  void close();

 private:
  [[nodiscard]] SctpResult<void> push_all(std::vector<ChunkPayloadData>& chunks, std::size_t total);

  mutable std::mutex unordered_mu_, ordered_mu_;
  std::deque<ChunkPayloadData> unordered_chunks_, ordered_chunks_;
  AsyncMutex append_lock_;
  ByteBudget budget_;
  std::atomic<std::size_t> chunk_count_{0}, byte_count_{0};
  std::atomic<bool> selected_{false}, selection_unordered_{false};
  std::atomic<bool> closed_{false};
};

}  // namespace chansctp

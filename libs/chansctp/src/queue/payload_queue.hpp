#pragma once
// DATA chunks keyed by TSN, kept in serial order: the received chunks after the
// cumulative point, and (a second instance) the chunks in flight.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chunk/chunk.hpp"

namespace chansctp {

class PayloadQueue {
 public:
  explicit PayloadQueue(std::shared_ptr<std::atomic<std::size_t>> length =
                            std::make_shared<std::atomic<std::size_t>>(0))
      : length_(std::move(length)) {}

  // Stores the chunk unless it is held already or not after `cumulative_tsn`; those
  // are recorded as duplicates. Returns whether it was stored.
  bool push(ChunkPayloadData chunk, std::uint32_t cumulative_tsn);
  // Stores a chunk whose TSN is not held (callers make sure).
  void insert_chunk(ChunkPayloadData chunk);
  ChunkPayloadData* get(std::uint32_t tsn);
  const ChunkPayloadData* get(std::uint32_t tsn) const;
  // Removes the chunk only when it is the lowest TSN held.
  std::optional<ChunkPayloadData> pop(std::uint32_t tsn);
  // Marks a held chunk acknowledged and releases its user data; returns the bytes
  // released (0 when not held or already acknowledged).
  std::size_t mark_acked(std::uint32_t tsn);

  bool is_empty() const { return chunks_.empty(); }
  std::size_t size() const { return chunks_.size(); }
  std::size_t byte_total() const { return byte_total_; }
  std::optional<std::uint32_t> first_tsn() const;
  std::optional<std::uint32_t> last_tsn() const;
  // The chunks in serial TSN order.
  std::deque<ChunkPayloadData>& chunks() { return chunks_; }
  const std::deque<ChunkPayloadData>& chunks() const { return chunks_; }

  void push_duplicate(std::uint32_t tsn) { duplicate_tsns_.push_back(tsn); }
  std::vector<std::uint32_t> take_duplicates() { return std::exchange(duplicate_tsns_, {}); }
  std::size_t duplicate_count() const { return duplicate_tsns_.size(); }

  // Gap ack blocks relative to `cumulative_tsn` (offsets are 16 bits; TSNs further away
  // are not reported).
  std::vector<GapAckBlock> gap_ack_blocks(std::uint32_t cumulative_tsn) const;
  std::string gap_text(std::uint32_t cumulative_tsn) const;

 private:
  // Position of `tsn` in chunks_, or size() when not held. Held TSNs are usually
  // consecutive (always in flight), which makes this one comparison.
  std::size_t index_of(std::uint32_t tsn) const;
  // First position whose TSN is not before `tsn` (queue not empty).
  std::size_t lower_index(std::uint32_t tsn) const;

  // In serial order; ordered by the offset from the first TSN, a plain integer order.
  std::deque<ChunkPayloadData> chunks_;
  std::vector<std::uint32_t> duplicate_tsns_;
  std::shared_ptr<std::atomic<std::size_t>> length_;
  std::size_t byte_total_ = 0;
};

}  // namespace chansctp

#pragma once
// Turns the DATA chunks of one stream back into whole messages, ordered by stream
// sequence number or, for unordered messages, as soon as they are complete.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <unordered_map>
#include <utility>

#include "chunk/chunk.hpp"

namespace chansctp {

// Chunks held by TSN. Keys are offsets from a base a quarter of the TSN space below
// the first TSN held: a plain integer order that is the serial order for every TSN
// within 2^30 below to 3 * 2^30 above it, and a valid order (never undefined
// behaviour) whatever a peer sends.
class TsnMap {
 public:
  using Map = std::map<std::uint32_t, ChunkPayloadData>;
  // False for a TSN already held (the chunk is then left alone).
  bool insert(ChunkPayloadData& chunk);
  const ChunkPayloadData* find(std::uint32_t tsn) const;
  std::optional<ChunkPayloadData> take(std::uint32_t tsn);
  bool empty() const { return map_.empty(); }
  std::size_t size() const { return map_.size(); }
  const ChunkPayloadData& first() const { return map_.begin()->second; }
  const ChunkPayloadData& last() const { return map_.rbegin()->second; }
  void pop_first() { map_.erase(map_.begin()); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }

 private:
  std::uint32_t key(std::uint32_t tsn) const { return tsn - base_; }
  std::uint32_t base_ = 0;
  Map map_;
};

struct FragmentSet {
  std::uint16_t ssn = 0;
  PayloadProtocolIdentifier payload_type = PayloadProtocolIdentifier::Unknown;
  TsnMap chunks;

  // Adds a chunk; false for a TSN already held.
  bool push(ChunkPayloadData chunk);
  // First fragment, last fragment and nothing missing between: O(1).
  bool is_complete() const;
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
};

class ReassemblyQueue {
 public:
  explicit ReassemblyQueue(std::uint16_t stream_identifier)
      : stream_identifier_(stream_identifier) {}

  // Returns whether the chunk completed a message.
  bool push(ChunkPayloadData chunk);
  bool readable() const;
  // One whole message into `buf`: its length and payload type, ErrTryAgain when none can
  // be read, or ErrShortBuffer (the message is consumed) when it does not fit.
  [[nodiscard]] SctpResult<std::pair<std::size_t, PayloadProtocolIdentifier>> read(
      std::span<std::uint8_t> buf);
  // Drops incomplete ordered messages up to `last_ssn` and moves the expected SSN past it.
  void forward_ordered(std::uint16_t last_ssn);
  // Drops unordered fragments up to `new_cumulative_tsn`.
  void forward_unordered(std::uint32_t new_cumulative_tsn);

  std::uint64_t held_bytes() const { return held_bytes_; }
  std::uint16_t expected_ssn() const { return expected_ssn_; }

 private:
  void release(std::uint64_t n) { held_bytes_ -= std::min(held_bytes_, n); }
  bool push_unordered(ChunkPayloadData chunk);
  // The place of an SSN among the ordered sets: its signed distance from the expected
  // SSN, counted from a 64-bit index that advances with it, so keys never change.
  std::int64_t ordered_key(std::uint16_t ssn) const {
    return expected_index_ +
           static_cast<std::int16_t>(static_cast<std::uint16_t>(ssn - expected_ssn_));
  }
  void advance_expected(std::uint16_t to) {
    expected_index_ += static_cast<std::uint16_t>(to - expected_ssn_);
    expected_ssn_ = to;
  }

  std::uint16_t stream_identifier_;
  std::uint16_t expected_ssn_ = 0;
  std::int64_t expected_index_ = 0;
  std::map<std::int64_t, FragmentSet> ordered_;
  std::deque<FragmentSet> complete_unordered_;
  // Unordered fragments, and the runs of consecutive TSNs they form: a run never goes
  // past an ending fragment nor before a beginning one, so it is a message once it
  // starts with one and ends with the other. Both ends are found by exact TSN.
  TsnMap unordered_fragments_;
  std::unordered_map<std::uint32_t, std::uint32_t> run_last_by_first_, run_first_by_last_;
  std::uint64_t held_bytes_ = 0;
};

}  // namespace chansctp

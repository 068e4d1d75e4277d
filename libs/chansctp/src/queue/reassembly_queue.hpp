#pragma once
// Turns the DATA chunks of one stream back into whole messages, ordered by stream
// sequence number or, for unordered messages, as soon as they are complete.
#include <cstdint>
#include <deque>
#include <span>
#include <utility>
#include <vector>

#include "chunk/chunk.hpp"

namespace chansctp {

struct FragmentSet {
  std::uint16_t ssn = 0;
  PayloadProtocolIdentifier payload_type = PayloadProtocolIdentifier::Unknown;
  std::vector<ChunkPayloadData> chunks;  // TSN order

  // Adds a chunk; false for a TSN already held. Returns whether the set is complete.
  bool push(ChunkPayloadData chunk);
  bool is_complete() const;
  std::uint64_t bytes() const;
};

class ReassemblyQueue {
 public:
  explicit ReassemblyQueue(std::uint16_t stream_identifier) : stream_identifier_(stream_identifier) {}

  // Returns whether the chunk completed a message.
  bool push(ChunkPayloadData chunk);
  bool readable() const;
  // One whole message into `buf`: its length and payload type, ErrTryAgain when none can
  // be read, or ErrShortBuffer (the message is consumed) when it does not fit.
  SctpResult<std::pair<std::size_t, PayloadProtocolIdentifier>> read(std::span<std::uint8_t> buf);
  // Drops incomplete ordered messages up to `last_ssn` and moves the expected SSN past it.
  void forward_ordered(std::uint16_t last_ssn);
  // Drops unordered fragments up to `new_cumulative_tsn`.
  void forward_unordered(std::uint32_t new_cumulative_tsn);

  std::uint64_t held_bytes() const { return held_bytes_; }
  std::uint16_t expected_ssn() const { return expected_ssn_; }

 private:
  void release(std::uint64_t n) { held_bytes_ -= std::min(held_bytes_, n); }

  std::uint16_t stream_identifier_;
  std::uint16_t expected_ssn_ = 0;
  std::vector<FragmentSet> ordered_;  // by SSN relative to the expected one
  std::deque<FragmentSet> complete_unordered_;
  std::vector<ChunkPayloadData> unordered_fragments_;  // TSN order
  std::uint64_t held_bytes_ = 0;
};

}  // namespace chansctp

/*
 * Puts the DATA chunks of one stream back together into messages and hands them out through read.
 * Ordered chunks are collected in one FragmentSet per SSN and wait for expected_ssn_; unordered
 * ones are tracked as runs of consecutive TSNs and move to complete_unordered_ once a run has a
 * beginning and an end. read serves complete unordered messages first. The two forward methods
 * drop incomplete data that the peer has skipped, and held_bytes_ follows what is stored.
 */
#include "queue/reassembly_queue.hpp"

#include <algorithm>
#include <cstring>

namespace chansctp {

bool TsnMap::insert(ChunkPayloadData& chunk) {
  // The base is chosen while the map is empty, 2^30 below the first TSN, which leaves room for
  // lower TSNs that arrive later. TSN 5 gives base 0xC0000005.
  if (map_.empty()) base_ = chunk.tsn - (1u << 30);
  auto [it, inserted] = map_.try_emplace(key(chunk.tsn));
  // The chunk is moved from only when it was inserted; for a duplicate the caller's chunk stays
  // intact.
  if (inserted) it->second = std::move(chunk);
  return inserted;
}

const ChunkPayloadData* TsnMap::find(std::uint32_t tsn) const {
  auto it = map_.find(key(tsn));
  return it == map_.end() ? nullptr : &it->second;
}

std::optional<ChunkPayloadData> TsnMap::take(std::uint32_t tsn) {
  auto node = map_.extract(key(tsn));
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

bool FragmentSet::push(ChunkPayloadData chunk) {
  // Read first, because insert moves the data out of the chunk.
  const std::size_t n = chunk.user_data.size();
  if (!chunks.insert(chunk)) return false;
  bytes_ += n;
  return true;
}

bool FragmentSet::is_complete() const {
  if (chunks.empty() || !chunks.first().beginning_fragment || !chunks.last().ending_fragment)
    return false;
  // TSNs are distinct, so the span equals the count exactly when none is missing.
  return static_cast<std::size_t>(chunks.last().tsn - chunks.first().tsn) + 1 == chunks.size();
}

// Returns whether the chunk completed its message. An ordered message may still have to wait for
// earlier SSNs, so readable has to be asked separately.
bool ReassemblyQueue::push(ChunkPayloadData chunk) {
  if (chunk.stream_identifier != stream_identifier_) return false;
  if (chunk.unordered) return push_unordered(std::move(chunk));

  if (sna16lt(chunk.stream_sequence_number, expected_ssn_)) return false;
  const std::uint16_t ssn = chunk.stream_sequence_number;
  const std::size_t n = chunk.user_data.size();
  // Sets are kept by their signed distance from the expected SSN, so ones left behind
  // by a FORWARD TSN come first.
  auto [it, created] = ordered_.try_emplace(ordered_key(ssn));
  FragmentSet& set = it->second;
  if (created) {
    set.ssn = ssn;
    set.payload_type = chunk.payload_type;
  }
  if (!set.push(std::move(chunk))) return false;
  held_bytes_ += n;
  return set.is_complete();
}

// The two run maps describe the same runs by first and by last TSN and must change together. Just
// the ends of a run are looked up, so a push does not walk its fragments: with runs 10-11 and
// 13-13, TSN 12 joins them into 10-13.
bool ReassemblyQueue::push_unordered(ChunkPayloadData chunk) {
  const std::uint32_t t = chunk.tsn;
  const std::size_t n = chunk.user_data.size();
  const bool b = chunk.beginning_fragment, e = chunk.ending_fragment;
  if (!unordered_fragments_.insert(chunk)) return false;
  held_bytes_ += n;
  // Join the run that ends just before and the one that starts just after.
  std::uint32_t first = t, last = t;
  if (!b) {
    const ChunkPayloadData* prev = unordered_fragments_.find(t - 1);
    auto l = run_first_by_last_.find(t - 1);
    if (prev && !prev->ending_fragment && l != run_first_by_last_.end()) {
      first = l->second;
      run_first_by_last_.erase(l);
      run_last_by_first_.erase(first);
    }
  }
  if (!e) {
    const ChunkPayloadData* next = unordered_fragments_.find(t + 1);
    auto r = run_last_by_first_.find(t + 1);
    if (next && !next->beginning_fragment && r != run_last_by_first_.end()) {
      last = r->second;
      run_last_by_first_.erase(r);
      run_first_by_last_.erase(last);
    }
  }
  const ChunkPayloadData* head = unordered_fragments_.find(first);
  const ChunkPayloadData* tail = unordered_fragments_.find(last);
  // The entries of the joined runs are already erased, so a completed run leaves nothing behind in
  // the run maps.
  if (head && tail && head->beginning_fragment && tail->ending_fragment) {
    FragmentSet set;
    set.payload_type = head->payload_type;
    // The loop ends on equality because last can be numerically below first after the wrap.
    for (std::uint32_t k = first;; ++k) {
      if (auto c = unordered_fragments_.take(k)) set.push(std::move(*c));
      if (k == last) break;
    }
    complete_unordered_.push_back(std::move(set));
    return true;
  }
  run_last_by_first_[first] = last;
  run_first_by_last_[last] = first;
  return false;
}

bool ReassemblyQueue::readable() const {
  if (!complete_unordered_.empty()) return true;
  if (ordered_.empty()) return false;
  const auto& f = ordered_.begin()->second;
  // A complete set below the expected SSN is one that forward_ordered passed over, and it is still
  // delivered.
  return f.is_complete() && sna16lte(f.ssn, expected_ssn_);
}

SctpResult<std::pair<std::size_t, PayloadProtocolIdentifier>> ReassemblyQueue::read(
    std::span<std::uint8_t> buf) {
  FragmentSet set;
  if (!complete_unordered_.empty()) {
    set = std::move(complete_unordered_.front());
    complete_unordered_.pop_front();
  } else {
    if (ordered_.empty()) return sctp_fail(SctpError::Code::ErrTryAgain);
    auto first = ordered_.begin();
    const auto& f = first->second;
    if (!f.is_complete() || !sna16lte(f.ssn, expected_ssn_))
      return sctp_fail(SctpError::Code::ErrTryAgain);
    // A message left behind by a forward must not move the expected SSN, which is already past it.
    if (f.ssn == expected_ssn_) advance_expected(static_cast<std::uint16_t>(expected_ssn_ + 1));
    set = std::move(first->second);
    ordered_.erase(first);
  }
  // The message has left the queue at this point, so its full size is released even if the buffer
  // turns out too short.
  release(set.bytes());
  std::size_t copied = 0;
  bool short_buffer = false;
  for (const auto& [key, c] : set.chunks) {
    if (short_buffer) break;
    std::size_t room = buf.size() - copied;
    std::size_t n = std::min(room, c.user_data.size());
    if (n) std::memcpy(buf.data() + copied, c.user_data.data(), n);
    copied += n;
    // With 4 + 4 bytes and a buffer of 7, the second chunk copies 3 bytes and sets the flag.
    if (n < c.user_data.size()) short_buffer = true;
  }
  if (short_buffer) return sctp_fail(SctpError::short_buffer(buf.size()));
  return std::pair{copied, set.payload_type};
}

void ReassemblyQueue::forward_ordered(std::uint16_t last_ssn) {
  std::erase_if(ordered_, [&](const auto& entry) {
    const FragmentSet& f = entry.second;
    if (f.is_complete() || !sna16lte(f.ssn, last_ssn)) return false;
    release(f.bytes());
    return true;
  });
  // The expected SSN moves forward only; a repeated or older last_ssn leaves it alone. After 65535
  // the cast gives 0.
  if (sna16lte(expected_ssn_, last_ssn)) advance_expected(static_cast<std::uint16_t>(last_ssn + 1));
}

void ReassemblyQueue::forward_unordered(std::uint32_t new_cumulative_tsn) {
  // Lowest TSNs first, so a dropped fragment is always the first of its run.
  while (!unordered_fragments_.empty() &&
         sna32lte(unordered_fragments_.first().tsn, new_cumulative_tsn)) {
    const std::uint32_t t = unordered_fragments_.first().tsn;
    release(unordered_fragments_.first().user_data.size());
    unordered_fragments_.pop_first();
    auto r = run_last_by_first_.find(t);
    if (r == run_last_by_first_.end()) continue;
    const std::uint32_t last = r->second;
    run_last_by_first_.erase(r);
    // Dropping TSN 11 from the run 11-13 leaves 12-13 under new keys, while a run of one fragment
    // disappears from both maps.
    if (last == t) {
      run_first_by_last_.erase(last);
    } else {
      run_last_by_first_[t + 1] = last;
      run_first_by_last_[last] = t + 1;
    }
  }
}

}  // namespace chansctp

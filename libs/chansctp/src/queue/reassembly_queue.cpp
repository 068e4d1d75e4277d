#include "queue/reassembly_queue.hpp"

#include <algorithm>
#include <cstring>

namespace chansctp {
namespace {

// First index in [0, n) for which `before(i)` is false, by bisection. Written out so
// that a range that is not partitioned gives a wrong place, never undefined behaviour.
template <class F>
std::size_t first_not(std::size_t n, F before) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (before(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Inserts by TSN, ordered by offset from the first element (a plain integer order);
// false when the TSN is there already.
bool insert_by_tsn(std::vector<ChunkPayloadData>& v, ChunkPayloadData c) {
  if (v.empty() || sna32gt(c.tsn, v.back().tsn)) {
    v.push_back(std::move(c));
    return true;
  }
  if (sna32lt(c.tsn, v.front().tsn)) {
    v.insert(v.begin(), std::move(c));
    return true;
  }
  const std::uint32_t base = v.front().tsn;
  const std::uint32_t key = c.tsn - base;
  auto it = v.begin() + static_cast<std::ptrdiff_t>(first_not(v.size(), [&](std::size_t i) { return v[i].tsn - base < key; }));
  if (it != v.end() && it->tsn == c.tsn) return false;
  v.insert(it, std::move(c));
  return true;
}

}  // namespace

bool FragmentSet::push(ChunkPayloadData chunk) {
  if (!insert_by_tsn(chunks, std::move(chunk))) return false;
  return is_complete();
}

bool FragmentSet::is_complete() const {
  if (chunks.empty() || !chunks.front().beginning_fragment || !chunks.back().ending_fragment) return false;
  for (std::size_t i = 1; i < chunks.size(); ++i)
    if (chunks[i].tsn != chunks[i - 1].tsn + 1) return false;
  return true;
}

std::uint64_t FragmentSet::bytes() const {
  std::uint64_t n = 0;
  for (const auto& c : chunks) n += c.user_data.size();
  return n;
}

bool ReassemblyQueue::push(ChunkPayloadData chunk) {
  if (chunk.stream_identifier != stream_identifier_) return false;

  if (chunk.unordered) {
    std::size_t n = chunk.user_data.size();
    if (!insert_by_tsn(unordered_fragments_, std::move(chunk))) return false;
    held_bytes_ += n;
    // First complete run B..E of consecutive TSNs.
    std::size_t start = 0, len = 0;
    std::uint32_t last = 0;
    bool in_run = false;
    for (std::size_t i = 0; i < unordered_fragments_.size(); ++i) {
      const auto& f = unordered_fragments_[i];
      if (f.beginning_fragment) {
        in_run = true;
        start = i;
        len = 1;
        last = f.tsn;
      } else if (in_run) {
        if (f.tsn != last + 1) {
          in_run = false;
          continue;
        }
        ++len;
        last = f.tsn;
      } else {
        continue;
      }
      if (f.ending_fragment) {
        FragmentSet set;
        set.payload_type = unordered_fragments_[start].payload_type;
        auto first = unordered_fragments_.begin() + static_cast<std::ptrdiff_t>(start);
        set.chunks.assign(std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(len)));
        unordered_fragments_.erase(first, first + static_cast<std::ptrdiff_t>(len));
        complete_unordered_.push_back(std::move(set));
        return true;
      }
    }
    return false;
  }

  if (sna16lt(chunk.stream_sequence_number, expected_ssn_)) return false;
  const std::uint16_t ssn = chunk.stream_sequence_number;
  std::size_t n = chunk.user_data.size();
  for (auto& set : ordered_) {
    if (set.ssn == ssn) {
      bool was_new = std::none_of(set.chunks.begin(), set.chunks.end(),
                                  [&](const ChunkPayloadData& c) { return c.tsn == chunk.tsn; });
      if (!was_new) return false;
      held_bytes_ += n;
      return set.push(std::move(chunk));
    }
  }
  held_bytes_ += n;
  FragmentSet set;
  set.ssn = ssn;
  set.payload_type = chunk.payload_type;
  bool complete = set.push(std::move(chunk));
  // Sets are kept by their signed distance from the expected SSN, so ones left behind
  // by a FORWARD TSN come first.
  auto key = [&](std::uint16_t s) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(s - expected_ssn_)); };
  std::size_t at = first_not(ordered_.size(), [&](std::size_t i) { return key(ordered_[i].ssn) <= key(ssn); });
  ordered_.insert(ordered_.begin() + static_cast<std::ptrdiff_t>(at), std::move(set));
  return complete;
}

bool ReassemblyQueue::readable() const {
  if (!complete_unordered_.empty()) return true;
  if (ordered_.empty()) return false;
  const auto& f = ordered_.front();
  return f.is_complete() && sna16lte(f.ssn, expected_ssn_);
}

SctpResult<std::pair<std::size_t, PayloadProtocolIdentifier>> ReassemblyQueue::read(std::span<std::uint8_t> buf) {
  FragmentSet set;
  if (!complete_unordered_.empty()) {
    set = std::move(complete_unordered_.front());
    complete_unordered_.pop_front();
  } else {
    if (ordered_.empty()) return sctp_fail(SctpError::Code::ErrTryAgain);
    const auto& f = ordered_.front();
    if (!f.is_complete() || !sna16lte(f.ssn, expected_ssn_)) return sctp_fail(SctpError::Code::ErrTryAgain);
    if (f.ssn == expected_ssn_) ++expected_ssn_;
    set = std::move(ordered_.front());
    ordered_.erase(ordered_.begin());
  }
  std::size_t copied = 0;
  bool short_buffer = false;
  for (const auto& c : set.chunks) {
    release(c.user_data.size());
    if (short_buffer) continue;
    std::size_t room = buf.size() - copied;
    std::size_t n = std::min(room, c.user_data.size());
    if (n) std::memcpy(buf.data() + copied, c.user_data.data(), n);
    copied += n;
    if (n < c.user_data.size()) short_buffer = true;
  }
  if (short_buffer) return sctp_fail(SctpError::short_buffer(buf.size()));
  return std::pair{copied, set.payload_type};
}

void ReassemblyQueue::forward_ordered(std::uint16_t last_ssn) {
  std::erase_if(ordered_, [&](const FragmentSet& f) {
    if (f.is_complete() || !sna16lte(f.ssn, last_ssn)) return false;
    release(f.bytes());
    return true;
  });
  if (sna16lte(expected_ssn_, last_ssn)) expected_ssn_ = static_cast<std::uint16_t>(last_ssn + 1);
}

void ReassemblyQueue::forward_unordered(std::uint32_t new_cumulative_tsn) {
  std::size_t n = 0;
  while (n < unordered_fragments_.size() && sna32lte(unordered_fragments_[n].tsn, new_cumulative_tsn)) {
    release(unordered_fragments_[n].user_data.size());
    ++n;
  }
  unordered_fragments_.erase(unordered_fragments_.begin(), unordered_fragments_.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace chansctp

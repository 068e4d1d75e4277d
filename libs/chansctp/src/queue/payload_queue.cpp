/*
 * Keeps DATA chunks in a deque sorted by serial TSN order, so that lookup, insertion and gap
 * reports work across the 32-bit wrap. Both get overloads go through index_of, which tries a
 * direct position before the binary search in lower_index. insert_chunk raises byte_total_ and the
 * shared length counter; an acked chunk stays in the deque without its data until pop takes it
 * from the front.
 */
#include "queue/payload_queue.hpp"

#include <fmt/format.h>

namespace chansctp {

std::size_t PayloadQueue::lower_index(std::uint32_t tsn) const {
  const std::uint32_t base = chunks_.front().tsn;
  // Unsigned offsets from the front keep their order across the wrap: with front 0xFFFFFFFE, TSN 1
  // gets key 3.
  const std::uint32_t key = tsn - base;
  std::size_t lo = 0, hi = chunks_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (chunks_[mid].tsn - base < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

std::size_t PayloadQueue::index_of(std::uint32_t tsn) const {
  if (chunks_.empty()) return 0;
  const std::uint32_t key = tsn - chunks_.front().tsn;
  // Without holes the key is the position: front 10 puts TSN 13 at index 3. A TSN before the front
  // wraps to a huge key, so the search ends at size() and it counts as not held.
  if (key < chunks_.size() && chunks_[key].tsn == tsn) return key;
  std::size_t i = lower_index(tsn);
  return i < chunks_.size() && chunks_[i].tsn == tsn ? i : chunks_.size();
}

bool PayloadQueue::push(ChunkPayloadData chunk, std::uint32_t cumulative_tsn) {
  if (get(chunk.tsn) || !sna32gt(chunk.tsn, cumulative_tsn)) {
    duplicate_tsns_.push_back(chunk.tsn);
    return false;
  }
  insert_chunk(std::move(chunk));
  return true;
}

void PayloadQueue::insert_chunk(ChunkPayloadData chunk) {
  const std::uint32_t tsn = chunk.tsn;
  byte_total_ += chunk.user_data.size();
  length_->fetch_add(1, std::memory_order_relaxed);
  // lower_index reads the front chunk, so the empty deque has to be handled before it.
  if (chunks_.empty() || sna32gt(tsn, chunks_.back().tsn)) {
    chunks_.push_back(std::move(chunk));
  } else if (sna32lt(tsn, chunks_.front().tsn)) {
    chunks_.push_front(std::move(chunk));
  } else {
    chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(lower_index(tsn)),
                   std::move(chunk));
  }
}

ChunkPayloadData* PayloadQueue::get(std::uint32_t tsn) {
  std::size_t i = index_of(tsn);
  return i < chunks_.size() ? &chunks_[i] : nullptr;
}

const ChunkPayloadData* PayloadQueue::get(std::uint32_t tsn) const {
  std::size_t i = index_of(tsn);
  return i < chunks_.size() ? &chunks_[i] : nullptr;
}

std::optional<ChunkPayloadData> PayloadQueue::pop(std::uint32_t tsn) {
  if (chunks_.empty() || chunks_.front().tsn != tsn) return std::nullopt;
  ChunkPayloadData c = std::move(chunks_.front());
  chunks_.pop_front();
  length_->fetch_sub(1, std::memory_order_relaxed);
  // A chunk that went through mark_acked has size 0 by now, so its bytes are not subtracted twice.
  byte_total_ -= std::min(byte_total_, c.user_data.size());
  return c;
}

std::size_t PayloadQueue::mark_acked(std::uint32_t tsn) {
  ChunkPayloadData* c = get(tsn);
  if (!c || c->acked) return 0;
  std::size_t n = c->user_data.size();
  // The entry itself stays, which keeps positions equal to TSN offsets for index_of.
  c->acked = true;
  c->retransmit = false;
  byte_total_ -= std::min(byte_total_, n);
  c->user_data.clear();
  return n;
}

std::optional<std::uint32_t> PayloadQueue::first_tsn() const {
  if (chunks_.empty()) return std::nullopt;
  return chunks_.front().tsn;
}

std::optional<std::uint32_t> PayloadQueue::last_tsn() const {
  if (chunks_.empty()) return std::nullopt;
  return chunks_.back().tsn;
}

std::vector<GapAckBlock> PayloadQueue::gap_ack_blocks(std::uint32_t cumulative_tsn) const {
  std::vector<GapAckBlock> out;
  for (const auto& c : chunks_) {
    std::uint32_t diff = c.tsn - cumulative_tsn;
    if (diff == 0 || diff > 0xFFFF) {
      if (diff == 0) continue;
      break;
    }
    auto off = static_cast<std::uint16_t>(diff);
    // Cumulative 100 with TSNs 101, 102 and 104 gives offsets 1, 2 and 4, hence blocks 1-2 and
    // 4-4.
    if (!out.empty() && static_cast<std::uint16_t>(out.back().end + 1) == off)
      out.back().end = off;
    else
      out.push_back(GapAckBlock{off, off});
  }
  return out;
}

std::string PayloadQueue::gap_text(std::uint32_t cumulative_tsn) const {
  std::string s = fmt::format("cumTSN={}", cumulative_tsn);
  for (const auto& g : gap_ack_blocks(cumulative_tsn)) s += fmt::format(",{}-{}", g.start, g.end);
  return s;
}

}  // namespace chansctp

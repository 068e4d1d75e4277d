/*
 * Buffers outgoing chunks between stream writers and the write loop, in one deque for unordered
 * and one for ordered messages. A writer takes append_lock_, waits on budget_ and stores its
 * chunks through push_all; pop hands the bytes back, which lets a waiting writer go on. peek and
 * pop share selected_: once the first chunk of a longer message is popped, both stay on that deque
 * until its ending fragment has left.
 */
#include "queue/pending_queue.hpp"

namespace chansctp {

using Code = SctpError::Code;

SctpResult<void> PendingQueue::push_all(std::vector<ChunkPayloadData>& chunks, std::size_t total) {
  // Needs at least one chunk; append_message returns early for an empty message.
  const bool unordered = chunks.front().unordered;
  for (const auto& c : chunks)
    if (c.unordered != unordered) return sctp_fail(Code::ErrUnexpectedQState);
  auto& mu = unordered ? unordered_mu_ : ordered_mu_;
  auto& list = unordered ? unordered_chunks_ : ordered_chunks_;
  std::lock_guard lk(mu);
  for (auto& c : chunks) list.push_back(std::move(c));
  byte_count_ += total;
  chunk_count_ += chunks.size();
  return {};
}

boost::asio::awaitable<SctpResult<void>> PendingQueue::append_message(
    std::vector<ChunkPayloadData> chunks) {
  if (chunks.empty()) co_return SctpResult<void>{};
  std::size_t total = 0;
  for (const auto& c : chunks) total += c.user_data.size();
  if (closed_ || !co_await append_lock_.lock()) co_return sctp_fail(Code::ErrStreamClosed);
  SctpResult<void> r;
  if (total < LARGE_MESSAGE_THRESHOLD) {
    if (!co_await budget_.acquire(static_cast<std::int64_t>(total)))
      r = sctp_fail(Code::ErrStreamClosed);
    else
      r = push_all(chunks, total);
  } else {
    // append_lock_ stays held across these waits, so chunks of another message cannot land between
    // the fragments of this one.
    for (auto& c : chunks) {
      if (!co_await budget_.acquire(static_cast<std::int64_t>(c.user_data.size()))) {
        r = sctp_fail(Code::ErrStreamClosed);
        break;
      }
      std::vector<ChunkPayloadData> one;
      // The size is read before the chunk is moved from.
      std::size_t n = c.user_data.size();
      one.push_back(std::move(c));
      r = push_all(one, n);
      if (!r) break;
    }
  }
  append_lock_.unlock();
  co_return r;
}

boost::asio::awaitable<SctpResult<void>> PendingQueue::append_marker(ChunkPayloadData marker) {
  if (closed_ || !co_await append_lock_.lock()) co_return sctp_fail(Code::ErrStreamClosed);
  std::vector<ChunkPayloadData> one;
  one.push_back(std::move(marker));
  auto r = push_all(one, 0);
  append_lock_.unlock();
  co_return r;
}

std::optional<PendingQueue::Head> PendingQueue::peek() const {
  auto head_of = [](const std::deque<ChunkPayloadData>& l, std::mutex& mu) -> std::optional<Head> {
    std::lock_guard lk(mu);
    if (l.empty()) return std::nullopt;
    const auto& c = l.front();
    return Head{c.beginning_fragment, c.unordered, c.user_data.size(), c.stream_identifier};
  };
  // While a message is started, an empty deque yields nullopt even if the other one has chunks;
  // the rest of the message may still be waiting for budget.
  if (selected_) {
    return selection_unordered_ ? head_of(unordered_chunks_, unordered_mu_)
                                : head_of(ordered_chunks_, ordered_mu_);
  }
  if (auto h = head_of(unordered_chunks_, unordered_mu_)) return h;
  return head_of(ordered_chunks_, ordered_mu_);
}

std::optional<ChunkPayloadData> PendingQueue::pop(bool beginning_fragment, bool unordered) {
  auto take = [](std::deque<ChunkPayloadData>& l,
                 std::mutex& mu) -> std::optional<ChunkPayloadData> {
    std::lock_guard lk(mu);
    if (l.empty()) return std::nullopt;
    ChunkPayloadData c = std::move(l.front());
    l.pop_front();
    return c;
  };
  std::optional<ChunkPayloadData> c;
  if (selected_) {
    c = selection_unordered_ ? take(unordered_chunks_, unordered_mu_)
                             : take(ordered_chunks_, ordered_mu_);
    if (c && c->ending_fragment) selected_ = false;
  } else {
    // Between messages a pop has to begin a new one, so a middle fragment cannot be taken as a
    // head.
    if (!beginning_fragment) return std::nullopt;
    c = unordered ? take(unordered_chunks_, unordered_mu_) : take(ordered_chunks_, ordered_mu_);
    // For a message of three chunks the first pop selects its deque and the third clears the
    // selection; a message of one chunk leaves it unset.
    if (c && !c->ending_fragment) {
      selected_ = true;
      selection_unordered_ = unordered;
    }
  }
  if (c) {
    std::size_t n = c->user_data.size();
    byte_count_ -= n;
    chunk_count_ -= 1;
    if (n) budget_.release(static_cast<std::int64_t>(n));
  }
  return c;
}

void PendingQueue::close() {
  // Set first, so that a new append fails before it tries the lock. Chunks already queued can
  // still be popped.
  closed_ = true;
  append_lock_.close();
  budget_.close();
}

}  // namespace chansctp

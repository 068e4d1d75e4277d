#pragma once
// Cells of an association that its handle and its streams reach without the
// association lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "async.hpp"
#include "chansctp/association.hpp"
#include "queue/pending_queue.hpp"

namespace chansctp {

struct AssociationShared {
  AssociationShared(const Executor& ex, std::shared_ptr<Clock> c, std::string n, std::uint32_t mms)
      : name(std::move(n)),
        clock(std::move(c)),
        max_message_size(mms),
        write_loop_wake(ex),
        pending_queue(ex) {}

  const std::string name;
  const std::shared_ptr<Clock> clock;
  std::atomic<std::uint8_t> state{0};
  std::atomic<std::uint32_t> max_message_size;
  // Streams the peer takes in (identifiers below it), settled by the handshake.
  std::atomic<std::uint32_t> outbound_streams{65535};
  std::shared_ptr<std::atomic<std::size_t>> inflight_count =
      std::make_shared<std::atomic<std::size_t>>(0);
  std::atomic<std::uint64_t> bytes_received{0}, bytes_sent{0};
  Notify write_loop_wake;  // one pending signal; closed when the association closes
  PendingQueue pending_queue;
  SctpAssociationStats stats;

  SctpAssociationState get_state() const { return state_from_byte(state.load()); }
  // Never waits; a pending signal is never lost.
  void wake_write_loop() { write_loop_wake.notify(); }
};

}  // namespace chansctp

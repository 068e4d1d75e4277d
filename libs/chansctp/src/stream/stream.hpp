#pragma once
// One SCTP stream: its reassembly queue and readers, the write path into the pending
// queue, reliability settings and buffered-amount accounting.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "association/shared.hpp"
#include "queue/reassembly_queue.hpp"

namespace chansctp {

inline constexpr const char* kStreamTarget = "chansctp::stream";

class SctpStreamImpl {
 public:
  SctpStreamImpl(std::shared_ptr<AssociationShared> assoc, const Executor& ex, std::uint16_t id,
                 std::uint32_t max_payload_size);

  const std::string name;
  const std::uint16_t stream_identifier;
  const std::uint32_t max_payload_size;

  // Delivery of one accepted DATA chunk (association lock held); wakes a reader when a
  // message can be read.
  void receive(ChunkPayloadData chunk);
  boost::asio::awaitable<SctpResult<StreamReadResult>> read(std::span<std::uint8_t> buf);
  [[nodiscard]] SctpResult<std::vector<ChunkPayloadData>> split_into_chunks(
      const Bytes& message, PayloadProtocolIdentifier ppi);
  boost::asio::awaitable<SctpResult<std::size_t>> write(Bytes message,
                                                        PayloadProtocolIdentifier ppi);
  boost::asio::awaitable<SctpResult<void>> shutdown();
  // The stream leaves its association: readers see the end, writes fail.
  void removed();

  void set_reliability(bool unordered, ReliabilityType type, std::uint32_t value);
  bool unordered() const { return unordered_.load(); }
  ReliabilityType reliability_type() const {
    return static_cast<ReliabilityType>(reliability_type_.load());
  }
  std::uint32_t reliability_value() const { return reliability_value_.load(); }

  std::uint64_t buffered_amount() const { return buffered_amount_.load(); }
  std::uint64_t buffered_amount_low() const { return buffered_amount_low_.load(); }
  void set_buffered_amount_low(std::uint64_t v) { buffered_amount_low_.store(v); }
  void on_buffered_amount_low(std::function<void()> cb);
  // Bytes of this stream were acknowledged; returns the low-threshold callback when it
  // is due (the caller runs it once the association lock is released).
  std::function<void()> release_buffered_amount(std::int64_t n);

  // Reassembly state, for the inbound path and tests (association lock held).
  template <class F>
  auto with_queue(F&& f) {
    std::lock_guard lk(queue_mu_);
    return f(reassembly_queue_);
  }
  void wake_reader() { read_notifier_.notify(); }
  std::uint16_t next_sequence_number() const { return sequence_number_.load(); }
  std::uint32_t default_payload_type = 0;

 private:
  std::shared_ptr<AssociationShared> assoc_;
  std::mutex queue_mu_;
  ReassemblyQueue reassembly_queue_;
  Notify read_notifier_;
  std::atomic<std::uint64_t> buffered_amount_{0}, buffered_amount_low_{0};
  std::mutex callback_mu_;
  std::function<void()> on_buffered_amount_low_;
  std::atomic<std::uint32_t> reliability_value_{0};
  std::atomic<std::uint16_t> sequence_number_{0};
  std::atomic<bool> read_shutdown_{false}, write_shutdown_{false}, unordered_{false};
  std::atomic<std::uint8_t> reliability_type_{0};
};

}  // namespace chansctp

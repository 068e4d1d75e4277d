#pragma once
// SCTP chunk records: parse rules with their errors, serialisation and display texts.
// Parsed byte fields are views into the received datagram.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chansctp/error.hpp"
#include "chansctp/types.hpp"
#include "param/param.hpp"
#include "util.hpp"

namespace chansctp {

struct ChunkHeader {
  ChunkType typ;
  std::uint8_t flags = 0;
  std::uint16_t value_length = 0;
  std::string display() const { return typ.display(); }
};

// Shared by every fragment of one outgoing message (and by the copies of a fragment
// placed into packets), so marking one abandons them all.
struct MessageFlags {
  std::atomic<bool> abandoned{false};
  std::atomic<bool> all_inflight{false};
};

struct ChunkPayloadData {
  bool unordered = false;
  bool beginning_fragment = false;
  bool ending_fragment = false;
  bool immediate_sack = false;
  std::uint32_t tsn = 0;
  std::uint16_t stream_identifier = 0;
  std::uint16_t stream_sequence_number = 0;
  PayloadProtocolIdentifier payload_type = PayloadProtocolIdentifier::Unknown;
  Bytes user_data;
  // Send-side bookkeeping; all times are monotonic.
  bool acked = false;
  std::uint32_t miss_indicator = 0;
  TimePoint since{};  // latest transmission
  std::uint32_t nsent = 0;
  std::uint64_t sent_seq = 0;
  TimePoint sent_at{};                  // enqueue instant, then latest transmission
  std::shared_ptr<MessageFlags> flags;  // null for received chunks
  bool retransmit = false;

  static constexpr std::uint8_t kEnding = 1, kBeginning = 2, kUnordered = 4, kImmediateSack = 8;
  // Abandoned counts only once the message's last fragment is in flight.
  bool abandoned() const { return flags && flags->abandoned.load() && flags->all_inflight.load(); }
  void set_abandoned() const {
    if (flags) flags->abandoned.store(true);
  }
  void set_all_inflight() const {
    if (flags) flags->all_inflight.store(true);
  }
  [[nodiscard]] static SctpResult<ChunkPayloadData> unmarshal(const Bytes& rest);
};

struct ChunkInit {
  bool is_ack = false;
  std::uint32_t initiate_tag = 0;
  std::uint32_t advertised_receiver_window_credit = 0;
  std::uint16_t num_outbound_streams = 0;
  std::uint16_t num_inbound_streams = 0;
  std::uint32_t initial_tsn = 0;
  std::vector<Param> params;
  [[nodiscard]] static SctpResult<ChunkInit> unmarshal(const Bytes& rest);
  [[nodiscard]] SctpResult<void> check() const;
};

struct GapAckBlock {
  std::uint16_t start = 0;
  std::uint16_t end = 0;
  bool operator==(const GapAckBlock&) const = default;
};

struct ChunkSelectiveAck {
  std::uint32_t cumulative_tsn_ack = 0;
  std::uint32_t advertised_receiver_window_credit = 0;
  std::vector<GapAckBlock> gap_ack_blocks;
  std::vector<std::uint32_t> duplicate_tsn;
  [[nodiscard]] static SctpResult<ChunkSelectiveAck> unmarshal(const Bytes& rest);
};

struct ChunkHeartbeat {
  std::vector<Param> params;
  [[nodiscard]] static SctpResult<ChunkHeartbeat> unmarshal(const Bytes& rest);
};

struct ChunkHeartbeatAck {
  std::vector<Param> params;
};

struct ChunkAbort {
  std::vector<ErrorCause> error_causes;
  bool tag_reflected = false;  // T bit as received; never written
  [[nodiscard]] static SctpResult<ChunkAbort> unmarshal(const Bytes& rest);
};

struct ChunkError {
  std::vector<ErrorCause> error_causes;
  [[nodiscard]] static SctpResult<ChunkError> unmarshal(const Bytes& rest);
};

struct ChunkShutdown {
  std::uint32_t cumulative_tsn_ack = 0;
  [[nodiscard]] static SctpResult<ChunkShutdown> unmarshal(const Bytes& rest);
};

struct ChunkShutdownAck {
  [[nodiscard]] static SctpResult<ChunkShutdownAck> unmarshal(const Bytes& rest);
};

struct ChunkCookieEcho {
  Bytes cookie;
  [[nodiscard]] static SctpResult<ChunkCookieEcho> unmarshal(const Bytes& rest);
};

struct ChunkCookieAck {
  [[nodiscard]] static SctpResult<ChunkCookieAck> unmarshal(const Bytes& rest);
};

struct ChunkShutdownComplete {
  bool tag_reflected = false;  // T bit as received; never written
  [[nodiscard]] static SctpResult<ChunkShutdownComplete> unmarshal(const Bytes& rest);
};

struct ChunkReconfig {
  std::optional<Param> param_a;
  std::optional<Param> param_b;
  [[nodiscard]] static SctpResult<ChunkReconfig> unmarshal(const Bytes& rest);
};

struct ChunkForwardTsnStream {
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
};

struct ChunkForwardTsn {
  std::uint32_t new_cumulative_tsn = 0;
  std::vector<ChunkForwardTsnStream> streams;
  [[nodiscard]] static SctpResult<ChunkForwardTsn> unmarshal(const Bytes& rest);
};

struct ChunkUnknown {
  ChunkHeader hdr;
  Bytes value;
};

using ChunkVariant =
    std::variant<ChunkPayloadData, ChunkInit, ChunkSelectiveAck, ChunkHeartbeat, ChunkHeartbeatAck,
                 ChunkAbort, ChunkError, ChunkShutdown, ChunkShutdownAck, ChunkCookieEcho,
                 ChunkCookieAck, ChunkShutdownComplete, ChunkReconfig, ChunkForwardTsn,
                 ChunkUnknown>;

struct Chunk : ChunkVariant {
  using ChunkVariant::ChunkVariant;

  // Parses the chunk that starts `rest` (which runs to the end of the packet), choosing
  // the record by its type byte.
  [[nodiscard]] static SctpResult<Chunk> unmarshal(const Bytes& rest);

  ChunkHeader header() const;
  std::size_t value_length() const;
  // Appends header and value without trailing padding; returns the new buffer length.
  [[nodiscard]] SctpResult<std::size_t> marshal_to(std::vector<std::uint8_t>& buf) const;
  [[nodiscard]] SctpResult<std::vector<std::uint8_t>> marshal() const;
  [[nodiscard]] SctpResult<void> check() const;
  std::string display() const;
  std::string debug() const;
  template <class T>
  const T* as() const {
    return std::get_if<T>(this);
  }
  template <class T>
  T* as() {
    return std::get_if<T>(this);
  }
};

}  // namespace chansctp

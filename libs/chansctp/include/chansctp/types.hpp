#pragma once
// Value types the association's users see: payload protocol identifiers, stream
// reliability and association states.
#include <chrono>
#include <cstdint>
#include <string>

namespace chansctp {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

enum class PayloadProtocolIdentifier : std::uint32_t {
  Dcep = 50,
  String = 51,
  Binary = 53,
  StringEmpty = 56,
  BinaryEmpty = 57,
  Unknown = 58,
};
// Any value other than the five WebRTC ones becomes Unknown.
PayloadProtocolIdentifier ppi_from_wire(std::uint32_t v);
std::string display(PayloadProtocolIdentifier p);

enum class ReliabilityType : std::uint8_t { Reliable = 0, Rexmit = 1, Timed = 2 };
std::string display(ReliabilityType t);

enum class SctpAssociationState : std::uint8_t {
  Closed = 0,
  CookieWait = 1,
  CookieEchoed = 2,
  Established = 3,
  ShutdownAckSent = 4,
  ShutdownPending = 5,
  ShutdownReceived = 6,
  ShutdownSent = 7,
};
// Stored values of 8 or more read as Closed.
SctpAssociationState state_from_byte(std::uint8_t v);
std::string display(SctpAssociationState s);

}  // namespace chansctp

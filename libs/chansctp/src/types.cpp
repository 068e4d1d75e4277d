#include "chansctp/types.hpp"

namespace chansctp {

PayloadProtocolIdentifier ppi_from_wire(std::uint32_t v) {
  switch (v) {
    case 50:
    case 51:
    case 53:
    case 56:
    case 57:
      return static_cast<PayloadProtocolIdentifier>(v);
    default:
      return PayloadProtocolIdentifier::Unknown;
  }
}

std::string display(PayloadProtocolIdentifier p) {
  switch (p) {
    case PayloadProtocolIdentifier::Dcep:
      return "WebRTC DCEP";
    case PayloadProtocolIdentifier::String:
      return "WebRTC String";
    case PayloadProtocolIdentifier::Binary:
      return "WebRTC Binary";
    case PayloadProtocolIdentifier::StringEmpty:
      return "WebRTC String (Empty)";
    case PayloadProtocolIdentifier::BinaryEmpty:
      return "WebRTC Binary (Empty)";
    default:
      return "Unknown Payload Protocol Identifier";
  }
}

std::string display(ReliabilityType t) {
  switch (t) {
    case ReliabilityType::Rexmit:
      return "Rexmit";
    case ReliabilityType::Timed:
      return "Timed";
    default:
      return "Reliable";
  }
}

SctpAssociationState state_from_byte(std::uint8_t v) {
  return v >= 8 ? SctpAssociationState::Closed : static_cast<SctpAssociationState>(v);
}

std::string display(SctpAssociationState s) {
  switch (s) {
    case SctpAssociationState::CookieWait:
      return "CookieWait";
    case SctpAssociationState::CookieEchoed:
      return "CookieEchoed";
    case SctpAssociationState::Established:
      return "Established";
    case SctpAssociationState::ShutdownAckSent:
      return "ShutdownAckSent";
    case SctpAssociationState::ShutdownPending:
      return "ShutdownPending";
    case SctpAssociationState::ShutdownReceived:
      return "ShutdownReceived";
    case SctpAssociationState::ShutdownSent:
      return "ShutdownSent";
    default:
      return "Closed";
  }
}

}  // namespace chansctp

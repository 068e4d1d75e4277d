#pragma once
// Session descriptions (SDP, RFC 8866) as the data-channel connection uses them: a reader
// that keeps every line, a writer that gives the lines back, and the one description this
// stack offers or answers with (a single bundled data-channel section).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common::webrtc {

// "a=name" or "a=name:value".
struct SdpAttribute {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const SdpAttribute&) const = default;
};

// One "<type>=<value>" line other than an attribute, kept as written.
struct SdpLine {
  char type = 0;
  std::string value;
  bool operator==(const SdpLine&) const = default;
};

// One "m=" section: its media line and what follows it up to the next one.
struct SdpMedia {
  std::string media;  // "application", "audio", ...
  std::string port;
  std::string proto;
  std::vector<std::string> formats;
  std::vector<SdpLine> lines;  // c=, b=, ... in order
  std::vector<SdpAttribute> attributes;
  bool operator==(const SdpMedia&) const = default;

  // The first attribute of that name, or null.
  const SdpAttribute* attribute(std::string_view name) const;
};

struct Sdp {
  std::vector<SdpLine> lines;  // session level, v= first
  std::vector<SdpAttribute> attributes;
  std::vector<SdpMedia> media;
  bool operator==(const Sdp&) const = default;

  const SdpAttribute* attribute(std::string_view name) const;
};

// Lines end at LF, with an optional CR before it; empty lines are skipped. Every line must
// be "<letter>=<value>", the first one "v=0", and an "m=" line needs media, port, proto.
// Errors name the line: "SDP line 3: ...".
[[nodiscard]] Result<Sdp> parse_sdp(std::string_view text);

// Every line followed by CR LF.
std::string write_sdp(const Sdp& sdp);

enum class DtlsSetup : std::uint8_t { ActPass, Active, Passive };
std::string_view dtls_setup_text(DtlsSetup s);

// What a data-channel section negotiates.
struct DataSection {
  std::string ice_ufrag;
  std::string ice_pwd;
  std::string fingerprint;  // "sha-256 AB:CD:..."
  DtlsSetup setup = DtlsSetup::ActPass;
  std::string mid = "0";
  std::uint16_t sctp_port = 5000;
  // 0: the peer named none; RFC 8841 then means 64 KiB.
  std::uint64_t max_message_size = 0;
  std::vector<std::string> candidates;  // attribute values, without "a="
  bool end_of_candidates = false;
};

inline constexpr std::uint64_t kDefaultMaxMessageSize = 65536;
inline constexpr std::uint64_t kLocalMaxMessageSize = 262144;

// The description this stack sends: one "application" section bundled on its mid.
Sdp data_channel_sdp(const DataSection& section, std::uint64_t session_id);

// Refuses a description whose session-level fingerprint and that of an "application"
// section both have values that differ: DTLS checks the section's, while a reader that
// takes the session's first would name another certificate than the one verified.
[[nodiscard]] Result<void> check_fingerprints_agree(const Sdp& sdp);

// The first "application" section of a remote description, with ICE credentials and the
// fingerprint taken from the section or else from the session level. Fails when there is
// no such section, no ICE credentials, no fingerprint, fingerprints that disagree
// (check_fingerprints_agree) or an unusable setup or port.
[[nodiscard]] Result<DataSection> read_data_section(const Sdp& sdp);

}  // namespace jvq_common::webrtc

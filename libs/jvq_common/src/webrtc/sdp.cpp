/*
 * Turns SDP text into a tree of session and media sections, writes that tree back, and maps it to
 * and from the DataSection that describes one data channel. Incoming text goes through parse_sdp
 * and then read_data_section; outgoing values go through data_channel_sdp and then write_sdp.
 * Parsing checks line syntax only, so rules on credentials, fingerprints and setup apply in the
 * second step. Nothing is kept between calls, and bad input comes back as an InvalidData error.
 */
#include "jvq_common/webrtc/sdp.hpp"

#include <charconv>

namespace jvq_common::webrtc {
namespace {

// The first match wins when a name repeats, and names compare case-sensitively. The pointer aims
// into the vector, so it lasts only until that vector changes or dies.
const SdpAttribute* find_attribute(const std::vector<SdpAttribute>& attrs, std::string_view name) {
  for (const auto& a : attrs)
    if (a.name == name) return &a;
  return nullptr;
}

std::unexpected<Error> line_error(std::size_t line, std::string_view what) {
  return fail(ErrorKind::InvalidData,
              "SDP line " + std::to_string(line) + ": " + std::string(what));
}

// Runs of spaces count as one separator and yield no empty words, so "audio   9 " gives "audio"
// and "9". Tabs stay inside a word.
std::vector<std::string> split_spaces(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t j = i;
    while (j < s.size() && s[j] != ' ') ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first non-digit, so p must reach the end: "50x" parses as 50 but is
  // refused. A minus sign, a leading space and a value over 64 bits are refused as well.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// The media section's attribute, else the session's.
const SdpAttribute* either(const SdpMedia& m, const Sdp& sdp, std::string_view name) {
  // Presence decides, not content: a section attribute without a value still hides the session's.
  if (auto* a = m.attribute(name)) return a;
  return sdp.attribute(name);
}

}  // namespace

const SdpAttribute* SdpMedia::attribute(std::string_view name) const {
  return find_attribute(attributes, name);
}

const SdpAttribute* Sdp::attribute(std::string_view name) const {
  return find_attribute(attributes, name);
}

Result<Sdp> parse_sdp(std::string_view text) {
  Sdp sdp;
  std::size_t number = 0;
  bool first = true;
  while (!text.empty()) {
    auto lf = text.find('\n');
    auto line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    // Blank lines count too, so the number in an error matches the input text.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
      return line_error(number, "expected <type>=<value>");
    // One trailing CR is already gone, so a CR found here is a stray one. The explicit length 2
    // keeps the NUL in the search set, where a plain literal would end at it.
    if (line.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos)
      return line_error(number, "control character in value");
    const char type = line[0];
    auto value = line.substr(2);
    // Blank lines leave this flag set, so text made only of them ends as "SDP is empty".
    if (first) {
      if (type != 'v' || value != "0") return line_error(number, "a description starts with v=0");
      first = false;
    }
    if (type == 'm') {
      auto words = split_spaces(value);
      if (words.size() < 3)
        return line_error(number, "a media line needs media, port and protocol");
      SdpMedia m;
      m.media = std::move(words[0]);
      m.port = std::move(words[1]);
      m.proto = std::move(words[2]);
      m.formats.assign(std::make_move_iterator(words.begin() + 3),
                       std::make_move_iterator(words.end()));
      sdp.media.push_back(std::move(m));
      continue;
    }
    // Lines after an m= line belong to the newest section, those before the first one to the
    // session. The references are taken anew for each line because push_back on media may move the
    // sections.
    auto& attrs = sdp.media.empty() ? sdp.attributes : sdp.media.back().attributes;
    auto& lines = sdp.media.empty() ? sdp.lines : sdp.media.back().lines;
    if (type == 'a') {
      // Only the first colon splits, so "fingerprint:sha-256 0F:A1" keeps its later colon in the
      // value. "mid:" gets an empty value while "mid" gets none, and write_sdp keeps the two
      // apart.
      auto colon = value.find(':');
      SdpAttribute a;
      a.name = std::string(value.substr(0, colon));
      if (a.name.empty()) return line_error(number, "attribute without a name");
      if (colon != std::string_view::npos) a.value = std::string(value.substr(colon + 1));
      attrs.push_back(std::move(a));
    } else {
      lines.push_back(SdpLine{type, std::string(value)});
    }
  }
  if (first) return fail(ErrorKind::InvalidData, "SDP is empty");
  return sdp;
}

// Typed lines come out before the attributes of their section, so parsed text that mixes them is
// reordered, yet it parses to an equal Sdp. No v= line is added here: sdp.lines must start with it
// for parse_sdp to accept the result.
std::string write_sdp(const Sdp& sdp) {
  std::string out;
  auto line = [&](char type, std::string_view value) {
    out.push_back(type);
    out.push_back('=');
    out.append(value);
    out.append("\r\n");
  };
  auto attributes = [&](const std::vector<SdpAttribute>& attrs) {
    for (const auto& a : attrs) line('a', a.value ? a.name + ":" + *a.value : a.name);
  };
  for (const auto& l : sdp.lines) line(l.type, l.value);
  attributes(sdp.attributes);
  for (const auto& m : sdp.media) {
    std::string media = m.media + " " + m.port + " " + m.proto;
    for (const auto& f : m.formats) media += " " + f;
    line('m', media);
    for (const auto& l : m.lines) line(l.type, l.value);
    attributes(m.attributes);
  }
  return out;
}

std::string_view dtls_setup_text(DtlsSetup s) {
  switch (s) {
    case DtlsSetup::ActPass:
      return "actpass";
    case DtlsSetup::Active:
      return "active";
    case DtlsSetup::Passive:
      return "passive";
  }
  return "actpass";
}

Sdp data_channel_sdp(const DataSection& s, std::uint64_t session_id) {
  Sdp sdp;
  sdp.lines = {{'v', "0"},
               {'o', "- " + std::to_string(session_id) + " 2 IN IP4 127.0.0.1"},
               {'s', "-"},
               {'t', "0 0"}};
  sdp.attributes = {{"group", "BUNDLE " + s.mid}};
  SdpMedia m;
  m.media = "application";
  m.port = "9";
  m.proto = "UDP/DTLS/SCTP";
  m.formats = {"webrtc-datachannel"};
  m.lines = {{'c', "IN IP4 0.0.0.0"}};
  m.attributes = {{"ice-ufrag", s.ice_ufrag},
                  {"ice-pwd", s.ice_pwd},
                  {"ice-options", "trickle"},
                  {"fingerprint", s.fingerprint},
                  {"setup", std::string(dtls_setup_text(s.setup))},
                  {"mid", s.mid},
                  {"sctp-port", std::to_string(s.sctp_port)}};
  // Zero means that no attribute is written; read_data_section then leaves the DataSection default
  // in place.
  if (s.max_message_size)
    m.attributes.push_back({"max-message-size", std::to_string(s.max_message_size)});
  for (const auto& c : s.candidates) m.attributes.push_back({"candidate", c});
  if (s.end_of_candidates) m.attributes.push_back({"end-of-candidates", std::nullopt});
  sdp.media.push_back(std::move(m));
  return sdp;
}

// Compares the exact text, so "0a" and "0A" differ. Without this check, either would take the
// section's value and silently ignore a different one in the session.
Result<void> check_fingerprints_agree(const Sdp& sdp) {
  const auto* session = sdp.attribute("fingerprint");
  if (!session || !session->value) return {};
  for (const auto& m : sdp.media) {
    if (m.media != "application") continue;
    if (const auto* a = m.attribute("fingerprint"); a && a->value && *a->value != *session->value)
      return fail(ErrorKind::InvalidData, "SDP session and media fingerprints differ");
  }
  return {};
}

Result<DataSection> read_data_section(const Sdp& sdp) {
  if (auto agree = check_fingerprints_agree(sdp); !agree) return std::unexpected(agree.error());
  const SdpMedia* m = nullptr;
  for (const auto& candidate : sdp.media)
    if (candidate.media == "application") {
      m = &candidate;
      break;
    }
  if (!m) return fail(ErrorKind::InvalidData, "SDP has no application section");
  const bool datachannel = (m->proto == "UDP/DTLS/SCTP" || m->proto == "TCP/DTLS/SCTP") &&
                           !m->formats.empty() && m->formats[0] == "webrtc-datachannel";
  if (!datachannel)
    return fail(ErrorKind::InvalidData, "SDP application section is not a data channel");

  DataSection s;
  auto* ufrag = either(*m, sdp, "ice-ufrag");
  auto* pwd = either(*m, sdp, "ice-pwd");
  if (!ufrag || !ufrag->value || ufrag->value->empty() || !pwd || !pwd->value ||
      pwd->value->empty())
    return fail(ErrorKind::InvalidData, "SDP has no ICE credentials");
  s.ice_ufrag = *ufrag->value;
  s.ice_pwd = *pwd->value;
  auto* fp = either(*m, sdp, "fingerprint");
  if (!fp || !fp->value) return fail(ErrorKind::InvalidData, "SDP fingerprint attribute not found");
  s.fingerprint = *fp->value;
  auto* setup = either(*m, sdp, "setup");
  if (!setup || !setup->value)
    return fail(ErrorKind::InvalidData, "SDP has no DTLS setup attribute");
  if (*setup->value == "actpass")
    s.setup = DtlsSetup::ActPass;
  else if (*setup->value == "active")
    s.setup = DtlsSetup::Active;
  else if (*setup->value == "passive")
    s.setup = DtlsSetup::Passive;
  else
    return fail(ErrorKind::InvalidData, "SDP DTLS setup is not actpass, active or passive");
  // The mid, port and size come from the section alone, with no fallback to the session, and a
  // missing one leaves the DataSection default.
  if (auto* mid = m->attribute("mid"); mid && mid->value) s.mid = *mid->value;
  if (auto* port = m->attribute("sctp-port"); port && port->value) {
    auto v = parse_u64(*port->value);
    // The range is checked before the narrowing cast, which would turn 70000 into 4464.
    if (!v || *v == 0 || *v > 65535)
      return fail(ErrorKind::InvalidData, "SDP sctp-port is not a port");
    s.sctp_port = static_cast<std::uint16_t>(*v);
  }
  if (auto* size = m->attribute("max-message-size"); size && size->value) {
    auto v = parse_u64(*size->value);
    if (!v) return fail(ErrorKind::InvalidData, "SDP max-message-size is not a number");
    s.max_message_size = *v;
  }
  for (const auto& a : m->attributes) {
    if (a.name == "candidate" && a.value) s.candidates.push_back(*a.value);
    if (a.name == "end-of-candidates") s.end_of_candidates = true;
  }
  return s;
}

}  // namespace jvq_common::webrtc

#pragma once
// The JSON forms of the peer record: the full form the core sends and the UI writes back,
// and the reduced forms of the address-book and group caches. Texts are read straight
// from the JSON text, without a tree.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "ui_core/peers.hpp"

namespace ui_peers {

using Peer = ui_core::Peer;

// Every key but `online`, in the record's order; "forceAlwaysRelay" as the text "true" or
// "false", "same_server" true, false or null.
std::string toJson(const Peer& p);
// "id", "username", "hostname", "platform", "alias", "tags", then "hash" when asked for.
std::string toCustomJson(const Peer& p, bool includingHash);
// "id", "username", "hostname", "platform", "loginName", "device_group_name".
std::string toGroupCacheJson(const Peer& p);

// One object of the `toJson` form. Absent or null texts are empty; "forceAlwaysRelay" is
// on only as the text "true"; a "note" that is no text is empty. Any other value of the
// wrong type fails the whole record, and the error names the key and the type it had,
// never the value.
jvq_common::Result<Peer> fromJson(std::string_view object);

// A list of such objects; the empty text is the empty list. Anything else that is not a
// list of well-formed records fails as a whole.
jvq_common::Result<std::vector<Peer>> decodePeerList(std::string_view text);

// A page of a paged peer list: an object with "total" and "data" among its members.
struct PeerPage {
  bool hasTotal = false;
  // "total" when it is a whole number from 0 to kMaxPageTotal.
  std::optional<std::int64_t> total;
  // The peers, when "data" is a list.
  std::optional<std::vector<Peer>> data;
};
inline constexpr std::uint64_t kMaxPageTotal = std::uint64_t{1} << 53;
// Such a page read in one pass, for the usual reply. None for any other text: one that is
// not a single well-formed object (a number Qt's reader refuses included), one with
// "error", one naming "total" or "data" twice, or one whose "data" holds a record
// `decodePeerList` refuses; such a text is for a checked reading to explain.
std::optional<PeerPage> readPeerPage(std::string_view text);

}  // namespace ui_peers

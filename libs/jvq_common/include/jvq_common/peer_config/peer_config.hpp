#pragma once
// What the client remembers about one remote peer between sessions, and the file
// that holds it. Defaults of missing fields follow the user's default session
// settings (peer_default_config.hpp), so a record the user never touched follows them.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "jvq_common/base/error.hpp"

namespace jvq_common {

struct Resolution {
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const Resolution&) const = default;
};

struct PeerInfoRecord {
  std::string username;
  std::string hostname;
  std::string platform;
  bool operator==(const PeerInfoRecord&) const = default;
};

struct TransferRecord {
  std::vector<std::string> write_jobs;
  std::vector<std::string> read_jobs;
  bool operator==(const TransferRecord&) const = default;
};

struct PortForward {
  std::int32_t local_port = 0;
  std::string remote_host;
  std::int32_t remote_port = 0;
  bool operator==(const PortForward&) const = default;
};

using WindowGeometry = std::array<std::int32_t, 4>;

// Members in the record's fixed field order, which is also the order of the file.
struct PeerConfig {
  std::vector<std::uint8_t> password;  // plain in memory; sealed only in the file
  WindowGeometry size{};
  WindowGeometry size_ft{};
  WindowGeometry size_pf{};
  std::string view_style;
  std::string scroll_style;
  std::int32_t edge_scroll_edge_thickness = 100;
  std::string image_quality;
  std::vector<std::int32_t> custom_image_quality;
  bool show_remote_cursor = false;
  bool lock_after_session_end = false;
  bool terminal_persistent = false;
  bool privacy_mode = false;
  bool allow_swap_key = false;
  std::vector<PortForward> port_forwards;
  std::int32_t direct_failures = 0;
  bool disable_audio = false;
  bool disable_clipboard = false;
  bool enable_file_copy_paste = false;
  bool show_quality_monitor = false;
  bool follow_remote_cursor = false;
  bool follow_remote_window = false;
  std::string keyboard_mode;
  bool view_only = false;
  bool show_my_cursor = false;
  bool sync_init_clipboard = false;
  std::string reverse_mouse_wheel;
  std::string displays_as_individual_windows;
  std::string use_all_my_displays_for_the_remote_session;
  std::int32_t trackpad_speed = 100;
  std::map<std::string, Resolution> custom_resolutions;
  // "rdp_password", "os-username" and "os-password" are secrets, sealed in the file.
  std::map<std::string, std::string> options;
  std::map<std::string, std::string> ui_ui;
  PeerInfoRecord info;
  TransferRecord transfer;

  bool operator==(const PeerConfig&) const = default;
};

// The fields that are read by their own rule; the fourteen on/off switches and every
// unknown key give `Other`.
enum class PeerConfigField {
  Password,
  Size,
  SizeFt,
  SizePf,
  ViewStyle,
  ScrollStyle,
  EdgeScrollEdgeThickness,
  ImageQuality,
  CustomImageQuality,
  PortForwards,
  DirectFailures,
  KeyboardMode,
  ReverseMouseWheel,
  DisplaysAsIndividualWindows,
  UseAllMyDisplaysForTheRemoteSession,
  TrackpadSpeed,
  CustomResolutions,
  Options,
  UiUi,
  Info,
  Transfer,
  Other,
};

PeerConfigField peer_config_field_index(std::string_view key);

// The starting record; asks the user defaults anew at each call.
PeerConfig default_peer_config();

// Decodes the text of a peer file (a leading byte-order mark allowed). Bad values of
// most fields fall back field by field; the error is for text that is not TOML and
// for the few fields whose damage fails the record.
[[nodiscard]] Result<PeerConfig> parse_peer_config(std::string_view text);

}  // namespace jvq_common

namespace jvq_common {

// Longest peer ID that names a file: its Base64 form must still fit one file name.
inline constexpr std::size_t kMaxPeerIdBytes = 180;

// The peer's file: "peers/<name>.toml" in the settings directory, where the name is
// the ID, or "base64_" + Base64 of the ID when it holds one of < > : / \ | ? *.
// Refused: an empty ID, "." and "..", an ID holding '/', NUL or another control
// character, or one longer than kMaxPeerIdBytes.
[[nodiscard]] Result<std::filesystem::path> peer_config_file_name(std::string_view id);
// The same refusals without building the path (for callers that only ask).
[[nodiscard]] Result<void> check_peer_id(std::string_view id);

// The peer's record with its secrets in plain form; the default record when there is
// no file, and (logged) when the file cannot be used. A file with a secret in the
// clear is rewritten with it sealed.
PeerConfig load_peer_config(std::string_view id);
// Writes the record with its secrets sealed. Failures are logged; the old file, if
// any, stays whole.
void store_peer_config(const PeerConfig& config, std::string_view id);

}  // namespace jvq_common

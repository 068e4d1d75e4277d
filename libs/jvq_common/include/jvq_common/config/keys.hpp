#pragma once
// Every settings option the code reads or writes, once: its stored key, its kind and
// the value a reader assumes when the option reads empty. Options stay text in the
// store; the kind says how a reader turns the text into a value:
//   Flag   "Y" and "N"; a false-by-default flag is on only when exactly "Y", a
//          true-by-default one is on unless exactly "N".
//   Text   the text itself, the fallback when it is empty.
//   Number a decimal integer written without sign or leading zeros, else the fallback.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

namespace jvq_common::config {

// Which store a key lives in, so that a key of one store cannot be read from the other.
struct SettingsStore;  // "<app>2.toml", get/set of options.hpp
struct LocalStore;     // "<app>_local.toml", get/set of local_config.hpp
struct PeerStore;      // a peer's own options

template <class T, class Store = SettingsStore>
struct Key {
  std::string_view name;
  T fallback;
};

namespace keys {

using Flag = Key<bool>;
using Text = Key<std::string_view>;
using Number = Key<std::int64_t>;

// X(kind, constant, stored key, fallback)
#define JVQ_SETTING_KEYS(X)                                                        \
  X(Flag, kAllowWebsocket, "allow-websocket", false)                               \
  X(Flag, kAllowInsecureTlsFallback, "allow-insecure-tls-fallback", false)         \
  X(Flag, kAllowNumericOneTimePassword, "allow-numeric-one-time-password", false)  \
  X(Flag, kAllowHideCm, "allow-hide-cm", false)                                    \
  X(Flag, kAllowKcpCongestionControl, "allow-kcp-congestion-control", false)       \
  X(Flag, kAllowWebrtcCongestionControl, "allow-webrtc-congestion-control", false) \
  X(Flag, kVqkNativeWebrtc, "vqk-native-webrtc", false)                            \
  X(Flag, kVqkWifiLowLatency, "vqk-wifi-low-latency", false)                       \
  X(Flag, kVqkMacFrameTrace, "vqk-mac-frame-trace", false)                         \
  X(Flag, kDisableUdp, "disable-udp", false)                                       \
  X(Flag, kStopService, "stop-service", false)                                     \
  X(Flag, kDirectServer, "direct-server", false)                                   \
  X(Flag, kEnableAudio, "enable-audio", true)                                      \
  X(Flag, kEnableRemotePrinter, "enable-remote-printer", true)                     \
  X(Flag, kAllowRemoteConfigModification, "allow-remote-config-modification", false) \
  X(Flag, kVqkSameAccountControl, "vqk-same-account-control", false)               \
  X(Text, kApiServer, "api-server", "")                                            \
  X(Text, kCustomRendezvousServer, "custom-rendezvous-server", "")                 \
  X(Text, kRendezvousServers, "rendezvous-servers", "")                            \
  X(Text, kRelayServer, "relay-server", "")                                        \
  X(Text, kKey, "key", "")                                                         \
  X(Text, kIceServers, "ice-servers", "")                                          \
  X(Text, kProxyUrl, "proxy-url", "")                                              \
  X(Text, kProxyUsername, "proxy-username", "")                                    \
  X(Text, kProxyPassword, "proxy-password", "")                                    \
  X(Text, kApproveMode, "approve-mode", "")                                        \
  X(Text, kVerificationMethod, "verification-method", "")                          \
  X(Text, kAccessMode, "access-mode", "")                                          \
  X(Text, kAudioInput, "audio-input", "")                                          \
  X(Text, kVoiceCallInput, "voice-call-input", "")                                 \
  X(Text, kLocalIpAddr, "local-ip-addr", "")                                       \
  X(Text, kTwoFactorSecret, "2fa", "")                                             \
  X(Text, kBotToken, "bot", "")                                                    \
  X(Number, kTemporaryPasswordLength, "temporary-password-length", 6)

// One constant per key, and the whole list (`kAll`) for code and tests that go over every
// key; local_keys below is made the same way.
#define JVQ_SETTING_KEY_CONSTANT(kind, constant, key, fallback) \
  inline constexpr kind constant{key, fallback};
#define JVQ_SETTING_KEY_ENTRY(kind, constant, key, fallback) constant,
JVQ_SETTING_KEYS(JVQ_SETTING_KEY_CONSTANT)
inline constexpr std::tuple kAll{JVQ_SETTING_KEYS(JVQ_SETTING_KEY_ENTRY)};

}  // namespace keys

// Every local (user interface) option the code reads or writes, by the same rules.
namespace local_keys {

using Flag = Key<bool, LocalStore>;
using Text = Key<std::string_view, LocalStore>;

// X(kind, constant, stored key, fallback)
#define JVQ_LOCAL_SETTING_KEYS(X)                          \
  X(Text, kLang, "lang", "")                               \
  X(Text, kVideoSaveDirectory, "video-save-directory", "") \
  X(Flag, kUseTextureRender, "use-texture-render", false)  \
  X(Flag, kEnableTcpPunch, "enable-tcp-punch", true)       \
  X(Flag, kEnableUdpPunch, "enable-udp-punch", true)       \
  X(Flag, kEnableIpv6Punch, "enable-ipv6-punch", true)     \
  X(Flag, kEnableWebrtc, "enable-webrtc", true)            \
  X(Text, kRelayFallbackDelay, "relay-fallback-delay", "") \
  X(Flag, kVqkAllowUhd, "vqk-allow-uhd", true)             \
  X(Text, kAccessToken, "access_token", "")                \
  X(Text, kUserInfo, "user_info", "")                      \
  X(Text, kTheme, "theme", "")                             \
  X(Flag, kVqkClassicUi, "vqk-classic-ui", false)          \
  X(Flag, kVqkAllowHidpi, "vqk-allow-hidpi", true)         \
  X(Flag, kEnableConfirmClosingTabs, "enable-confirm-closing-tabs", true) \
  X(Flag, kEnableOpenNewConnectionsInTabs, "enable-open-new-connections-in-tabs", true) \
  X(Flag, kKeepAwakeDuringOutgoingSessions, "keep-awake-during-outgoing-sessions", true) \
  X(Flag, kEnableUiHttpOnCore, "enable-ui-http-on-core", true) \
  X(Flag, kAllowAskForNote, "allow-ask-for-note", false)   \
  X(Flag, kVqkForceRelay, "vqk-force-relay", false)        \
  X(Text, kTouchMode, "touch-mode", "")                    \
  X(Text, kPrinterIncomingJobAction, "printer-incomming-job-action", "") \
  X(Text, kVqkUpdateDismissed, "vqk-update-dismissed", "") \
  X(Text, kVqkReadMsgs, "vqk-read-msgs", "")               \
  X(Text, kVqkHiddenMsgs, "vqk-hidden-msgs", "")           \
  X(Text, kVqkMsgsCache, "vqk-msgs-cache", "")             \
  X(Text, kVqkMsgsBaseline, "vqk-msgs-baseline", "")       \
  X(Text, kVqkMsgsOwner, "vqk-msgs-owner", "")

JVQ_LOCAL_SETTING_KEYS(JVQ_SETTING_KEY_CONSTANT)
inline constexpr std::tuple kAll{JVQ_LOCAL_SETTING_KEYS(JVQ_SETTING_KEY_ENTRY)};
#undef JVQ_SETTING_KEY_ENTRY
#undef JVQ_SETTING_KEY_CONSTANT

}  // namespace local_keys

// Options stored per peer (the peer's own settings), by the same rules.
namespace peer_keys {

inline constexpr Key<bool, PeerStore> kForceAlwaysRelay{"force-always-relay", false};
inline constexpr Key<bool, PeerStore> kViewOnly{"view_only", false};
inline constexpr Key<std::string_view, PeerStore> kAlias{"alias", ""};

}  // namespace peer_keys

// The value an option's stored text stands for; empty text gives the fallback.
template <class Store>
constexpr bool option_value(const Key<bool, Store>& key, std::string_view text) {
  return key.fallback ? text != "N" : text == "Y";
}
template <class Store>
std::string option_value(const Key<std::string_view, Store>& key, std::string_view text) {
  return std::string(text.empty() ? key.fallback : text);
}
template <class Store>
std::int64_t option_value(const Key<std::int64_t, Store>& key, std::string_view text) {
  std::int64_t n = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, n);
  // Only the number's own spelling counts: "08", "+8" and "-0" are not 8 or 0.
  const bool canonical =
      !text.empty() && text.front() != '-' && (text.front() != '0' || text.size() == 1);
  return ec == std::errc() && stop == end && canonical ? n : key.fallback;
}

// The stored text a value is written as.
inline std::string option_text(bool value) { return value ? "Y" : "N"; }
inline std::string option_text(std::string_view value) { return std::string(value); }
inline std::string option_text(std::int64_t value) { return std::to_string(value); }

}  // namespace jvq_common::config

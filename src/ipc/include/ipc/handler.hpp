#pragma once
// The IPC connection handler: one call per received message, at most one reply on the
// same connection. 25 variants have an arm; every other message is dropped silently.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include "jvq_common/base/uuid.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/connection.hpp"
#include "ipc/held_keys.hpp"
#include "ipc/host.hpp"
#include "ipc/privacy_mode.hpp"

namespace ipc {

// Everything the arms use besides the configuration store. The defaults are the
// process-wide instances; null services make their arms answer or act as "not
// available" (see each member).
struct HandlerContext {
  HostState* state = &host_state();
  PrivacyModeSlot* privacy = &current_privacy_mode();
  HeldKeys* keys = &held_keys();
  // Null: automation requests are answered {"error":"local automation is not available"}.
  LocalAutomation* automation = nullptr;
  // Null: the system's process (SystemProcessControl).
  ProcessControl* process = nullptr;
  // Null: NoRendezvous.
  RendezvousActions* rendezvous = nullptr;
  // Where automation requests run; null: a pool shared by the process.
  asio::thread_pool* blocking_pool = nullptr;
};

// What the serve loop does after a message.
enum class HandlerOutcome { Continue, Finish };

asio::awaitable<HandlerOutcome> handle_ipc_connection(IpcConnection& conn, Data message,
                                                      HandlerContext& ctx);

// What an automation request gets back, computed on a pool thread: the compact JSON of
// the host's answer, or {"error": message} for a request that is not JSON, a missing
// host, a refusing host or an answer that is not JSON.
std::string local_automation_answer(LocalAutomation* host, const std::string& request);
// The same for a request whose text announces a raw part ("raw_length", its byte count;
// that many bytes come in the frame after it when not zero): `raw` those bytes, and
// `raw_out` what goes in the frame after the answer, whose "raw_length" counts it.
std::string local_automation_answer(LocalAutomation* host, const std::string& request,
                                    std::span<const std::uint8_t> raw,
                                    std::vector<std::uint8_t>& raw_out);
// The "raw_length" a request text announces; none for text without one (or no JSON).
std::optional<std::uint64_t> announced_raw_length(const std::string& request);

// ---- settings sync ---------------------------------------------------------------

// The options whose change makes the process react, read before a settings change.
struct WatchedOptions {
  std::string stop_service;
  std::vector<std::string> rendezvous_servers;
  std::string audio_input;
  std::string voice_call_input;
  std::string allow_websocket;
  std::string disable_udp;
  std::string allow_insecure_tls_fallback;
  std::string api_server;
};

WatchedOptions snapshot_watched_options();
// Compares with the current options: TLS cache reset, one rendezvous restart request,
// audio restart, voice-call device, as the changes ask.
void apply_synced_options(const WatchedOptions& old, HostState& state);
void request_rendezvous_restart(HostState& state);
void set_voice_call_input_device(HostState& state, std::optional<std::string> device, bool replace);
std::optional<std::string> get_voice_call_input_device(HostState& state);

// The received pair as it may be stored: an empty ID or key pair does not replace a
// stored one.
Config merge_synced_config(Config received, const Config& stored);

// ---- queries -------------------------------------------------------------------------

bool has_no_active_conns(HostState& state);
std::int64_t get_online_state();
std::optional<bool> get_remote_modify_permission(HostState& state);
std::uint64_t video_conn_count(HostState& state);
bool is_custom_client();
bool get_hide_cm_override(HostState& state);
bool uses_direct_network();
// Lower-case hex digits in groups of four separated by one blank.
std::string key_fingerprint(std::span<const std::uint8_t> bytes);
// The user of this process is root (by uid, never by name).
bool is_root_user();

// ---- switch sides ------------------------------------------------------------------------

using Uuid = jvq_common::Uuid;
void remember_switch_sides_request(HostState& state, const std::string& peer_id, const Uuid& uuid);
bool check_switch_sides_uuid(HostState& state, const Uuid& uuid, bool consume,
                             const std::string& peer_id);

// ---- process -----------------------------------------------------------------------------

// The first argument is exactly "--server" (the host agent).
bool is_server_process(ProcessControl& process);
// No first argument, or one that does not begin with "--" (the app's UI process).
bool is_main_process(ProcessControl& process);

}  // namespace ipc

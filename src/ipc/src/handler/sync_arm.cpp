// Settings sync, and the reaction to changed options that the option arms share.
#include "handler/arms.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config.hpp"
#include "jvq_common/transport/tls.hpp"

namespace ipc {

namespace {

constexpr const char* kRendezvousTarget = "libcorvella::rendezvous_mediator";
constexpr const char* kAudioTarget = "libcorvella::server::audio_service";

void request_audio_restart(HostState& state) {
  JVQ_INFO(kAudioTarget, "restart the audio service, freezing now...");
  bool expected = false;
  state.audio_restart_requested.compare_exchange_strong(expected, true);
}

// Applies a snapshot exactly once when it goes out of scope, also when the coroutine
// that holds it is abandoned half-way.
struct SnapshotGuard {
  WatchedOptions old;
  HostState& state;
  ~SnapshotGuard() { apply_synced_options(old, state); }
};

}  // namespace

WatchedOptions snapshot_watched_options() {
  namespace cfg = jvq_common::config;
  return WatchedOptions{
      cfg::get_text(cfg::keys::kStopService),
      cfg::get_rendezvous_servers(),
      cfg::get_text(cfg::keys::kAudioInput),
      cfg::get_text(cfg::keys::kVoiceCallInput),
      cfg::get_text(cfg::keys::kAllowWebsocket),
      cfg::get_text(cfg::keys::kDisableUdp),
      cfg::get_text(cfg::keys::kAllowInsecureTlsFallback),
      cfg::get_text(cfg::keys::kApiServer),
  };
}

void request_rendezvous_restart(HostState& state) {
  state.rendezvous_restart_pending.exchange(true);
  state.rendezvous_restart_requested.exchange(true);
  JVQ_INFO(kRendezvousTarget, "server restart");
}

void apply_synced_options(const WatchedOptions& old, HostState& state) {
  const WatchedOptions now = snapshot_watched_options();
  bool restart = false;
  if (now.allow_insecure_tls_fallback != old.allow_insecure_tls_fallback) {
    jvq_common::reset_tls_cache();
    restart = true;
  } else {
    restart = now.stop_service != old.stop_service ||
              now.rendezvous_servers != old.rendezvous_servers ||
              now.allow_websocket != old.allow_websocket || now.disable_udp != old.disable_udp ||
              now.api_server != old.api_server;
  }
  if (restart) request_rendezvous_restart(state);
  if (now.audio_input != old.audio_input) request_audio_restart(state);
  if (now.voice_call_input != old.voice_call_input)
    set_voice_call_input_device(state, now.voice_call_input, true);
}

void set_voice_call_input_device(HostState& state, std::optional<std::string> device,
                                 bool replace) {
  {
    std::lock_guard lk(state.voice_mu);
    if (!replace && state.voice_call_input_device) return;
    if (state.voice_call_input_device == device) return;
    state.voice_call_input_device = std::move(device);
  }
  request_audio_restart(state);
}

std::optional<std::string> get_voice_call_input_device(HostState& state) {
  std::lock_guard lk(state.voice_mu);
  return state.voice_call_input_device;
}

Config merge_synced_config(Config received, const Config& stored) {
  // An app process that has not loaded its identity yet must not wipe the device's.
  if (received.id.empty() && !stored.id.empty()) {
    received.id = stored.id;
    received.enc_id = stored.enc_id;
  }
  const bool received_pair =
      !received.key_pair.secret_key.empty() && !received.key_pair.public_key.empty();
  const bool stored_pair =
      !stored.key_pair.secret_key.empty() && !stored.key_pair.public_key.empty();
  if (!received_pair && stored_pair) received.key_pair = stored.key_pair;
  return received;
}

namespace arms {

asio::awaitable<void> sync_config(IpcConnection& conn, data::SyncConfig msg, HandlerContext& ctx) {
  namespace cfg = jvq_common::config;
  if (!msg.value) {
    IPC_REPLY(conn, data::SyncConfig{std::tuple{cfg::get_config(), cfg::get_config2()}});
    co_return;
  }
  SnapshotGuard guard{snapshot_watched_options(), *ctx.state};
  auto& [config, config2] = *msg.value;
  (void)cfg::set_config(merge_synced_config(std::move(config), cfg::get_config()));
  (void)cfg::set_config2(config2);
  IPC_REPLY(conn, data::SyncConfig{});
}

}  // namespace arms

}  // namespace ipc

#include "macos/ipc_bridge.hpp"

#include "macos/native.hpp"

namespace macos {

void InputSimKeyRelease::release_key(const ipc::InputKey& key) {
  std::lock_guard lk(sim_.mutex);
  std::uint16_t code = sim_.sim.key_to_keycode(to_input_key(key));
  if (code == kNoKeyCode) return;  // no such key on this platform
  if (auto up = sim_.sim.create_key_event(code, false))
    sim_.sim.post_key_event(std::move(*up), code);
}

void InputSimKeyRelease::release_raw_key(std::uint16_t kind, std::uint16_t code) {
  SimulatedEvent up{};
  up.kind = SimulatedEvent::Kind::KeyRelease;
  up.key = SimulatedKey::raw(static_cast<RawKeyKind>(kind), code);
  raw_.post(up);
}

void RawEventSource::set(EventSource source, TapLocation at) {
  std::lock_guard lk(mu_);
  source_ = source;
  at_ = at;
}

void RawEventSource::post(const SimulatedEvent& event) {
  std::lock_guard lk(mu_);
  if (!at_) return;
  if (auto e = simulate_input_event(event, source_, host_)) host_.post_at(*e, *at_);
}

RawEventSource& raw_event_source() {
  static RawEventSource* slot = new RawEventSource(native_platform().input);
  return *slot;
}

void register_platform_with_ipc() {
  ipc::register_mac_privacy_mode(ipc::privacy_mode_creators(),
                                 std::make_shared<NativePrivacySwitch>(privacy_mode_engine()));
  ipc::held_keys().set_release(
      std::make_shared<InputSimKeyRelease>(native_platform().main_queue, shared_input_simulator()));
}

}  // namespace macos

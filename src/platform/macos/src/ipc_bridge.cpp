#include "macos/ipc_bridge.hpp"

#include "macos/native.hpp"

namespace macos {

void InputSimKeyRelease::release_key(const ipc::InputKey& key) {
  std::lock_guard lk(sim_.mutex);
  std::uint16_t code = sim_.sim.key_to_keycode(to_input_key(key));
  if (code == kNoKeyCode) return;  // no such key on this platform
  if (auto up = sim_.sim.create_key_event(code, false)) sim_.sim.post_key_event(std::move(*up), code);
}

void InputSimKeyRelease::release_raw_key(std::uint16_t, std::uint16_t) {}

void register_platform_with_ipc() {
  ipc::register_mac_privacy_mode(ipc::privacy_mode_creators(),
                                 std::make_shared<NativePrivacySwitch>(privacy_mode_engine()));
  ipc::held_keys().set_release(
      std::make_shared<InputSimKeyRelease>(native_platform().main_queue, shared_input_simulator()));
}

}  // namespace macos

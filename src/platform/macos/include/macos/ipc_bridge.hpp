#pragma once
// This platform as the IPC layer reaches it: the privacy switch behind the Mac
// privacy-mode implementation, and the release of keys that remote input left down.
#include <memory>

#include "ipc/held_keys.hpp"
#include "ipc/privacy_mode.hpp"
#include "macos/input_sim.hpp"
#include "macos/main_queue.hpp"
#include "macos/privacy_mode.hpp"

namespace macos {

// MacSetPrivacyMode of an engine.
class NativePrivacySwitch final : public ipc::PrivacySwitch {
 public:
  explicit NativePrivacySwitch(PrivacyModeEngine& engine) : engine_(engine) {}
  bool set_privacy_mode(bool on) override { return engine_.set_privacy_mode(on); }

 private:
  PrivacyModeEngine& engine_;
};

// Releases on the main queue: a key-up through the shared input simulator for a key
// recorded by value. Raw keys go out at the event tap's location, which only the host
// agent's input handling sets; until then their release posts nothing.
class InputSimKeyRelease final : public ipc::KeyRelease {
 public:
  InputSimKeyRelease(MainQueue& main_queue, SharedInputSimulator& sim)
      : main_queue_(main_queue), sim_(sim) {}
  void run_on_main(std::function<void()> work) override { main_queue_.async(std::move(work)); }
  void run_on_main_and_wait(std::function<void()> work) override { main_queue_.sync(std::move(work)); }
  void release_key(const ipc::InputKey& key) override;
  void release_raw_key(std::uint16_t kind, std::uint16_t code) override;

 private:
  MainQueue& main_queue_;
  SharedInputSimulator& sim_;
};

// Registers this process's privacy mode (under "privacy_mode_impl_macos") and key
// release with the IPC layer's process-wide registry and held-key table.
void register_platform_with_ipc();

}  // namespace macos

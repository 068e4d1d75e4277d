#pragma once
// This platform as the IPC layer reaches it: the privacy switch behind the Mac
// privacy-mode implementation, and the release of keys that remote input left down.
#include <memory>
#include <mutex>
#include <optional>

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

// The event source and tap location of the raw-key path. Only the host agent's input
// handling sets them; until then a raw event posts nothing.
class RawEventSource {
 public:
  explicit RawEventSource(InputHost& host) : host_(host) {}
  void set(EventSource source, TapLocation at);
  // Builds the event from the stored source and posts it at the stored location; an
  // event that cannot be built is dropped.
  void post(const SimulatedEvent& event);

 private:
  InputHost& host_;
  std::mutex mu_;
  EventSource source_;
  std::optional<TapLocation> at_;
};
// The process's slot, over the platform's input host.
RawEventSource& raw_event_source();

// Releases on the main queue: a key-up through the shared input simulator for a key
// recorded by value, a key release through the raw-key path for a raw key.
class InputSimKeyRelease final : public ipc::KeyRelease {
 public:
  InputSimKeyRelease(MainQueue& main_queue, SharedInputSimulator& sim,
                     RawEventSource& raw = raw_event_source())
      : main_queue_(main_queue), sim_(sim), raw_(raw) {}
  void run_on_main(std::function<void()> work) override { main_queue_.async(std::move(work)); }
  void run_on_main_and_wait(std::function<void()> work) override {
    main_queue_.sync(std::move(work));
  }
  void release_key(const ipc::InputKey& key) override;
  void release_raw_key(std::uint16_t kind, std::uint16_t code) override;

 private:
  MainQueue& main_queue_;
  SharedInputSimulator& sim_;
  RawEventSource& raw_;
};

// Registers this process's privacy mode (under "privacy_mode_impl_macos") and key
// release with the IPC layer's process-wide registry and held-key table.
void register_platform_with_ipc();

}  // namespace macos

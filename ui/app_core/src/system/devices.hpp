#pragma once
// The local devices and capabilities the UI asks about (displays, sound, printers,
// codecs, textures, privacy mode, input sources, the pointer, the double-click interval,
// system keys). Sync answers come from state at hand on the caller's (UI) thread, where
// the Qt calls belong.
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app_core/component.hpp"
#include "app_core/part_host.hpp"

namespace app_core::system {

class Devices {
 public:
  explicit Devices(const Flags& flags);
  static std::vector<ui_abi::Op> ops();
  std::expected<ui_abi::Value, std::string> on_sync(const core_abi::Call& call);
  void on_async(Reply reply, const core_abi::Call& call);
  // What the UI did with the devices: pointer moves, the system-key switch, codec probes.
  nlohmann::json record() const;

 private:
  struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
  };
  // The displays of the flags, else the screens Qt knows (none without a GUI application).
  std::vector<Rect> displays() const;

  std::vector<Rect> scenario_displays_;
  std::vector<std::string> sound_inputs_;  // the "sound_inputs" flag
  bool hwcodec_ = false;                   // the "hwcodec" flag
  bool have_scenario_displays_ = false;
  std::atomic<std::int32_t> next_texture_key_{1};
  mutable std::mutex mu_;
  std::map<bool, std::string> voice_call_device_;  // by "isCm"
  int cursor_moves_ = 0;
  nlohmann::json last_cursor_;  // {"x", "y", "ok"} of the last move
  int key_propagation_calls_ = 0;
  nlohmann::json key_propagation_;  // the last "stopped", applied in the order received
  int hwcodec_checks_ = 0;
};

// Checks the "displays" and "sound_inputs" flags.
[[nodiscard]] jvq_common::Result<void> check_display_flags(
    const std::map<std::string, nlohmann::json>& flags);

}  // namespace app_core::system

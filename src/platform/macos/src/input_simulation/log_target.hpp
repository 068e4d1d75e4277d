#pragma once
namespace macos {

// The log target of input simulation.
inline constexpr const char* kInputSimulationTarget = "libcorvella::input_simulation";

}  // namespace macos

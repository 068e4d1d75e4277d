#pragma once
// The window on whose behalf the current native call runs. The bridge sets it around
// each call on the window's thread; the core reads it while the call is being taken, so
// that answer events reach the calling window's streams.
#include <cstdint>

namespace ui_abi {

using WindowId = std::uint64_t;
inline constexpr WindowId kNoWindow = 0;

WindowId current_window() noexcept;

class CallerScope {
 public:
  explicit CallerScope(WindowId window) noexcept;
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  WindowId previous_;
};

}  // namespace ui_abi

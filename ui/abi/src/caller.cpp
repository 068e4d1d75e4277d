#include "ui_abi/caller.hpp"

namespace ui_abi {

namespace {
thread_local WindowId t_window = kNoWindow;
}

WindowId current_window() noexcept { return t_window; }

CallerScope::CallerScope(WindowId window) noexcept : previous_(t_window) { t_window = window; }
CallerScope::~CallerScope() { t_window = previous_; }

}  // namespace ui_abi

#pragma once
// A shown main window of the stand-in core whose API server is the test's double, for the
// account and message tests.
#include "account_window.hpp"
#include "ui_shell/shell_module.hpp"

namespace ui_shell {

struct AccountWindow : ui_models::testing::AccountWindow {
  AccountWindow() : ui_models::testing::AccountWindow(register_shell_module) {}
};

}  // namespace ui_shell

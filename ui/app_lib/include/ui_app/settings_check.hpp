#pragma once
// Whether the settings directory can keep what the app stores, checked at start-up: one
// that cannot be made (an unwritable or missing HOME) stops the start, one that cannot be
// written lets the app run without saving; either is said in a message box that names the
// directory, before any other window.
#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace ui_app {

struct SettingsProblem {
  std::filesystem::path dir;
  std::string reason;  // the system's words
  bool fatal = false;  // the directory could not be made (or the app cannot start in it)
};
// Makes the directory (and its parents) when it is missing; none when it is there and
// writable.
std::optional<SettingsProblem> check_settings_dir(const std::filesystem::path& dir);

struct StartupMessage {
  QString title, text, ok;
};
// The message of a problem, in Chinese or English.
StartupMessage settings_message(const SettingsProblem& p, bool zh);

// Shows the message in a window of its own and returns once it is closed (its OK, Return,
// Escape or the window's close button).
void show_startup_message(const StartupMessage& m);

}  // namespace ui_app

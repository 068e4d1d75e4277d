#pragma once
// Where the settings live, and the runtime paths every process agrees on: IPC
// socket directories, the log directory and the user's home as automation sees it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "jvq_common/base/error.hpp"

namespace jvq_common::config {

inline constexpr std::string_view kDefaultAppName = "Quillon";
inline constexpr std::string_view kOrgName = "com.ombrelt";
// Name of the product before the rename; its settings are migrated once.
inline constexpr std::string_view kLegacyAppName = "Corvella";

// The process-wide application name (`APP_NAME`), copied under its read lock.
std::string app_name();
// Replaces `APP_NAME` (custom client configuration, at start-up). The name becomes
// part of file and directory names, so it is refused when empty, "." or "..", or when
// it holds '/' or NUL.
[[nodiscard]] Result<void> set_app_name(std::string name);
// The organisation name (`ORG`).
std::string org();

// HOME when set and not empty, else the account database's home of the real user.
std::optional<std::filesystem::path> home_dir();

// The settings directory joined with `name` (an absolute name replaces it); the empty
// path without a home directory. Runs the legacy migration once per process.
std::filesystem::path config_path(std::string_view name);
// The settings directory itself (empty without a home directory).
std::filesystem::path settings_dir();
std::string preferences_dir_path(std::string_view path);
// `APP_NAME` + suffix + ".toml" in the settings directory.
std::filesystem::path config_file_path(std::string_view suffix);
std::filesystem::path add_toml_extension(const std::filesystem::path& path);

// IPC channel names: "" is a user's main channel, "_service" the root service's;
// "_uinput_*" share the service directory.
bool is_protected_ipc_postfix(std::string_view postfix);
// The directory that holds every IPC socket directory: "/tmp", unless the process moved
// it (a service run below a test root). Set it at start-up, before any channel is used.
std::string ipc_socket_root();
// Refused unless `dir` is an absolute path without NUL; a trailing '/' is dropped.
[[nodiscard]] Result<void> set_ipc_socket_root(std::string dir);
// "<root>/<app>-service" for a protected postfix, else "<root>/<app>-<uid>", the root
// being ipc_socket_root().
std::string ipc_socket_dir(std::uint32_t uid, std::string_view postfix);
// The socket path for the effective user: ipc_socket_dir + "/ipc" + postfix; empty
// when it is not valid UTF-8.
std::string ipc_path(std::string_view postfix);
// <home>/Library/Logs/<app>; empty without a home directory.
std::string log_dir();
// Home directory (with "Application Support" turned into "Preferences"), else the
// working directory, else TMPDIR or the system's temporary directory.
std::filesystem::path user_home_dir();

}  // namespace jvq_common::config

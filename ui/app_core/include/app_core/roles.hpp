#pragma once
// What the process runs as, and which operations write the settings files, refused
// outside the main process.
#include <string_view>

#include "ui_abi/ops.hpp"

namespace app_core {

// What the process runs as: the app's main process, the connection manager ("--cm") or
// the install page ("--install"). Each process keeps its own copy of the settings files
// and the last writer wins, so only the main process writes them: in the others the
// operations that would write log and refuse.
enum class ProcessRole { Main, ConnectionManager, Install };

// Options, UI values, session defaults, identity and passwords, trusted devices,
// favourites, peer files, the address book and group caches.
bool writes_settings(ui_abi::Op op);

// "main", "connection manager", "install".
std::string_view role_name(ProcessRole role);

}  // namespace app_core

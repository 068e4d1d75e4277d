#pragma once
// Which operations write the settings files, refused outside the main process.
#include <string_view>

#include "core_standin/standin.hpp"
#include "ui_abi/ops.hpp"

namespace core_standin {

// Options, UI values, session defaults, identity and passwords, trusted devices,
// favourites, peer files, the address book and group caches.
bool writes_settings(ui_abi::Op op);

// "main", "connection manager", "install".
std::string_view role_name(ProcessRole role);

}  // namespace core_standin

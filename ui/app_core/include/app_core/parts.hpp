#pragma once
// The parts the app ships, made for one core.
#include <memory>
#include <vector>

#include "app_core/component.hpp"
#include "app_core/part_host.hpp"
#include "jvq_common/base/error.hpp"

namespace app_core {

// The system, identity, option store, peer, app state and connection manager parts, in
// the order they are to be added (a later part takes over an operation an earlier one
// named).
std::vector<std::unique_ptr<Component>> make_app_parts(PartHost& host);

// Checks the flags the parts read; the error names the first bad one.
[[nodiscard]] jvq_common::Result<void> check_app_flags(const Flags& flags);

}  // namespace app_core

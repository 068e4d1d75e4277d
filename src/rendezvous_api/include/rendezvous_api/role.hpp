#pragma once
// This process's role (see jvq_common/process_role.hpp for the rule), computed once,
// on first read.
#include "jvq_common/base/process_role.hpp"

namespace rendezvous_api {

using jvq_common::role_flags_for;
using jvq_common::RoleFlags;

bool is_server();
bool is_main();

}  // namespace rendezvous_api

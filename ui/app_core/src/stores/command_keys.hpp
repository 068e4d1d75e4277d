#pragma once
// The command keys of mainGetCommon, mainGetCommonSync and mainSetCommon: questions and
// requests that name work of the core rather than a stored value.
#include "app_core/component.hpp"
#include "jvq_common/base/error.hpp"
#include "table_part.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::stores {

void add_command_keys(TablePart& part, PartHost& core);

}  // namespace app_core::stores

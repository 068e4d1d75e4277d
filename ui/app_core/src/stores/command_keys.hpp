#pragma once
// The command keys of mainGetCommon, mainGetCommonSync and mainSetCommon: questions and
// requests that name work of the core rather than a stored value.
#include "app_core/component.hpp"
#include "app_core/part_host.hpp"
#include "jvq_common/base/error.hpp"
#include "table_part.hpp"

namespace app_core {
class PartHost;
}

namespace app_core::stores {

void add_command_keys(TablePart& part, PartHost& core);
// The run's "update" flag: {"file": text, "progress": [texts], "extract_err": text}.
jvq_common::Result<void> check_update_flag(const Flags& flags);

}  // namespace app_core::stores

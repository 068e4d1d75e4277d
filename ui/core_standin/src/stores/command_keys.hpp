#pragma once
// The command keys of mainGetCommon, mainGetCommonSync and mainSetCommon: questions and
// requests that name work of the core rather than a stored value.
#include "core_standin/component.hpp"
#include "jvq_common/base/error.hpp"
#include "table_part.hpp"

namespace core_standin {
class StandinCore;
}

namespace core_standin::stores {

void add_command_keys(TablePart& part, StandinCore& core);

}  // namespace core_standin::stores

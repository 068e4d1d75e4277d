#pragma once
#include <memory>

#include "job_store/job_store.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace job_store::detail {

// Starts the job's runner as a detached task of `rt`; it records every later state.
void start_job_runner(jvq_common::Runtime& rt, std::shared_ptr<JobStore> store,
                      std::shared_ptr<JobEntry> entry, CommandSpec command);

}  // namespace job_store::detail

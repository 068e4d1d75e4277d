#pragma once
// The process's core, installed as the process's until it is destroyed: in quillon-app the
// app's core with the stand-in's peer layer (shipped_core.cpp), in the test host the
// stand-in core scripted through QUILLON_STANDIN_* (test_host_core.cpp).
#include <memory>

#include "app_core/roles.hpp"
#include "jvq_common/base/error.hpp"

namespace quillon_app {

class RunningCore {
 public:
  virtual ~RunningCore() = default;
};

// A core that cannot be had stops start-up with the error naming why.
[[nodiscard]] jvq_common::Result<std::unique_ptr<RunningCore>> start_core(app_core::ProcessRole role);

}  // namespace quillon_app

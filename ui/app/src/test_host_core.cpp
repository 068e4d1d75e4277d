// The test host's core: the stand-in core with the scenario of QUILLON_STANDIN_SCENARIO and
// the control socket of QUILLON_STANDIN_CONTROL.
#include "core.hpp"
#include "core_standin/standin.hpp"

namespace quillon_app {

namespace {

struct TestHostCore : RunningCore {
  explicit TestHostCore(std::unique_ptr<core_standin::StandinProcess> p) : process(std::move(p)) {}
  std::unique_ptr<core_standin::StandinProcess> process;
};

}  // namespace

jvq_common::Result<std::unique_ptr<RunningCore>> start_core(app_core::ProcessRole role) {
  auto process = core_standin::start_standin_from_environment(role);
  if (!process) return std::unexpected(process.error());
  return std::make_unique<TestHostCore>(std::move(*process));
}

}  // namespace quillon_app

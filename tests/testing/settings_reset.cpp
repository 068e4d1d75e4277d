#include "testing/settings_reset.hpp"

#include "config/paths_internal.hpp"
#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/platform.hpp"

namespace quillon_testing {

using namespace jvq_common::config;

void reset_process_state_for_tests() {
  detail::wait_for_background_stores();
  detail::config_state(false).reset();
  detail::config2_state(false).reset();
  detail::local_state(false).reset();
  {
    auto& c = detail::key_pair_cache();
    std::lock_guard lk(c.mu);
    c.pair.reset();
  }
  detail::invalidate_trusted_devices_cache();
  detail::reset_options_for_tests();
  detail::reset_secrets_for_tests();
  detail::reset_passwords_for_tests();
  detail::reset_rendezvous_for_tests();
  detail::reset_paths_for_tests();
  jvq_common::vqk_migrate::reset_for_tests();
  // The secrets the records registered go with them.
  jvq_common::log::reset_redactions_for_tests();
}

void wait_for_background_stores() { detail::wait_for_background_stores(); }

}  // namespace quillon_testing

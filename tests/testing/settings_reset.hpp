#pragma once
// For tests only: forgets every process-wide record, table, cache and once-flag of
// the configuration store, so the next use loads again (from the current HOME).
// Waits for a background key-pair store to finish first.
namespace quillon_testing {

void reset_process_state_for_tests();
// Blocks until no background key-pair store is running.
void wait_for_background_stores();

}  // namespace quillon_testing

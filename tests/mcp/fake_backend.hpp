#pragma once
// A scripted device, account and host agent behind the automation operations table.
// Switches (environment): QUILLON_FAKE_CALL_LOG (file receiving "<method> <params>"
// per device request), QUILLON_FAKE_DESKTOP_CLOSE ("fail" or "hang"),
// QUILLON_FAKE_PAIR_STATE (answer of every poll), QUILLON_FAKE_GRANT_ROTATE (a new grant
// ID per "grant.info"), QUILLON_FAKE_SCOPES (comma-separated grant scopes).
// Any request with "fake_delay_ms" waits that long; with "fake_error" it fails so; with
// "fake_string" it answers a JSON string.
#include "automation_cli/cli.hpp"

namespace quillon_testing {

automation_client::AutomationOps fake_automation_ops();

}  // namespace quillon_testing

#pragma once
// The per-user host agent's local channel, which the app's process serves: the user's
// main IPC channel, answering local automation (the automation settings, local transfer
// jobs) with the automation host of this process.
namespace quillon_app {

// Serves the channel on a thread of its own for the rest of the process; a channel that
// cannot be had is logged and leaves the app running without it. Call once, after the
// IPC socket root is set.
void start_host_agent();

}  // namespace quillon_app

#pragma once
// The per-user host agent's local channel, which the app's process serves: the user's
// main IPC channel, answering local automation (the automation settings, local transfer
// jobs) with the automation host of this process.
#include <thread>

namespace quillon_app {

// Serves the channel on the returned thread until that is destroyed, which closes the
// channel and its connections and joins the thread; a channel that cannot be had is
// logged and leaves the app running without it. Call once, after the IPC socket root
// is set.
[[nodiscard]] std::jthread start_host_agent();

}  // namespace quillon_app

#pragma once
// The IPC server of one channel: the listener, peer authorisation for each accepted
// connection, and one task per connection that hands every message to the handler.
//
//   ipc::IpcServices services;
//   services.automation = my_automation_host;   // optional
//   auto err = ipc::start_ipc_server("_service", services);  // returns only on failure
#include <chrono>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>

#include "ipc/auth.hpp"
#include "ipc/connection.hpp"
#include "ipc/handler.hpp"

namespace ipc {

// Bounds on what admitted peers can hold of the server.
struct ServerLimits {
  // A connection that has not completed a frame this long after its first byte is
  // closed; idle connections between whole frames are not. Zero: never.
  std::chrono::milliseconds partial_frame_timeout{30000};
  // Connections open at the same time from one peer user id; more are closed at once,
  // with a warning (at most one line per 5 seconds, with a count). Zero: no limit.
  std::size_t connections_per_uid = 32;

  // The defaults, with the partial-frame time-out taken from
  // QUILLON_IPC_PARTIAL_FRAME_TIMEOUT_MS when it holds a whole number of milliseconds.
  static ServerLimits from_environment();
};

// What the server hands to the handler; absent services behave as HandlerContext says.
// Privacy mode and held keys are the process-wide ones: register the platform's
// privacy switch (register_mac_privacy_mode) and key release (held_keys().set_release)
// before starting.
struct IpcServices {
  std::shared_ptr<LocalAutomation> automation;
  std::shared_ptr<ProcessControl> process;
  std::shared_ptr<RendezvousActions> rendezvous;
  PeerAuthOptions auth;
  ServerLimits limits;
  // Threads of the pool that runs automation requests.
  unsigned blocking_threads = 4;
};

// Runs the server on the calling thread (one thread for every connection); returns
// only when the listener cannot be created, with its error.
jvq_common::Error start_ipc_server(std::string postfix, const IpcServices& services = {});
// The same until `stop` is requested (from any thread): then the listener and every
// connection close, automation requests still running finish, and it returns an error
// without a message once nothing of the server runs any more.
jvq_common::Error start_ipc_server(std::string postfix, const IpcServices& services,
                                   std::stop_token stop);

// The accept loop; completes only with the listener's error.
asio::awaitable<jvq_common::Error> accept_ipc_peers(std::string postfix, HandlerContext& ctx,
                                                    PeerAuthOptions auth, ServerLimits limits = {});

// Reads and handles the messages of one admitted connection until it ends.
asio::awaitable<void> serve_ipc_connection(IpcConnection conn, std::string postfix,
                                           HandlerContext& ctx);

}  // namespace ipc

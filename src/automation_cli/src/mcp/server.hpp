#pragma once
// The MCP server loop: JSON-RPC lines on one descriptor, replies on another.
#include <boost/asio/awaitable.hpp>

#include <chrono>

#include "mcp/protocol.hpp"

namespace automation_cli::mcp {

inline constexpr std::size_t REPLY_QUEUE_CAPACITY = 32;
inline constexpr std::size_t MAX_IN_FLIGHT = 16;
inline constexpr std::chrono::seconds DESKTOP_RELEASE_TIMEOUT{3};

struct ServeOptions {
  int in_fd = 0;
  int out_fd = 1;
  int err_fd = 2;
  // The client the tools run against; it outlives the server.
  const AutomationOps* ops = nullptr;
  // SIGTERM starts the end-of-input shutdown (a client's close() ends input, then
  // signals); off for servers inside a test process.
  bool handle_sigterm = true;
};

// Runs until input ends (success, or the writer's error) or a fault ends it early.
boost::asio::awaitable<Result<void>> serve_mcp(ServeOptions options);

}  // namespace automation_cli::mcp

#pragma once
// What the root service asks a logged-in user's host agent over that user's main IPC
// channel. The IPC implementation connects with a time-out and accepts only a peer
// that runs as that user and is the app's own executable; errors carry the reason
// (connect failure, rejected peer, time-out, unexpected answer).
#include <cstdint>
#include <functional>
#include <string>

#include "jvq_common/base/error.hpp"

namespace macos {

class HostAgentQuery {
 public:
  virtual ~HostAgentQuery() = default;
  // Whether the agent answered that it has no active connections (true only for that
  // answer; any other answer is false).
  [[nodiscard]] virtual jvq_common::Result<bool> has_no_active_conns(std::uint32_t uid) = 0;
  // The agent's value of "vqk-wifi-session"; an answer without one is an error.
  [[nodiscard]] virtual jvq_common::Result<std::string> wifi_session_state(std::uint32_t uid) = 0;
};

// Test double answering from functions.
class FunctionHostAgentQuery final : public HostAgentQuery {
 public:
  std::function<jvq_common::Result<bool>(std::uint32_t)> idle;
  std::function<jvq_common::Result<std::string>(std::uint32_t)> wifi;

  [[nodiscard]] jvq_common::Result<bool> has_no_active_conns(std::uint32_t uid) override {
    if (!idle) return jvq_common::fail("no host agent");
    return idle(uid);
  }
  [[nodiscard]] jvq_common::Result<std::string> wifi_session_state(std::uint32_t uid) override {
    if (!wifi) return jvq_common::fail("no host agent");
    return wifi(uid);
  }
};

}  // namespace macos

#pragma once
// The root service's update pacing: after start-up (and after a failed update's
// back-off) one cycle a day, retried every ten minutes while any GUI user's host agent
// has an active connection. It downloads, installs and runs nothing.
#include <chrono>
#include <filesystem>

#include "macos/clock.hpp"
#include "macos/host_agent.hpp"
#include "macos/users.hpp"

namespace macos {

// True when every GUI user's host agent answered that it has no active connections.
bool find_active_user_sessions(GuiSessionDiscovery& sessions, HostAgentQuery& agents);

class UpdateScheduler {
 public:
  static constexpr std::chrono::seconds kStartupDelay{30};
  // Measured from the failure marker's modification time.
  static constexpr std::chrono::seconds kFailureBackoff{1800};
  static constexpr std::chrono::seconds kBusyRetry{600};
  static constexpr std::chrono::seconds kIdlePeriod{86400};

  UpdateScheduler(Clock& clock, GuiSessionDiscovery& sessions, HostAgentQuery& agents,
                  std::filesystem::path failure_marker)
      : clock_(clock), sessions_(sessions), agents_(agents), marker_(std::move(failure_marker)) {}

  // The thread's start: log line, start-up delay, failure back-off.
  void start();
  // Waits out what is left of the back-off of a failed update, then removes its marker.
  void apply_failure_backoff();
  // One scheduled check followed by its wait; returns whether every user was idle.
  bool cycle();
  // Body of the thread "corvella-auto-update".
  [[noreturn]] void run();

 private:
  Clock& clock_;
  GuiSessionDiscovery& sessions_;
  HostAgentQuery& agents_;
  std::filesystem::path marker_;
};

}  // namespace macos

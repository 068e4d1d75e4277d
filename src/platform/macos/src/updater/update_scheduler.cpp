#include "macos/update_scheduler.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "jvq_common/base/log.hpp"

namespace macos {
namespace {

constexpr const char* kUpdaterTarget = "libcorvella::updater";

std::optional<Clock::WallTime> modification_time(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1'000'000'000) return std::nullopt;
  return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

bool find_active_user_sessions(GuiSessionDiscovery& sessions, HostAgentQuery& agents) {
  for (std::uint32_t uid : sessions.gui_users()) {
    auto idle = agents.has_no_active_conns(uid);
    if (!idle || !*idle) return false;
  }
  return true;
}

void UpdateScheduler::apply_failure_backoff() {
  struct stat st {};
  if (::stat(marker_.c_str(), &st) != 0) return;

  Clock::Duration wait = kFailureBackoff;
  if (auto mtime = modification_time(marker_)) {
    auto now = clock_.wall_now();
    if (*mtime <= now) {
      auto elapsed = std::chrono::duration_cast<Clock::Duration>(now - *mtime);
      wait = elapsed >= kFailureBackoff ? Clock::Duration::zero() : kFailureBackoff - elapsed;
    }
  }
  if (wait != Clock::Duration::zero()) {
    JVQ_INFO(kUpdaterTarget, "[root-update] Previous update failed; retrying in {} seconds.",
             std::chrono::duration_cast<std::chrono::seconds>(wait).count());
    clock_.sleep_for(wait);
  }
  if (::unlink(marker_.c_str()) == 0) {
    JVQ_INFO(kUpdaterTarget, "[root-update] Previous update retry interval elapsed.");
  } else if (errno != ENOENT) {
    JVQ_WARN(kUpdaterTarget, "[root-update] Failed to clear failure marker: {}",
             std::strerror(errno));
  }
}

void UpdateScheduler::start() {
  JVQ_INFO(kUpdaterTarget, "[root-update] Auto-update scheduler thread started.");
  clock_.sleep_for(kStartupDelay);
  apply_failure_backoff();
}

bool UpdateScheduler::cycle() {
  JVQ_INFO(kUpdaterTarget, "[root-update] Running scheduled update check...");
  bool idle = find_active_user_sessions(sessions_, agents_);
  if (idle) {
    clock_.sleep_for(kIdlePeriod);
  } else {
    JVQ_INFO(kUpdaterTarget, "[root-update] Active session in progress, retrying in 10 min.");
    clock_.sleep_for(kBusyRetry);
  }
  return idle;
}

void UpdateScheduler::run() {
  start();
  for (;;) cycle();
}

}  // namespace macos

/*
 * Keeps the awdl0 interface down while the console user's host agent reports an active session,
 * and brings it up again afterwards. The loop in run() repeats cycle(), which settles a change of
 * console user, checks the option and the agent, and passes one decision to pause_or_restore_awdl.
 * That step changes the interface through set_awdl_interface and trusts only the state read back.
 * Ownership of a pause is held both in paused_by_guard_ and in a marker file, so a later process
 * can undo it.
 */
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/keys.hpp"
#include "macos/awdl.hpp"
#include "macos/service.hpp"
#include "text.hpp"

namespace macos {
namespace {

constexpr const char* kAwdlTarget = "libcorvella::platform::macos::awdl";
constexpr auto kCyclePause = std::chrono::seconds(1);

void flush_and_exit() { end_process(0); }

}  // namespace

std::atomic<bool>& wifi_guard_stop_requested() {
  static std::atomic<bool> flag{false};
  // A signal handler stores to this flag, so it must not need a lock that the interrupted thread
  // might hold.
  static_assert(std::atomic<bool>::is_always_lock_free);
  return flag;
}

void on_signal(int) { wifi_guard_stop_requested().store(true, std::memory_order_relaxed); }

// The result is whether the interface is UP after the call, not whether the change worked: a
// successful Down yields false.
jvq_common::Result<bool> set_awdl_interface(CommandRunner& runner, const std::string& ifconfig,
                                            AwdlMode mode) {
  if (mode != AwdlMode::ReadOnly) {
    auto change = runner.run({ifconfig, "awdl0", mode == AwdlMode::Down ? "down" : "up"});
    if (!change) return std::unexpected(change.error());
    if (!change->exited_zero()) return jvq_common::fail("ifconfig AWDL change failed");
  }
  // Read back even after a change, because exit status 0 does not prove that the flag moved.
  auto state = runner.run({ifconfig, "awdl0"});
  if (!state) return std::unexpected(state.error());
  if (!state->exited_zero()) return jvq_common::fail("AWDL interface unavailable");
  if (!jvq_common::utf8::is_valid(state->out))
    return jvq_common::fail("ifconfig output is not valid UTF-8");
  auto all = text::lines(state->out);
  if (all.empty()) return jvq_common::fail("Cannot read AWDL interface state");
  const std::string& first = all.front();
  auto open = first.find('<');
  // A missing '<' carries npos over into close, so the single test below covers both brackets.
  auto close = open == std::string::npos ? open : first.find('>', open + 1);
  if (close == std::string::npos) return jvq_common::fail("Cannot read AWDL interface state");
  std::string_view flags(first.data() + open + 1, close - open - 1);
  // Compares whole comma-separated pieces: "UPPER,UP" gives "UPPER" at 0, then "UP" at 6, and
  // returns true.
  for (std::size_t start = 0; start <= flags.size();) {
    auto comma = flags.find(',', start);
    if (comma == std::string_view::npos) comma = flags.size();
    if (flags.substr(start, comma - start) == "UP") return true;
    start = comma + 1;
  }
  return false;
}

WifiLatencyGuard::WifiLatencyGuard(Deps deps) : d_(std::move(deps)) {
  if (!d_.exit_process) d_.exit_process = flush_and_exit;
  struct stat st {};
  if (::lstat(d_.paths.awdl_pause_marker.c_str(), &st) == 0) {
    // An earlier run took the interface down and did not live to bring it back.
    paused_by_guard_ = true;
    JVQ_INFO(kAwdlTarget, "[wifi-latency] AWDL was paused by an earlier run; it will be restored");
  }
}

jvq_common::Result<void> WifiLatencyGuard::mark_paused() {
  jvq_common::fs::WriteOptions opts;
  opts.mode = 0600;
  if (auto r = jvq_common::fs::write_file_atomic(d_.paths.awdl_pause_marker, "awdl0\n", opts); !r)
    return r;
  paused_by_guard_ = true;
  return {};
}

// If the unlink fails, the marker left behind makes the next guard start as owner of a pause and
// bring the interface up.
void WifiLatencyGuard::clear_paused() {
  paused_by_guard_ = false;
  if (::unlink(d_.paths.awdl_pause_marker.c_str()) != 0 && errno != ENOENT)
    JVQ_WARN(kAwdlTarget, "[wifi-latency] Could not remove {}: {}",
             d_.paths.awdl_pause_marker.string(), std::strerror(errno));
}

void WifiLatencyGuard::warn_throttled(jvq_common::LogThrottle& t, const std::string& line) {
  if (auto n = t.check(d_.clock.mono_now()))
    JVQ_WARN(kAwdlTarget, "{}{}", line, jvq_common::throttle_suffix(*n));
}

jvq_common::Result<void> WifiLatencyGuard::pause_or_restore_awdl(bool pause) {
  if (pause) {
    auto up = set_awdl_interface(d_.runner, d_.paths.ifconfig, AwdlMode::ReadOnly);
    if (!up) return std::unexpected(up.error());
    // Already down: either the guard's own pause still holds or something else took it down.
    // Ownership stays as it was, so a foreign change is not undone later.
    if (!*up) return {};
    // Remember before acting, so that no crash can leave it down unremembered.
    if (auto r = mark_paused(); !r) return r;
    auto still_up = set_awdl_interface(d_.runner, d_.paths.ifconfig, AwdlMode::Down);
    if (!still_up) return std::unexpected(still_up.error());
    // The marker and flag stay set on this failure, so the next restore still sends "up".
    if (*still_up) return jvq_common::fail("AWDL remained UP after pause");
    if (auto n = paused_info_.check(d_.clock.mono_now()))
      JVQ_INFO(kAwdlTarget, "[wifi-latency] AWDL paused for active Quillon session{}",
               jvq_common::throttle_suffix(*n));
    return {};
  }
  if (!paused_by_guard_) return {};
  auto up = set_awdl_interface(d_.runner, d_.paths.ifconfig, AwdlMode::Up);
  if (!up) return std::unexpected(up.error());
  // Ownership is given up only once UP has been read back; until then each later restore tries
  // again.
  if (!*up) return jvq_common::fail("AWDL restore failed");
  clear_paused();
  if (auto n = restored_info_.check(d_.clock.mono_now()))
    JVQ_INFO(kAwdlTarget, "[wifi-latency] AWDL restored; waiting for next session{}",
             jvq_common::throttle_suffix(*n));
  return {};
}

void WifiLatencyGuard::cycle() {
  auto console = d_.console.owner_uid();
  bool valid = console && *console != 0;

  // With 501 remembered, 502, root or an unreadable console is a change; with nobody remembered,
  // only a valid user is.
  bool changed = remembered_user_ ? (!valid || *console != *remembered_user_) : valid;
  if (changed) {
    // A pause made for the previous user must not outlive that user.
    if (auto r = pause_or_restore_awdl(false); !r) {
      warn_throttled(restore_warn_, "[wifi-latency] Restore: " + r.error().message);
      d_.clock.sleep_for(kCyclePause);
      // Returning before remembered_user_ is updated makes the next cycle see the same change and
      // retry the restore.
      return;
    }
  }

  bool pause = false;
  const auto& low_latency = jvq_common::config::keys::kVqkWifiLowLatency;
  if (jvq_common::config::option_value(low_latency, d_.get_option(std::string(low_latency.name))) &&
      valid) {
    auto state = d_.agents.wifi_session_state(*console);
    if (!state) {
      warn_throttled(session_warn_, "[wifi-latency] Session unavailable; restoring AWDL: " +
                                        state.error().message);
    } else {
      // The stop flag is read after the query, so a stop that arrives while the agent is answering
      // cannot start a new pause.
      pause = *state == "active" && !d_.stop_requested.load(std::memory_order_relaxed);
    }
  }

  if (auto r = pause_or_restore_awdl(pause); !r)
    warn_throttled(interface_warn_, "[wifi-latency] Interface: " + r.error().message);

  remembered_user_ = valid ? console : std::nullopt;
  d_.clock.sleep_for(kCyclePause);
}

// A failed restore does not hold up the exit; the marker remains for the next start to act on.
void WifiLatencyGuard::stop() {
  if (auto r = pause_or_restore_awdl(false); !r)
    JVQ_ERROR(kAwdlTarget, "[wifi-latency] Exit restore failed: {}", r.error().message);
  d_.exit_process();
}

void WifiLatencyGuard::run() {
  while (!d_.stop_requested.load(std::memory_order_relaxed)) cycle();
  stop();
}

void run_wifi_latency_guard(WifiLatencyGuard::Deps deps) {
  // Installed before the guard is built, so a signal during construction sets the flag instead of
  // killing the process.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    if (::signal(sig, on_signal) == SIG_ERR)
      JVQ_WARN(kAwdlTarget, "[wifi-latency] Could not install cleanup signal {}", sig);
  }
  WifiLatencyGuard guard(std::move(deps));
  guard.run();
}

}  // namespace macos

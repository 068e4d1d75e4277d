/*
 * Carries SIGTERM and SIGINT into Qt's event loop through a pipe, so the callback runs as ordinary
 * code, not inside a signal handler.
 */
#include "ui_app/quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace ui_app {

namespace {
int pipe_fds[2] = {-1, -1};

void on_posix_signal(int sig) {
  const unsigned char b = static_cast<unsigned char>(sig);
  [[maybe_unused]] auto n = write(pipe_fds[1], &b, 1);
}
}  // namespace

QuitSignals::QuitSignals(std::function<void(int)> on_signal) : on_signal_(std::move(on_signal)) {
  // The pipe outlives each instance and is reused; O_NONBLOCK lets the drain loop below end once
  // it is empty.
  if (pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(pipe_fds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char b = 0;
    while (read(pipe_fds[0], &b, 1) == 1)
      if (on_signal_) on_signal_(b);
  });
  struct sigaction sa{};
  sa.sa_handler = on_posix_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// From here either signal ends the process at once again.
QuitSignals::~QuitSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

}  // namespace ui_app

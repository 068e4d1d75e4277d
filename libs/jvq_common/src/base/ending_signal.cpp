/*
 * Installs a handler for a signal that still has its default action, and lets that handler finish
 * by ending the process as the signal itself would have. The handler calls end_as_the_signal_would
 * last, since the default action is back in place from then on.
 */
#include "jvq_common/base/ending_signal.hpp"

namespace jvq_common {
namespace {

// Raised by an instruction that runs again when the handler returns.
bool is_fault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

}  // namespace

bool install_ending_handler(int signal, EndingHandler handler) noexcept {
  struct sigaction current {};
  if (::sigaction(signal, nullptr, &current) != 0) return false;
  // An ignored signal or an existing handler is left alone. SA_SIGINFO is tested first because
  // sa_handler is meaningful only without it.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return false;
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  return ::sigaction(signal, &action, nullptr) == 0;
}

void restore_default_action(int signal) noexcept {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
}

void end_as_the_signal_would(int signal, const siginfo_t* info) noexcept {
  restore_default_action(signal);
  // A kernel-raised fault has a positive si_code and recurs at the same instruction on return,
  // which keeps the original fault location. One sent by kill has si_code 0 and would not recur,
  // so it is raised again.
  if (!is_fault(signal) || info == nullptr || info->si_code <= 0) ::raise(signal);
}

}  // namespace jvq_common

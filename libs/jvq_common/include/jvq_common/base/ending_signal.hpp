#pragma once
// Handlers that do their last work when a signal ends the process, and then let the signal
// end it as it would have.
#include <signal.h>

namespace jvq_common {

using EndingHandler = void (*)(int, siginfo_t*, void*);

// Installs `handler` for `signal` when its action is still the default one (an ignored or
// handled signal is the process's own choice and stays so); whether it did.
bool install_ending_handler(int signal, EndingHandler handler) noexcept;
// Puts the default action back.
void restore_default_action(int signal) noexcept;
// From such a handler, after its work: the default action back, and the signal ends the
// process once the handler returns (a real fault comes again from its instruction; a sent
// signal is sent again).
void end_as_the_signal_would(int signal, const siginfo_t* info) noexcept;

}  // namespace jvq_common

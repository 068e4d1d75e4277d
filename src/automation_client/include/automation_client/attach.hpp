#pragma once
// Terminal attach: joins the local terminal to an interactive terminal that runs on a
// device. Keystrokes go out as "terminal.write" over a connection of their own, output
// comes back through "terminal.read" on the first, and the window size follows through
// "terminal.resize". Ctrl-] (0x1D), the end of standard input, SIGINT and SIGTERM
// detach and leave the remote terminal running.
#include <boost/asio/awaitable.hpp>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "jvq_common/base/error.hpp"

namespace automation_client {

// One automation connection as the attach uses it: one request at a time.
class TerminalLink {
 public:
  virtual ~TerminalLink() = default;
  virtual boost::asio::awaitable<jvq_common::Result<nlohmann::json>> call(
      std::string method, nlohmann::json params) = 0;
};
// Opens the second connection, to the same device.
using TerminalLinkOpener =
    std::function<boost::asio::awaitable<jvq_common::Result<std::unique_ptr<TerminalLink>>>()>;

// {"rows", "cols"} of standard input's window, clamped to 500 and 1000; nothing when
// the size is unknown (no terminal, or a zero).
std::optional<nlohmann::json> terminal_window_size();

// Raw mode of standard input while it is held; the saved attributes are applied again
// when it goes, when restore() is called first, or by a signal that ends the process
// meanwhile.
class LocalTerminalGuard {
 public:
  LocalTerminalGuard() = default;
  LocalTerminalGuard(const LocalTerminalGuard&) = delete;
  LocalTerminalGuard& operator=(const LocalTerminalGuard&) = delete;
  ~LocalTerminalGuard() { restore(); }
  // Switches a terminal on standard input to raw mode; nothing for any other input.
  [[nodiscard]] jvq_common::Result<void> enter_raw();
  // On failure writes "could not restore local terminal: <error>" to standard error.
  void restore();

 private:
  struct Saved;
  std::shared_ptr<Saved> saved_;
};

// {"detached": true} after a detach, or the final "terminal.read" result once the remote
// terminal has ended and all its output is shown.
boost::asio::awaitable<jvq_common::Result<nlohmann::json>> attach_terminal(
    std::unique_ptr<TerminalLink> connection, TerminalLinkOpener open_second,
    std::string terminal_id);

}  // namespace automation_client

// Terminal attach. Three activities: the attach itself and the output reader run on
// the command line's runtime, and one operating-system thread blocks in reads of
// standard input. Two bounded channels are all they share: two output replies keep the
// reader from fetching faster than the attach writes, eight input chunks hold
// keystrokes while a write is in flight.
#include "automation_client/attach.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "automation_client/util.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/base/ending_signal.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/fs.hpp"

namespace automation_client {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using asio::awaitable;
using jvq_common::fail;
using jvq_common::Result;
using json = nlohmann::json;

constexpr unsigned char kDetachByte = 0x1D;  // Ctrl-]
constexpr std::size_t kInputRead = 4096;
constexpr int kReadWaitMs = 250;
constexpr unsigned kMaxRows = 500, kMaxCols = 1000;

struct InputMessage {
  enum Kind { Chunk, ReadError, End } kind = End;
  std::string bytes;
  int error = 0;
};
using InputChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, InputMessage)>;
using OutputChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, Result<json>)>;
using ReaderEnd = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

void write_stderr(std::string_view text) {
  (void)jvq_common::fs::write_fd(2, text, "standard error");
}

std::string system_text(int err) { return automation_client::os_error_text(err); }

// A closed standard output is then a write error that ends the attach, with the local
// terminal put back, rather than a signal that ends the process with it raw.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int signal) : signal_(signal) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    held_ = ::sigaction(signal_, &ignore, &previous_) == 0;
  }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;
  ~IgnoredSignal() {
    if (held_) ::sigaction(signal_, &previous_, nullptr);
  }

 private:
  int signal_;
  bool held_ = false;
  struct sigaction previous_ {};
};

// The input thread's only way to the attach. Once the attach has ended, the channel's
// executor may be gone with its runtime, so no send may even begin: `open` is checked
// and the send started under one lock, which the attach takes to close it. The channel
// itself is destroyed by the attach, never by the thread: a channel destroyed after its
// runtime touches that runtime's freed channel service, and the detached thread, which
// outlives the attach, holds the gate to the end.
struct InputGate {
  std::mutex mutex;
  bool open = true;
  std::unique_ptr<InputChannel> channel;
  // Written once at close: the input thread waits on it beside standard input, so that it
  // ends at once instead of at the next key, and the attach can join it.
  int wake[2] = {-1, -1};

  InputGate() {
    if (::pipe2(wake, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  }
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;
  ~InputGate() {
    for (int fd : wake) ::close(fd);
  }

  void close() {
    std::unique_ptr<InputChannel> closed;
    {
      std::lock_guard lock(mutex);
      if (open) {
        [[maybe_unused]] auto n = ::write(wake[1], "x", 1);
      }
      open = false;
      if (channel) channel->close();
      closed = std::move(channel);
    }
  }
};

// Holds standard input for its whole life; ends at the end of input, a read error, or
// when the attach is gone.
void terminal_input_thread(std::shared_ptr<InputGate> gate) {
  char buf[kInputRead];
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {gate->wake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
    } else if (fds[1].revents != 0) {
      return;  // the attach is gone
    }
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    InputMessage message;
    if (n < 0) {
      message.kind = InputMessage::ReadError;
      message.error = errno;
    } else if (n > 0) {
      message.kind = InputMessage::Chunk;
      message.bytes.assign(buf, static_cast<std::size_t>(n));
    }
    const auto kind = message.kind;
    // The completion runs on the attach's executor; waiting for it here is the blocking
    // send (the channel holds eight messages). A send the attach closes fails.
    std::promise<boost::system::error_code> sent;
    auto done = sent.get_future();
    {
      std::lock_guard lock(gate->mutex);
      if (!gate->open) return;
      gate->channel->async_send(boost::system::error_code(), std::move(message),
                                [&sent](boost::system::error_code ec) { sent.set_value(ec); });
    }
    if (done.get()) return;
    if (kind != InputMessage::Chunk) return;
  }
}

bool is_true(const json& r, const char* key) {
  auto it = r.find(key);
  return it != r.end() && it->is_boolean() && it->get<bool>();
}

// Final: the terminal no longer runs, all its output was produced and nothing waits.
bool is_final(const json& r) {
  if (!r.is_object()) return false;
  auto status = r.find("status");
  if (status != r.end() && *status == "running") return false;
  auto more = r.find("has_more");
  return is_true(r, "output_complete") && more != r.end() && more->is_boolean() &&
         !more->get<bool>();
}

// `stop` is the signal that cancels the reader: the reader keeps it alive, since its
// cancellation may still complete after the attach has returned.
awaitable<void> terminal_output_reader(std::unique_ptr<TerminalLink> link, std::string terminal_id,
                                       std::shared_ptr<OutputChannel> output,
                                       std::shared_ptr<asio::cancellation_signal> stop) {
  (void)stop;
  std::uint64_t cursor = 0;
  for (;;) {
    json params = {{"terminal_id", terminal_id}, {"cursor", cursor}, {"wait_ms", kReadWaitMs}};
    auto reply = co_await link->call("terminal.read", std::move(params));
    Result<json> message;
    bool last = true;
    if (!reply) {
      message = std::unexpected(reply.error());
    } else if (auto next = reply->is_object() ? reply->find("next_cursor") : reply->end();
               !reply->is_object() || next == reply->end() || !next->is_number_unsigned()) {
      message = fail("terminal output cursor missing");
    } else {
      cursor = next->get<std::uint64_t>();
      last = is_final(*reply);
      message = std::move(*reply);
    }
    auto [ec] = co_await output->async_send(boost::system::error_code(), std::move(message),
                                            asio::as_tuple(asio::use_awaitable));
    if (ec || last) co_return;
  }
}

awaitable<Result<void>> send_resize(TerminalLink& link, const std::string& terminal_id) {
  auto size = terminal_window_size();
  if (!size) co_return Result<void>{};
  json params = {
      {"terminal_id", terminal_id}, {"rows", (*size)["rows"]}, {"cols", (*size)["cols"]}};
  auto r = co_await link.call("terminal.resize", std::move(params));
  if (!r) co_return std::unexpected(r.error());
  co_return Result<void>{};
}

using Ending = std::optional<Result<json>>;

Ending on_output(Result<json> message) {
  if (!message) return Ending(std::unexpected(message.error()));
  const json& r = *message;
  if (is_true(r, "gap")) write_stderr("\r\n[older terminal output expired]\r\n");
  std::string data;
  if (r.is_object()) {
    if (auto it = r.find("data_base64"); it != r.end() && it->is_string()) {
      auto decoded = jvq_common::base64::decode(it->get_ref<const std::string&>());
      if (!decoded) return Ending(fail("invalid Base64 in terminal output"));
      data.assign(decoded->begin(), decoded->end());
    }
  }
  if (!automation_client::write_all(1, data)) return Ending(fail(system_text(errno)));
  if (is_final(r)) return Ending(std::move(message));
  return std::nullopt;
}

awaitable<Ending> on_input(TerminalLink& second, const std::string& terminal_id,
                           InputMessage message) {
  if (message.kind == InputMessage::End) co_return Ending(json{{"detached", true}});
  if (message.kind == InputMessage::ReadError) co_return Ending(fail(system_text(message.error)));
  auto cut = std::find(message.bytes.begin(), message.bytes.end(), static_cast<char>(kDetachByte));
  if (cut != message.bytes.begin()) {
    auto bytes = reinterpret_cast<const std::uint8_t*>(message.bytes.data());
    json params = {
        {"terminal_id", terminal_id},
        {"data_base64", jvq_common::base64::encode(std::span(
                            bytes, static_cast<std::size_t>(cut - message.bytes.begin())))}};
    auto written = co_await second.call("terminal.write", std::move(params));
    if (!written) co_return Ending(std::unexpected(written.error()));
  }
  if (cut != message.bytes.end()) co_return Ending(json{{"detached", true}});
  co_return std::nullopt;
}

// Handles the events one at a time, each to the end, until the attach ends. The three
// waits race; a message that reached a losing receive is still in the group's result
// and is handled too, never dropped.
awaitable<Result<json>> relay(TerminalLink& second, const std::string& terminal_id,
                              InputChannel& input, OutputChannel& output, asio::signal_set& winch) {
  for (;;) {
    auto group = asio::experimental::make_parallel_group(output.async_receive(asio::deferred),
                                                         input.async_receive(asio::deferred),
                                                         winch.async_wait(asio::deferred));
    auto [order, out_ec, out_message, in_ec, in_message, winch_ec, signal] =
        co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)signal;
    for (std::size_t index : order) {
      Ending ending;
      if (index == 0 && out_ec == asio::experimental::channel_errc::channel_closed) {
        ending = fail("terminal output connection ended");
      } else if (index == 0 && !out_ec) {
        ending = on_output(std::move(out_message));
      } else if (index == 1 && !in_ec) {
        ending = co_await on_input(second, terminal_id, std::move(in_message));
      } else if (index == 2 && !winch_ec) {
        if (auto resized = co_await send_resize(second, terminal_id); !resized)
          ending = Ending(std::unexpected(resized.error()));
      }
      if (ending) co_return std::move(*ending);
    }
  }
}

}  // namespace

std::optional<json> terminal_window_size() {
  winsize ws{};
  if (::ioctl(0, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return std::nullopt;
  return json{{"rows", std::min<unsigned>(ws.ws_row, kMaxRows)},
              {"cols", std::min<unsigned>(ws.ws_col, kMaxCols)}};
}

namespace {

// A signal that ends the process while standard input is raw would leave the user's
// terminal unusable. Each catchable one whose action is still the default (an ignored or
// handled one is the caller's choice and stays so) gets a handler that puts the saved
// attributes back and lets the signal end the process as it would have. SIGINT and
// SIGTERM detach through the attach's own handlers; SIGPIPE is ignored while attached.
// Only those whose default action ends the process on every system are listed.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef __linux__
    SIGSTKFLT, SIGIO,   SIGPWR,
#endif
};

// What the handler reads: written before `raw_armed` is set, which one guard holds at a
// time (one attach per process).
termios raw_saved_attributes{};
std::atomic<bool> raw_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void restore_then_end(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (raw_armed.load(std::memory_order_acquire)) ::tcsetattr(0, TCSANOW, &raw_saved_attributes);
  jvq_common::end_as_the_signal_would(signal, info);
  errno = saved_errno;
}

// The listed signals and every real-time one, whose default action ends the process too
// (their numbers are known only at run time).
std::vector<int> ending_signals() {
  std::vector<int> all(std::begin(kEndingSignals), std::end(kEndingSignals));
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) all.push_back(signal);
  return all;
}

void install_ending_handlers(std::vector<int>& installed) {
  for (int signal : ending_signals())
    if (jvq_common::install_ending_handler(signal, restore_then_end)) installed.push_back(signal);
}

void remove_ending_handlers(const std::vector<int>& installed) {
  for (int signal : installed) jvq_common::restore_default_action(signal);
}

}  // namespace

struct LocalTerminalGuard::Saved {
  termios attributes{};
  std::vector<int> handled;  // signals whose handler the guard installed
};

Result<void> LocalTerminalGuard::enter_raw() {
  if (!::isatty(0)) return {};
  auto saved = std::make_shared<Saved>();
  if (::tcgetattr(0, &saved->attributes) != 0) return fail(system_text(errno));
  // Armed before the switch: a signal in between puts back what is already there.
  raw_saved_attributes = saved->attributes;
  raw_armed.store(true, std::memory_order_release);
  install_ending_handlers(saved->handled);
  termios raw = saved->attributes;
  ::cfmakeraw(&raw);
  if (::tcsetattr(0, TCSANOW, &raw) != 0) {
    const int err = errno;
    remove_ending_handlers(saved->handled);
    raw_armed.store(false, std::memory_order_release);
    return fail(system_text(err));
  }
  saved_ = std::move(saved);
  return {};
}

void LocalTerminalGuard::restore() {
  if (!saved_) return;
  auto saved = std::move(saved_);
  const bool restored = ::tcsetattr(0, TCSANOW, &saved->attributes) == 0;
  const int err = errno;
  // Only now: a signal until here finds the handler, which restores first.
  remove_ending_handlers(saved->handled);
  raw_armed.store(false, std::memory_order_release);
  if (!restored) write_stderr("could not restore local terminal: " + system_text(err) + "\n");
}

awaitable<Result<json>> attach_terminal(std::unique_ptr<TerminalLink> connection,
                                        TerminalLinkOpener open_second, std::string terminal_id) {
  auto second = co_await open_second();
  if (!second) co_return std::unexpected(second.error());
  if (auto sized = co_await send_resize(**second, terminal_id); !sized)
    co_return std::unexpected(sized.error());

  // The signals are ours before the local terminal turns raw and before anything runs
  // beside the attach: a SIGTERM from then on detaches and restores, never kills.
  auto ex = co_await asio::this_coro::executor;
  IgnoredSignal closed_output(SIGPIPE);
  std::optional<asio::signal_set> winch, interrupt, terminate;
  boost::system::error_code ec;
  winch.emplace(ex);
  winch->add(SIGWINCH, ec);
  if (!ec) interrupt.emplace(ex), interrupt->add(SIGINT, ec);
  if (!ec) terminate.emplace(ex), terminate->add(SIGTERM, ec);
  if (ec) co_return fail(ec.message());

  LocalTerminalGuard guard;
  if (auto raw = guard.enter_raw(); !raw) co_return std::unexpected(raw.error());
  write_stderr("Attached to " + terminal_id +
               "; Ctrl-] detaches and keeps the remote terminal running.\r\n");

  std::shared_ptr<InputGate> gate;
  try {
    gate = std::make_shared<InputGate>();
  } catch (const std::system_error& e) {
    co_return fail(e.code().message());
  }
  gate->channel = std::make_unique<InputChannel>(ex, 8);
  InputChannel& input = *gate->channel;
  // Closed however this frame ends, even destroyed unfinished with its runtime.
  std::unique_ptr<InputGate, void (*)(InputGate*)> close_gate(gate.get(),
                                                              [](InputGate* g) { g->close(); });
  // Joined below once the gate is closed; detached only when this frame is destroyed
  // unfinished with its runtime (the gate's close still ends the thread at once).
  std::unique_ptr<std::thread, void (*)(std::thread*)> input_thread(nullptr, [](std::thread* t) {
    if (t->joinable()) t->detach();
    delete t;
  });
  try {
    input_thread.reset(new std::thread(terminal_input_thread, gate));
    // Linux keeps 15 bytes of a thread name; a name that does not take is no failure.
    ::pthread_setname_np(input_thread->native_handle(), "quillon-termina");
  } catch (const std::system_error& e) {
    co_return fail(e.code().message());
  }
  auto output = std::make_shared<OutputChannel>(ex, 2);
  auto stop_reader = std::make_shared<asio::cancellation_signal>();
  // The reader's end, buffered so that it is seen however late the attach looks.
  auto reader_ended = std::make_shared<ReaderEnd>(ex, 1);
  asio::co_spawn(
      ex, terminal_output_reader(std::move(connection), terminal_id, output, stop_reader),
      asio::bind_cancellation_slot(stop_reader->slot(), [reader_ended](std::exception_ptr) {
        reader_ended->try_send(boost::system::error_code());
      }));

  Result<json> result = json{{"detached", true}};
  {
    auto relayed = relay(**second, terminal_id, input, *output, *winch);
    auto on_interrupt = interrupt->async_wait(asio::as_tuple(asio::use_awaitable));
    auto on_terminate = terminate->async_wait(asio::as_tuple(asio::use_awaitable));
    auto ended =
        co_await (std::move(relayed) || std::move(on_interrupt) || std::move(on_terminate));
    if (ended.index() == 0) result = std::move(std::get<0>(ended));
  }
  // The terminal first: the signal handlers go next, and from then on a SIGINT or SIGTERM
  // (during the wait for the reader, say) ends the process as it would without an attach.
  guard.restore();
  winch.reset();
  interrupt.reset();
  terminate.reset();
  stop_reader->emit(asio::cancellation_type::terminal);
  output->close();
  close_gate.reset();  // wakes the input thread, which ends
  {
    // Joined off this executor: a send the close cancelled completes on it.
    auto join = [t = input_thread.get()] { t->join(); };
    co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(join));
  }
  {
    // The reader ends at its current read's reply (a long poll of kReadWaitMs): wait for
    // it, boundedly, so that it never outlives the attach holding its connection.
    asio::steady_timer bound(ex, std::chrono::milliseconds(4 * kReadWaitMs + 1000));
    (void)co_await (reader_ended->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                    bound.async_wait(asio::as_tuple(asio::use_awaitable)));
  }
  second->reset();
  co_return result;
}

}  // namespace automation_client

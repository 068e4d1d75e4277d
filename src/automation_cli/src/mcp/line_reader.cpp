/*
 * Turns a descriptor into bounded, UTF-8 checked lines for a coroutine, and a line into JSON with
 * a positioned error message. read_bounded_line takes bytes from the pump's buffer and awaits
 * refill when it is used up. refill leaves a completion handler in the Pump, whose serve loop on a
 * blocking-pool thread does the poll and read and then posts the byte count back to the awaiter's
 * executor. Reader and thread share the Pump by shared_ptr, with the handler and the flags under
 * its mutex; a self-pipe ends a blocked poll.
 */
#include "mcp/line_reader.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <utility>

#include "automation_client/util.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace automation_cli::mcp {

namespace {

// nlohmann's text without its "[json.exception...] parse error at line 1, column 2: ".
std::string fault_text(const std::string& what) {
  // Input that stops too early gets one fixed text, whatever else the parser said about it.
  if (what.find("unexpected end of input") != std::string::npos) return "EOF while parsing a value";
  std::string_view rest(what);
  if (auto close = rest.find("] "); close != std::string_view::npos) rest.remove_prefix(close + 2);
  if (rest.starts_with("parse error")) {
    if (auto colon = rest.find(": "); colon != std::string_view::npos)
      rest.remove_prefix(colon + 2);
  }
  return std::string(rest);
}

std::string at_position(std::string fault, std::string_view line, std::size_t offset) {
  std::string_view seen = line.substr(0, std::min(offset, line.size()));
  std::size_t line_no = 1;
  std::size_t column = seen.size();
  if (auto last = seen.rfind('\n'); last != std::string_view::npos) {
    for (char c : seen) line_no += c == '\n';
    column = seen.size() - last - 1;
  }
  return fault + " at line " + std::to_string(line_no) + " column " + std::to_string(column);
}

}  // namespace

// State shared by the reader and its pool thread. It is held by shared_ptr because the thread may
// still be in serve() when the LineReader is gone.
struct LineReader::Pump {
  using Delivery = std::move_only_function<void(Result<std::size_t>)>;

  Pump(int fd, jvq_common::Runtime::Executor pool) : fd(fd), pool(pool) {
    // Non-blocking, so raise_wake cannot hang on a full pipe. If the pipe can't be made, both ends
    // stay -1 and the polls watch the input alone.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
  }
  ~Pump() {
    for (int f : wake) {
      if (f >= 0) ::close(f);
    }
  }

  const int fd;
  int wake[2] = {-1, -1};
  const jvq_common::Runtime::Executor pool;
  // Used in turns: the thread writes here while a refill is waiting for its result, and the
  // coroutine reads here between refills.
  std::array<char, 8192> buffer{};
  std::mutex mu;
  std::condition_variable asked;
  Delivery waiting;  // the refill that waits, if one does
  bool running = false;
  bool closed = false;

  void raise_wake() {
    if (wake[1] >= 0) {
      char b = 0;
      // The byte is not read back, so the pipe stays readable and later refills see the wake too.
      // A failed write on a full pipe loses nothing, as the pipe is readable already.
      [[maybe_unused]] auto n = ::write(wake[1], &b, 1);
    }
  }
  bool woken() const {
    pollfd w{wake[0], POLLIN, 0};
    return wake[0] >= 0 && ::poll(&w, 1, 0) > 0;
  }
  // True once the descriptor has input (or an end, or a fault) for read(); false when woken.
  Result<bool> wait_readable() const {
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      int n = ::poll(fds, wake[0] >= 0 ? 2 : 1, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return jvq_common::fail(jvq_common::ErrorKind::Io, automation_client::os_error_text(errno));
      }
      // The wake is looked at first, so it wins when input is ready as well.
      if (wake[0] >= 0 && (fds[1].revents & POLLIN)) return false;
      // Any event counts, hang-up and error included: the read that follows turns them into an end
      // or a fault.
      if (fds[0].revents != 0) return true;
    }
  }
  // The read a refill asked for, once the descriptor is ready (or not: then it waits again).
  Result<std::size_t> read_ready(Result<bool> ready) {
    for (;;) {
      if (!ready) return std::unexpected(ready.error());
      // `ready` may have been found long before the refill came, so the wake pipe is checked
      // again. Zero bytes is how a wake becomes end of input.
      if (!*ready || woken()) return 0;
      ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      // On a non-blocking descriptor the input may be gone by now; that is no fault, so it goes
      // back to waiting.
      if (errno != EAGAIN)
        return jvq_common::fail(jvq_common::ErrorKind::Io, automation_client::os_error_text(errno));
      ready = wait_readable();
    }
  }

  // The thread: waits for input, then for a refill, then reads; ends after the end of
  // input or a fault, or when closed.
  static void serve(const std::shared_ptr<Pump>& p) {
    for (;;) {
      // Polls before a refill is asked for and without the lock, so refill() and close() can take
      // the mutex meanwhile.
      Result<bool> ready = p->wait_readable();
      std::unique_lock lk(p->mu);
      p->asked.wait(lk, [&] { return p->closed || p->waiting; });
      if (p->closed) {
        p->running = false;
        return;
      }
      Delivery deliver = std::move(p->waiting);
      p->waiting = nullptr;
      // Unlocked before the read, which can block, and before the handler is called.
      lk.unlock();
      Result<std::size_t> got = p->read_ready(std::move(ready));
      // Taken before `got` is moved into the delivery.
      const bool last = !got || *got == 0;
      deliver(std::move(got));
      if (last) {
        lk.lock();
        p->running = false;
        return;
      }
    }
  }
};

LineReader::LineReader(int fd)
    : pump_(std::make_shared<Pump>(
          fd, jvq_common::Runtime::current_or_process().blocking_executor())) {}

LineReader::~LineReader() { close(); }

void LineReader::wake() { pump_->raise_wake(); }

void LineReader::close() {
  // Destroying a handler can run foreign destructors, so it must not happen while the mutex is
  // held.
  Pump::Delivery dropped;  // released after the lock
  {
    std::lock_guard lk(pump_->mu);
    if (pump_->closed) return;
    pump_->closed = true;
    dropped = std::move(pump_->waiting);
  }
  // The thread may be waiting on the condition or in poll, so both are signalled.
  pump_->asked.notify_one();
  pump_->raise_wake();
}

boost::asio::awaitable<Result<std::size_t>> LineReader::refill() {
  namespace asio = boost::asio;
  auto pump = pump_;
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result<std::size_t>)>(
      [pump](auto handler) {
        // Tracked work keeps the awaiter's execution context from running out of work while the
        // handler sits with the pool thread.
        auto work = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        Pump::Delivery deliver = [handler = std::move(handler),
                                  work = std::move(work)](Result<std::size_t> got) mutable {
          // Posted, so the coroutine resumes on its own executor and not on the pool thread.
          asio::post(work, [handler = std::move(handler), got = std::move(got)]() mutable {
            std::move(handler)(std::move(got));
          });
        };
        bool start = false;
        {
          std::unique_lock lk(pump->mu);
          if (pump->closed) {
            lk.unlock();
            deliver(std::size_t{0});  // a closed reader is at its end
            return;
          }
          pump->waiting = std::move(deliver);
          // Starts a thread only if none is serving; otherwise the running one is notified below.
          start = !std::exchange(pump->running, true);
        }
        if (start) {
          // A pool stopped before it runs serve() destroys the ticket unrun: the waiting
          // refill goes then, or its awaiter (which holds the reader, and so the pump)
          // would keep it.
          struct Ticket {
            std::shared_ptr<Pump> pump;
            bool ran = false;
            ~Ticket() {
              if (ran) return;
              // Declared before the lock so that it is destroyed after the unlock.
              Pump::Delivery dropped;
              std::lock_guard lk(pump->mu);
              dropped = std::move(pump->waiting);
              pump->running = false;
            }
          };
          auto ticket = std::make_shared<Ticket>();
          ticket->pump = pump;
          asio::post(pump->pool, [ticket] {
            ticket->ran = true;
            Pump::serve(ticket->pump);
          });
        } else {
          pump->asked.notify_one();
        }
      },
      asio::use_awaitable);
}

boost::asio::awaitable<Result<std::optional<std::string>>> LineReader::read_bounded_line() {
  std::string line;
  for (;;) {
    if (begin_ == end_ && !eof_) {
      auto got = co_await refill();
      if (!got) co_return std::unexpected(got.error());
      begin_ = 0;
      end_ = *got;
      eof_ = *got == 0;
    }
    if (begin_ == end_) {
      if (line.empty()) co_return std::nullopt;
      break;
    }
    // One refill may hold several lines. With "a\nb\n" the first call takes "a\n" and leaves
    // begin_ at 2, and the next takes "b\n" without a refill.
    std::string_view avail(pump_->buffer.data() + begin_, end_ - begin_);
    auto lf = avail.find('\n');
    std::string_view piece = lf == std::string_view::npos ? avail : avail.substr(0, lf + 1);
    // Checked before appending, so `line` does not grow past the limit; a line of exactly
    // MAX_LINE_BYTES passes.
    if (line.size() + piece.size() > MAX_LINE_BYTES)
      co_return jvq_common::fail("MCP input line exceeds limit");
    line.append(piece);
    begin_ += piece.size();
    if (lf != std::string_view::npos) break;
  }
  // Checked on the whole line, as a multi-byte character may be split between two refills.
  if (auto ok = check_utf8(line); !ok) co_return std::unexpected(ok.error());
  co_return line;
}

Result<void> check_utf8(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    std::size_t n = jvq_common::utf8::sequence_length(line, i);
    // Length 0 marks an invalid sequence, and returning here also keeps the loop from standing
    // still. "ab" followed by the byte 0xFF is reported at index 2.
    if (n == 0) {
      return jvq_common::fail(jvq_common::ErrorKind::InvalidData,
                              "invalid utf-8 sequence from index " + std::to_string(i));
    }
    i += n;
  }
  return {};
}

Result<nlohmann::json> parse_line(std::string_view line) {
  auto parsed = jvq_common::json::parse_value(line);
  if (parsed) return parsed;
  const auto* fault = parsed.error().detail_as<jvq_common::json::ParseFault>();
  return jvq_common::fail(
      at_position(fault_text(parsed.error().message), line, fault ? fault->offset : 0));
}

}  // namespace automation_cli::mcp

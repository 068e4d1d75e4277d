#include "mcp/server.hpp"

#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "automation_client/util.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "mcp/blocking_lane.hpp"
#include "mcp/line_reader.hpp"

namespace automation_cli::mcp {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// Each reply as its compact text; an empty item closes the queue: the loop sends it once
// every request task has ended.
using ReplyQueue =
    asio::experimental::channel<void(boost::system::error_code, std::optional<std::string>)>;

struct Shared {
  explicit Shared(asio::any_io_executor ex) : replies(ex, REPLY_QUEUE_CAPACITY), changed(ex) {}
  ReplyQueue replies;
  // Cancelled whenever a task ends, so the one waiter (the loop) looks again.
  asio::steady_timer changed;
  DesktopSessions sessions;
  std::size_t free_permits = MAX_IN_FLIGHT;
  const AutomationOps* ops = nullptr;

  void notify() { changed.cancel(); }
  asio::awaitable<void> wait(
      asio::steady_timer::time_point until = asio::steady_timer::time_point::max()) {
    changed.expires_at(until);
    boost::system::error_code ec;
    co_await changed.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
};

struct TaskState {
  enum Outcome { Running, Queued, ChannelClosed, Failed, Cancelled };
  Outcome outcome = Running;
  bool cancel_requested = false;
  std::string failure;
  asio::cancellation_signal signal;

  bool done() const { return outcome != Running; }
  void cancel() {
    cancel_requested = true;
    signal.emit(asio::cancellation_type::terminal);
  }
};

std::string exception_text(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

void write_err(int fd, std::string_view line) {
  automation_client::write_all(fd, std::string(line) + '\n');
}

asio::awaitable<void> serve_request(json request, std::shared_ptr<Shared> s,
                                    std::shared_ptr<TaskState> st) {
  std::string reply;
  if (auto listed = tools_list_reply_text(request)) {
    reply = std::move(*listed);
  } else {
    json answer = co_await handle_json_rpc(std::move(request), s->sessions, *s->ops);
    reply = jvq_common::json::dump_compact(answer);
  }
  if (st->cancel_requested) {
    st->outcome = TaskState::Cancelled;
    co_return;
  }
  boost::system::error_code ec;
  co_await s->replies.async_send(boost::system::error_code{},
                                 std::optional<std::string>(std::move(reply)),
                                 asio::redirect_error(asio::use_awaitable, ec));
  if (st->cancel_requested) {
    st->outcome = TaskState::Cancelled;
  } else {
    st->outcome = ec ? TaskState::ChannelClosed : TaskState::Queued;
  }
}

// Replies are written behind the writer task: it hands one to the lane and goes back to
// the queue at once, and waits for that write only before it hands over the next one
// (or at its end). A write nobody waits for resumes no one, so the reply to a lone
// request does not wake the task thread a second time, as the client is being woken.
struct WriteBehind {
  std::mutex mu;
  bool pending = false;
  std::optional<jvq_common::Error> failure;
  std::move_only_function<void()> resume;  // the writer, when it waits for the write
};

asio::awaitable<void> write_settled(std::shared_ptr<WriteBehind> wb) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [wb](auto handler) {
        auto work = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        std::move_only_function<void()> resume = [handler = std::move(handler),
                                                  work = std::move(work)]() mutable {
          asio::post(work, [handler = std::move(handler)]() mutable { std::move(handler)(); });
        };
        std::unique_lock lk(wb->mu);
        if (wb->pending) {
          wb->resume = std::move(resume);
          return;
        }
        lk.unlock();
        resume();
      },
      asio::use_awaitable);
}

// One reply's write on the lane. Dropped unrun (the pool stopped), it lets go of a
// writer that waits for it, which would otherwise hold itself through this job.
struct WriteJob {
  std::shared_ptr<WriteBehind> wb;
  int out_fd;
  std::function<void()> close_queue;
  std::string text;

  WriteJob(std::shared_ptr<WriteBehind> w, int fd, std::function<void()> close, std::string t)
      : wb(std::move(w)), out_fd(fd), close_queue(std::move(close)), text(std::move(t)) {}
  WriteJob(WriteJob&&) = default;
  ~WriteJob() {
    if (!wb) return;
    std::move_only_function<void()> dropped;
    std::lock_guard lk(wb->mu);
    dropped = std::move(wb->resume);
  }

  void operator()() {
    std::optional<jvq_common::Error> error;
    if (!automation_client::write_all(out_fd, text)) {
      error = jvq_common::Error(jvq_common::ErrorKind::Io, automation_client::os_error_text(errno));
    }
    std::move_only_function<void()> resume;
    {
      std::lock_guard lk(wb->mu);
      wb->pending = false;
      if (error && !wb->failure) wb->failure = error;
      resume = std::move(wb->resume);
    }
    auto ran = std::move(wb);  // the destructor has nothing to let go of
    if (resume) {
      resume();
    } else if (error) {
      close_queue();
    }
  }
};

asio::awaitable<Result<void>> write_replies(std::shared_ptr<Shared> s, int out_fd) {
  BlockingLane lane(jvq_common::Runtime::current_or_process());
  auto wb = std::make_shared<WriteBehind>();
  auto ex = co_await asio::this_coro::executor;
  // A failed write nobody waits for closes the queue at once all the same: its senders
  // learn it, and the writer's wait for the next reply ends.
  std::function<void()> close_queue =
      [weak = std::weak_ptr<Shared>(s),
       work = asio::prefer(ex, asio::execution::outstanding_work.tracked)] {
        asio::post(work, [weak] {
          if (auto shared = weak.lock()) shared->replies.close();
        });
      };
  auto failure = [&]() -> std::optional<jvq_common::Error> {
    std::lock_guard lk(wb->mu);
    return wb->failure;
  };
  for (;;) {
    boost::system::error_code ec;
    std::optional<std::string> reply =
        co_await s->replies.async_receive(asio::redirect_error(asio::use_awaitable, ec));
    if (ec || !reply) break;
    std::string text = std::move(*reply);
    text += '\n';
    co_await write_settled(wb);
    if (failure()) break;
    // The request's own ending runs first: woken now, the lane's thread would often take
    // this thread's CPU before it has finished and gone back to wait.
    co_await asio::post(ex, asio::use_awaitable);
    {
      std::lock_guard lk(wb->mu);
      wb->pending = true;
    }
    lane.post(WriteJob{wb, out_fd, close_queue, std::move(text)});
  }
  co_await write_settled(wb);
  if (auto error = failure()) {
    // Later replies have nowhere to go: their senders learn it at once.
    s->replies.close();
    co_return std::unexpected(std::move(*error));
  }
  co_return Result<void>{};
}

struct WriterState {
  bool done = false;
  Result<void> result;
};

struct Loop {
  std::shared_ptr<Shared> s;
  std::list<std::shared_ptr<TaskState>> tasks;

  void start(json request) {
    auto st = std::make_shared<TaskState>();
    tasks.push_back(st);
    --s->free_permits;
    auto shared = s;
    asio::co_spawn(
        s->changed.get_executor(), serve_request(std::move(request), s, st),
        asio::bind_cancellation_slot(st->signal.slot(), [shared, st](std::exception_ptr e) {
          if (e) {
            if (st->cancel_requested) {
              st->outcome = TaskState::Cancelled;
            } else {
              st->outcome = TaskState::Failed;
              st->failure = exception_text(e);
            }
          }
          ++shared->free_permits;
          shared->notify();
        }));
  }

  // Takes finished tasks out; an error ends the server.
  Result<void> reap() {
    for (auto it = tasks.begin(); it != tasks.end();) {
      const auto& st = *it;
      if (!st->done()) {
        ++it;
        continue;
      }
      if (st->outcome == TaskState::ChannelClosed) return jvq_common::fail("channel closed");
      if (st->outcome == TaskState::Failed)
        return jvq_common::fail("MCP request task failed: " + st->failure);
      it = tasks.erase(it);
    }
    return {};
  }

  // The early end: requests cancelled, nothing released, the writer not waited for.
  [[nodiscard]] Result<void> abandon(jvq_common::Error error) {
    for (auto& st : tasks) {
      if (!st->done()) st->cancel();
    }
    s->replies.close();
    return std::unexpected(std::move(error));
  }
};

struct ReleaseState {
  bool done = false;
  bool abandoned = false;
  asio::cancellation_signal signal;
};

asio::awaitable<Result<void>> release_desktop_session(std::shared_ptr<Shared> s, std::string device,
                                                      std::string session_id) {
  json arguments = {{"device", std::move(device)}, {"session_id", std::move(session_id)}};
  const Tool* close = tool_table().find("desktop.close");
  if (!close) co_return jvq_common::fail("unknown tool");
  auto out = co_await run_tool(*s->ops, *close, std::move(arguments));
  if (!out) co_return std::unexpected(out.error());
  co_return Result<void>{};
}

asio::awaitable<void> release_all(std::shared_ptr<Shared> s, int err_fd) {
  auto entries = s->sessions.take_all();
  if (entries.empty()) co_return;
  auto ex = s->changed.get_executor();
  std::vector<std::shared_ptr<ReleaseState>> releases;
  for (auto& [device, session_id] : entries) {
    auto rs = std::make_shared<ReleaseState>();
    releases.push_back(rs);
    asio::co_spawn(ex, release_desktop_session(s, device, session_id),
                   asio::bind_cancellation_slot(
                       rs->signal.slot(), [s, rs, err_fd](std::exception_ptr e, Result<void> r) {
                         rs->done = true;
                         if (!rs->abandoned && (e || !r)) {
                           write_err(err_fd,
                                     "Quillon desktop release could not be confirmed; "
                                     "the remote lease expires automatically.");
                         }
                         s->notify();
                       }));
  }
  auto deadline = asio::steady_timer::clock_type::now() + DESKTOP_RELEASE_TIMEOUT;
  auto all_done = [&] {
    for (auto& rs : releases) {
      if (!rs->done) return false;
    }
    return true;
  };
  while (!all_done() && asio::steady_timer::clock_type::now() < deadline)
    co_await s->wait(deadline);
  if (!all_done()) {
    for (auto& rs : releases) {
      if (rs->done) continue;
      rs->abandoned = true;
      rs->signal.emit(asio::cancellation_type::terminal);
    }
    write_err(err_fd,
              "Quillon desktop cleanup timed out; the remote lease expires within 30 seconds.");
  }
}

}  // namespace

asio::awaitable<Result<void>> serve_mcp(ServeOptions options) {
  auto ex = co_await asio::this_coro::executor;
  auto s = std::make_shared<Shared>(ex);
  s->ops = options.ops;

  auto writer = std::make_shared<WriterState>();
  asio::co_spawn(
      ex, write_replies(s, options.out_fd), [s, writer](std::exception_ptr e, Result<void> r) {
        writer->done = true;
        writer->result =
            e ? jvq_common::fail("MCP reply writer failed: " + exception_text(e)) : std::move(r);
        s->notify();
      });

  auto reader = std::make_shared<LineReader>(options.in_fd);
  std::optional<asio::signal_set> sigterm;
  if (options.handle_sigterm) {
    sigterm.emplace(ex, SIGTERM);
    sigterm->async_wait([reader](const boost::system::error_code& ec, int) {
      if (!ec) reader->wake();
    });
  }
  // However the server ends, the reader's thread goes back to the pool at once: the
  // cancelled signal handler, which holds the reader too, may run only after the runtime
  // has stopped.
  struct InputGuard {
    std::optional<asio::signal_set>& set;
    LineReader& reader;
    ~InputGuard() {
      if (set) set->cancel();
      reader.close();
    }
  } input_guard{sigterm, *reader};

  Loop loop{s, {}};
  for (;;) {
    auto line = co_await reader->read_bounded_line();
    if (!line) co_return loop.abandon(line.error());
    if (!*line) break;
    auto parsed = parse_line(**line);
    if (!parsed) {
      boost::system::error_code ec;
      co_await s->replies.async_send(boost::system::error_code{},
                                     std::optional<std::string>(jvq_common::json::dump_compact(
                                         error_reply(nullptr, -32700, parsed.error().message))),
                                     asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return loop.abandon(jvq_common::Error("channel closed"));
      continue;
    }
    if (!parsed->is_object() || !parsed->contains("id")) continue;
    while (s->free_permits == 0) co_await s->wait();
    loop.start(std::move(*parsed));
    if (auto reaped = loop.reap(); !reaped) co_return loop.abandon(reaped.error());
  }

  // End of input: unanswered requests stay unanswered.
  for (auto& st : loop.tasks) {
    if (!st->done()) st->cancel();
  }
  auto all_ended = [&] {
    for (auto& st : loop.tasks) {
      if (!st->done()) return false;
    }
    return true;
  };
  while (!all_ended()) co_await s->wait();
  if (auto reaped = loop.reap(); !reaped) co_return loop.abandon(reaped.error());

  co_await release_all(s, options.err_fd);

  boost::system::error_code ec;
  co_await s->replies.async_send(boost::system::error_code{}, std::optional<std::string>(),
                                 asio::redirect_error(asio::use_awaitable, ec));
  while (!writer->done) co_await s->wait();
  co_return writer->result;
}

}  // namespace automation_cli::mcp

// The peer's terminals: shells of this machine on pseudo-terminals of their own (each in
// a session of its own), their output as Base64 "data", their end as "closed" with the
// exit code. A persistent terminal outlives a reconnect and replays its output.
#include <boost/asio/post.hpp>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "log_target.hpp"
#include "loopback/peer.hpp"
#include "loopback/services.hpp"

namespace core_standin::loopback {

namespace {

using SessionPtr = const std::shared_ptr<Session>&;

constexpr std::size_t kTerminalDataPiece = 48 * 1024;
constexpr auto kTerminalHangUpGrace = std::chrono::seconds(2);

json terminal_event(const char* type, std::int32_t id) {
  return json{{"name", "terminal_response"}, {"type", type}, {"terminal_id", id}};
}

std::uint16_t term_size(std::int64_t v, std::uint16_t fallback) {
  if (v <= 0) return fallback;
  return static_cast<std::uint16_t>(std::min<std::int64_t>(v, 1000));
}

bool persistent(Connection& c) {
  auto settings = c.owner.settings(c.peer_id);
  std::lock_guard sk(settings->mu);
  return settings->config.terminal_persistent;
}

std::vector<std::int32_t> live_ids_locked(const TerminalService& t) {
  std::vector<std::int32_t> ids;
  for (const auto& [id, term] : t.terms) ids.push_back(id);
  return ids;
}

// Writes the terminal's typed input in order, one writer at a time.
void drain_input(const std::shared_ptr<Connection>& conn, std::int32_t id) {
  for (;;) {
    std::string piece;
    std::shared_ptr<automation_host::TerminalSession> session;
    {
      std::lock_guard lk(conn->mu);
      auto it = conn->terminals->terms.find(id);
      if (it == conn->terminals->terms.end()) return;
      if (it->second.input.empty()) {
        it->second.writing = false;
        return;
      }
      piece = std::move(it->second.input.front());
      it->second.input.pop_front();
      session = it->second.session;
    }
    if (auto r = session->write_input(piece); !r)
      JVQ_DEBUG(kTarget, "terminal {} input: {}", id, r.error().message);
  }
}

}  // namespace

TerminalService::TerminalService(Connection& c) : conn(c), keep_timer(c.strand) {}

TerminalService::~TerminalService() = default;

bool TerminalService::keeps_locked() { return !terms.empty() && persistent(conn); }

void TerminalService::keep_locked(std::uint64_t generation) {
  const auto keep = std::chrono::milliseconds(conn.script ? conn.script->terminal_keep_ms : 0);
  JVQ_INFO(kTarget, "{} terminal(s) of {} kept for {} ms", terms.size(), conn.peer_id, keep.count());
  std::weak_ptr<Connection> weak = conn.shared_from_this();
  boost::asio::post(conn.strand, [weak, keep, generation] {
    auto c = weak.lock();
    if (!c) return;
    c->terminals->keep_timer.expires_after(keep);
    c->terminals->keep_timer.async_wait([weak, generation](const boost::system::error_code& ec) {
      if (ec) return;
      if (auto c = weak.lock()) c->owner.end_kept_terminals(c, generation);
    });
  });
}

void TerminalService::pump(std::int32_t id) {
  std::shared_ptr<automation_host::TerminalSession> ended;
  {
    std::lock_guard lk(conn.mu);
    auto it = terms.find(id);
    if (it == terms.end() || !it->second.attached) return;
    Term& t = it->second;
    // The code is known once the shell was reaped; output read before that is sent first.
    const auto code = t.session->exit_code();
    std::string data;
    auto flush = [&] {
      if (data.empty()) return;
      json e = terminal_event("data", id);
      e["data"] = jvq_common::base64::encode(data);
      conn.emit_locked(e);
      data.clear();
    };
    for (auto& chunk : t.session->read_output(t.sent, std::chrono::milliseconds(0))) {
      t.sent = chunk.seq;
      data += chunk.bytes;
      if (data.size() >= kTerminalDataPiece) flush();
    }
    flush();
    if (!code) return;
    json e = terminal_event("closed", id);
    e["exit_code"] = *code;
    conn.emit_locked(e);
    t.session->set_listener(nullptr);
    ended = t.session;
    terms.erase(it);
  }
  automation_host::remove_terminal_session(registry, ended->id);
}

void TerminalService::hang_up_locked(std::int32_t id) {
  auto it = terms.find(id);
  if (it == terms.end()) return;
  it->second.attached = true;
  auto session = it->second.session;
  conn.run_on_pool([session, id] {
    if (auto r = automation_host::hang_up_terminal_session(*session, kTerminalHangUpGrace); !r)
      JVQ_WARN(kTarget, "terminal {} did not end: {}", id, r.error().message);
  });
}

void TerminalService::retire_locked(std::int32_t id) {
  auto it = terms.find(id);
  if (it == terms.end()) return;
  auto session = it->second.session;
  terms.erase(it);
  // Nobody reads it any more: it hangs up, and goes once reaped.
  session->set_listener(nullptr);
  conn.run_on_pool([session, registry = &registry, id] {
    if (auto r = automation_host::hang_up_terminal_session(*session, kTerminalHangUpGrace); !r)
      JVQ_WARN(kTarget, "terminal {} did not end: {}", id, r.error().message);
    automation_host::remove_terminal_session(*registry, session->id);
  });
}

void TerminalService::stop_locked(bool keep_persistent) {
  if (terms.empty()) return;
  if (keep_persistent && persistent(conn)) {
    for (auto& [id, t] : terms) t.attached = false;
    return;
  }
  for (auto id : live_ids_locked(*this)) retire_locked(id);
}

void add_terminal_ops(Handlers& h) {
  auto async = [&](Op op, AsyncHandler f) { h.async[static_cast<std::size_t>(op)] = std::move(f); };

  async(Op::sessionOpenTerminal, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    auto conn = s->conn;
    const auto id = static_cast<std::int32_t>(int_arg(call, "terminalId"));
    const std::uint16_t rows = term_size(int_arg(call, "rows"), 24),
                        cols = term_size(int_arg(call, "cols"), 80);
    {
      std::lock_guard lk(conn->mu);
      auto it = conn->terminals->terms.find(id);
      if (it != conn->terminals->terms.end()) {
        // A terminal kept from before: the new view gets what it showed again.
        auto& t = it->second;
        const bool replay = !t.attached;
        t.attached = true;
        if (replay) t.sent = 0;
        (void)t.session->resize(rows, cols);
        json e = terminal_event("opened", id);
        e["success"] = true;
        e["message"] = replay ? "Reconnected to existing terminal with pending output" : "";
        e["service_id"] = t.session->id;
        e["replay_terminal_output"] = replay;
        e["persistent_sessions"] = live_ids_locked(*conn->terminals);
        conn->emit_locked(e);
        boost::asio::post(conn->strand, [conn, id] { conn->terminals->pump(id); });
        return reply.ok_default();
      }
    }
    auto r = std::make_shared<Reply>(std::move(reply));
    conn->run_on_pool([conn, id, rows, cols, r] {
      automation_host::TerminalOptions options;
      options.shell =
          conn->script && !conn->script->shell.empty() ? conn->script->shell : "/bin/sh";
      options.rows = rows;
      options.cols = cols;
      auto opened =
          automation_host::open_terminal_session(conn->terminals->registry, conn->peer_id, options);
      std::lock_guard lk(conn->mu);
      json e = terminal_event("opened", id);
      if (!opened) {
        e["success"] = false;
        e["message"] = opened.error().message;
        conn->emit_locked(e);
        return r->ok_default();
      }
      auto session = *opened;
      // The output arrives on the terminal's own thread; the strand sends it.
      std::weak_ptr<Connection> weak = conn;
      session->set_listener([weak, id] {
        if (auto c = weak.lock()) boost::asio::post(c->strand, [c, id] { c->terminals->pump(id); });
      });
      auto& terms = conn->terminals->terms;
      conn->terminals->retire_locked(id);  // one opened meanwhile under the same id
      terms[id] = TerminalService::Term{session, 0, true, {}, false};
      e["success"] = true;
      e["message"] = "";
      e["service_id"] = session->id;
      e["replay_terminal_output"] = false;
      e["persistent_sessions"] = live_ids_locked(*conn->terminals);
      conn->emit_locked(e);
      boost::asio::post(conn->strand, [conn, id] { conn->terminals->pump(id); });
      r->ok_default();
    });
  });
  async(Op::sessionResizeTerminal, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    const auto id = static_cast<std::int32_t>(int_arg(call, "terminalId"));
    const std::int64_t rows = int_arg(call, "rows"), cols = int_arg(call, "cols");
    std::lock_guard lk(s->conn->mu);
    auto it = s->conn->terminals->terms.find(id);
    // A size of 0 is no size: ignored, as the UI never means it.
    if (it == s->conn->terminals->terms.end() || rows < 1 || cols < 1) {
      JVQ_DEBUG(kTarget, "terminal {} resize to {}x{} ignored", id, rows, cols);
      return reply.ok_default();
    }
    if (auto r = it->second.session->resize(term_size(rows, 24), term_size(cols, 80)); !r)
      return reply.error(r.error().message);
    reply.ok_default();
  });
  async(Op::sessionSendTerminalInput,
        [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
          const auto id = static_cast<std::int32_t>(int_arg(call, "terminalId"));
          auto conn = s->conn;
          std::lock_guard lk(conn->mu);
          auto it = conn->terminals->terms.find(id);
          if (it == conn->terminals->terms.end()) {
            json e = terminal_event("error", id);
            e["message"] = "terminal is not open";
            conn->emit_locked(e);
            return reply.ok_default();
          }
          it->second.input.push_back(call.text("data"));
          if (!std::exchange(it->second.writing, true))
            conn->run_on_pool([conn, id] { drain_input(conn, id); });
          reply.ok_default();
        });
  async(Op::sessionCloseTerminal, [](LoopbackPeer&, Reply& reply, const Call& call, SessionPtr s) {
    std::lock_guard lk(s->conn->mu);
    s->conn->terminals->hang_up_locked(static_cast<std::int32_t>(int_arg(call, "terminalId")));
    reply.ok_default();
  });
}

}  // namespace core_standin::loopback

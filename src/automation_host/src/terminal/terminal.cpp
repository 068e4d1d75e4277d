#include "automation_host/terminal.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"

namespace automation_host {
namespace {

constexpr const char* kTarget = "libcorvella::automation_host::terminal";

// Signals the foreground group and the shell's own group, each only when it belongs to
// the shell's session: a leader elsewhere is not ours to signal. A group already gone is
// no error.
Result<void> signal_groups(TerminalSession& s, int sig) {
  if (!s.shell_pid) return {};
  const pid_t shell = *s.shell_pid;
  std::optional<pid_t> candidates[] = {s.foreground_leader(), shell};
  for (auto c : candidates) {
    if (!c || *c <= 0 || ::getsid(*c) != shell) continue;
    if (::kill(-*c, sig) != 0 && errno != ESRCH)
      return jvq_common::fail(jvq_common::ErrorKind::Io, std::strerror(errno));
  }
  return {};
}

}  // namespace

std::optional<pid_t> TerminalSession::foreground_leader() {
  std::lock_guard lk(master_mu);
  if (!master_) return std::nullopt;
  return master_->foreground_leader();
}

TerminalSession::TerminalSession(std::string owner_, std::string id_, std::string shell_,
                                 std::optional<pid_t> shell_pid_, std::uint64_t created_ms_,
                                 Handles handles)
    : owner(std::move(owner_)),
      id(std::move(id_)),
      shell(std::move(shell_)),
      shell_pid(shell_pid_),
      created_ms(created_ms_),
      master_(std::move(handles.master)),
      writer_(std::move(handles.writer)),
      killer_(std::move(handles.killer)) {}

TerminalSession::~TerminalSession() = default;

std::string TerminalSession::status() const {
  std::lock_guard lk(mu);
  return status_;
}

Result<void> TerminalSession::write_input(std::string_view bytes) {
  {
    std::lock_guard lk(mu);
    if (status_ != "running") return jvq_common::fail("terminal is not running");
  }
  std::lock_guard lk(writer_mu);
  if (!writer_) return jvq_common::fail("terminal has no input");
  return writer_->write(bytes);
}

std::vector<TerminalChunk> TerminalSession::read_output(std::uint64_t after_seq,
                                                        std::chrono::milliseconds wait) {
  std::unique_lock lk(mu);
  auto has_new = [&] { return !output_.empty() && output_.back().seq > after_seq; };
  changed.wait_for(lk, wait, [&] { return has_new() || status_ != "running"; });
  std::vector<TerminalChunk> out;
  for (const auto& c : output_)
    if (c.seq > after_seq) out.push_back(c);
  return out;
}

bool TerminalSession::wait_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu);
  return changed.wait_for(lk, timeout, [&] { return status_ != "running"; });
}

std::optional<int> TerminalSession::exit_code() const {
  std::lock_guard lk(mu);
  return exit_code_;
}

Result<void> TerminalMaster::resize(std::uint16_t, std::uint16_t) {
  return jvq_common::fail("the terminal cannot be resized");
}

Result<void> TerminalSession::resize(std::uint16_t rows, std::uint16_t cols) {
  if (rows == 0 || cols == 0)
    return jvq_common::fail(jvq_common::ErrorKind::InvalidInput, "a terminal size of 0");
  std::lock_guard lk(master_mu);
  if (!master_) return jvq_common::fail("terminal has no master");
  return master_->resize(rows, cols);
}

void TerminalSession::set_listener(std::function<void()> listener) {
  std::lock_guard lk(listener_mu);
  listener_ = std::move(listener);
}

void TerminalSession::notify_listener() {
  std::lock_guard lk(listener_mu);
  if (listener_) listener_();
}

void TerminalSession::append_output(std::string bytes) {
  {
    std::lock_guard lk(mu);
    output_bytes_ += bytes.size();
    output_.push_back(TerminalChunk{next_seq_++, std::move(bytes)});
    while (output_bytes_ > kRetainedOutput && output_.size() > 1) {
      output_bytes_ -= output_.front().bytes.size();
      output_.pop_front();
    }
    changed.notify_all();
  }
  notify_listener();
}

void TerminalSession::mark_exited(std::optional<int> code) {
  {
    std::lock_guard lk(mu);
    if (status_ == "running") {
      status_ = "exited";
      ended_at_ = std::chrono::steady_clock::now();
    }
    exit_code_ = code;
    changed.notify_all();
  }
  notify_listener();
}

TerminalRegistry& terminal_sessions() {
  static TerminalRegistry* registry = new TerminalRegistry();  // lives as long as the process
  return *registry;
}

void remove_terminal_session(TerminalRegistry& registry, std::string_view id) {
  std::shared_ptr<TerminalSession> removed;  // destroyed after the lock is released
  std::lock_guard lk(registry.mu);
  auto it = registry.sessions.find(std::string(id));
  if (it == registry.sessions.end()) return;
  removed = std::move(it->second);
  registry.sessions.erase(it);
}

std::vector<std::shared_ptr<TerminalSession>> select_terminal_sessions(
    const TerminalRegistry& registry, std::optional<std::string_view> owner) {
  std::vector<std::shared_ptr<TerminalSession>> out;
  for (const auto& [id, session] : registry.sessions)
    if (!owner || session->owner == *owner) out.push_back(session);
  return out;
}

Result<void> stop_terminal_session(TerminalSession& s) {
  std::lock_guard lk(s.mu);
  if (s.status_ != "running") return {};
  if (auto r = signal_groups(s, SIGKILL); !r) return r;
  int err = 0;
  {
    std::lock_guard kk(s.killer_mu);
    if (s.killer_) err = s.killer_->kill();
  }
  if (err != 0 && err != ESRCH)
    return jvq_common::fail(jvq_common::ErrorKind::Io, std::strerror(err));
  s.status_ = "cancelled";
  s.ended_at_ = std::chrono::steady_clock::now();
  s.changed.notify_all();
  return {};
}

Result<void> hang_up_terminal_session(TerminalSession& s, std::chrono::milliseconds grace) {
  if (s.status() != "running") return {};
  if (auto r = signal_groups(s, SIGHUP); !r) return r;
  if (s.wait_ended(grace)) return {};
  return stop_terminal_session(s);
}

nlohmann::json list_terminals(TerminalRegistry& registry) {
  auto out = nlohmann::json::array();
  std::lock_guard lk(registry.mu);
  for (const auto& [id, s] : registry.sessions) {
    out.push_back({{"id", jvq_common::utf8::to_lossy(s->id)},
                   {"owner", jvq_common::utf8::to_lossy(s->owner)},
                   {"status", s->status()},
                   {"created_ms", s->created_ms},
                   {"shell", jvq_common::utf8::to_lossy(s->shell)}});
  }
  return out;
}

Result<void> close_terminal(TerminalRegistry& registry, std::string_view id) {
  std::shared_ptr<TerminalSession> session;
  {
    std::lock_guard lk(registry.mu);
    auto it = registry.sessions.find(std::string(id));
    if (it == registry.sessions.end()) return jvq_common::fail("terminal not found");
    session = it->second;
  }
  return stop_terminal_session(*session);
}

void stop_all_terminals(TerminalRegistry& registry, std::optional<std::string_view> owner) {
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  {
    std::lock_guard lk(registry.mu);
    sessions = select_terminal_sessions(registry, owner);
  }
  for (const auto& s : sessions) {
    if (auto r = stop_terminal_session(*s); !r)
      JVQ_TRACE(kTarget, "terminal stop failed: {}", r.error().message);
  }
}

}  // namespace automation_host

#include "jvq_common/base/log.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace jvq_common::log {
namespace {

// Never destroyed: threads still running at exit (the process-wide runtimes) may log
// after static destructors have run.
struct State {
  std::mutex sink_mu;
  std::shared_ptr<Sink> sink;  // guarded by sink_mu
  std::shared_mutex redact_mu;
  std::vector<std::string> redactions;  // longest first, so a value inside another goes too
};
State& state() {
  static auto* s = new State;
  return *s;
}
std::atomic<Sink*> g_fast{nullptr};  // read without the lock on every log call

}  // namespace

bool install_sink(std::shared_ptr<Sink> sink, bool replace) {
  std::lock_guard lk(state().sink_mu);
  if (state().sink && !replace) return false;
  state().sink = std::move(sink);
  g_fast.store(state().sink.get(), std::memory_order_release);
  return true;
}

std::shared_ptr<Sink> current_sink() {
  std::lock_guard lk(state().sink_mu);
  return state().sink;
}

bool enabled(Level level, std::string_view target) {
  Sink* s = g_fast.load(std::memory_order_acquire);
  return s != nullptr && level != Level::Off && s->enabled(level, target);
}

void write(Level level, std::string_view target, const char* file, unsigned line,
           std::string_view message) {
  // Hold a reference so a sink replaced concurrently (tests) stays alive while writing.
  std::shared_ptr<Sink> s = current_sink();
  if (!s) return;
  try {
    s->write(Record{level, target, file, line, message});
  } catch (...) {
    // A failing log write never reaches the caller.
  }
}

void flush() {
  std::shared_ptr<Sink> s = current_sink();
  if (!s) return;
  try {
    s->flush();
  } catch (...) {}
}

void flush_before_end() noexcept {
  // The raw pointer: a handler may not take the sink's lock. Sinks are replaced only by
  // tests; the process sink lives until the end.
  if (Sink* s = g_fast.load(std::memory_order_acquire)) s->flush_before_end();
}

namespace {
std::atomic<bool> g_any_redaction{false};
}  // namespace

namespace {
bool substring_redacted(std::string_view value) {
  // A short or all-digit value (a PIN, a numeric one-time password) would also match port
  // numbers, counters and times in ordinary text; such secrets are never formatted into
  // log lines, so they are left out rather than mangle every line that contains them.
  if (value.size() < kMinRedactedLength) return false;
  return !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

void add_redaction(std::string value) {
  if (!substring_redacted(value)) {
    sodium_memzero(value.data(), value.size());
    return;
  }
  std::unique_lock lk(state().redact_mu);
  if (std::find(state().redactions.begin(), state().redactions.end(), value) !=
      state().redactions.end()) {
    sodium_memzero(value.data(), value.size());
    return;
  }
  state().redactions.push_back(std::move(value));
  std::sort(state().redactions.begin(), state().redactions.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  g_any_redaction.store(true, std::memory_order_release);
}

void remove_redaction(std::string_view value) {
  std::unique_lock lk(state().redact_mu);
  auto gone = std::remove(state().redactions.begin(), state().redactions.end(), value);
  for (auto it = gone; it != state().redactions.end(); ++it) sodium_memzero(it->data(), it->size());
  state().redactions.erase(gone, state().redactions.end());
  g_any_redaction.store(!state().redactions.empty(), std::memory_order_release);
}

void replace_redaction(std::string_view old_value, std::string new_value) {
  if (old_value == new_value) return;
  remove_redaction(old_value);
  add_redaction(std::move(new_value));
}

void reset_redactions_for_tests() {
  std::unique_lock lk(state().redact_mu);
  for (auto& v : state().redactions) sodium_memzero(v.data(), v.size());
  state().redactions.clear();
  g_any_redaction.store(false, std::memory_order_release);
}

std::string redact(std::string_view text) {
  std::string out(text);
  if (!g_any_redaction.load(std::memory_order_acquire)) return out;
  std::shared_lock lk(state().redact_mu);
  for (const auto& v : state().redactions) {
    for (std::size_t pos = out.find(v); pos != std::string::npos; pos = out.find(v, pos + 10))
      out.replace(pos, v.size(), "<redacted>");
  }
  return out;
}

void MemorySink::write(const Record& r) {
  std::lock_guard lk(mu_);
  entries_.push_back(Entry{r.level, std::string(r.target), std::string(r.message)});
}

std::vector<MemorySink::Entry> MemorySink::entries() const {
  std::lock_guard lk(mu_);
  return entries_;
}

bool MemorySink::contains(std::string_view needle) const {
  std::lock_guard lk(mu_);
  for (const auto& e : entries_)
    if (e.message.find(needle) != std::string::npos) return true;
  return false;
}

void MemorySink::clear() {
  std::lock_guard lk(mu_);
  entries_.clear();
}

}  // namespace jvq_common::log

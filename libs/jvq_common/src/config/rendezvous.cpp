#include "jvq_common/config/rendezvous.hpp"

#include <mutex>
#include <unordered_map>

#include "config/state.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/store.hpp"

namespace jvq_common::config {
namespace {

struct Latencies {
  std::mutex mu;
  std::unordered_map<std::string, std::int64_t> table;
};

Latencies& latencies() {
  static auto* l = new Latencies;
  return *l;
}

}  // namespace

std::vector<std::string> builtin_rendezvous_servers() { return {"rs.quillon.example"}; }

std::vector<std::string> get_rendezvous_servers() {
  std::string custom = get(keys::kCustomRendezvousServer);
  if (!custom.empty()) return {custom};
  std::int32_t serial;
  {
    auto& s = detail::config2_state();
    std::shared_lock lk(s.mu);
    serial = s.rec.serial;
  }
  if (serial > 3) {
    const std::string list = get(keys::kRendezvousServers);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
      std::size_t comma = list.find(',', start);
      std::string piece =
          list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (piece.find('.') != std::string::npos) out.push_back(std::move(piece));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (!out.empty()) return out;
  }
  return builtin_rendezvous_servers();
}

std::string get_rendezvous_server() {
  std::string server = get(keys::kCustomRendezvousServer);
  if (server.empty()) {
    auto& s = detail::config2_state();
    std::shared_lock lk(s.mu);
    server = s.rec.rendezvous_server;
  }
  if (server.empty()) server = get_rendezvous_servers().front();
  if (server.find(':') == std::string::npos) server += ":" + std::to_string(RENDEZVOUS_PORT);
  return server;
}

void update_server_latency(std::string_view server, std::int64_t latency_us) {
  // One lock spans the evaluation and the write, so of two racing reports the one
  // evaluated later is also the one stored.
  auto& s = detail::config2_state();
  std::unique_lock lk(s.mu);
  auto& l = latencies();
  std::string best;
  {
    std::lock_guard ll(l.mu);
    l.table.insert_or_assign(std::string(server), latency_us);
    std::int64_t best_time = 0;
    for (const auto& [name, time] : l.table) {
      if (time > 0 && (best_time == 0 || time < best_time)) {
        best_time = time;
        best = name;
      }
    }
  }
  if (best.empty() || best == s.rec.rendezvous_server) return;
  if (log::enabled(log::Level::Debug, detail::kConfigTarget)) {
    JVQ_DEBUG(detail::kConfigTarget, "Update rendezvous_server in config to {}", best);
    std::lock_guard ll(l.mu);
    std::string table;
    for (const auto& [name, time] : l.table) table += fmt::format(" {}={}", name, time);
    JVQ_DEBUG(detail::kConfigTarget, "Server latencies:{}", table);
  }
  s.rec.rendezvous_server = best;
  (void)store_config2(s.rec);
}

std::int64_t largest_server_latency() {
  auto& l = latencies();
  std::lock_guard ll(l.mu);
  std::int64_t largest = 0;
  bool any = false;
  for (const auto& [name, time] : l.table) {
    if (!any || time > largest) largest = time;
    any = true;
  }
  return largest;
}

void reset_server_latencies() {
  auto& l = latencies();
  std::lock_guard ll(l.mu);
  l.table.clear();
}

bool no_register_device() {
  return option_table_value(OptionTable::BuiltinSettings, "register-device") == "N";
}

namespace detail {

void reset_rendezvous_for_tests() { reset_server_latencies(); }

}  // namespace detail

}  // namespace jvq_common::config

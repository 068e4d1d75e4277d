#include "jvq_common/lib.hpp"

#include <mutex>
#include <shared_mutex>

namespace jvq_common {

std::chrono::steady_clock::time_point deadline_after_ms(std::uint64_t ms) {
  using namespace std::chrono;
  auto now = steady_clock::now();
  auto room = duration_cast<milliseconds>(steady_clock::time_point::max() - now).count();
  if (ms >= static_cast<std::uint64_t>(room))
    return now + duration_cast<steady_clock::duration>(hours(24 * 365 * 30));
  return now + milliseconds(static_cast<std::int64_t>(ms));
}

namespace {
std::shared_mutex g_settings_mu;
TransportSettings g_settings;
}  // namespace

void set_transport_settings(TransportSettings s) {
  std::unique_lock lk(g_settings_mu);
  if (s.get_option) g_settings.get_option = std::move(s.get_option);
  if (s.get_socks) g_settings.get_socks = std::move(s.get_socks);
  if (s.get_rendezvous_server) g_settings.get_rendezvous_server = std::move(s.get_rendezvous_server);
  if (s.log_dir) g_settings.log_dir = std::move(s.log_dir);
}

std::string transport_option(std::string_view key) {
  std::function<std::string(std::string_view)> f;
  {
    std::shared_lock lk(g_settings_mu);
    f = g_settings.get_option;
  }
  return f ? f(key) : std::string();
}

std::optional<ProxySetting> transport_proxy() {
  std::function<std::optional<ProxySetting>()> f;
  {
    std::shared_lock lk(g_settings_mu);
    f = g_settings.get_socks;
  }
  return f ? f() : std::nullopt;
}

std::string transport_rendezvous_server() {
  std::function<std::string()> f;
  {
    std::shared_lock lk(g_settings_mu);
    f = g_settings.get_rendezvous_server;
  }
  return f ? f() : std::string();
}

std::string transport_log_dir() {
  std::function<std::string()> f;
  {
    std::shared_lock lk(g_settings_mu);
    f = g_settings.log_dir;
  }
  return f ? f() : std::string();
}

}  // namespace jvq_common

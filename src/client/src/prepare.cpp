#include "client/prepare.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

#include "client/address.hpp"
#include "client/ipc_request.hpp"
#include "rendezvous_api/address.hpp"
#include "rendezvous_api/public_ipv6.hpp"
#include "ipc/connection.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/rendezvous.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "log_target.hpp"

namespace client {

namespace {
namespace asio = boost::asio;
using udp = asio::ip::udp;

std::vector<std::string> split_commas(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

jvq_common::SocketAddr socket_addr_of(const udp::endpoint& ep) {
  if (ep.address().is_v4())
    return jvq_common::SocketAddr::v4(ep.address().to_v4().to_bytes(), ep.port());
  return jvq_common::SocketAddr::v6(ep.address().to_v6().to_bytes(), ep.port());
}
}  // namespace

namespace {

namespace fs = jvq_common::fs;

// The settings file the host agent's answers come from (Config2's, which this process
// and the host agent share: the servers, the custom server option and the NAT type are
// all kept there), and its stamp (none while it is missing).
struct SettingsState {
  std::filesystem::path path;
  std::optional<fs::FileStamp> stamp;
  bool operator==(const SettingsState&) const = default;
};

SettingsState agent_settings() {
  SettingsState state{jvq_common::config::config_file_path("2"), std::nullopt};
  state.stamp = fs::file_stamp(state.path);
  return state;
}

// One answer of the host agent, kept while its settings file is as it was when the
// question was asked.
template <class Value>
class KeptAnswer {
 public:
  std::optional<Value> find(const SettingsState& now) {
    std::lock_guard lk(mu_);
    if (value_ && asked_at_ == now) return value_;
    return std::nullopt;
  }
  void keep(const SettingsState& asked_at, std::chrono::system_clock::time_point asked,
            Value value) {
    std::lock_guard lk(mu_);
    // A file changed in its last clock tick could change again unseen: asked again.
    if (asked_at.stamp && !fs::stamp_settled(*asked_at.stamp, asked)) {
      value_.reset();
      return;
    }
    asked_at_ = asked_at;
    value_ = std::move(value);
  }
  void forget() {
    std::lock_guard lk(mu_);
    value_.reset();
  }

 private:
  std::mutex mu_;
  SettingsState asked_at_;
  std::optional<Value> value_;
};

KeptAnswer<std::string>& kept_servers() {
  static auto* kept = new KeptAnswer<std::string>;
  return *kept;
}
KeptAnswer<std::int32_t>& kept_nat_type() {
  static auto* kept = new KeptAnswer<std::int32_t>;
  return *kept;
}

}  // namespace

void forget_host_agent_answers() {
  kept_servers().forget();
  kept_nat_type().forget();
}

asio::awaitable<RendezvousServers> query_rendezvous_servers(std::uint64_t timeout_ms) {
  RendezvousServers out;
  const auto settings = agent_settings();
  std::optional<std::string> servers = kept_servers().find(settings);
  if (!servers) {
    const auto asked = std::chrono::system_clock::now();
    auto answer = co_await ipc_request("rendezvous_server", timeout_ms);
    if (answer && *answer) {
      servers = **answer;
      kept_servers().keep(settings, asked, **answer);
    }
  }
  if (servers) {
    auto pieces = split_commas(*servers);
    out.current = pieces.front();
    out.others.assign(pieces.begin() + 1, pieces.end());
  } else {
    out.current = jvq_common::config::get_rendezvous_server();
    out.others = jvq_common::config::get_rendezvous_servers();
  }
  for (auto& s : out.others) s = rendezvous_api::check_port(s);
  out.contained = std::erase(out.others, out.current) > 0;
  co_return out;
}

asio::awaitable<std::int32_t> query_nat_type(std::uint64_t timeout_ms) {
  const auto settings = agent_settings();
  if (auto kept = kept_nat_type().find(settings)) co_return *kept;
  const auto asked = std::chrono::system_clock::now();
  std::string main_channel;
  auto conn = co_await ipc::ipc_connect_user_server(main_channel, timeout_ms);
  if (conn) {
    const ipc::Data question{ipc::data::NatType{std::nullopt}};
    if (co_await ipc::ipc_send(*conn, question)) {
      auto reply = co_await ipc::ipc_next_timeout(*conn, timeout_ms);
      if (reply && *reply) {
        if (const auto* n = std::get_if<ipc::data::NatType>(&**reply); n && n->value) {
          (void)jvq_common::config::set_nat_type(*n->value);
          // Kept against the file as it is now: storing the answer may have changed it.
          kept_nat_type().keep(agent_settings(), asked, *n->value);
          co_return *n->value;
        }
      }
    }
  }
  co_return jvq_common::config::get_nat_type();
}

asio::awaitable<jvq_common::Result<BoundUdp>> bind_udp_for_server(std::string server,
                                                                  BindLimits limits) {
  // A literal needs no look-up, and so no time-out around one.
  Result<udp::endpoint> found = std::unexpected(jvq_common::Error("unresolved"));
  if (auto literal = literal_socket_address(server)) {
    found = *literal;
  } else {
    found = co_await jvq_common::timeout_after_ms(limits.lookup_ms, lookup_first_address(server));
  }
  if (!found) co_return std::unexpected(found.error());
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto socket = std::make_shared<UdpSocket>(strand);
  boost::system::error_code ec;
  const udp::endpoint local(found->address().is_v4()
                                ? udp::endpoint(asio::ip::address_v4::any(), 0)
                                : udp::endpoint(asio::ip::address_v6::any(), 0));
  socket->open(local.protocol(), ec);
  if (!ec) socket->bind(local, ec);
  if (ec) co_return jvq_common::fail(jvq_common::ErrorKind::Io, ec.message());
  co_return BoundUdp{std::move(socket), *found};
}

asio::awaitable<std::optional<std::pair<std::shared_ptr<UdpSocket>, std::vector<std::uint8_t>>>>
bind_public_ipv6_socket() {
  auto address = rendezvous_api::public_ipv6_address();
  if (!address) co_return std::nullopt;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto socket = std::make_shared<UdpSocket>(strand);
  boost::system::error_code ec;
  const udp::endpoint local(address->address(), 0);
  socket->open(udp::v6(), ec);
  if (!ec) socket->bind(local, ec);
  if (ec) {
    JVQ_WARN(kCommonTarget, "Failed to create UDP socket for IPv6: {}", ec.message());
    co_return std::nullopt;
  }
  auto bound = socket->local_endpoint(ec);
  if (ec) co_return std::nullopt;
  co_return std::pair{std::move(socket), jvq_common::encode_peer_addr(socket_addr_of(bound))};
}

bool use_tcp_punch() {
  namespace cfg = jvq_common::config;
  namespace lk = cfg::local_keys;
  if (cfg::get(lk::kEnableTcpPunch)) return true;
  if (cfg::get(lk::kEnableUdpPunch)) return false;
  if (cfg::get(lk::kEnableIpv6Punch)) return false;
  return !cfg::get(lk::kEnableWebrtc);
}

std::uint64_t relay_fallback_delay_ms_of(std::string_view text) {
  constexpr std::uint64_t kDefault = 2500;
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return kDefault;
  const std::string s(text);
  char* end = nullptr;
  const double seconds = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(seconds) || !(seconds > 0)) return kDefault;
  // Hex floats and "inf"/"nan" spellings are not decimal numbers.
  if (s.find_first_of("xXnN") != std::string::npos) return kDefault;
  const double ms = std::round(seconds * 1000.0);
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

std::uint64_t relay_fallback_delay_ms() {
  return relay_fallback_delay_ms_of(
      jvq_common::config::get(jvq_common::config::local_keys::kRelayFallbackDelay));
}

}  // namespace client

#include "testing/coturn.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "jvq_common/codec/stun.hpp"

namespace quillon_testing {

Coturn::Coturn(const std::filesystem::path& dir, Options options)
    : options_(std::move(options)),
      held_(HeldPort::Options{.udp = true, .ipv6 = options_.stun_only}),
      port_(held_.port()) {
  Child::Options o;
  o.stdout_file = dir / "turnserver.log";
  o.stderr_file = dir / "turnserver.err";
  std::vector<std::string> argv{"turnserver",          "-n",       "--no-cli", "-p",
                                std::to_string(port_), "--no-tls", "--no-dtls"};
  if (options_.stun_only) {
    argv.insert(argv.end(), {"-S", "-L", "::1", "-L", "127.0.0.1"});
  } else {
    argv.insert(argv.end(),
                {"-L", "127.0.0.1", "--relay-ip", "127.0.0.1", "--allow-loopback-peers",
                 "--lt-cred-mech", "--user", options_.user + ":" + options_.password, "--realm",
                 "quillon.test", "--min-port", "49152", "--max-port", "65535"});
  }
  argv.insert(argv.end(), {"--log-file", "stdout", "--simple-log", "--no-software-attribute"});
  child_ = start_listening(argv, o, held_);
  up_ = child_ != nullptr && (!options_.stun_only || answers_on_udp6());
}

std::string Coturn::stun_url_v6() const { return "stun:[::1]:" + std::to_string(port_); }

std::string Coturn::ice_servers(const std::string& user, const std::string& password) const {
  const std::string at = "127.0.0.1:" + std::to_string(port_);
  return "stun:" + at + ",turn://" + user + ":" + password + "@" + at;
}

// A plain socket and poll(): each wait is bounded (a synchronous Asio receive would wait
// for ever when no answer comes).
bool Coturn::answers_on_udp6() const {
  namespace stun = jvq_common::stun;
  const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 to{};
  to.sin6_family = AF_INET6;
  to.sin6_addr = in6addr_loopback;
  to.sin6_port = htons(port_);
  bool answered = false;
  for (int i = 0; i < 25 && !answered; ++i) {
    const auto id = stun::random_transaction_id();
    const auto req = stun::binding_request(id, "").encode();
    (void)::sendto(fd, req.data(), req.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) != 1) continue;
    std::array<std::uint8_t, 1500> buf;
    const auto n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) continue;
    auto m = stun::decode(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
    answered = m && m->transaction_id == id;
  }
  ::close(fd);
  return answered;
}

}  // namespace quillon_testing

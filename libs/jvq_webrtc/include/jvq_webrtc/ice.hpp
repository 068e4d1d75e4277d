#pragma once
// ICE (RFC 8445) with trickled candidates and consent freshness (RFC 7675), on libnice.
// Every agent of the process runs on one GLib main loop on the thread "webrtc-ice"; the
// agent's events reach the caller through callbacks run on that thread, and the selected
// path is a datagram connection for DTLS. libnice is opened with the first agent.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chansctp/conn.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/webrtc/ice_servers.hpp"

namespace jvq_webrtc {

enum class IceState : std::uint8_t { New, Checking, Connected, Failed, Closed };

// A TURN server as libnice takes it: an address, never a name.
struct IceRelay {
  std::string address;
  std::uint16_t port = 3478;
  std::string username;
  std::string credential;
  bool tcp = false;  // "?transport=tcp"
};

struct IceOptions {
  bool controlling = false;
  // STUN server for server-reflexive candidates (address text; empty: none).
  std::string stun_address;
  std::uint16_t stun_port = 3478;
  std::vector<IceRelay> relays;
  // Only relayed candidates are gathered and paired.
  bool relay_only = false;
  // Host candidates come from these addresses; empty: every address host_addresses()
  // admits.
  std::vector<std::string> host_addresses;
};

// The machine's addresses that give host candidates: every IPv4 address and every IPv6
// address but link-local ones (fe80::/10); loopback ones are left out.
std::vector<std::string> host_addresses();
// Whether an address may give a host candidate (the filter of host_addresses()).
bool host_address_admitted(const std::string& address);

struct IceCandidatePair {
  std::string local;  // "candidate:" lines
  std::string remote;
  std::string local_type;  // "host", "srflx", "prflx", "relay"
  std::string remote_type;
};

// Splits an ICE server list into what libnice takes; host names are resolved (this
// blocks: call it from a blocking pool). Servers that do not resolve are dropped.
void apply_ice_servers(const std::vector<jvq_common::webrtc::IceServer>& servers,
                       IceOptions& options);

class IceAgent : public chansctp::DatagramConn {
 public:
  struct Callbacks {
    // A local candidate as a "candidate:" line with the local ufrag; nullopt once
    // gathering has ended.
    std::function<void(std::optional<std::string>, const std::string& ufrag)> on_candidate;
    std::function<void(IceState)> on_state;
  };

  // Creates the agent and starts gathering; `ex` runs the receive side. Fails when
  // libnice cannot be opened. Once the agent is gone its context may go at once: the
  // ICE thread keeps nothing of `ex`.
  [[nodiscard]] static jvq_common::Result<std::shared_ptr<IceAgent>> create(
      boost::asio::any_io_executor ex, IceOptions options, Callbacks callbacks);
  ~IceAgent() override;

  const std::string& local_ufrag() const;
  const std::string& local_pwd() const;

  [[nodiscard]] jvq_common::Result<void> set_remote_credentials(const std::string& ufrag,
                                                                const std::string& pwd);
  // One remote "candidate:" line (an "a=" in front is taken too); an empty line is the
  // end of the peer's candidates.
  [[nodiscard]] jvq_common::Result<void> add_remote_candidate(const std::string& line);
  void remote_gathering_done();

  IceState state() const;
  std::optional<IceCandidatePair> selected_pair() const;

  // The selected path; datagrams that arrive before a reader are queued (up to a bound).
  boost::asio::awaitable<jvq_common::Result<std::size_t>> recv(
      std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<jvq_common::Result<void>> send(
      std::span<const std::uint8_t> datagram) override;
  // Stops the agent; reads end. Once it returns, no callback runs (one that was
  // running has ended).
  boost::asio::awaitable<void> close() override;
  void close_now() noexcept;

  struct State;
  struct Incoming;

 private:
  IceAgent(std::shared_ptr<State> s, std::shared_ptr<Incoming> in)
      : s_(std::move(s)), in_(std::move(in)) {}
  std::shared_ptr<State> s_;
  std::shared_ptr<Incoming> in_;
};

}  // namespace jvq_webrtc

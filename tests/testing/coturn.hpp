#pragma once
// coturn on loopback, on a TCP and UDP port held for it: as a STUN server only (on ::1
// and 127.0.0.1), or as a TURN server with one user that relays between loopback peers.
// coturn keeps serving when one of its sockets cannot bind, so a STUN-only server counts
// as up once it answers a binding request on ::1.
#include <filesystem>
#include <memory>
#include <string>

#include "testing/testing.hpp"

namespace quillon_testing {

class Coturn {
 public:
  struct Options {
    bool stun_only = false;
    std::string user = "quillon";
    std::string password = "turnsecret";
  };
  // `dir` receives coturn's output.
  Coturn(const std::filesystem::path& dir, Options options);
  unsigned short port() const { return port_; }
  bool up() const { return up_; }
  // "stun:[::1]:<port>"
  std::string stun_url_v6() const;
  // The "ice-servers" text: this server for STUN and TURN (so no built-in public server
  // is added), with the given credentials.
  std::string ice_servers(const std::string& user, const std::string& password) const;
  std::string ice_servers() const { return ice_servers(options_.user, options_.password); }

 private:
  bool answers_on_udp6() const;
  Options options_;
  HeldPort held_;
  unsigned short port_;
  std::unique_ptr<Child> child_;
  bool up_ = false;
};

}  // namespace quillon_testing

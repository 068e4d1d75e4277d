#pragma once
// A usrsctp endpoint on one side of a chansctp::MemoryPipe, on the virtual clock.
// usrsctp runs without threads: its timers are driven from the clock and every socket
// is polled whenever the simulation is idle, so runs are deterministic.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "chansctp/clock.hpp"
#include "chansctp/pipe.hpp"

struct socket;

namespace quillon_testing {

class UsrsctpPeer;

// One per simulation: owns the timer tick and polls its peers.
class UsrsctpWorld {
 public:
  explicit UsrsctpWorld(std::shared_ptr<chansctp::VirtualClock> clock);
  ~UsrsctpWorld();
  UsrsctpWorld(const UsrsctpWorld&) = delete;
  UsrsctpWorld& operator=(const UsrsctpWorld&) = delete;

  const std::shared_ptr<chansctp::VirtualClock>& clock() const { return clock_; }

 private:
  friend class UsrsctpPeer;
  void tick();
  std::shared_ptr<chansctp::VirtualClock> clock_;
  std::shared_ptr<chansctp::Alarm> tick_alarm_;
  std::set<UsrsctpPeer*> peers_;
  std::shared_ptr<bool> alive_;
};

struct UsrsctpMessage {
  std::uint16_t sid = 0;
  std::uint32_t ppid = 0;
  bool unordered = false;
  std::vector<std::uint8_t> data;
};

struct UsrsctpSend {
  bool unordered = false;
  int pr_policy = 0;  // 0 none, 1 TTL (ms), 3 retransmissions
  std::uint32_t pr_value = 0;
};

class UsrsctpPeer {
 public:
  struct Options {
    bool listen = false;           // passive side (accepts); else connect()
    std::size_t buffer = 1 << 20;  // send and receive buffer
    bool echo = false;             // write every message back on its stream
    bool reset_back = true;        // answer an incoming stream reset with our own
    bool keep_messages = true;     // false: only count received bytes
  };

  UsrsctpPeer(UsrsctpWorld& world, std::shared_ptr<chansctp::MemoryPipe> pipe, int side,
              Options opts);
  ~UsrsctpPeer();
  UsrsctpPeer(const UsrsctpPeer&) = delete;
  UsrsctpPeer& operator=(const UsrsctpPeer&) = delete;

  void connect();
  // Queues a message; it is handed to usrsctp as buffer room allows.
  void send(std::uint16_t sid, std::vector<std::uint8_t> data, std::uint32_t ppid = 53,
            UsrsctpSend how = {});
  void reset_outgoing(std::uint16_t sid);
  void shutdown();  // graceful: SHUTDOWN after all data
  void abort();

  bool established() const { return up_; }
  bool closed() const { return down_; }
  std::size_t queued_sends() const { return outbox_.size(); }

  std::deque<UsrsctpMessage> received;
  std::uint64_t bytes_received = 0;
  std::set<std::uint16_t> incoming_resets;  // streams the peer reset
  std::set<std::uint16_t> outgoing_resets;  // streams we reset (confirmed)
  std::vector<std::string> events;

  // Takes in what usrsctp has; returns whether anything changed.
  bool poll();
  // A packet usrsctp sends.
  void output(std::span<const std::uint8_t> packet) { pipe_->send(side_, packet); }

 private:
  friend class UsrsctpWorld;
  void setup_socket(struct socket* s);
  void on_notification(const std::uint8_t* p, std::size_t n);
  void deliver(std::vector<std::uint8_t> datagram);

  UsrsctpWorld& world_;
  std::shared_ptr<chansctp::MemoryPipe> pipe_;
  int side_;
  Options opts_;
  struct socket* listener_ = nullptr;
  struct socket* sock_ = nullptr;
  bool up_ = false, down_ = false;
  struct Pending {
    std::uint16_t sid;
    std::vector<std::uint8_t> data;
    std::uint32_t ppid;
    UsrsctpSend how;
  };
  std::deque<Pending> outbox_;
  std::map<std::uint16_t, UsrsctpMessage> partial_;
};

}  // namespace quillon_testing

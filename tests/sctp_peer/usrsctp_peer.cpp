#include "usrsctp_peer.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <usrsctp.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace quillon_testing {
namespace {

std::mutex g_mu;
std::set<void*> g_live;  // peers usrsctp may still call back for

int conn_output(void* addr, void* buf, size_t len, uint8_t, uint8_t);

void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] { usrsctp_init_nothreads(0, conn_output, nullptr); });
}

}  // namespace

namespace {

int conn_output(void* addr, void* buf, size_t len, uint8_t, uint8_t) {
  {
    std::lock_guard lk(g_mu);
    if (!g_live.count(addr)) return 0;
  }
  static_cast<UsrsctpPeer*>(addr)->output(
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(buf), len));
  return 0;
}

template <class T>
void opt(struct socket* s, int level, int name, const T& v) {
  usrsctp_setsockopt(s, level, name, &v, sizeof v);
}

}  // namespace

UsrsctpWorld::UsrsctpWorld(std::shared_ptr<chansctp::VirtualClock> clock)
    : clock_(std::move(clock)), alive_(std::make_shared<bool>(true)) {
  ensure_init();
  std::weak_ptr<bool> alive = alive_;
  clock_->add_idle_hook([this, alive] {
    if (alive.expired()) return false;
    bool any = false;
    for (auto* p : std::set<UsrsctpPeer*>(peers_)) any = p->poll() || any;
    return any;
  });
  tick();
}

UsrsctpWorld::~UsrsctpWorld() {
  if (tick_alarm_) tick_alarm_->cancel();
  alive_.reset();
}

void UsrsctpWorld::tick() {
  std::weak_ptr<bool> alive = alive_;
  tick_alarm_ = clock_->schedule({}, std::chrono::milliseconds(1), [this, alive] {
    if (alive.expired()) return;
    usrsctp_handle_timers(1);
    tick();
  });
}

UsrsctpPeer::UsrsctpPeer(UsrsctpWorld& world, std::shared_ptr<chansctp::MemoryPipe> pipe, int side,
                         Options opts)
    : world_(world), pipe_(std::move(pipe)), side_(side), opts_(opts) {
  ensure_init();
  {
    std::lock_guard lk(g_mu);
    g_live.insert(this);
  }
  usrsctp_register_address(this);
  pipe_->set_sink(side_, [this](std::vector<std::uint8_t> d) { deliver(std::move(d)); });
  world_.peers_.insert(this);

  struct socket* s =
      usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  setup_socket(s);
  sockaddr_conn sc{};
  sc.sconn_family = AF_CONN;
  sc.sconn_port = htons(5000);
  sc.sconn_addr = this;
  usrsctp_bind(s, reinterpret_cast<sockaddr*>(&sc), sizeof sc);
  if (opts_.listen) {
    usrsctp_listen(s, 1);
    listener_ = s;
  } else {
    sock_ = s;
  }
}

UsrsctpPeer::~UsrsctpPeer() {
  linger l{1, 0};
  for (auto* s : {sock_, listener_}) {
    if (!s) continue;
    opt(s, SOL_SOCKET, SO_LINGER, l);
    usrsctp_close(s);
  }
  {
    std::lock_guard lk(g_mu);
    g_live.erase(this);
  }
  usrsctp_deregister_address(this);
  pipe_->set_sink(side_, nullptr);
  world_.peers_.erase(this);
}

void UsrsctpPeer::setup_socket(struct socket* s) {
  usrsctp_set_non_blocking(s, 1);
  opt(s, IPPROTO_SCTP, SCTP_NODELAY, 1);
  opt(s, IPPROTO_SCTP, SCTP_RECVRCVINFO, 1);
  opt(s, SOL_SOCKET, SO_SNDBUF, static_cast<int>(opts_.buffer));
  opt(s, SOL_SOCKET, SO_RCVBUF, static_cast<int>(opts_.buffer));
  sctp_initmsg init{};
  init.sinit_num_ostreams = 1024;
  init.sinit_max_instreams = 1024;
  opt(s, IPPROTO_SCTP, SCTP_INITMSG, init);
  sctp_assoc_value reset{SCTP_FUTURE_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
  opt(s, IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset);
  for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT, SCTP_SEND_FAILED_EVENT}) {
    sctp_event ev{};
    ev.se_assoc_id = SCTP_FUTURE_ASSOC;
    ev.se_type = type;
    ev.se_on = 1;
    opt(s, IPPROTO_SCTP, SCTP_EVENT, ev);
  }
}

void UsrsctpPeer::deliver(std::vector<std::uint8_t> d) {
  usrsctp_conninput(this, d.data(), d.size(), 0);
}

void UsrsctpPeer::connect() {
  sockaddr_conn sc{};
  sc.sconn_family = AF_CONN;
  sc.sconn_port = htons(5000);
  sc.sconn_addr = this;
  usrsctp_connect(sock_, reinterpret_cast<sockaddr*>(&sc), sizeof sc);
}

void UsrsctpPeer::send(std::uint16_t sid, std::vector<std::uint8_t> data, std::uint32_t ppid,
                       UsrsctpSend how) {
  outbox_.push_back(Pending{sid, std::move(data), ppid, how});
}

void UsrsctpPeer::reset_outgoing(std::uint16_t sid) {
  if (!sock_) return;
  std::vector<std::uint8_t> buf(sizeof(sctp_reset_streams) + sizeof(std::uint16_t));
  auto* r = reinterpret_cast<sctp_reset_streams*>(buf.data());
  r->srs_assoc_id = 0;
  r->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  r->srs_number_streams = 1;
  r->srs_stream_list[0] = sid;
  if (usrsctp_setsockopt(sock_, IPPROTO_SCTP, SCTP_RESET_STREAMS, buf.data(),
                         static_cast<socklen_t>(buf.size())) != 0)
    events.push_back("reset failed: " + std::string(std::strerror(errno)));
}

void UsrsctpPeer::shutdown() {
  if (sock_) usrsctp_shutdown(sock_, SHUT_WR);
}

void UsrsctpPeer::abort() {
  if (!sock_) return;
  linger l{1, 0};
  opt(sock_, SOL_SOCKET, SO_LINGER, l);
  usrsctp_close(sock_);
  sock_ = nullptr;
  down_ = true;
}

void UsrsctpPeer::on_notification(const std::uint8_t* p, std::size_t n) {
  if (n < 8) return;  // the notification header
  const auto* note = reinterpret_cast<const sctp_notification*>(p);
  switch (note->sn_header.sn_type) {
    case SCTP_ASSOC_CHANGE:
      switch (note->sn_assoc_change.sac_state) {
        case SCTP_COMM_UP:
          up_ = true;
          events.push_back("up");
          break;
        case SCTP_COMM_LOST:
          down_ = true;
          events.push_back("lost");
          break;
        case SCTP_SHUTDOWN_COMP:
          down_ = true;
          events.push_back("shutdown complete");
          break;
        case SCTP_CANT_STR_ASSOC:
          down_ = true;
          events.push_back("cannot start");
          break;
        default:
          events.push_back("assoc change");
          break;
      }
      break;
    case SCTP_STREAM_RESET_EVENT: {
      const auto& e = note->sn_strreset_event;
      std::size_t count =
          (e.strreset_length - sizeof(sctp_stream_reset_event)) / sizeof(std::uint16_t);
      for (std::size_t i = 0; i < count; ++i) {
        std::uint16_t sid = e.strreset_stream_list[i];
        if (e.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED)) {
          events.push_back("reset refused " + std::to_string(sid));
          continue;
        }
        if (e.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN) {
          incoming_resets.insert(sid);
          // As a data channel does: the peer closed, so close our direction too.
          if (opts_.reset_back && !outgoing_resets.count(sid)) reset_outgoing(sid);
        }
        if (e.strreset_flags & SCTP_STREAM_RESET_OUTGOING_SSN) outgoing_resets.insert(sid);
      }
      break;
    }
    case SCTP_SEND_FAILED_EVENT:
      events.push_back("send failed");
      break;
    default:
      events.push_back("note " + std::to_string(note->sn_header.sn_type));
      break;
  }
}

bool UsrsctpPeer::poll() {
  bool changed = false;
  if (listener_ && !sock_ && !down_) {
    if (struct socket* s = usrsctp_accept(listener_, nullptr, nullptr)) {
      setup_socket(s);
      sock_ = s;
      changed = true;
    }
  }
  if (!sock_) return changed;
  static thread_local std::vector<std::uint8_t> buf(1 << 18);
  for (;;) {
    sctp_rcvinfo info{};
    socklen_t infolen = sizeof info;
    unsigned int infotype = 0;
    int flags = 0;
    sockaddr_conn from{};
    socklen_t fromlen = sizeof from;
    ssize_t n = usrsctp_recvv(sock_, buf.data(), buf.size(), reinterpret_cast<sockaddr*>(&from),
                              &fromlen, &info, &infolen, &infotype, &flags);
    if (n <= 0) break;
    changed = true;
    if (flags & MSG_NOTIFICATION) {
      on_notification(buf.data(), static_cast<std::size_t>(n));
      continue;
    }
    const std::uint16_t sid = infotype == SCTP_RECVV_RCVINFO ? info.rcv_sid : 0;
    auto& m = partial_[sid];
    m.sid = sid;
    m.ppid = ntohl(info.rcv_ppid);
    m.unordered = (info.rcv_flags & SCTP_UNORDERED) != 0;
    m.data.insert(m.data.end(), buf.begin(), buf.begin() + n);
    if (flags & MSG_EOR) {
      bytes_received += m.data.size();
      if (opts_.echo) {
        UsrsctpSend how;
        how.unordered = m.unordered;
        outbox_.push_back(Pending{m.sid, m.data, m.ppid, how});
      }
      if (opts_.keep_messages) received.push_back(std::move(m));
      partial_.erase(sid);
    }
  }
  while (!outbox_.empty() && sock_) {
    auto& p = outbox_.front();
    sctp_sendv_spa spa{};
    spa.sendv_flags = SCTP_SEND_SNDINFO_VALID;
    spa.sendv_sndinfo.snd_sid = p.sid;
    spa.sendv_sndinfo.snd_flags = p.how.unordered ? SCTP_UNORDERED : 0;
    spa.sendv_sndinfo.snd_ppid = htonl(p.ppid);
    if (p.how.pr_policy) {
      spa.sendv_flags |= SCTP_SEND_PRINFO_VALID;
      spa.sendv_prinfo.pr_policy = static_cast<std::uint16_t>(p.how.pr_policy);
      spa.sendv_prinfo.pr_value = p.how.pr_value;
    }
    ssize_t r = usrsctp_sendv(sock_, p.data.data(), p.data.size(), nullptr, 0, &spa, sizeof spa,
                              SCTP_SENDV_SPA, 0);
    if (r < 0 && (errno == EWOULDBLOCK || errno == EAGAIN)) break;
    if (r < 0) events.push_back("send error: " + std::string(std::strerror(errno)));
    outbox_.pop_front();
    changed = true;
  }
  return changed;
}

}  // namespace quillon_testing

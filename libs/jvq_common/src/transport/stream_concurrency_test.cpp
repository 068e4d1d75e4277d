// Delivery on a ConnStream under pressure, over framed TCP and WebSocket, plain and
// sealed: one task sending while another receives on a multi-thread Runtime, and
// receives with deadlines that keep firing while messages stream in. Every message
// arrives once and in order.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "jvq_common/transport/websocket.hpp"
#include "testing/testing.hpp"
#include "transport/transport_test_fixture.hpp"

namespace jvq_common {
namespace {

constexpr int kMessages = 5000;
#if QUILLON_TSAN
// Under ThreadSanitizer every access is checked: fewer trials, the same paths.
constexpr int kTrials = 4;
#else
constexpr int kTrials = 20;
#endif
constexpr auto kTrialLimit = std::chrono::seconds(60);

// Echoes every byte it receives on each accepted loopback connection; framed TCP
// frames (sealed or not) come back as they went.
class TcpEcho {
 public:
  TcpEcho() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~TcpEcho() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return port_; }

 private:
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket s) {
      if (ec) return;
      auto conn = std::make_shared<Conn>(std::move(s));
      read(conn);
      accept();
    });
  }
  struct Conn {
    explicit Conn(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    std::array<char, 16 * 1024> buf{};
  };
  static void read(std::shared_ptr<Conn> c) {
    c->socket.async_read_some(asio::buffer(c->buf),
                              [c](boost::system::error_code ec, std::size_t n) {
                                if (ec) return;
                                asio::async_write(c->socket, asio::buffer(c->buf.data(), n),
                                                  [c](boost::system::error_code ec, std::size_t) {
                                                    if (!ec) read(c);
                                                  });
                              });
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  std::thread thread_;
};

// Echoes in small pieces with short pauses, so that messages trickle in over a while:
// a receive with a tiny deadline then often waits as one arrives.
class PacedTcpEcho {
 public:
  PacedTcpEcho() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    thread_ = std::thread([this] {
      boost::system::error_code ec;
      tcp::socket s = acceptor_.accept(ec);
      if (ec) return;
      std::array<char, 48> buf{};
      for (int pieces = 1;; ++pieces) {
        auto n = s.read_some(asio::buffer(buf), ec);
        if (ec) return;
        asio::write(s, asio::buffer(buf.data(), n), ec);
        if (ec) return;
        if (pieces % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
  }
  ~PacedTcpEcho() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

std::string message(int i) { return "message " + std::to_string(i) + std::string(64, 'x'); }

asio::awaitable<Result<void>> send_all(ConnStream& s) {
  for (int i = 0; i < kMessages; ++i) {
    auto m = message(i);
    auto r = co_await stream_send_bytes(s, testing::as_bytes(m));
    if (!r) co_return fail("send " + std::to_string(i) + ": " + r.error().message);
  }
  co_return Result<void>{};
}

asio::awaitable<Result<void>> receive_all(ConnStream& s) {
  for (int i = 0; i < kMessages; ++i) {
    auto f = co_await stream_poll_next(s);
    if (!f) co_return fail("receive " + std::to_string(i) + ": " + f.error().message);
    if (!*f) co_return fail("end of stream before message " + std::to_string(i));
    if ((*f)->view() != message(i)) co_return fail("message " + std::to_string(i) + " differs");
  }
  co_return Result<void>{};
}

struct Case {
  bool websocket;
  bool sealed;
  unsigned workers;
  friend void PrintTo(const Case& c, std::ostream* os) {
    *os << (c.websocket ? "WebSocket" : "TCP") << (c.sealed ? ", sealed, " : ", plain, ")
        << c.workers << " workers";
  }
};

std::string case_name(const ::testing::TestParamInfo<Case>& p) {
  return std::string(p.param.websocket ? "WebSocket" : "Tcp") +
         (p.param.sealed ? "Sealed" : "Plain") + std::to_string(p.param.workers) + "Workers";
}

class StreamConcurrency : public testing::TransportTest,
                          public ::testing::WithParamInterface<Case> {
 protected:
  static void SetUpTestSuite() {
    ws_dir_ = new quillon_testing::TempDir();
    ws_server_ = new testing::WsServer(ws_dir_->path());
    ws_port_ = ws_server_->port;
    tcp_echo_ = new TcpEcho();
  }
  static void TearDownTestSuite() {
    delete ws_server_;
    delete ws_dir_;
    delete tcp_echo_;
  }

  // Connects, then runs the sender and the receiver at once as two tasks of the
  // runtime's executor, whichever worker threads pick them up.
  static asio::awaitable<Result<void>> trial(Case c) {
    using namespace asio::experimental::awaitable_operators;
    Result<ConnStream> s = fail("not connected");
    if (c.websocket)
      s = co_await websocket_connect("ws://127.0.0.1:" + std::to_string(ws_port_) + "/echo", 10000);
    else
      s = co_await connect_framed_tcp("127.0.0.1:" + std::to_string(tcp_echo_->port()), {}, 10000);
    if (!s) co_return fail("connect: " + s.error().message);
    if (c.sealed) {
      Key32 k{};
      k[0] = 42;
      if (auto r = set_key_for_version(*s, k, true, KeyTranscript{}); !r) co_return r;
    }
    auto [sent, received] = co_await (send_all(*s) && receive_all(*s));
    if (!sent) co_return sent;
    co_return received;
  }

  static inline unsigned short ws_port_ = 0;
  static inline quillon_testing::TempDir* ws_dir_ = nullptr;
  static inline testing::WsServer* ws_server_ = nullptr;
  static inline TcpEcho* tcp_echo_ = nullptr;
};

TEST_P(StreamConcurrency, EveryMessageOnceAndInOrder) {
  const Case c = GetParam();
  if (c.websocket) {
    ASSERT_NE(ws_port_, 0);
  }
  int failed = 0;
  for (int trial_no = 0; trial_no < kTrials; ++trial_no) {
    Runtime rt(
        Runtime::Options{.worker_threads = c.workers, .blocking_threads = 1, .name = "conc"});
    auto done = asio::co_spawn(rt.executor(), trial(c), asio::use_future);
    if (done.wait_for(kTrialLimit) != std::future_status::ready) {
      ADD_FAILURE() << "trial " << trial_no << " hung";
      ++failed;
      continue;  // the runtime's shutdown destroys the stuck tasks
    }
    auto r = done.get();
    if (!r) {
      ADD_FAILURE() << "trial " << trial_no << ": " << r.error().message;
      ++failed;
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kTrials << " trials";
}

// The peer echoes 5,000 messages back at its own pace while each receive waits at most
// 0.5 ms: a deadline abandons the wait, never a message that arrived as it fired.
class BudgetedReceive : public StreamConcurrency {};

std::string small(int i) { return "m" + std::to_string(i); }

// Sends the messages and receives their echoes with deadlines from "already passed" to
// half a millisecond, so that some fire just as a message comes in. Returns the number
// of receives that timed out.
asio::awaitable<Result<int>> flood_with_deadlines(Case c, std::string target) {
  Result<ConnStream> s = fail("not connected");
  if (c.websocket)
    s = co_await websocket_connect(target, 10000);
  else
    s = co_await connect_framed_tcp(target, {}, 10000);
  if (!s) co_return fail("connect: " + s.error().message);
  if (c.sealed) {
    Key32 k{};
    k[0] = 9;
    if (auto r = set_key_for_version(*s, k, true, KeyTranscript{}); !r)
      co_return std::unexpected(r.error());
  }
  // In batches, so that each batch's echoes are still coming in while the receives wait
  // (the receiver catches up with the paced echo and its deadlines fire); a batch of
  // small messages fits in the socket buffers both ways.
  constexpr int kBatch = 250;
  int next = 0, timeouts = 0;
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int batch = 0; batch < kMessages; batch += kBatch) {
    for (int i = batch; i < batch + kBatch; ++i) {
      auto m = small(i);
      auto r = co_await stream_send_bytes(*s, testing::as_bytes(m));
      if (!r) co_return fail("send: " + r.error().message);
    }
    while (next < batch + kBatch && std::chrono::steady_clock::now() < limit) {
      auto wait = std::chrono::microseconds((next + timeouts) % 6 * 100);
      auto f = co_await stream_next_budgeted(*s, std::chrono::steady_clock::now() + wait);
      if (!f) {
        if (f.error().message != "deadline has elapsed")
          co_return fail("receive: " + f.error().message);
        ++timeouts;
        continue;
      }
      if (!*f) co_return fail("end of stream after " + std::to_string(next) + " messages");
      if ((*f)->view() != small(next))
        co_return fail("message " + std::to_string(next) + " is \"" + std::string((*f)->view()) +
                       "\" after " + std::to_string(timeouts) + " time-outs");
      ++next;
    }
  }
  if (next != kMessages) co_return fail("only " + std::to_string(next) + " messages in time");
  co_return timeouts;
}

TEST_P(BudgetedReceive, TinyDeadlinesLoseNothing) {
  const Case c = GetParam();
  std::optional<PacedTcpEcho> tcp_echo;
  std::string target;
  if (c.websocket) {
    ASSERT_NE(ws_port_, 0);
    target = "ws://127.0.0.1:" + std::to_string(ws_port_) + "/paced";
  } else {
    tcp_echo.emplace();
    target = "127.0.0.1:" + std::to_string(tcp_echo->port());
  }
  Runtime rt(Runtime::Options{.worker_threads = c.workers, .blocking_threads = 1, .name = "flood"});
  auto done = asio::co_spawn(rt.executor(), flood_with_deadlines(c, target), asio::use_future);
  ASSERT_EQ(done.wait_for(kTrialLimit), std::future_status::ready);
  auto timeouts = done.get();
  ASSERT_TRUE(timeouts) << timeouts.error().message;
  EXPECT_GT(*timeouts, 0) << "no deadline fired: the test proves nothing";
}

INSTANTIATE_TEST_SUITE_P(Transports, BudgetedReceive,
                         ::testing::Values(Case{false, false, 2}, Case{false, true, 2},
                                           Case{true, false, 2}, Case{true, true, 2}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.websocket ? "WebSocket" : "Tcp") +
                                  (p.param.sealed ? "Sealed" : "Plain");
                         });

INSTANTIATE_TEST_SUITE_P(Transports, StreamConcurrency,
                         ::testing::Values(Case{false, false, 2}, Case{false, true, 2},
                                           Case{true, false, 2}, Case{true, true, 2},
                                           Case{false, false, 4}, Case{false, true, 4},
                                           Case{true, false, 4}, Case{true, true, 4}),
                         case_name);

}  // namespace
}  // namespace jvq_common

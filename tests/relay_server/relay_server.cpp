#include "relay_server/relay_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "jvq_common/transport/stream.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "testing/carriers.hpp"

namespace quillon_testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using jvq_common::ConnStream;

struct RelayServer::Impl {
  Options options;
  std::uint16_t port = 0;
  mutable std::mutex mu;
  std::vector<jvq_common::msg::RequestRelay> requests;
  std::size_t paired = 0;
  // The first connection of a UUID, waiting for its partner.
  struct Waiting {
    std::shared_ptr<ConnStream> stream;
    std::shared_ptr<asio::steady_timer> wake;
    std::shared_ptr<std::shared_ptr<ConnStream>> partner;
  };
  std::map<std::string, Waiting> waiting;  // touched on the io thread only
  std::optional<asio::io_context> io;
  std::optional<std::thread> thread;

  static asio::awaitable<void> pump(std::shared_ptr<ConnStream> from,
                                    std::shared_ptr<ConnStream> to) {
    for (;;) {
      auto f = co_await jvq_common::stream_poll_next(*from);
      if (!f || !*f) break;
      if (!co_await jvq_common::stream_send_bytes(
              *to, std::span<const std::uint8_t>((*f)->data(), (*f)->size())))
        break;
    }
    // One side ended: end both (the other pump's pending read fails and it ends too).
    quillon_testing::close_if_tcp(*from);
    quillon_testing::close_if_tcp(*to);
  }

  asio::awaitable<void> serve(tcp::socket sock) {
    boost::system::error_code ec;
    const auto local = sock.local_endpoint(ec);
    auto stream = std::make_shared<ConnStream>(std::make_unique<jvq_common::TcpTransport>(
        jvq_common::make_tcp_byte_stream(std::move(sock)), local));
    auto first = co_await jvq_common::stream_next_budgeted(
        *stream, jvq_common::deadline_after_ms(options.pair_wait_ms));
    if (!first || !*first) co_return;
    auto m = jvq_common::rendezvous_message_parse(
        std::span<const std::uint8_t>((*first)->data(), (*first)->size()));
    if (!m || !m->request_relay()) co_return;
    const std::string uuid = m->request_relay()->uuid;
    {
      std::lock_guard lk(mu);
      requests.push_back(*m->request_relay());
    }
    auto ex = co_await asio::this_coro::executor;
    if (auto it = waiting.find(uuid); it != waiting.end()) {
      Waiting w = std::move(it->second);
      waiting.erase(it);
      *w.partner = stream;
      w.wake->cancel();
      {
        std::lock_guard lk(mu);
        ++paired;
      }
      asio::co_spawn(ex, pump(stream, w.stream), asio::detached);
      co_await pump(w.stream, stream);
      co_return;
    }
    Waiting w{stream, std::make_shared<asio::steady_timer>(ex),
              std::make_shared<std::shared_ptr<ConnStream>>()};
    w.wake->expires_after(std::chrono::milliseconds(options.pair_wait_ms));
    auto wake = w.wake;
    auto partner = w.partner;
    waiting.emplace(uuid, std::move(w));
    co_await wake->async_wait(asio::as_tuple(asio::use_awaitable));
    if (!*partner) waiting.erase(uuid);  // nobody came; the stream closes here
  }

  asio::awaitable<void> accept_loop(tcp::acceptor acceptor) {
    for (;;) {
      auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(acceptor.get_executor(), serve(std::move(sock)), asio::detached);
    }
  }
};

RelayServer::RelayServer() : RelayServer(Options{}) {}

RelayServer::RelayServer(Options options) : impl_(std::make_shared<Impl>()) {
  auto& im = *impl_;
  im.options = options;
  im.io.emplace(1);
  tcp::acceptor a(*im.io, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port));
  im.port = a.local_endpoint().port();
  asio::co_spawn(*im.io, im.accept_loop(std::move(a)), asio::detached);
  im.thread.emplace([&im] { im.io->run(); });
}

RelayServer::~RelayServer() {
  impl_->io->stop();
  impl_->thread->join();
  impl_->waiting.clear();
  impl_->io.reset();
}

std::uint16_t RelayServer::port() const { return impl_->port; }
std::string RelayServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }
std::vector<jvq_common::msg::RequestRelay> RelayServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->requests;
}
std::size_t RelayServer::paired() const {
  std::lock_guard lk(impl_->mu);
  return impl_->paired;
}

}  // namespace quillon_testing

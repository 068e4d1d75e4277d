#pragma once
// A WebSocket front for a framed TCP server on loopback, as a relay in WebSocket mode
// is one: each accepted WebSocket connection gets a framed TCP connection of its own to
// the server, and every binary message and frame crosses unchanged (sealed payloads
// stay sealed; the ends hold the keys). Given a certificate it speaks TLS (wss://). It
// runs on a thread of its own until it is destroyed.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "jvq_common/transport/stream.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "testing/carriers.hpp"

namespace quillon_testing {

class WebSocketFront {
 public:
  struct Tls {
    std::filesystem::path cert, key;  // PEM
  };
  explicit WebSocketFront(std::string upstream, std::optional<Tls> tls = std::nullopt)
      : upstream_(std::move(upstream)) {
    using jvq_common::tcp;
    if (tls) {
      tls_.emplace(boost::asio::ssl::context::tls_server);
      tls_->use_certificate_chain_file(tls->cert.string());
      tls_->use_private_key_file(tls->key.string(), boost::asio::ssl::context::pem);
    }
    acceptor_.open(tcp::v4());
    acceptor_.bind(tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    acceptor_.listen();
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~WebSocketFront() {
    io_.stop();
    thread_.join();
  }
  WebSocketFront(const WebSocketFront&) = delete;
  WebSocketFront& operator=(const WebSocketFront&) = delete;

  std::string url() const {
    return std::string(tls_ ? "wss" : "ws") + "://127.0.0.1:" +
           std::to_string(acceptor_.local_endpoint().port()) + "/";
  }

 private:
  using Ws = boost::beast::websocket::stream<jvq_common::tcp::socket>;
  using Wss = boost::beast::websocket::stream<boost::asio::ssl::stream<jvq_common::tcp::socket>>;
  using Upstream = std::shared_ptr<jvq_common::ConnStream>;

  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] =
          co_await acceptor_.async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return;
      if (tls_)
        boost::asio::co_spawn(io_, serve(std::make_shared<Wss>(std::move(socket), *tls_), upstream_),
                              boost::asio::detached);
      else
        boost::asio::co_spawn(io_, serve(std::make_shared<Ws>(std::move(socket)), upstream_),
                              boost::asio::detached);
    }
  }

  template <class S>
  static boost::asio::awaitable<void> serve(std::shared_ptr<S> ws, std::string upstream) {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    if constexpr (std::is_same_v<S, Wss>) {
      if (auto [ec] = co_await ws->next_layer().async_handshake(
              boost::asio::ssl::stream_base::server, as_tuple(use_awaitable));
          ec)
        co_return;
    }
    ws->read_message_max(0);  // the ends bound what they take, not the front
    ws->binary(true);
    if (auto [ec] = co_await ws->async_accept(as_tuple(use_awaitable)); ec) co_return;
    auto up = co_await jvq_common::connect_framed_tcp(upstream, {}, 5000);
    if (!up) co_return;
    auto server = std::make_shared<jvq_common::ConnStream>(std::move(*up));
    boost::asio::co_spawn(co_await boost::asio::this_coro::executor, downstream(server, ws),
                          boost::asio::detached);
    for (;;) {
      boost::beast::flat_buffer message;
      if (auto [ec, n] = co_await ws->async_read(message, as_tuple(use_awaitable)); ec) break;
      const auto data = message.cdata();
      std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data.data()),
                                          data.size());
      if (!co_await jvq_common::stream_send_bytes(*server, bytes)) break;
    }
    close_if_tcp(*server);
  }

  template <class S>
  static boost::asio::awaitable<void> downstream(Upstream server, std::shared_ptr<S> ws) {
    using boost::asio::as_tuple;
    using boost::asio::use_awaitable;
    for (;;) {
      auto frame = co_await jvq_common::stream_poll_next(*server);
      if (!frame || !*frame) break;
      const auto view = (*frame)->span();
      if (auto [ec, n] = co_await ws->async_write(boost::asio::buffer(view.data(), view.size()),
                                                  as_tuple(use_awaitable));
          ec)
        break;
    }
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(*ws).close(ignored);
  }

  std::string upstream_;
  std::optional<boost::asio::ssl::context> tls_;
  boost::asio::io_context io_;
  jvq_common::tcp::acceptor acceptor_{io_};
  std::thread thread_;
};

}  // namespace quillon_testing

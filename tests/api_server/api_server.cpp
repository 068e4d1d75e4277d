#include "api_server/api_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace quillon_testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::optional<std::string> ApiRequest::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequal(h.name, name)) return h.value;
  return std::nullopt;
}

std::size_t ApiRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const HttpHead& h) { return iequal(h.name, name); }));
}

struct ApiServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::optional<asio::ssl::context> tls;
  Handler handler;
  mutable std::mutex mu;
  std::vector<ApiRequest> requests;
  std::size_t connections = 0;
  std::thread thread;

  template <class Stream>
  asio::awaitable<void> serve(Stream& stream) {
    beast::flat_buffer buf;
    for (;;) {
      // Uploads (a recording, a file) may pass the parser's default limit of 1 MB.
      http::request_parser<http::string_body> parser;
      parser.body_limit(64u << 20);
      auto [ec, n] =
          co_await http::async_read(stream, buf, parser, asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) co_return;
      http::request<http::string_body> req = parser.release();
      ApiRequest r;
      r.method = std::string(req.method_string());
      r.target = std::string(req.target());
      for (const auto& f : req)
        r.headers.push_back({std::string(f.name_string()), std::string(f.value())});
      r.body = req.body();
      {
        std::lock_guard lk(mu);
        requests.push_back(r);
      }
      ApiReply reply = handler(r);
      http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
      for (const auto& h : reply.headers) res.set(h.name, h.value);
      res.body() = reply.body;
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, res, asio::as_tuple(asio::use_awaitable));
      (void)wn;
      if (wec || !req.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> session(tcp::socket s) {
    // A reply written in several TLS records would otherwise wait on the client's
    // delayed acknowledgement (about 40 ms per request).
    boost::system::error_code nodelay_ec;
    s.set_option(tcp::no_delay(true), nodelay_ec);
    if (!tls) {
      co_await serve(s);
      co_return;
    }
    asio::ssl::stream<tcp::socket> ss(std::move(s), *tls);
    auto [ec] = co_await ss.async_handshake(asio::ssl::stream_base::server,
                                            asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    co_await serve(ss);
    co_await ss.async_shutdown(asio::as_tuple(asio::use_awaitable));
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, s] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      {
        std::lock_guard lk(mu);
        ++connections;
      }
      asio::co_spawn(io, session(std::move(s)), asio::detached);
    }
  }
};

ApiServer::ApiServer(Handler handler, std::optional<Tls> tls, unsigned short port)
    : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(tls->cert.string());
    impl_->tls->use_private_key_file(tls->key.string(), asio::ssl::context::pem);
  }
  tcp::endpoint ep(asio::ip::address_v4::loopback(), port);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

ApiServer::~ApiServer() {
  impl_->io.stop();
  impl_->thread.join();
}

unsigned short ApiServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string ApiServer::url(const std::string& host) const {
  return std::string(impl_->tls ? "https://" : "http://") + host + ":" + std::to_string(port());
}

std::vector<ApiRequest> ApiServer::requests() const {
  std::lock_guard lk(impl_->mu);
  return impl_->requests;
}

std::size_t ApiServer::connections() const {
  std::lock_guard lk(impl_->mu);
  return impl_->connections;
}

DroppingServer::DroppingServer() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd_, 64) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("DroppingServer: cannot listen");
  port_ = ntohs(a.sin_port);
  thread_ = std::make_unique<std::thread>([this] {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted_;
      ::close(c);
    }
  });
}

DroppingServer::~DroppingServer() {
  stop_ = true;
  thread_->join();
  ::close(fd_);
}

}  // namespace quillon_testing

#pragma once
// A loopback HTTP/1.1 server (optionally HTTPS with a test certificate) that answers
// every request with the test's handler and remembers what it got; and a listener
// that accepts and drops connections, counting them.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace quillon_testing {

struct HttpHead {
  std::string name, value;
};

struct ApiRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<HttpHead> headers;
  std::string body;
  // First value of a header (name compared without case), if any.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

struct ApiReply {
  int status = 200;
  std::string body;
  std::vector<HttpHead> headers;
};

class ApiServer {
 public:
  using Handler = std::function<ApiReply(const ApiRequest&)>;
  struct Tls {
    std::filesystem::path cert, key;
  };
  // `port` 0: a free one.
  explicit ApiServer(Handler handler, std::optional<Tls> tls = std::nullopt,
                     unsigned short port = 0);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  unsigned short port() const;
  // "http://127.0.0.1:<port>" or "https://..." (`host` replaces 127.0.0.1).
  std::string url(const std::string& host = "127.0.0.1") const;
  std::vector<ApiRequest> requests() const;
  std::size_t connections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Accepts TCP connections on 127.0.0.1 and closes each at once.
class DroppingServer {
 public:
  DroppingServer();
  ~DroppingServer();
  unsigned short port() const { return port_; }
  std::size_t accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::atomic<std::size_t> accepted_{0};
  std::atomic<bool> stop_{false};
  std::unique_ptr<std::thread> thread_;
};

}  // namespace quillon_testing

#pragma once
// An HTTP request to the API server carried through the rendezvous server: one secured
// connection stream per request, one HttpProxyRequest out, one HttpProxyResponse back.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "jvq_common/codec/rendezvous_message.hpp"
#include "jvq_common/transport/stream.hpp"

namespace rendezvous_api {

namespace asio = boost::asio;
using jvq_common::ConnStream;
using jvq_common::Result;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TcpProxyLimits {
  std::uint64_t total_ms = 36000;    // the whole request, connect to answer
  std::uint64_t connect_ms = 18000;  // the connect alone
  std::uint64_t key_exchange_ms = 18000;
};

// The connection the tunnel uses: a WebRTC endpoint, the server's WebSocket endpoint
// when "allow-websocket" is "Y", else TCP directly or through the configured proxy.
asio::awaitable<Result<ConnStream>> connect_stream_for_proxy(std::string address,
                                                             std::uint64_t timeout_ms);

// "Content-Type: application/json" and the header of `header_line` ("Name: value",
// split at the first ": "); a Content-Type of the line replaces ours.
HeaderList tcp_proxy_headers(std::string_view header_line);

// Sends the request to the configured rendezvous server and returns its answer. The
// request leaves only over a stream the key exchange secured (or a wss:// WebSocket);
// a server that does not secure the connection fails the request.
asio::awaitable<Result<jvq_common::msg::HttpProxyResponse>> tcp_proxy_request(
    HeaderList headers, std::string method, std::string url, std::vector<std::uint8_t> body,
    TcpProxyLimits limits = {});

// POST through the tunnel. The answer's body (invalid UTF-8 replaced) when the server
// carried the request out and the API answered 2xx; otherwise an error with the
// server's failure text or the HTTP status.
asio::awaitable<Result<std::string>> post_via_tcp_proxy(std::string url, std::string body,
                                                        std::string header_line,
                                                        TcpProxyLimits limits = {});

}  // namespace rendezvous_api

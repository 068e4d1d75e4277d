/*
 * Implements a WebSocket transport that moves no data: buffered polling yields nothing, awaited
 * polling yields a default Frame, and sending fails as unsupported.
 */
#include "jvq_common/websocket.hpp"

namespace jvq_common {

struct WsEvent {};
struct WebSocketTransport::Impl {
  tcp::endpoint peer;
};

WebSocketTransport::WebSocketTransport(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocketTransport::~WebSocketTransport() { close(); }
// The destructor calls this too, so after an explicit close a key that is set gets wiped twice.
void WebSocketTransport::close() noexcept {
  if (stream_key_) stream_key_->wipe();
}
const tcp::endpoint& WebSocketTransport::peer_addr() const { return impl_->peer; }
std::optional<Result<Frame>> WebSocketTransport::poll_buffered() { return std::nullopt; }
asio::awaitable<Result<Frame>> WebSocketTransport::poll_next() { co_return Frame{}; }
asio::awaitable<Result<void>> WebSocketTransport::send_bytes(std::span<const std::uint8_t>) {
  co_return fail("unsupported");
}

}  // namespace jvq_common

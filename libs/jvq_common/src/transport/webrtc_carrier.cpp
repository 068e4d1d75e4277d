#include "jvq_common/transport/webrtc_carrier.hpp"

#include <mutex>

#include "jvq_common/transport/conn_stream.hpp"

namespace jvq_common {

namespace {
std::mutex g_webrtc_mu;
WebRtcConnector g_webrtc;
}  // namespace

void set_webrtc_connector(WebRtcConnector c) {
  std::lock_guard lk(g_webrtc_mu);
  g_webrtc = std::move(c);
}

asio::awaitable<Result<ConnStream>> webrtc_stream_connect(std::string endpoint,
                                                          std::uint64_t timeout_ms,
                                                          WebRtcPolicy policy, bool relay_only,
                                                          bool want_media) {
  WebRtcConnector c;
  {
    std::lock_guard lk(g_webrtc_mu);
    c = g_webrtc;
  }
  if (!c) co_return fail("WebRTC I/O runtime unavailable");
  auto r = co_await c(std::move(endpoint), timeout_ms, std::move(policy), relay_only, want_media);
  if (!r) co_return std::unexpected(r.error());
  if (!*r) co_return fail("WebRTC setup handoff was empty");
  co_return ConnStream(std::move(*r));
}

}  // namespace jvq_common

#pragma once
// Two WebRTC streams of ours on loopback, the offer and the answer, with their trickled
// candidates carried across by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_webrtc/webrtc_stream.hpp"
#include "stream_shared.hpp"

namespace jvq_webrtc::test_support {

using Bytes = std::vector<std::uint8_t>;
using Stream = std::unique_ptr<RtcStream>;

// A STUN server nobody runs, so no public server is asked.
inline const std::string kLoopbackIce = "stun:127.0.0.1:9";

inline std::string base64(std::string_view s) { return jvq_common::base64::encode(s); }

class StreamPair : public ::testing::Test {
 protected:
  jvq_common::Runtime rt{jvq_common::Runtime::Options{2, 2, "rtc-test"}};
  std::shared_ptr<jvq_common::log::MemorySink> sink =
      std::make_shared<jvq_common::log::MemorySink>();
  Stream offer, answer;

  void SetUp() override { set_gather_addresses({"127.0.0.1"}); }
  void TearDown() override {
    if (offer) offer->close_async();
    if (answer) answer->close_async();
    offer.reset();
    answer.reset();
    // Every peer of the test closes before the next test counts cache entries.
    wait_for([] { return peer_cache_size() == 0; }, std::chrono::seconds(10));
  }

  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return rt.block_on(std::move(task));
  }

  template <class Pred>
  bool wait_for(Pred done, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  Stream setup(const std::string& endpoint, bool relay_only, std::uint64_t timeout_ms = 0,
               const std::string& ice = kLoopbackIce, bool want_media = false) {
    auto h = rt.block_on(webrtc_stream_setup(endpoint, jvq_common::WebRtcPolicy{ice}, timeout_ms,
                                             relay_only, want_media));
    EXPECT_TRUE(h) << (h ? "" : h.error().message);
    if (!h) return nullptr;
    return h->keep();
  }

  // Moves every local candidate gathered so far to the other side; true once both ended.
  bool trickle(RtcStream& from, RtcStream& to) {
    for (;;) {
      auto c = from.next_local_candidate();
      if (!c.candidate) return c.ended;
      EXPECT_TRUE(run(to.add_remote_candidate(*c.candidate))) << *c.candidate;
    }
  }

  // Offer, answer and candidates until both bootstrap channels are open.
  void connect_pair(bool relay_only = false, const std::string& ice = kLoopbackIce,
                    bool want_media = false) {
    offer = setup("", relay_only, 0, ice, want_media);
    ASSERT_TRUE(offer);
    answer = setup(offer->local_endpoint(), relay_only, 0, ice, want_media);
    ASSERT_TRUE(answer);
    ASSERT_TRUE(run(offer->set_remote_description(answer->local_endpoint())));
    ASSERT_TRUE(wait_open());
  }

  // Candidates carried across until both bootstrap channels are open.
  bool wait_open() {
    return wait_for([&] {
      trickle(*offer, *answer);
      trickle(*answer, *offer);
      return answer->shared()->frames->channel_state->get().kind == ChannelState::Kind::Open &&
             offer->shared()->frames->channel_state->get().kind == ChannelState::Kind::Open;
    });
  }

  [[nodiscard]] jvq_common::Result<void> send(RtcStream& s, const Bytes& frame) {
    return run(s.send_gated(jvq_common::ByteBuf(frame)));
  }
  [[nodiscard]] jvq_common::Result<std::optional<Bytes>> receive(RtcStream& s) {
    auto f = run(s.recv_reassemble());
    if (!f) return std::unexpected(f.error());
    if (!*f) return std::optional<Bytes>{};
    return std::optional<Bytes>(Bytes((*f)->data(), (*f)->data() + (*f)->size()));
  }
};

}  // namespace jvq_webrtc::test_support

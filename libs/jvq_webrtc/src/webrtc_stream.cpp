/*
 * Sets up WebRTC streams on a shared I/O runtime and lets setups for the same offer share one peer
 * connection through a cache. webrtc_stream_setup takes a usable cached peer, or builds a
 * connection, makes the offer or answer and enters it in the cache. The caller gets a
 * SetupHandoff, which keep() turns into a stream; dropping the last hold on a peer nobody kept
 * closes it. Connection handlers hold weak pointers and write channels, candidates and media into
 * StreamShared, where RtcStream's methods read them.
 */
#include "jvq_webrtc/webrtc_stream.hpp"

#include "stream_shared.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "chansctp/association.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/webrtc/endpoint.hpp"
#include "jvq_common/webrtc/ice_servers.hpp"
#include "log_target.hpp"

namespace jvq_webrtc {

namespace asio = boost::asio;
namespace wr = jvq_common::webrtc;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;

namespace {

// Largest media message the association hands over: its receive buffer.
constexpr std::size_t kMediaReadBuffer = 1 << 20;

std::string yes_no(bool b) { return b ? "true" : "false"; }

// The addresses are copied into the configuration of each new connection, so a change reaches
// later setups and leaves existing connections alone.
std::mutex g_gather_mu;
std::vector<std::string> g_gather_addresses;

}  // namespace

namespace {

// The cache of streams by "role:fingerprint"; its lock is never held across a stack call.
struct PeerCache {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<StreamShared>> entries;
};
// Allocated once and never freed, so a task still running on a runtime thread at process exit
// finds a live map and mutex.
PeerCache& peer_cache() {
  static PeerCache* c = new PeerCache();
  return *c;
}

// Closes the peer connection on the WebRTC runtime, then runs `then`.
void start_peer_close(std::shared_ptr<PeerConnection> pc, std::function<void()> then) {
  auto* rt = webrtc_io_runtime();
  // `then` runs on both paths: at once on the calling thread when there is nothing to close,
  // otherwise on the runtime after the close, even if that returned an error.
  if (!rt || !pc) {
    if (then) then();
    return;
  }
  asio::co_spawn(
      rt->executor(),
      [pc, then]() -> asio::awaitable<void> {
        if (auto r = co_await pc->close(); !r)
          JVQ_DEBUG(kTarget, "WebRTC close failed: {}", r.error().message);
        if (then) then();
      },
      asio::detached);
}

// Runs later than the release that asked for it, so the decision is made again under the cache
// lock. Example: `holders` falls from 1 to 0, another setup finds the cached entry and raises it
// to 1, and this task then sees 1 and leaves the peer open.
void close_abandoned_peer(std::shared_ptr<StreamShared> s) {
  auto* rt = webrtc_io_runtime();
  if (!rt) return;
  asio::co_spawn(
      rt->executor(),
      [s]() -> asio::awaitable<void> {
        {
          std::lock_guard lk(peer_cache().mu);
          if (s->lease.holders.load() != 0 || s->lease.kept.load()) co_return;
          // Set under the lock that setups hold while they test usable(), so none can take this
          // entry once the close is decided.
          s->lease.closing.store(true);
        }
        if (auto r = co_await s->pc->close(); !r)
          JVQ_DEBUG(kTarget, "WebRTC close of an abandoned peer failed: {}", r.error().message);
      },
      asio::detached);
}

// fetch_sub returns the count before the subtraction, so 1 means the last hold. With two holds the
// first release sees 2 and does nothing, the second sees 1 and starts the close unless a stream
// was kept.
void release_hold(const std::shared_ptr<StreamShared>& s) {
  if (s->lease.holders.fetch_sub(1) == 1 && !s->lease.kept.load()) close_abandoned_peer(s);
}

// Spawned because the handlers calling it are plain functions that cannot await; the captured
// pointer keeps the channel alive until its close ends.
void close_channel(std::shared_ptr<DataChannel> ch) {
  auto* rt = webrtc_io_runtime();
  if (!rt || !ch) return;
  asio::co_spawn(
      rt->executor(), [ch]() -> asio::awaitable<void> { co_await ch->close(); }, asio::detached);
}

// ---- handlers ----

void on_peer_connection_state(std::weak_ptr<StreamShared> weak, PeerState state) {
  auto s = weak.lock();
  if (!s) return;
  JVQ_DEBUG(kTarget, "WebRTC session peer connection state: {}", peer_state_text(state));
  // A disconnect can heal, so it only raises a flag that Connected lowers again. Failed and Closed
  // are final and go on to the teardown below.
  if (state == PeerState::Disconnected) s->peer_disconnected.store(true);
  if (state == PeerState::Connected) s->peer_disconnected.store(false);
  if (state != PeerState::Failed && state != PeerState::Closed) return;
  s->frames->channel_state->set({ChannelState::Kind::Closed, std::string(peer_state_text(state))});
  JVQ_DEBUG(kTarget, "WebRTC session closing due to {}", peer_state_text(state));
  std::shared_ptr<DataChannel> bootstrap;
  {
    // Only the pointer is copied under the lock; the close starts after the lock is released.
    std::lock_guard lk(s->frames->bootstrap_mu);
    bootstrap = s->frames->bootstrap;
  }
  close_channel(bootstrap);
  JVQ_DEBUG(kTarget, "WebRTC session stream closed");
  // Marking the list as ended lets a caller that polls next_local_candidate stop after draining
  // the queue, instead of waiting for an end that gathering may no longer report.
  s->pc->ignore_local_candidates();
  {
    std::lock_guard lk(s->candidates_mu);
    s->candidates_ended = true;
  }
  std::vector<std::string> removed;
  {
    std::lock_guard lk(peer_cache().mu);
    // Matched by connection and not by key: the slot may have passed to a newer stream with the
    // same key, whose entry must stay. erase returns the next iterator, so only the other branch
    // advances.
    for (auto it = peer_cache().entries.begin(); it != peer_cache().entries.end();) {
      if (it->second->pc == s->pc) {
        removed.push_back(it->first);
        it = peer_cache().entries.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& key : removed) JVQ_DEBUG(kTarget, "WebRTC session removed key: {}", key);
}

void on_bootstrap_open(const std::shared_ptr<StreamShared>& s, std::shared_ptr<DataChannel> ch,
                       bool local) {
  if (local) JVQ_DEBUG(kTarget, "Local data channel bootstrap open.");
  {
    // The channel is stored before the state turns Open, so whoever is released by Open finds it
    // in place.
    std::lock_guard lk(s->frames->bootstrap_mu);
    s->frames->bootstrap = std::move(ch);
  }
  s->frames->channel_state->set({ChannelState::Kind::Open, {}});
}

// Holds only a weak reference while a read is pending, so waiting for media does not keep the
// stream's state alive. The buffer is reused for every read, which is why each message is copied
// out at its actual length.
asio::awaitable<void> media_read_task(std::weak_ptr<StreamShared> weak,
                                      std::shared_ptr<DataChannel> ch) {
  std::vector<std::uint8_t> buf(kMediaReadBuffer);
  for (;;) {
    auto r = co_await ch->read(buf);
    if (!r) {
      JVQ_DEBUG(kTarget, "media channel read ended: {}", r.error().message);
      co_return;
    }
    if (*r == 0) {
      JVQ_DEBUG(kTarget, "media channel read returned 0 bytes; end of stream");
      co_return;
    }
    auto s = weak.lock();
    if (!s) co_return;  // nobody receives any more
    s->media_active.store(true);
    // The guard ends with each pass of the loop, so the mutex is not held while the next read is
    // awaited.
    std::lock_guard lk(s->media_mu);
    if (!s->media_receiver) co_return;
    s->media_queue.push_back(
        {std::vector<std::uint8_t>(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r)),
         std::chrono::steady_clock::now()});
  }
}

void on_media_open(const std::shared_ptr<StreamShared>& s, std::shared_ptr<DataChannel> ch,
                   bool local) {
  s->media_active.store(true);
  // Our channels are raw message streams already; nothing to detach.
  if (auto* rt = webrtc_io_runtime())
    asio::co_spawn(rt->executor(), media_read_task(s, ch), asio::detached);
  {
    std::lock_guard lk(s->media_mu);
    s->media_channel = std::move(ch);
  }
  // Raised after the channel is stored, so whoever sees it true finds `media_channel` set. An
  // accepted channel does not raise it.
  if (local) s->media_ready.store(true);
}

// Sorts the channels the peer opens into media, bootstrap or refused. The type is checked before
// the `exchange` calls, so a refused channel does not use up the one place of its kind. A "media"
// channel that was not wanted falls through to the bootstrap rules, where an unordered one is
// turned away.
void on_remote_data_channel(std::weak_ptr<StreamShared> weak, std::shared_ptr<DataChannel> ch) {
  auto s = weak.lock();
  if (!s) return;
  const std::string label = ch->label();
  const auto type = ch->type();
  if (label == "media" && s->want_media) {
    if (!type.unordered || type.reliability != wr::DcepReliability::Rexmit) {
      JVQ_WARN(kTarget, "Rejecting media channel {}: expected unordered and partially reliable",
               label);
      close_channel(ch);
      return;
    }
    // `exchange` returns the old value: the first suitable channel gets false and goes on, a
    // second gets true and is closed, even if both arrive at the same moment.
    if (s->media_seen.exchange(true)) {
      JVQ_WARN(kTarget, "Ignoring extra WebRTC media channel {}", label);
      close_channel(ch);
      return;
    }
    JVQ_DEBUG(kTarget, "Remote media channel {} ready (unordered, partially reliable)", label);
    on_media_open(s, std::move(ch), false);  // an accepted channel is open already
    return;
  }
  if (type.unordered || type.reliability != wr::DcepReliability::Reliable) {
    JVQ_WARN(kTarget, "Rejecting WebRTC data channel {}: not ordered and fully reliable", label);
    close_channel(ch);
    return;
  }
  if (s->bootstrap_seen.exchange(true)) {
    JVQ_WARN(kTarget, "Ignoring extra WebRTC data channel {}", label);
    close_channel(ch);
    return;
  }
  JVQ_DEBUG(kTarget, "Remote data channel {} ready", label);
  on_bootstrap_open(s, std::move(ch), false);
}

// An empty optional marks the end of gathering. Whatever comes after it is dropped, so a poller
// that was told the list ended never misses a later candidate.
void on_local_candidate(std::weak_ptr<StreamShared> weak, std::optional<IceCandidateInit> c) {
  auto s = weak.lock();
  if (!s) return;
  std::lock_guard lk(s->candidates_mu);
  if (s->candidates_ended) return;
  if (!c) {
    s->candidates_ended = true;
    return;
  }
  s->local_candidates.push_back(candidate_init_json(*c));
}

// The caller must hold the cache lock. The hold is then counted before close_abandoned_peer can
// read the count, so a peer just found usable is not closed as abandoned in between.
[[nodiscard]] Result<SetupHandoff> handoff_of_cached(const std::shared_ptr<StreamShared>& cached) {
  cached->lease.holders.fetch_add(1);
  return SetupHandoff(cached);
}

}  // namespace

// Built on first use, even if several threads arrive together, and never destroyed. A failed build
// is remembered too: later calls get the same null without another try, so callers have to test
// for it.
jvq_common::Runtime* webrtc_io_runtime() {
  static jvq_common::Runtime* rt = []() -> jvq_common::Runtime* {
    try {
      jvq_common::Runtime::Options o;
      o.worker_threads = 2;
      o.blocking_threads = 2;
      o.name = "webrtc-io";
      return new jvq_common::Runtime(o);
    } catch (const std::exception& e) {
      JVQ_ERROR(kTarget, "failed to build the WebRTC I/O runtime: {}", e.what());
      return nullptr;
    }
  }();
  return rt;
}

void set_gather_addresses(std::vector<std::string> addresses) {
  std::lock_guard lk(g_gather_mu);
  g_gather_addresses = std::move(addresses);
}

std::size_t peer_cache_size() {
  std::lock_guard lk(peer_cache().mu);
  return peer_cache().entries.size();
}

// ---- handoff ----

SetupHandoff& SetupHandoff::operator=(SetupHandoff&& o) noexcept {
  if (this != &o) {
    // The hold about to be overwritten is given up first; otherwise its peer would stay counted
    // and could never be closed as abandoned.
    if (s_) release_hold(s_);
    s_ = std::move(o.s_);
  }
  return *this;
}

SetupHandoff::~SetupHandoff() {
  if (s_) release_hold(s_);
}

// `kept` is raised before the hold is given up, so a task that finds the count at 0 also finds
// `kept` and leaves the peer open. The move empties the handoff: its destructor then releases
// nothing, and a second call returns null.
std::unique_ptr<RtcStream> SetupHandoff::keep() {
  auto s = std::move(s_);
  if (!s) return nullptr;
  s->lease.kept.store(true);
  s->lease.holders.fetch_sub(1);
  return std::make_unique<RtcStream>(std::move(s));
}

// ---- setup ----

asio::awaitable<Result<SetupHandoff>> webrtc_stream_setup(std::string endpoint,
                                                          jvq_common::WebRtcPolicy policy,
                                                          std::uint64_t send_timeout_ms,
                                                          bool relay_only, bool want_media) {
  JVQ_DEBUG(kTarget, "New webrtc stream (remote endpoint: {} bytes)", endpoint.size());
  std::string remote_json;
  if (!endpoint.empty()) {
    auto j = wr::webrtc_endpoint_decode(endpoint);
    if (!j) co_return std::unexpected(j.error());
    remote_json = std::move(*j);
  }
  std::string fingerprint;
  if (!remote_json.empty()) {
    auto d = wr::parse_session_description(remote_json);
    if (!d) co_return std::unexpected(d.error());
    auto fp = wr::sdp_fingerprint(d->sdp);
    if (!fp) co_return std::unexpected(fp.error());
    fingerprint = std::move(*fp);
  }
  const bool offering = remote_json.empty();

  // Only answers are looked up. The same offer gives the same fingerprint and so finds the peer
  // already made for it, while a call that makes an offer has no fingerprint yet and builds a new
  // connection.
  if (!fingerprint.empty()) {
    std::lock_guard lk(peer_cache().mu);
    auto it = peer_cache().entries.find("answer:" + fingerprint);
    if (it != peer_cache().entries.end()) {
      if (it->second->usable(relay_only)) {
        JVQ_DEBUG(kTarget, "Start webrtc with cached peer");
        co_return handoff_of_cached(it->second);
      }
      JVQ_DEBUG(kTarget, "Ignoring cached webrtc peer (relay_only {}, wanted {})",
                yes_no(it->second->relay_only), yes_no(relay_only));
    }
  }

  // One flag for the whole process, stored inverted: a policy that wants congestion control stores
  // false. A setup served from the cache has returned by now and leaves it unchanged.
  chansctp::WEBRTC_CONGESTION_CONTROL_OFF.store(!policy.congestion_control,
                                                std::memory_order_relaxed);

  auto* rt = webrtc_io_runtime();
  if (!rt) co_return fail("WebRTC I/O runtime unavailable");
  PeerConnectionConfig config;
  {
    std::lock_guard lk(g_gather_mu);
    config.ice.host_addresses = g_gather_addresses;
  }
  config.ice.relay_only = relay_only;
  config.name = offering ? "webrtc-offer" : "webrtc-answer";
  auto servers = wr::load_ice_servers(policy.ice_servers);
  // Server names resolve on the blocking pool.
  auto resolve = [servers, ice = config.ice]() mutable {
    // Works on the lambda's own copy of the ICE settings and returns it, so the blocking thread
    // shares nothing with `config`.
    apply_ice_servers(servers, ice);
    return ice;
  };
  config.ice = co_await rt->spawn_blocking(std::move(resolve));

  auto s = std::make_shared<StreamShared>();
  s->role = offering ? "offer" : "answer";
  s->relay_only = relay_only;
  s->want_media = want_media;
  s->frames = std::make_shared<FrameChannel>(rt->executor());
  s->frames->send_timeout_ms = send_timeout_ms;
  // The first frames come from a peer not yet identified: the cap of the other transports.
  s->frames->max_frame_size.store(jvq_common::FrameCodec::kDefaultMaxFrameLen);
  // StreamShared owns the connection and the connection gets these handlers, so a strong pointer
  // in them would form a cycle that keeps both alive.
  std::weak_ptr<StreamShared> weak = s;
  PeerConnection::Handlers handlers;
  handlers.on_local_candidate = [weak](std::optional<IceCandidateInit> c) {
    on_local_candidate(weak, std::move(c));
  };
  handlers.on_state = [weak](PeerState st) { on_peer_connection_state(weak, st); };
  // The offering side creates the channels itself, so only the answering side listens for them.
  if (!offering)
    handlers.on_data_channel = [weak](std::shared_ptr<DataChannel> ch) {
      on_remote_data_channel(weak, std::move(ch));
    };
  auto pc = PeerConnection::create(asio::make_strand(rt->executor()), std::move(config),
                                   std::move(handlers));
  if (!pc) co_return std::unexpected(pc.error());
  s->pc = *pc;
  // Weak here too, so the frame channel does not keep the connection alive. If it is already gone,
  // start_peer_close gets null and still runs `then`.
  s->frames->close_peer = [weak_pc =
                               std::weak_ptr<PeerConnection>(*pc)](std::function<void()> then) {
    start_peer_close(weak_pc.lock(), std::move(then));
  };

  // From here on a connection exists, so the failing paths below return through this close; the
  // earlier ones had nothing to close.
  auto close_and_fail = [&](jvq_common::Error e) -> asio::awaitable<Result<SetupHandoff>> {
    co_await s->pc->close();
    co_return std::unexpected(std::move(e));
  };

  if (offering) {
    // In WebRTC an offer describes a data section only if a channel was created before it, so the
    // channels come ahead of create_offer.
    DataChannelOptions bootstrap;
    bootstrap.label = "bootstrap";
    s->pc->create_data_channel(bootstrap, [weak](std::shared_ptr<DataChannel> ch) {
      if (auto st = weak.lock()) on_bootstrap_open(st, std::move(ch), true);
    });
    if (want_media) {
      DataChannelOptions media;
      media.label = "media";
      // Unordered with zero retransmissions: each message is sent once, and a lost one is not
      // repeated. The answering side refuses a media channel that is ordered or of another
      // reliability, so this type and the check in on_remote_data_channel must change together.
      media.type = {wr::DcepReliability::Rexmit, true};
      media.reliability_parameter = 0;
      s->pc->create_data_channel(media, [weak](std::shared_ptr<DataChannel> ch) {
        if (auto st = weak.lock()) on_media_open(st, std::move(ch), true);
      });
    }
    auto offer = s->pc->create_offer();
    if (!offer) co_return co_await close_and_fail(offer.error());
    // The text, the length and the fingerprint are all taken before set_local_description receives
    // the offer by move, after which it must not be read.
    auto text = wr::webrtc_endpoint_encode(*offer, relay_only);
    if (!text) co_return co_await close_and_fail(text.error());
    s->local_endpoint = *text;
    const std::size_t sdp_len = offer->sdp.size();
    auto fp = wr::sdp_fingerprint(offer->sdp);
    if (auto r = s->pc->set_local_description(std::move(*offer)); !r)
      co_return co_await close_and_fail(r.error());
    JVQ_DEBUG(kTarget, "local offer SDP built ({} bytes, endpoint {} bytes)", sdp_len,
              s->local_endpoint.size());
    if (!fp) co_return co_await close_and_fail(fp.error());
    s->fingerprint = *fp;
    JVQ_DEBUG(kTarget, "Start webrtc with local key: {}", s->fingerprint);
  } else {
    auto remote = wr::parse_session_description(remote_json);
    if (!remote) co_return co_await close_and_fail(remote.error());
    const std::size_t remote_len = remote->sdp.size();
    // Taken from the remote offer and not from our answer, so both ends share one fingerprint. For
    // an offer with fingerprint F, the offering side caches "offer:F" and the answering side
    // "answer:F"; the role keeps the two apart when both live in one process.
    auto fp = wr::sdp_fingerprint(remote->sdp);
    if (auto r = s->pc->set_remote_description(std::move(*remote)); !r)
      co_return co_await close_and_fail(r.error());
    auto answer = s->pc->create_answer();
    if (!answer) co_return co_await close_and_fail(answer.error());
    auto text = wr::webrtc_endpoint_encode(*answer, relay_only);
    if (!text) co_return co_await close_and_fail(text.error());
    s->local_endpoint = *text;
    if (auto r = s->pc->set_local_description(std::move(*answer)); !r)
      co_return co_await close_and_fail(r.error());
    JVQ_DEBUG(kTarget, "remote offer SDP received ({} bytes), local answer endpoint {} bytes",
              remote_len, s->local_endpoint.size());
    if (!fp) co_return co_await close_and_fail(fp.error());
    s->fingerprint = *fp;
    JVQ_DEBUG(kTarget, "Start webrtc with remote key: {}", s->fingerprint);
  }

  if (endpoint.size() > UDP_ENDPOINT_BUDGET)
    JVQ_WARN(kTarget,
             "WebRTC endpoint is {} bytes, over the {} byte UDP budget; a peer reached over UDP "
             "may never receive it",
             endpoint.size(), UDP_ENDPOINT_BUDGET);

  std::shared_ptr<StreamShared> winner;
  {
    std::lock_guard lk(peer_cache().mu);
    // Looked up again because the lock was free during the awaits above. Example: setups A and B
    // for one offer both miss the first lookup; A enters itself with `holders` 1, then B finds A
    // usable, raises it to 2 and gives up its own connection. An empty slot, or one whose stream
    // is no longer usable, is overwritten.
    auto& slot = peer_cache().entries[s->cache_key()];
    if (slot && slot != s && slot->usable(relay_only)) {
      winner = slot;
      winner->lease.holders.fetch_add(1);
    } else {
      slot = s;
      s->lease.holders.fetch_add(1);
    }
  }
  if (winner) {
    // The losing connection never entered the cache, so its closing cannot remove the winner's
    // entry. Both callers end up with the winner's endpoint text.
    start_peer_close(s->pc, nullptr);
    co_return SetupHandoff(winner);
  }
  co_return SetupHandoff(s);
}

// Runs the setup on the WebRTC runtime while the caller waits on its own executor, then turns the
// handoff into a stream.
asio::awaitable<Result<std::unique_ptr<RtcStream>>> webrtc_stream_connect(
    std::string endpoint, jvq_common::WebRtcPolicy policy, std::uint64_t send_timeout_ms,
    bool relay_only, bool want_media) {
  auto* rt = webrtc_io_runtime();
  if (!rt) co_return fail("WebRTC I/O runtime unavailable");
  // The result waits in a channel that outlives an abandoned wait: the handoff left in it
  // is dropped with the channel, which gives its hold up.
  using Outcome = std::shared_ptr<Result<SetupHandoff>>;
  // Has room for one result, so the setup can deliver it before anyone waits.
  auto done = std::make_shared<
      asio::experimental::concurrent_channel<void(boost::system::error_code, Outcome)>>(
      co_await asio::this_coro::executor, 1);
  asio::co_spawn(
      rt->executor(),
      webrtc_stream_setup(std::move(endpoint), std::move(policy), send_timeout_ms, relay_only,
                          want_media),
      [done](std::exception_ptr e, Result<SetupHandoff> r) {
        Outcome out;
        // An exception becomes an error value here so that the waiting side has one way to learn
        // of failure. One that does not derive from std::exception keeps the text "unknown
        // failure".
        if (e) {
          std::string what = "unknown failure";
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& x) {
            what = x.what();
          } catch (...) {}
          out = std::make_shared<Result<SetupHandoff>>(fail("WebRTC setup task failed: " + what));
        } else {
          out = std::make_shared<Result<SetupHandoff>>(std::move(r));
        }
        done->try_send(boost::system::error_code{}, std::move(out));
      });
  auto [ec, out] = co_await done->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec || !out) co_return fail("WebRTC setup task failed: " + ec.message());
  if (!*out) co_return std::unexpected((*out).error());
  auto stream = (**out).keep();
  if (!stream) co_return fail("WebRTC setup handoff was empty");
  co_return stream;
}

void install_webrtc_connector() {
  jvq_common::set_webrtc_connector(
      [](std::string endpoint, std::uint64_t timeout_ms, jvq_common::WebRtcPolicy policy,
         bool relay_only,
         bool want_media) -> asio::awaitable<Result<std::unique_ptr<jvq_common::WebRtcStream>>> {
        // The connector receives the timeout before the policy, while webrtc_stream_connect takes
        // them in the opposite order.
        auto r = co_await webrtc_stream_connect(std::move(endpoint), std::move(policy), timeout_ms,
                                                relay_only, want_media);
        if (!r) co_return std::unexpected(r.error());
        co_return std::unique_ptr<jvq_common::WebRtcStream>(std::move(*r));
      });
}

// ---- the stream ----

asio::awaitable<Result<jvq_common::Frame>> RtcStream::recv_reassemble() {
  auto r = co_await webrtc_recv_reassemble(s_->frames);
  if (!r) co_return std::unexpected(r.error());
  // No frame and no error gives an empty Frame, which callers must tell apart from a failure.
  if (!*r) co_return jvq_common::Frame{};
  co_return jvq_common::Frame(jvq_common::ByteBuf(**r));
}

asio::awaitable<Result<void>> RtcStream::send_gated(jvq_common::ByteBuf payload) {
  // `payload` is taken by value and lives in this coroutine's frame, so the span stays valid until
  // the send has finished.
  co_return co_await webrtc_send_gated(
      s_->frames, std::span<const std::uint8_t>(payload.data(), payload.size()));
}

void RtcStream::mark_secured() { s_->secured.store(true); }
bool RtcStream::secured() const { return s_->secured.load(); }
// Returns before the close is done, and closes the connection for all clones, since they share it.
void RtcStream::close_async() noexcept { start_peer_close(s_->pc, nullptr); }
// The cap lives in the shared frame channel, so a change applies to each clone as well.
void RtcStream::set_max_frame_size(std::size_t size) { s_->frames->max_frame_size.store(size); }
std::size_t RtcStream::max_frame_size() const { return s_->frames->max_frame_size.load(); }
std::unique_ptr<jvq_common::WebRtcStream> RtcStream::clone() const {
  // Copies the pointer to the shared state and takes no lease hold: holds count handoffs, not
  // streams.
  return std::make_unique<RtcStream>(s_);
}
std::string RtcStream::fingerprint() const { return s_->fingerprint; }
std::string RtcStream::local_endpoint() const { return s_->local_endpoint; }
bool RtcStream::relay_only() const { return s_->relay_only; }

asio::awaitable<Result<void>> RtcStream::set_remote_description(std::string endpoint_text) {
  auto json = wr::webrtc_endpoint_decode(endpoint_text);
  if (!json) co_return std::unexpected(json.error());
  JVQ_DEBUG(kTarget, "WebRTC set remote sdp ({} bytes)", json->size());
  auto d = wr::parse_session_description(*json);
  if (!d) co_return std::unexpected(d.error());
  // On the offering side this applies the peer's answer. The fingerprint and the cache key stay
  // those of the offer.
  co_return s_->pc->set_remote_description(std::move(*d));
}

asio::awaitable<Result<void>> RtcStream::add_remote_candidate(std::string json) {
  // An empty text carries no candidate and counts as success.
  if (json.empty()) co_return Result<void>{};
  auto c = parse_candidate_init(json);
  if (!c) co_return std::unexpected(c.error());
  co_return s_->pc->add_ice_candidate(*c);
}

jvq_common::LocalCandidatePoll RtcStream::next_local_candidate() {
  std::lock_guard lk(s_->candidates_mu);
  // The end is reported only once the queue is empty. With two candidates queued and gathering
  // over, the first two calls return them with `ended` false and the third returns none with
  // `ended` true.
  if (!s_->local_candidates.empty()) {
    std::string c = std::move(s_->local_candidates.front());
    s_->local_candidates.pop_front();
    return {std::move(c), false};
  }
  return {std::nullopt, s_->candidates_ended};
}

asio::awaitable<Result<void>> RtcStream::wait_send_gate() {
  co_return co_await s_->frames->channel_state->wait_connected(std::nullopt, {});
}

asio::awaitable<std::optional<jvq_common::WebRtcCandidatePair>>
RtcStream::selected_candidate_pair() {
  auto p = s_->pc->selected_pair();
  if (!p) co_return std::nullopt;
  co_return jvq_common::WebRtcCandidatePair{p->local, p->remote, p->local_type, p->remote_type};
}

asio::awaitable<Result<std::string>> RtcStream::dtls_fingerprint(jvq_common::DescriptionSide side) {
  // Reads what the description text states, and fails while that side has none;
  // remote_dtls_fingerprint asks the connection instead.
  auto d = side == jvq_common::DescriptionSide::Local ? s_->pc->local_description()
                                                      : s_->pc->remote_description();
  if (!d) co_return fail("PeerConnection description is not set");
  co_return wr::sdp_fingerprint(d->sdp);
}

asio::awaitable<std::optional<std::string>> RtcStream::remote_dtls_fingerprint() {
  co_return s_->pc->verified_remote_fingerprint();
}

// Never waits. An empty result means that nothing is queued now, not that media has ended;
// messages come out in the order they were read.
std::optional<MediaMessage> RtcStream::next_media() {
  std::lock_guard lk(s_->media_mu);
  if (s_->media_queue.empty()) return std::nullopt;
  auto m = std::move(s_->media_queue.front());
  s_->media_queue.pop_front();
  return m;
}
bool RtcStream::media_active() const { return s_->media_active.load(); }
bool RtcStream::media_ready() const { return s_->media_ready.load(); }
// Can return to false, since a reconnect clears the flag.
bool RtcStream::peer_disconnected() const { return s_->peer_disconnected.load(); }
std::uint64_t RtcStream::bytes_received() const { return s_->frames->bytes_received.load(); }
// The reference is valid only while some owner keeps the connection alive, so it should not
// outlive the stream.
PeerConnection& RtcStream::peer_connection() const { return *s_->pc; }

}  // namespace jvq_webrtc

/*
 * Runs one WebRTC peer connection that carries data channels only. The offer, answer and
 * description calls fill a shared Impl under its mutex; once an ICE agent, a local description and
 * a remote data section are all there, one coroutine is started. It waits for ICE, brings up DTLS,
 * the SCTP association and the channel set in that order, and then accepts channels until the
 * association ends. Candidates and ICE states reported by the agent's callbacks are carried over
 * to the executor before a handler hears of them. close(), the destructor and the end of the
 * accept loop share one shutdown.
 */
#include "jvq_webrtc/peer_connection.hpp"

#include <nlohmann/json.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <random>

#include "chansctp/association.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/webrtc/sdp.hpp"
#include "jvq_webrtc/dtls.hpp"
#include "log_target.hpp"

namespace jvq_webrtc {

namespace asio = boost::asio;
namespace wr = jvq_common::webrtc;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;

std::string_view peer_state_text(PeerState s) {
  switch (s) {
    case PeerState::New:
      return "new";
    case PeerState::Connecting:
      return "connecting";
    case PeerState::Connected:
      return "connected";
    case PeerState::Disconnected:
      return "disconnected";
    case PeerState::Failed:
      return "failed";
    case PeerState::Closed:
      return "closed";
  }
  // The switch has no default label, so a compiler can warn when a new state lacks its case. Only
  // a value outside the enumeration gets here.
  return "Unspecified";
}

// All four keys are written, with null for a member that is not set; parse_candidate_init reads
// null as absent, so the text survives a round trip.
std::string candidate_init_json(const IceCandidateInit& c) {
  // nlohmann's ordered_json keeps the keys as inserted.
  nlohmann::ordered_json j;
  j["candidate"] = c.candidate;
  j["sdpMid"] = c.sdp_mid ? nlohmann::ordered_json(*c.sdp_mid) : nlohmann::ordered_json(nullptr);
  j["sdpMLineIndex"] = c.sdp_mline_index ? nlohmann::ordered_json(*c.sdp_mline_index)
                                         : nlohmann::ordered_json(nullptr);
  j["usernameFragment"] = c.username_fragment ? nlohmann::ordered_json(*c.username_fragment)
                                              : nlohmann::ordered_json(nullptr);
  // Bytes that are not valid UTF-8 are replaced; with the default handler dump() would throw on
  // them.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<IceCandidateInit> parse_candidate_init(std::string_view json) {
  auto parsed = jvq_common::json::parse_value(json);
  if (!parsed) return fail(ErrorKind::InvalidInput, "ICE candidate is not valid JSON");
  nlohmann::json j = std::move(*parsed);
  if (!j.is_object()) return fail(ErrorKind::InvalidInput, "ICE candidate is not a JSON object");
  auto c = j.find("candidate");
  if (c == j.end() || !c->is_string())
    return fail(ErrorKind::InvalidInput, "ICE candidate has no \"candidate\" string");
  IceCandidateInit out;
  out.candidate = c->get<std::string>();
  // Returns false only for a member of the wrong type. A missing or null member is fine and leaves
  // the slot empty.
  auto optional_string = [&](const char* key, std::optional<std::string>& slot) -> bool {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    slot = it->get<std::string>();
    return true;
  };
  if (!optional_string("sdpMid", out.sdp_mid) ||
      !optional_string("usernameFragment", out.username_fragment))
    return fail(ErrorKind::InvalidInput, "ICE candidate member has the wrong type");
  if (auto it = j.find("sdpMLineIndex"); it != j.end() && !it->is_null()) {
    // The range is checked before the narrowing cast: 65535 passes, while 65536 would wrap to 0
    // and is refused, as are negative numbers.
    if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 65535)
      return fail(ErrorKind::InvalidInput, "ICE candidate sdpMLineIndex is not a 16-bit number");
    out.sdp_mline_index = static_cast<std::uint16_t>(it->get<std::uint64_t>());
  }
  return out;
}

// The state behind a PeerConnection, which can outlive it. The long-running coroutines are static
// and take the shared pointer by value, so each coroutine frame keeps the state alive across its
// suspensions; a member coroutine would hold only a bare `this`.
struct PeerConnection::Impl : std::enable_shared_from_this<Impl> {
  using Pending = std::pair<DataChannelOptions, std::function<void(std::shared_ptr<DataChannel>)>>;

  asio::any_io_executor ex;
  PeerConnectionConfig config;
  DtlsCertificate cert;
  std::uint64_t session_id = 0;

  // Released before any co_await and before any user callback, so a handler may call back into the
  // connection without deadlock.
  mutable std::mutex mu;
  Handlers handlers;
  std::shared_ptr<IceAgent> agent;
  std::optional<wr::SessionDescription> local, remote;
  std::optional<wr::DataSection> remote_section;
  std::optional<std::string> verified_fingerprint;
  std::size_t remote_candidates = 0;  // handed to the agent by add_ice_candidate
  DtlsRole role = DtlsRole::Client;
  PeerState state = PeerState::New;
  // Both go from false to true once and never back: `started` allows a single run(), `closed` a
  // single teardown.
  bool started = false, closed = false;
  // Channels asked for before the association exists; run() opens them once `channels` is set.
  std::vector<Pending> pending;
  std::shared_ptr<DtlsConn> dtls;
  std::shared_ptr<chansctp::SctpAssociationHandle> association;
  std::shared_ptr<DataChannelSet> channels;
  // Has one reader at a time: run() until ICE first connects, then watch_ice(). Two at once would
  // take states from each other.
  asio::experimental::concurrent_channel<void(boost::system::error_code, IceState)> ice_events;

  Impl(asio::any_io_executor e, PeerConnectionConfig c, Handlers h, DtlsCertificate certificate)
      : ex(e),
        config(std::move(c)),
        cert(std::move(certificate)),
        handlers(std::move(h)),
        ice_events(e, 64) {
    std::random_device rd;
    // Two 32-bit draws are overlapped into 63 bits and the top bit is cleared, so the number also
    // fits a signed 64-bit field.
    session_id = (static_cast<std::uint64_t>(rd()) << 31 ^ rd()) & 0x7fffffffffffffffull;
  }

  void set_state(PeerState s) {
    std::function<void(PeerState)> cb;
    {
      std::lock_guard lk(mu);
      // Closed is final and Failed can only become Closed, so a late ICE report cannot revive a
      // connection: Connected after Failed is ignored. Repeating the current state calls no
      // handler.
      if (state == s || state == PeerState::Closed) return;
      if (state == PeerState::Failed && s != PeerState::Closed) return;
      state = s;
      cb = handlers.on_state;
    }
    // Posted and not called, so the handler never runs inside the code that changed the state.
    if (cb) asio::post(ex, [cb, s] { cb(s); });
  }

  // The agent is made outside our lock: libnice reports its first candidates from
  // inside the creation, on the ICE thread, and those reports must never wait for us.
  [[nodiscard]] Result<void> ensure_agent(bool controlling) {
    IceOptions o;
    {
      std::lock_guard lk(mu);
      if (closed) return fail(ErrorKind::Io, "WebRTC peer connection is closed");
      // The first call fixes the controlling side. A later call with another value succeeds but
      // leaves the existing agent as it is.
      if (agent) return {};
      o = config.ice;
    }
    o.controlling = controlling;
    // The agent belongs to Impl and holds these callbacks; a shared pointer in them would form a
    // cycle and neither would ever be freed.
    std::weak_ptr<Impl> weak = weak_from_this();
    IceAgent::Callbacks cb;
    cb.on_candidate = [weak](std::optional<std::string> line, const std::string& ufrag) {
      auto self = weak.lock();
      if (!self) return;
      std::optional<IceCandidateInit> c;
      // The user name fragment travels with the candidate, which lets the receiver tell candidates
      // of another session apart. A missing line is passed to the handler as an empty optional.
      if (line) c = IceCandidateInit{*line, std::string("0"), 0, ufrag};
      // The lock is taken only in the posted task, so the ICE thread never waits for it. Reading
      // the handler there also means that ignore_local_candidates() stops candidates that were
      // already queued.
      asio::post(self->ex, [weak, c] {
        auto me = weak.lock();
        if (!me) return;
        std::function<void(std::optional<IceCandidateInit>)> h;
        {
          std::lock_guard lk(me->mu);
          h = me->handlers.on_local_candidate;
        }
        if (h) h(c);
      });
    };
    cb.on_state = [weak](IceState s) {
      // try_send returns at once, so the ICE thread does not wait for a reader either.
      if (auto self = weak.lock()) self->ice_events.try_send(boost::system::error_code{}, s);
    };
    auto a = IceAgent::create(ex, std::move(o), std::move(cb));
    if (!a) return std::unexpected(a.error());
    std::lock_guard lk(mu);
    // The lock was free during creation, so another call may have installed an agent or closed the
    // connection meanwhile. The surplus agent is closed; having lost only to another agent still
    // counts as success.
    if (closed || agent) {
      (*a)->close_now();
      if (closed) return fail(ErrorKind::Io, "WebRTC peer connection is closed");
      return {};
    }
    agent = *a;
    return {};
  }

  void maybe_start() {
    {
      std::lock_guard lk(mu);
      // The descriptions may be set in either order, so both setters call this and whichever
      // completes the set starts the run. Testing and setting `started` under one lock keeps two
      // callers from both starting it.
      if (started || closed || !agent || !local || !remote_section) return;
      started = true;
    }
    asio::co_spawn(ex, run(shared_from_this()), asio::detached);
  }

  // Waits for the next ICE state; Closed once the connection closed.
  asio::awaitable<IceState> next_ice_state() {
    // as_tuple delivers the closing of the channel as an error code; otherwise it would be thrown
    // through run() or watch_ice().
    auto [ec, s] = co_await ice_events.async_receive(asio::as_tuple(asio::use_awaitable));
    co_return ec ? IceState::Closed : s;
  }

  bool is_closed() const {
    std::lock_guard lk(mu);
    return closed;
  }

  static asio::awaitable<void> run(std::shared_ptr<Impl> self) {
    self->set_state(PeerState::Connecting);
    // Only Connected, Failed and Closed end this wait; other states, such as Checking, are passed
    // over.
    for (;;) {
      IceState s = co_await self->next_ice_state();
      if (s == IceState::Connected) break;
      if (s == IceState::Failed) {
        JVQ_DEBUG(kTarget, "WebRTC ICE failed");
        self->set_state(PeerState::Failed);
        co_return;
      }
      if (s == IceState::Closed) co_return;
    }
    std::shared_ptr<IceAgent> agent;
    DtlsOptions dopt;
    // Stays in force when the remote section gives a size of zero.
    std::uint64_t max_message = wr::kDefaultMaxMessageSize;
    {
      std::lock_guard lk(self->mu);
      agent = self->agent;
      dopt.role = self->role;
      dopt.remote_fingerprint = self->remote_section->fingerprint;
      if (self->remote_section->max_message_size)
        max_message = self->remote_section->max_message_size;
    }
    if (!agent) co_return;
    // ICE went on checking beside DTLS: its later states are watched from here on.
    asio::co_spawn(self->ex, watch_ice(self), asio::detached);
    // The remote fingerprint went into the options, so this step depends on the remote description
    // that maybe_start() insisted on.
    auto dtls = co_await DtlsConn::connect(agent, self->cert, dopt);
    if (!dtls) {
      JVQ_DEBUG(kTarget, "WebRTC DTLS failed: {}", dtls.error().message);
      self->set_state(PeerState::Failed);
      agent->close_now();
      co_return;
    }
    {
      std::lock_guard lk(self->mu);
      // The connection may have closed during the handshake. Once `dtls` is stored, shutdown() can
      // find and close it; if it is not stored, the close further down is the only one it gets.
      if (!self->closed) {
        self->dtls = *dtls;
        self->verified_fingerprint = dopt.remote_fingerprint;
      }
    }
    if (self->is_closed()) {
      co_await (*dtls)->close();
      co_return;
    }
    self->set_state(PeerState::Connected);

    chansctp::SctpAssociationConfig cfg;
    cfg.net_conn = *dtls;
    // Clamped before the cast to 32 bits: a peer that announces 4294967296 gets 4294967295, where
    // a bare cast would give 0.
    cfg.max_message_size =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(max_message, 0xffffffffu));
    cfg.name = self->config.name;
    auto association = co_await chansctp::start_client_association(cfg);
    if (!association) {
      JVQ_DEBUG(kTarget, "WebRTC SCTP association failed: {}", association.error().message());
      self->set_state(PeerState::Failed);
      co_await (*dtls)->close();
      co_return;
    }
    auto set = DataChannelSet::create(self->ex, *association, dopt.role);
    std::vector<Pending> pending;
    {
      std::lock_guard lk(self->mu);
      // Storing the association and testing `closed` under one lock settles who closes it:
      // shutdown() when it was stored, the branch below when not. Taking `pending` in the same
      // step means that a channel request lands either in this list or on the stored set, never in
      // between.
      if (!self->closed) {
        self->association = *association;
        self->channels = set;
        pending.swap(self->pending);
      }
    }
    if (self->is_closed() && !self->association) {
      co_await (*association)->close();
      co_return;
    }
    // Each open runs in its own coroutine, so a slow or failing one delays neither the others nor
    // the accept loop.
    for (auto& p : pending)
      asio::co_spawn(self->ex, open_channel(self, set, std::move(p)), asio::detached);
    // Also keeps `self` alive for as long as the association lasts. A null channel ends the loop.
    while (auto channel = co_await set->accept()) {
      std::function<void(std::shared_ptr<DataChannel>)> h;
      {
        std::lock_guard lk(self->mu);
        h = self->handlers.on_data_channel;
      }
      if (h) h(std::move(channel));
    }
    // The association ended under us: the peer closed (or the path broke for good).
    co_await shutdown(self);
  }

  // Ends everything once; the state becomes "closed".
  static asio::awaitable<void> shutdown(std::shared_ptr<Impl> self) {
    std::shared_ptr<IceAgent> agent;
    std::shared_ptr<chansctp::SctpAssociationHandle> association;
    std::shared_ptr<DtlsConn> dtls;
    {
      std::lock_guard lk(self->mu);
      // Only the first caller tears down. When close() ends the association, the accept loop ends
      // too and run() calls this again; that call returns here.
      if (self->closed) co_return;
      self->closed = true;
      agent = self->agent;
      association = self->association;
      dtls = self->dtls;
    }
    // The association was given the DTLS connection as its net_conn, so DTLS is closed directly
    // only when no association has been stored.
    if (association)
      co_await association->close();
    else if (dtls)
      co_await dtls->close();
    if (agent) agent->close_now();
    // Wakes whichever coroutine waits in next_ice_state() with Closed, so that it returns and lets
    // go of Impl.
    self->ice_events.close();
    self->set_state(PeerState::Closed);
  }

  static asio::awaitable<void> watch_ice(std::shared_ptr<Impl> self) {
    for (;;) {
      IceState s = co_await self->next_ice_state();
      switch (s) {
        case IceState::Closed:
          co_return;
        case IceState::Failed:
          // Lost consent or no pair left.
          self->set_state(PeerState::Failed);
          co_return;
        case IceState::Checking:
          // ICE had connected before this coroutine began, so checking again means that the path
          // was lost for now. A later Connected report brings the state back.
          self->set_state(PeerState::Disconnected);
          break;
        case IceState::Connected: {
          bool up;
          {
            std::lock_guard lk(self->mu);
            // ICE can report Connected while the DTLS handshake is still going on. The connection
            // must not count as connected before then; run() sets that state itself afterwards.
            up = self->dtls != nullptr;
          }
          if (up) self->set_state(PeerState::Connected);
          break;
        }
        case IceState::New:
          break;
      }
    }
  }

  static asio::awaitable<void> open_channel(std::shared_ptr<Impl> self,
                                            std::shared_ptr<DataChannelSet> set, Pending p) {
    // Copied first, because the options are moved into open() and the warning still needs the
    // label.
    auto label = p.first.label;
    auto ch = co_await set->open(std::move(p.first));
    if (!ch) {
      JVQ_WARN(kTarget, "WebRTC data channel {} did not open: {}", label, ch.error().message);
      co_return;
    }
    // on_open is called only for a channel that opened on a connection still in use; a failed open
    // is logged and the callback is dropped.
    if (p.second && !self->is_closed()) p.second(*ch);
  }
};

Result<std::shared_ptr<PeerConnection>> PeerConnection::create(asio::any_io_executor ex,
                                                               PeerConnectionConfig config,
                                                               Handlers handlers) {
  // Each connection makes its own certificate, before any description is written, since offer and
  // answer both carry its fingerprint.
  auto cert = DtlsCertificate::generate();
  if (!cert) return std::unexpected(cert.error());
  auto impl = std::make_shared<Impl>(ex, std::move(config), std::move(handlers), std::move(*cert));
  return std::shared_ptr<PeerConnection>(new PeerConnection(std::move(impl)));
}

PeerConnection::~PeerConnection() {
  // The connection's tasks hold the state; closing ends them. Nobody hears of it.
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed) return;
    // With the handlers cleared, the Closed state set by shutdown() finds no callback to post.
    impl_->handlers = {};
  }
  asio::co_spawn(impl_->ex, Impl::shutdown(impl_), asio::detached);
}

void PeerConnection::create_data_channel(
    DataChannelOptions options, std::function<void(std::shared_ptr<DataChannel>)> on_open) {
  std::shared_ptr<DataChannelSet> set;
  {
    std::lock_guard lk(impl_->mu);
    // On a closed connection the request is dropped and on_open is never called.
    if (impl_->closed) return;
    // Reading the set and queueing happen under the same lock that run() holds when it stores the
    // set and takes the queue, so a request cannot miss both.
    set = impl_->channels;
    if (!set) {
      impl_->pending.emplace_back(std::move(options), std::move(on_open));
      return;
    }
  }
  asio::co_spawn(impl_->ex,
                 Impl::open_channel(impl_, set, {std::move(options), std::move(on_open)}),
                 asio::detached);
}

Result<wr::SessionDescription> PeerConnection::create_offer() {
  // The offering side controls ICE. Success means that the agent exists, which the lines below
  // rely on.
  if (auto a = impl_->ensure_agent(true); !a) return std::unexpected(a.error());
  std::lock_guard lk(impl_->mu);
  wr::DataSection s;
  s.ice_ufrag = impl_->agent->local_ufrag();
  s.ice_pwd = impl_->agent->local_pwd();
  s.fingerprint = impl_->cert.fingerprint();
  // Leaves the DTLS role to the answerer; our own role is settled when its answer arrives.
  s.setup = wr::DtlsSetup::ActPass;
  s.max_message_size = wr::kLocalMaxMessageSize;
  return wr::SessionDescription{wr::SdpType::Offer,
                                wr::write_sdp(wr::data_channel_sdp(s, impl_->session_id))};
}

Result<wr::SessionDescription> PeerConnection::create_answer() {
  std::lock_guard lk(impl_->mu);
  // The remote section is stored together with the remote description, so this test covers its use
  // below as well.
  if (!impl_->remote || impl_->remote->type != wr::SdpType::Offer || !impl_->agent)
    return fail(ErrorKind::InvalidInput, "WebRTC answer needs a remote offer");
  wr::DataSection s;
  s.ice_ufrag = impl_->agent->local_ufrag();
  s.ice_pwd = impl_->agent->local_pwd();
  s.fingerprint = impl_->cert.fingerprint();
  // Announces the role that set_remote_description() chose. For an offer with "actpass" we become
  // the client and answer "active"; the offerer reads that and becomes the server.
  s.setup = impl_->role == DtlsRole::Client ? wr::DtlsSetup::Active : wr::DtlsSetup::Passive;
  s.mid = impl_->remote_section->mid;
  s.max_message_size = wr::kLocalMaxMessageSize;
  return wr::SessionDescription{wr::SdpType::Answer,
                                wr::write_sdp(wr::data_channel_sdp(s, impl_->session_id))};
}

Result<void> PeerConnection::set_local_description(wr::SessionDescription d) {
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed) return fail(ErrorKind::Io, "WebRTC peer connection is closed");
    // The agent is made by create_offer() or by a remote offer, so one of them has to come first.
    if (!impl_->agent)
      return fail(ErrorKind::InvalidInput, "WebRTC local description before offer or answer");
    impl_->local = std::move(d);
  }
  impl_->maybe_start();
  return {};
}

Result<void> PeerConnection::set_remote_description(wr::SessionDescription d) {
  if (d.type != wr::SdpType::Offer && d.type != wr::SdpType::Answer &&
      d.type != wr::SdpType::Pranswer)
    return fail(ErrorKind::InvalidInput, "WebRTC remote description of type " +
                                             std::string(wr::sdp_type_text(d.type)) +
                                             " is not supported");
  // Everything is parsed before any state changes, so a malformed description leaves the
  // connection as it was.
  auto sdp = wr::parse_sdp(d.sdp);
  if (!sdp) return std::unexpected(sdp.error());
  auto section = wr::read_data_section(*sdp);
  if (!section) return std::unexpected(section.error());
  const bool offer = d.type == wr::SdpType::Offer;
  if (offer) {
    // Answering makes us the controlled side. An answer creates no agent, so it is refused below
    // unless an offer of ours made one.
    if (auto a = impl_->ensure_agent(false); !a) return std::unexpected(a.error());
  }
  std::shared_ptr<IceAgent> agent;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed) return fail(ErrorKind::Io, "WebRTC peer connection is closed");
    if (!impl_->agent) return fail(ErrorKind::InvalidInput, "WebRTC answer without a local offer");
    // The offer's "actpass" or "passive" makes the answerer the DTLS client; "active" in
    // an offer or an answer makes the other side the server.
    impl_->role = section->setup == wr::DtlsSetup::Active ? DtlsRole::Server : DtlsRole::Client;
    impl_->remote = std::move(d);
    impl_->remote_section = *section;
    agent = impl_->agent;
  }
  // The credentials go in before the candidates, and the run starts only after both.
  if (auto c = agent->set_remote_credentials(section->ice_ufrag, section->ice_pwd); !c) return c;
  for (const auto& c : section->candidates)
    if (auto r = agent->add_remote_candidate(c); !r)
      JVQ_DEBUG(kTarget, "WebRTC remote SDP candidate skipped: {}", c);
  // An end-of-candidates mark counts only beside candidates: endpoint texts travel without
  // their candidate lines, which then trickle after it.
  if (section->end_of_candidates && !section->candidates.empty()) agent->remote_gathering_done();
  // Called without the lock, which maybe_start() takes itself; std::mutex cannot be locked twice
  // by one thread.
  impl_->maybe_start();
  return {};
}

Result<void> PeerConnection::add_ice_candidate(const IceCandidateInit& c) {
  std::shared_ptr<IceAgent> agent;
  bool first_dropped = false;
  {
    std::lock_guard lk(impl_->mu);
    if (impl_->closed) return fail(ErrorKind::Io, "WebRTC peer connection is closed");
    if (!impl_->agent || !impl_->remote_section)
      return fail(ErrorKind::InvalidInput, "WebRTC remote description is not set");
    // A fragment that is missing or empty is let through; only one that names a different session
    // is refused.
    if (c.username_fragment && !c.username_fragment->empty() &&
        *c.username_fragment != impl_->remote_section->ice_ufrag)
      return fail(ErrorKind::InvalidInput, "WebRTC ICE candidate of another session");
    if (!c.candidate.empty()) {
      // With a limit of M, candidate M raises the count to M and passes, the next raises it to M +
      // 1 and logs the warning, and later ones stop here in silence. Dropped candidates still
      // return success, so the caller does not treat them as errors. Empty candidates are not
      // counted.
      if (impl_->remote_candidates > kMaxRemoteCandidates) return {};
      first_dropped = ++impl_->remote_candidates > kMaxRemoteCandidates;
    }
    agent = impl_->agent;
  }
  if (first_dropped) {
    JVQ_WARN(kTarget, "WebRTC peer sent more than {} ICE candidates; the rest are dropped",
             kMaxRemoteCandidates);
    return {};
  }
  return agent->add_remote_candidate(c.candidate);
}

std::optional<wr::SessionDescription> PeerConnection::local_description() const {
  std::lock_guard lk(impl_->mu);
  return impl_->local;
}
std::optional<wr::SessionDescription> PeerConnection::remote_description() const {
  std::lock_guard lk(impl_->mu);
  return impl_->remote;
}
std::optional<IceCandidatePair> PeerConnection::selected_pair() const {
  std::shared_ptr<IceAgent> agent;
  {
    std::lock_guard lk(impl_->mu);
    // The pointer is copied so that the agent is asked without our lock held.
    agent = impl_->agent;
  }
  return agent ? agent->selected_pair() : std::nullopt;
}
PeerState PeerConnection::state() const {
  std::lock_guard lk(impl_->mu);
  return impl_->state;
}
// Takes no lock and can return a reference, as the certificate does not change after construction.
const std::string& PeerConnection::local_fingerprint() const { return impl_->cert.fingerprint(); }
std::optional<std::string> PeerConnection::verified_remote_fingerprint() const {
  std::lock_guard lk(impl_->mu);
  // Stays empty until the DTLS connection is up, even when the remote description has already
  // named a fingerprint.
  return impl_->verified_fingerprint;
}

void PeerConnection::ignore_local_candidates() {
  std::lock_guard lk(impl_->mu);
  impl_->handlers.on_local_candidate = nullptr;
}

asio::awaitable<Result<void>> PeerConnection::close() {
  // If a shutdown has already begun elsewhere, this returns at once and does not wait for it to
  // finish.
  co_await Impl::shutdown(impl_);
  co_return Result<void>{};
}

}  // namespace jvq_webrtc

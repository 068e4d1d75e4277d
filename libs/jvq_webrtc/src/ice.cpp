/*
 * Runs ICE over libnice and offers it to Boost.Asio coroutines. Calls that configure an agent hop
 * to a shared GLib thread through IceLoop, while send() calls libnice straight from the caller's
 * thread. libnice's signals arrive on the GLib thread and go through State, which passes
 * candidates and state changes to the callbacks and queues datagrams on a channel that recv()
 * awaits. create() must succeed before anything else here can use the loop, and close_now(), which
 * the destructor also runs, first silences the callbacks and then tears the agent down on the GLib
 * thread.
 */
#include "jvq_webrtc/ice.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <glib.h>
#include <nice/agent.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace jvq_webrtc {

namespace asio = boost::asio;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Datagrams queued for a reader that is behind; more are dropped, as the network would.
constexpr std::size_t kIncomingQueue = 1024;
// Receive buffer of the selected path's socket: the kernel's default (about 208 KiB) drops
// much of a burst of the association's in-flight data on loopback and fast links. The
// kernel caps it at net.core.rmem_max.
constexpr int kSocketReceiveBuffer = 4 << 20;

// libnice and the GLib it runs on are opened with the first agent, not linked: a program
// that never makes a WebRTC connection loads neither, nor runs their start-up.
#define JVQ_NICE_FUNCTIONS(X)                                                                     \
  X(g_free)                                                                                       \
  X(g_main_context_new) X(g_main_context_is_owner) X(g_main_context_invoke_full) X(               \
      g_main_context_push_thread_default) X(g_main_loop_new) X(g_main_loop_run) X(g_object_set)   \
      X(g_object_ref) X(g_object_unref) X(g_signal_connect_data)                                  \
          X(g_signal_handlers_disconnect_matched) X(g_slist_append) X(g_slist_free_full) X(       \
              nice_address_init) X(nice_address_set_from_string) X(nice_agent_add_local_address)  \
              X(nice_agent_add_stream) X(nice_agent_attach_recv) X(nice_agent_gather_candidates)  \
                  X(nice_agent_generate_local_candidate_sdp) X(nice_agent_get_local_credentials)  \
                      X(nice_agent_new_full) X(nice_agent_parse_remote_candidate_sdp)             \
                          X(nice_agent_peer_candidate_gathering_done) X(nice_agent_remove_stream) \
                              X(nice_agent_send) X(nice_agent_set_relay_info)                     \
                                  X(nice_agent_set_remote_candidates)                             \
                                      X(nice_agent_set_remote_credentials)                        \
                                          X(nice_agent_set_stream_name) X(nice_candidate_free)    \
                                              X(nice_component_state_to_string)                   \
                                                  X(nice_agent_get_selected_socket)               \
                                                      X(g_socket_get_fd)

// One function pointer per listed name, typed from the library's own header, so a call through it
// is checked like a direct one. The name must be written `::name`, since the member hides the
// global function. A new libnice or GLib call needs its name in the list above first.
struct NiceLib {
#define JVQ_NICE_MEMBER(name) decltype(&::name) name = nullptr;
  JVQ_NICE_FUNCTIONS(JVQ_NICE_MEMBER)
#undef JVQ_NICE_MEMBER
};

// The library's soname (libnice 0.1.x); its own dependencies bring GLib.
constexpr const char* kNiceLibrary = "libnice.so.10";

// Either `lib` is set and `error` is empty, or `lib` is null and `error` says why; a partly filled
// table is not handed out.
struct NiceLoad {
  const NiceLib* lib = nullptr;
  std::string error;
};

// The function-local static makes the first caller do the load while concurrent callers wait for
// it. The outcome is kept either way, so a failed load is not tried again in this process.
const NiceLoad& nice_load() {
  static const NiceLoad loaded = [] {
    NiceLoad out;
    // RTLD_LOCAL keeps the library's symbols out of the global scope. Lookups through the handle
    // also search its dependencies, which is how the g_* names are found without opening GLib
    // separately.
    void* h = dlopen(kNiceLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      const char* why = dlerror();
      out.error = std::string("WebRTC ICE library unavailable: ") + (why ? why : kNiceLibrary);
      return out;
    }
    auto* lib = new NiceLib;  // lives as long as the process, as the library does
#define JVQ_NICE_LOAD(name)                                           \
  lib->name = reinterpret_cast<decltype(lib->name)>(dlsym(h, #name)); \
  if (!lib->name && out.error.empty()) out.error = "WebRTC ICE library unavailable: no " #name;
    // Tries each name in turn; the error keeps the first one missing, and one missing name is
    // enough to refuse the whole library.
    JVQ_NICE_FUNCTIONS(JVQ_NICE_LOAD)
#undef JVQ_NICE_LOAD
    if (out.error.empty()) out.lib = lib;
    return out;
  }();
  return loaded;
}

// Only called once nice_load() succeeded.
const NiceLib& nice() { return *nice_load().lib; }

// The one GLib main loop every agent runs on, on a thread of its own that lives as long
// as the process.
class IceLoop {
 public:
  // Null when libnice could not be opened.
  static IceLoop* find() {
    // Built once and not deleted, so the detached thread's `this` stays valid until the process
    // ends.
    static IceLoop* loop = nice_load().lib ? new IceLoop() : nullptr;
    return loop;
  }
  // Needs a successful find() beforehand, since it dereferences the result unchecked. Holding an
  // IceAgent is proof of that: create() fails before making one when the library is unavailable.
  static IceLoop& get() { return *find(); }
  GMainContext* context() const { return ctx_; }

  // Runs `f` on the loop thread and returns its result (at once when already there).
  template <class F>
  auto run(F f) -> decltype(f()) {
    // Queueing to ourselves and then waiting would deadlock, so a call made from a callback runs
    // in place.
    if (nice().g_main_context_is_owner(ctx_)) return f();
    // The task can stay on this stack and be captured by reference because get() blocks until it
    // has run; an exception thrown by `f` is rethrown here. The caller must not hold a lock that a
    // callback takes, or the two threads wait for each other.
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto done = task.get_future();
    post([&task] { task(); });
    return done.get();
  }

  // Does not wait when called from another thread. On the loop thread GLib calls the function
  // directly, so `f` may have run before post() returns. The function is moved to the heap because
  // it must outlive this call, and GLib's destroy notify deletes it, along with its captures.
  void post(std::function<void()> f) {
    auto* heap = new std::function<void()>(std::move(f));
    nice().g_main_context_invoke_full(
        ctx_, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          // One run per post: any other value would have GLib call it again.
          return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

 private:
  // `ctx_` is declared before `loop_` and so is initialised first, which the second initialiser
  // relies on. Work posted before the thread reaches its loop waits in the context.
  IceLoop() : ctx_(nice().g_main_context_new()), loop_(nice().g_main_loop_new(ctx_, FALSE)) {
    std::thread([this] {
      pthread_setname_np(pthread_self(), "webrtc-ice");
      // Makes this context the default for GLib sources that code on this thread creates without
      // naming one.
      nice().g_main_context_push_thread_default(ctx_);
      nice().g_main_loop_run(loop_);
    }).detach();
  }
  GMainContext* ctx_;
  GMainLoop* loop_;
};

std::string type_name(NiceCandidateType t) {
  switch (t) {
    case NICE_CANDIDATE_TYPE_HOST:
      return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED:
      return "relay";
  }
  // Reached only by a value outside the enumerators above.
  return "host";
}

// libnice writes candidates as SDP attributes ("a=candidate:..."); the line without "a=".
std::string candidate_line(NiceAgent* agent, NiceCandidate* c) {
  gchar* sdp = nice().nice_agent_generate_local_candidate_sdp(agent, c);
  // Empty means no usable line, and on_new_candidate() then reports nothing.
  if (!sdp) return {};
  std::string line(sdp);
  nice().g_free(sdp);
  if (line.starts_with("a=")) line.erase(0, 2);
  return line;
}

// Parses without any name lookup, so it doubles as the test for "is already an address". Brackets
// around an IPv6 literal are accepted: "[::1]" is read as "::1". The family is set only once the
// text has parsed, and the port stays zero.
std::optional<sockaddr_storage> numeric_address(const std::string& text) {
  std::string host = text;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  sockaddr_storage ss{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    return ss;
  }
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    return ss;
  }
  return std::nullopt;
}

// Gives an empty string for a family other than IPv4 and IPv6, as the buffer starts zeroed;
// callers use that to skip the address.
std::string address_text(const sockaddr* sa) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

// Resolves a host name or address to the text of its first address.
std::optional<std::string> resolve(const std::string& host) {
  std::string h = host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // Literals return here, without brackets and without a lookup.
  if (numeric_address(h)) return h;
  addrinfo hints{};
  // One socket type keeps getaddrinfo from listing each address once per type. The family is left
  // open, so the first result may be IPv4 or IPv6. The lookup blocks the calling thread.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(h.c_str(), nullptr, &hints, &res) != 0 || !res) return std::nullopt;
  std::string out = address_text(res->ai_addr);
  freeaddrinfo(res);
  if (out.empty()) return std::nullopt;
  return out;
}

// Folds libnice's component states into ours. CONNECTED followed by READY gives Connected twice,
// and set_state() drops the second. Whatever falls to the default becomes New, which
// on_component_state() does not report.
IceState map_state(guint s) {
  switch (s) {
    case NICE_COMPONENT_STATE_GATHERING:
    case NICE_COMPONENT_STATE_CONNECTING:
      return IceState::Checking;
    case NICE_COMPONENT_STATE_CONNECTED:
    case NICE_COMPONENT_STATE_READY:
      return IceState::Connected;
    case NICE_COMPONENT_STATE_FAILED:
      return IceState::Failed;
    default:
      return IceState::New;
  }
}

}  // namespace

bool host_address_admitted(const std::string& address) {
  auto ss = numeric_address(address);
  if (!ss) return false;
  if (ss->ss_family == AF_INET) return true;
  const auto* b = reinterpret_cast<const sockaddr_in6*>(&*ss)->sin6_addr.s6_addr;
  // Refuses fe80::/10, whose prefix ends two bits into the second byte, hence the mask. For
  // febf::1, 0xbf & 0xc0 is 0x80, so it is refused; for fec0::1, 0xc0 & 0xc0 is 0xc0, so it is
  // admitted. Loopback passes this test, and host_addresses() filters it out itself.
  return !(b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
}

// The addresses to gather on when the caller names none: no loopback, no link-local, no
// duplicates. An empty result also stands for a failed getifaddrs().
std::vector<std::string> host_addresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface without an address is listed with a null ifa_addr, and other entries carry
    // link-layer addresses.
    if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6))
      continue;
    std::string a = address_text(i->ifa_addr);
    if (a.empty() || a == "127.0.0.1" || a == "::1" || a.starts_with("127.")) continue;
    if (host_address_admitted(a) && std::find(out.begin(), out.end(), a) == out.end())
      out.push_back(a);
  }
  freeifaddrs(list);
  return out;
}

// Adds to `options` rather than replacing it: a STUN address already there is kept, and relays are
// appended. A URL that cannot be used is skipped without failing the rest. Host names are resolved
// here, so the call may block on DNS.
void apply_ice_servers(const std::vector<jvq_common::webrtc::IceServer>& servers,
                       IceOptions& options) {
  for (const auto& server : servers)
    for (const auto& url : server.urls) {
      // "scheme:host:port", the host possibly a bracketed IPv6 literal.
      auto colon = url.find(':');
      // The last colon sets off the port, since an IPv6 host has colons of its own. In
      // "stun:[::1]:3478" the colons used are at 4 and 10, so the host is the 5 characters "[::1]"
      // and the port 3478. With a single colon there is no port, and the URL is skipped.
      auto last = url.rfind(':');
      if (colon == std::string::npos || last == colon) continue;
      std::string scheme = url.substr(0, colon);
      std::string host = url.substr(colon + 1, last - colon - 1);
      int port = std::atoi(url.c_str() + last + 1);
      // atoi gives 0 for text that does not start with a number, so this also drops a malformed
      // port.
      if (port <= 0 || port > 65535) continue;
      auto address = resolve(host);
      if (!address) {
        JVQ_DEBUG(kTarget, "ICE server {} does not resolve", host);
        continue;
      }
      if (scheme == "stun") {
        // Options hold one STUN server, so the first that resolves wins; relays are all kept.
        if (options.stun_address.empty()) {
          options.stun_address = *address;
          options.stun_port = static_cast<std::uint16_t>(port);
        }
      } else if (scheme == "turn") {
        options.relays.push_back({*address, static_cast<std::uint16_t>(port), server.username,
                                  server.credential, false});
      }
      // "stuns:" and "turns:" need TLS to the server, which libnice's UDP agent lacks.
    }
}

// Datagrams for the reader. Only the agent and its readers own it: the loop thread may
// hold the state below after the agent is gone, and nothing there may outlive the
// caller's executor.
struct IceAgent::Incoming {
  // The concurrent kind of channel, because the ICE thread sends into it while a reader waits on
  // the caller's executor.
  asio::experimental::concurrent_channel<void(boost::system::error_code, Bytes)> channel;
  explicit Incoming(asio::any_io_executor ex) : channel(ex, kIncomingQueue) {}
};

// What the GLib thread and the agent's users share. The signals carry a plain pointer to it, so
// close_now() has to keep it alive until they are disconnected. Where both locks are needed,
// `callback_mu` is taken before `mu`.
struct IceAgent::State {
  NiceAgent* agent = nullptr;
  guint stream = 0;
  std::string ufrag, pwd;
  mutable std::mutex mu;
  // Held while a callback runs: once close_now() has it, no callback runs any more.
  // Recursive, since a callback may drop the last hold on its agent.
  std::recursive_mutex callback_mu;
  Callbacks callbacks;
  bool closed = false;
  IceState state = IceState::New;
  std::optional<IceCandidatePair> pair;
  std::shared_ptr<Incoming> incoming;  // null once closed

  // On the loop thread, where the agent is released, so it stays valid until the caller
  // returns to the loop. Our lock is never held across a libnice call: libnice may emit
  // signals, whose handlers take it, from inside the call.
  NiceAgent* live_agent() const {
    std::lock_guard lk(mu);
    return closed ? nullptr : agent;
  }

  // Reports a change once and treats Failed as final. `mu` is released before the callback runs,
  // so the callback may itself ask for the agent's state; `callback_mu` stays held, which is what
  // close_now() waits on.
  void set_state(IceState s) {
    std::lock_guard held(callback_mu);
    {
      std::lock_guard lk(mu);
      if (closed || state == s || state == IceState::Failed) return;
      state = s;
    }
    if (callbacks.on_state) callbacks.on_state(s);
  }
  // A line is one local candidate, nullopt the end of gathering. `ufrag` is read without `mu`
  // because create() fills it before gathering starts.
  void candidate(std::optional<std::string> line) {
    std::lock_guard held(callback_mu);
    {
      std::lock_guard lk(mu);
      if (closed) return;
    }
    if (callbacks.on_candidate) callbacks.on_candidate(std::move(line), ufrag);
  }
};

namespace {

void on_new_candidate(NiceAgent* agent, NiceCandidate* c, gpointer data) {
  auto* s = static_cast<IceAgent::State*>(data);
  // The stream is created with one component, numbered 1; the other handlers check for the same
  // number.
  if (c->component_id != 1) return;
  auto line = candidate_line(agent, c);
  if (!line.empty()) s->candidate(std::move(line));
}

void on_gathering_done(NiceAgent*, guint, gpointer data) {
  static_cast<IceAgent::State*>(data)->candidate(std::nullopt);
}

void on_component_state(NiceAgent*, guint, guint component, guint state, gpointer data) {
  if (component != 1) return;
  auto* s = static_cast<IceAgent::State*>(data);
  JVQ_DEBUG(kTarget, "ICE component state: {}",
            nice().nice_component_state_to_string(static_cast<NiceComponentState>(state)));
  auto mapped = map_state(state);
  // New is not passed on, so a reported state does not fall back to it.
  if (mapped != IceState::New) s->set_state(mapped);
}

void on_selected_pair(NiceAgent* agent, guint stream, guint component, NiceCandidate* l,
                      NiceCandidate* r, gpointer data) {
  if (component != 1) return;
  auto* s = static_cast<IceAgent::State*>(data);
  // This call hands over a reference, released below. The larger buffer is only a help: if
  // setsockopt fails, the connection goes on with the buffer it has.
  if (GSocket* socket = nice().nice_agent_get_selected_socket(agent, stream, component)) {
    const int fd = nice().g_socket_get_fd(socket);
    if (fd >= 0)
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketReceiveBuffer, sizeof kSocketReceiveBuffer);
    nice().g_object_unref(socket);
  }
  // The texts are made before `mu` is taken, because making them calls libnice. A later switch of
  // path overwrites the pair.
  IceCandidatePair p{candidate_line(agent, l), candidate_line(agent, r), type_name(l->type),
                     type_name(r->type)};
  std::lock_guard lk(s->mu);
  s->pair = std::move(p);
}

// Runs on the GLib thread. The bytes are copied because `buf` belongs to libnice and is valid only
// during this call. `incoming` is checked and used under `mu`, the lock close_now() holds when it
// clears it.
void on_receive(NiceAgent*, guint, guint, guint len, gchar* buf, gpointer data) {
  auto* s = static_cast<IceAgent::State*>(data);
  const auto* p = reinterpret_cast<const std::uint8_t*>(buf);
  // A full queue drops the datagram; DTLS and SCTP recover as from a loss.
  std::lock_guard lk(s->mu);
  if (s->incoming) s->incoming->channel.try_send(boost::system::error_code{}, Bytes(p, p + len));
}

}  // namespace

// Returns once gathering has started, not when it is complete. Callbacks run on the GLib thread
// and may come before this function returns, so they must not count on the caller having its agent
// yet.
Result<std::shared_ptr<IceAgent>> IceAgent::create(asio::any_io_executor ex, IceOptions options,
                                                   Callbacks callbacks) {
  IceLoop* found = IceLoop::find();
  if (!found) return fail(nice_load().error);
  auto& loop = *found;
  const NiceLib& n = nice();
  auto s = std::make_shared<State>();
  auto in = std::make_shared<Incoming>(ex);
  s->callbacks = std::move(callbacks);
  s->incoming = in;
  if (options.host_addresses.empty()) options.host_addresses = host_addresses();
  // run() waits for the result, so capturing the locals by reference is sound. An empty string
  // means success.
  std::string error = loop.run([&]() -> std::string {
    // Trickle lets checks start while candidates still arrive; the agent then needs
    // remote_gathering_done() before it can conclude that an unreachable peer has failed. Consent
    // freshness keeps checking that the peer still answers on the chosen path.
    auto flags = static_cast<NiceAgentOption>(NICE_AGENT_OPTION_ICE_TRICKLE |
                                              NICE_AGENT_OPTION_CONSENT_FRESHNESS);
    NiceAgent* agent = n.nice_agent_new_full(loop.context(), NICE_COMPATIBILITY_RFC5245, flags);
    if (!agent) return "WebRTC ICE agent could not be created";
    n.g_object_set(agent, "controlling-mode", options.controlling ? TRUE : FALSE, "upnp", FALSE,
                   "ice-tcp", FALSE, nullptr);
    if (options.relay_only) n.g_object_set(agent, "force-relay", TRUE, nullptr);
    // With relay_only set, server-reflexive candidates would be of no use, so the STUN server is
    // left out.
    if (!options.stun_address.empty() && !options.relay_only)
      n.g_object_set(agent, "stun-server", options.stun_address.c_str(), "stun-server-port",
                     static_cast<guint>(options.stun_port), nullptr);
    // Once an address is added, libnice gathers on the added ones instead of listing the
    // interfaces itself. Text that is not a numeric address is skipped.
    for (const auto& a : options.host_addresses) {
      if (!host_address_admitted(a) && a != "127.0.0.1" && a != "::1") continue;
      NiceAddress addr;
      n.nice_address_init(&addr);
      if (n.nice_address_set_from_string(&addr, a.c_str()))
        n.nice_agent_add_local_address(agent, &addr);
    }
    guint stream = n.nice_agent_add_stream(agent, 1);
    if (stream == 0) {
      // `s->agent` is not set yet, so close_now() would not release this agent; failures before
      // that assignment have to unref it here.
      n.g_object_unref(agent);
      return "WebRTC ICE stream could not be added";
    }
    n.nice_agent_set_stream_name(agent, stream, "application");
    for (const auto& r : options.relays)
      n.nice_agent_set_relay_info(agent, stream, 1, r.address.c_str(), r.port, r.username.c_str(),
                                  r.credential.c_str(),
                                  r.tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP);
    // The handlers get `s` as plain data with no hold on it; close_now() later finds them by that
    // same pointer.
    auto connect = [&](const char* signal, GCallback handler) {
      n.g_signal_connect_data(agent, signal, handler, s.get(), nullptr,
                              static_cast<GConnectFlags>(0));
    };
    connect("new-candidate-full", G_CALLBACK(on_new_candidate));
    connect("candidate-gathering-done", G_CALLBACK(on_gathering_done));
    connect("component-state-changed", G_CALLBACK(on_component_state));
    connect("new-selected-pair-full", G_CALLBACK(on_selected_pair));
    // Handlers and receiver are attached before gathering starts, so the first candidate or
    // datagram cannot slip past them.
    n.nice_agent_attach_recv(agent, stream, 1, loop.context(), on_receive, s.get());
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    if (!n.nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd)) {
      n.g_object_unref(agent);
      return "WebRTC ICE credentials unavailable";
    }
    // Copied because libnice allocated both strings for us to free. They must be set before
    // gathering, since each candidate is reported together with the ufrag.
    s->ufrag = ufrag;
    s->pwd = pwd;
    n.g_free(ufrag);
    n.g_free(pwd);
    // From here close_now() owns the release, which is why the failure below does not unref.
    s->agent = agent;
    s->stream = stream;
    if (!n.nice_agent_gather_candidates(agent, stream))
      return "WebRTC ICE gathering failed to start";
    return {};
  });
  // Wrapped even after an error, so that close_now() does the cleanup: it closes the channel and,
  // if `s->agent` was set, releases the agent.
  auto agent = std::shared_ptr<IceAgent>(new IceAgent(s, in));
  if (!error.empty()) {
    agent->close_now();
    return fail(error);
  }
  return agent;
}

IceAgent::~IceAgent() { close_now(); }

// These two need no lock: create() writes the strings before handing out the agent, and nothing
// changes them later.
const std::string& IceAgent::local_ufrag() const { return s_->ufrag; }
const std::string& IceAgent::local_pwd() const { return s_->pwd; }

// Blocks until the GLib thread has answered. A closed agent gives the same InvalidInput as
// credentials libnice rejects.
Result<void> IceAgent::set_remote_credentials(const std::string& ufrag, const std::string& pwd) {
  auto s = s_;
  bool ok = IceLoop::get().run([&] {
    NiceAgent* agent = s->live_agent();
    return agent &&
           nice().nice_agent_set_remote_credentials(agent, s->stream, ufrag.c_str(), pwd.c_str());
  });
  if (!ok) return fail(ErrorKind::InvalidInput, "WebRTC ICE remote credentials refused");
  return {};
}

// Takes the line with or without "a=", which is put back for libnice's parser. An empty line is
// the peer's end-of-candidates mark.
Result<void> IceAgent::add_remote_candidate(const std::string& line) {
  if (line.empty()) {
    remote_gathering_done();
    return {};
  }
  std::string sdp = line.starts_with("a=") ? line : "a=" + line;
  auto s = s_;
  // The lambda's result encodes the outcome: -2 for a closed agent, -1 for a line that does not
  // parse, otherwise what libnice returned. A candidate for another component gives 0 and counts
  // as success, being ignored rather than refused.
  int added = IceLoop::get().run([&] {
    const NiceLib& n = nice();
    NiceAgent* agent = s->live_agent();
    if (!agent) return -2;
    NiceCandidate* c = n.nice_agent_parse_remote_candidate_sdp(agent, s->stream, sdp.c_str());
    if (!c) return -1;
    if (c->component_id != 1) {
      n.nice_candidate_free(c);
      return 0;
    }
    GSList* list = n.g_slist_append(nullptr, c);
    int added = n.nice_agent_set_remote_candidates(agent, s->stream, 1, list);
    // Frees the list and our parsed candidate in one go; the agent keeps its own copy.
    n.g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(n.nice_candidate_free));
    return added;
  });
  if (added == -2) return fail(ErrorKind::Io, "WebRTC ICE agent is closed");
  if (added < 0) return fail(ErrorKind::InvalidInput, "WebRTC ICE candidate not understood");
  return {};
}

// Returns without waiting for the GLib thread. The lambda holds `s`, so the state outlives an
// agent dropped meanwhile, and live_agent() then turns the call into nothing.
void IceAgent::remote_gathering_done() {
  auto s = s_;
  IceLoop::get().post([s] {
    if (NiceAgent* agent = s->live_agent())
      nice().nice_agent_peer_candidate_gathering_done(agent, s->stream);
  });
}

// Closed takes precedence over the last ICE state, which stays stored underneath and is not
// reported through on_state.
IceState IceAgent::state() const {
  std::lock_guard lk(s_->mu);
  return s_->closed ? IceState::Closed : s_->state;
}

// Empty until a pair is chosen. Closing does not clear it, so the last path can still be read
// afterwards.
std::optional<IceCandidatePair> IceAgent::selected_pair() const {
  std::lock_guard lk(s_->mu);
  return s_->pair;
}

asio::awaitable<Result<std::size_t>> IceAgent::recv(std::span<std::uint8_t> buf) {
  // The coroutine keeps its own hold on the channel, so a pending read does not touch the agent's
  // members after it resumes.
  auto in = in_;
  auto [ec, datagram] = co_await in->channel.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(ErrorKind::Io, "WebRTC ICE connection closed");
  // One call takes one datagram, and what does not fit is lost: a 1200-byte datagram read into 100
  // bytes gives 100, and the next call starts with the next datagram.
  std::size_t n = std::min(buf.size(), datagram.size());
  std::memcpy(buf.data(), datagram.data(), n);
  co_return n;
}

// Success means the datagram was handed to libnice, not that it left the host; the only error is a
// closed agent. There is no suspension inside, so `datagram` is used up before the caller goes on.
asio::awaitable<Result<void>> IceAgent::send(std::span<const std::uint8_t> datagram) {
  const NiceLib& n = nice();
  NiceAgent* agent = nullptr;
  guint stream = 0;
  {
    std::lock_guard lk(s_->mu);
    if (s_->closed || !s_->agent) co_return fail(ErrorKind::Io, "WebRTC ICE connection closed");
    // The extra reference, taken under `mu`, keeps the agent alive if close_now() runs on another
    // thread once the lock is released. The lock cannot be held across the send, because a signal
    // emitted from it would need `mu` too.
    agent = static_cast<NiceAgent*>(
        (n.g_object_ref)(s_->agent));  // parenthesised: GLib defines a macro of the name
    stream = s_->stream;
  }
  // No path yet or a full socket: the datagram is lost, as on the network; the layers
  // above retransmit.
  n.nice_agent_send(agent, stream, 1, static_cast<guint>(datagram.size()),
                    reinterpret_cast<const gchar*>(datagram.data()));
  n.g_object_unref(agent);
  co_return Result<void>{};
}

asio::awaitable<void> IceAgent::close() {
  close_now();
  co_return;
}

// May be called repeatedly and from any thread; the first call does the work and later ones return
// at `closed`. The libnice teardown is posted, so it may still be ahead when this returns.
void IceAgent::close_now() noexcept {
  auto s = s_;
  NiceAgent* agent = nullptr;
  // Declared outside the locked block so that the callbacks and whatever they captured are
  // destroyed after both locks are released.
  Callbacks dropped;
  {
    // Waits for a callback that is running; none runs after this.
    std::lock_guard held(s->callback_mu);
    std::lock_guard lk(s->mu);
    if (s->closed) return;
    s->closed = true;
    agent = s->agent;
    s->agent = nullptr;
    dropped = std::move(s->callbacks);
    s->callbacks = {};
    s->incoming.reset();
  }
  // Wakes a pending recv() with an error.
  in_->channel.close();
  // Null when create() failed before it stored an agent.
  if (!agent) return;
  // The agent's signals name `s`; they are cut on the loop thread before `s` may go.
  IceLoop::get().post([s, agent] {
    const NiceLib& n = nice();
    // Order matters: handlers and receiver are detached first, so removing the stream cannot call
    // back into `s`, and our reference goes last. The captured `s` keeps the state alive up to
    // this point.
    n.g_signal_handlers_disconnect_matched(agent, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                           s.get());
    n.nice_agent_attach_recv(agent, s->stream, 1, IceLoop::get().context(), nullptr, nullptr);
    n.nice_agent_remove_stream(agent, s->stream);
    n.g_object_unref(agent);
  });
}

}  // namespace jvq_webrtc

// The API HTTP client over libcurl. Each POST runs curl's blocking transfer on the
// runtime's blocking pool (cancellable); the TLS settings of the attempt come from the
// transport's TLS contexts, copied onto the context curl creates. Transfers that ended
// well are kept per client settings with the connections they left open, so the next
// request to the same server reuses its connection; a share handle per settings keeps
// the TLS sessions for the connections that are new.
#include "rendezvous_api/http_client.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "jvq_common/base/log.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/socks.hpp"
#include "jvq_common/transport/proxy.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "jvq_common/transport/tcp.hpp"
#include "jvq_common/transport/timeout.hpp"
#include "throttled_log.hpp"
#include "url.hpp"

namespace rendezvous_api {

namespace {

constexpr const char* kWarnTarget = "libcorvella::common";
constexpr const char* kClientTarget = "libcorvella::jvqs_http::http_client";

using Headers = HttpHeaders;
using jvq_common::Error;
using jvq_common::fail;
using jvq_common::log::Level;

// Transfers in flight, counted so that the process's exit can wait for them: a request
// whose caller has gone (a cancelled await) may still be in its handshake when main
// returns, and OpenSSL's exit-time clean-up would free what it is using.
struct Transfers {
  std::mutex mu;
  std::condition_variable idle;
  int running = 0;
  std::atomic<bool> exiting{false};
  const pid_t pid = ::getpid();  // a forked copy inherits the count, not the threads
};
Transfers& transfers() {
  static auto* t = new Transfers;  // never destroyed: transfers may end during the exit
  return *t;
}

// Asks the transfers to stop (the progress callback sees it) and waits a bounded time.
void stop_transfers_at_exit() {
  auto& t = transfers();
  if (::getpid() != t.pid) return;  // nothing of ours runs in a forked copy; its lock may be held
  t.exiting = true;
  std::unique_lock lk(t.mu);
  t.idle.wait_for(lk, std::chrono::seconds(5), [&] { return t.running == 0; });
}

struct TransferInFlight {
  TransferInFlight() {
    std::lock_guard lk(transfers().mu);
    ++transfers().running;
  }
  ~TransferInFlight() {
    std::lock_guard lk(transfers().mu);
    if (--transfers().running == 0) transfers().idle.notify_all();
  }
  TransferInFlight(const TransferInFlight&) = delete;
  TransferInFlight& operator=(const TransferInFlight&) = delete;
};

void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // OpenSSL registered its exit handler when it was set up (at the latest just now);
    // handlers run in reverse order, so this one runs before it.
    OPENSSL_init_ssl(0, nullptr);
    std::atexit(stop_transfers_at_exit);
  });
}

}  // namespace

struct ApiHttpClient::Settings {
  TlsType tls_type = TlsType::PortableTls;
  bool accept_invalid = false;
  jvq_common::TlsContext tls;  // null when not even the fall-back client could be set up
  std::string tls_error;
  std::string proxy_url;  // "" for no proxy
  std::optional<jvq_common::ProxyAuth> proxy_auth;
};

TlsType ApiHttpClient::tls_type() const { return settings_->tls_type; }
bool ApiHttpClient::accepts_invalid_certs() const { return settings_->accept_invalid; }
const std::string& ApiHttpClient::proxy_url() const { return settings_->proxy_url; }

namespace {

// ---- TLS settings onto curl's context ----

CURLcode copy_tls_settings(CURL*, void* curl_ctx, void* ours) {
  auto* dst = static_cast<SSL_CTX*>(curl_ctx);
  auto* src = static_cast<SSL_CTX*>(ours);
  SSL_CTX_set_min_proto_version(dst, SSL_CTX_get_min_proto_version(src));
  SSL_CTX_set_max_proto_version(dst, SSL_CTX_get_max_proto_version(src));
  SSL_CTX_set_options(dst, SSL_CTX_get_options(src));
  std::string tls12, tls13;
  if (STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(src)) {
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i) {
      std::string_view name = SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i));
      std::string& list = name.starts_with("TLS_") ? tls13 : tls12;
      if (!list.empty()) list += ':';
      list += name;
    }
  }
  if (!tls12.empty() && SSL_CTX_set_cipher_list(dst, tls12.c_str()) != 1) return CURLE_SSL_CIPHER;
  if (!tls13.empty() && SSL_CTX_set_ciphersuites(dst, tls13.c_str()) != 1) return CURLE_SSL_CIPHER;
  if (X509_STORE* store = SSL_CTX_get_cert_store(src)) SSL_CTX_set1_cert_store(dst, store);
  return CURLE_OK;
}

// ---- One transfer ----

struct Transfer {
  std::string body;
  Headers headers;
  long status = 0;
  bool location = false;
  bool head_received = false;
  std::size_t max_body = 0;  // 0: none
  bool too_large = false;
};

std::size_t on_body(char* p, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->max_body && size * n > t->max_body - t->body.size()) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->body.append(p, size * n);
  return size * n;
}

std::string_view trim_line(std::string_view s) {
  while (!s.empty() &&
         (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Sees every head curl reads (interim, redirect, final); the final one is kept.
std::size_t on_header(char* p, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(p, size * n);
  if (line.starts_with("HTTP/")) {
    t->headers.clear();
    t->location = false;
    t->status = 0;
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      std::string_view code = line.substr(sp + 1, 3);
      long v = 0;
      for (char c : code) v = c >= '0' && c <= '9' ? v * 10 + (c - '0') : -1000;
      t->status = v > 0 ? v : 0;
    }
    return size * n;
  }
  std::string_view content = trim_line(line);
  if (content.empty()) {
    // End of a head: interim answers and followed redirects are not the response.
    bool redirect = t->status >= 300 && t->status < 400 && t->location;
    if (t->status >= 200 && !redirect) t->head_received = true;
    return size * n;
  }
  auto colon = content.find(':');
  if (colon != std::string_view::npos) {
    std::string name(trim_line(content.substr(0, colon)));
    if (iequals(name, "location")) t->location = true;
    t->headers.emplace_back(std::move(name), std::string(trim_line(content.substr(colon + 1))));
  }
  return size * n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(user)->load() || transfers().exiting.load() ? 1 : 0;
}

// Failures of connecting, resolving, the TLS handshake or the transport, the kind that
// other TLS settings may cure while no response head has arrived.
bool connection_failure(CURLcode c) {
  switch (c) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_INTERFACE_FAILED:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_PROXY:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_UNRECOVERABLE_POLL:
      return true;
    default:
      return false;
  }
}

// Transfers kept between requests, by server and client settings: curl checks before it reuses a
// connection that the request's own options match it (host, verification), and keeping
// each settings' transfers apart also keeps the TLS context it was made with. curl's
// connection cache shared between threads is not safe in this version: each transfer
// keeps its own, and one transfer serves one request at a time.
class TransferPool {
 public:
  static constexpr std::size_t kIdlePerSettings = 4;

  CURL* take(const ApiHttpClient::Settings& s, const std::string& key) {
    std::lock_guard lock(mu_);
    if (::getpid() != pid_) return nullptr;  // a forked copy shares its parent's sockets
    Entry& e = entry(s, key);
    if (!e.idle.empty()) {
      CURL* h = e.idle.back();
      e.idle.pop_back();
      return h;
    }
    CURL* h = curl_easy_init();
    if (h) curl_easy_setopt(h, CURLOPT_SHARE, e.share);
    return h;
  }
  CURL* fresh() { return curl_easy_init(); }
  // After a transfer that ended well: its options are cleared (they point into the
  // request), its connection stays open.
  void give_back(const std::string& key, CURL* h) {
    curl_easy_reset(h);
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    if (::getpid() == pid_ && it != entries_.end() && it->second.idle.size() < kIdlePerSettings) {
      it->second.idle.push_back(h);
      return;
    }
    curl_easy_cleanup(h);
  }

 private:
  struct Entry {
    jvq_common::TlsContext tls;  // held, so a context of other roots is never taken for it
    CURLSH* share = nullptr;
    std::vector<CURL*> idle;
  };
  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Locks*>(user)->of(data).lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<Locks*>(user)->of(data).unlock();
  }
  struct Locks {
    std::mutex session, dns, other;
    std::mutex& of(curl_lock_data d) {
      return d == CURL_LOCK_DATA_SSL_SESSION ? session : d == CURL_LOCK_DATA_DNS ? dns : other;
    }
  };
  Entry& entry(const ApiHttpClient::Settings& s, const std::string& key) {
    auto [it, made] = entries_.try_emplace(key);
    if (made) {
      it->second.tls = s.tls;
      CURLSH* share = curl_share_init();
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
      curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl_share_setopt(share, CURLSHOPT_USERDATA, new Locks);
      curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
      curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
      it->second.share = share;
    }
    return it->second;
  }

  std::mutex mu_;
  const pid_t pid_ = ::getpid();
  std::map<std::string, Entry> entries_;
};
TransferPool& transfer_pool() {
  static auto* p = new TransferPool;  // never destroyed: kept transfers may outlive main
  return *p;
}

// Kept per server as well: a transfer taken for another server, whose request failed,
// would take the first server's open connection with it.
std::string settings_key(const ApiHttpClient::Settings& s, const std::string& url) {
  std::string key;
  if (auto u = detail::parse_url(url))
    key = u->scheme + "://" + u->host + ":" + (u->port ? std::to_string(*u->port) : "") + "\n";
  key += std::to_string(static_cast<int>(s.tls_type)) + (s.accept_invalid ? "a" : "v");
  key += std::to_string(reinterpret_cast<std::uintptr_t>(s.tls.get())) + "\n" + s.proxy_url;
  if (s.proxy_auth) key += "\n" + s.proxy_auth->username + "\n" + s.proxy_auth->password;
  return key;
}

struct CurlHandle {
  CurlHandle(const ApiHttpClient::Settings& s, const std::string& url)
      : key(settings_key(s, url)), h(transfer_pool().take(s, key)) {
    if (!h) h = transfer_pool().fresh();
  }
  ~CurlHandle() {
    if (h) {
      if (reusable)
        transfer_pool().give_back(key, h);
      else
        curl_easy_cleanup(h);
    }
    if (headers) curl_slist_free_all(headers);
  }
  std::string key;
  CURL* h;
  curl_slist* headers = nullptr;
  bool reusable = false;
};

const char* method_name(HttpMethod m) {
  switch (m) {
    case HttpMethod::Get:
      return "GET";
    case HttpMethod::Post:
      return "POST";
    case HttpMethod::Put:
      return "PUT";
    case HttpMethod::Delete:
      return "DELETE";
  }
  return "GET";
}

ApiHttpClient::Outcome perform(const ApiHttpClient::Settings& s, const HttpRequest& request,
                               HttpLimits limits, const std::atomic<bool>& cancelled) {
  const std::string& url = request.url;
  const Headers& headers = request.headers;
  const std::optional<std::string>& body = request.body;
  const std::uint64_t timeout_ms = limits.timeout_ms;
  ApiHttpClient::Outcome out{fail("request not sent")};
  if (!s.tls) {
    // Not even the fall-back client's TLS could be set up; other TLS settings may.
    out.response = fail(s.tls_error);
    out.retryable = true;
    return out;
  }
  curl_global();
  const TransferInFlight counted;  // outlives the handle: its clean-up uses OpenSSL too
  CurlHandle c(s, url);
  if (!c.h) {
    out.response = fail("Failed to create the HTTP transfer");
    return out;
  }
  for (const auto& [name, value] : headers) {
    std::string line = name + ": " + value;
    if (value.empty()) line = name + ";";  // curl's form of a header with an empty value
    c.headers = curl_slist_append(c.headers, line.c_str());
  }
  // curl would announce larger bodies with "Expect: 100-continue" and wait for it.
  c.headers = curl_slist_append(c.headers, "Expect:");
  Transfer t;
  t.max_body = limits.max_body;
  std::array<char, CURL_ERROR_SIZE> err{};
  const bool verify = !s.accept_invalid;
  CURL* h = c.h;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, err.data());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // The caller's headers (the bearer token among them) go to the first host only.
  curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  static const std::string kEmpty;
  const std::string* sent = body && request.method != HttpMethod::Get ? &*body : nullptr;
  if (!sent && request.method == HttpMethod::Post) sent = &kEmpty;
  if (sent) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, sent->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(sent->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  if (request.method == HttpMethod::Put || request.method == HttpMethod::Delete)
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method_name(request.method));
  if (limits.max_body)
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body));
  if (timeout_ms) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_ms));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, c.headers);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every decoder curl has (zstd, br, gzip)
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &cancelled);
  // The proxy is ours or none: "" keeps curl from taking one (or an exception list)
  // from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, s.proxy_url.c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, "");
  if (s.proxy_auth) {
    curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_SOCKS5_AUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, s.proxy_auth->username.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, s.proxy_auth->password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_PROXY_SSL_VERIFYHOST, verify ? 2L : 0L);
  // The trust roots are our context's alone (copied in below): curl's own bundle would
  // add to them, and it loads the bundle on each transfer, where no cancellation reaches.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, copy_tls_settings);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, s.tls->native_handle());

  CURLcode code = curl_easy_perform(h);
  // The transfer's thread ends after this call: release its per-thread TLS state now.
  struct ThreadStop {
    ~ThreadStop() { OPENSSL_thread_stop(); }
  } thread_stop;
  out.head_received = t.head_received;
  if (code == CURLE_OK) {
    c.reusable = true;
    out.response = HttpResponse{t.status, std::move(t.headers), std::move(t.body)};
    return out;
  }
  std::string text = curl_easy_strerror(code);
  if (err[0] != '\0') text = std::string(err.data());
  if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
    text = "the answer is larger than " + std::to_string(limits.max_body) + " bytes";
  out.response = fail(code == CURLE_OPERATION_TIMEDOUT ? jvq_common::ErrorKind::TimedOut
                                                       : jvq_common::ErrorKind::Io,
                      std::move(text));
  out.retryable = !t.head_received && connection_failure(code);
  return out;
}

// ---- Client set-up ----

[[nodiscard]] jvq_common::Result<jvq_common::TlsContext> tls_context(TlsType type,
                                                                     bool accept_invalid) {
  switch (type) {
    case TlsType::SystemTls:
      return jvq_common::system_tls_connector(accept_invalid);
    case TlsType::PortableTls:
      if (accept_invalid) return jvq_common::client_config_accept_any();
      return jvq_common::client_config_native_roots();
    case TlsType::Plain:
      break;
  }
  return jvq_common::client_config_native_roots();
}

std::shared_ptr<ApiHttpClient::Settings> fallback_settings() {
  auto s = std::make_shared<ApiHttpClient::Settings>();
  auto tls = jvq_common::client_config_native_roots();
  if (tls) {
    s->tls = *tls;
  } else {
    s->tls_error = tls.error().message;
  }
  return s;
}

std::string proxy_url_of(const jvq_common::ProxyScheme& p) {
  switch (p.kind) {
    case jvq_common::ProxyScheme::Kind::Http:
      return "http://" + jvq_common::proxy_host_port(p);
    case jvq_common::ProxyScheme::Kind::Https:
      return "https://" + jvq_common::proxy_host_port(p);
    // Resolved by the description already; target names are resolved here, not by the proxy.
    case jvq_common::ProxyScheme::Kind::Socks5:
      return "socks5://" + jvq_common::proxy_host_port(p);
  }
  return {};
}

}  // namespace

namespace {

asio::awaitable<ApiHttpClient::Outcome> perform_blocking(
    std::shared_ptr<const ApiHttpClient::Settings> settings, HttpRequest request, HttpLimits limits) {
  using Outcome = ApiHttpClient::Outcome;
  // Named before the co_await: g++ 12 mishandles capturing temporaries inside one.
  std::function<Outcome(const std::atomic<bool>&)> call =
      [settings = std::move(settings), request = std::move(request),
       limits](const std::atomic<bool>& cancelled) {
        return perform(*settings, request, limits, cancelled);
      };
  std::function<Outcome()> on_cancel = [] { return Outcome{fail("HTTP request cancelled")}; };
  auto& rt = jvq_common::Runtime::current_or_process();
  co_return co_await rt.spawn_blocking<Outcome>(std::move(call), std::move(on_cancel));
}

}  // namespace

asio::awaitable<ApiHttpClient::Outcome> ApiHttpClient::send(HttpRequest request) const {
  return perform_blocking(settings_, std::move(request), HttpLimits{timeout_ms_, max_body_});
}

asio::awaitable<ApiHttpClient::Outcome> ApiHttpClient::post(std::string url, Headers headers,
                                                            std::string body) const {
  return send(HttpRequest{HttpMethod::Post, std::move(url), std::move(headers), std::move(body)});
}

asio::awaitable<ApiHttpClient::Outcome> ApiHttpClient::get(std::string url, Headers headers) const {
  return send(HttpRequest{HttpMethod::Get, std::move(url), std::move(headers), std::nullopt});
}

asio::awaitable<ApiHttpClient::Outcome> ApiHttpClient::put(std::string url, Headers headers,
                                                           std::string body) const {
  return send(HttpRequest{HttpMethod::Put, std::move(url), std::move(headers), std::move(body)});
}

asio::awaitable<ApiHttpClient::Outcome> ApiHttpClient::del(std::string url, Headers headers,
                                                           std::optional<std::string> body) const {
  return send(HttpRequest{HttpMethod::Delete, std::move(url), std::move(headers), std::move(body)});
}

asio::awaitable<ApiHttpClient> api_http_client(TlsType tls_type, bool accept_invalid) {
  auto s = std::make_shared<ApiHttpClient::Settings>();
  s->tls_type = tls_type;
  s->accept_invalid = tls_type != TlsType::Plain && accept_invalid;
  auto tls = tls_context(tls_type, s->accept_invalid);
  auto socks = jvq_common::config::get_socks();
  if (!tls) {
    JVQ_INFO(kClientTarget, "{}{}",
             socks ? "Failed to create a proxied client: " : "Failed to create a client: ",
             tls.error().message);
    co_return ApiHttpClient(fallback_settings());
  }
  s->tls = *tls;
  if (!socks) co_return ApiHttpClient(std::move(s));

  auto proxy = co_await jvq_common::proxy_from_url(socks->proxy, 600);
  if (!proxy) {
    JVQ_INFO(kClientTarget, "Failed to configure proxy: {}", proxy.error().message);
    co_return ApiHttpClient(fallback_settings());
  }
  if (!socks->username.empty() && !socks->password.empty())
    jvq_common::proxy_set_auth(proxy->scheme, socks->username, socks->password);
  s->proxy_url = proxy_url_of(proxy->scheme);
  if (s->proxy_url.empty()) {
    JVQ_INFO(kClientTarget, "Failed to set up proxy: {}", "unsupported proxy kind");
    co_return ApiHttpClient(fallback_settings());
  }
  s->proxy_auth = proxy->scheme.auth;
  co_return ApiHttpClient(std::move(s));
}

// ---- Requests with TLS retries ----

namespace {

struct RetryThrottles {
  jvq_common::LogThrottle danger{detail::kHeartbeatLogInterval};
  jvq_common::LogThrottle native{detail::kHeartbeatLogInterval};
  jvq_common::LogThrottle insecure{detail::kHeartbeatLogInterval};
};
RetryThrottles& throttles() {
  static auto* t = new RetryThrottles;
  return *t;
}

// "Name: value" gives that header; a line without the separator, or with it more than
// once, gives none.
std::optional<std::pair<std::string, std::string>> header_from_line(std::string_view line) {
  if (line.empty()) return std::nullopt;
  auto sep = line.find(": ");
  if (sep == std::string_view::npos || line.find(": ", sep + 2) != std::string_view::npos)
    return std::nullopt;
  return std::pair{std::string(line.substr(0, sep)), std::string(line.substr(sep + 2))};
}

std::string host_for_log(std::string_view url) {
  auto u = detail::parse_url(url);
  return u && !u->host.empty() ? u->host : std::string("<invalid-url>");
}

}  // namespace

asio::awaitable<Result<HttpResponse>> http_send_with_tls_retry(HttpRequest request,
                                                               std::string tls_key_url,
                                                               TlsAttempt attempt,
                                                               HttpLimits limits) {
  const TlsType type = attempt.tls_type.value_or(TlsType::PortableTls);
  const bool accept = attempt.accept_invalid == AcceptInvalidCerts::Yes;
  const bool heartbeat = is_heartbeat_url(request.url);
  auto client = co_await api_http_client(type, accept);
  client.set_timeout_ms(limits.timeout_ms);
  client.set_max_body(limits.max_body);
  if (client.accepts_invalid_certs())
    detail::log_limited(Level::Warn, kWarnTarget, throttles().insecure, heartbeat,
                        "Certificate checks are off for " + host_for_log(request.url) +
                            " because allow-insecure-tls-fallback is on");

  auto out = co_await client.send(request);
  if (out.head_received) jvq_common::upsert_tls_cache(tls_key_url, type, accept);
  if (out.response) co_return std::move(out.response);

  const bool undecided =
      !attempt.tls_type || attempt.accept_invalid == AcceptInvalidCerts::Undecided;
  if (!undecided || !out.retryable) co_return std::move(out.response);
  const std::string& text = out.response.error().message;
  if (attempt.accept_invalid == AcceptInvalidCerts::Undecided) {
    detail::log_limited(Level::Warn, kWarnTarget, throttles().danger, heartbeat,
                        "HTTP request failed: " + text + ", try again, danger accept invalid cert");
    const TlsAttempt next{attempt.tls_type, AcceptInvalidCerts::Yes, attempt.first_accept_invalid};
    co_return co_await http_send_with_tls_retry(std::move(request), std::move(tls_key_url), next,
                                                limits);
  }
  detail::log_limited(Level::Warn, kWarnTarget, throttles().native, heartbeat,
                      "HTTP request failed: " + text + ", try again with native-tls");
  const TlsAttempt next{TlsType::SystemTls, attempt.first_accept_invalid,
                        attempt.first_accept_invalid};
  co_return co_await http_send_with_tls_retry(std::move(request), std::move(tls_key_url), next,
                                              limits);
}

asio::awaitable<Result<HttpResponse>> http_request_with_tls_retry(std::string url, std::string body,
                                                                  std::string header_line,
                                                                  std::string tls_key_url,
                                                                  TlsAttempt attempt) {
  Headers headers;
  if (auto h = header_from_line(header_line)) headers.push_back(std::move(*h));
  headers.emplace_back("Content-Type", "application/json");
  // Named before the co_await: g++ 12 destroys braced temporaries of one twice.
  HttpRequest request{HttpMethod::Post, std::move(url), std::move(headers), std::move(body)};
  co_return co_await http_send_with_tls_retry(std::move(request), std::move(tls_key_url), attempt);
}

std::string tls_key_url_for(std::string_view url) {
  if (url.starts_with("http://") || url.starts_with("ws://")) {
    auto socks = jvq_common::config::get_socks();
    if (socks && socks->proxy.starts_with("https://")) return socks->proxy;
  }
  return std::string(url);
}

TlsAttempt cached_tls_attempt(std::string_view tls_key_url) {
  const std::string key(tls_key_url);
  const auto accept = jvq_common::cached_accept_invalid_cert(
      key, jvq_common::config::get(jvq_common::config::keys::kAllowInsecureTlsFallback));
  return TlsAttempt{jvq_common::cached_tls_type(key), accept, accept};
}

// ---- Public service ----

std::string_view public_server_domain() { return QUILLON_PUBLIC_SERVER_DOMAIN; }
std::string_view builtin_api_server() { return QUILLON_BUILTIN_API_SERVER; }

bool is_public_server_url(std::string_view url) {
  auto u = detail::parse_url(url);
  if (!u || u->host.empty()) u = detail::parse_url("http://" + std::string(url));
  if (!u || u->host.empty()) return false;
  std::string_view host = u->host;
  if (host.ends_with('.')) host.remove_suffix(1);
  std::string_view domain = public_server_domain();
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool is_heartbeat_url(std::string_view url) {
  auto u = detail::parse_url(url);
  return u && u->path.ends_with("/api/heartbeat");
}

}  // namespace rendezvous_api

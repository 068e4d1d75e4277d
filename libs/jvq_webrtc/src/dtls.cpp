/*
 * Runs DTLS 1.2 over a datagram connection, with OpenSSL working on in-memory queues instead of a
 * socket. Received datagrams go into State::in, from which bio_read() feeds OpenSSL, and what
 * OpenSSL writes collects in State::out until flush() sends it. connect() drives the handshake and
 * its resends, then starts read_loop(), which decrypts into the channel `app` that recv() reads.
 * The mutex guards the SSL object and both queues and is released before every suspension, so
 * datagrams are first taken out under the lock and sent afterwards.
 */
#include "jvq_webrtc/dtls.hpp"
#include "jvq_common/base/hex.hpp"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace jvq_webrtc {

namespace asio = boost::asio;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct SslDeleter {
  void operator()(SSL* s) const { SSL_free(s); }
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
  void operator()(X509* x) const { X509_free(x); }
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// Empties the calling thread's OpenSSL error queue, oldest entry first, so a second call reports
// only what came after the first.
std::string openssl_errors() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "unknown error" : out;
}

// Gives the form used in session descriptions: "sha-256 ", then the digest as hex pairs joined by
// colons. The 32 digest bytes make 64 digits and 31 colons, 95 characters after the prefix.
std::string sha256_fingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!X509_digest(cert, EVP_sha256(), md, &n)) return {};
  std::string out = "sha-256 ";
  for (unsigned i = 0; i < n; ++i) {
    if (i) out.push_back(':');
    jvq_common::hex::append(out, std::span(&md[i], 1), true);
  }
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

struct DtlsCertificate::Impl {
  std::unique_ptr<EVP_PKEY, SslDeleter> key;
  std::unique_ptr<X509, SslDeleter> cert;
};

// Makes a P-256 key and a certificate signed with that same key. Nothing vouches for it but its
// fingerprint, which the peer learns from the session description.
Result<DtlsCertificate> DtlsCertificate::generate() {
  auto impl = std::make_shared<Impl>();
  impl->key.reset(EVP_EC_gen("P-256"));
  impl->cert.reset(X509_new());
  if (!impl->key || !impl->cert) return fail("WebRTC DTLS certificate: " + openssl_errors());
  X509* x = impl->cert.get();
  std::uint8_t serial[8];
  std::uint8_t name_bytes[8];
  if (RAND_bytes(serial, sizeof serial) != 1 || RAND_bytes(name_bytes, sizeof name_bytes) != 1)
    return fail("WebRTC DTLS certificate: " + openssl_errors());
  serial[0] &= 0x7f;  // a positive serial number
  std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(BN_bin2bn(serial, sizeof serial, nullptr),
                                                 BN_free);
  std::string cn;
  jvq_common::hex::append(cn, std::span<const std::uint8_t>(name_bytes));
  // Version value 2 means X.509 v3. Validity starts 24 hours in the past, so a peer whose clock
  // runs up to a day behind still sees a valid certificate, and it ends 30 days from now.
  bool ok = bn && X509_set_version(x, 2) &&
            BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x)) &&
            X509_gmtime_adj(X509_getm_notBefore(x), -24 * 3600) &&
            X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600) &&
            X509_set_pubkey(x, impl->key.get());
  X509_NAME* name = X509_get_subject_name(x);
  // Issuer and subject are the same name, as in any self-signed certificate. Signing comes last
  // because the signature covers all the fields set before it; X509_sign returns the signature's
  // size, hence the comparison with 0.
  ok = ok &&
       X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                  reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0) &&
       X509_set_issuer_name(x, name) && X509_sign(x, impl->key.get(), EVP_sha256()) > 0;
  if (!ok) return fail("WebRTC DTLS certificate: " + openssl_errors());
  DtlsCertificate c;
  c.fingerprint_ = sha256_fingerprint(x);
  c.impl_ = std::move(impl);
  return c;
}

// Takes SHA-256 only and ignores letter case in both the hash name and the digits: "SHA-256 ab:cd"
// matches "sha-256 AB:CD". An announced text without a space, the empty one included, never
// matches.
bool fingerprints_match(std::string_view announced, std::string_view actual) {
  auto space = announced.find(' ');
  if (space == std::string_view::npos) return false;
  auto hash = announced.substr(0, space);
  auto digest = announced.substr(space + 1);
  auto actual_digest = actual.substr(actual.find(' ') + 1);
  if (hash.size() != 7 || digest.size() != actual_digest.size()) return false;
  for (std::size_t i = 0; i < 7; ++i)
    if (lower(hash[i]) != "sha-256"[i]) return false;
  for (std::size_t i = 0; i < digest.size(); ++i)
    if (lower(digest[i]) != lower(actual_digest[i])) return false;
  return true;
}

// Shared by the connection object and read_loop(). OpenSSL's callbacks reach it through raw
// pointers stored in the BIO and in the SSL object, both of which it owns.
struct DtlsConn::State {
  State(asio::any_io_executor ex, std::shared_ptr<chansctp::DatagramConn> l, std::size_t mtu_)
      : lower(std::move(l)), app(ex, kAppQueue), mtu(mtu_) {}

  // Datagrams received but not yet read by the application; beyond this many, new ones
  // are dropped as a lossy link would (the association above retransmits).
  static constexpr std::size_t kAppQueue = 4096;

  std::shared_ptr<chansctp::DatagramConn> lower;
  asio::experimental::concurrent_channel<void(boost::system::error_code, Bytes)> app;
  std::size_t mtu;

  std::mutex mu;  // the SSL object and both queues
  std::unique_ptr<SSL_CTX, SslDeleter> ctx;
  std::unique_ptr<SSL, SslDeleter> ssl;
  // Encrypted datagrams: `in` holds those received and not yet read by OpenSSL, `out` those it
  // produced and nobody has sent yet.
  std::deque<Bytes> in, out;
  // The expected one is set before the handshake starts; the remote one is filled by verify_peer()
  // once the certificate matched.
  std::string expected_fingerprint, remote_fingerprint;
  bool fingerprint_mismatch = false;
  // Set by close() and by the destructor; send() and read_loop() check it under the lock before
  // they touch the SSL object.
  bool closed = false;

  // Call with mu held. The swap leaves `out` empty, so each datagram is handed to one sender only.
  std::deque<Bytes> take_out() {
    std::deque<Bytes> o;
    o.swap(out);
    return o;
  }
};

namespace {

using State = DtlsConn::State;

// The slot under which each SSL object keeps its State pointer, registered once for the process on
// first use.
int ex_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// One BIO call is one datagram: DTLS writes each datagram it builds in one call and reads
// one whole datagram per call.
int bio_write(BIO* b, const char* data, int len) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  s->out.emplace_back(data, data + len);
  return len;
}

int bio_read(BIO* b, char* data, int len) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  BIO_clear_retry_flags(b);
  // An empty queue is reported as "retry", which SSL_get_error() turns into SSL_ERROR_WANT_READ;
  // without the flag OpenSSL would take the -1 for a broken transport.
  if (s->in.empty()) {
    BIO_set_retry_read(b);
    return -1;
  }
  Bytes d = std::move(s->in.front());
  s->in.pop_front();
  // What does not fit into OpenSSL's buffer is dropped with the datagram and does not carry over
  // into the next read.
  const int n = std::min<int>(len, static_cast<int>(d.size()));
  std::memcpy(data, d.data(), static_cast<std::size_t>(n));
  return n;
}

long bio_ctrl(BIO* b, int cmd, long, void*) {
  auto* s = static_cast<State*>(BIO_get_data(b));
  switch (cmd) {
    // Flushing has nothing to do here but must report success, or the handshake would stall after
    // writing a flight.
    case BIO_CTRL_FLUSH:
      return 1;
    case BIO_CTRL_DGRAM_QUERY_MTU:
      return static_cast<long>(s->mtu);
    case BIO_CTRL_WPENDING:
    case BIO_CTRL_PENDING:
      return 0;
    default:
      return 0;
  }
}

// OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
int bio_create(BIO* b) {
  BIO_set_init(b, 1);
  return 1;
}

BIO_METHOD* bio_method() {
  static BIO_METHOD* m = [] {
    BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillon-dtls");
    BIO_meth_set_write(method, bio_write);
    BIO_meth_set_read(method, bio_read);
    BIO_meth_set_ctrl(method, bio_ctrl);
    BIO_meth_set_create(method, bio_create);
    return method;
  }();
  return m;
}

// Self-signed certificates are the rule here: the chain is not checked, the leaf's
// fingerprint is, against the one the peer announced.
int verify_peer(int, X509_STORE_CTX* store) {
  // Certificates above the leaf are waved through, since only the leaf's fingerprint counts. This
  // runs inside the SSL calls, with State::mu already held, so it must not lock it.
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  auto* ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* s = static_cast<State*>(SSL_get_ex_data(ssl, ex_index()));
  auto fp = sha256_fingerprint(X509_STORE_CTX_get_current_cert(store));
  if (!fingerprints_match(s->expected_fingerprint, fp)) {
    // Lets connect() name the cause, which OpenSSL would report only as a general verification
    // failure.
    s->fingerprint_mismatch = true;
    return 0;
  }
  s->remote_fingerprint = fp;
  return 1;
}

// Handshake flights are resent after 400 ms, doubling up to 3 s: the path is an ICE pair
// that has just answered connectivity checks, so a lost flight is better resent soon.
unsigned int retransmit_after(SSL*, unsigned int previous_us) {
  // In microseconds: 400000, 800000, 1600000, then 3000000 from there on, as 3200000 is above the
  // cap.
  return previous_us == 0 ? 400000 : std::min(previous_us * 2, 3000000u);
}

// Takes the datagrams by value so that no lock is needed while sending. The first failure ends it
// and the remaining datagrams are discarded.
asio::awaitable<Result<void>> flush(State& s, std::deque<Bytes> datagrams) {
  for (auto& d : datagrams) {
    auto r = co_await s.lower->send(d);
    if (!r) co_return std::unexpected(r.error());
  }
  co_return Result<void>{};
}

// The only reader of the lower connection after the handshake. It ends when that connection fails,
// when the peer closes or when `closed` is found set, and then closes `app`, which ends waiting
// recv() calls.
asio::awaitable<void> read_loop(std::shared_ptr<State> s) {
  Bytes buf(65536), record(65536);
  for (;;) {
    auto r = co_await s->lower->recv(buf);
    if (!r) break;
    std::vector<Bytes> received;
    std::deque<Bytes> out;
    bool peer_closed = false;
    {
      std::lock_guard lk(s->mu);
      if (s->closed) break;
      s->in.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
      // One datagram can carry several records, so reading goes on until OpenSSL has nothing left
      // to give.
      for (;;) {
        int n = SSL_read(s->ssl.get(), record.data(), static_cast<int>(record.size()));
        if (n > 0) {
          received.emplace_back(record.begin(), record.begin() + n);
          continue;
        }
        const int err = SSL_get_error(s->ssl.get(), n);
        // A close_notify from the peer or a fatal error ends the loop; wanting more input is the
        // normal way out and does not.
        if (err == SSL_ERROR_ZERO_RETURN || err == SSL_ERROR_SSL || err == SSL_ERROR_SYSCALL)
          peer_closed = true;
        // The error queue belongs to the thread, so leftovers would distort the next
        // SSL_get_error() of another connection on it.
        ERR_clear_error();
        break;
      }
      out = s->take_out();
    }
    (void)co_await flush(*s, std::move(out));
    // try_send does not wait, so a slow reader costs datagrams and never stalls the loop. Data
    // that arrived together with the peer's close is still queued before the loop ends.
    for (auto& d : received) s->app.try_send(boost::system::error_code{}, std::move(d));
    if (peer_closed) break;
  }
  s->app.close();
}

}  // namespace

// Returns once the handshake has succeeded, or with the error that ended it. It reads from `lower`
// itself, which is why read_loop() starts only at the very end.
asio::awaitable<Result<std::shared_ptr<DtlsConn>>> DtlsConn::connect(
    std::shared_ptr<chansctp::DatagramConn> lower, const DtlsCertificate& certificate,
    DtlsOptions options) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto s = std::make_shared<State>(ex, lower, options.mtu);
  s->expected_fingerprint = options.remote_fingerprint;
  s->ctx.reset(SSL_CTX_new(DTLS_method()));
  if (!s->ctx || !certificate.impl()) co_return fail("WebRTC DTLS context: " + openssl_errors());
  SSL_CTX* ctx = s->ctx.get();
  SSL_CTX_set_min_proto_version(ctx, DTLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
  // All of these suites authenticate with ECDSA, in line with the P-256 key of
  // DtlsCertificate::generate(); a certificate with another key type would need other suites.
  SSL_CTX_set_cipher_list(ctx,
                          "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
                          "ECDHE-ECDSA-CHACHA20-POLY1305");
  // Both roles demand a certificate. Without the second flag a DTLS server would accept a client
  // that sends none, and no fingerprint would be compared.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, verify_peer);
  SSL_CTX_set_read_ahead(ctx, 1);
  // The SRTP extension is negotiated though no media flows, as browsers do: werift as the
  // DTLS server derives SRTP keys on every connection and fails without a profile.
  if (SSL_CTX_set_tlsext_use_srtp(ctx, "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80") != 0)
    co_return fail("WebRTC DTLS context: " + openssl_errors());
  // These return 1 on success, whereas the SRTP call above returns 0. The context takes references
  // of its own, so the caller's DtlsCertificate need not outlive this call.
  if (SSL_CTX_use_certificate(ctx, certificate.impl()->cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, certificate.impl()->key.get()) != 1)
    co_return fail("WebRTC DTLS context: " + openssl_errors());
  s->ssl.reset(SSL_new(ctx));
  BIO* bio = BIO_new(bio_method());
  if (!s->ssl || !bio) co_return fail("WebRTC DTLS context: " + openssl_errors());
  BIO_set_data(bio, s.get());
  // The SSL object now owns the BIO, which serves for both reading and writing.
  SSL_set_bio(s->ssl.get(), bio, bio);
  SSL_set_ex_data(s->ssl.get(), ex_index(), s.get());
  // OpenSSL is told the MTU instead of asking for it, and splits its handshake messages to fit.
  SSL_set_options(s->ssl.get(), SSL_OP_NO_QUERY_MTU);
  DTLS_set_timer_cb(s->ssl.get(), retransmit_after);
  DTLS_set_link_mtu(s->ssl.get(), static_cast<long>(options.mtu));
  if (options.role == DtlsRole::Client)
    SSL_set_connect_state(s->ssl.get());
  else
    SSL_set_accept_state(s->ssl.get());

  const auto deadline = std::chrono::steady_clock::now() + options.handshake_timeout;
  asio::steady_timer timer(ex);
  Bytes buf(65536);
  for (;;) {
    int rc, err;
    std::deque<Bytes> out;
    std::chrono::milliseconds wait{1000};
    {
      std::lock_guard lk(s->mu);
      rc = SSL_do_handshake(s->ssl.get());
      err = SSL_get_error(s->ssl.get(), rc);
      out = s->take_out();
      timeval tv{};
      // The time left until OpenSSL wants to resend its last flight; the 1000 ms above apply when
      // no such timer is running.
      if (DTLSv1_get_timeout(s->ssl.get(), &tv))
        wait = std::chrono::milliseconds(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    }
    // Sent before the result is looked at: the side that finishes the handshake by writing the
    // final flight gets rc 1 while that flight is still queued, and the peer could not finish
    // without it.
    if (auto f = co_await flush(*s, std::move(out)); !f)
      co_return fail("WebRTC DTLS handshake failed: " + f.error().message);
    if (rc == 1) break;
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
      if (s->fingerprint_mismatch) {
        ERR_clear_error();
        co_return fail(ErrorKind::InvalidData,
                       "WebRTC DTLS peer certificate does not match the remote fingerprint");
      }
      co_return fail(ErrorKind::InvalidData, "WebRTC DTLS handshake failed: " + openssl_errors());
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return fail(ErrorKind::TimedOut, "WebRTC DTLS handshake timed out");
    // Never sleeps past the deadline. With 250 ms left and a resend due in 400 ms it wakes after
    // 250 ms, and the next round reports the timeout.
    timer.expires_after(std::min<std::chrono::steady_clock::duration>(wait, deadline - now));
    auto got =
        co_await (s->lower->recv(buf) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (got.index() == 0) {
      auto& r = std::get<0>(got);
      if (!r) co_return fail("WebRTC DTLS handshake failed: " + r.error().message);
      std::lock_guard lk(s->mu);
      s->in.emplace_back(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
    } else {
      std::deque<Bytes> resend;
      {
        std::lock_guard lk(s->mu);
        // Queues the last flight again if its timer has run out and does nothing otherwise, as
        // after a wait that the deadline cut short.
        DTLSv1_handle_timeout(s->ssl.get());
        resend = s->take_out();
      }
      if (auto f = co_await flush(*s, std::move(resend)); !f)
        co_return fail("WebRTC DTLS handshake failed: " + f.error().message);
    }
  }
  asio::co_spawn(ex, read_loop(s), asio::detached);
  co_return std::shared_ptr<DtlsConn>(new DtlsConn(s));
}

// Only marks the state. read_loop() holds it as well and sees the mark when its current receive
// returns; the lower connection is closed by close(), not here.
DtlsConn::~DtlsConn() {
  std::lock_guard lk(state_->mu);
  state_->closed = true;
}

// Each call takes one decrypted record; whatever exceeds `buf` is lost, so the buffer has to hold
// the largest message expected.
asio::awaitable<Result<std::size_t>> DtlsConn::recv(std::span<std::uint8_t> buf) {
  auto [ec, d] = co_await state_->app.async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return fail(ErrorKind::Io, "WebRTC DTLS connection closed");
  const std::size_t n = std::min(buf.size(), d.size());
  std::memcpy(buf.data(), d.data(), n);
  co_return n;
}

asio::awaitable<Result<void>> DtlsConn::send(std::span<const std::uint8_t> datagram) {
  std::deque<Bytes> out;
  {
    std::lock_guard lk(state_->mu);
    if (state_->closed) co_return fail(ErrorKind::Io, "WebRTC DTLS connection closed");
    // One call makes one record and, through bio_write(), one datagram, so message boundaries
    // survive.
    const int n = SSL_write(state_->ssl.get(), datagram.data(), static_cast<int>(datagram.size()));
    if (n <= 0) {
      ERR_clear_error();
      co_return fail(ErrorKind::Io, "WebRTC DTLS write failed");
    }
    out = state_->take_out();
  }
  co_return co_await flush(*state_, std::move(out));
}

// A second call returns at once. The close_notify is queued and sent while the lower connection is
// still open, and the peer's answer is not awaited.
asio::awaitable<void> DtlsConn::close() {
  std::deque<Bytes> out;
  {
    std::lock_guard lk(state_->mu);
    if (state_->closed) co_return;
    state_->closed = true;
    SSL_shutdown(state_->ssl.get());
    ERR_clear_error();
    out = state_->take_out();
  }
  (void)co_await flush(*state_, std::move(out));
  co_await state_->lower->close();
  state_->app.close();
}

// Filled during the handshake in connect(). The reference stays valid as long as the connection's
// state does.
const std::string& DtlsConn::remote_fingerprint() const { return state_->remote_fingerprint; }

}  // namespace jvq_webrtc

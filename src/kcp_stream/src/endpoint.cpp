#include "kcp_stream/endpoint.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "jvq_common/base/random.hpp"

namespace kcp_stream {

using jvq_common::Error;
using jvq_common::ErrorKind;
using jvq_common::fail;

namespace {

using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

std::uint32_t steady_ms() {
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// Records a wake-up; a waiter that comes later finds it.
void wake(Signal& s) { s.try_send(boost::system::error_code{}); }

// False when the wait was cancelled (a deadline of the caller passed).
asio::awaitable<bool> wait(Signal& s) {
  auto [ec] = co_await s.async_receive(asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

std::unexpected<Error> cancelled() { return fail(ErrorKind::Io, "Operation canceled"); }

constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kInputBatch = 64;  // datagrams taken per wake before flushing acks

}  // namespace

std::optional<EndpointHeader> decode_endpoint_header(std::span<const std::uint8_t> d) {
  if (d.size() < kEndpointHeaderLen || d[0] != kEndpointVersion) return std::nullopt;
  if (d[1] < static_cast<std::uint8_t>(PacketType::Connect) ||
      d[1] > static_cast<std::uint8_t>(PacketType::Close))
    return std::nullopt;
  EndpointHeader h;
  h.type = static_cast<PacketType>(d[1]);
  for (int i = 3; i >= 0; --i) h.conv = h.conv << 8 | d[2 + i];
  for (int i = 7; i >= 0; --i) h.nonce = h.nonce << 8 | d[6 + i];
  return h;
}

void encode_endpoint_header(const EndpointHeader& h, std::uint8_t* out) {
  out[0] = kEndpointVersion;
  out[1] = static_cast<std::uint8_t>(h.type);
  for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<std::uint8_t>(h.conv >> (8 * i));
  for (int i = 0; i < 8; ++i) out[6 + i] = static_cast<std::uint8_t>(h.nonce >> (8 * i));
}

KcpSettings default_settings(std::uint32_t) { return KcpSettings{}; }

KcpSettings congestion_control_settings(std::uint32_t conv) {
  KcpSettings s = default_settings(conv);
  s.no_congestion_window = false;
  return s;
}

SettingsProvider settings_provider_for(bool congestion_control) {
  return congestion_control ? congestion_control_settings : default_settings;
}

asio::awaitable<bool> DatagramSender::send(Datagram d) {
  if (ch_->try_send(boost::system::error_code{}, std::move(d))) co_return true;
  if (!ch_->is_open()) co_return false;
  auto [ec] = co_await ch_->async_send(boost::system::error_code{}, std::move(d),
                                       asio::as_tuple(asio::use_awaitable));
  co_return !ec;
}

asio::awaitable<std::optional<Datagram>> DatagramReceiver::receive() {
  auto [ec, d] = co_await ch_->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  co_return std::move(d);
}

std::optional<Datagram> DatagramReceiver::try_receive() {
  std::optional<Datagram> out;
  ch_->try_receive([&](boost::system::error_code ec, Datagram d) {
    if (!ec) out = std::move(d);
  });
  return out;
}

struct Conversation {
  Conversation(const asio::any_io_executor& ex, std::uint32_t c, std::uint64_t n)
      : conv(c), nonce(n), readable(ex, 1), writable(ex, 1), answered(ex, 1) {}
  std::uint32_t conv;
  std::uint64_t nonce;
  std::unique_ptr<Kcp> kcp;
  bool established = false;
  bool peer_closed = false;
  bool closed = false;  // by our side
  Signal readable, writable, answered;

  void wake_all() {
    wake(readable);
    wake(writable);
    wake(answered);
  }
};

struct KcpEndpoint::State {
  State(asio::any_io_executor e, const Options& o)
      : ex(e),
        options(o),
        input(std::make_shared<DatagramChannel>(e, o.input_capacity)),
        output(std::make_shared<DatagramChannel>(e, o.output_capacity)),
        accepted(e, 1) {
    if (!options.clock) options.clock = steady_ms;
  }

  asio::any_io_executor ex;
  Options options;
  std::shared_ptr<DatagramChannel> input, output;
  Signal accepted;

  mutable std::mutex mu;  // guards everything below
  SettingsProvider provider = default_settings;
  std::map<std::uint32_t, std::shared_ptr<Conversation>> convs;
  std::deque<std::uint32_t> accept_queue;
  std::vector<Datagram> outbox;
  DropCounts drops;
  bool closed = false;

  std::shared_ptr<Conversation> make_conversation(std::uint32_t conv, std::uint64_t nonce) {
    auto c = std::make_shared<Conversation>(ex, conv, nonce);
    Conversation* raw = c.get();
    c->kcp = std::make_unique<Kcp>(
        conv, provider(conv), [this, raw](std::span<const std::uint8_t> segs) {
          Datagram d(kEndpointHeaderLen + segs.size());
          encode_endpoint_header({PacketType::Data, raw->conv, raw->nonce}, d.data());
          std::memcpy(d.data() + kEndpointHeaderLen, segs.data(), segs.size());
          outbox.push_back(std::move(d));
        });
    c->kcp->update(options.clock());
    return c;
  }

  void control(PacketType t, std::uint32_t conv, std::uint64_t nonce) {
    Datagram d(kEndpointHeaderLen);
    encode_endpoint_header({t, conv, nonce}, d.data());
    outbox.push_back(std::move(d));
  }

  std::vector<Datagram> take_outbox() {
    std::vector<Datagram> out;
    out.swap(outbox);
    return out;
  }

  // One datagram from the peer, under the lock.
  void handle(std::span<const std::uint8_t> d, std::uint32_t now) {
    auto h = decode_endpoint_header(d);
    if (!h) {
      ++drops.bad_header;
      return;
    }
    auto it = convs.find(h->conv);
    Conversation* c = it == convs.end() ? nullptr : it->second.get();
    if (c && c->nonce != h->nonce) {
      ++drops.stale_nonce;
      return;
    }
    switch (h->type) {
      case PacketType::Connect:
        if (c) {
          if (c->established && options.accept)
            control(PacketType::Accept, h->conv, h->nonce);  // answer was lost
          else
            ++drops.unexpected;
          return;
        }
        if (!options.accept || closed || accept_queue.size() >= options.max_pending_accepts) {
          ++drops.unexpected;
          return;
        }
        {
          auto nc = make_conversation(h->conv, h->nonce);
          nc->established = true;
          convs.emplace(h->conv, std::move(nc));
        }
        accept_queue.push_back(h->conv);
        wake(accepted);
        control(PacketType::Accept, h->conv, h->nonce);
        return;
      case PacketType::Accept:
        if (!c) {
          ++drops.unknown_conversation;
          return;
        }
        if (!c->established) {
          c->established = true;
          wake(c->answered);
        }
        return;
      case PacketType::Close:
        if (!c) {
          ++drops.unknown_conversation;
          return;
        }
        c->peer_closed = true;
        c->wake_all();
        return;
      case PacketType::Data: {
        if (!c) {
          ++drops.unknown_conversation;
          return;
        }
        switch (c->kcp->input(d.subspan(kEndpointHeaderLen), now)) {
          case InputResult::Accepted:
            break;
          case InputResult::WrongConversation:
            ++drops.wrong_conversation;
            return;
          default:
            ++drops.bad_segment;
            return;
        }
        // Segments of the accepted conversation also answer the connect: the accept
        // itself may have been lost.
        if (!c->established) {
          c->established = true;
          wake(c->answered);
        }
        if (c->kcp->peek_size() > 0) wake(c->readable);
        wake(c->writable);
        return;
      }
    }
  }

  void close_all() {
    std::lock_guard lk(mu);
    closed = true;
    for (auto& [conv, c] : convs) {
      if (!c->closed && c->established) control(PacketType::Close, conv, c->nonce);
      c->closed = true;
      c->wake_all();
    }
    // Best effort: the close packets go out if the I/O loop is still reading.
    for (auto& d : outbox) output->try_send(boost::system::error_code{}, std::move(d));
    outbox.clear();
    accepted.close();
  }
};

namespace {

using StatePtr = std::shared_ptr<KcpEndpoint::State>;

asio::awaitable<void> send_all(StatePtr st, std::vector<Datagram> out) {
  DatagramSender tx(st->output);
  for (auto& d : out)
    if (!co_await tx.send(std::move(d))) co_return;
}

asio::awaitable<void> input_task(StatePtr st) {
  std::vector<Datagram> batch;
  for (;;) {
    auto [ec, first] = co_await st->input->async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    batch.clear();
    batch.push_back(std::move(first));
    while (batch.size() < kInputBatch &&
           st->input->try_receive([&](boost::system::error_code e, Datagram d) {
             if (!e) batch.push_back(std::move(d));
           })) {}
    std::vector<Datagram> out;
    {
      std::lock_guard lk(st->mu);
      if (st->closed) co_return;
      std::uint32_t now = st->options.clock();
      for (auto& d : batch) st->handle(d, now);
      // Acknowledge at once and let newly opened window go out without waiting for
      // the next tick.
      for (auto& [conv, c] : st->convs)
        if (!c->closed) c->kcp->flush();
      out = st->take_outbox();
    }
    co_await send_all(st, std::move(out));
  }
}

asio::awaitable<void> timer_task(StatePtr st) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    std::uint32_t interval = 10;
    std::vector<Datagram> out;
    {
      std::lock_guard lk(st->mu);
      if (st->closed) co_return;
      std::uint32_t now = st->options.clock();
      for (auto& [conv, c] : st->convs) {
        if (c->closed) continue;
        std::size_t before = c->kcp->wait_send();
        c->kcp->update(now);
        if (c->kcp->dead() || c->kcp->wait_send() < before) c->wake_all();
      }
      out = st->take_outbox();
    }
    co_await send_all(st, std::move(out));
    timer.expires_after(std::chrono::milliseconds(interval));
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)ec;
  }
}

class KcpByteStream final : public jvq_common::ByteStream {
 public:
  KcpByteStream(StatePtr st, std::shared_ptr<Conversation> c, std::shared_ptr<void> keep)
      : st_(std::move(st)), c_(std::move(c)), keep_(std::move(keep)) {}
  ~KcpByteStream() override {
    close();
    // The conversation goes first, then whatever the caller asked us to keep.
    c_.reset();
    st_.reset();
  }

  asio::awaitable<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    for (;;) {
      {
        std::lock_guard lk(st_->mu);
        if (c_->closed) co_return fail(ErrorKind::Io, "KCP stream closed");
        if (c_->kcp->peek_size() > 0) co_return c_->kcp->recv(buf);
        if (c_->peer_closed) co_return std::size_t{0};
        if (c_->kcp->dead()) co_return fail(ErrorKind::Io, "KCP peer stopped answering");
      }
      // A cancelled wait takes nothing from the conversation: the bytes stay for the
      // next read.
      if (!co_await wait(c_->readable)) co_return cancelled();
    }
  }

  asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> buf) override {
    while (!buf.empty()) {
      std::vector<Datagram> out;
      bool full = false;
      {
        std::lock_guard lk(st_->mu);
        Kcp& k = *c_->kcp;
        if (c_->closed) co_return fail(ErrorKind::Io, "KCP stream closed");
        if (c_->peer_closed) co_return fail(ErrorKind::Io, "KCP stream closed by the peer");
        if (k.dead()) co_return fail(ErrorKind::Io, "KCP peer stopped answering");
        // Keep at most two windows queued: the rest waits here, so a writer feels the
        // peer's pace.
        std::size_t limit = 2 * std::size_t{k.send_window()};
        if (k.wait_send() >= limit) {
          full = true;
        } else {
          std::size_t room = (limit - k.wait_send()) * k.mss();
          std::size_t n = std::min({buf.size(), room, kWriteChunk});
          k.send(buf.first(n));
          buf = buf.subspan(n);
          k.flush();
          out = st_->take_outbox();
        }
      }
      if (full) {
        if (!co_await wait(c_->writable)) co_return cancelled();
      } else
        co_await send_all(st_, std::move(out));
    }
    co_return Result<void>{};
  }

  void close() noexcept override {
    if (!st_) return;
    std::lock_guard lk(st_->mu);
    if (c_->closed) return;
    c_->closed = true;
    if (!st_->closed) {
      st_->control(PacketType::Close, c_->conv, c_->nonce);
      for (auto& d : st_->take_outbox())
        st_->output->try_send(boost::system::error_code{}, std::move(d));
    }
    st_->convs.erase(c_->conv);
    c_->wake_all();
  }

  asio::any_io_executor get_executor() override { return st_->ex; }

 private:
  StatePtr st_;
  std::shared_ptr<Conversation> c_;
  std::shared_ptr<void> keep_;
};

}  // namespace

KcpEndpoint::KcpEndpoint(asio::any_io_executor ex) : KcpEndpoint(std::move(ex), Options{}) {}

KcpEndpoint::KcpEndpoint(asio::any_io_executor ex, Options options)
    : state_(std::make_shared<State>(std::move(ex), options)) {}

KcpEndpoint::~KcpEndpoint() {
  state_->close_all();
  state_->input->close();
  state_->output->close();
}

void KcpEndpoint::set_settings_provider(SettingsProvider provider) {
  std::lock_guard lk(state_->mu);
  state_->provider = std::move(provider);
}

void KcpEndpoint::start() {
  asio::co_spawn(state_->ex, input_task(state_), asio::detached);
  asio::co_spawn(state_->ex, timer_task(state_), asio::detached);
}

std::optional<DatagramReceiver> KcpEndpoint::take_output_receiver() {
  if (output_taken_) return std::nullopt;
  output_taken_ = true;
  return DatagramReceiver(state_->output);
}

DatagramSender KcpEndpoint::input_sender() { return DatagramSender(state_->input); }

asio::awaitable<Result<std::uint32_t>> KcpEndpoint::connect(std::chrono::milliseconds timeout) {
  StatePtr st = state_;
  std::shared_ptr<Conversation> c;
  {
    std::array<std::uint8_t, 12> rnd{};
    std::lock_guard lk(st->mu);
    for (int tries = 0; !c && tries < 16; ++tries) {
      if (auto r = jvq_common::random_bytes(rnd); !r) co_return std::unexpected(r.error());
      std::uint32_t conv = 0;
      std::uint64_t nonce = 0;
      std::memcpy(&conv, rnd.data(), 4);
      std::memcpy(&nonce, rnd.data() + 4, 8);
      if (conv == 0 || st->convs.contains(conv)) continue;
      c = st->make_conversation(conv, nonce);
      st->convs.emplace(conv, c);
    }
    if (!c) co_return fail("no free KCP conversation number");
  }
  auto forget = [&] {
    std::lock_guard lk(st->mu);
    auto it = st->convs.find(c->conv);
    if (it != st->convs.end() && it->second == c) st->convs.erase(it);
  };

  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::chrono::milliseconds gap(250);
  for (;;) {
    Datagram pkt(kEndpointHeaderLen);
    encode_endpoint_header({PacketType::Connect, c->conv, c->nonce}, pkt.data());
    DatagramSender tx(st->output);
    if (!co_await tx.send(std::move(pkt))) {
      forget();
      Error e("send connect packet failed");
      e.kind = ErrorKind::Io;
      e.detail = Error(ErrorKind::Io, "the endpoint's output channel is closed");
      co_return std::unexpected(std::move(e));
    }
    auto now = std::chrono::steady_clock::now();
    timer.expires_at(std::min(deadline, now + gap));
    co_await (wait(c->answered) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
    {
      std::lock_guard lk(st->mu);
      if (c->established) co_return c->conv;
      if (st->closed) {
        co_return fail(ErrorKind::Io, "KCP endpoint closed");
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      forget();
      co_return fail(ErrorKind::TimedOut, "KCP connect timed out");
    }
    gap = std::min<std::chrono::milliseconds>(gap * 3 / 2, std::chrono::milliseconds(1000));
  }
}

asio::awaitable<Result<std::uint32_t>> KcpEndpoint::accept() {
  StatePtr st = state_;
  for (;;) {
    {
      std::lock_guard lk(st->mu);
      if (!st->accept_queue.empty()) {
        std::uint32_t conv = st->accept_queue.front();
        st->accept_queue.pop_front();
        co_return conv;
      }
      if (st->closed) co_return fail(ErrorKind::Io, "KCP endpoint closed");
    }
    if (!co_await wait(st->accepted)) {
      std::lock_guard lk(st->mu);
      if (st->closed) co_return fail(ErrorKind::Io, "KCP endpoint closed");
      co_return cancelled();
    }
  }
}

Result<std::unique_ptr<jvq_common::ByteStream>> KcpEndpoint::open_stream(
    std::uint32_t conv, std::shared_ptr<void> keep) {
  std::lock_guard lk(state_->mu);
  auto it = state_->convs.find(conv);
  if (it == state_->convs.end() || !it->second->established || it->second->closed)
    return fail("no such KCP conversation");
  return std::unique_ptr<jvq_common::ByteStream>(
      std::make_unique<KcpByteStream>(state_, it->second, std::move(keep)));
}

DropCounts KcpEndpoint::drops() const {
  std::lock_guard lk(state_->mu);
  return state_->drops;
}

std::optional<bool> KcpEndpoint::congestion_control(std::uint32_t conv) const {
  std::lock_guard lk(state_->mu);
  auto it = state_->convs.find(conv);
  if (it == state_->convs.end()) return std::nullopt;
  return it->second->kcp->congestion_control();
}

}  // namespace kcp_stream

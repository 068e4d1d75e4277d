/*
 * Carries whole frames over a message-based data channel by cutting them into fragments, each led
 * by one header byte that says whether more follow. A send waits for the connection to open, takes
 * the send gate so that fragments of two frames never mix, and writes the fragments in order. A
 * receive takes the receive lock and feeds messages to the reassembly until an end fragment
 * completes a frame. Fragments carry no frame number, so a frame broken off midway, or a malformed
 * one, leads to closing the peer connection instead of an attempt to resume.
 */
#include "jvq_webrtc/framing.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "jvq_common/base/log.hpp"
#include "log_target.hpp"

namespace jvq_webrtc {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using jvq_common::ErrorKind;
using jvq_common::fail;
using jvq_common::Result;
using Clock = std::chrono::steady_clock;
using Token = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

namespace {

// A deadline that would overflow the clock means no time-out in practice.
Clock::time_point deadline_after(std::uint64_t ms) {
  // The largest 64-bit value is cut to 946,080,000,000 ms, while 400 passes unchanged. Zero would
  // give a deadline already due, so callers must treat "no time-out" separately.
  const auto now = Clock::now();
  constexpr std::uint64_t kThirtyYearsMs = 946080000ull * 1000;
  return now + std::chrono::milliseconds(std::min(ms, kThirtyYearsMs));
}

// Releases a held token when it leaves scope.
class Held {
 public:
  // Does not take the token: the caller must already have received it. The channel has room for
  // one, and that slot is empty while the token is held, so the destructor can put it back without
  // waiting.
  explicit Held(Token& t) : t_(&t) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() { t_->try_send(boost::system::error_code{}); }

 private:
  Token* t_;
};

// Takes the token; false when the deadline passes first or the token channel is closed
// (then `closed` says which).
asio::awaitable<bool> take(Token& t, std::optional<Clock::time_point> deadline, bool& closed) {
  closed = false;
  if (!deadline) {
    auto [ec] = co_await t.async_receive(asio::as_tuple(asio::use_awaitable));
    closed = static_cast<bool>(ec);
    co_return !ec;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, *deadline);
  // The first to finish cancels the other. With as_tuple an error is an ordinary result, not an
  // exception, so a closed channel wins the race as index 0 with `ec` set, while a passed deadline
  // gives index 1 and leaves `closed` false.
  auto r = co_await (t.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                     timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() != 0) co_return false;
  auto [ec] = std::get<0>(r);
  closed = static_cast<bool>(ec);
  co_return !ec;
}

std::shared_ptr<DataChannel> bootstrap_of(FrameChannel& c) {
  // Copies the pointer under the lock, so the caller can keep using the channel across suspensions
  // without holding the mutex.
  std::lock_guard lk(c.bootstrap_mu);
  return c.bootstrap;
}

// When `close_peer` is set it takes over `then` and has to run it; otherwise `then` runs at once.
// A null `then` is allowed and is passed on as it is.
void close_then(FrameChannel& c, std::function<void()> then) {
  if (c.close_peer)
    c.close_peer(std::move(then));
  else if (then)
    then();
}

asio::awaitable<Result<void>> send_fragments(std::shared_ptr<FrameChannel> c,
                                             std::span<const std::uint8_t> frame, bool& partial) {
  partial = false;
  if (frame.size() > MAX_FRAME_SIZE) co_return fail(ErrorKind::InvalidInput, "Overflow");
  if (auto w = co_await c->channel_state->wait_connected(std::nullopt, {}); !w) co_return w;
  auto channel = bootstrap_of(*c);
  if (!channel) co_return fail(ErrorKind::Other, "WebRTC bootstrap channel is not open");
  std::vector<std::uint8_t> message;
  std::size_t offset = 0;
  // The body runs at least once, so an empty frame still goes out as a lone FRAG_END byte. The
  // strict comparison makes a frame that exactly fills its last fragment end there, with no empty
  // fragment after it.
  do {
    const std::size_t end = std::min(offset + FRAGMENT_PAYLOAD_SIZE, frame.size());
    message.assign(1, offset + FRAGMENT_PAYLOAD_SIZE < frame.size() ? FRAG_MORE : FRAG_END);
    message.insert(message.end(), frame.begin() + static_cast<std::ptrdiff_t>(offset),
                   frame.begin() + static_cast<std::ptrdiff_t>(end));
    auto w = co_await channel->write(message);
    if (!w) {
      // A failure on the first write leaves the far side with no start of a frame, so the channel
      // can stay in use. After that, the far side holds a beginning that will never be completed.
      partial = offset > 0;
      co_return w;
    }
    offset = end;
  } while (offset < frame.size());
  co_return Result<void>{};
}

}  // namespace

ChannelState ChannelStateCell::get() const {
  std::lock_guard lk(mu_);
  return state_;
}

void ChannelStateCell::set(ChannelState s) {
  std::vector<std::shared_ptr<Token>> wake;
  {
    std::lock_guard lk(mu_);
    // Closed is final: a late Open or Pending must not revive a connection whose waiters were
    // already told it is gone.
    if (state_.kind == ChannelState::Kind::Closed) return;
    state_ = std::move(s);
    wake.swap(waiters_);
  }
  // Signals after unlocking, because woken waiters take the same mutex to look at the state again.
  for (auto& w : wake) w->try_send(boost::system::error_code{});
}

asio::awaitable<Result<void>> ChannelStateCell::wait_connected(
    std::optional<Clock::time_point> deadline, std::string_view timeout_text) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    // A fresh token is needed each round, since `set` empties the waiter list. Its one-slot buffer
    // keeps a signal that arrives after registering but before the wait begins.
    auto token = std::make_shared<Token>(ex, 1);
    {
      std::lock_guard lk(mu_);
      if (state_.kind == ChannelState::Kind::Open) co_return Result<void>{};
      if (state_.kind == ChannelState::Kind::Closed)
        co_return fail(ErrorKind::Io, "WebRTC connection closed: " + state_.reason);
      waiters_.push_back(token);
    }
    bool closed = false;
    // A wake-up only says that the state was set, so the loop checks it again. If the deadline
    // passed but the state has meanwhile left Pending, the next round reports that state instead
    // of a time-out.
    if (!co_await take(*token, deadline, closed) && !closed) {
      std::lock_guard lk(mu_);
      std::erase(waiters_, token);
      if (state_.kind == ChannelState::Kind::Pending)
        co_return fail(ErrorKind::TimedOut, std::string(timeout_text));
    }
  }
}

struct SendGate::Waiter {
  // The one-slot channel is only the alarm; `granted` is what decides ownership.
  explicit Waiter(asio::any_io_executor ex) : wake(ex, 1) {}
  Token wake;
  bool granted = false;  // under the gate's lock
};

asio::awaitable<SendGate::Outcome> SendGate::acquire(std::optional<Clock::time_point> deadline) {
  auto w = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  {
    std::lock_guard lk(mu_);
    if (closed_) co_return Outcome::Closed;
    // Newcomers queue behind existing waiters, so the permit is handed out in order of arrival.
    if (free_ && waiters_.empty()) {
      free_ = false;
      co_return Outcome::Acquired;
    }
    waiters_.push_back(w);
  }
  bool closed = false;
  // The result is ignored on purpose: grant, close and deadline are told apart below under the
  // lock. A waiter granted just before its deadline must accept the permit, or nobody would ever
  // release it.
  co_await take(w->wake, deadline, closed);
  std::lock_guard lk(mu_);
  if (w->granted) co_return Outcome::Acquired;  // a grant that raced the deadline still counts
  std::erase(waiters_, w);
  if (closed_) co_return Outcome::Closed;
  co_return Outcome::TimedOut;
}

bool SendGate::try_acquire() {
  std::lock_guard lk(mu_);
  if (closed_ || !free_ || !waiters_.empty()) return false;
  free_ = false;
  return true;
}

// Must be called by the holder only. With waiters queued, the permit passes straight to the first
// and `free_` stays false: if B and C wait, B gets it and C moves to the front, and no try_acquire
// can slip in between.
void SendGate::release() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lk(mu_);
    if (waiters_.empty()) {
      free_ = true;
      return;
    }
    next = waiters_.front();
    waiters_.erase(waiters_.begin());
    next->granted = true;
  }
  next->wake.try_send(boost::system::error_code{});
}

// Waiters wake without a grant and report Closed. The current holder keeps its permit and may
// still release it.
void SendGate::close() {
  std::vector<std::shared_ptr<Waiter>> all;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    all.swap(waiters_);
  }
  for (auto& w : all) w->wake.try_send(boost::system::error_code{});
}

FrameChannel::FrameChannel(asio::any_io_executor ex)
    : channel_state(std::make_shared<ChannelStateCell>(ex)), recv_lock(ex, 1) {
  // Puts in the single token that makes the lock free; without it the first receive would wait for
  // ever.
  recv_lock.try_send(boost::system::error_code{});
}

asio::awaitable<Result<void>> webrtc_send_gated(std::shared_ptr<FrameChannel> c,
                                                std::span<const std::uint8_t> frame) {
  // Zero means no limit. Otherwise connecting, taking the gate and writing each get a new
  // deadline, so a send with 50 ms may last about 150 ms. `frame` is only a view: its bytes must
  // stay alive until the send completes.
  const std::uint64_t t = c->send_timeout_ms;
  const auto gate_closed = [] {
    return fail(ErrorKind::Io, "WebRTC send gate closed: semaphore closed");
  };
  // A broken send hands the permit to the close, which releases it once the peer
  // connection is closed: the gate stays shut for every other sender until then.
  const auto close_holding_gate = [&] { close_then(*c, [c] { c->send_gate.release(); }); };
  bool partial = false;
  if (t == 0) {
    // Without a time-out the permit is taken first, and the wait for the connection happens inside
    // send_fragments while holding it.
    if (co_await c->send_gate.acquire(std::nullopt) != SendGate::Outcome::Acquired)
      co_return gate_closed();
    auto r = co_await send_fragments(c, frame, partial);
    if (partial)
      close_holding_gate();
    else
      c->send_gate.release();
    co_return r;
  }
  if (auto w =
          co_await c->channel_state->wait_connected(deadline_after(t), "WebRTC connect timeout");
      !w)
    co_return w;
  switch (co_await c->send_gate.acquire(deadline_after(t))) {
    case SendGate::Outcome::Acquired:
      break;
    case SendGate::Outcome::Closed:
      co_return gate_closed();
    case SendGate::Outcome::TimedOut:
      co_return fail(ErrorKind::TimedOut, "WebRTC send gate timeout");
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline_after(t));
  auto r = co_await (send_fragments(c, frame, partial) ||
                     timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  // The cancelled write leaves no result that tells how much went out, so a time-out here closes
  // the peer whatever `partial` says.
  if (r.index() == 1) {
    close_holding_gate();
    co_return fail(ErrorKind::TimedOut, "WebRTC send timeout");
  }
  if (partial)
    close_holding_gate();
  else
    c->send_gate.release();
  co_return std::get<0>(std::move(r));
}

asio::awaitable<Result<std::optional<std::vector<std::uint8_t>>>> webrtc_recv_reassemble(
    std::shared_ptr<FrameChannel> c) {
  using Frame = std::optional<std::vector<std::uint8_t>>;
  // Drops the fragments gathered so far before closing, so they cannot be joined to anything
  // later.
  auto broken = [&](ErrorKind kind, std::string text) -> Result<Frame> {
    c->reassembly.clear();
    close_then(*c, nullptr);
    return fail(kind, std::move(text));
  };
  if (auto w = co_await c->channel_state->wait_connected(std::nullopt, {}); !w) {
    close_then(*c, nullptr);
    co_return fail(ErrorKind::Other, w.error().message);
  }
  auto channel = bootstrap_of(*c);
  if (!channel) {
    close_then(*c, nullptr);
    co_return fail(ErrorKind::Other, "WebRTC bootstrap channel is not open");
  }
  // Two receivers reading in turn would split one frame between them. The lock covers the whole
  // frame, not a single message.
  bool closed = false;
  if (!co_await take(c->recv_lock, std::nullopt, closed))
    co_return fail(ErrorKind::Other, "WebRTC receive closed");
  Held lock(c->recv_lock);
  for (;;) {
    // Allocated on first use and then reused. READ_BUFFER_SIZE must not be below READ_WINDOW,
    // since the read below spans that many bytes.
    if (c->read_buffer.size() < READ_WINDOW) c->read_buffer.assign(READ_BUFFER_SIZE, 0);
    auto r = co_await channel->read(std::span<std::uint8_t>(c->read_buffer.data(), READ_WINDOW));
    if (!r) co_return broken(ErrorKind::Other, "data channel read error: " + r.error().message);
    const std::size_t n = *r;
    // An empty message cannot be told from the end of the channel, so both end the stream: a
    // success without a frame, with any partial frame dropped.
    if (n == 0) {
      JVQ_DEBUG(kTarget, "WebRTC data channel ended (reset or empty message)");
      c->reassembly.clear();
      close_then(*c, nullptr);
      co_return Frame{};
    }
    // Counts header bytes as well, and counts messages that are refused afterwards.
    c->bytes_received.fetch_add(n);
    auto step =
        take_fragment(c->reassembly, std::span<const std::uint8_t>(c->read_buffer.data(), n),
                      c->max_frame_size.load());
    if (!step) co_return broken(step.error().kind, step.error().message);
    if (*step) co_return std::move(*step);
  }
}

// Returns an error, an empty optional while more fragments are due, or the finished frame. With a
// limit of 4, payloads of 2 and 2 bytes give a frame, while 2 and 3 fail on the second. Each error
// empties `reassembly`.
Result<std::optional<std::vector<std::uint8_t>>> take_fragment(
    std::vector<std::uint8_t>& reassembly, std::span<const std::uint8_t> message,
    std::uint64_t max_frame_size) {
  using Frame = std::optional<std::vector<std::uint8_t>>;
  auto bad = [&](std::string text) -> Result<Frame> {
    reassembly.clear();
    return fail(ErrorKind::InvalidData, std::move(text));
  };
  if (message.empty()) return bad("WebRTC fragment is empty");
  const std::uint8_t h = message[0];
  const std::size_t n = message.size();
  if (h != FRAG_END && h != FRAG_MORE)
    return bad("WebRTC fragment header " + std::to_string(h) +
               " is neither FRAG_END nor FRAG_MORE");
  // Such a fragment adds nothing towards the size limit, so an endless run of them would keep a
  // receiver busy. A bare FRAG_END is valid: it is the empty frame.
  if (h == FRAG_MORE && n == 1) return bad("WebRTC FRAG_MORE fragment carries no payload");
  // Checked before the bytes are added, so the buffer never grows past the limit. The header byte
  // is not counted.
  if (reassembly.size() + (n - 1) > max_frame_size)
    return bad("WebRTC reassembled message exceeded maximum frame size");
  reassembly.insert(reassembly.end(), message.begin() + 1, message.end());
  // Hands the bytes over and leaves the buffer empty for the next frame.
  if (h == FRAG_END) return Frame(std::exchange(reassembly, {}));
  return Frame{};
}

}  // namespace jvq_webrtc

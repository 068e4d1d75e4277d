#include "kcp_stream/kcp.hpp"

#include <algorithm>
#include <cstring>

namespace kcp_stream {

namespace {

constexpr std::int32_t kRtoNoDelay = 30;  // minimum RTO in no-delay mode
constexpr std::int32_t kRtoMin = 100;
constexpr std::int32_t kRtoDefault = 200;
constexpr std::int32_t kRtoMax = 60000;
constexpr std::uint32_t kAskSend = 1;  // we need the peer's window
constexpr std::uint32_t kAskTell = 2;  // the peer needs ours
constexpr std::uint32_t kWndSendDefault = 32;
constexpr std::uint32_t kWndRecvMin = 128;  // also the largest message, in fragments
constexpr std::uint32_t kMtuMin = 50;
constexpr std::uint32_t kIntervalDefault = 100;
constexpr std::uint32_t kDeadLink = 20;
// A segment unacknowledged this long also marks the link dead: the time its 20 sends
// take from the smallest RTO. Without an RTT sample they start at 200 ms and would take
// 886 s.
constexpr std::int32_t kDeadLinkMs = 131'000;
constexpr std::uint32_t kThreshInit = 2;
constexpr std::uint32_t kThreshMin = 2;
constexpr std::uint32_t kProbeInit = 7000;
constexpr std::uint32_t kProbeLimit = 120000;
constexpr std::uint32_t kFastAckLimit = 5;

// Sequence numbers and timestamps wrap; their order is that of the signed difference.
inline std::int32_t diff(std::uint32_t later, std::uint32_t earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

inline std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

}  // namespace

SegmentHeader Kcp::decode_header(std::span<const std::uint8_t> b) {
  SegmentHeader h;
  h.conv = get32(&b[0]);
  h.cmd = b[4];
  h.frg = b[5];
  h.wnd = static_cast<std::uint16_t>(b[6] | b[7] << 8);
  h.ts = get32(&b[8]);
  h.sn = get32(&b[12]);
  h.una = get32(&b[16]);
  h.len = get32(&b[20]);
  return h;
}

void Kcp::encode_header(const SegmentHeader& h, std::uint8_t* out) {
  put32(out, h.conv);
  out[4] = h.cmd;
  out[5] = h.frg;
  out[6] = static_cast<std::uint8_t>(h.wnd);
  out[7] = static_cast<std::uint8_t>(h.wnd >> 8);
  put32(out + 8, h.ts);
  put32(out + 12, h.sn);
  put32(out + 16, h.una);
  put32(out + 20, h.len);
}

InputResult Kcp::validate(std::span<const std::uint8_t> d, std::uint32_t conv) {
  if (d.size() < kOverhead) return InputResult::TooShort;
  while (!d.empty()) {
    if (d.size() < kOverhead) return InputResult::TooShort;
    SegmentHeader h = decode_header(d);
    if (h.conv != conv) return InputResult::WrongConversation;
    if (h.len > d.size() - kOverhead) return InputResult::BadLength;
    if (h.cmd < kCmdPush || h.cmd > kCmdWins) return InputResult::UnknownCommand;
    d = d.subspan(kOverhead + h.len);
  }
  return InputResult::Accepted;
}

Kcp::Kcp(std::uint32_t conv, const KcpSettings& s, Output output)
    : conv_(conv),
      mtu_(std::max(s.mtu, kMtuMin)),
      mss_(mtu_ - static_cast<std::uint32_t>(kOverhead)),
      ssthresh_(kThreshInit),
      rx_rto_(kRtoDefault),
      rx_minrto_(s.nodelay ? kRtoNoDelay : kRtoMin),
      snd_wnd_(s.send_window ? s.send_window : kWndSendDefault),
      rcv_wnd_(std::max(s.recv_window, kWndRecvMin)),
      rmt_wnd_(kWndRecvMin),
      interval_(std::clamp(s.interval_ms ? s.interval_ms : kIntervalDefault, 10u, 5000u)),
      ts_flush_(kIntervalDefault),
      nodelay_(s.nodelay),
      dead_link_(kDeadLink),
      fastresend_(s.fast_resend),
      fastlimit_(kFastAckLimit),
      nocwnd_(s.no_congestion_window),
      stream_(s.stream_mode),
      output_(std::move(output)) {
  // The window field is 16 bits wide.
  rcv_wnd_ = std::min<std::uint32_t>(rcv_wnd_, 0xffff);
  buffer_.reserve(mtu_);
}

bool Kcp::send(std::span<const std::uint8_t> data) {
  if (stream_ && !snd_queue_.empty()) {
    auto& last = snd_queue_.back().data;
    if (last.size() < mss_) {
      std::size_t n = std::min<std::size_t>(mss_ - last.size(), data.size());
      last.insert(last.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
      data = data.subspan(n);
    }
    if (data.empty()) return true;
  }
  std::size_t count = data.size() <= mss_ ? 1 : (data.size() + mss_ - 1) / mss_;
  if (!stream_ && count >= kWndRecvMin) return false;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t n = std::min<std::size_t>(data.size(), mss_);
    Segment seg;
    seg.data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    seg.h.frg = stream_ ? 0 : static_cast<std::uint8_t>(count - i - 1);
    snd_queue_.push_back(std::move(seg));
    data = data.subspan(n);
  }
  return true;
}

std::size_t Kcp::peek_size() const {
  if (rcv_queue_.empty()) return 0;
  if (stream_) {
    std::size_t n = 0;
    for (const auto& s : rcv_queue_) n += s.data.size();
    return n - rcv_offset_;
  }
  const Segment& first = rcv_queue_.front();
  if (first.h.frg == 0) return first.data.size();
  if (rcv_queue_.size() < std::size_t{first.h.frg} + 1) return 0;
  std::size_t n = 0;
  for (const auto& s : rcv_queue_) {
    n += s.data.size();
    if (s.h.frg == 0) break;
  }
  return n;
}

std::size_t Kcp::recv(std::span<std::uint8_t> out) {
  if (rcv_queue_.empty() || (stream_ && out.empty())) return 0;
  bool recover = rcv_queue_.size() >= rcv_wnd_;
  std::size_t got = 0;
  if (stream_) {
    while (got < out.size() && !rcv_queue_.empty()) {
      auto& seg = rcv_queue_.front();
      std::size_t n = std::min(out.size() - got, seg.data.size() - rcv_offset_);
      if (n > 0) std::memcpy(out.data() + got, seg.data.data() + rcv_offset_, n);
      got += n;
      rcv_offset_ += n;
      if (rcv_offset_ == seg.data.size()) {
        rcv_queue_.pop_front();
        rcv_offset_ = 0;
      }
    }
  } else {
    // An empty message is taken like any other (and reads as 0 bytes).
    const Segment& first = rcv_queue_.front();
    if (first.h.frg != 0 && rcv_queue_.size() < std::size_t{first.h.frg} + 1) return 0;
    if (peek_size() > out.size()) return 0;
    for (;;) {
      Segment seg = std::move(rcv_queue_.front());
      rcv_queue_.pop_front();
      if (!seg.data.empty()) std::memcpy(out.data() + got, seg.data.data(), seg.data.size());
      got += seg.data.size();
      if (seg.h.frg == 0) break;
    }
  }
  move_ready();
  // The peer stopped sending into our full window; tell it there is room again.
  if (recover && rcv_queue_.size() < rcv_wnd_) probe_ |= kAskTell;
  return got;
}

void Kcp::move_ready() {
  while (!rcv_buf_.empty() && rcv_buf_.front().h.sn == rcv_nxt_ && rcv_queue_.size() < rcv_wnd_) {
    // An empty segment adds nothing to a byte stream; queued, it would hold a window
    // slot that no read ever frees.
    if (!stream_ || !rcv_buf_.front().data.empty())
      rcv_queue_.push_back(std::move(rcv_buf_.front()));
    rcv_buf_.pop_front();
    ++rcv_nxt_;
  }
}

void Kcp::update_ack(std::int32_t rtt) {
  if (rx_srtt_ == 0) {
    rx_srtt_ = rtt;
    rx_rttval_ = rtt / 2;
  } else {
    // In 64 bits: the peer's timestamp can make an RTT near 2^31, whose multiples would
    // overflow; each average of values that fit fits again.
    std::int64_t delta = std::int64_t{rtt} - rx_srtt_;
    if (delta < 0) delta = -delta;
    rx_rttval_ = static_cast<std::int32_t>((3 * std::int64_t{rx_rttval_} + delta) / 4);
    rx_srtt_ = static_cast<std::int32_t>((7 * std::int64_t{rx_srtt_} + rtt) / 8);
    if (rx_srtt_ < 1) rx_srtt_ = 1;
  }
  const std::int64_t rto =
      rx_srtt_ + std::max<std::int64_t>(interval_, 4 * std::int64_t{rx_rttval_});
  rx_rto_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(rto, rx_minrto_, kRtoMax));
}

void Kcp::shrink_buf() { snd_una_ = snd_buf_.empty() ? snd_nxt_ : snd_buf_.front().h.sn; }

void Kcp::parse_ack(std::uint32_t sn) {
  if (diff(sn, snd_una_) < 0 || diff(sn, snd_nxt_) >= 0) return;
  for (auto it = snd_buf_.begin(); it != snd_buf_.end(); ++it) {
    if (it->h.sn == sn) {
      snd_buf_.erase(it);
      break;
    }
    if (diff(sn, it->h.sn) < 0) break;
  }
}

void Kcp::parse_una(std::uint32_t una) {
  while (!snd_buf_.empty() && diff(una, snd_buf_.front().h.sn) > 0) snd_buf_.pop_front();
}

void Kcp::parse_fastack(std::uint32_t sn, std::uint32_t) {
  if (diff(sn, snd_una_) < 0 || diff(sn, snd_nxt_) >= 0) return;
  for (auto& seg : snd_buf_) {
    if (diff(sn, seg.h.sn) < 0) break;
    if (sn != seg.h.sn) ++seg.fastack;
  }
}

void Kcp::parse_data(Segment seg) {
  std::uint32_t sn = seg.h.sn;
  if (diff(sn, rcv_nxt_ + rcv_wnd_) >= 0 || diff(sn, rcv_nxt_) < 0) return;
  auto it = rcv_buf_.end();
  while (it != rcv_buf_.begin()) {
    auto prev = std::prev(it);
    if (prev->h.sn == sn) return;  // duplicate
    if (diff(sn, prev->h.sn) > 0) break;
    it = prev;
  }
  rcv_buf_.insert(it, std::move(seg));
  move_ready();
}

InputResult Kcp::input(std::span<const std::uint8_t> d, std::uint32_t now_ms) {
  if (InputResult r = validate(d, conv_); r != InputResult::Accepted) return r;
  current_ = now_ms;
  std::uint32_t prev_una = snd_una_;
  bool acked = false;
  std::uint32_t maxack = 0, latest_ts = 0;
  while (!d.empty()) {
    SegmentHeader h = decode_header(d);
    auto payload = d.subspan(kOverhead, h.len);
    d = d.subspan(kOverhead + h.len);
    rmt_wnd_ = h.wnd;
    parse_una(h.una);
    shrink_buf();
    switch (h.cmd) {
      case kCmdAck:
        if (diff(current_, h.ts) >= 0) update_ack(diff(current_, h.ts));
        parse_ack(h.sn);
        shrink_buf();
        if (!acked || diff(h.sn, maxack) > 0) {
          acked = true;
          maxack = h.sn;
          latest_ts = h.ts;
        }
        break;
      case kCmdPush:
        if (diff(h.sn, rcv_nxt_ + rcv_wnd_) < 0) {
          acklist_.emplace_back(h.sn, h.ts);
          if (diff(h.sn, rcv_nxt_) >= 0) {
            Segment seg;
            seg.h = h;
            seg.data.assign(payload.begin(), payload.end());
            parse_data(std::move(seg));
          }
        }
        break;
      case kCmdWask:
        probe_ |= kAskTell;
        break;
      default:  // window answer: rmt_wnd_ is taken above
        break;
    }
  }
  if (acked) parse_fastack(maxack, latest_ts);
  if (diff(snd_una_, prev_una) > 0 && cwnd_ < rmt_wnd_) {
    if (cwnd_ < ssthresh_) {
      ++cwnd_;
      incr_ += mss_;
    } else {
      if (incr_ < mss_) incr_ = mss_;
      incr_ += (mss_ * mss_) / incr_ + mss_ / 16;
      if ((cwnd_ + 1) * mss_ <= incr_) cwnd_ = (incr_ + mss_ - 1) / (mss_ ? mss_ : 1);
    }
    if (cwnd_ > rmt_wnd_) {
      cwnd_ = rmt_wnd_;
      incr_ = rmt_wnd_ * mss_;
    }
  }
  return InputResult::Accepted;
}

std::uint16_t Kcp::wnd_unused() const {
  return rcv_queue_.size() < rcv_wnd_ ? static_cast<std::uint16_t>(rcv_wnd_ - rcv_queue_.size())
                                      : 0;
}

void Kcp::append(const SegmentHeader& h, std::span<const std::uint8_t> data) {
  std::size_t at = buffer_.size();
  buffer_.resize(at + kOverhead + data.size());
  SegmentHeader out = h;
  out.len = static_cast<std::uint32_t>(data.size());
  encode_header(out, buffer_.data() + at);
  if (!data.empty()) std::memcpy(buffer_.data() + at + kOverhead, data.data(), data.size());
}

void Kcp::flush_out() {
  if (buffer_.empty()) return;
  output_(buffer_);
  buffer_.clear();
}

void Kcp::flush() {
  if (!updated_) return;
  SegmentHeader seg;
  seg.conv = conv_;
  seg.cmd = kCmdAck;
  seg.wnd = wnd_unused();
  seg.una = rcv_nxt_;
  for (auto [sn, ts] : acklist_) {
    if (buffer_.size() + kOverhead > mtu_) flush_out();
    seg.sn = sn;
    seg.ts = ts;
    append(seg, {});
  }
  acklist_.clear();

  // A zero remote window is probed, at growing intervals, until it opens.
  if (rmt_wnd_ == 0) {
    if (probe_wait_ == 0) {
      probe_wait_ = kProbeInit;
      ts_probe_ = current_ + probe_wait_;
    } else if (diff(current_, ts_probe_) >= 0) {
      if (probe_wait_ < kProbeInit) probe_wait_ = kProbeInit;
      probe_wait_ += probe_wait_ / 2;
      if (probe_wait_ > kProbeLimit) probe_wait_ = kProbeLimit;
      ts_probe_ = current_ + probe_wait_;
      probe_ |= kAskSend;
    }
  } else {
    ts_probe_ = 0;
    probe_wait_ = 0;
  }
  seg.sn = 0;
  seg.ts = 0;
  if (probe_ & kAskSend) {
    seg.cmd = kCmdWask;
    if (buffer_.size() + kOverhead > mtu_) flush_out();
    append(seg, {});
  }
  if (probe_ & kAskTell) {
    seg.cmd = kCmdWins;
    if (buffer_.size() + kOverhead > mtu_) flush_out();
    append(seg, {});
  }
  probe_ = 0;

  std::uint32_t cwnd = std::min(snd_wnd_, rmt_wnd_);
  if (!nocwnd_) cwnd = std::min(cwnd_, cwnd);
  while (diff(snd_nxt_, snd_una_ + cwnd) < 0 && !snd_queue_.empty()) {
    Segment s = std::move(snd_queue_.front());
    snd_queue_.pop_front();
    s.h.conv = conv_;
    s.h.cmd = kCmdPush;
    s.h.wnd = seg.wnd;
    s.h.ts = current_;
    s.h.sn = snd_nxt_++;
    s.h.una = rcv_nxt_;
    s.resendts = current_;
    s.rto = static_cast<std::uint32_t>(rx_rto_);
    s.fastack = 0;
    s.xmit = 0;
    snd_buf_.push_back(std::move(s));
  }

  std::uint32_t resent = fastresend_ > 0 ? fastresend_ : 0xffffffffu;
  std::uint32_t rtomin = nodelay_ ? 0 : static_cast<std::uint32_t>(rx_rto_ >> 3);
  bool change = false, lost = false;
  for (auto& s : snd_buf_) {
    bool needsend = false;
    if (s.xmit == 0) {
      needsend = true;
      ++s.xmit;
      s.first_sent = current_;
      s.rto = static_cast<std::uint32_t>(rx_rto_);
      s.resendts = current_ + s.rto + rtomin;
    } else if (diff(current_, s.resendts) >= 0) {
      needsend = true;
      ++s.xmit;
      if (!nodelay_)
        s.rto += std::max(s.rto, static_cast<std::uint32_t>(rx_rto_));
      else
        s.rto += s.rto / 2;
      s.resendts = current_ + s.rto;
      lost = true;
    } else if (s.fastack >= resent) {
      if (s.xmit <= fastlimit_ || fastlimit_ == 0) {
        needsend = true;
        ++s.xmit;
        s.fastack = 0;
        s.resendts = current_ + s.rto;
        change = true;
      }
    }
    if (needsend) {
      s.h.ts = current_;
      s.h.wnd = seg.wnd;
      s.h.una = rcv_nxt_;
      if (buffer_.size() + kOverhead + s.data.size() > mtu_) flush_out();
      append(s.h, s.data);
      if (s.xmit >= dead_link_) dead_ = true;
    }
  }
  flush_out();
  // The front segment has waited longest.
  if (!snd_buf_.empty() && snd_buf_.front().xmit > 0 &&
      diff(current_, snd_buf_.front().first_sent) >= kDeadLinkMs)
    dead_ = true;

  if (change) {
    std::uint32_t inflight = snd_nxt_ - snd_una_;
    ssthresh_ = std::max(inflight / 2, kThreshMin);
    cwnd_ = ssthresh_ + resent;
    incr_ = cwnd_ * mss_;
  }
  if (lost) {
    ssthresh_ = std::max(cwnd / 2, kThreshMin);
    cwnd_ = 1;
    incr_ = mss_;
  }
  if (cwnd_ < 1) {
    cwnd_ = 1;
    incr_ = mss_;
  }
}

void Kcp::update(std::uint32_t now_ms) {
  current_ = now_ms;
  if (!updated_) {
    updated_ = true;
    ts_flush_ = current_;
  }
  std::int32_t slap = diff(current_, ts_flush_);
  if (slap >= 10000 || slap < -10000) {
    ts_flush_ = current_;
    slap = 0;
  }
  if (slap >= 0) {
    ts_flush_ += interval_;
    if (diff(current_, ts_flush_) >= 0) ts_flush_ = current_ + interval_;
    flush();
  }
}

std::uint32_t Kcp::check(std::uint32_t now) const {
  if (!updated_) return now;
  std::uint32_t ts_flush = ts_flush_;
  if (diff(now, ts_flush) >= 10000 || diff(now, ts_flush) < -10000) ts_flush = now;
  if (diff(now, ts_flush) >= 0) return now;
  std::int32_t tm_flush = diff(ts_flush, now);
  std::int32_t tm_packet = 0x7fffffff;
  for (const auto& s : snd_buf_) {
    std::int32_t d = diff(s.resendts, now);
    if (d <= 0) return now;
    tm_packet = std::min(tm_packet, d);
  }
  std::uint32_t minimal = static_cast<std::uint32_t>(std::min(tm_packet, tm_flush));
  if (minimal >= interval_) minimal = interval_;
  return now + minimal;
}

}  // namespace kcp_stream

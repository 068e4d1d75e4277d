#include "terminal_pre_scanner.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace ui_terminal {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr char kCan = '\x18';
constexpr char kSub = '\x1a';
// A CSI longer than this is no mode list or erase this scanner acts on.
constexpr std::size_t kMaxCsiChecked = 64;
// A longer selection is malformed anyway; the rest is not kept.
constexpr std::size_t kMaxOscSelection = 16;
// Mode numbers with more digits are passed on untracked.
constexpr std::size_t kMaxModeDigits = 5;

bool isFinalByte(char c) { return c >= 0x40 && c <= 0x7e; }
bool endsString(char c) { return c == kBel || c == kCan || c == kSub || c == kEsc; }

// The length of the UTF-8 sequence a lead byte starts (1 for anything else).
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Where a UTF-8 sequence that the text does not finish begins, or its size.
std::size_t incompleteUtf8Tail(std::string_view in) {
  const std::size_t n = in.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(in[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    return utf8Length(c) > back ? n - back : n;
  }
  return n;
}

}  // namespace

void TerminalPreScanner::applyMode(std::string_view number, bool set) {
  if (number.empty() || number.size() > kMaxModeDigits) return;
  int mode = 0;
  std::from_chars(number.data(), number.data() + number.size(), mode);
  auto mouse = [&](MouseMode m) {
    if (set) modes_.mouseMode = m;
    else if (modes_.mouseMode == m) modes_.mouseMode = MouseMode::none;
  };
  auto encoding = [&](MouseEncoding e) {
    if (set) modes_.mouseEncoding = e;
    else if (modes_.mouseEncoding == e) modes_.mouseEncoding = MouseEncoding::normal;
  };
  switch (mode) {
    case 9: mouse(MouseMode::press9); break;
    case 1000: mouse(MouseMode::pressRelease1000); break;
    case 1002: mouse(MouseMode::buttonEvent1002); break;
    case 1003: mouse(MouseMode::anyEvent1003); break;
    case 1005: encoding(MouseEncoding::utf8); break;
    case 1006: encoding(MouseEncoding::sgr); break;
    case 1015: encoding(MouseEncoding::urxvt); break;
    case 2004: modes_.bracketedPaste = set; break;
    default: break;
  }
}

void TerminalPreScanner::flushHeld(Sink& sink) {
  if (held_.empty()) return;
  sink.pass(held_);
  held_.clear();
}

void TerminalPreScanner::finishCsi(std::string_view in, std::size_t i, std::size_t& span, std::size_t seqBegin,
                                   Sink& sink) {
  const char final = in[i];
  auto flushTo = [&](std::size_t end) {
    if (end > span) sink.pass(in.substr(span, end - span));
    span = end;
  };
  if ((final == 'h' || final == 'l') && csi_.size() > 1 && csi_[0] == '?' &&
      std::all_of(csi_.begin() + 1, csi_.end(), [](char c) { return (c >= '0' && c <= '9') || c == ';'; })) {
    const bool set = final == 'h';
    std::string_view params(csi_);
    params.remove_prefix(1);
    std::string split;
    int count = 0;
    while (true) {
      const auto semi = params.find(';');
      const std::string_view number = params.substr(0, semi);
      if (!number.empty()) {
        applyMode(number, set);
        split.append("\x1b[?").append(number).push_back(final);
        ++count;
      }
      if (semi == std::string_view::npos) break;
      params.remove_prefix(semi + 1);
    }
    if (count > 1 || (count == 1 && csi_.find(';') != std::string::npos)) {
      flushTo(seqBegin);
      held_.clear();
      sink.pass(split);
      span = i + 1;
      return;
    }
    flushHeld(sink);
    return;
  }
  flushHeld(sink);
  if (final == 'J' && csi_ == "3") {
    flushTo(i + 1);
    sink.eraseScrollback();
  }
}

void TerminalPreScanner::scan(std::string_view in, Sink& sink) {
  const std::size_t n = in.size();
  // Bytes of this write from `span` on have not passed yet; the sequence in progress began
  // at `seqBegin` (0 with `held_` holding its start from earlier writes).
  std::size_t span = 0;
  std::size_t seqBegin = 0;
  auto flushTo = [&](std::size_t end) {
    if (end > span) sink.pass(in.substr(span, end - span));
    span = end;
  };
  auto startEscape = [&](std::size_t at) {
    seqBegin = at;
    state_ = State::esc;
  };
  auto finishOsc = [&](std::size_t next, bool complete) {
    if (complete) sink.osc52(osc_);
    osc_ = {};
    span = next;
    state_ = State::ground;
  };

  std::size_t i = 0;
  if (!utf8Tail_.empty()) {
    // The screen model loses a character whose bytes come in two writes; it gets them whole.
    std::size_t need = utf8Length(static_cast<unsigned char>(utf8Tail_[0])) - utf8Tail_.size();
    while (need > 0 && i < n && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) {
      utf8Tail_.push_back(in[i++]);
      --need;
    }
    if (need > 0 && i == n) return;
    sink.pass(utf8Tail_);
    utf8Tail_.clear();
    span = i;
  }
  while (i < n) {
    const char c = in[i];
    switch (state_) {
      case State::ground: {
        const void* hit = std::memchr(in.data() + i, kEsc, n - i);
        if (!hit) {
          i = n;
          break;
        }
        i = static_cast<std::size_t>(static_cast<const char*>(hit) - in.data());
        startEscape(i);
        ++i;
        break;
      }
      case State::esc:
        ++i;
        if (c == '[') {
          csi_.clear();
          state_ = State::csi;
        } else if (c == ']') {
          oscPrefixMatched_ = 0;
          state_ = State::oscPrefix;
        } else if (c == kEsc) {
          // The first escape is abandoned; this one starts the sequence.
          flushHeld(sink);
          startEscape(i - 1);
        } else {
          flushHeld(sink);
          if (c == 'c') modes_ = {};
          state_ = c == 'P' ? State::stringPass : State::ground;
        }
        break;
      case State::csi:
        if (isFinalByte(c)) {
          finishCsi(in, i, span, seqBegin, sink);
          state_ = State::ground;
          ++i;
        } else if (c == kEsc) {
          flushHeld(sink);
          startEscape(i);
          ++i;
        } else {
          if (c == kCan || c == kSub) {
            flushHeld(sink);
            state_ = State::ground;
          } else if (csi_.size() < kMaxCsiChecked) {
            csi_.push_back(c);
          } else {
            // Nothing acted on is this long: the rest passes as it comes, and no write's
            // end holds it back.
            flushHeld(sink);
            state_ = State::csiPass;
          }
          ++i;
        }
        break;
      case State::oscPrefix:
        if (c == "52;"[oscPrefixMatched_]) {
          ++i;
          if (++oscPrefixMatched_ == 3) {
            // Taken out: the screen model never sees this request.
            flushTo(seqBegin);
            held_.clear();
            osc_ = {};
            osc_.arguments = 1;
            state_ = State::oscSelection;
          }
        } else {
          // Another OSC: it passes as it is; `c` is read as part of it.
          flushHeld(sink);
          state_ = State::stringPass;
        }
        break;
      case State::csiPass:
        ++i;
        if (isFinalByte(c) || c == kCan || c == kSub) state_ = State::ground;
        else if (c == kEsc) startEscape(i - 1);
        break;
      case State::stringPass: {
        const char* end = std::find_if(in.data() + i, in.data() + n, endsString);
        i = static_cast<std::size_t>(end - in.data());
        if (i == n) break;
        if (*end == kEsc) startEscape(i);
        else state_ = State::ground;
        ++i;
        break;
      }
      case State::oscSelection:
      case State::oscData:
        if (c == kBel) {
          finishOsc(i + 1, true);
          ++i;
        } else if (c == kCan || c == kSub) {
          finishOsc(i + 1, false);
          ++i;
        } else if (c == kEsc) {
          state_ = State::oscEsc;
          ++i;
        } else if (c == ';') {
          ++osc_.arguments;
          state_ = State::oscData;
          ++i;
        } else if (c == '\0') {
          ++i;  // the screen model skips NUL inside strings too
        } else if (state_ == State::oscSelection) {
          if (osc_.selection.size() < kMaxOscSelection) osc_.selection.push_back(c);
          else osc_.selection = std::string(kMaxOscSelection + 1, 'x');
          ++i;
        } else {
          const char* begin = in.data() + i;
          const char* end = std::find_if(begin, in.data() + n, [](char b) { return endsString(b) || b == ';' || b == '\0'; });
          if (osc_.arguments == 2) {
            const std::size_t room = maxOsc52Chars_ - std::min(maxOsc52Chars_, osc_.data.size());
            const auto len = static_cast<std::size_t>(end - begin);
            osc_.data.append(begin, std::min(room, len));
            if (len > room) osc_.oversized = true;
          }
          i = static_cast<std::size_t>(end - in.data());
        }
        break;
      case State::oscEsc:
        if (c == '\\') {
          finishOsc(i + 1, true);
          ++i;
        } else {
          // The request is abandoned; its ESC starts a new sequence and `c` is read in it.
          osc_ = {};
          if (i == 0) {
            held_.assign(1, kEsc);
            span = 0;
            startEscape(0);
          } else {
            span = i - 1;
            startEscape(i - 1);
          }
        }
        break;
    }
  }

  switch (state_) {
    case State::ground: {
      const std::size_t tail = std::max(incompleteUtf8Tail(in), span);
      flushTo(tail);
      utf8Tail_.assign(in.substr(tail));
      break;
    }
    case State::stringPass:
    case State::csiPass:
      flushTo(n);
      break;
    case State::esc:
    case State::csi:
    case State::oscPrefix:
      flushTo(seqBegin);
      held_.append(in.substr(seqBegin));
      break;
    case State::oscSelection:
    case State::oscData:
    case State::oscEsc:
      break;
  }
}

}  // namespace ui_terminal

#include "ipc/held_keys.hpp"

#include <fmt/format.h>

#include <array>
#include <vector>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"

namespace ipc {

namespace {

constexpr const char* kInputServiceTarget = "libcorvella::server::input_service";
using N = InputKey::Name;

// Control-key numbers 1 to 75, in order.
constexpr std::array<N, 75> kControlKeys = {
    N::Alt,        N::Backspace,    N::CapsLock, N::Control,    N::Delete,  N::DownArrow,
    N::End,        N::Escape,       N::F1,       N::F10,        N::F11,     N::F12,
    N::F2,         N::F3,           N::F4,       N::F5,         N::F6,      N::F7,
    N::F8,         N::F9,           N::Home,     N::LeftArrow,  N::Meta,    N::Option,
    N::PageDown,   N::PageUp,       N::Return,   N::RightArrow, N::Shift,   N::Space,
    N::Tab,        N::UpArrow,      N::Numpad0,  N::Numpad1,    N::Numpad2, N::Numpad3,
    N::Numpad4,    N::Numpad5,      N::Numpad6,  N::Numpad7,    N::Numpad8, N::Numpad9,
    N::Cancel,     N::Clear,        N::Alt,      N::Pause,      N::Kana,    N::Hangul,
    N::Junja,      N::Final,        N::Hanja,    N::Kanji,      N::Convert, N::Select,
    N::Print,      N::Execute,      N::Snapshot, N::Insert,     N::Help,    N::Sleep,
    N::Separator,  N::Scroll,       N::NumLock,  N::RWin,       N::Apps,    N::Multiply,
    N::Add,        N::Subtract,     N::Decimal,  N::Divide,     N::Equals,  N::NumpadEnter,
    N::RightShift, N::RightControl, N::RightAlt};

constexpr std::uint64_t kMaxControlNumber = 9998;
constexpr std::uint64_t kCharBase = 9999;

// A character in single quotes with the escapes a debug form uses.
std::string quoted_char(char32_t c) {
  std::string s = "'";
  switch (c) {
    case U'\'':
      s += "\\'";
      break;
    case U'\\':
      s += "\\\\";
      break;
    case U'\n':
      s += "\\n";
      break;
    case U'\r':
      s += "\\r";
      break;
    case U'\t':
      s += "\\t";
      break;
    case U'\0':
      s += "\\0";
      break;
    default:
      if (c < 0x20 || c == 0x7F)
        s += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      else
        jvq_common::utf8::append_code_point(s, c);
  }
  return s + "'";
}

bool is_scalar(std::uint64_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

}  // namespace

std::optional<InputKey> control_key(std::uint64_t number) {
  if (number < 1 || number > kControlKeys.size()) return std::nullopt;
  return InputKey::plain(kControlKeys[number - 1]);
}

std::string input_key_debug_name(const InputKey& key) {
  if (key.name == N::Layout) return "Layout(" + quoted_char(key.layout) + ")";
  if (key.name == N::Raw) return "Raw(" + std::to_string(key.raw) + ")";
  return std::string(input_key_name(key.name));
}

HeldKeys::HeldKeys(std::shared_ptr<KeyRelease> release, std::function<Clock::time_point()> now)
    : now_(std::move(now)), release_(std::move(release)) {}

void HeldKeys::set_release(std::shared_ptr<KeyRelease> release) {
  std::lock_guard lk(mu_);
  release_ = std::move(release);
}

std::shared_ptr<KeyRelease> HeldKeys::release() const {
  std::lock_guard lk(mu_);
  return release_;
}

void HeldKeys::record_key_down(const HeldKey& key, bool down) {
  std::lock_guard lk(mu_);
  if (down)
    keys_down_[key] = now_();
  else
    keys_down_.erase(key);
}

std::size_t HeldKeys::size() const {
  std::lock_guard lk(mu_);
  return keys_down_.size();
}

bool HeldKeys::contains(const HeldKey& key) const {
  std::lock_guard lk(mu_);
  return keys_down_.contains(key);
}

void HeldKeys::sweep(bool force, bool wait) {
  std::vector<std::pair<HeldKey, Clock::time_point>> copy;
  {
    std::lock_guard lk(mu_);
    copy.assign(keys_down_.begin(), keys_down_.end());
  }
  auto now = now_();
  auto rel = release();
  for (const auto& [key, since] : copy) {
    bool stale = force || (since <= now && std::chrono::duration_cast<std::chrono::milliseconds>(
                                               now - since) >= kTimeout);
    if (!stale) continue;
    record_key_down(key, false);
    if (!rel) continue;
    auto work = [this, key] { release_held_key(key); };
    if (wait)
      rel->run_on_main_and_wait(work);
    else
      rel->run_on_main(work);
  }
}

void HeldKeys::fix_key_down_timeout(bool force) { sweep(force, false); }

void HeldKeys::fix_key_down_timeout_at_exit() {
  {
    std::lock_guard lk(mu_);
    if (released_at_exit_) return;
    released_at_exit_ = true;
  }
  // The process ends right after this: releases queued for later would never be posted.
  sweep(true, true);
  JVQ_INFO(kInputServiceTarget, "fix_key_down_timeout_at_exit");
}

void HeldKeys::release_held_key(const HeldKey& key) {
  auto rel = release();
  if (!rel) return;
  if (key.kind == HeldKey::Kind::Raw) {
    rel->release_raw_key(key.raw_kind, key.raw_code);
    return;
  }
  InputKey k;
  if (key.value <= kMaxControlNumber) {
    auto c = control_key(key.value);
    if (!c) return;
    k = *c;
  } else {
    std::uint64_t cp = key.value - kCharBase;
    k = InputKey::layout_key(is_scalar(cp) ? static_cast<char32_t>(cp) : U'\0');
  }
  rel->release_key(k);
  JVQ_DEBUG(kInputServiceTarget, "Fixed {} timeout", input_key_debug_name(k));
}

HeldKeys& held_keys() {
  static HeldKeys* h = new HeldKeys();
  return *h;
}

}  // namespace ipc

#include <cmath>
#include <limits>

#include "input_simulation/log_target.hpp"
#include "jvq_common/base/log.hpp"
#include "macos/input_sim.hpp"

namespace macos {
namespace {

constexpr std::size_t kSourceIdBuffer = 255;

std::int32_t clamp_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

// The first character of valid UTF-16 output, or nothing.
std::optional<char32_t> first_char(const std::u16string& s) {
  if (s.empty()) return std::nullopt;
  std::optional<char32_t> first;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return std::nullopt;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (!first) first = cp;
  }
  return first;
}

}  // namespace

std::u16string TableKeyboardLayout::translate(std::uint16_t keycode, std::uint32_t&) {
  ++translations_;
  auto it = keys_.find(keycode);
  return it == keys_.end() ? std::u16string() : it->second;
}

std::shared_ptr<KeyboardLayout> FixedKeyboardLayouts::current_layout() {
  std::lock_guard lk(mu_);
  return layout_;
}

void FixedKeyboardLayouts::set(std::shared_ptr<KeyboardLayout> l) {
  std::lock_guard lk(mu_);
  layout_ = std::move(l);
}

InputSimulator::InputSimulator(InputHost& host, KeyboardLayouts& layouts, Clock& clock)
    : host_(host), layouts_(layouts), clock_(clock) {
  if (auto s = host_.double_click_interval(); s && *s > 0) {
    double ms = std::clamp(*s * 1000.0, 0.0, 4294967295.0);
    double_click_ms_ = static_cast<std::uint32_t>(ms);
    JVQ_INFO(kInputSimulationTarget, "double click interval: {}ms", double_click_ms_);
  }
  source_ = host_.create_event_source(SourceState::CombinedSession);
}

std::pair<std::int32_t, std::int32_t> input_sim_mouse_location(InputHost& host) {
  auto p = host.mouse_location();
  if (!p) return {0, 0};
  return {clamp_i32(p->x), clamp_i32(p->y)};
}

std::uint16_t InputSimulator::char_to_keycode(char32_t c) {
  // Digits and these four keep their place on every layout.
  if ((c >= '0' && c <= '9') || c == '.' || c == '/' || c == '-' || c == '=')
    return us_ansi_keycode(c);
  auto layout = layouts_.current_layout();
  if (!layout) return us_ansi_keycode(c);
  std::string id = layout->id();
  if (id.size() >= kSourceIdBuffer) id.resize(kSourceIdBuffer - 1);

  auto cached = layout_cache_.find(id);
  if (cached == layout_cache_.end()) {
    JVQ_INFO(kInputSimulationTarget, "Create keyboard map for {}", id);
    std::map<char32_t, std::uint16_t> map;
    std::uint32_t dead_key_state = 0;
    for (std::uint16_t code = 0; code < 128; ++code) {
      auto out = layout->translate(code, dead_key_state);
      if (out.size() > 4) out.resize(4);
      if (auto ch = first_char(out)) map[*ch] = code;  // a later key replaces an earlier one
    }
    cached = layout_cache_.emplace(id, std::move(map)).first;
  }
  auto it = cached->second.find(c);
  return it == cached->second.end() ? us_ansi_keycode(c) : it->second;
}

void InputSimulator::note_pointer(std::int32_t x, std::int32_t y) {
  last_pointer_ = {x, y};
  last_pointer_update_ = clock_.mono_now();
}

void InputSimulator::move_pointer(std::int32_t x, std::int32_t y) {
  note_pointer(x, y);
  if (!source_) return;
  EventType type = EventType::MouseMoved;
  std::uint32_t platform_button = 0;
  if (held_buttons_ & 1u) {
    type = EventType::LeftMouseDragged;
  } else if (held_buttons_ & 2u) {
    type = EventType::RightMouseDragged, platform_button = 1;
  } else if (held_buttons_ & 4u) {
    type = EventType::OtherMouseDragged, platform_button = 2;
  }
  post(mouse_event(*source_, type, {static_cast<double>(x), static_cast<double>(y)},
                   platform_button),
       std::nullopt);
}

std::optional<MacEvent> InputSimulator::button_event(MouseButton button, bool down, Point at) {
  EventType type;
  std::uint32_t platform_button = 0;
  std::int64_t button_number = 0;
  switch (button) {
    case MouseButton::Left:
      type = down ? EventType::LeftMouseDown : EventType::LeftMouseUp;
      break;
    case MouseButton::Middle:
      type = down ? EventType::OtherMouseDown : EventType::OtherMouseUp, platform_button = 2;
      break;
    case MouseButton::Right:
      type = down ? EventType::RightMouseDown : EventType::RightMouseUp, platform_button = 1;
      break;
    case MouseButton::Back:
      type = down ? EventType::OtherMouseDown : EventType::OtherMouseUp, button_number = 3;
      break;
    case MouseButton::Forward:
      type = down ? EventType::OtherMouseDown : EventType::OtherMouseUp, button_number = 4;
      break;
    default:
      JVQ_INFO(kInputSimulationTarget, "Unsupported button {}", mouse_button_name(button));
      return std::nullopt;
  }
  if (!source_) return std::nullopt;
  MacEvent e = mouse_event(*source_, type, at, platform_button);
  if (click_count_ > 1) e.set_field(kMouseEventClickState, click_count_);
  if (button_number != 0) e.set_field(kMouseEventButtonNumber, button_number);
  return e;
}

void InputSimulator::press_button(MouseButton button) {
  const Point at{static_cast<double>(last_pointer_.first),
                 static_cast<double>(last_pointer_.second)};
  auto e = button_event(button, true, at);
  if (!e) return;
  const bool tracked = e->field(kMouseEventButtonNumber) == 0;
  const std::uint32_t bit = 1u << e->mouse_button;
  post(std::move(*e), std::nullopt);
  if (tracked) held_buttons_ |= bit;
}

void InputSimulator::scroll(std::int32_t wheel1, std::int32_t wheel2) {
  if (!source_) return;
  post(scroll_event_pixels(*source_, wheel1, wheel2), std::nullopt);
}

void InputSimulator::post(MacEvent e, std::optional<std::uint16_t> keycode) {
  if (!ignore_flags_ && !(keycode == 103 && held_flags_ == 0)) e.flags = held_flags_;
  e.set_field(kEventSourceUserData, user_data_);
  host_.post(e);
}

void InputSimulator::post_key_event(MacEvent event, std::uint16_t keycode) {
  post(std::move(event), keycode);
}

std::optional<MacEvent> InputSimulator::create_key_event(std::uint16_t keycode, bool down) const {
  if (!source_) return std::nullopt;
  return keyboard_event(*source_, keycode, down);
}

void InputSimulator::release_button(MouseButton button) {
  auto now = clock_.mono_now();
  Point at;
  if (last_pointer_update_ && now - *last_pointer_update_ < kRecentPointer) {
    at = {static_cast<double>(last_pointer_.first), static_cast<double>(last_pointer_.second)};
  } else {
    auto [x, y] = input_sim_mouse_location(host_);
    at = {static_cast<double>(x), host_.main_display_pixel_height() - static_cast<double>(y)};
  }

  auto e = button_event(button, false, at);
  if (!e) return;
  const bool tracked = e->field(kMouseEventButtonNumber) == 0;
  const std::uint32_t platform_button = e->mouse_button;
  post(std::move(*e), std::nullopt);
  if (!tracked) return;
  held_buttons_ &= ~(1u << platform_button);
  last_release_ = now;
}

SharedInputSimulator& shared_input_simulator();  // defined with the process-wide platform

}  // namespace macos

#include <limits>

#include "input_simulation/log_target.hpp"
#include "jvq_common/base/log.hpp"
#include "macos/input_sim.hpp"

namespace macos {
namespace {

bool is_text_key(std::uint16_t k) { return (k <= 50 && k != 36 && k != 48) || k == 93 || k == 94; }

bool is_function_key(std::uint16_t k) {
  return k == 64 || k == 71 || k == 79 || k == 80 || (k >= 96 && k <= 101) || k == 103 ||
         (k >= 105 && k <= 107) || k == 109 || k == 111 || k == 113 || (k >= 115 && k <= 122) ||
         (k >= 129 && k <= 131) || k == 144 || k == 145;
}

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

void clear_numeric_pad_flag(MacEvent& event, std::uint16_t keycode) {
  if (!is_text_key(keycode) || !(event.flags & kFlagNumericPad)) return;
  JVQ_DEBUG(kInputSimulationTarget, "Clearing NumericPad flag from macOS text key {}", keycode);
  event.flags &= ~kFlagNumericPad;
}

void adjust_function_key_flags(MacEvent& event, std::uint16_t keycode) {
  if (is_function_key(keycode))
    event.flags &= 0x7F0100;  // drops the secondary-function flag
  else if (keycode == 114)
    event.flags &= 0x3F0100;
  else if (keycode >= 123 && keycode <= 126)
    event.flags &= 0x5F0100;  // arrows: drops the numeric-pad flag
  clear_numeric_pad_flag(event, keycode);
}

std::optional<MacEvent> simulate_input_event(const SimulatedEvent& event, EventSource source,
                                             InputHost& host) {
  using Kind = SimulatedEvent::Kind;
  switch (event.kind) {
    case Kind::KeyPress:
    case Kind::KeyRelease: {
      auto code = raw_event_key_to_keycode(event.key);
      if (!code) return std::nullopt;
      bool down = event.kind == Kind::KeyPress;
      MacEvent e = keyboard_event(source, *code, down);
      if (down)
        clear_numeric_pad_flag(e, *code);
      else
        adjust_function_key_flags(e, *code);
      return e;
    }
    case Kind::ButtonPress:
    case Kind::ButtonRelease: {
      auto at = host.hid_pointer_location();
      if (!at) return std::nullopt;
      bool press = event.kind == Kind::ButtonPress;
      EventType type;
      if (event.button == SimButton::Left)
        type = press ? EventType::LeftMouseDown : EventType::LeftMouseUp;
      else if (event.button == SimButton::Right)
        type = press ? EventType::RightMouseDown : EventType::RightMouseUp;
      else
        return std::nullopt;
      return mouse_event(source, type, *at, 0);
    }
    case Kind::MouseMove:
      return mouse_event(source, EventType::MouseMoved, {event.x, event.y}, 0);
    case Kind::Wheel:
      if (!fits_i32(event.delta_x) || !fits_i32(event.delta_y)) return std::nullopt;
      return scroll_event_pixels(source, static_cast<std::int32_t>(event.delta_y),
                                 static_cast<std::int32_t>(event.delta_x));
  }
  return std::nullopt;
}

}  // namespace macos

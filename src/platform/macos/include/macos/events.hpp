#pragma once
// Input events as the event system sees them, the event sources they are created
// from, the event taps that see them, and the host that posts them. This machine's
// host records what is posted.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace macos {

enum class EventType : std::uint32_t {
  Null = 0,
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  KeyDown = 10,
  KeyUp = 11,
  FlagsChanged = 12,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
  TapDisabledByTimeout = 0xFFFFFFFE,
  TapDisabledByUserInput = 0xFFFFFFFF,
};

// Integer fields of an event.
enum EventField : int {
  kMouseEventClickState = 1,
  kMouseEventButtonNumber = 3,
  kEventSourceUserData = 42,
  kEventSourceStateID = 45,
};

enum class SourceState : std::int64_t { Private = -1, CombinedSession = 0, HIDSystem = 1 };

// Where an event enters the event stream.
enum class TapLocation : std::uint32_t { HID = 0, Session = 1, AnnotatedSession = 2 };

inline constexpr std::uint64_t kFlagNumericPad = 0x200000;
inline constexpr std::uint64_t kFlagSecondaryFn = 0x800000;

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct MacEvent {
  EventType type = EventType::Null;
  std::uint64_t flags = 0;
  Point location;
  std::uint16_t keycode = 0;       // keyboard events
  std::uint32_t mouse_button = 0;  // mouse events: the platform button number
  bool scroll_in_pixels = false;   // scroll events
  std::uint32_t wheel_count = 0;
  std::int32_t wheel1 = 0, wheel2 = 0;
  std::u16string unicode;  // keyboard events: the text typed in place of the key's own
  std::map<int, std::int64_t> fields;

  std::int64_t field(int f) const {
    auto it = fields.find(f);
    return it == fields.end() ? 0 : it->second;
  }
  void set_field(int f, std::int64_t v) { fields[f] = v; }
};

struct EventSource {
  SourceState state = SourceState::CombinedSession;
  std::uint64_t flags = 0;  // modifier state that new keyboard events start with
};

// Event constructors, as the event system fills them from a source.
MacEvent keyboard_event(const EventSource& src, std::uint16_t keycode, bool down);
MacEvent mouse_event(const EventSource& src, EventType type, Point at, std::uint32_t button);
MacEvent scroll_event_pixels(const EventSource& src, std::int32_t wheel1, std::int32_t wheel2);

// The window system's input side.
class InputHost {
 public:
  virtual ~InputHost() = default;
  virtual std::optional<EventSource> create_event_source(SourceState state) = 0;
  // Seconds; none when the application classes are missing.
  virtual std::optional<double> double_click_interval() = 0;
  // Pointer position with the origin bottom-left; none when the classes are missing.
  virtual std::optional<Point> mouse_location() = 0;
  // Pointer position read from a fresh event of a fresh HID-state source (top-left
  // origin); none when either cannot be created.
  virtual std::optional<Point> hid_pointer_location() = 0;
  virtual double main_display_pixel_height() = 0;
  // Posts at the HID event tap location.
  void post(const MacEvent& event) { post_at(event, TapLocation::HID); }
  virtual void post_at(const MacEvent& event, TapLocation at) = 0;
};

class RecordingInputSink final : public InputHost {
 public:
  struct Config {
    bool sources = true;
    std::optional<double> double_click_s = 0.5;
    std::optional<Point> mouse = Point{100, 700};
    std::optional<Point> hid_pointer = Point{100, 380};
    double main_height = 1080;
    std::uint64_t source_flags = 0;
  };
  RecordingInputSink() = default;
  explicit RecordingInputSink(Config c) : config_(c) {}

  std::optional<EventSource> create_event_source(SourceState state) override;
  std::optional<double> double_click_interval() override;
  std::optional<Point> mouse_location() override;
  std::optional<Point> hid_pointer_location() override;
  double main_display_pixel_height() override;
  void post_at(const MacEvent& event, TapLocation at) override;

  void configure(const std::function<void(Config&)>& change);
  std::vector<MacEvent> posted() const;
  // Where each posted event went, in the same order.
  std::vector<TapLocation> posted_locations() const;
  void clear();

 private:
  mutable std::mutex mu_;
  Config config_;
  std::vector<MacEvent> posted_;
  std::vector<TapLocation> locations_;
};

// An installed event tap with its run-loop source.
class EventTap {
 public:
  virtual ~EventTap() = default;  // disables, removes the source, releases
  virtual void enable(bool on) = 0;
};

// Returns the event to pass on, or null to swallow it.
using EventTapCallback = std::function<const MacEvent*(std::uint32_t type, const MacEvent* event)>;

class EventTapSystem {
 public:
  virtual ~EventTapSystem() = default;
  // An active tap at the HID location, inserted at the head, on the main run loop;
  // null when it cannot be created.
  virtual std::unique_ptr<EventTap> create_tap(std::uint64_t event_mask, EventTapCallback cb) = 0;
};

// Keeps at most one tap; a test delivers events through it.
class RecordingEventTaps final : public EventTapSystem {
 public:
  RecordingEventTaps();
  ~RecordingEventTaps() override;
  std::unique_ptr<EventTap> create_tap(std::uint64_t event_mask, EventTapCallback cb) override;

  bool fail_creation = false;
  bool installed() const;
  bool enabled() const;
  std::uint64_t mask() const;
  // The system disables the tap (time-out or user input).
  void disable_by_system();
  // Passes an event through the tap; returns what the tap let through (or the event
  // itself without a tap).
  const MacEvent* deliver(std::uint32_t type, const MacEvent* event);

 private:
  struct State;
  class Tap;
  std::shared_ptr<State> state_;
};

}  // namespace macos

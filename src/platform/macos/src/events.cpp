#include "macos/events.hpp"

namespace macos {

MacEvent keyboard_event(const EventSource& src, std::uint16_t keycode, bool down) {
  MacEvent e;
  e.type = down ? EventType::KeyDown : EventType::KeyUp;
  e.keycode = keycode;
  e.flags = src.flags;
  e.set_field(kEventSourceStateID, static_cast<std::int64_t>(src.state));
  return e;
}

MacEvent mouse_event(const EventSource& src, EventType type, Point at, std::uint32_t button) {
  MacEvent e;
  e.type = type;
  e.location = at;
  e.mouse_button = button;
  e.set_field(kEventSourceStateID, static_cast<std::int64_t>(src.state));
  return e;
}

MacEvent scroll_event_pixels(const EventSource& src, std::int32_t wheel1, std::int32_t wheel2) {
  MacEvent e;
  e.type = EventType::ScrollWheel;
  e.scroll_in_pixels = true;
  e.wheel_count = 2;
  e.wheel1 = wheel1;
  e.wheel2 = wheel2;
  e.set_field(kEventSourceStateID, static_cast<std::int64_t>(src.state));
  return e;
}

std::optional<EventSource> RecordingInputSink::create_event_source(SourceState state) {
  std::lock_guard lk(mu_);
  if (!config_.sources) return std::nullopt;
  return EventSource{state, config_.source_flags};
}

std::optional<double> RecordingInputSink::double_click_interval() {
  std::lock_guard lk(mu_);
  return config_.double_click_s;
}

std::optional<Point> RecordingInputSink::mouse_location() {
  std::lock_guard lk(mu_);
  return config_.mouse;
}

std::optional<Point> RecordingInputSink::hid_pointer_location() {
  std::lock_guard lk(mu_);
  if (!config_.sources) return std::nullopt;
  return config_.hid_pointer;
}

double RecordingInputSink::main_display_pixel_height() {
  std::lock_guard lk(mu_);
  return config_.main_height;
}

void RecordingInputSink::post_at(const MacEvent& event, TapLocation at) {
  std::lock_guard lk(mu_);
  posted_.push_back(event);
  locations_.push_back(at);
}

void RecordingInputSink::configure(const std::function<void(Config&)>& change) {
  std::lock_guard lk(mu_);
  change(config_);
}

std::vector<MacEvent> RecordingInputSink::posted() const {
  std::lock_guard lk(mu_);
  return posted_;
}

std::vector<TapLocation> RecordingInputSink::posted_locations() const {
  std::lock_guard lk(mu_);
  return locations_;
}

void RecordingInputSink::clear() {
  std::lock_guard lk(mu_);
  posted_.clear();
  locations_.clear();
}

struct RecordingEventTaps::State {
  std::mutex mu;
  bool installed = false;
  bool enabled = false;
  std::uint64_t mask = 0;
  EventTapCallback callback;
};

class RecordingEventTaps::Tap final : public EventTap {
 public:
  explicit Tap(std::shared_ptr<State> s) : s_(std::move(s)) {}
  ~Tap() override {
    std::lock_guard lk(s_->mu);
    s_->installed = s_->enabled = false;
    s_->callback = nullptr;
  }
  void enable(bool on) override {
    std::lock_guard lk(s_->mu);
    s_->enabled = on;
  }

 private:
  std::shared_ptr<State> s_;
};

RecordingEventTaps::RecordingEventTaps() : state_(std::make_shared<State>()) {}
RecordingEventTaps::~RecordingEventTaps() = default;

std::unique_ptr<EventTap> RecordingEventTaps::create_tap(std::uint64_t event_mask,
                                                         EventTapCallback cb) {
  if (fail_creation) return nullptr;
  std::lock_guard lk(state_->mu);
  state_->installed = true;
  state_->enabled = false;
  state_->mask = event_mask;
  state_->callback = std::move(cb);
  return std::make_unique<Tap>(state_);
}

bool RecordingEventTaps::installed() const {
  std::lock_guard lk(state_->mu);
  return state_->installed;
}

bool RecordingEventTaps::enabled() const {
  std::lock_guard lk(state_->mu);
  return state_->enabled;
}

std::uint64_t RecordingEventTaps::mask() const {
  std::lock_guard lk(state_->mu);
  return state_->mask;
}

void RecordingEventTaps::disable_by_system() {
  std::lock_guard lk(state_->mu);
  state_->enabled = false;
}

const MacEvent* RecordingEventTaps::deliver(std::uint32_t type, const MacEvent* event) {
  EventTapCallback cb;
  {
    std::lock_guard lk(state_->mu);
    // A disabled tap still receives the system's notice that it was disabled.
    bool notice = type >= static_cast<std::uint32_t>(EventType::TapDisabledByTimeout);
    if (!state_->installed || (!state_->enabled && !notice)) return event;
    cb = state_->callback;
  }
  return cb(type, event);
}

}  // namespace macos

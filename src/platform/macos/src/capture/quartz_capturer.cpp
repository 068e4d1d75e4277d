/*
 * Turns the callbacks of a display stream into a slot that holds the newest complete frame,
 * releasing the frame it replaces. Callbacks run one at a time on a SerialQueue thread and share
 * the slot, the stop flag and an optional trace with the capturer, each under its own mutex.
 * FeedableDisplayStreams is a stream source fed by hand that posts to the same kind of queue.
 * Teardown has a fixed order: stop the stream, wait for its Stopped callback, then drop stream,
 * queue and slot.
 */
#include <algorithm>

#include "jvq_common/base/log.hpp"
#include "jvq_common/config/keys.hpp"
#include "macos/capture.hpp"
#include "macos/permissions.hpp"

namespace macos {
namespace {

constexpr const char* kQuartzTarget = "libcorvella::screen_capture::quartz";

// Gives back, in reverse order, the three holds that on_stream_frame takes. It does not clear the
// surface pointer, so the caller must overwrite or reset the frame next, or a second call would
// release holds it no longer has.
void release_frame(CapturedFrame& f) {
  if (f.surface) {
    f.surface->unlock_read_only();
    f.surface->decrement_use_count();
    f.surface->release();
  }
  f.owned.clear();
  f.owned.shrink_to_fit();
}

}  // namespace

// The thread starts in the initialiser list and uses the mutex, condition and task list at once,
// so those must be constructed before thread_.
SerialQueue::SerialQueue()
    : thread_([this] {
        std::unique_lock lk(mu_);
        for (;;) {
          cv_.wait(lk, [&] { return stopping_ || !tasks_.empty(); });
          // An empty list after the wait means stopping. Tasks still queued at that moment are run
          // first, so none is lost.
          if (tasks_.empty()) return;
          auto t = std::move(tasks_.front());
          tasks_.pop_front();
          // Tasks run without the lock, so that one can call async() on its own queue without
          // deadlock.
          lk.unlock();
          t();
          lk.lock();
        }
      }) {}

// Blocks until the remaining tasks are done, so it must not run on the queue's own thread, which
// would join itself.
SerialQueue::~SerialQueue() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SerialQueue::async(std::function<void()> task) {
  {
    std::lock_guard lk(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

class FeedableDisplayStreams::Stream final : public DisplayStream {
 public:
  Stream(FeedableDisplayStreams& owner, SerialQueue& q, FrameHandler h)
      : owner_(owner), queue_(q), handler_(std::move(h)) {}
  // Takes the stream off the list so that feed() cannot reach it after destruction.
  ~Stream() override {
    std::lock_guard lk(owner_.mu_);
    std::erase(owner_.live_, this);
  }
  int start() override {
    std::lock_guard lk(owner_.mu_);
    if (owner_.start_result == 0) owner_.live_.push_back(this);
    return owner_.start_result;
  }
  void stop() override {
    {
      std::lock_guard lk(owner_.mu_);
      std::erase(owner_.live_, this);
    }
    // The stream is off the list by now, and feed() posts under the same mutex, so Stopped is
    // queued behind every fed frame.
    deliver(FrameStatus::Stopped, nullptr, std::nullopt);
  }
  void deliver(FrameStatus status, Surface* s, std::optional<StreamUpdate> u) {
    // The task owns copies of the handler and the update, so it can outlive the stream. The
    // surface is a bare pointer and must stay valid until the task has run.
    queue_.async([h = handler_, status, s, u] { h(status, 0, s, u ? &*u : nullptr); });
  }

 private:
  FeedableDisplayStreams& owner_;
  SerialQueue& queue_;
  FrameHandler handler_;
};

std::unique_ptr<DisplayStream> FeedableDisplayStreams::create(
    DisplayId display, std::size_t width, std::size_t height, std::uint32_t pixel_format,
    const StreamProperties& props, SerialQueue& queue, FrameHandler handler) {
  {
    std::lock_guard lk(mu_);
    created_.push_back({display, width, height, pixel_format, props});
  }
  return std::make_unique<Stream>(*this, queue, std::move(handler));
}

std::vector<FeedableDisplayStreams::Created> FeedableDisplayStreams::created() const {
  std::lock_guard lk(mu_);
  return created_;
}

int FeedableDisplayStreams::live_streams() const {
  std::lock_guard lk(mu_);
  return static_cast<int>(live_.size());
}

// Feeds the most recently started live stream. True means the frame was queued, not that the
// handler has seen it.
bool FeedableDisplayStreams::feed(FrameStatus status, Surface* surface,
                                  std::optional<StreamUpdate> update) {
  std::lock_guard lk(mu_);
  if (live_.empty()) return false;
  live_.back()->deliver(status, surface, update);
  return true;
}

double capture_scale_factor(DisplaySystem& displays, DisplayId id) {
  double f = backing_scale_factor(displays, id);
  // Anything not above 1.0 becomes 1.0: 2.0 stays, while 0.5 and 0.0 give 1.0.
  return f > 1.0 ? f : 1.0;
}

namespace {
bool frame_trace_on(const std::function<std::string(const std::string&)>& get_option) {
  const auto& key = jvq_common::config::keys::kVqkMacFrameTrace;
  return get_option && jvq_common::config::option_value(key, get_option(std::string(key.name)));
}
}  // namespace

std::optional<FrameTrace> frame_trace_new(
    const std::function<std::string(const std::string&)>& get_option, Clock& clock) {
  if (!frame_trace_on(get_option)) return std::nullopt;
  FrameTrace t;
  t.samples.reserve(512);
  t.last_report = clock.mono_now();
  return t;
}

void frame_trace_report(FrameTrace& trace, Clock::MonoTime now) {
  // A time not after the last report counts as zero elapsed, so a negative span never reaches the
  // comparison.
  double elapsed = now > trace.last_report
                       ? std::chrono::duration<double>(now - trace.last_report).count()
                       : 0.0;
  if (elapsed < QuartzCapturer::kReportPeriodSeconds) return;
  std::sort(trace.samples.begin(), trace.samples.end());
  if (jvq_common::log::enabled(jvq_common::log::Level::Info, kQuartzTarget)) {
    std::size_t n = trace.samples.size();
    // Percentiles index the sorted samples: with 10 samples d is 9, so p50 reads index 4 and p95
    // index 8. With none, at() returns 0.0.
    std::size_t d = n == 0 ? 0 : n - 1;
    auto at = [&](std::size_t i) { return i < n ? trace.samples[i] : 0.0; };
    JVQ_INFO(kQuartzTarget,
             "capture frame trace: seconds={:.3f} arrived={} replaced={} taken={} kept={} "
             "age_ms_p50={:.3f} p95={:.3f} max={:.3f} scope=first_kept",
             elapsed, trace.arrived, trace.replaced, trace.taken, n, at(d * 50 / 100),
             at(d * 95 / 100), trace.max);
  }
  // Reset even when the log level hides the line, so the samples do not pile up over periods.
  trace.last_report = now;
  trace.samples.clear();
  trace.arrived = trace.replaced = trace.taken = 0;
  trace.max = 0.0;
}

void on_stream_frame(QuartzCapturer::Shared& shared, Clock& clock, bool record_arrival,
                     FrameStatus status, Surface* surface, const StreamUpdate* update) {
  std::optional<Clock::MonoTime> arrival;
  // Read before any lock is taken, so waiting for the slot does not count towards the frame's
  // arrival.
  if (record_arrival) arrival = clock.mono_now();
  if (status == FrameStatus::Complete) {
    if (!surface) return;
    CapturedFrame frame;
    // The holds are taken before the frame is published, because it is used after this callback
    // has returned.
    surface->retain();
    surface->increment_use_count();
    surface->lock_read_only();
    frame.surface = surface;
    frame.base = surface->base_address();
    frame.alloc_size = surface->alloc_size();
    frame.has_update = update != nullptr;
    frame.dirty_rects = update ? update->dirty_rects : 0;
    frame.arrival = arrival;

    // trace_mu is taken inside slot_mu; code that needs both must keep this order or risk a
    // deadlock.
    std::lock_guard slot(shared.slot_mu);
    {
      std::lock_guard tl(shared.trace_mu);
      if (shared.trace) {
        ++shared.trace->arrived;
        // Three frames into an empty slot that nobody empties give arrived=3 and replaced=2.
        if (shared.slot) ++shared.trace->replaced;
        frame_trace_report(*shared.trace, clock.mono_now());
      }
    }
    if (shared.slot) release_frame(*shared.slot);
    shared.slot = std::move(frame);
  } else if (status == FrameStatus::Stopped) {
    std::lock_guard lk(shared.stop_mu);
    shared.stopped = true;
  }
}

jvq_common::Result<std::unique_ptr<QuartzCapturer>> QuartzCapturer::create(Deps deps,
                                                                           DisplayId display,
                                                                           std::size_t width,
                                                                           std::size_t height) {
  auto shared = std::make_shared<Shared>();
  shared->trace = frame_trace_new(deps.get_option, deps.clock);
  bool record_arrival = frame_trace_on(deps.get_option);

  std::unique_ptr<QuartzCapturer> cap(new QuartzCapturer(deps, shared));
  cap->queue_ = std::make_unique<SerialQueue>();
  Clock* clock = &deps.clock;
  // The handler shares ownership of Shared but holds the clock by address, so the clock must
  // outlive the callbacks.
  FrameHandler handler = [shared, clock, record_arrival](FrameStatus st, std::uint64_t, Surface* s,
                                                         const StreamUpdate* u) {
    on_stream_frame(*shared, *clock, record_arrival, st, s, u);
  };
  cap->stream_ = deps.streams.create(display, width, height, kPixelFormat, StreamProperties{},
                                     *cap->queue_, std::move(handler));
  if (!cap->stream_) return jvq_common::fail("display stream could not be created");
  if (int rc = cap->stream_->start(); rc != 0) {
    // With the stream gone the destructor returns at once; otherwise it would wait for a Stopped
    // callback that never comes.
    cap->stream_.reset();  // never started: nothing to wait for
    return jvq_common::fail("display stream failed to start: error " + std::to_string(rc));
  }
  return cap;
}

QuartzCapturer::~QuartzCapturer() {
  if (!stream_) return;
  stream_->stop();
  for (;;) {
    {
      std::lock_guard lk(shared_->stop_mu);
      if (shared_->stopped) break;
    }
    deps_.clock.sleep_for(kStopPoll);
  }
  stream_.reset();
  // Joins the queue's thread, so no callback can fill the slot after it is released below.
  queue_.reset();
  std::lock_guard lk(shared_->slot_mu);
  if (shared_->slot) release_frame(*shared_->slot);
  shared_->slot.reset();
}

}  // namespace macos

#pragma once
// Display capture: a display stream delivers frames on a serial queue of the
// capturer's own into a slot that holds the latest frame; an optional frame trace
// counts arriving and replaced frames and reports them every five seconds.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jvq_common/base/error.hpp"
#include "macos/clock.hpp"
#include "macos/displays.hpp"

namespace macos {

// A frame buffer shared with the window server. Counts what a frame holder does with
// it so that leaks and double releases show.
class Surface {
 public:
  explicit Surface(std::size_t alloc_size = 4096) : bytes_(alloc_size) {}
  void retain() { ++retains_; }
  void release() { --retains_; }
  void increment_use_count() { ++use_count_; }
  void decrement_use_count() { --use_count_; }
  void lock_read_only() { ++locks_; }
  void unlock_read_only() { --locks_; }
  void* base_address() { return bytes_.data(); }
  std::size_t alloc_size() const { return bytes_.size(); }

  int retains() const { return retains_; }
  int use_count() const { return use_count_; }
  int locks() const { return locks_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::atomic<int> retains_{0}, use_count_{0}, locks_{0};
};

enum class FrameStatus { Complete = 0, Idle = 1, Blank = 2, Stopped = 3 };

struct StreamUpdate {
  std::size_t dirty_rects = 0;
};

using FrameHandler =
    std::function<void(FrameStatus, std::uint64_t display_time, Surface*, const StreamUpdate*)>;

struct StreamProperties {
  bool show_cursor = false;
  bool preserve_aspect_ratio = true;
  double minimum_frame_time = 0.0;
  std::int8_t queue_depth = 3;
  bool operator==(const StreamProperties&) const = default;
};

// A serial dispatch queue: tasks run one at a time, in order, on a thread of its own.
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();  // runs what is queued, then ends the thread
  void async(std::function<void()> task);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

class DisplayStream {
 public:
  virtual ~DisplayStream() = default;
  virtual int start() = 0;  // 0 or an error code
  virtual void stop() = 0;  // the stream then delivers the stopped status
};

class DisplayStreamFactory {
 public:
  virtual ~DisplayStreamFactory() = default;
  virtual std::unique_ptr<DisplayStream> create(DisplayId display, std::size_t width,
                                                std::size_t height, std::uint32_t pixel_format,
                                                const StreamProperties& props, SerialQueue& queue,
                                                FrameHandler handler) = 0;
};

// Streams that a test feeds: every frame goes through the capturer's queue.
class FeedableDisplayStreams final : public DisplayStreamFactory {
 public:
  struct Created {
    DisplayId display;
    std::size_t width, height;
    std::uint32_t pixel_format;
    StreamProperties props;
  };
  std::unique_ptr<DisplayStream> create(DisplayId display, std::size_t width, std::size_t height,
                                        std::uint32_t pixel_format, const StreamProperties& props,
                                        SerialQueue& queue, FrameHandler handler) override;

  int start_result = 0;
  std::vector<Created> created() const;
  int live_streams() const;
  // Delivers a frame to the most recent live stream's handler on its queue.
  bool feed(FrameStatus status, Surface* surface, std::optional<StreamUpdate> update = {});

 private:
  class Stream;
  mutable std::mutex mu_;
  std::vector<Created> created_;
  std::vector<Stream*> live_;
};

struct FrameTrace {
  std::vector<double> samples;  // frame ages in ms, recorded by a frame consumer
  Clock::MonoTime last_report;
  std::uint64_t arrived = 0;
  std::uint64_t replaced = 0;
  std::uint64_t taken = 0;
  double max = 0.0;
};

struct CapturedFrame {
  Surface* surface = nullptr;
  void* base = nullptr;
  std::size_t alloc_size = 0;
  bool has_update = false;
  std::size_t dirty_rects = 0;
  std::optional<Clock::MonoTime> arrival;
  std::vector<std::uint8_t> owned;
};

// The display's backing scale factor when it is above 1, else 1.
double capture_scale_factor(DisplaySystem& displays, DisplayId id);

// A trace when "vqk-mac-frame-trace" is exactly "Y".
std::optional<FrameTrace> frame_trace_new(
    const std::function<std::string(const std::string&)>& get_option, Clock& clock);

// Logs the period's figures and starts a new period once five seconds have passed.
void frame_trace_report(FrameTrace& trace, Clock::MonoTime now);

class QuartzCapturer {
 public:
  static constexpr std::uint32_t kPixelFormat = 0x42475241;  // 'BGRA'
  static constexpr double kReportPeriodSeconds = 5.0;
  static constexpr auto kStopPoll = std::chrono::milliseconds(30);

  struct Deps {
    DisplayStreamFactory& streams;
    Clock& clock;
    std::function<std::string(const std::string&)> get_option;
  };

  // Creates and starts the stream.
  [[nodiscard]] static jvq_common::Result<std::unique_ptr<QuartzCapturer>> create(
      Deps deps, DisplayId display, std::size_t width, std::size_t height);
  // Stops the stream and waits until its stopped status has reached the handler.
  ~QuartzCapturer();
  QuartzCapturer(const QuartzCapturer&) = delete;
  QuartzCapturer& operator=(const QuartzCapturer&) = delete;

  struct Shared {
    std::mutex slot_mu;
    std::optional<CapturedFrame> slot;
    std::mutex stop_mu;
    bool stopped = false;
    std::mutex trace_mu;
    std::optional<FrameTrace> trace;
  };
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  QuartzCapturer(Deps deps, std::shared_ptr<Shared> shared)
      : deps_(std::move(deps)), shared_(std::move(shared)) {}

  Deps deps_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<SerialQueue> queue_;
  std::unique_ptr<DisplayStream> stream_;
};

// The frame handler of a capturer's stream.
void on_stream_frame(QuartzCapturer::Shared& shared, Clock& clock, bool record_arrival,
                     FrameStatus status, Surface* surface, const StreamUpdate* update);

}  // namespace macos

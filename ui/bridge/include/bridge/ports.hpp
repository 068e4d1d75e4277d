#pragma once
// PortDirectory: where the core's posts land. The core posts from any thread to a port
// number; the directory copies the message, and queues it to the thread of the window
// that owns the port. Posts to one port are queued in the order they were accepted;
// a one-shot port (an async reply) accepts exactly one message; a closed or unknown
// port refuses with false, and the caller keeps ownership of what it posted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "ui_abi/caller.hpp"
#include "ui_abi/value.hpp"
#include "ui_abi/wire_types.h"

namespace bridge {

using Port = std::int64_t;
using ui_abi::WindowId;

// Runs tasks on one window's thread, in the order they were queued. A task dropped
// without running (its window went away) must be destroyed, which releases the message
// it holds.
class WindowQueue {
 public:
  virtual ~WindowQueue() = default;
  virtual void queue(std::function<void()> task) = 0;
};

class PortDirectory {
 public:
  // Gets each accepted message on the window's thread, unless the port was closed by
  // then.
  using Handler = std::function<void(ui_abi::Value message)>;

  PortDirectory() = default;
  PortDirectory(const PortDirectory&) = delete;
  PortDirectory& operator=(const PortDirectory&) = delete;

  // The directory behind the post function the bridge hands to the core.
  static PortDirectory& process();
  // That post function.
  static bool post_cobject(std::int64_t port, UiCObject* message);

  WindowId add_window(std::shared_ptr<WindowQueue> queue);
  // Closes every port of the window; no post reaches its queue after this returns.
  void close_window(WindowId window);

  // 0 when the window is unknown or closed.
  Port open_port(WindowId window, bool one_shot, Handler handler);
  // Refuses later posts and drops messages still queued for the port.
  void close_port(Port port);
  bool is_open(Port port) const;
  // Ports open now (tests check that closing leaves none behind).
  std::size_t open_port_count() const;

  bool post(Port port, const UiCObject& message);

 private:
  struct PortState {
    std::mutex mu;  // orders the posts to this port
    bool accepting = true;
    std::atomic<bool> delivering{true};
    bool one_shot = false;
    // Weak: queued tasks hold the port, and the window (not its ports) owns the queue.
    std::weak_ptr<WindowQueue> queue;
    Handler handler;
  };
  struct WindowState {
    std::shared_ptr<WindowQueue> queue;
    std::unordered_set<Port> ports;
  };

  void forget(Port port, WindowId window);

  mutable std::mutex mu_;
  std::unordered_map<Port, std::pair<WindowId, std::shared_ptr<PortState>>> ports_;
  std::unordered_map<WindowId, WindowState> windows_;
  Port next_port_ = 1;
  WindowId next_window_ = 1;
};

}  // namespace bridge

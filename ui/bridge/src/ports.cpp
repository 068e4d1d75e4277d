#include "bridge/ports.hpp"

#include <vector>

namespace bridge {

PortDirectory& PortDirectory::process() {
  // Never destroyed: the core may post from its threads while the process exits.
  static auto* directory = new PortDirectory();
  return *directory;
}

bool PortDirectory::post_cobject(std::int64_t port, UiCObject* message) {
  if (!message) return false;
  return process().post(port, *message);
}

WindowId PortDirectory::add_window(std::shared_ptr<WindowQueue> queue) {
  std::lock_guard lk(mu_);
  WindowId id = next_window_++;
  windows_[id].queue = std::move(queue);
  return id;
}

void PortDirectory::close_window(WindowId window) {
  std::vector<std::shared_ptr<PortState>> closing;
  {
    std::lock_guard lk(mu_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    for (Port p : it->second.ports) {
      auto pit = ports_.find(p);
      if (pit == ports_.end()) continue;
      closing.push_back(std::move(pit->second.second));
      ports_.erase(pit);
    }
    windows_.erase(it);
  }
  // Each port's lock is taken once more, so a post that found the port before it left
  // the map has finished queueing when this returns.
  for (auto& state : closing) {
    std::lock_guard plk(state->mu);
    state->accepting = false;
    state->delivering = false;
    state->queue.reset();
  }
}

Port PortDirectory::open_port(WindowId window, bool one_shot, Handler handler) {
  std::lock_guard lk(mu_);
  auto it = windows_.find(window);
  if (it == windows_.end()) return 0;
  auto state = std::make_shared<PortState>();
  state->one_shot = one_shot;
  state->queue = it->second.queue;
  state->handler = std::move(handler);
  Port port = next_port_++;
  ports_.emplace(port, std::make_pair(window, state));
  it->second.ports.insert(port);
  return port;
}

void PortDirectory::forget(Port port, WindowId window) {
  std::lock_guard lk(mu_);
  ports_.erase(port);
  auto it = windows_.find(window);
  if (it != windows_.end()) it->second.ports.erase(port);
}

void PortDirectory::close_port(Port port) {
  std::shared_ptr<PortState> state;
  WindowId window = 0;
  {
    std::lock_guard lk(mu_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return;
    window = it->second.first;
    state = it->second.second;
  }
  {
    std::lock_guard plk(state->mu);
    state->accepting = false;
    state->delivering = false;
  }
  forget(port, window);
}

bool PortDirectory::is_open(Port port) const {
  std::shared_ptr<PortState> state;
  {
    std::lock_guard lk(mu_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return false;
    state = it->second.second;
  }
  std::lock_guard plk(state->mu);
  return state->accepting;
}

std::size_t PortDirectory::open_port_count() const {
  std::lock_guard lk(mu_);
  return ports_.size();
}

bool PortDirectory::post(Port port, const UiCObject& message) {
  std::shared_ptr<PortState> state;
  WindowId window = 0;
  {
    std::lock_guard lk(mu_);
    auto it = ports_.find(port);
    if (it == ports_.end()) return false;
    window = it->second.first;
    state = it->second.second;
  }
  bool closed_now = false;
  {
    std::lock_guard plk(state->mu);
    std::shared_ptr<WindowQueue> queue = state->accepting ? state->queue.lock() : nullptr;
    if (!queue) return false;
    // The copy is made only once the port accepted: external data belongs to the UI
    // only when this returns true.
    ui_abi::Value value = ui_abi::from_cobject(message);
    if (state->one_shot) {
      state->accepting = false;
      closed_now = true;
    }
    queue->queue([state, value = std::move(value)]() mutable {
      if (state->delivering.load() && state->handler) state->handler(std::move(value));
      // A one-shot port's handler goes with its one message.
      if (state->one_shot) state->handler = nullptr;
    });
  }
  if (closed_now) forget(port, window);
  return true;
}

}  // namespace bridge

#pragma once
// Keys that remote input pushed down and that were never released: recorded per key,
// released when held six minutes or longer, and all of them when the process ends, so
// that no key stays down in the operating system after a lost release or a dropped
// connection.
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/types.hpp"

namespace ipc {

// A recorded key: a raw platform code, or a key value (up to 9998 a control-key number,
// above that a character whose code point is the value minus 9999).
struct HeldKey {
  enum class Kind : std::uint8_t { Raw, Value } kind = Kind::Value;
  std::uint16_t raw_kind = 0;
  std::uint16_t raw_code = 0;
  std::uint64_t value = 0;

  static HeldKey raw(std::uint16_t kind, std::uint16_t code) { return {Kind::Raw, kind, code, 0}; }
  static HeldKey of_value(std::uint64_t v) { return {Kind::Value, 0, 0, v}; }
  auto operator<=>(const HeldKey&) const = default;
};

// How keys are released on this platform: work on the main queue, a key-up through the
// input simulator, a raw key-up at the event tap's location.
class KeyRelease {
 public:
  virtual ~KeyRelease() = default;
  virtual void run_on_main(std::function<void()> work) = 0;
  // Runs `work` on the main queue and waits for it (at once when already there).
  virtual void run_on_main_and_wait(std::function<void()> work) = 0;
  // Posts a key-up for `key` through the shared input simulator; nothing without an
  // event source.
  virtual void release_key(const InputKey& key) = 0;
  // Posts the release of a raw key; nothing while no tap location is set.
  virtual void release_raw_key(std::uint16_t kind, std::uint16_t code) = 0;
};

// Control-key number -> key (75 numbers; 45 is Alt like 1).
std::optional<InputKey> control_key(std::uint64_t number);
// The key's name as log lines write it: "Return", "Layout('a')", "Raw(55)".
std::string input_key_debug_name(const InputKey& key);

class HeldKeys {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTimeout{360000};

  explicit HeldKeys(
      std::shared_ptr<KeyRelease> release = nullptr,
      std::function<Clock::time_point()> now = [] { return Clock::now(); });

  void set_release(std::shared_ptr<KeyRelease> release);
  void record_key_down(const HeldKey& key, bool down);
  // Releases the keys held for kTimeout or longer (every key with `force`).
  void fix_key_down_timeout(bool force);
  // Once per process: releases every held key and waits until the releases are posted.
  void fix_key_down_timeout_at_exit();
  // The main-queue work of one release.
  void release_held_key(const HeldKey& key);

  std::size_t size() const;
  bool contains(const HeldKey& key) const;

 private:
  void sweep(bool force, bool wait);
  std::shared_ptr<KeyRelease> release() const;

  std::function<Clock::time_point()> now_;
  mutable std::mutex mu_;
  std::map<HeldKey, Clock::time_point> keys_down_;
  std::shared_ptr<KeyRelease> release_;
  bool released_at_exit_ = false;
};

// The process's table (keys_down).
HeldKeys& held_keys();

}  // namespace ipc

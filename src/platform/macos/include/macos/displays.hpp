#pragma once
// The display layer: online displays, their UUIDs, gamma transfer tables, colour
// settings, screens with their backing scale factor, and reconfiguration callbacks.
// `InMemoryDisplays` holds displays in memory; tests add, remove and break them.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace macos {

using DisplayId = std::uint32_t;

// Change flags of a display reconfiguration notification.
enum DisplayChangeFlags : std::uint32_t {
  kDisplayBeginConfiguration = 1,
  kDisplaySetMode = 8,
  kDisplayAdd = 16,
  kDisplayRemove = 32,
};

using DisplayReconfigurationCallback = std::function<void(DisplayId, std::uint32_t flags)>;

struct GammaTables {
  std::vector<float> red, green, blue;  // each `capacity` long as read
  std::uint32_t samples = 0;            // how many entries are valid
};

struct ScreenInfo {
  DisplayId number;      // the screen's display id
  double backing_scale;  // points to pixels
};

class DisplaySystem {
 public:
  virtual ~DisplaySystem() = default;
  virtual std::vector<DisplayId> online_displays() = 0;
  virtual DisplayId main_display() = 0;
  virtual std::pair<std::size_t, std::size_t> pixel_size(DisplayId id) = 0;
  // The display's UUID text; none when it has none.
  virtual std::optional<std::string> uuid(DisplayId id) = 0;
  virtual std::uint32_t gamma_table_capacity(DisplayId id) = 0;
  // Reads up to `capacity` entries of each table; returns 0 or an error code.
  virtual int get_transfer(DisplayId id, std::uint32_t capacity, GammaTables& out) = 0;
  virtual int set_transfer(DisplayId id, std::span<const float> red, std::span<const float> green,
                           std::span<const float> blue) = 0;
  virtual void restore_color_sync_settings() = 0;
  virtual void register_reconfiguration_callback(DisplayReconfigurationCallback cb) = 0;
  virtual void remove_reconfiguration_callback() = 0;
  virtual std::vector<ScreenInfo> screens() = 0;
};

class InMemoryDisplays final : public DisplaySystem {
 public:
  struct Display {
    DisplayId id = 1;
    std::optional<std::string> uuid;
    std::size_t width = 1920, height = 1080;
    double backing_scale = 1.0;
    std::uint32_t capacity = 256;
    std::vector<float> red, green, blue;  // empty: identity tables of `capacity` entries
    int get_error = 0;                    // error code of reading the tables
    int set_error = 0;                    // error code of writing the tables
  };

  std::vector<DisplayId> online_displays() override;
  DisplayId main_display() override;
  std::pair<std::size_t, std::size_t> pixel_size(DisplayId id) override;
  std::optional<std::string> uuid(DisplayId id) override;
  std::uint32_t gamma_table_capacity(DisplayId id) override;
  int get_transfer(DisplayId id, std::uint32_t capacity, GammaTables& out) override;
  int set_transfer(DisplayId id, std::span<const float> red, std::span<const float> green,
                   std::span<const float> blue) override;
  void restore_color_sync_settings() override;
  void register_reconfiguration_callback(DisplayReconfigurationCallback cb) override;
  void remove_reconfiguration_callback() override;
  std::vector<ScreenInfo> screens() override;

  // Brings a display online without notifying (the state before anything watches).
  void put(Display d);
  // Hot-plug, unplug and mode change, each notified to the registered callback as the
  // system does: a begin-configuration notice, then the change.
  void add(Display d);
  void remove(DisplayId id);
  void change_mode(DisplayId id);
  // What the system does behind privacy mode's back: identity tables again.
  void reset_gamma(DisplayId id);
  void update(DisplayId id, const std::function<void(Display&)>& change);

  std::optional<Display> display(DisplayId id) const;
  bool is_dark(DisplayId id) const;  // every table entry zero
  int color_sync_restores() const;
  bool callback_registered() const;

 private:
  void notify(DisplayId id, std::uint32_t flags);

  mutable std::mutex mu_;
  std::vector<Display> displays_;
  DisplayReconfigurationCallback callback_;
  int color_sync_restores_ = 0;
};

}  // namespace macos

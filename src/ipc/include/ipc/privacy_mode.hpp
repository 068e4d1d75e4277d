#pragma once
// Privacy mode ownership: which connection turned privacy mode on, refusals of
// competing requests, and the process-wide slot that holds the active implementation.
// The native switch that blanks the displays and blocks input is the platform's.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/types.hpp"
#include "jvq_common/base/error.hpp"

namespace ipc {

// The platform's switch (MacSetPrivacyMode on the Mac): true on success.
class PrivacySwitch {
 public:
  virtual ~PrivacySwitch() = default;
  virtual bool set_privacy_mode(bool on) = 0;
};

inline constexpr const char* kPrivacyModeImplMacos = "privacy_mode_impl_macos";
inline constexpr const char* kPrivacyOccupied = "Privacy occupied by another one.";
inline constexpr const char* kPrivacyTurnOnFailed = "Failed to turn on privacy mode";
inline constexpr const char* kPrivacyOffNotOwner =
    "Failed to turn off privacy mode that belongs to someone else.";
inline constexpr const char* kPrivacyTurnOffFailed = "Failed to turn off privacy mode";

class PrivacyMode {
 public:
  virtual ~PrivacyMode() = default;
  [[nodiscard]] virtual jvq_common::Result<void> init() = 0;
  virtual bool is_async() const = 0;
  virtual void clear_privacy() = 0;
  [[nodiscard]] virtual jvq_common::Result<bool> turn_on_privacy(std::int32_t conn_id) = 0;
  [[nodiscard]] virtual jvq_common::Result<void> turn_off_privacy(
      std::int32_t conn_id, std::optional<PrivacyModeState> state) = 0;
  virtual std::int32_t pre_conn_id() const = 0;
  virtual std::string get_impl_key() const = 0;
  [[nodiscard]] virtual jvq_common::Result<bool> check_on_conn_id(std::int32_t conn_id) const = 0;
  [[nodiscard]] virtual jvq_common::Result<void> check_off_conn_id(std::int32_t conn_id) const = 0;
};

// The Mac implementation: one owner at a time (0 = nobody); connection id 0 may always
// turn privacy mode off. Releasing it turns privacy mode off.
class MacPrivacyMode final : public PrivacyMode {
 public:
  MacPrivacyMode(std::string impl_key, std::shared_ptr<PrivacySwitch> native);
  ~MacPrivacyMode() override;

  [[nodiscard]] jvq_common::Result<void> init() override { return {}; }
  bool is_async() const override { return false; }
  void clear_privacy() override;
  [[nodiscard]] jvq_common::Result<bool> turn_on_privacy(std::int32_t conn_id) override;
  [[nodiscard]] jvq_common::Result<void> turn_off_privacy(
      std::int32_t conn_id, std::optional<PrivacyModeState> state) override;
  std::int32_t pre_conn_id() const override { return conn_id_; }
  std::string get_impl_key() const override { return impl_key_; }
  [[nodiscard]] jvq_common::Result<bool> check_on_conn_id(std::int32_t conn_id) const override;
  [[nodiscard]] jvq_common::Result<void> check_off_conn_id(std::int32_t conn_id) const override;

 private:
  std::string impl_key_;
  std::shared_ptr<PrivacySwitch> native_;
  std::int32_t conn_id_ = 0;
};

using PrivacyModeCreator = std::function<std::unique_ptr<PrivacyMode>(const std::string& key)>;

// Implementation creators by key.
class PrivacyModeCreators {
 public:
  void add(const std::string& key, PrivacyModeCreator creator);
  bool contains(const std::string& key) const;
  // Null when no creator is registered under `key`. Called with the slot's lock held.
  std::unique_ptr<PrivacyMode> create(const std::string& key) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, PrivacyModeCreator> creators_;
};

// The slot of the active implementation, created on first use from the registry.
// Every use of the implementation happens under the slot's lock; the slot's lock is
// taken before the registry's, never the other way round.
class PrivacyModeSlot {
 public:
  explicit PrivacyModeSlot(PrivacyModeCreators& creators) : creators_(creators) {}

  // (whether an implementation exists, its result).
  std::pair<bool, std::optional<jvq_common::Result<void>>> turn_off_current_privacy(
      std::int32_t conn_id, std::optional<PrivacyModeState> state);
  // Replaces the implementation when `key` names another registered one; the old one
  // is released (which turns privacy mode off).
  void switch_privacy_mode_impl(const std::string& key);
  // Runs `f` on the implementation (null when there is none) under the slot's lock.
  void with_current(const std::function<void(PrivacyMode*)>& f);

 private:
  void ensure_created();

  PrivacyModeCreators& creators_;
  std::mutex mu_;
  std::unique_ptr<PrivacyMode> current_;
};

// The process's registry and slot.
PrivacyModeCreators& privacy_mode_creators();
PrivacyModeSlot& current_privacy_mode();

// Registers the Mac implementation over `native` under kPrivacyModeImplMacos.
void register_mac_privacy_mode(PrivacyModeCreators& creators,
                               std::shared_ptr<PrivacySwitch> native);

}  // namespace ipc

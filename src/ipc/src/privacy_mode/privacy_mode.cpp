#include "ipc/privacy_mode.hpp"

namespace ipc {

using jvq_common::fail;
using jvq_common::Result;

MacPrivacyMode::MacPrivacyMode(std::string impl_key, std::shared_ptr<PrivacySwitch> native)
    : impl_key_(std::move(impl_key)), native_(std::move(native)) {}

MacPrivacyMode::~MacPrivacyMode() {
  // Privacy mode never outlives the object that owns it.
  conn_id_ = 0;
  if (native_) native_->set_privacy_mode(false);
}

void MacPrivacyMode::clear_privacy() {
  if (native_) native_->set_privacy_mode(false);
  conn_id_ = 0;
}

Result<bool> MacPrivacyMode::turn_on_privacy(std::int32_t conn_id) {
  if (conn_id == conn_id_) return true;
  if (conn_id_ != 0) return fail(kPrivacyOccupied);
  if (!native_ || !native_->set_privacy_mode(true)) return fail(kPrivacyTurnOnFailed);
  conn_id_ = conn_id;
  return true;
}

Result<void> MacPrivacyMode::check_off_conn_id(std::int32_t conn_id) const {
  if (conn_id != conn_id_ && conn_id != 0 && conn_id_ != 0) return fail(kPrivacyOffNotOwner);
  return {};
}

Result<void> MacPrivacyMode::turn_off_privacy(std::int32_t conn_id,
                                              std::optional<PrivacyModeState>) {
  if (auto r = check_off_conn_id(conn_id); !r) return r;
  if (!native_ || !native_->set_privacy_mode(false)) return fail(kPrivacyTurnOffFailed);
  conn_id_ = 0;
  return {};
}

Result<bool> MacPrivacyMode::check_on_conn_id(std::int32_t conn_id) const {
  if (conn_id != conn_id_ && conn_id_ != 0) return fail(kPrivacyOccupied);
  return conn_id == conn_id_;
}

void PrivacyModeCreators::add(const std::string& key, PrivacyModeCreator creator) {
  std::lock_guard lk(mu_);
  creators_[key] = std::move(creator);
}

bool PrivacyModeCreators::contains(const std::string& key) const {
  std::lock_guard lk(mu_);
  return creators_.contains(key);
}

std::unique_ptr<PrivacyMode> PrivacyModeCreators::create(const std::string& key) const {
  std::lock_guard lk(mu_);
  auto it = creators_.find(key);
  if (it == creators_.end()) return nullptr;
  return it->second(key);
}

void PrivacyModeSlot::ensure_created() {
  // Until the platform has registered its implementation there is nothing to create;
  // a later use tries again.
  if (current_) return;
  // The UI layer's cached choice of implementation is never set in these processes,
  // and any other value falls back to the default, which is the Mac implementation.
  current_ = creators_.create(kPrivacyModeImplMacos);
}

std::pair<bool, std::optional<Result<void>>> PrivacyModeSlot::turn_off_current_privacy(
    std::int32_t conn_id, std::optional<PrivacyModeState> state) {
  std::lock_guard lk(mu_);
  ensure_created();
  if (!current_) return {false, std::nullopt};
  return {true, current_->turn_off_privacy(conn_id, state)};
}

void PrivacyModeSlot::switch_privacy_mode_impl(const std::string& key) {
  std::lock_guard lk(mu_);
  ensure_created();
  if (current_ && current_->get_impl_key() == key) return;
  auto fresh = creators_.create(key);
  if (!fresh) return;
  current_.reset();  // turns privacy mode off
  current_ = std::move(fresh);
}

void PrivacyModeSlot::with_current(const std::function<void(PrivacyMode*)>& f) {
  std::lock_guard lk(mu_);
  ensure_created();
  f(current_.get());
}

PrivacyModeCreators& privacy_mode_creators() {
  static PrivacyModeCreators* c = new PrivacyModeCreators;
  return *c;
}

PrivacyModeSlot& current_privacy_mode() {
  static PrivacyModeSlot* s = new PrivacyModeSlot(privacy_mode_creators());
  return *s;
}

void register_mac_privacy_mode(PrivacyModeCreators& creators,
                               std::shared_ptr<PrivacySwitch> native) {
  creators.add(kPrivacyModeImplMacos, [native](const std::string& key) {
    return std::make_unique<MacPrivacyMode>(key, native);
  });
}

}  // namespace ipc

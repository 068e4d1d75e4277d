/*
 * Each getter copies a public field out under one mutex, so a test can change the answers while
 * other threads ask for them.
 */
#pragma once
// A stand-in machine for the configuration store: fixed machine id, link addresses,
// host name and user name, changeable by the test.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "jvq_common/config/platform.hpp"

namespace quillon_testing {

class FakeSystemInfo : public jvq_common::config::SystemInfo {
 public:
  // Hold this when writing links, host or user directly while others may read. The getters and
  // set_uid() lock it themselves, so calling them with it held would deadlock.
  std::mutex mu;
  std::optional<std::string> uid = "0f4c3a2b9d8e4f6a8b7c6d5e4f3a2b1c";
  std::vector<jvq_common::config::LinkLayerRecord> links;
  std::string host = "office.local";
  std::string user = "tester";

  [[nodiscard]] jvq_common::Result<std::string> machine_uid() override {
    std::lock_guard lk(mu);
    // Only an absent id fails; an empty string is still returned as a success.
    if (!uid) return jvq_common::fail("machine id unavailable");
    return *uid;
  }
  [[nodiscard]] jvq_common::Result<std::vector<jvq_common::config::LinkLayerRecord>>
  link_layer_addresses() override {
    std::lock_guard lk(mu);
    return links;
  }
  [[nodiscard]] jvq_common::Result<std::string> host_name() override {
    std::lock_guard lk(mu);
    return host;
  }
  std::optional<std::string> effective_user_name() override {
    std::lock_guard lk(mu);
    return user;
  }
  void set_uid(std::optional<std::string> u) {
    std::lock_guard lk(mu);
    uid = std::move(u);
  }
};

}  // namespace quillon_testing

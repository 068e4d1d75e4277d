#pragma once
// The identity part's state. Async work that touches the settings files runs on the
// core's blocking pool; the sync rows answer from the stores' memory.
#include <mutex>
#include <optional>
#include <string>

#include "app_core/part_host.hpp"
#include "app_core/totp.hpp"
#include "identity/identity.hpp"
#include "jvq_common/config/keys.hpp"

namespace app_core::identity {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;

class IdentityPart final : public Component {
 public:
  IdentityPart(PartHost& core, IdentityOptions options);

  std::vector<Op> ops() const override;
  void on_async(Reply reply, Call call) override;
  std::expected<Value, std::string> on_sync(Call call) override;

 private:
  // Runs `work` on the blocking pool; its answer is the reply's.
  template <class F>
  void blocking(Reply reply, F work);

  // Two-factor authentication and the bot (two_factor.cpp).
  std::string generate_2fa();
  bool verify_2fa(std::string code);
  static bool has_valid_sealed(const jvq_common::config::keys::Text& option);
  std::string verify_bot(std::string token);

  // Signing in through a provider (account_auth.cpp).
  void account_auth(std::string provider, bool remember_me);
  void account_auth_cancel();
  std::string account_auth_result();

  // The automation settings: one request to the user's host agent (automation.cpp).
  void automation_control(Reply reply, std::string request);

  PartHost& core_;
  IdentityOptions options_;
  TotpGate gate_;

  std::mutex mu_;
  std::string async_status_;  // of the ID change: " " while it runs
  std::string hardware_id_, device_name_;
  std::optional<std::string> pending_2fa_;  // Base32, until verified or replaced

  // The current sign-in attempt; none while the provider is empty.
  struct Auth {
    std::string provider;
    bool remember_me = false;
    int polls = 0;
  } auth_;
};

}  // namespace app_core::identity

// The device's ID, UUID and fingerprint, its passwords and unlock PIN, and the trusted
// devices, on the settings store of jvq_common.
#include <fmt/format.h>
#include <boost/asio/post.hpp>

#include <chrono>

#include "app_core/peer_store.hpp"
#include "identity/part.hpp"
#include "ipc/handler.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/password_security.hpp"
#include "jvq_common/config/passwords.hpp"
#include "jvq_common/config/platform.hpp"
#include "jvq_common/config/store.hpp"
#include "jvq_common/config/trusted_devices.hpp"
#include "jvq_common/json/value.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "log_target.hpp"

namespace app_core::identity {

namespace cfg = jvq_common::config;

namespace {

constexpr std::size_t kMinIdLength = 6;
constexpr std::size_t kMaxIdLength = 16;
constexpr const char* kInvalidIdFormat = "Invalid format";
constexpr const char* kPinTooLong = "The PIN is too long";

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The hardware IDs of a removal request: a JSON list of byte lists. Anything else is
// refused whole, so that a damaged request removes nothing.
std::optional<std::vector<jvq_common::ByteVector>> parse_hwids(std::string_view text) {
  auto doc = jvq_common::json::parse_value(text);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<jvq_common::ByteVector> out;
  for (const json& item : *doc) {
    if (!item.is_array()) return std::nullopt;
    jvq_common::ByteVector bytes;
    for (const json& b : item) {
      if (!b.is_number_unsigned() || b.get<std::uint64_t>() > 255) return std::nullopt;
      bytes.push_back(static_cast<std::uint8_t>(b.get<std::uint64_t>()));
    }
    out.push_back(std::move(bytes));
  }
  return out;
}

std::string host_name() {
  auto name = cfg::system_info()->host_name();
  return name ? *name : std::string();
}

}  // namespace

bool is_valid_new_id(std::string_view id) {
  if (id.size() < kMinIdLength || id.size() > kMaxIdLength || !ascii_letter(id.front()))
    return false;
  for (char c : id)
    if (!ascii_letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  return true;
}

IdentityPart::IdentityPart(PartHost& core, IdentityOptions options)
    : core_(core), options_(std::move(options)) {
  if (!options_.unix_seconds)
    options_.unix_seconds = [] {
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                            std::chrono::system_clock::now().time_since_epoch())
                                            .count());
    };
}

std::vector<Op> IdentityPart::ops() const {
  return {Op::mainGetMyId,
          Op::mainGetUuid,
          Op::mainGetFingerprint,
          Op::mainDeviceId,
          Op::mainDeviceName,
          Op::mainGetLoginDeviceInfo,
          Op::mainChangeId,
          Op::mainGetAsyncStatus,
          Op::mainGetTemporaryPassword,
          Op::mainUpdateTemporaryPassword,
          Op::mainSetPermanentPasswordWithResult,
          Op::isPresetPassword,
          Op::mainMaxEncryptLen,
          Op::mainForgetPassword,
          Op::mainGetUnlockPin,
          Op::mainSetUnlockPin,
          Op::mainHasValid2FaSync,
          Op::mainGenerate2Fa,
          Op::mainVerify2Fa,
          Op::mainHasValidBotSync,
          Op::mainVerifyBot,
          Op::mainGetTrustedDevices,
          Op::mainRemoveTrustedDevices,
          Op::mainClearTrustedDevices,
          Op::mainAccountAuth,
          Op::mainAccountAuthCancel,
          Op::mainAccountAuthResult,
          Op::mainAutomationControl};
}

template <class F>
void IdentityPart::blocking(Reply reply, F work) {
  boost::asio::post(core_.runtime().blocking_executor(),
                    [reply = std::move(reply), work = std::move(work)]() mutable {
                      try {
                        reply.ok(work());
                      } catch (const std::exception& e) {
                        reply.error(e.what());
                      }
                    });
}

void IdentityPart::on_async(Reply reply, Call call) {
  switch (call.op) {
    case Op::mainGetMyId:
      return blocking(std::move(reply), [] { return Value{cfg::get_id()}; });
    case Op::mainGetUuid:
      return blocking(std::move(reply), [] {
        auto uid = cfg::system_info()->machine_uid();
        return Value{uid ? *uid : std::string()};
      });
    case Op::mainGetFingerprint:
      return blocking(std::move(reply),
                      [] { return Value{ipc::key_fingerprint(cfg::get_key_pair().public_key)}; });
    case Op::mainDeviceId: {
      std::lock_guard lk(mu_);
      hardware_id_ = call.text("id");
      return reply.ok_default();
    }
    case Op::mainDeviceName: {
      std::lock_guard lk(mu_);
      device_name_ = call.text("name");
      return reply.ok_default();
    }
    case Op::mainChangeId: {
      {
        std::lock_guard lk(mu_);
        async_status_ = " ";
      }
      // The UI does not wait: it reads the outcome with mainGetAsyncStatus.
      reply.ok_default();
      boost::asio::post(core_.runtime().blocking_executor(), [this, id = call.text("newId")] {
        std::string status;
        if (!is_valid_new_id(id))
          status = kInvalidIdFormat;
        else if (auto stored = cfg::set_id(id); !stored)
          status = stored.error().message;
        std::lock_guard lk(mu_);
        async_status_ = status;
      });
      return;
    }
    case Op::mainGetAsyncStatus: {
      std::lock_guard lk(mu_);
      return reply.ok(Value{async_status_});
    }
    case Op::mainGetTemporaryPassword:
      return blocking(std::move(reply), [] { return Value{cfg::get_temporary_password()}; });
    case Op::mainUpdateTemporaryPassword:
      return blocking(std::move(reply), [] {
        cfg::update_temporary_password();
        return Value{};
      });
    case Op::mainSetPermanentPasswordWithResult:
      return blocking(std::move(reply), [password = call.text("password")] {
        if (jvq_common::utf8::count_chars(password) >
            jvq_common::password_security::kSecretMaxChars)
          return Value{false};
        auto set = cfg::set_permanent_password(password);
        if (!set) {
          JVQ_WARN(kTarget, "permanent password not stored: {}", set.error().message);
          return Value{false};
        }
        return Value{*set};
      });
    case Op::isPresetPassword:
      return blocking(std::move(reply),
                      [] { return Value{cfg::uses_preset_permanent_password()}; });
    case Op::mainForgetPassword:
      return blocking(std::move(reply), [this, id = call.text("id")] {
        PeerStore& peers = core_.peer_store();
        if (!jvq_common::peer_config_file_name(id) || !peers.exists(id)) return Value{};
        auto peer = peers.settings(id);
        bool had = false;
        {
          std::lock_guard lk(peer->mu);
          had = !peer->config.password.empty();
          peer->config.password.clear();
        }
        if (had) peers.store(id);
        return Value{};
      });
    case Op::mainGenerate2Fa:
      return blocking(std::move(reply), [this] { return Value{generate_2fa()}; });
    case Op::mainVerify2Fa:
      return blocking(std::move(reply),
                      [this, code = call.text("code")] { return Value{verify_2fa(code)}; });
    case Op::mainVerifyBot:
      return blocking(std::move(reply),
                      [this, token = call.text("token")] { return Value{verify_bot(token)}; });
    case Op::mainGetTrustedDevices:
      return blocking(std::move(reply), [] { return Value{cfg::get_trusted_devices_json()}; });
    case Op::mainRemoveTrustedDevices:
      return blocking(std::move(reply), [json_text = call.text("json")] {
        auto hwids = parse_hwids(json_text);
        if (!hwids) throw std::runtime_error("not a JSON list of hardware IDs");
        if (auto removed = cfg::remove_trusted_devices(*hwids); !removed)
          throw std::runtime_error(removed.error().message);
        return Value{};
      });
    case Op::mainClearTrustedDevices:
      return blocking(std::move(reply), [] {
        if (auto cleared = cfg::store_trusted_devices({}); !cleared)
          throw std::runtime_error(cleared.error().message);
        return Value{};
      });
    case Op::mainAccountAuth:
      account_auth(call.text("op"), call.boolean("rememberMe"));
      return reply.ok_default();
    case Op::mainAccountAuthCancel:
      account_auth_cancel();
      return reply.ok_default();
    case Op::mainAccountAuthResult:
      return blocking(std::move(reply), [this] { return Value{account_auth_result()}; });
    case Op::mainAutomationControl:
      return automation_control(std::move(reply), call.text("request"));
    default:
      return reply.ok_default();
  }
}

std::expected<Value, std::string> IdentityPart::on_sync(Call call) {
  switch (call.op) {
    case Op::mainGetLoginDeviceInfo: {
      std::string name;
      {
        std::lock_guard lk(mu_);
        name = device_name_;
      }
      if (name.empty()) name = host_name();
      return Value{json{{"os", "macOS"}, {"type", "client"}, {"name", name}}.dump()};
    }
    case Op::mainMaxEncryptLen:
      return Value{static_cast<std::int64_t>(jvq_common::password_security::kSecretMaxChars)};
    case Op::mainGetUnlockPin:
      return Value{cfg::get_unlock_pin()};
    case Op::mainSetUnlockPin: {
      const std::string pin(jvq_common::utf8::trim_white_space(call.text("pin")));
      if (jvq_common::utf8::count_chars(pin) > jvq_common::password_security::kSecretMaxChars)
        return Value{std::string(kPinTooLong)};
      if (auto set = cfg::set_unlock_pin(pin); !set) return Value{set.error().message};
      return Value{std::string()};
    }
    case Op::mainHasValid2FaSync:
      return Value{has_valid_sealed(jvq_common::config::keys::kTwoFactorSecret)};
    case Op::mainHasValidBotSync:
      return Value{has_valid_sealed(jvq_common::config::keys::kBotToken)};
    default:
      return core_abi::default_value(call.spec().result);
  }
}

std::unique_ptr<Component> make_identity_part(PartHost& core, IdentityOptions options) {
  return std::make_unique<IdentityPart>(core, std::move(options));
}

}  // namespace app_core::identity

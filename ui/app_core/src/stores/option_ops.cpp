// The option stores, the keyboard layout and the app's environment values.
#include <arpa/inet.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "app_core/part_host.hpp"
#include "app_core/pending.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/peer_config/peer_default_config.hpp"
#include "log_target.hpp"
#include "stores/command_keys.hpp"
#include "stores/stores.hpp"
#include "table_part.hpp"

namespace app_core::stores {

namespace {

using core_abi::Call;
using jvq_common::Result;
using jvq_common::config::OptionTable;
using ui_abi::Op;
using ui_abi::Value;

// The environment values the UI may read, and the one it sets.
constexpr std::string_view kRestoreWindowsEnv = "DISABLE_CORVELLA_RESTORE_WINDOW_POSITION";
constexpr std::string_view kTerminalAdminEnv = "IS_TERMINAL_ADMIN";

struct EnvOverlay {
  std::mutex mu;
  std::map<std::string, std::string, std::less<>> values;
};
EnvOverlay& env_overlay() {
  static auto* o = new EnvOverlay;  // read by other threads until the process ends
  return *o;
}

// Splits at every ",".
std::vector<std::string_view> entries(std::string_view value) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    auto comma = value.find(',', start);
    out.push_back(value.substr(start, comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

bool valid_ip_entry(std::string_view entry) {
  std::string address(entry);
  std::optional<std::string> prefix;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    address = std::string(entry.substr(0, slash));
    prefix = std::string(entry.substr(slash + 1));
  }
  unsigned char buf[16];
  int max_prefix = 0;
  if (::inet_pton(AF_INET, address.c_str(), buf) == 1)
    max_prefix = 32;
  else if (::inet_pton(AF_INET6, address.c_str(), buf) == 1)
    max_prefix = 128;
  else
    return false;
  if (!prefix) return true;
  int n = 0;
  auto [end, ec] = std::from_chars(prefix->data(), prefix->data() + prefix->size(), n);
  return ec == std::errc() && end == prefix->data() + prefix->size() && !prefix->empty() &&
         (*prefix)[0] != '+' && n >= 1 && n <= max_prefix;
}

bool valid_id_entry(std::string_view entry) {
  if (entry.empty()) return false;
  for (unsigned char c : entry)
    if (c < 0x20 || c == 0x7f || c == ' ' || c == ';') return false;
  return true;
}

template <class Valid>
Result<void> check_list(std::string_view value, std::string_view what, Valid valid) {
  if (value.empty() || value == ",") return {};
  for (auto e : entries(value))
    if (!valid(e)) return jvq_common::fail(fmt::format("Invalid {} {}", what, e));
  return {};
}

// What mainSetOption may not store as given.
Result<void> check_device_option(std::string_view key, std::string_view value) {
  if (key == "whitelist") return check_ip_whitelist(value);
  if (key == "id-whitelist") return check_id_whitelist(value);
  // Their secrets are set by the two-factor operations, sealed; here they are only
  // turned off.
  if ((key == "2fa" || key == "bot") && !value.empty())
    return jvq_common::fail(fmt::format("\"{}\" is only cleared here", key));
  return {};
}

bool is_fixed(std::string_view key) {
  for (auto table : {OptionTable::OverrideSettings, OptionTable::OverrideLocalSettings,
                     OptionTable::OverrideDisplaySettings})
    if (jvq_common::config::option_table_value(table, key)) return true;
  return false;
}

class OptionStores : public TablePart {
 public:
  explicit OptionStores(PartHost& core)
      : writes_(std::in_place, boost::asio::make_strand(core.runtime().blocking_executor())) {
    add_option_ops();
    add_command_keys(*this, core);
  }

  void stop() override {
    if (!pending_.wait_idle(std::chrono::seconds(20)))
      JVQ_WARN(kTarget, "settings still being written at the stop");
    // The strand may not outlive the runtime's pools, which stop next.
    std::lock_guard lk(writes_mu_);
    writes_.reset();
  }

 private:
  // Runs a store's write after the earlier ones, off the caller's thread, and replies
  // once it is done: the UI reads the value back right after the reply.
  void write(Reply reply, std::function<Result<void>()> work) {
    std::lock_guard lk(writes_mu_);
    if (!writes_) return reply.error("the core is stopping");
    boost::asio::post(*writes_, [reply = std::move(reply), work = std::move(work),
                                 token = pending_.token()]() mutable {
      if (auto r = work(); !r) return reply.error(r.error().message);
      reply.ok_default();
    });
  }

  void add_option_ops() {
    namespace cfg = jvq_common::config;
    auto text = [](std::string s) -> std::expected<Value, std::string> { return Value{std::move(s)}; };

    async(Op::mainGetOption,
          [](Reply reply, const Call& call) { reply.ok(Value{cfg::get_option(call.text("key"))}); });
    sync(Op::mainGetOptionSync, [text](const Call& call) { return text(cfg::get_option(call.text("key"))); });
    async(Op::mainSetOption, [this](Reply reply, const Call& call) {
      std::string key = call.text("key"), value = call.text("value");
      if (auto ok = check_device_option(key, value); !ok) return reply.error(ok.error().message);
      write(std::move(reply), [key, value] { return cfg::set_option(key, value); });
    });

    sync(Op::mainGetLocalOption,
         [text](const Call& call) { return text(cfg::get_local_option(call.text("key"))); });
    async(Op::mainSetLocalOption, [this](Reply reply, const Call& call) {
      std::string key = call.text("key"), value = call.text("value");
      write(std::move(reply), [key, value] { return cfg::set_local_option(key, value); });
    });

    sync(Op::getLocalUiOption,
         [text](const Call& call) { return text(cfg::get_local_ui_option(call.text("k"))); });
    async(Op::setLocalUiOption, [this](Reply reply, const Call& call) {
      std::string key = call.text("k"), value = call.text("v");
      write(std::move(reply), [key, value] { return cfg::set_local_ui_option(key, value); });
    });

    sync(Op::mainGetUserDefaultOption, [text](const Call& call) {
      return text(jvq_common::get_peer_default_option(call.text("key")));
    });
    async(Op::mainSetUserDefaultOption, [this](Reply reply, const Call& call) {
      std::string key = call.text("key"), value = call.text("value");
      write(std::move(reply),
            [key, value] { return jvq_common::set_peer_default_option(key, value); });
    });

    sync(Op::mainGetBuildinOption, [text](const Call& call) {
      return text(cfg::option_table_value(OptionTable::BuiltinSettings, call.text("key")).value_or(""));
    });
    sync(Op::mainIsOptionFixed, [](const Call& call) -> std::expected<Value, std::string> {
      return Value{is_fixed(call.text("key"))};
    });
    // Nothing here waits for a service to send options: they are in step from the start.
    async(Op::optionSynced, [](Reply reply, const Call&) { reply.ok(Value{true}); });

    sync(Op::getLocalKbLayoutType, [text](const Call&) { return text(cfg::get_local_config().kb_layout_type); });
    async(Op::setLocalKbLayoutType, [this](Reply reply, const Call& call) {
      std::string value = call.text("kbLayoutType");
      write(std::move(reply), [value] { return cfg::set_kb_layout_type(value); });
    });

    sync(Op::mainGetEnv, [text](const Call& call) {
      const std::string key = call.text("key");
      if (key != kRestoreWindowsEnv && key != kTerminalAdminEnv) return text({});
      return text(app_env(key));
    });
    sync(Op::mainSetEnv, [](const Call& call) -> std::expected<Value, std::string> {
      const std::string key = call.text("key");
      if (key != kTerminalAdminEnv)
        return std::unexpected(fmt::format("environment value \"{}\" is not set here", key));
      auto& o = env_overlay();
      std::lock_guard lk(o.mu);
      o.values[key] = call.text("value");
      return Value{};
    });
  }

  PendingWork pending_;
  std::mutex writes_mu_;
  std::optional<boost::asio::strand<jvq_common::Runtime::Executor>> writes_;
};

}  // namespace

std::string app_env(std::string_view key) {
  {
    auto& o = env_overlay();
    std::lock_guard lk(o.mu);
    if (auto it = o.values.find(key); it != o.values.end()) return it->second;
  }
  const char* v = std::getenv(std::string(key).c_str());
  return v ? v : "";
}

Result<void> check_ip_whitelist(std::string_view value) {
  return check_list(value, "IP", valid_ip_entry);
}

Result<void> check_id_whitelist(std::string_view value) {
  return check_list(value, "ID", valid_id_entry);
}

std::unique_ptr<Component> make_option_stores(PartHost& core) {
  return std::make_unique<OptionStores>(core);
}

}  // namespace app_core::stores

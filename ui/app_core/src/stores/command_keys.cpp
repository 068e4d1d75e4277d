// Command keys. Update keys are only taken note of: this core downloads and runs nothing.
#include "stores/command_keys.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <atomic>

#include "app_core/part_host.hpp"
#include "app_core/peer_store.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/passwords.hpp"
#include "log_target.hpp"

namespace app_core::stores {

namespace {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;

constexpr std::string_view kNoDownloads = "Updates are not downloaded by this core";

std::string bool_text(bool b) { return b ? "true" : "false"; }

class CommandKeys {
 public:
  explicit CommandKeys(PartHost& core) : core_(core) {}

  // The answer to a get key; empty for a key not known here.
  std::string get(const std::string& key) {
    namespace cfg = jvq_common::config;
    if (key == "vqk-update-check")
      return json{{"available", false}, {"force", false}}.dump();
    if (key.starts_with("download-data-")) return "error:Downloader not found";
    if (key.starts_with("download-file-")) return "error:" + std::string(kNoDownloads);
    if (key == "local-permanent-password-set")
      return bool_text(cfg::has_permanent_password() && !cfg::uses_preset_permanent_password());
    if (key == "permanent-password-set") return bool_text(cfg::has_permanent_password());
    if (key == "vqk-wifi-status") return json{{"installed", false}, {"up", nullptr}}.dump();
    if (key == "vqk-connected-peers") {
      json peers = json::object();
      for (const auto& [id, seconds] : core_.peer_store().connected_seconds()) peers[id] = seconds;
      return peers.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (key == "transfer-job-id") return std::to_string(++transfer_job_id_);
    if (key == "is-support-printer-driver" || key == "is-printer-installed") return "false";
    return {};
  }

  // Performs a set key; the error for a key not known here.
  jvq_common::Result<void> set(const Call& call) {
    const std::string key = call.text("key");
    if (key == "download-new-version") {
      // The update view waits for this event; it shows the error.
      core_.push_to_window(call.window,
                           json{{"name", "download-new-version"}, {"error", kNoDownloads}}.dump());
      return {};
    }
    if (key == "extract-update-dmg") {
      core_.push_to_window(call.window,
                           json{{"name", "extract-update-dmg"}, {"err", kNoDownloads}}.dump());
      return {};
    }
    for (auto noted : {"cancel-downloader", "remove-downloader", "update-me", "install-printer",
                       "vqk-account-revoked", "vqk-turn-refresh"})
      if (key == noted) return {};
    return jvq_common::fail(fmt::format("unknown command key \"{}\"", key));
  }

 private:
  PartHost& core_;
  std::atomic<std::uint64_t> transfer_job_id_{0};
};

}  // namespace

void add_command_keys(TablePart& part, PartHost& core) {
  auto keys = std::make_shared<CommandKeys>(core);
  part.async(Op::mainGetCommon,
             [keys](Reply reply, const Call& call) { reply.ok(Value{keys->get(call.text("key"))}); });
  part.sync(Op::mainGetCommonSync, [keys](const Call& call) -> std::expected<Value, std::string> {
    return Value{keys->get(call.text("key"))};
  });
  part.async(Op::mainSetCommon, [keys](Reply reply, const Call& call) {
    if (auto r = keys->set(call); !r) {
      JVQ_DEBUG(kTarget, "mainSetCommon: {}", r.error().message);
      return reply.error(r.error().message);
    }
    reply.ok_default();
  });
}

}  // namespace app_core::stores

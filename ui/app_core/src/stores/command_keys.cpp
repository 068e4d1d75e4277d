// Command keys. This core downloads and runs nothing: without the run's "update" flag the
// update keys answer that nothing is downloaded; with it they play the flag's package
// name, progress texts and unpacking result, and "update-me" is only taken note of.
#include "stores/command_keys.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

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
  explicit CommandKeys(PartHost& core) : core_(core) {
    if (auto it = core.flags().find("update"); it != core.flags().end()) update_ = it->second;
    // The run's answers to the update check and the Wi-Fi guard's status: a text flag is
    // the answer as it stands (also one that is not JSON), any other value its JSON.
    for (auto [flag, answer] : {std::pair{"update_check", &update_check_}, std::pair{"wifi_status", &wifi_status_}})
      if (auto it = core.flags().find(flag); it != core.flags().end())
        *answer = it->second.is_string() ? it->second.get<std::string>() : it->second.dump();
  }

  // The answer to a get key; empty for a key not known here.
  std::string get(const std::string& key) {
    namespace cfg = jvq_common::config;
    if (key == "vqk-update-check")
      return update_check_ ? *update_check_ : json{{"available", false}, {"force", false}}.dump();
    if (key.starts_with("download-data-")) return download_data(key.substr(14));
    if (key.starts_with("download-file-")) {
      if (!update_.is_object()) return "error:" + std::string(kNoDownloads);
      return update_.value("file", std::string());
    }
    if (key == "local-permanent-password-set")
      return bool_text(cfg::has_permanent_password() && !cfg::uses_preset_permanent_password());
    if (key == "permanent-password-set") return bool_text(cfg::has_permanent_password());
    if (key == "vqk-wifi-status")
      return wifi_status_ ? *wifi_status_ : json{{"installed", false}, {"up", nullptr}}.dump();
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
      json event{{"name", "download-new-version"}, {"error", kNoDownloads}};
      if (update_.is_object()) {
        std::lock_guard lk(mu_);
        event = json{{"name", "download-new-version"}, {"id", std::to_string(++downloader_)}};
        read_ = 0;
      }
      core_.push_to_window(call.window, event.dump());
      return {};
    }
    if (key == "cancel-downloader" || key == "remove-downloader") {
      std::lock_guard lk(mu_);
      if (call.text("value") == std::to_string(downloader_)) forgotten_ = downloader_;
      return {};
    }
    if (key == "extract-update-dmg") {
      const std::string err = update_.is_object() ? update_.value("extract_err", std::string())
                                                  : std::string(kNoDownloads);
      core_.push_to_window(call.window, json{{"name", "extract-update-dmg"}, {"err", err}}.dump());
      return {};
    }
    for (auto noted : {"update-me", "install-printer",
                       "vqk-account-revoked", "vqk-turn-refresh"})
      if (key == noted) return {};
    return jvq_common::fail(fmt::format("unknown command key \"{}\"", key));
  }

 private:
  // The flag's progress texts one per read, the last one again after them.
  std::string download_data(const std::string& id) {
    std::lock_guard lk(mu_);
    if (!update_.is_object() || id != std::to_string(downloader_) || forgotten_ == downloader_)
      return "error:Downloader not found";
    const json& texts = update_["progress"];
    if (texts.empty()) return "error:Downloader not found";
    const std::size_t i = std::min(read_++, texts.size() - 1);
    return texts[i].get<std::string>();
  }

  PartHost& core_;
  json update_;
  std::optional<std::string> update_check_, wifi_status_;
  std::mutex mu_;
  std::uint64_t downloader_ = 0, forgotten_ = 0;
  std::size_t read_ = 0;
  std::atomic<std::uint64_t> transfer_job_id_{0};
};

}  // namespace

jvq_common::Result<void> check_update_flag(const Flags& flags) {
  auto it = flags.find("update");
  if (it == flags.end()) return {};
  const json& u = it->second;
  if (!u.is_object()) return jvq_common::fail("flag \"update\" is not an object");
  for (const auto& [name, value] : u.items()) {
    if (name == "file" || name == "extract_err") {
      if (!value.is_string()) return jvq_common::fail(fmt::format("update \"{}\" is not text", name));
    } else if (name == "progress") {
      if (!value.is_array()) return jvq_common::fail("update \"progress\" is not an array");
      for (const auto& t : value)
        if (!t.is_string()) return jvq_common::fail("an update progress text is not text");
    } else {
      return jvq_common::fail(fmt::format("unknown update member \"{}\"", name));
    }
  }
  return {};
}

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

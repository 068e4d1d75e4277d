// Permissions, administrator rights and installation. The permission checks go through
// the process's macOS permission layer, so what the UI sees is what the automation
// host's self test reports; a prompt is recorded there. Install requests are recorded
// and answered; nothing is installed, started or run.
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "app_core/part_host.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"
#include "log_target.hpp"
#include "macos/native.hpp"
#include "macos/permissions.hpp"
#include "system/devices.hpp"
#include "system/system.hpp"

namespace app_core::system {

using core_abi::Call;
using nlohmann::json;
using ui_abi::Op;
using ui_abi::Value;

namespace {

// The names accepted inside "permissions". The same texts are spelled out in the SystemPart
// constructor, in on_sync and in settle_grants, so a new permission has to be added in all of
// them.
constexpr const char* kPermissionKeys[] = {"screen_recording", "accessibility", "input_monitoring"};
// Flags that flag_bool reads. It takes a value of another type as false, so check_system_flags
// uses this list to refuse such a value instead.
constexpr const char* kSystemBoolFlags[] = {"installed", "daemon_installed", "super_user", "remove_wallpaper"};

bool flag_bool(const Flags& flags, const char* name) {
  auto it = flags.find(name);
  return it != flags.end() && it->second.is_boolean() && it->second.get<bool>();
}

// Granted unless the flags say otherwise.
bool permission_granted(const Flags& flags, const char* key) {
  // With {"accessibility": false}, accessibility is denied and the two keys left out count as
  // granted. The value is read without a type test, so check_system_flags must have passed.
  auto it = flags.find("permissions");
  if (it == flags.end()) return true;
  auto p = it->second.find(key);
  return p == it->second.end() || p->get<bool>();
}

// Handles the permission, installation and sharing ops itself and hands the remaining ones to
// devices_. Permission state lives in the process's macOS layer, which the constructor configures
// and settle_grants changes later; the rest is held here. Requests to install or start something
// only raise counters or add entries in record_, and on_control("system") reports them.
class SystemPart final : public Component {
 public:
  explicit SystemPart(PartHost& core) : devices_(core.flags()) {
    const Flags& s = core.flags();
    installed_ = flag_bool(s, "installed");
    // The flag replaces the defaults as a whole and is not merged with them: {"PRINTER": "1"}
    // leaves PRINTER as the only option in the answer.
    if (auto it = s.find("install_options"); it != s.end()) install_options_ = it->second.dump();
    daemon_installed_ = flag_bool(s, "daemon_installed");
    super_user_ = flag_bool(s, "super_user");
    remove_wallpaper_ = flag_bool(s, "remove_wallpaper");
    if (auto it = s.find("wayland_token"); it != s.end() && it->second.is_string())
      wayland_token_ = it->second.get<std::string>();
    const bool screen = permission_granted(s, "screen_recording");
    const bool access = permission_granted(s, "accessibility");
    const bool input = permission_granted(s, "input_monitoring");
    // All three permissions are written, the granted ones too, because the layer belongs to the
    // process and could still hold what an earlier part configured.
    macos::default_stand_ins().permissions.configure([&](macos::ConfiguredPermissions::Config& c) {
      c.screen_capture = screen;
      c.accessibility = access;
      c.hid_access = input ? macos::kHidAccessGranted : macos::kHidAccessDenied;
    });
    // An absent flag leaves grant_after_ empty and turns delayed grants off. Zero is different:
    // the deadline is then already due, so the very check that prompts finds the permission
    // granted.
    if (auto it = s.find("permission_grant_after_ms"); it != s.end())
      grant_after_ = std::chrono::milliseconds(it->second.get<std::int64_t>());
  }

  std::vector<Op> ops() const override {
    std::vector<Op> out = {
        Op::mainIsCanScreenRecording,
        Op::mainIsProcessTrusted,
        Op::mainIsCanInputMonitoring,
        Op::mainCheckSuperUserPermission,
        Op::mainIsInstalled,
        Op::mainIsInstalledDaemon,
        Op::mainStartService,
        Op::mainHideDock,
        Op::installInstallPath,
        Op::installInstallOptions,
        Op::installInstallMe,
        Op::installRunWithoutInstall,
        Op::installShowRunWithoutInstall,
        Op::mainCheckMouseTime,
        Op::mainSupportRemoveWallpaper,
        Op::mainTestWallpaper,
        Op::mainIsShareRdp,
        Op::mainSetShareRdp,
        Op::mainHandleWaylandScreencastRestoreToken,
    };
    // This part claims the device ops as well; the default branches of on_sync and on_async pass
    // their calls on.
    for (Op op : Devices::ops()) out.push_back(op);
    return out;
  }

  std::expected<Value, std::string> on_sync(Call call) override {
    auto& perms = macos::native_platform().permissions;
    switch (call.op) {
      case Op::mainIsCanScreenRecording:
        // Has to run before the check, in all three permission cases, so that a grant that has
        // come due already shows in this answer.
        settle_grants("screen_recording", call.boolean("prompt"));
        return Value{macos::check_screen_recording(call.boolean("prompt"))};
      case Op::mainIsProcessTrusted:
        settle_grants("accessibility", call.boolean("prompt"));
        return Value{macos::check_accessibility_trusted(perms, call.boolean("prompt"))};
      case Op::mainIsCanInputMonitoring:
        settle_grants("input_monitoring", call.boolean("prompt"));
        return Value{InputMonitoringAuthStatus(call.boolean("prompt"))};
      case Op::mainIsInstalled:
        return Value{installed_};
      case Op::mainIsInstalledDaemon: {
        std::lock_guard lk(mu_);
        // Only a question with the prompt counts as a request. The answer stays what the flag
        // said, since recording a request installs nothing.
        if (call.boolean("prompt")) {
          ++record_.daemon_install_requests;
          JVQ_INFO(kTarget, "daemon installation asked for; recorded only");
        }
        return Value{daemon_installed_};
      }
      case Op::mainHideDock: {
        std::lock_guard lk(mu_);
        // The UI is told that it worked, although only the count changes.
        ++record_.dock_hidden;
        return Value{true};
      }
      case Op::installInstallPath:
        return Value{std::string("/Applications/") + jvq_common::config::app_name() + ".app"};
      case Op::installInstallOptions:
        return Value{install_options_};
      case Op::installShowRunWithoutInstall:
        return Value{false};
      case Op::mainIsShareRdp: {
        std::lock_guard lk(mu_);
        return Value{share_rdp_};
      }
      default:
        // An op unknown to both classes, such as mainCheckMouseTime, ends in the default answer of
        // Devices.
        return devices_.on_sync(call);
    }
  }

  void on_async(Reply reply, Call call) override {
    switch (call.op) {
      case Op::mainCheckSuperUserPermission:
        // Needs no lock, because super_user_ is written only in the constructor.
        return reply.ok(Value{super_user_});
      case Op::mainStartService: {
        std::lock_guard lk(mu_);
        ++record_.service_starts;
        return reply.ok_default();
      }
      case Op::installInstallMe: {
        std::lock_guard lk(mu_);
        // Options and path are kept word for word and in order of arrival, so a repeated request
        // appears twice.
        record_.installs.push_back(
            json{{"options", call.text("options")}, {"path", call.text("path")}});
        JVQ_INFO(kTarget, "installation asked for at {}; recorded only", call.text("path"));
        return reply.ok_default();
      }
      case Op::installRunWithoutInstall: {
        std::lock_guard lk(mu_);
        ++record_.run_without_install;
        return reply.ok_default();
      }
      case Op::mainSupportRemoveWallpaper:
        return reply.ok(Value{remove_wallpaper_});
      case Op::mainTestWallpaper: {
        std::lock_guard lk(mu_);
        ++record_.wallpaper_tests;
        return reply.ok_default();
      }
      case Op::mainSetShareRdp: {
        std::lock_guard lk(mu_);
        share_rdp_ = call.boolean("enable");
        return reply.ok_default();
      }
      case Op::mainHandleWaylandScreencastRestoreToken: {
        // The screen selection of the run's "wayland_token" flag (none without it):
        // "get" reads it, "clear" forgets it.
        std::lock_guard lk(mu_);
        // The clear comes before the reply is formed. With the token "abc", "get" answers "abc",
        // "clear" answers an empty text, and a later "get" is empty as well. Any value other than
        // "get" is answered with an empty text.
        if (call.text("value") == "clear") wayland_token_.clear();
        return reply.ok(Value{call.text("value") == "get" ? wayland_token_ : std::string()});
      }
      default:
        return devices_.on_async(std::move(reply), call);
    }
  }

  std::optional<json> on_control(std::string_view cmd, const json&) override {
    // No value means the command is not this part's.
    if (cmd != "system") return std::nullopt;
    // Copied before mu_ is taken. These counts come from the permission layer, not from record_,
    // so mu_ does not cover them.
    auto p = macos::default_stand_ins().permissions.record();
    std::lock_guard lk(mu_);
    // devices_.record() locks the mutex of Devices while mu_ is held; this nesting works because
    // Devices knows nothing of this part and cannot lock the other way round.
    return json{{"installs", record_.installs},
                {"run_without_install", record_.run_without_install},
                {"daemon_install_requests", record_.daemon_install_requests},
                {"service_starts", record_.service_starts},
                {"dock_hidden", record_.dock_hidden},
                {"wallpaper_tests", record_.wallpaper_tests},
                {"accessibility_prompts", p.accessibility_prompts},
                {"screen_capture_requests", p.screen_capture_requests},
                {"input_monitoring_requests", p.hid_requests},
                {"opened_urls", p.opened_urls},
                {"devices", devices_.record()}};
  }

 private:
  // With "permission_grant_after_ms", a permission asked for with the prompt is granted
  // that long after the first such ask, as a user would grant it in the system's
  // settings; it takes effect at the next check.
  void settle_grants(const std::string& key, bool prompt) {
    // Without the flag a prompt changes no permission, and the answers stay as configured.
    if (!grant_after_) return;
    std::lock_guard lk(mu_);
    const auto now = std::chrono::steady_clock::now();
    // try_emplace keeps the first deadline. With a delay of 50 ms, prompts at 0 and at 30 ms still
    // lead to a grant at 50 ms, not at 80.
    if (prompt) granting_.try_emplace(key, now + *grant_after_);
    // No timer runs, so grants are applied only when some permission is checked. The loop visits
    // each waiting permission, not just the one named by key, so a check of one can also settle
    // another.
    for (auto it = granting_.begin(); it != granting_.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      const std::string granted = it->first;
      // Each waiting key sets only its own field, which leaves the other permissions as they were.
      // Input monitoring is an access constant rather than a bool.
      macos::default_stand_ins().permissions.configure([&](macos::ConfiguredPermissions::Config& c) {
        if (granted == "screen_recording") c.screen_capture = true;
        if (granted == "accessibility") c.accessibility = true;
        if (granted == "input_monitoring") c.hid_access = macos::kHidAccessGranted;
      });
      // erase() returns the next valid iterator, and with the entry gone the grant is not applied
      // again at each later check.
      it = granting_.erase(it);
    }
  }

  // Guards its changing state with a mutex of its own.
  Devices devices_;
  std::optional<std::chrono::milliseconds> grant_after_;
  // The time each prompted permission falls due, by the names in kPermissionKeys; an entry leaves
  // once it is granted.
  std::map<std::string, std::chrono::steady_clock::time_point> granting_;
  // Fixed after construction and so readable without mu_. An install request therefore does not
  // turn mainIsInstalled to true.
  bool installed_ = false, daemon_installed_ = false, super_user_ = false;
  bool remove_wallpaper_ = false;
  std::string wayland_token_;
  // The install page's defaults, or the run's "install_options" flag.
  std::string install_options_ =
      json{{"STARTMENUSHORTCUTS", "1"}, {"DESKTOPSHORTCUTS", "1"}, {"PRINTER", "0"}}.dump();
  // Guards granting_, wayland_token_, share_rdp_ and record_, which change after construction.
  std::mutex mu_;
  bool share_rdp_ = false;
  struct Record {
    // Starts as an array so that a run without installs reports [] and not null.
    json installs = json::array();
    int run_without_install = 0;
    int daemon_install_requests = 0;
    int service_starts = 0;
    int dock_hidden = 0;
    int wallpaper_tests = 0;
  } record_;
};

}  // namespace

// The core is used only while the part is built: its flags are copied out and no reference to it
// is kept.
std::unique_ptr<Component> make_system_part(PartHost& core) {
  return std::make_unique<SystemPart>(core);
}

// Has to accept the flags before a SystemPart is built, because its constructor reads the
// permissions and the delay without testing their types. It stops at the first problem.
jvq_common::Result<void> check_system_flags(const std::map<std::string, json>& flags) {
  for (const char* name : kSystemBoolFlags)
    if (auto it = flags.find(name); it != flags.end() && !it->second.is_boolean())
      return jvq_common::fail(fmt::format("flag \"{}\" is not a bool", name));
  if (auto it = flags.find("permissions"); it != flags.end()) {
    if (!it->second.is_object()) return jvq_common::fail("flag \"permissions\" is not an object");
    for (const auto& [key, value] : it->second.items()) {
      bool known = false;
      for (const char* k : kPermissionKeys) known |= key == k;
      // Refused rather than ignored: a misspelt name would otherwise leave the intended permission
      // granted, as if it had not been mentioned.
      if (!known) return jvq_common::fail(fmt::format("unknown permission \"{}\"", key));
      if (!value.is_boolean())
        return jvq_common::fail(fmt::format("permission \"{}\" is not a bool", key));
    }
  }
  // nlohmann parses a whole number without a minus sign as unsigned, so this one test turns away
  // -1, 1.5 and "100". 3600000 passes and 3600001 does not. A flag built in code from a signed int
  // would be refused even when positive.
  if (auto it = flags.find("permission_grant_after_ms");
      it != flags.end() && !(it->second.is_number_unsigned() && it->second.get<std::uint64_t>() <= 3'600'000))
    return jvq_common::fail("flag \"permission_grant_after_ms\" is not a delay of at most an hour in milliseconds");
  if (auto it = flags.find("install_options"); it != flags.end()) {
    if (!it->second.is_object()) return jvq_common::fail("flag \"install_options\" is not an object");
    // The options are texts even where they act as switches, like the "1" and "0" of the defaults,
    // so a JSON true is refused.
    for (const auto& [key, value] : it->second.items())
      if (!value.is_string())
        return jvq_common::fail(fmt::format("install option \"{}\" is not text", key));
  }
  if (auto it = flags.find("wayland_token"); it != flags.end() && !it->second.is_string())
    return jvq_common::fail("flag \"wayland_token\" is not text");
  // Also covers "hwcodec" and "sound_inputs"; with everything above accepted, its result is the
  // final one.
  return check_display_flags(flags);
}

}  // namespace app_core::system

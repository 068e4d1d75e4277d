#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "automation_host/home.hpp"
#include "automation_host/json_util.hpp"
#include "automation_host/local_automation.hpp"
#include "automation_host/pairings.hpp"
#include "host/host_fs.hpp"
#include "job_store/job_records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/utf8.hpp"
#include "macos/native.hpp"
#include "macos/permissions.hpp"

namespace automation_host {
namespace stdfs = std::filesystem;
using detail::json;
using jvq_common::fail;

namespace {

[[nodiscard]] Result<stdfs::path> running_executable() {
  std::vector<char> buf(PATH_MAX);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  if (n < 0)
    return fail(jvq_common::ErrorKind::Io,
                std::string("read executable path: ") + std::strerror(errno));
  return stdfs::path(std::string(buf.data(), static_cast<std::size_t>(n)));
}

SelfTestPermissions native_permissions() {
  auto& p = macos::native_platform();
  return SelfTestPermissions{
      macos::check_screen_recording(false),
      macos::check_accessibility_trusted(p.permissions, false),
      InputMonitoringAuthStatus(false),
  };
}

std::string execution_user(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return "Unknown";
  std::string name = found->pw_name;
  return jvq_common::utf8::is_valid(name) ? name : "Unknown";
}

[[nodiscard]] Result<void> set_client_roots(const json& request) {
  auto paths = detail::member_or_null(request, "paths");
  if (!paths.is_array())
    return fail("invalid type: " + detail::describe_value(paths) + ", expected a sequence");
  std::vector<stdfs::path> given;
  for (const auto& p : paths) {
    if (!p.is_string())
      return fail("invalid type: " + detail::describe_value(p) + ", expected a string");
    given.emplace_back(p.get<std::string>());
  }
  auto home = detail::canonical_path(automation_home_dir());
  if (!home) return std::unexpected(home.error());
  std::vector<stdfs::path> roots;
  for (const auto& p : given) {
    auto c = detail::canonical_path(p);
    if (!c) return std::unexpected(c.error());
    roots.push_back(std::move(*c));
  }
  for (const auto& root : roots) {
    struct stat st {};
    bool is_dir = ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!is_dir || jvq_common::fs::path_within(root, *home) ||
        jvq_common::fs::path_within(*home, root))
      return fail("select existing file directories outside Quillon's private data");
  }
  return write_client_roots(roots);
}

[[nodiscard]] Result<void> set_job_retention(const json& request) {
  auto days = detail::unsigned_member(request, "days");
  if (!days) return fail("retention days are required");
  if (*days > kMaxRetentionDays) return fail("task retention must be 0 (manual) or 1 to 365 days");
  return write_job_retention_file(automation_home_dir() / "job-retention.json",
                                  static_cast<std::uint32_t>(*days));
}

[[nodiscard]] Result<void> set_enabled(AutomationHost& host, const json& request) {
  auto value = detail::member_or_null(request, "enabled");
  if (!value.is_boolean()) return fail("enabled must be a boolean");
  const auto marker = automation_home_dir() / "enabled";
  if (value.get<bool>()) return enable_automation_marker(marker);
  if (!automation_enabled()) return {};
  if (::unlink(marker.c_str()) != 0) return detail::os_error("remove", marker, errno);
  stop_all_terminals(host.terminals(), std::nullopt);
  stop_desktop_control(host.desktop(), host.main_queue(), std::nullopt);
  return {};
}

[[nodiscard]] Result<void> cancel_or_archive_job(AutomationHost& host, const json& request,
                                                 bool archive) {
  const std::string* id = detail::string_member(request, "id");
  if (!id) return fail("job ID required");
  auto transfer = local_transfer_task_action(host, *id, archive);
  if (!transfer) return std::unexpected(transfer.error());
  if (*transfer) return {};
  if (!archive) return job_store::request_job_cancel(automation_home_dir() / "jobs", *id);
  auto store = open_local_job_store(host);
  if (!store) return std::unexpected(store.error());
  return job_store::archive_job_by_id(**store, *id);
}

[[nodiscard]] Result<void> desktop_action(AutomationHost& host, const std::string& action) {
  Result<void> result;
  run_on_main_thread(host.main_queue(), [&] {
    result = desktop_control_action(host.desktop(), action, job_store::unix_time_ms());
  });
  return result;
}

// The actions that change something and then answer with the state.
[[nodiscard]] Result<void> run_changing_action(AutomationHost& host, const std::string& action,
                                               const json& request) {
  if (action == "state") return {};
  if (action == "enable") return set_enabled(host, request);
  if (action == "approve") return approve_pairing_request(request);
  if (action == "reject") return reject_pairing_request(request);
  if (action == "revoke") return revoke_grant_request(host, request);
  if (action == "client_roots") return set_client_roots(request);
  if (action == "job_retention") return set_job_retention(request);
  if (action == "cancel_job") return cancel_or_archive_job(host, request, false);
  if (action == "archive_job") return cancel_or_archive_job(host, request, true);
  if (action == "close_terminal") {
    const std::string* id = detail::string_member(request, "id");
    if (!id) return fail("terminal ID required");
    return close_terminal(host.terminals(), *id);
  }
  if (action == "desktop_pause" || action == "desktop_resume" || action == "desktop_stop")
    return desktop_action(host, action);
  return fail("unknown local automation operation");
}

}  // namespace

AutomationHost::AutomationHost() : AutomationHost(Parts{}) {}

AutomationHost::AutomationHost(Parts parts) : parts_(std::move(parts)) {
  if (!parts_.terminals) parts_.terminals = &terminal_sessions();
  if (!parts_.desktop) parts_.desktop = &desktop_lease();
  if (!parts_.main_queue) parts_.main_queue = &macos::native_platform().main_queue;
  if (!parts_.effective_uid) parts_.effective_uid = [] { return ::geteuid(); };
  if (!parts_.executable_path) parts_.executable_path = running_executable;
  if (!parts_.permissions) parts_.permissions = native_permissions;
  // Opening the stores: a writer killed between creating its temporary file and moving
  // it into place leaves that file behind, and nothing else would ever remove it.
  const auto home = automation_home_dir();
  for (const auto& dir : {home, home / "pairings", home / "grants"})
    detail::remove_stale_record_temps(dir);
}

Result<json> AutomationHost::dispatch(const json& request) {
  std::lock_guard lk(lock_);
  return run(request);
}

Result<json> AutomationHost::run(const json& request) {
  if (is_root()) return fail("open automation settings in the logged-in user application");
  const std::string* given = detail::string_member(request, "action");
  const std::string action = given ? *given : "state";
  if (action == "local_transfer_archive" || action == "local_transfer_start")
    return run_local_transfer_action(*this, request);
  if (action == "desktop_state") return json{{"desktop_control", desktop_control_state(desktop())}};
  if (action == "self_test") return self_test_answer(*this);
  if (auto r = run_changing_action(*this, action, request); !r) return std::unexpected(r.error());
  return build_state_answer(*this);
}

json self_test_answer(AutomationHost& host) {
  auto p = host.permissions();
  return json{{"permissions",
               {{"screen_recording", p.screen_recording},
                {"accessibility", p.accessibility},
                {"input_monitoring", p.input_monitoring}}},
              {"execution_user", execution_user(::geteuid())},
              {"version", kSelfTestVersion}};
}

AutomationHost& automation_host() {
  static AutomationHost* host = new AutomationHost();  // lives as long as the process
  return *host;
}

Result<json> dispatch_local_automation(const json& request) {
  return automation_host().dispatch(request);
}

}  // namespace automation_host

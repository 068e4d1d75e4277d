#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "automation_host/grants.hpp"
#include "automation_host/home.hpp"
#include "automation_host/json_util.hpp"
#include "automation_host/local_automation.hpp"
#include "automation_host/pairings.hpp"
#include "host/grants_internal.hpp"
#include "host/host_fs.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/paths.hpp"

namespace automation_host {
namespace stdfs = std::filesystem;
using detail::json;
using jvq_common::fail;

namespace {

bool is_profile_dir_name(std::string_view name) {
  if (name.size() != 64) return false;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

[[nodiscard]] Result<json> jobs_of(const stdfs::path& dir, const std::string& id_prefix) {
  auto records = job_store::list_job_records(dir);
  if (!records) return std::unexpected(records.error());
  auto out = json::array();
  for (const auto& info : *records) {
    auto j = job_info_to_json(info);
    if (!j) return std::unexpected(j.error());
    if (!id_prefix.empty()) (*j)["id"] = id_prefix + info.id;
    out.push_back(std::move(*j));
  }
  return out;
}

[[nodiscard]] Result<json> controller_jobs(const stdfs::path& home) {
  auto out = json::array();
  const auto controllers = home / "controllers";
  struct stat st {};
  if (::stat(controllers.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return out;
  std::vector<std::string> names;
  auto listed =
      detail::for_each_entry(controllers, true, [&](int, const std::string& name) -> Result<void> {
        if (is_profile_dir_name(name)) names.push_back(name);
        return {};
      });
  if (!listed) return std::unexpected(listed.error());
  for (const auto& name : names) {
    auto jobs = jobs_of(controllers / name / "jobs", "client:" + name + ":");
    if (!jobs) return std::unexpected(jobs.error());
    for (auto& j : *jobs) out.push_back(std::move(j));
  }
  return out;
}

// The user's standard folders; unknown without a home directory.
std::optional<stdfs::path> user_folder(const char* name) {
  auto home = jvq_common::config::home_dir();
  if (!home) return std::nullopt;
  return *home / name;
}

[[nodiscard]] Result<std::pair<bool, json>> client_roots(const stdfs::path& home) {
  const auto path = home / "client-roots.json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::pair{false, json::array()};
  auto text = jvq_common::fs::read_file(path, 4u << 20);
  if (!text) return std::unexpected(text.error());
  auto value = detail::parse_json(*text);
  if (!value) return std::unexpected(value.error());
  return std::pair{true, std::move(*value)};
}

}  // namespace

Result<json> build_state_answer(AutomationHost& host) {
  const auto home = automation_home_dir();
  // Pruning first, so finished jobs whose time is up are gone from the lists below.
  if (auto r = prune_open_job_stores(host); !r) return std::unexpected(r.error());
  auto host_jobs = jobs_of(home / "jobs", "");
  if (!host_jobs) return std::unexpected(host_jobs.error());
  auto client_jobs = controller_jobs(home);
  if (!client_jobs) return std::unexpected(client_jobs.error());

  json out = json::object();
  out["enabled"] = automation_enabled();
  out["device_id"] = jvq_common::utf8::to_lossy(jvq_common::config::get_id());
  auto pairings = list_pairings();
  if (!pairings) return std::unexpected(pairings.error());
  auto grants = grants_dir();
  if (!grants) return std::unexpected(grants.error());
  // An approval that stopped before its grant was written is still to be made.
  for (auto& p : *pairings)
    if (detail::awaiting_approval(p, *grants)) p.credential.reset();
  out["pending"] = pending_pairings_to_json(std::move(*pairings));
  auto grant_list = list_grants(*grants);
  if (!grant_list) return std::unexpected(grant_list.error());
  auto grant_json = grant_list_to_json(*grant_list);
  if (!grant_json) return std::unexpected(grant_json.error());
  out["grants"] = std::move(*grant_json);
  out["home"] = detail::path_json_lossy(jvq_common::config::user_home_dir());
  auto desktop = user_folder("Desktop");
  out["desktop"] = desktop ? detail::path_json_lossy(*desktop) : json(nullptr);
  for (auto& j : *client_jobs) host_jobs->push_back(std::move(j));
  out["jobs"] = std::move(*host_jobs);
  auto days = load_job_retention_days();
  if (!days) return std::unexpected(days.error());
  out["job_retention_days"] = *days;
  out["terminals"] = list_terminals(host.terminals());
  out["desktop_control"] = desktop_control_state(host.desktop());
  auto roots = client_roots(home);
  if (!roots) return std::unexpected(roots.error());
  out["client_roots_configured"] = roots->first;
  out["client_roots"] = std::move(roots->second);
  auto suggested = json::array();
  for (const char* name : {"Desktop", "Downloads"})
    if (auto f = user_folder(name)) suggested.push_back(detail::path_json_lossy(*f));
  out["suggested_client_roots"] = std::move(suggested);
  return out;
}

}  // namespace automation_host

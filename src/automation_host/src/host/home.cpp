/*
 * Finds the automation home and reads and writes the small settings files in it. The writers pass
 * through `write_file_durably`, which makes the directory private before it puts a complete file
 * in place. The home and the files are looked up again at every call, so a changed variable or
 * setting counts from the next call on.
 */
#include "automation_host/home.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include "automation_host/json_util.hpp"
#include "host/host_fs.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/paths.hpp"

namespace automation_host {
namespace stdfs = std::filesystem;
using jvq_common::fail;

// A variable that is set is taken as it stands, without a check that the directory exists.
stdfs::path automation_home_dir() {
  if (const char* env = std::getenv(kAutomationHomeEnv)) return stdfs::path(env);
  return config_dir_path("automation");
}

stdfs::path config_dir_path(std::string_view name) { return jvq_common::config::config_path(name); }

// Only the presence of a regular file counts; its content is not read. A failing `stat` means not
// enabled, and a link to a regular file counts because `stat` follows it.
bool automation_enabled() {
  struct stat st {};
  auto path = automation_home_dir() / "enabled";
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<void> write_file_durably(const stdfs::path& path, std::string_view bytes) {
  auto name = path.filename();
  auto parent = path.parent_path();
  // "/" and "" have no parent to write into; neither has a bare name, whose directory
  // would be the working directory, which is no place to set to 0700.
  if (name.empty() || parent.empty() || parent == path) return fail("missing data directory");
  // The directory is made private first, so the new file is never placed in one that others can
  // enter.
  if (auto r = jvq_common::fs::ensure_private_dir(parent, 0700, true); !r) return r;
  return detail::write_record_file(path, bytes, true);
}

Result<void> enable_automation_marker(const stdfs::path& path) {
  return write_file_durably(path, "true");
}

// A bare number such as `12` is also a complete JSON text, which is what `load_job_retention_days`
// parses.
Result<void> write_job_retention_file(const stdfs::path& path, std::uint32_t days) {
  return write_file_durably(path, std::to_string(days));
}

// Returns the default value when retention is 0 or the setting cannot be read, so a damaged file
// does not lead to a cutoff.
job_store::TransferExpiry transfer_expiry(std::uint64_t now_ms) {
  auto days = load_job_retention_days();
  if (!days || *days == 0) return {};
  // Multiplied in 64 bits: 365 days are 31,536,000,000 ms, more than 32 bits hold.
  const std::uint64_t span = std::uint64_t{*days} * kDayMs;
  // With a clock at or below the span, the unsigned subtraction would give zero or wrap to a huge
  // cutoff.
  if (now_ms <= span) return {};
  return {now_ms - span, now_ms - span};
}

Result<std::uint32_t> load_job_retention_days() {
  auto path = automation_home_dir() / "job-retention.json";
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kDefaultRetentionDays;
  // Any amount of white space may surround the number; the cap is that of the other
  // settings reader (client-roots.json).
  auto text = jvq_common::fs::read_file(path, 4u << 20);
  if (!text) return std::unexpected(text.error());
  auto value = detail::parse_json(*text);
  if (!value) return std::unexpected(value.error());
  // Negative integers are caught first to give "invalid value", as for -1; 7.5 or a string falls
  // to the next check and gives "invalid type".
  if (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() < 0)
    return fail("invalid value: " + detail::describe_value(*value) + ", expected u64");
  if (!value->is_number_integer())
    return fail("invalid type: " + detail::describe_value(*value) + ", expected u64");
  auto days = value->get<std::uint64_t>();
  // Compared before narrowing: 4294967303 cast to 32 bits would be 7 and pass.
  if (days > kMaxRetentionDays) return fail("task retention must be 0 (manual) or 1 to 365 days");
  return static_cast<std::uint32_t>(days);
}

// The list is built in full before anything is written, so one bad path leaves the old file as it
// was.
Result<void> write_client_roots(const std::vector<stdfs::path>& paths) {
  detail::json list = detail::json::array();
  for (const auto& p : paths) {
    auto text = detail::path_json(p);
    if (!text) return fail("path contains invalid UTF-8 characters");
    list.push_back(std::move(*text));
  }
  return write_file_durably(automation_home_dir() / "client-roots.json", list.dump());
}

}  // namespace automation_host

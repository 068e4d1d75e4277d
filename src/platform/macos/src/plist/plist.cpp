#include "macos/plist.hpp"

#include <unistd.h>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "text.hpp"

namespace macos {

std::string fill_plist_template(std::string text, const std::optional<std::string>& bundle_id,
                                const std::string& app_name) {
  // The bundle word contains the lower-case word, so it goes first.
  if (bundle_id)
    text = text::replace_all(std::move(text), "com.ombrelt.corvella", text::xml_escape(*bundle_id));
  text = text::replace_all(std::move(text), "corvella", text::xml_escape(text::to_lower(app_name)));
  return text::replace_all(std::move(text), "Corvella", text::xml_escape(app_name));
}

jvq_common::Result<void> write_file_synced(const std::filesystem::path& path,
                                           std::string_view contents) {
  jvq_common::fs::WriteOptions opts;
  opts.mode = 0644;
  opts.temp_name = path.filename().string() + ".tmp." + std::to_string(::getpid());
  return jvq_common::fs::write_file_atomic(path, contents, opts);
}

std::filesystem::path daemon_plist_path(const PlistSettings& s) {
  return s.paths.launch_daemons_dir / ("com.ombrelt." + s.app_name + "_service.plist");
}

std::filesystem::path agent_plist_path(const PlistSettings& s) {
  return s.paths.launch_agents_dir / ("com.ombrelt." + s.app_name + "_server.plist");
}

namespace {

[[nodiscard]] jvq_common::Result<std::string> filled(const PlistSettings& s,
                                                     std::string_view name) {
  auto bytes = s.resources(name);
  if (!bytes) return jvq_common::fail(std::string(name) + " not found in embedded resources");
  if (!jvq_common::utf8::is_valid(*bytes))
    return jvq_common::fail("Failed to read " + std::string(name));
  return fill_plist_template(std::string(*bytes), s.bundle_id, s.app_name);
}

}  // namespace

jvq_common::Result<void> write_launchd_plists(const PlistSettings& settings) {
  auto daemon = filled(settings, "daemon.plist");
  if (!daemon) return std::unexpected(daemon.error());
  auto agent = filled(settings, "agent.plist");
  if (!agent) return std::unexpected(agent.error());
  if (auto r = write_file_synced(daemon_plist_path(settings), *daemon); !r) return r;
  if (auto r = write_file_synced(agent_plist_path(settings), *agent); !r) return r;
  JVQ_INFO("libcorvella::platform::macos", "[write-plists] Wrote daemon and agent plists");
  return {};
}

}  // namespace macos

/*
 * Works out where the process keeps its settings, logs and IPC sockets on macOS. Settings and log
 * paths start from home_dir and the application name; socket paths combine a separate root, the
 * application name and the user id. The name and the socket root are process-wide, each behind its
 * own shared mutex and handed out as copies, so a path computed before a change keeps the old
 * value. config_path does more than compute: it first gives the migration of the legacy directory
 * its chance.
 */
#include "jvq_common/config/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "config/paths_internal.hpp"
#include "jvq_common/base/utf8.hpp"

namespace jvq_common::config {
namespace {

struct AppName {
  std::shared_mutex mu;
  std::string name{kDefaultAppName};
};

AppName& app_name_state() {
  static AppName* s = new AppName;  // never destroyed: paths are computed until exit
  return *s;
}

// The search resumes behind the inserted text, so it ends even if `to` contains `from`. `from`
// must not be empty, as find would then match at every position.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

// Joins the non-empty parts with dots and turns blanks into hyphens: "org.x" and "My App" give
// "org.x.My-App". The leading empty part adds no dot.
std::string bundle_name(std::string_view org, std::string_view app) {
  std::string out;
  for (std::string_view part : {std::string_view{}, org, app}) {
    if (part.empty()) continue;
    if (!out.empty()) out.push_back('.');
    out += replace_all(std::string(part), " ", "-");
  }
  return out;
}

std::optional<std::string> account_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when there is no fixed limit; 16384 bytes are used then.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr ||
      result->pw_dir == nullptr || result->pw_dir[0] == '\0')
    return std::nullopt;
  // pw_dir points into buf, so the text has to be copied before buf goes away.
  return std::string(result->pw_dir);
}

}  // namespace

namespace detail {

std::optional<std::filesystem::path> settings_dir_for(std::string_view org, std::string_view app) {
  auto home = home_dir();
  if (!home) return std::nullopt;
  std::filesystem::path dir = *home / "Library/Application Support" / bundle_name(org, app);
  const std::string& text = dir.native();
  // The replacement covers the whole path, including a home directory that itself contains
  // "Application Support". A path that is not valid UTF-8 skips it and stays below "Application
  // Support".
  if (utf8::is_valid(text)) dir = preferences_dir_path(text);
  return dir;
}

void reset_paths_for_tests() {
  auto& s = app_name_state();
  std::unique_lock lk(s.mu);
  s.name = std::string(kDefaultAppName);
}

}  // namespace detail

std::string app_name() {
  auto& s = app_name_state();
  std::shared_lock lk(s.mu);
  return s.name;
}

Result<void> set_app_name(std::string name) {
  // The name becomes part of file and directory names, so anything that could lead to another
  // directory is refused and the old name stays. The explicit length 2 keeps the NUL in the
  // searched set; without it the text would end after the slash.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return fail("invalid application name " + utf8::quoted(name));
  auto& s = app_name_state();
  std::unique_lock lk(s.mu);
  s.name = std::move(name);
  return {};
}

std::string org() { return std::string(kOrgName); }

std::optional<std::filesystem::path> home_dir() {
  const char* env = std::getenv("HOME");
  // An empty HOME counts as unset and leads to the account database.
  if (env != nullptr && env[0] != '\0') return std::filesystem::path(env);
  if (auto home = account_home()) return std::filesystem::path(*home);
  return std::nullopt;
}

std::string preferences_dir_path(std::string_view path) {
  return replace_all(std::string(path), "Application Support", "Preferences");
}

std::filesystem::path settings_dir() {
  auto dir = detail::settings_dir_for(kOrgName, app_name());
  return dir ? *dir : std::filesystem::path();
}

std::filesystem::path config_path(std::string_view name) {
  const std::string o = org();
  // Read once, so that the directory and the migration agree on the name even if another thread
  // changes it meanwhile.
  const std::string app = app_name();
  auto dir = detail::settings_dir_for(o, app);
  if (!dir) return {};
  // Runs before any path is handed out, since a caller that created the new directory first would
  // stop the migration. An absolute name passes through here as well.
  vqk_migrate::migrate_legacy_config_dir(o, app, *dir);
  std::filesystem::path n(name);
  if (n.is_absolute()) return n;
  std::string out = dir->native();
  // An empty name therefore yields the directory with a trailing slash.
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

std::filesystem::path add_toml_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // Without a real file name there is nothing to extend, so the path comes back unchanged.
  if (name.empty() || name == "." || name == "..") return path;
  // An extension "x" becomes "x.toml", no extension becomes "toml": either way the
  // name gains ".toml".
  std::filesystem::path out = path;
  out.replace_filename(name + ".toml");
  return out;
}

std::filesystem::path config_file_path(std::string_view suffix) {
  // The suffix joins the file name directly: application "App" with "2" gives "App2.toml". Blanks
  // stay in the file name, though the directory name has hyphens.
  return add_toml_extension(config_path(app_name() + std::string(suffix)));
}

bool is_protected_ipc_postfix(std::string_view postfix) {
  // "_service" must match exactly, while "_uinput_" is a prefix: "_uinput_1" is covered,
  // "_service2" and "_uinput" are not.
  return postfix == "_service" || postfix.starts_with("_uinput_");
}

namespace {

struct SocketRoot {
  std::shared_mutex mu;
  std::string dir = "/tmp";
};

SocketRoot& socket_root_state() {
  static SocketRoot* s = new SocketRoot;  // never destroyed, like the application name
  return *s;
}

}  // namespace

std::string ipc_socket_root() {
  auto& s = socket_root_state();
  std::shared_lock lk(s.mu);
  return s.dir;
}

Result<void> set_ipc_socket_root(std::string dir) {
  // The test for empty text comes first because front() needs at least one character.
  if (dir.empty() || dir.front() != '/' || dir.find('\0') != std::string::npos)
    return fail("IPC socket root must be an absolute path");
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  auto& s = socket_root_state();
  std::unique_lock lk(s.mu);
  s.dir = std::move(dir);
  return {};
}

std::string ipc_socket_dir(std::uint32_t uid, std::string_view postfix) {
  const std::string app = app_name();
  std::string root = ipc_socket_root();
  if (root != "/") root.push_back('/');
  // This directory carries no user id, so processes of different users arrive at the same path.
  // For other postfixes each uid has its own directory.
  if (is_protected_ipc_postfix(postfix)) return root + app + "-service";
  return root + app + "-" + std::to_string(uid);
}

std::string ipc_path(std::string_view postfix) {
  // The effective user id picks the directory, so a process running with another user's rights
  // uses that user's. A path that is not valid UTF-8 is given up as empty text.
  std::string p = ipc_socket_dir(::geteuid(), postfix) + "/ipc" + std::string(postfix);
  return utf8::is_valid(p) ? p : std::string();
}

std::string log_dir() {
  if (auto home = home_dir()) return (*home / ("Library/Logs/" + app_name())).string();
  auto p = config_path("");
  if (p.has_parent_path() && p.parent_path() != p) return (p.parent_path() / "log").string();
  return {};
}

// Goes through home, working directory and temporary directories until one is available, and ends
// with a fixed path, so a caller gets an answer even without a home.
std::filesystem::path user_home_dir() {
  if (auto home = home_dir()) {
    const std::string& text = home->native();
    if (utf8::is_valid(text)) return preferences_dir_path(text);
    return *home;
  }
  // The error_code forms keep a deleted working directory or missing temporary directory from
  // throwing; the next choice is tried instead.
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec && !cwd.empty()) return cwd;
  if (const char* tmp = std::getenv("TMPDIR")) return std::filesystem::path(tmp);
  auto sys = std::filesystem::temp_directory_path(ec);
  if (!ec && !sys.empty()) return sys;
  return "/tmp";
}

}  // namespace jvq_common::config

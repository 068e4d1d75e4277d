// One-time move of the settings kept under the product's former name.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "config/paths_internal.hpp"
#include "jvq_common/base/error.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/config/paths.hpp"

namespace jvq_common::vqk_migrate {
namespace {

constexpr const char* kTarget = "jvq_common::vqk_migrate";
namespace stdfs = std::filesystem;

struct Once {
  std::mutex mu;
  std::atomic<bool> done{false};
};

Once& once() {
  static Once* o = new Once;
  return *o;
}

[[nodiscard]] Result<void> create_dirs(const stdfs::path& dir) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  // The settings directory is private; the migrated tree becomes it.
  stdfs::permissions(dir, stdfs::perms::owner_all, stdfs::perm_options::replace, ec);
  if (ec) return fail(ec.message());
  return {};
}

}  // namespace

Result<void> copy_legacy_tree(const stdfs::path& source, const stdfs::path& destination,
                              std::string_view app) {
  if (auto r = create_dirs(destination); !r) return r;
  std::error_code ec;
  stdfs::directory_iterator it(source, ec);
  if (ec) return fail(ec.message());
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(ec.message());
    std::string name = utf8::to_lossy(it->path().filename().native());
    if (name.starts_with(config::kLegacyAppName))
      name = std::string(app) + name.substr(config::kLegacyAppName.size());
    const stdfs::path target = destination / name;
    auto status = it->symlink_status(ec);
    if (ec) return fail(ec.message());
    if (stdfs::is_directory(status)) {
      if (auto r = copy_legacy_tree(it->path(), target, app); !r) return r;
    } else {
      stdfs::copy_file(it->path(), target, stdfs::copy_options::overwrite_existing, ec);
      if (ec) return fail(ec.message());
    }
  }
  if (ec) return fail(ec.message());
  return {};
}

void migrate_legacy_config_dir(std::string_view org, std::string_view app,
                               const stdfs::path& settings_dir) {
  auto legacy = config::detail::settings_dir_for(org, config::kLegacyAppName);
  if (!legacy) return;
  Once& o = once();
  if (o.done.load(std::memory_order_acquire)) return;
  std::lock_guard lk(o.mu);
  if (o.done.load(std::memory_order_relaxed)) return;
  struct MarkDone {
    Once& o;
    ~MarkDone() { o.done.store(true, std::memory_order_release); }
  } mark{o};

  if (app == config::kLegacyAppName) return;
  std::error_code ec;
  if (stdfs::exists(settings_dir, ec) || ec) return;
  if (!stdfs::is_directory(*legacy, ec)) return;
  const stdfs::path parent = settings_dir.parent_path();
  if (parent.empty() || parent == settings_dir) return;

  auto warn = [&](const std::string& err) {
    JVQ_WARN(kTarget, "migrate config {} -> {} failed: {}", utf8::quoted(legacy->native()),
             utf8::quoted(settings_dir.native()), err);
  };
  stdfs::create_directories(parent, ec);
  if (ec) return warn(ec.message());
  const stdfs::path tmp = parent / (".migrating-" + std::to_string(::getpid()));
  stdfs::remove_all(tmp, ec);
  if (auto r = copy_legacy_tree(*legacy, tmp, app); !r) return warn(r.error().message);
  stdfs::rename(tmp, settings_dir, ec);
  if (ec) {
    stdfs::remove_all(tmp, ec);
    return;
  }
  JVQ_INFO(kTarget, "migrated config {} -> {}", utf8::quoted(legacy->native()),
           utf8::quoted(settings_dir.native()));
}

void reset_for_tests() {
  Once& o = once();
  std::lock_guard lk(o.mu);
  o.done.store(false);
}

}  // namespace jvq_common::vqk_migrate

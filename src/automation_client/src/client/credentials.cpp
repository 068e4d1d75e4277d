#include "automation_client/credentials.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "automation_host/home.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/secure_bytes.hpp"
#include "jvq_common/base/utf8.hpp"

namespace automation_client {
namespace stdfs = std::filesystem;
using jvq_common::fail;

namespace {

// Wipes a buffer that held credential JSON when it goes away.
struct WipeOnExit {
  std::string& text;
  ~WipeOnExit() { jvq_common::secure_wipe(text.data(), text.size()); }
};

// The credentials this process read, each with the stamp of the file it came from: a
// file with the same stamp is not read and parsed again. A file that changed, went or
// cannot be told apart from a later change yet (stamp_settled) is read again.
struct KeptCredential {
  jvq_common::fs::FileStamp stamp;
  job_store::Credential credential;
};

class KeptCredentials {
 public:
  std::optional<job_store::Credential> find(const stdfs::path& path,
                                            const jvq_common::fs::FileStamp& stamp) {
    std::lock_guard lk(mu_);
    auto it = kept_.find(path.native());
    if (it == kept_.end()) return std::nullopt;
    if (it->second.stamp == stamp) return it->second.credential;
    forget_locked(it);
    return std::nullopt;
  }
  void keep(const stdfs::path& path, const jvq_common::fs::FileStamp& stamp,
            const job_store::Credential& credential) {
    std::lock_guard lk(mu_);
    forget_locked(kept_.find(path.native()));
    kept_.emplace(path.native(), KeptCredential{stamp, credential});
  }
  void forget(const stdfs::path& path) {
    std::lock_guard lk(mu_);
    forget_locked(kept_.find(path.native()));
  }

 private:
  void forget_locked(std::map<std::string, KeptCredential>::iterator it) {
    if (it == kept_.end()) return;
    jvq_common::secure_wipe(it->second.credential.secret.data(),
                            it->second.credential.secret.size());
    kept_.erase(it);
  }

  std::mutex mu_;
  std::map<std::string, KeptCredential> kept_;
};

KeptCredentials& kept_credentials() {
  static auto* kept = new KeptCredentials;  // never destroyed: a connection may load at exit
  return *kept;
}

}  // namespace

std::string automation_profile() {
  const char* env = std::getenv(kAutomationProfileEnv);
  if (env && jvq_common::utf8::is_valid(env)) return env;
  return "default";
}

Result<stdfs::path> automation_home() {
  auto home = automation_host::automation_home_dir();
  if (home.empty() && !std::getenv(automation_host::kAutomationHomeEnv))
    return fail("automation home is unavailable");
  return home;
}

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return out;
}

std::string text_key(std::string_view text) { return jvq_common::sha256_hex(text); }

Result<stdfs::path> credential_path(std::string_view device_id) {
  auto home = automation_home();
  if (!home) return std::unexpected(home.error());
  return *home / "controllers" / text_key(automation_profile()) / (text_key(device_id) + ".json");
}

Result<stdfs::path> pending_pairing_path(std::string_view device_id) {
  auto path = credential_path(device_id);
  if (!path) return path;
  path->replace_extension("pending");
  return path;
}

Result<void> write_controller_file(const stdfs::path& path, std::string_view bytes) {
  const auto parent = path.parent_path();
  if (path.filename().empty() || parent.empty() || parent == path)
    return fail("missing controller directory");
  return automation_host::write_file_durably(path, bytes);
}

Result<void> store_credential(std::string_view device_id, const job_store::Credential& credential) {
  auto path = credential_path(device_id);
  if (!path) return std::unexpected(path.error());
  auto text = job_store::to_json(credential);
  if (!text) return std::unexpected(text.error());
  WipeOnExit wipe{*text};
  kept_credentials().forget(*path);
  return write_controller_file(*path, *text);
}

Result<std::optional<job_store::Credential>> load_credential(std::string_view device_id) {
  auto path = credential_path(device_id);
  if (!path) return std::unexpected(path.error());
  // One status per load: a removed credential is gone at once, a replaced one is read.
  const auto stamp = jvq_common::fs::file_stamp(*path);
  if (!stamp) {
    kept_credentials().forget(*path);
    return std::optional<job_store::Credential>{};
  }
  if (auto kept = kept_credentials().find(*path, *stamp)) return kept;
  const auto read_at = std::chrono::system_clock::now();
  auto file = jvq_common::fs::open_regular_file(AT_FDCWD, *path, jvq_common::fs::FollowLink::Yes);
  if (!file) return std::unexpected(file.error());
  const auto opened = jvq_common::fs::file_stamp(file->get());
  auto text = jvq_common::fs::read_fd(file->get(), *path, 1u << 20);
  if (!text) return std::unexpected(text.error());
  WipeOnExit wipe{*text};
  auto credential = job_store::parse_credential(*text);
  if (!credential) return std::unexpected(credential.error());
  // Kept only when the file read is the one whose status was seen, unchanged meanwhile.
  if (opened && *opened == *stamp && jvq_common::fs::file_stamp(file->get()) == opened &&
      jvq_common::fs::stamp_settled(*opened, read_at))
    kept_credentials().keep(*path, *opened, *credential);
  return std::optional<job_store::Credential>(std::move(*credential));
}

}  // namespace automation_client

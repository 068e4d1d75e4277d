#include "automation_client/credentials.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>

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
  return write_controller_file(*path, *text);
}

Result<std::optional<job_store::Credential>> load_credential(std::string_view device_id) {
  auto path = credential_path(device_id);
  if (!path) return std::unexpected(path.error());
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return std::optional<job_store::Credential>{};
  auto text = jvq_common::fs::read_file(*path, 1u << 20, jvq_common::fs::FollowLink::Yes);
  if (!text) return std::unexpected(text.error());
  WipeOnExit wipe{*text};
  auto credential = job_store::parse_credential(*text);
  if (!credential) return std::unexpected(credential.error());
  return std::optional<job_store::Credential>(std::move(*credential));
}

}  // namespace automation_client

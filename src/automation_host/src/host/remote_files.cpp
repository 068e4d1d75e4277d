// The file methods of the host's remote side, under the grant's roots: stat, list and
// mkdir, uploads through the host's transfer store (<automation home>/transfers) and
// downloads announced with the file's SHA-256. The path "desktop" (and "desktop/...")
// names the user's Desktop folder, $HOME/Desktop.
#include <filesystem>

#include "automation_host/home.hpp"
#include "automation_host/remote_automation.hpp"
#include "host/remote_params.hpp"
#include "job_store/file_access.hpp"
#include "job_store/job_records.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/log.hpp"

namespace automation_host {

using namespace remote_params;

namespace remote_files_impl {

constexpr const char* kRemoteFilesLog = "automation_host::remote_files";

// The user's Desktop for "desktop" and the paths below it; any other path as given.
std::string device_path(const std::string& path) {
  if (path != "desktop" && !path.starts_with("desktop/")) return path;
  const std::string desktop = (std::filesystem::path(home_dir()) / "Desktop").string();
  return desktop + path.substr(std::string_view("desktop").size());
}

Result<std::string> path_param(const json& params) {
  QUILLON_TRY_PARAM(path, text_param(params, "path"));
  if (!path || path->empty()) return fail("path is required");
  return device_path(*path);
}

Result<std::string> transfer_id_param(const json& params) {
  QUILLON_TRY_PARAM(id, text_param(params, "transfer_id"));
  if (!id) return fail("transfer_id is required");
  return *id;
}

}  // namespace remote_files_impl
using namespace remote_files_impl;

Result<RemoteAnswer> RemoteAutomation::files(const job_store::GrantInfo& grant,
                                             const std::string& method, const json& params,
                                             std::span<const std::uint8_t> raw,
                                             std::vector<std::uint8_t>* storage) {
  auto done = [](json result, std::vector<std::uint8_t> bytes = {}) -> Result<RemoteAnswer> {
    return RemoteAnswer{std::move(result), std::move(bytes)};
  };
  if (method == "files.stat") {
    QUILLON_TRY_PARAM(path, path_param(params));
    auto r = job_store::stat_file_entry(grant, path);
    if (!r) return std::unexpected(r.error());
    return done(std::move(*r));
  }
  if (method == "files.list") {
    QUILLON_TRY_PARAM(path, path_param(params));
    QUILLON_TRY_PARAM(offset, count_param(params, "offset", 0));
    QUILLON_TRY_PARAM(limit, count_param(params, "limit", 200));
    auto r = job_store::list_directory_entries(grant, path, offset, limit);
    if (!r) return std::unexpected(r.error());
    return done(std::move(*r));
  }
  if (method == "files.mkdir") {
    QUILLON_TRY_PARAM(path, path_param(params));
    if (auto r = job_store::make_directory_entry(grant, path); !r)
      return std::unexpected(r.error());
    return done(json::object());
  }

  if (method.starts_with("files.upload.")) {
    auto store = transfer_store();
    if (!store) return std::unexpected(store.error());
    return upload(**store, grant, method, params, raw);
  }
  // The table takes its own lock, for no hash and no read of a file.
  if (method == "files.download.begin") {
    QUILLON_TRY_PARAM(path, path_param(params));
    auto r = downloads_.begin(grant, path);
    if (!r) return std::unexpected(r.error());
    auto t = job_store::transfer_to_json(*r);
    if (!t) return std::unexpected(t.error());
    return done(std::move(*t));
  }
  if (method.starts_with("files.download.")) {
    QUILLON_TRY_PARAM(id, transfer_id_param(params));
    if (!downloads_.has(grant, id)) return fail("transfer not found");
    if (method == "files.download.prefix") {
      QUILLON_TRY_PARAM(length, count_param(params, "length", 0));
      auto prefix = downloads_.prefix(grant, id, length);
      if (!prefix) return std::unexpected(prefix.error());
      return done({{"sha256", prefix->second}});
    }
    if (method == "files.download.chunk") {
      QUILLON_TRY_PARAM(offset, count_param(params, "offset", 0));
      std::vector<std::uint8_t> bytes;
      if (storage) bytes.swap(*storage);
      bytes.resize(job_store::kMaxTransferChunk);
      auto got = downloads_.read(grant, id, offset, bytes);
      if (!got) return std::unexpected(got.error());
      bytes.resize(*got);
      return done({{"transferred", offset + *got}}, std::move(bytes));
    }
    if (method == "files.download.finish") {
      QUILLON_TRY_PARAM(sha, text_param(params, "sha256"));
      auto r = downloads_.finish(grant, id, sha.value_or(""));
      if (!r) return std::unexpected(r.error());
      auto t = job_store::transfer_to_json(*r);
      if (!t) return std::unexpected(t.error());
      return done(std::move(*t));
    }
  }
  return fail("unknown automation method");
}

// The transfer store, opened on first use. Its uploads' chunks each take only their own
// upload's lock: this lock is held only while the store opens.
Result<std::shared_ptr<job_store::TransferStore>> RemoteAutomation::transfer_store() {
  std::lock_guard lock(files_mu_);
  if (transfers_) return transfers_;
  // The sender keeps its source until the finish and checks what a restart left by its
  // prefix hash: the partial file is synced once, at the finish.
  auto store = job_store::open_transfer_store(automation_home_dir() / "transfers",
                                              job_store::ChunkDurability::AtFinish);
  if (!store) return std::unexpected(store.error());
  transfers_ = *store;
  // Uploads that no controller resumed within the retention period go, with their
  // partial files; a failure here fails no method.
  auto expired = job_store::expire_transfers(**store, transfer_expiry(job_store::unix_time_ms()));
  if (!expired)
    JVQ_WARN(kRemoteFilesLog, "old transfers are not cleared: {}", expired.error().message);
  return transfers_;
}

Result<RemoteAnswer> RemoteAutomation::upload(job_store::TransferStore& store,
                                              const job_store::GrantInfo& grant,
                                              const std::string& method, const json& params,
                                              std::span<const std::uint8_t> raw) {
  auto done = [](json result) -> Result<RemoteAnswer> {
    return RemoteAnswer{std::move(result), {}};
  };
  if (method == "files.upload.begin") {
    QUILLON_TRY_PARAM(path, path_param(params));
    QUILLON_TRY_PARAM(key, text_param(params, "request_key"));
    QUILLON_TRY_PARAM(sha, text_param(params, "sha256"));
    if (!key || !sha) return fail("request_key and sha256 are required");
    QUILLON_TRY_PARAM(size, count_param(params, "size", UINT64_MAX));
    if (size == UINT64_MAX) return fail("size is required");
    auto overwrite = params.find("overwrite");
    if (overwrite != params.end() && !overwrite->is_null() && !overwrite->is_boolean())
      return fail("overwrite must be a boolean");
    const bool replace =
        overwrite != params.end() && overwrite->is_boolean() && overwrite->get<bool>();
    auto r = job_store::begin_upload(store, grant, *key, path, size, *sha, replace);
    if (!r) return std::unexpected(r.error());
    return done(std::move(*r));
  }
  if (method == "files.upload.chunk") {
    QUILLON_TRY_PARAM(id, transfer_id_param(params));
    QUILLON_TRY_PARAM(offset, count_param(params, "offset", UINT64_MAX));
    if (offset == UINT64_MAX) return fail("offset is required");
    auto r = job_store::write_upload_chunk(store, grant, id, offset, raw);
    if (!r) return std::unexpected(r.error());
    auto t = job_store::transfer_to_json(*r);
    if (!t) return std::unexpected(t.error());
    return done({{"transfer", std::move(*t)}, {"transferred", r->transferred}});
  }
  if (method == "files.upload.finish") {
    QUILLON_TRY_PARAM(id, transfer_id_param(params));
    auto r = job_store::finish_upload(store, grant, id);
    if (!r) return std::unexpected(r.error());
    auto t = job_store::transfer_to_json(*r);
    if (!t) return std::unexpected(t.error());
    return done(std::move(*t));
  }
  return fail("unknown automation method");
}

}  // namespace automation_host

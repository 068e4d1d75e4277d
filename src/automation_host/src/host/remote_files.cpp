// The file methods of the host's remote side, under the grant's roots: stat, list and
// mkdir, uploads through the host's transfer store (<automation home>/transfers) and
// downloads announced with the file's SHA-256. The path "desktop" (and "desktop/...")
// names the user's Desktop folder, $HOME/Desktop.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "automation_host/home.hpp"
#include "automation_host/remote_automation.hpp"
#include "host/remote_params.hpp"
#include "job_store/file_access.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/base/uuid.hpp"

namespace automation_host {

using namespace remote_params;

namespace remote_files_impl {

constexpr std::size_t kHashRead = 65536;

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

std::uint64_t wall_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

}  // namespace remote_files_impl
using namespace remote_files_impl;

Result<std::string> read_granted_range(const job_store::GrantInfo& grant, const std::string& path,
                                       std::uint64_t offset, std::size_t length) {
  auto fd = job_store::open_regular_file(grant, path);
  if (!fd) return std::unexpected(fd.error());
  std::string out(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    ssize_t n =
        ::pread(fd->get(), out.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(jvq_common::ErrorKind::Io, std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out.resize(got);
  return out;
}

Result<std::pair<std::uint64_t, std::string>> hash_granted_prefix(const job_store::GrantInfo& grant,
                                                                  const std::string& path,
                                                                  std::uint64_t length) {
  auto fd = job_store::open_regular_file(grant, path);
  if (!fd) return std::unexpected(fd.error());
  jvq_common::Sha256 hash;
  std::string buf(kHashRead, '\0');
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - done));
    ssize_t n = ::pread(fd->get(), buf.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(jvq_common::ErrorKind::Io, std::string("read: ") + std::strerror(errno));
    if (n == 0) break;
    hash.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  return std::pair{done, hash.hex_digest()};
}

Result<job_store::Transfer> announce_download(const job_store::GrantInfo& grant,
                                              const std::string& path) {
  auto st = job_store::stat_file_entry(grant, path);
  if (!st) return std::unexpected(st.error());
  if ((*st)["kind"] != "file") return fail("path is not a regular file");
  auto whole = hash_granted_prefix(grant, path, (*st)["size"].get<std::uint64_t>());
  if (!whole) return std::unexpected(whole.error());
  job_store::Transfer t;
  t.id = jvq_common::Uuid::new_v4().to_string();
  t.kind = "download";
  t.status = "running";
  t.path = path;
  t.total_bytes = whole->first;
  t.sha256 = whole->second;
  t.created_ms = t.updated_ms = wall_ms();
  return t;
}

Result<RemoteAnswer> RemoteAutomation::files(const job_store::GrantInfo& grant,
                                             const std::string& method, const json& params,
                                             std::span<const std::uint8_t> raw) {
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

  std::lock_guard lock(files_mu_);
  if (!transfers_) {
    auto store = job_store::open_transfer_store(automation_home_dir() / "transfers");
    if (!store) return std::unexpected(store.error());
    transfers_ = *store;
  }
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
    auto r = job_store::begin_upload(*transfers_, grant, *key, path, size, *sha, replace);
    if (!r) return std::unexpected(r.error());
    return done(std::move(*r));
  }
  if (method == "files.upload.chunk") {
    QUILLON_TRY_PARAM(id, transfer_id_param(params));
    QUILLON_TRY_PARAM(offset, count_param(params, "offset", UINT64_MAX));
    if (offset == UINT64_MAX) return fail("offset is required");
    auto r = job_store::write_upload_chunk(*transfers_, grant, id, offset, raw);
    if (!r) return std::unexpected(r.error());
    auto t = job_store::transfer_to_json(*r);
    if (!t) return std::unexpected(t.error());
    return done({{"transfer", std::move(*t)}, {"transferred", r->transferred}});
  }
  if (method == "files.upload.finish") {
    QUILLON_TRY_PARAM(id, transfer_id_param(params));
    auto r = job_store::finish_upload(*transfers_, grant, id);
    if (!r) return std::unexpected(r.error());
    auto t = job_store::transfer_to_json(*r);
    if (!t) return std::unexpected(t.error());
    return done(std::move(*t));
  }
  if (method == "files.download.begin") {
    QUILLON_TRY_PARAM(path, path_param(params));
    const std::string key = grant.id + "\n" + path;
    // A repeated begin of a path gets its first transfer back, as announced then: a
    // source changed in between shows up at the prefix check.
    if (auto known = download_by_path_.find(key); known != download_by_path_.end()) {
      auto t = job_store::transfer_to_json(downloads_.at(known->second).transfer);
      if (!t) return std::unexpected(t.error());
      return done(std::move(*t));
    }
    auto t = announce_download(grant, path);
    if (!t) return std::unexpected(t.error());
    auto out = job_store::transfer_to_json(*t);
    if (!out) return std::unexpected(out.error());
    downloads_[t->id] = Download{grant.id, path, *t};
    download_by_path_[key] = t->id;
    return done(std::move(*out));
  }
  if (method.starts_with("files.download.")) {
    QUILLON_TRY_PARAM(id, transfer_id_param(params));
    auto it = downloads_.find(id);
    if (it == downloads_.end() || it->second.owner != grant.id) return fail("transfer not found");
    Download& d = it->second;
    if (method == "files.download.prefix") {
      QUILLON_TRY_PARAM(length, count_param(params, "length", 0));
      auto prefix = hash_granted_prefix(grant, d.path, length);
      if (!prefix) return std::unexpected(prefix.error());
      return done({{"sha256", prefix->second}});
    }
    if (method == "files.download.chunk") {
      QUILLON_TRY_PARAM(offset, count_param(params, "offset", 0));
      auto bytes = read_granted_range(grant, d.path, offset, job_store::kMaxTransferChunk);
      if (!bytes) return std::unexpected(bytes.error());
      const std::uint64_t next = offset + bytes->size();
      const auto* first = reinterpret_cast<const std::uint8_t*>(bytes->data());
      return done({{"transferred", next}}, std::vector<std::uint8_t>(first, first + bytes->size()));
    }
    if (method == "files.download.finish") {
      QUILLON_TRY_PARAM(sha, text_param(params, "sha256"));
      if (!sha || *sha != d.transfer.sha256) return fail("file SHA-256 does not match");
      d.transfer.status = "succeeded";
      d.transfer.updated_ms = wall_ms();
      download_by_path_.erase(d.owner + "\n" + d.path);
      auto t = job_store::transfer_to_json(d.transfer);
      if (!t) return std::unexpected(t.error());
      return done(std::move(*t));
    }
  }
  return fail("unknown automation method");
}

}  // namespace automation_host

#include "automation_host/downloads.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "automation_host/remote_automation.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/base/uuid.hpp"

namespace automation_host {

using jvq_common::fail;
using jvq_common::Result;

namespace downloads_impl {

constexpr std::size_t kDownloadHashRead = 65536;

std::unexpected<jvq_common::Error> download_read_error() {
  return fail(jvq_common::ErrorKind::Io, std::string("read: ") + std::strerror(errno));
}

// The length and SHA-256 of the file's first `length` bytes (fewer at its end).
Result<std::pair<std::uint64_t, std::string>> hash_open_prefix(int fd, std::uint64_t length) {
  jvq_common::Sha256 hash;
  std::vector<char> buf(kDownloadHashRead);
  std::uint64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), length - done));
    ssize_t n = ::pread(fd, buf.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return download_read_error();
    if (n == 0) break;
    hash.update(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    done += static_cast<std::uint64_t>(n);
  }
  return std::pair{done, hash.hex_digest()};
}

std::uint64_t download_wall_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

std::string download_key(const std::string& owner, const std::string& path) {
  return owner + "\n" + path;
}

}  // namespace downloads_impl
using namespace downloads_impl;

Result<std::pair<std::uint64_t, std::string>> hash_granted_prefix(const job_store::GrantInfo& grant,
                                                                  const std::string& path,
                                                                  std::uint64_t length) {
  auto fd = job_store::open_regular_file(grant, path);
  if (!fd) return std::unexpected(fd.error());
  return hash_open_prefix(fd->get(), length);
}

Result<job_store::Transfer> DownloadTable::begin(const job_store::GrantInfo& grant,
                                                 const std::string& path) {
  {
    std::lock_guard lock(mu_);
    expire();
    if (auto known = by_path_.find(download_key(grant.id, path)); known != by_path_.end()) {
      const std::string id = known->second;
      Download& d = by_id_.at(id);
      // Answered from the table only while its file still stands for the grant where it
      // stood; else the path is judged afresh below.
      if (open_source(grant, d)) {
        touch(d);
        return d.transfer;
      }
      erase(id);
    }
  }
  auto file = job_store::open_kept_file(grant, path);
  if (!file) return std::unexpected(file.error());
  auto whole = whole_file_digest(file->fd.get());
  if (!whole) return std::unexpected(whole.error());
  Download d;
  d.owner = grant.id;
  d.path = path;
  d.transfer.id = jvq_common::Uuid::new_v4().to_string();
  d.transfer.kind = "download";
  d.transfer.status = "running";
  d.transfer.path = path;
  d.transfer.total_bytes = whole->first;
  d.transfer.sha256 = whole->second;
  d.transfer.created_ms = d.transfer.updated_ms = download_wall_ms();
  d.device = file->device;
  d.inode = file->inode;
  const std::string id = d.transfer.id;
  std::lock_guard lock(mu_);
  while (by_id_.size() >= kMaxDownloads) erase(by_use_.begin()->second);
  Download& kept = by_id_[id] = std::move(d);
  touch(kept);
  keep(kept, std::move(*file));
  // A begin of the same path that ran alongside is still read by its own ID.
  by_path_[download_key(grant.id, path)] = id;
  return kept.transfer;
}

Result<std::pair<std::uint64_t, std::string>> DownloadTable::whole_file_digest(int fd) {
  auto stamp_of = [fd]() -> std::optional<FileStamp> {
    struct ::stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    auto ns = [](const struct timespec& t) {
      return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    return FileStamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
  };
  const auto before = stamp_of();
  if (!before) return download_read_error();
  {
    std::lock_guard lock(mu_);
    if (auto known = digests_.find(*before); known != digests_.end()) {
      known->second.used = ++uses_;
      return std::pair{static_cast<std::uint64_t>(before->size), known->second.sha256};
    }
  }
  auto whole = hash_open_prefix(fd, static_cast<std::uint64_t>(before->size));
  if (!whole) return std::unexpected(whole.error());
  const auto after = stamp_of();
  std::lock_guard lock(mu_);
  ++files_hashed_;
  // Remembered only when the file did not change while it was read.
  if (after && *after == *before && whole->first == static_cast<std::uint64_t>(before->size)) {
    if (digests_.size() >= kMaxDigests)
      digests_.erase(std::min_element(digests_.begin(), digests_.end(), [](const auto& a, const auto& b) {
        return a.second.used < b.second.used;
      }));
    digests_[*before] = KnownDigest{whole->second, ++uses_};
  }
  return whole;
}

Result<DownloadTable::Download*> DownloadTable::find(const job_store::GrantInfo& grant,
                                                     const std::string& id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end() || it->second.owner != grant.id) return fail("transfer not found");
  return &it->second;
}

Result<std::pair<std::uint64_t, std::string>> DownloadTable::prefix(
    const job_store::GrantInfo& grant, const std::string& id, std::uint64_t length) {
  std::string path;
  {
    std::lock_guard lock(mu_);
    auto d = find(grant, id);
    if (!d) return std::unexpected(d.error());
    path = (*d)->path;
  }
  return hash_granted_prefix(grant, path, length);
}

void DownloadTable::touch(Download& d) {
  if (d.used != 0) by_use_.erase(d.used);
  d.used = ++uses_;
  d.used_at = clock_();
  by_use_.emplace(d.used, d.transfer.id);
}

void DownloadTable::close_file(Download& d) {
  if (!d.file) return;
  d.file.reset();
  --open_;
}

void DownloadTable::keep(Download& d, job_store::KeptFile file) {
  close_file(d);
  if (open_ >= kMaxOpen) {
    // The open file used longest ago closes; at most kMaxOpen of the oldest are passed.
    for (const auto& [stamp, id] : by_use_) {
      Download& other = by_id_.at(id);
      if (other.file && &other != &d) {
        close_file(other);
        break;
      }
    }
  }
  d.file = std::make_shared<const job_store::KeptFile>(std::move(file));
  ++open_;
}

void DownloadTable::erase(std::string id) {
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return;
  Download& d = it->second;
  close_file(d);
  by_use_.erase(d.used);
  if (auto known = by_path_.find(download_key(d.owner, d.path));
      known != by_path_.end() && known->second == id)
    by_path_.erase(known);
  by_id_.erase(it);
}

void DownloadTable::expire() {
  const auto now = clock_();
  while (!by_use_.empty()) {
    const std::string& id = by_use_.begin()->second;
    if (now - by_id_.at(id).used_at < kIdle) break;
    erase(id);
  }
}

// The descriptor of the download's file: the kept one while it still stands, else the
// path opened afresh, which must lead to the file announced. A kept file moved out of
// every root gives no more bytes.
Result<std::shared_ptr<const job_store::KeptFile>> DownloadTable::open_source(
    const job_store::GrantInfo& grant, Download& d) {
  if (d.file) {
    switch (job_store::kept_file_state(grant, *d.file)) {
      case job_store::KeptFileState::Current:
        return d.file;
      case job_store::KeptFileState::Outside:
        close_file(d);
        return fail(std::string(job_store::kOutsideRoots));
      case job_store::KeptFileState::Stale:
        close_file(d);
        break;
    }
  }
  auto file = job_store::open_kept_file(grant, d.path);
  if (!file) return std::unexpected(file.error());
  if (file->device != d.device || file->inode != d.inode) {
    // Its chunks would mix two files: the next begin announces the one there now.
    if (auto known = by_path_.find(download_key(grant.id, d.path));
        known != by_path_.end() && known->second == d.transfer.id)
      by_path_.erase(known);
    return fail("source file has changed since the download began");
  }
  keep(d, std::move(*file));
  return d.file;
}

Result<std::size_t> DownloadTable::read(const job_store::GrantInfo& grant, const std::string& id,
                                        std::uint64_t offset, std::span<std::uint8_t> into) {
  std::shared_ptr<const job_store::KeptFile> file;
  {
    std::lock_guard lock(mu_);
    expire();
    auto d = find(grant, id);
    if (!d) return std::unexpected(d.error());
    auto source = open_source(grant, **d);
    if (!source) return std::unexpected(source.error());
    touch(**d);
    file = std::move(*source);
  }
  const int fd = file->fd.get();
  std::size_t got = 0;
  while (got < into.size()) {
    ssize_t n =
        ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return download_read_error();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<job_store::Transfer> DownloadTable::finish(const job_store::GrantInfo& grant,
                                                  const std::string& id,
                                                  const std::string& sha256) {
  std::lock_guard lock(mu_);
  auto found = find(grant, id);
  if (!found) return std::unexpected(found.error());
  if (sha256 != (*found)->transfer.sha256) return fail("file SHA-256 does not match");
  job_store::Transfer done = (*found)->transfer;
  done.status = "succeeded";
  done.updated_ms = download_wall_ms();
  erase(id);
  return done;
}

}  // namespace automation_host

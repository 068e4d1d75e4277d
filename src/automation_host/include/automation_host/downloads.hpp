#pragma once
// The running downloads of a device's file methods ("files.download.*"): each announced
// with its file's length and SHA-256, and its file kept open for its chunks, so a chunk
// resolves no path while the kept file still stands for the grant (job_store::KeptFile);
// else the path is opened afresh, with its errors, and must still lead to the file
// that was announced. Safe to call from several threads: the table's lock is held for
// no hash of a file and no read of its bytes, so a chunk never waits for another
// download's begin, prefix check or chunk.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "job_store/file_access.hpp"
#include "job_store/records.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/error.hpp"

namespace automation_host {

class DownloadTable {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Downloads whose files stay open at once; the one read longest ago closes first.
  static constexpr std::size_t kMaxOpen = 8;
  // Running downloads held at once; a begin beyond them drops the one used longest ago.
  static constexpr std::size_t kMaxDownloads = 1024;
  // A download neither begun again nor read for this long is dropped as abandoned.
  static constexpr std::chrono::minutes kIdle{60};

  explicit DownloadTable(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // "files.download.begin": a new running download of `path`. A repeated begin of a
  // path by the same grant gets its running transfer back, as announced then, while its
  // file still stands where it was (a source changed in between shows up at the prefix
  // check); else it begins afresh.
  [[nodiscard]] jvq_common::Result<job_store::Transfer> begin(const job_store::GrantInfo& grant,
                                                              const std::string& path);
  // Whether `id` names a download of the grant's.
  bool has(const job_store::GrantInfo& grant, const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = by_id_.find(id);
    return it != by_id_.end() && it->second.owner == grant.id;
  }
  // "files.download.prefix": the length and SHA-256 of the path's first `length` bytes.
  [[nodiscard]] jvq_common::Result<std::pair<std::uint64_t, std::string>> prefix(
      const job_store::GrantInfo& grant, const std::string& id, std::uint64_t length);
  // "files.download.chunk": reads from `offset` into `into` (fewer bytes at the end of
  // the file) and returns how many.
  [[nodiscard]] jvq_common::Result<std::size_t> read(const job_store::GrantInfo& grant,
                                                     const std::string& id, std::uint64_t offset,
                                                     std::span<std::uint8_t> into);
  // "files.download.finish": the transfer, succeeded, once `sha256` is the announced one;
  // the download then leaves the table.
  [[nodiscard]] jvq_common::Result<job_store::Transfer> finish(const job_store::GrantInfo& grant,
                                                               const std::string& id,
                                                               const std::string& sha256);
  // Running downloads held, and how many of them keep their file open.
  std::size_t size() const {
    std::lock_guard lock(mu_);
    return by_id_.size();
  }
  std::size_t open_files() const {
    std::lock_guard lock(mu_);
    return open_;
  }
  // Whole files hashed by begins so far: a begin of a file unchanged since it was last
  // hashed (the same file, length, modification and change times) takes the digest known.
  std::uint64_t files_hashed() const {
    std::lock_guard lock(mu_);
    return files_hashed_;
  }
  // Digests remembered at once; the one found longest ago is forgotten first.
  static constexpr std::size_t kMaxDigests = 1024;

 private:
  struct Download {
    std::string owner;  // grant ID
    std::string path;
    job_store::Transfer transfer;
    // The file announced, which every chunk must come from.
    dev_t device = 0;
    ino_t inode = 0;
    // Shared with the chunks reading it outside the lock: closed once the last lets go.
    std::shared_ptr<const job_store::KeptFile> file;
    std::uint64_t used = 0;  // when it was last begun or read, in uses of this table
    std::chrono::steady_clock::time_point used_at;
  };
  [[nodiscard]] jvq_common::Result<Download*> find(const job_store::GrantInfo& grant,
                                                   const std::string& id);
  // The following take the lock held.
  [[nodiscard]] jvq_common::Result<std::shared_ptr<const job_store::KeptFile>> open_source(
      const job_store::GrantInfo& grant, Download& d);
  void keep(Download& d, job_store::KeptFile file);
  void close_file(Download& d);
  void touch(Download& d);
  void erase(std::string id);  // by value: callers pass IDs held by the maps it erases from
  void expire();

  // What a file's digest was taken of: a change to its content changes its change time.
  struct FileStamp {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t mtime_ns;
    std::int64_t ctime_ns;
    auto operator<=>(const FileStamp&) const = default;
  };
  struct KnownDigest {
    std::string sha256;
    std::uint64_t used;  // stamp in uses of this table
  };
  // Takes the lock only to look up and remember the digest, not while it hashes.
  [[nodiscard]] jvq_common::Result<std::pair<std::uint64_t, std::string>> whole_file_digest(int fd);

  Clock clock_;
  mutable std::mutex mu_;  // what follows
  std::map<FileStamp, KnownDigest> digests_;
  std::uint64_t files_hashed_ = 0;
  std::map<std::string, Download> by_id_;
  std::map<std::string, std::string> by_path_;  // "<grant ID>\n<path>"
  std::map<std::uint64_t, std::string> by_use_;  // use stamp -> ID, the oldest first
  std::uint64_t uses_ = 0;
  std::size_t open_ = 0;
};

}  // namespace automation_host

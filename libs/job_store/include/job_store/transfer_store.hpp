#pragma once
// The transfer store: receives a file of known length and SHA-256 in chunks into a
// partial file beside its destination, resumably and idempotently, with one record per
// transfer in the store directory:
//
//   store.lock          held with an exclusive flock for the life of the open store
//   <id>.json           one record per transfer (mode 0600)
//   <id>.tmp            a record being written, moved onto <id>.json; opening the store
//                       removes those a killed save left (over a minute old)
//
// A new transfer's record is saved before its partial file is created, and removed only
// after it, so every partial file is named by a record; `expire_transfers` removes the
// transfers nobody resumed, and partial files a lost record left.
//
// The destination is created or replaced only once the whole length has arrived and
// its SHA-256 matches. Every operation blocks (file I/O, hashing, full syncs) and acts
// for a grant, which owns the records it creates and must hold `files_write`.
//
// How a chunk is made durable is the store's `ChunkDurability`: the controller's stores
// sync every chunk and the record that counts it; a device receiving uploads syncs once,
// at the finish (see there).
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "job_store/records.hpp"
#include "jvq_common/base/fs.hpp"

namespace job_store {

// One resumable transfer; also the form in which a device reports its own transfers.
struct Transfer {
  std::string id;
  std::string kind;
  std::string status;  // "running", "succeeded" or "cancelled"
  std::string path;
  std::uint64_t total_bytes = 0;
  std::uint64_t transferred = 0;
  std::string sha256;
  std::uint64_t created_ms = 0;
  std::uint64_t updated_ms = 0;

  bool operator==(const Transfer&) const = default;
};

inline constexpr std::size_t kMaxTransferChunk = 131072;
// Records a store holds at most; a begin scans them all.
inline constexpr std::size_t kMaxTransferRecords = 4096;

enum class ChunkDurability {
  // Each chunk is synced, and its record saved counting it, before the chunk is answered.
  EachChunk,
  // A chunk is answered once written; the record is saved at the begin and the finish
  // only. A running upload keeps its partial file open with the SHA-256 of what it holds,
  // so the finish compares that digest instead of reading the file again, then syncs it
  // once before it moves it into place. What a restart finds is the partial file's length
  // on disk: after a killed process everything written, after a power loss what reached
  // the disk, which the sender's check of the prefix hash tells apart from its source.
  AtFinish,
};

namespace transfer_detail {
struct OpenUploads;
}

class TransferStore {
 public:
  TransferStore(std::filesystem::path dir, jvq_common::fs::UniqueFd dir_fd,
                jvq_common::fs::UniqueFd lock,
                ChunkDurability durability = ChunkDurability::EachChunk);
  ~TransferStore();
  TransferStore(const TransferStore&) = delete;
  TransferStore& operator=(const TransferStore&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  ChunkDurability durability() const { return durability_; }
  // The store directory, open for the life of the store: records are written beneath it.
  int dir_fd() const { return dir_fd_.get(); }
  // Serialises the operations of the store within the process, but for the chunks of a
  // running upload kept open: those take only that upload's own lock, so no chunk waits
  // for the syncs of another transfer's begin or finish.
  std::mutex& operation_lock() { return mu_; }
  // Running uploads whose directory and partial file stay open between their chunks, each
  // under a lock of its own.
  transfer_detail::OpenUploads& open_uploads() { return *open_; }

 private:
  std::filesystem::path dir_;
  jvq_common::fs::UniqueFd dir_fd_;
  jvq_common::fs::UniqueFd lock_;  // closing it releases the flock
  ChunkDurability durability_;
  std::mutex mu_;
  std::unique_ptr<transfer_detail::OpenUploads> open_;
};

// Creates the directory (mode 0700) and takes its lock: "transfer store is already in
// use" (the errno as detail) while another open holds it, in this process or another.
[[nodiscard]] Result<std::shared_ptr<TransferStore>> open_transfer_store(
    const std::filesystem::path& dir, ChunkDurability durability = ChunkDurability::EachChunk);

// What `expire_transfers` removes, by the time of the last change (milliseconds since the
// epoch; 0 removes nothing).
struct TransferExpiry {
  // Transfers whose record was last updated before this: a partial file first, then the
  // record (so that no partial file outlives its record).
  std::uint64_t records_before_ms = 0;
  // Partial files in the directories of this store's transfers that no record of it names
  // (left by a store whose record went, or by another store: hence only old ones), last
  // written before this.
  std::uint64_t strays_before_ms = 0;
};
// Removes what the expiry names, under the store's operation lock; how many files went.
// A record that cannot be read stops it with that error.
[[nodiscard]] Result<std::size_t> expire_transfers(TransferStore& store, TransferExpiry expiry);

// {"transfer": the record, "prefix_sha256": SHA-256 of the bytes already held}.
[[nodiscard]] Result<nlohmann::json> begin_upload(TransferStore& store, const GrantInfo& grant,
                                                  std::string_view request_key,
                                                  const std::filesystem::path& destination,
                                                  std::uint64_t size, std::string_view sha256,
                                                  bool overwrite);
[[nodiscard]] Result<Transfer> write_upload_chunk(TransferStore& store, const GrantInfo& grant,
                                                  std::string_view transfer_id,
                                                  std::uint64_t offset,
                                                  std::span<const std::uint8_t> data);
[[nodiscard]] Result<Transfer> finish_upload(TransferStore& store, const GrantInfo& grant,
                                             std::string_view transfer_id);

// The nine members of a Transfer; fails when "path" is not UTF-8.
[[nodiscard]] Result<nlohmann::json> transfer_to_json(const Transfer& transfer);
// Every member required, each once; others ignored.
[[nodiscard]] Result<Transfer> transfer_from_json(const nlohmann::json& value);

// SHA-256 (hex) of the compact JSON [path, size, lower-case sha256, overwrite].
[[nodiscard]] Result<std::string> upload_fingerprint(const std::filesystem::path& destination,
                                                     std::uint64_t size, std::string_view sha256,
                                                     bool overwrite);

}  // namespace job_store

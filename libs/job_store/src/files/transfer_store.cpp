// The transfer store. A begin and a finish load their record and authorise its path
// again against the grant's current roots. Between them a running upload stays open:
// its record as last saved, its directory and its partial file by handle, so a chunk
// resolves no path; each chunk still checks the grant's roots, and that the partial
// file is the one its directory names. In a store that syncs each chunk, every data
// write is synced before the record that counts it; in one that syncs at the finish, the
// kept upload carries the running SHA-256 of its partial file instead.
#include "job_store/transfer_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "job_store/file_access.hpp"
#include "files/paths.hpp"
#include "json/record_io.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/base/utf8.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/json/value.hpp"

namespace job_store {
namespace {

namespace stdfs = std::filesystem;
namespace jfs = jvq_common::fs;
using files_detail::now_ms;
using files_detail::os_error;
using json::Reader;
using json::Writer;
using jvq_common::fail;

constexpr std::size_t kHashRead = 65536;
constexpr std::size_t kMaxRecordSize = 1u << 20;
// Running uploads kept open at once, two descriptors each; the oldest is closed first.
constexpr std::size_t kMaxOpenUploads = 8;

// The content of a record file.
struct SavedTransfer {
  std::string owner;
  std::string key;
  std::string fingerprint;
  Transfer info;
  std::string temporary;
  bool overwrite = false;
};

void write_transfer(Writer& w, const Transfer& t) {
  w.begin_object();
  w.key("id");
  w.string(t.id);
  w.key("kind");
  w.string(t.kind);
  w.key("status");
  w.string(t.status);
  w.key("path");
  w.path(t.path);
  w.key("total_bytes");
  w.u64(t.total_bytes);
  w.key("transferred");
  w.u64(t.transferred);
  w.key("sha256");
  w.string(t.sha256);
  w.key("created_ms");
  w.u64(t.created_ms);
  w.key("updated_ms");
  w.u64(t.updated_ms);
  w.end_object();
}

void read_transfer(Reader& r, Transfer& t) {
  using json::member;
  static constexpr json::Field<Transfer> kFields[] = {member<&Transfer::id>("id"),
                                                      member<&Transfer::kind>("kind"),
                                                      member<&Transfer::status>("status"),
                                                      member<&Transfer::path>("path"),
                                                      member<&Transfer::total_bytes>("total_bytes"),
                                                      member<&Transfer::transferred>("transferred"),
                                                      member<&Transfer::sha256>("sha256"),
                                                      member<&Transfer::created_ms>("created_ms"),
                                                      member<&Transfer::updated_ms>("updated_ms")};
  json::read_fields(r, "Transfer", kFields, t);
}

[[nodiscard]] Result<std::string> saved_json(const SavedTransfer& s) {
  return json::write_record([&](Writer& w) {
    w.begin_object();
    w.key("owner");
    w.string(s.owner);
    w.key("key");
    w.string(s.key);
    w.key("fingerprint");
    w.string(s.fingerprint);
    w.key("info");
    write_transfer(w, s.info);
    w.key("temporary");
    w.string(s.temporary);
    w.key("overwrite");
    w.boolean(s.overwrite);
    w.end_object();
  });
}

[[nodiscard]] Result<SavedTransfer> parse_saved(std::string_view text) {
  return json::read_record<SavedTransfer>(
      text, Reader::Origin::Text, [](Reader& r, SavedTransfer& s) {
        using json::member;
        static constexpr json::Field<SavedTransfer> kFields[] = {
            member<&SavedTransfer::owner>("owner"),
            member<&SavedTransfer::key>("key"),
            member<&SavedTransfer::fingerprint>("fingerprint"),
            {{"info", false, false},
             [](Reader& in, SavedTransfer& saved) { read_transfer(in, saved.info = Transfer{}); }},
            member<&SavedTransfer::temporary>("temporary"),
            member<&SavedTransfer::overwrite>("overwrite")};
        json::read_fields(r, "Saved", kFields, s);
      });
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_hex_digest(std::string_view s) {
  return s.size() == 64 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// The record's file name in the store directory.
[[nodiscard]] Result<std::string> transfer_record_name(std::string_view id) {
  auto canonical = jvq_common::canonical_uuid(id);
  if (!canonical) return std::unexpected(canonical.error());
  if (*canonical != id) return fail("invalid transfer ID");
  return *canonical + ".json";
}

// What a save killed before its rename leaves: the ID followed by ".tmp".
bool is_transfer_record_temporary(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.ends_with(kSuffix)) return false;
  const std::string_view id = name.substr(0, name.size() - kSuffix.size());
  auto canonical = jvq_common::canonical_uuid(id);
  return canonical && *canonical == id;
}

[[nodiscard]] Result<void> save_transfer_record(const TransferStore& store,
                                                const SavedTransfer& saved) {
  auto target = transfer_record_name(saved.info.id);
  if (!target) return std::unexpected(target.error());
  auto text = saved_json(saved);
  if (!text) return std::unexpected(text.error());
  const std::string temp = saved.info.id + ".tmp";
  const int dir = store.dir_fd();
  jfs::UniqueFd fd(
      ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return os_error(errno);
  if (auto r = jfs::write_fd(fd.get(), *text, store.dir() / temp); !r) return r;
  if (auto r = jfs::full_sync(fd.get(), store.dir() / temp); !r) return r;
  if (::renameat(dir, temp.c_str(), dir, target->c_str()) != 0) return os_error(errno);
  return {};
}

[[nodiscard]] Result<SavedTransfer> load_transfer_record(const TransferStore& store,
                                                         std::string_view owner,
                                                         std::string_view id) {
  auto name = transfer_record_name(id);
  if (!name) return std::unexpected(name.error());
  auto bytes = jfs::read_file(store.dir() / *name, kMaxRecordSize);
  if (!bytes) return std::unexpected(bytes.error());
  auto saved = parse_saved(*bytes);
  if (!saved) return std::unexpected(saved.error());
  if (saved->owner != owner) return fail("transfer not found");
  return saved;
}

// Feeds the first `n` bytes of the file (fewer when it ends sooner) to `hash`; how many.
[[nodiscard]] Result<std::uint64_t> feed_file_prefix(int fd, std::uint64_t n,
                                                     jvq_common::Sha256& hash) {
  std::string buf(kHashRead, '\0');
  std::uint64_t offset = 0;
  while (offset < n) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kHashRead, n - offset));
    ssize_t got = ::pread(fd, buf.data(), want, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (got == 0) break;
    hash.update(std::string_view(buf.data(), static_cast<std::size_t>(got)));
    offset += static_cast<std::uint64_t>(got);
  }
  return offset;
}

// SHA-256 of the first `n` bytes of the file (fewer when it ends sooner).
[[nodiscard]] Result<std::string> hash_file_prefix(int fd, std::uint64_t n) {
  jvq_common::Sha256 hash;
  if (auto fed = feed_file_prefix(fd, n, hash); !fed) return std::unexpected(fed.error());
  return hash.hex_digest();
}

// The destination's directory, open beneath its root, and its file name in it. Every
// later step names only that one entry in the directory.
struct DestinationParent {
  jfs::UniqueFd dir;
  std::string name;
};

[[nodiscard]] Result<DestinationParent> open_destination_parent(std::span<const stdfs::path> roots,
                                                                const stdfs::path& destination) {
  auto auth = authorize_file_path(roots, destination);
  if (!auth) return std::unexpected(auth.error());
  const stdfs::path& relative = auth->relative;
  if (relative == ".") return fail("destination filename is required");
  auto dir = jfs::open_beneath(auth->root.get(), relative.parent_path(), O_RDONLY | O_DIRECTORY);
  if (!dir) return std::unexpected(beneath_error(dir.error()));
  return DestinationParent{std::move(*dir), relative.filename().native()};
}

// Creates the empty partial file, exclusively and never through a link. With
// `existing_ok`, one already there is left as it is.
[[nodiscard]] Result<void> create_partial(const DestinationParent& parent, const std::string& name,
                                          bool existing_ok) {
  jfs::UniqueFd fd(::openat(parent.dir.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    if (existing_ok && errno == EEXIST) return {};
    return os_error(errno);
  }
  return jfs::full_sync(fd.get(), name);
}

bool is_lone_regular_file(const struct ::stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

struct PartialFile {
  jfs::UniqueFd fd;
  struct ::stat st {};
};

// Reopens the partial file: in a directory others may write, so never through a link,
// and only a regular file with no second name.
[[nodiscard]] Result<PartialFile> open_partial(const DestinationParent& parent,
                                               const std::string& name) {
  PartialFile file;
  file.fd = jfs::UniqueFd(
      ::openat(parent.dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.fd) return os_error(errno);
  if (::fstat(file.fd.get(), &file.st) != 0) return os_error(errno);
  if (!is_lone_regular_file(file.st))
    return fail("partial file is not a regular file with one link");
  return file;
}

struct RunningUpload {
  SavedTransfer saved;
  DestinationParent parent;
  jfs::UniqueFd partial;
  // The partial file's identity, which its name must still have at the next chunk.
  dev_t device = 0;
  ino_t inode = 0;
  // In a store that syncs at the finish: the SHA-256 of the partial file's first
  // `hashed` bytes, as read at the begin and written by the chunks since.
  std::unique_ptr<jvq_common::Sha256> held;
  std::uint64_t hashed = 0;
};

[[nodiscard]] Result<RunningUpload> open_running_upload(const TransferStore& store,
                                                        const GrantInfo& grant,
                                                        std::string_view id) {
  auto saved = load_transfer_record(store, grant.id, id);
  if (!saved) return std::unexpected(saved.error());
  if (saved->info.status != "running") return fail("upload is not running");
  auto parent = open_destination_parent(grant.file_roots, saved->info.path);
  if (!parent) return std::unexpected(parent.error());
  auto partial = open_partial(*parent, saved->temporary);
  if (!partial) return std::unexpected(partial.error());
  auto length = static_cast<std::uint64_t>(partial->st.st_size);
  if (length > saved->info.total_bytes) return fail("partial file exceeds expected size");
  saved->info.transferred = length;
  const struct ::stat st = partial->st;
  return RunningUpload{std::move(*saved),
                       std::move(*parent),
                       std::move(partial->fd),
                       st.st_dev,
                       st.st_ino,
                       nullptr,
                       0};
}

// Hashes what the running upload's partial file holds as its running digest (a store
// that syncs at the finish) and returns that digest.
[[nodiscard]] Result<std::string> hash_held(RunningUpload& running) {
  running.held = std::make_unique<jvq_common::Sha256>();
  auto fed = feed_file_prefix(running.partial.get(), running.saved.info.transferred, *running.held);
  if (!fed) return std::unexpected(fed.error());
  if (*fed != running.saved.info.transferred) return fail("partial file changed while it was read");
  running.hashed = *fed;
  return running.held->hex_digest_so_far();
}

// A running upload kept open between its chunks, with the lock they write under: a
// chunk of a kept upload takes that lock only, not the store's operation lock, so it
// never waits for another transfer's begin or finish.
struct KeptUpload {
  explicit KeptUpload(RunningUpload u) : upload(std::move(u)) {}
  std::mutex mu;
  RunningUpload upload;  // under mu
  bool dropped = false;  // under mu: no longer kept; a chunk then opens the upload afresh
};

}  // namespace

struct transfer_detail::OpenUploads {
  // The list. An upload's own lock may be taken while this one is held, never the other
  // way round.
  std::mutex mu;
  std::vector<std::shared_ptr<KeptUpload>> uploads;

  std::shared_ptr<KeptUpload> find(std::string_view id) {
    std::lock_guard lock(mu);
    auto it = std::find_if(uploads.begin(), uploads.end(),
                           [&](const auto& k) { return k->upload.saved.info.id == id; });
    return it == uploads.end() ? nullptr : *it;
  }
  // Waits for a chunk being written to the upload, if any.
  void drop(std::string_view id) {
    std::lock_guard lock(mu);
    std::erase_if(uploads, [&](const auto& k) {
      if (k->upload.saved.info.id != id) return false;
      mark_dropped(*k);
      return true;
    });
  }
  // An upload its chunk has marked dropped already.
  void forget(const std::shared_ptr<KeptUpload>& kept) {
    std::lock_guard lock(mu);
    std::erase(uploads, kept);
  }
  std::shared_ptr<KeptUpload> keep(RunningUpload upload) {
    drop(upload.saved.info.id);
    std::lock_guard lock(mu);
    if (uploads.size() >= kMaxOpenUploads) {
      mark_dropped(*uploads.front());
      uploads.erase(uploads.begin());
    }
    return uploads.emplace_back(std::make_shared<KeptUpload>(std::move(upload)));
  }

 private:
  static void mark_dropped(KeptUpload& kept) {
    std::lock_guard lock(kept.mu);
    kept.dropped = true;
  }
};

namespace {

enum class KeptState { Current, Stale, Outside };

// Whether the kept upload, under its lock, still stands as the last chunk left it: the
// grant's, its path under a root the grant still holds, its kept directory still beneath
// one of them (by the descriptor's own name, wherever a rename took it), and its partial
// file the one its name in the directory still leads to, a lone regular file; then the
// partial file's length becomes its progress. A stale one is opened afresh by the caller,
// which gives each of those cases its error; a kept directory moved out of every root is
// refused at once.
KeptState kept_state(const GrantInfo& grant, RunningUpload& upload) {
  const Transfer& info = upload.saved.info;
  auto names = files_detail::absolute_components(info.path);
  const bool covered = upload.saved.owner == grant.id && names &&
                       files_detail::deepest_covering_root(grant.file_roots, *names);
  const auto place = covered ? files_detail::handle_place(upload.parent.dir.get(), grant.file_roots)
                             : files_detail::HandlePlace::Unknown;
  if (place == files_detail::HandlePlace::Outside) return KeptState::Outside;
  struct ::stat st {};
  const bool current = place == files_detail::HandlePlace::Beneath &&
                       ::fstatat(upload.parent.dir.get(), upload.saved.temporary.c_str(), &st,
                                 AT_SYMLINK_NOFOLLOW) == 0 &&
                       is_lone_regular_file(st) && st.st_dev == upload.device &&
                       st.st_ino == upload.inode &&
                       static_cast<std::uint64_t>(st.st_size) <= info.total_bytes &&
                       (!upload.held || static_cast<std::uint64_t>(st.st_size) == upload.hashed);
  if (!current) return KeptState::Stale;
  upload.saved.info.transferred = static_cast<std::uint64_t>(st.st_size);
  return KeptState::Current;
}

// Whether the destination already holds the whole file (a finish that moved it into
// place before its record said so); if so the record is completed and saved.
[[nodiscard]] Result<bool> detect_completed_upload(const TransferStore& store, SavedTransfer& saved,
                                                   const DestinationParent& parent) {
  jfs::UniqueFd fd(::openat(parent.dir.get(), parent.name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct ::stat st {};
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != saved.info.total_bytes)
    return false;
  auto hash = hash_file_prefix(fd.get(), saved.info.total_bytes);
  if (!hash) return std::unexpected(hash.error());
  if (*hash != saved.info.sha256) return false;
  if (::unlinkat(parent.dir.get(), saved.temporary.c_str(), 0) != 0 && errno != ENOENT)
    return os_error(errno);
  saved.info.status = "succeeded";
  saved.info.transferred = static_cast<std::uint64_t>(st.st_size);
  saved.info.updated_ms = now_ms();
  if (auto r = save_transfer_record(store, saved); !r) return std::unexpected(r.error());
  return true;
}

[[nodiscard]] Result<nlohmann::json> begin_result(const Transfer& transfer,
                                                  std::string prefix_sha256) {
  auto t = transfer_to_json(transfer);
  if (!t) return std::unexpected(t.error());
  return nlohmann::json{{"transfer", std::move(*t)}, {"prefix_sha256", std::move(prefix_sha256)}};
}

bool has_json_extension(std::string_view name) {
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "json";
}

struct Scan {
  std::optional<SavedTransfer> existing;
  std::size_t count = 0;
};

// Reads every record of the store, parsed, into `use` until it answers false. A record that
// cannot be read or parsed ends the reading with its error.
[[nodiscard]] Result<void> read_records(const TransferStore& store,
                                        const std::function<bool(SavedTransfer&)>& use) {
  jfs::UniqueFd dir_fd(::open(store.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd) return os_error(errno);
  auto dir = jfs::DirReader::from_fd(std::move(dir_fd), store.dir());
  if (!dir) return std::unexpected(dir.error());
  for (;;) {
    auto entry = dir->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return {};
    if (!has_json_extension((*entry)->name)) continue;
    auto bytes = jfs::read_file(store.dir() / (*entry)->name, kMaxRecordSize);
    if (!bytes) return std::unexpected(bytes.error());
    auto saved = parse_saved(*bytes);
    if (!saved) return std::unexpected(saved.error());
    if (!use(*saved)) return {};
  }
}

[[nodiscard]] Result<Scan> scan_records(const TransferStore& store, const GrantInfo& grant,
                                        std::string_view key, std::string_view fingerprint) {
  Scan scan;
  bool foreign_fingerprint = false;
  auto read = read_records(store, [&](SavedTransfer& saved) {
    ++scan.count;
    if (saved.owner != grant.id || saved.key != key) return true;
    if (saved.fingerprint != fingerprint) {
      foreign_fingerprint = true;
    } else {
      scan.existing = std::move(saved);
    }
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (foreign_fingerprint) return fail("request key belongs to a different transfer");
  return scan;
}

[[nodiscard]] Result<nlohmann::json> begin_new_upload(const TransferStore& store,
                                                      const GrantInfo& grant, std::string_view key,
                                                      const stdfs::path& destination,
                                                      const DestinationParent& parent,
                                                      std::uint64_t size, std::string sha256,
                                                      std::string fingerprint, bool overwrite) {
  struct ::stat st {};
  if (::fstatat(parent.dir.get(), parent.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!overwrite || !S_ISREG(st.st_mode))
      return fail("destination exists or is not a regular file");
  } else if (errno != ENOENT) {
    return os_error(errno);
  }
  auto uuid = jvq_common::random_uuid_v4();
  if (!uuid) return std::unexpected(uuid.error());
  SavedTransfer saved;
  saved.info.id = uuid->to_string();
  saved.temporary = std::string(kInternalUploadPrefix) + saved.info.id;
  saved.owner = grant.id;
  saved.key = std::string(key);
  saved.fingerprint = std::move(fingerprint);
  saved.overwrite = overwrite;
  saved.info.kind = "upload";
  saved.info.status = "running";
  saved.info.path = destination.native();
  saved.info.total_bytes = size;
  saved.info.sha256 = std::move(sha256);
  saved.info.created_ms = saved.info.updated_ms = now_ms();
  // The record before the partial file: a begin stopped between the two leaves a record
  // that a retry with the same key finds, never a file in the user's directory that no
  // record names.
  if (auto r = save_transfer_record(store, saved); !r) return std::unexpected(r.error());
  if (auto r = create_partial(parent, saved.temporary, false); !r)
    return std::unexpected(r.error());
  return begin_result(saved.info, jvq_common::sha256_hex(""));
}

// Every record of the store, parsed.
[[nodiscard]] Result<std::vector<SavedTransfer>> all_records(const TransferStore& store) {
  std::vector<SavedTransfer> records;
  auto read = read_records(store, [&](SavedTransfer& saved) {
    records.push_back(std::move(saved));
    return true;
  });
  if (!read) return std::unexpected(read.error());
  return records;
}

// The directory a transfer's partial file lies in, opened without following a link in its
// last step; null when it is gone.
jfs::UniqueFd open_partial_dir(const SavedTransfer& saved) {
  const stdfs::path parent = stdfs::path(saved.info.path).parent_path();
  return jfs::UniqueFd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes `name` from `dir` when it is a regular file; a missing one is no error.
[[nodiscard]] Result<bool> remove_partial(int dir, const std::string& name) {
  struct ::stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? Result<bool>(false) : os_error(errno);
  if (!S_ISREG(st.st_mode)) return false;
  if (::unlinkat(dir, name.c_str(), 0) != 0)
    return errno == ENOENT ? Result<bool>(false) : os_error(errno);
  return true;
}

std::uint64_t modified_ms(const struct ::stat& st) {
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
}

// Partial files in `dir` that none of `ids` names, last written before `before_ms`.
[[nodiscard]] Result<std::size_t> remove_stray_partials(int dir_fd, const stdfs::path& dir_path,
                                                        const std::vector<std::string>& ids,
                                                        std::uint64_t before_ms) {
  jfs::UniqueFd listing(::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return os_error(errno);
  auto dir = jfs::DirReader::from_fd(std::move(listing), dir_path);
  if (!dir) return std::unexpected(dir.error());
  std::size_t removed = 0;
  for (;;) {
    auto entry = dir->next();
    if (!entry) return std::unexpected(entry.error());
    if (!*entry) return removed;
    const std::string& name = (*entry)->name;
    if (!name.starts_with(kInternalUploadPrefix)) continue;
    const std::string id = name.substr(kInternalUploadPrefix.size());
    auto canonical = jvq_common::canonical_uuid(id);
    if (!canonical || *canonical != id) continue;
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
    struct ::stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        modified_ms(st) >= before_ms)
      continue;
    auto gone = remove_partial(dir_fd, name);
    if (!gone) return std::unexpected(gone.error());
    removed += *gone ? 1 : 0;
  }
}

}  // namespace

Result<std::size_t> expire_transfers(TransferStore& store, TransferExpiry expiry) {
  std::lock_guard lock(store.operation_lock());
  auto records = all_records(store);
  if (!records) return std::unexpected(records.error());
  std::size_t removed = 0;
  std::vector<std::string> kept_ids;
  std::vector<stdfs::path> dirs;
  for (const auto& saved : *records) {
    const stdfs::path parent = stdfs::path(saved.info.path).parent_path();
    if (std::find(dirs.begin(), dirs.end(), parent) == dirs.end()) dirs.push_back(parent);
    if (saved.info.updated_ms >= expiry.records_before_ms) {
      kept_ids.push_back(saved.info.id);
      continue;
    }
    store.open_uploads().drop(saved.info.id);
    if (saved.info.status != "succeeded") {
      if (auto dir = open_partial_dir(saved)) {
        auto gone = remove_partial(dir.get(), saved.temporary);
        if (!gone) return std::unexpected(gone.error());
        removed += *gone ? 1 : 0;
      }
    }
    auto name = transfer_record_name(saved.info.id);
    if (!name) return std::unexpected(name.error());
    if (::unlinkat(store.dir_fd(), name->c_str(), 0) != 0 && errno != ENOENT)
      return os_error(errno);
    ++removed;
  }
  if (expiry.strays_before_ms == 0) return removed;
  for (const auto& parent : dirs) {
    jfs::UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) continue;
    auto strays = remove_stray_partials(dir.get(), parent, kept_ids, expiry.strays_before_ms);
    if (!strays) return std::unexpected(strays.error());
    removed += *strays;
  }
  return removed;
}

TransferStore::TransferStore(stdfs::path dir, jfs::UniqueFd dir_fd, jfs::UniqueFd lock,
                             ChunkDurability durability)
    : dir_(std::move(dir)),
      dir_fd_(std::move(dir_fd)),
      lock_(std::move(lock)),
      durability_(durability),
      open_(std::make_unique<transfer_detail::OpenUploads>()) {}

TransferStore::~TransferStore() = default;

Result<std::shared_ptr<TransferStore>> open_transfer_store(const stdfs::path& dir,
                                                           ChunkDurability durability) {
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return os_error(ec.value());
  if (::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
  jfs::UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd) return os_error(errno);
  stdfs::path lock_path = dir / "store.lock";
  jfs::UniqueFd fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) return os_error(errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    jvq_common::Error e("transfer store is already in use");
    e.detail = errno;
    return std::unexpected(std::move(e));
  }
  jvq_common::fs::clear_stale_temp_files(dir, is_transfer_record_temporary, "job_store::store");
  return std::make_shared<TransferStore>(dir, std::move(dir_fd), std::move(fd), durability);
}

Result<nlohmann::json> begin_upload(TransferStore& store, const GrantInfo& grant,
                                    std::string_view request_key, const stdfs::path& destination,
                                    std::uint64_t size, std::string_view sha256, bool overwrite) {
  if (auto r = require_grant_scope(grant, Scope::FilesWrite); !r) return std::unexpected(r.error());
  if (request_key.empty() || request_key.size() > 128 || !is_hex_digest(sha256))
    return fail("request key and SHA-256 are required");
  auto resolved = resolve_target_path(destination);
  if (!resolved) return std::unexpected(resolved.error());
  std::lock_guard lock(store.operation_lock());
  auto parent = open_destination_parent(grant.file_roots, *resolved);
  if (!parent) return std::unexpected(parent.error());
  std::string wanted = lower(sha256);
  auto fingerprint = upload_fingerprint(*resolved, size, wanted, overwrite);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  auto scan = scan_records(store, grant, request_key, *fingerprint);
  if (!scan) return std::unexpected(scan.error());

  if (!scan->existing) {
    if (scan->count >= kMaxTransferRecords)
      return fail("transfer history is full; archive completed records first");
    auto begun = begin_new_upload(store, grant, request_key, *resolved, *parent, size,
                                  std::move(wanted), std::move(*fingerprint), overwrite);
    // Kept open from the begin, so that no chunk opens it under the operation lock (one that
    // fails here is opened by its first chunk).
    if (begun && store.durability() == ChunkDurability::AtFinish) {
      auto running =
          open_running_upload(store, grant, (*begun)["transfer"]["id"].get<std::string>());
      if (running && hash_held(*running)) store.open_uploads().keep(std::move(*running));
    }
    return begun;
  }
  SavedTransfer& saved = *scan->existing;
  // What follows reads the partial file afresh and may save the record.
  store.open_uploads().drop(saved.info.id);
  if (saved.info.status == "cancelled")
    return fail("transfer was cancelled; use a new request key");
  if (saved.info.status == "succeeded") {
    jfs::UniqueFd fd(::openat(parent->dir.get(), parent->name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return os_error(errno);
    struct ::stat st {};
    if (::fstat(fd.get(), &st) != 0) return os_error(errno);
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size) {
      auto hash = hash_file_prefix(fd.get(), size);
      if (!hash) return std::unexpected(hash.error());
      if (*hash == wanted) return begin_result(saved.info, std::string(sha256));
    }
    return fail("previous upload destination has changed; use a new request key");
  }
  auto completed = detect_completed_upload(store, saved, *parent);
  if (!completed) return std::unexpected(completed.error());
  if (*completed) return begin_result(saved.info, std::string(sha256));
  // A record that counts no byte may lack its partial file: the begin that saved it
  // stopped before creating it. Nothing was acknowledged, so the file starts empty.
  // Once bytes were counted, a missing file stays an error: they are gone.
  if (saved.info.status == "running" && saved.info.transferred == 0) {
    if (auto r = create_partial(*parent, saved.temporary, true); !r)
      return std::unexpected(r.error());
  }
  auto running = open_running_upload(store, grant, saved.info.id);
  if (!running) return std::unexpected(running.error());
  const bool at_finish = store.durability() == ChunkDurability::AtFinish;
  // A store that syncs at the finish goes on from this hash as the upload's running digest.
  auto prefix = at_finish
                    ? hash_held(*running)
                    : hash_file_prefix(running->partial.get(), running->saved.info.transferred);
  if (!prefix) return std::unexpected(prefix.error());
  if (auto r = save_transfer_record(store, running->saved); !r) return std::unexpected(r.error());
  auto result = begin_result(running->saved.info, std::move(*prefix));
  if (result && at_finish) store.open_uploads().keep(std::move(*running));
  return result;
}

namespace {

[[nodiscard]] Result<Transfer> write_chunk(const TransferStore& store, RunningUpload& running,
                                           std::uint64_t offset,
                                           std::span<const std::uint8_t> data) {
  Transfer& info = running.saved.info;
  std::uint64_t end = offset + data.size();
  if (end < offset) return fail("file offset overflow");
  if (end > info.total_bytes) return fail("chunk exceeds the expected source size");
  const std::uint64_t progress = info.transferred;
  int fd = running.partial.get();
  if (offset < progress && end <= progress) {
    std::string held(data.size(), '\0');
    std::size_t got = 0;
    while (got < held.size()) {
      ssize_t n =
          ::pread(fd, held.data() + got, held.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return os_error(errno);
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != held.size() ||
        !std::equal(data.begin(), data.end(), reinterpret_cast<const std::uint8_t*>(held.data())))
      return fail("repeated chunk content does not match");
    return info;
  }
  if (offset != progress) return fail("chunk offset does not match receiver progress");
  std::size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::pwrite(fd, data.data() + written, data.size() - written,
                         static_cast<off_t>(offset + written));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return os_error(errno);
    written += static_cast<std::size_t>(n);
  }
  info.transferred = end;
  info.updated_ms = now_ms();
  if (running.held) {
    running.held->update(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    running.hashed = end;
    return info;
  }
  if (auto r = jfs::full_sync(fd, running.saved.temporary); !r) return std::unexpected(r.error());
  if (auto r = save_transfer_record(store, running.saved); !r) return std::unexpected(r.error());
  return info;
}

}  // namespace

Result<Transfer> write_upload_chunk(TransferStore& store, const GrantInfo& grant,
                                    std::string_view transfer_id, std::uint64_t offset,
                                    std::span<const std::uint8_t> data) {
  if (auto r = require_grant_scope(grant, Scope::FilesWrite); !r) return std::unexpected(r.error());
  if (data.size() > kMaxTransferChunk) return fail("file chunk is too large");
  auto& open = store.open_uploads();
  // Written under the kept upload's lock; nullopt once it is kept no more.
  auto write_kept =
      [&](const std::shared_ptr<KeptUpload>& kept) -> std::optional<Result<Transfer>> {
    std::unique_lock lock(kept->mu);
    if (kept->dropped) return std::nullopt;
    std::optional<Result<Transfer>> out;
    switch (kept_state(grant, kept->upload)) {
      case KeptState::Current:
        out = write_chunk(store, kept->upload, offset, data);
        if (*out) return out;
        break;  // the next chunk starts from what the disk holds, not from memory
      case KeptState::Outside:
        out = fail(std::string(kOutsideRoots));
        break;
      case KeptState::Stale:
        break;
    }
    kept->dropped = true;
    lock.unlock();
    open.forget(kept);
    return out;
  };
  if (auto kept = open.find(transfer_id)) {
    if (auto written = write_kept(kept)) return std::move(*written);
  }
  std::lock_guard lock(store.operation_lock());
  auto opened = open_running_upload(store, grant, transfer_id);
  if (!opened) return std::unexpected(opened.error());
  if (store.durability() == ChunkDurability::AtFinish) {
    if (auto held = hash_held(*opened); !held) return std::unexpected(held.error());
  }
  auto written = write_kept(open.keep(std::move(*opened)));
  if (!written) return fail("upload changed while its chunk was written");
  return std::move(*written);
}

Result<Transfer> finish_upload(TransferStore& store, const GrantInfo& grant,
                               std::string_view transfer_id) {
  if (auto r = require_grant_scope(grant, Scope::FilesWrite); !r) return std::unexpected(r.error());
  std::lock_guard lock(store.operation_lock());
  // The running digest of a store that syncs at the finish, when it covers the whole
  // length of the partial file as it still stands; of that file by its identity.
  struct HeldDigest {
    std::string sha256;
    dev_t device;
    ino_t inode;
  };
  std::optional<HeldDigest> held;
  if (store.durability() == ChunkDurability::AtFinish) {
    if (auto kept = store.open_uploads().find(transfer_id)) {
      std::unique_lock kept_lock(kept->mu);
      const KeptState state = kept->dropped ? KeptState::Stale : kept_state(grant, kept->upload);
      RunningUpload& k = kept->upload;
      if (state == KeptState::Current && k.held && k.hashed == k.saved.info.total_bytes)
        held = HeldDigest{k.held->hex_digest(), k.device, k.inode};
      if (state == KeptState::Outside) {
        kept->dropped = true;
        kept_lock.unlock();
        store.open_uploads().forget(kept);
        return fail(std::string(kOutsideRoots));
      }
    }
  }
  store.open_uploads().drop(transfer_id);
  auto saved = load_transfer_record(store, grant.id, transfer_id);
  if (!saved) return std::unexpected(saved.error());
  if (saved->info.status == "succeeded") return saved->info;
  {
    auto parent = open_destination_parent(grant.file_roots, saved->info.path);
    if (!parent) return std::unexpected(parent.error());
    auto completed = detect_completed_upload(store, *saved, *parent);
    if (!completed) return std::unexpected(completed.error());
    if (*completed) return saved->info;
  }
  auto running = open_running_upload(store, grant, transfer_id);
  if (!running) return std::unexpected(running.error());
  SavedTransfer& s = running->saved;
  if (s.info.transferred == s.info.total_bytes) {
    const bool same_file = held && held->device == running->device && held->inode == running->inode;
    auto hash = same_file ? Result<std::string>(std::move(held->sha256))
                          : hash_file_prefix(running->partial.get(), s.info.total_bytes);
    if (!hash) return std::unexpected(hash.error());
    if (*hash == s.info.sha256) {
      if (auto r = jfs::full_sync(running->partial.get(), s.temporary); !r)
        return std::unexpected(r.error());
      int dir = running->parent.dir.get();
      const char* from = s.temporary.c_str();
      const char* to = running->parent.name.c_str();
      if (s.overwrite) {
        if (::renameat(dir, from, dir, to) != 0) return os_error(errno);
      } else {
        // A hard link claims the name only when it is free, unlike a rename.
        if (::linkat(dir, from, dir, to, 0) != 0) return os_error(errno);
        if (::unlinkat(dir, from, 0) != 0) return os_error(errno);
      }
      s.info.status = "succeeded";
      s.info.updated_ms = now_ms();
      if (auto r = save_transfer_record(store, s); !r) return std::unexpected(r.error());
      return s.info;
    }
  }
  return fail("file length or SHA-256 does not match; destination was not replaced");
}

Result<nlohmann::json> transfer_to_json(const Transfer& t) {
  if (!jvq_common::utf8::is_valid(t.path)) return fail("path contains invalid UTF-8 characters");
  return nlohmann::json{{"id", t.id},
                        {"kind", t.kind},
                        {"status", t.status},
                        {"path", t.path},
                        {"total_bytes", t.total_bytes},
                        {"transferred", t.transferred},
                        {"sha256", t.sha256},
                        {"created_ms", t.created_ms},
                        {"updated_ms", t.updated_ms}};
}

Result<Transfer> transfer_from_json(const nlohmann::json& value) {
  return json::read_record<Transfer>(jvq_common::json::dump_compact(value), Reader::Origin::Value,
                                     read_transfer);
}

Result<std::string> upload_fingerprint(const stdfs::path& destination, std::uint64_t size,
                                       std::string_view sha256, bool overwrite) {
  auto text = json::write_record([&](Writer& w) {
    w.begin_array();
    w.path(destination);
    w.u64(size);
    w.string(lower(sha256));
    w.boolean(overwrite);
    w.end_array();
  });
  if (!text) return std::unexpected(text.error());
  return jvq_common::sha256_hex(*text);
}

}  // namespace job_store

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "automation_host/downloads.hpp"
#include "automation_host/remote_automation.hpp"
#include "host/test_fixture.hpp"
#include "job_store/file_access.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/uuid.hpp"
#include "testing/testing.hpp"

namespace automation_host::testing {
namespace {

constexpr std::size_t kChunk = job_store::kMaxTransferChunk;

std::string download_pattern(std::size_t n, char seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i * 7 % 251);
  return out;
}

// A grant of `scope` below `root` for the next ten minutes.
job_store::GrantInfo file_grant(const stdfs::path& root,
                                job_store::Scope scope = job_store::Scope::FilesRead) {
  job_store::GrantInfo grant;
  grant.id = jvq_common::Uuid::new_v4().to_string();
  grant.scopes = {scope};
  grant.file_roots = {root};
  grant.expires_ms = job_store::unix_time_ms() + 600'000;
  return grant;
}

// A host with a shared folder and the remote side of its automation.
class RemoteFilesTest : public HostTest {
 protected:
  stdfs::path root = dir("shared");
  std::unique_ptr<RemoteAutomation> remote;

  void SetUp() override {
    HostTest::SetUp();
    remote = std::make_unique<RemoteAutomation>(*host);
  }
  void TearDown() override {
    remote.reset();
    HostTest::TearDown();
  }
};

class RemoteDownload : public RemoteFilesTest {
 protected:
  job_store::GrantInfo grant = file_grant(root);

  Result<RemoteAnswer> call(const std::string& method, const json& params) {
    return remote->call(grant, method, params, {});
  }
  // Begins a download of `path` and returns its transfer ID.
  std::string begin(const stdfs::path& path) {
    auto r = call("files.download.begin", {{"path", path.string()}});
    EXPECT_TRUE(r) << r.error().message;
    return r ? r->result["id"].get<std::string>() : std::string();
  }
  Result<std::string> chunk(const std::string& id, std::uint64_t offset) {
    auto r = call("files.download.chunk", {{"transfer_id", id}, {"offset", offset}});
    if (!r) return std::unexpected(r.error());
    return std::string(r->raw.begin(), r->raw.end());
  }
};

// Between a download's chunks its file stays the one the begin announced: a file swapped
// for a link (to a file the grant may read) is never read through the link, a root the
// grant no longer holds stops the next chunk, and a file changed in place is read as it
// is now.
TEST_F(RemoteDownload, ChunksComeOnlyFromTheFileTheBeginAnnounced) {
  const std::string source = download_pattern(3 * kChunk, 'a');
  spit(root / "src.bin", source);
  spit(root / "other.bin", download_pattern(3 * kChunk, 'q'));

  const std::string id = begin(root / "src.bin");
  auto first = chunk(id, 0);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(*first, source.substr(0, kChunk));

  // Rewritten in place: still the announced file.
  const std::string rewritten = download_pattern(3 * kChunk, 'z');
  spit(root / "src.bin", rewritten);
  auto second = chunk(id, kChunk);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, rewritten.substr(kChunk, kChunk));

  // Swapped for a link to another file under the root.
  stdfs::rename(root / "src.bin", root / "moved.bin");
  stdfs::create_symlink(root / "other.bin", root / "src.bin");
  auto linked = chunk(id, kChunk);
  ASSERT_FALSE(linked) << "read through the link";
  EXPECT_EQ(linked.error().message, "source file has changed since the download began");
  // Put back, it is the announced file again.
  stdfs::remove(root / "src.bin");
  stdfs::rename(root / "moved.bin", root / "src.bin");
  auto back = chunk(id, 2 * kChunk);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, rewritten.substr(2 * kChunk, kChunk));

  // A root the grant no longer holds, or a grant without the read scope or expired.
  const auto roots = grant.file_roots;
  grant.file_roots = {dir("elsewhere")};
  auto outside = chunk(id, 0);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "path is outside the authorized directories");
  grant.file_roots = roots;
  grant.expires_ms = job_store::unix_time_ms() - 1;
  auto expired = chunk(id, 0);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "file operation is not authorized");
  grant.expires_ms = job_store::unix_time_ms() + 600'000;
  grant.scopes = {job_store::Scope::FilesWrite};
  auto unscoped = chunk(id, 0);
  ASSERT_FALSE(unscoped);
  EXPECT_EQ(unscoped.error().message, "file operation is not authorized");
  grant.scopes = {job_store::Scope::FilesRead};

  // Removed: the name leads nowhere.
  stdfs::rename(root / "src.bin", root / "gone.bin");
  auto missing = chunk(id, 0);
  EXPECT_FALSE(missing);
  stdfs::rename(root / "gone.bin", root / "src.bin");
  auto again = chunk(id, 0);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, rewritten.substr(0, kChunk));
}

// A begin of a source swapped since its first begin announces the new file: the first
// transfer's chunks would fail forever.
TEST_F(RemoteDownload, ASwappedSourceIsAnnouncedAfreshByTheNextBegin) {
  spit(root / "src.bin", download_pattern(kChunk + 3, 'a'));
  const std::string id = begin(root / "src.bin");
  EXPECT_EQ(begin(root / "src.bin"), id);
  const std::string replacement = download_pattern(kChunk + 9, 'k');
  spit(root / "new.bin", replacement);
  stdfs::rename(root / "new.bin", root / "src.bin");
  ASSERT_FALSE(chunk(id, 0));
  const std::string fresh = begin(root / "src.bin");
  EXPECT_NE(fresh, id);
  auto read = chunk(fresh, kChunk);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, replacement.substr(kChunk));
}

// A kept file whose directory, or a parent of it, leaves the root after the first
// chunk gives no more bytes, and a new begin of its old path is judged afresh rather
// than answered from the table.
TEST_F(RemoteDownload, AFileMovedOutOfTheRootGivesNoMoreBytes) {
  struct Case {
    const char* name;
    stdfs::path made;   // the file lies in made/ below the root
    stdfs::path moved;  // what is moved out of the root
  } cases[] = {
      {"the directory", "docs", "docs"},
      {"a parent", "a/docs", "a"},
  };
  const stdfs::path outside = dir("private");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::create_directories(root / c.made);
    const stdfs::path file = root / c.made / "src.bin";
    spit(file, download_pattern(3 * kChunk, 'a'));
    const std::string id = begin(file);
    ASSERT_TRUE(chunk(id, 0));
    stdfs::rename(root / c.moved, outside / c.moved.filename());
    auto next = chunk(id, kChunk);
    ASSERT_FALSE(next) << next->size() << " bytes read from outside the root";
    EXPECT_EQ(next.error().message, job_store::kOutsideRoots);
    EXPECT_FALSE(call("files.download.begin", {{"path", file.string()}}));
    stdfs::remove_all(outside / c.moved.filename());
  }
}

// A whole-file hash (a begin of a file not hashed before, a prefix check) takes seconds
// for a large file; a chunk of another download meanwhile goes on: it never waits for
// another download's work.
TEST_F(RemoteDownload, AChunkDoesNotWaitForAnotherDownloadsHash) {
  const std::string small = download_pattern(2 * kChunk, 'c');
  spit(root / "small.bin", small);
  // Sparse: reading them costs nothing but their hash.
  for (const char* name : {"big.bin", "fresh.bin"}) {
    std::ofstream(root / name, std::ios::binary).flush();
    stdfs::resize_file(root / name, std::uintmax_t{1} << 30);
  }
  const std::string id = begin(root / "small.bin");
  const std::string big = begin(root / "big.bin");
  struct Case {
    const char* name;
    std::string method;
    json params;
  } cases[] = {
      {"a begin", "files.download.begin", {{"path", (root / "fresh.bin").string()}}},
      {"a prefix check",
       "files.download.prefix",
       {{"transfer_id", big}, {"length", std::uint64_t{1} << 30}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto hashing = std::async(std::launch::async, [&] { return call(c.method, c.params); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the hash has begun
    int answered = 0;
    for (; answered < 5; ++answered) {
      auto read = chunk(id, (answered % 2) * kChunk);
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, small.substr((answered % 2) * kChunk, kChunk));
      if (hashing.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
    }
    EXPECT_EQ(answered, 5) << "the chunks waited for the hash";
    auto hashed = hashing.get();
    ASSERT_TRUE(hashed) << hashed.error().message;
  }
}

// A chunk is read into the storage its caller gives, whose capacity it keeps: a
// connection's chunks take no new buffer each.
TEST_F(RemoteDownload, AChunkIsReadIntoTheStorageGiven) {
  const std::string source = download_pattern(kChunk + 5, 'd');
  spit(root / "src.bin", source);
  const std::string id = begin(root / "src.bin");
  std::vector<std::uint8_t> storage;
  storage.reserve(kChunk);
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{kChunk}, std::uint64_t{0}}) {
    const std::uint8_t* where = storage.data();
    auto r = remote->call(grant, "files.download.chunk", {{"transfer_id", id}, {"offset", offset}},
                          {}, &storage);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(std::string(r->raw.begin(), r->raw.end()), source.substr(offset, kChunk));
    EXPECT_EQ(r->raw.data(), where) << "read into new storage at " << offset;
    storage = std::move(r->raw);
  }
}

class RemoteUpload : public RemoteFilesTest {
 protected:
  job_store::GrantInfo grant = file_grant(root, job_store::Scope::FilesWrite);
  Result<RemoteAnswer> call(const std::string& method, const json& params,
                            std::string_view raw = {}) {
    return remote->call(grant, method, params,
                        std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  }
  Result<RemoteAnswer> begin(const stdfs::path& path, const std::string& content,
                             const std::string& key = "key") {
    return call("files.upload.begin", {{"path", path.string()},
                                       {"request_key", key},
                                       {"size", content.size()},
                                       {"sha256", jvq_common::sha256_hex(content)},
                                       {"overwrite", false}});
  }
  // Sends `content` from `from` to `to` in whole chunks.
  void send(const std::string& id, const std::string& content, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at < to; at += kChunk) {
      auto r = call("files.upload.chunk", {{"transfer_id", id}, {"offset", at}},
                    std::string_view(content).substr(at, std::min(kChunk, to - at)));
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->result["transferred"], std::min(at + kChunk, to));
    }
  }
};

// An upload's chunks are answered once written: its record stays as the begin saved it
// until the finish. A begin after the host agent started again reports what the partial
// file holds, and the finish checks the digest of what arrived.
TEST_F(RemoteUpload, ChunksAreAnsweredOnceWrittenAndAResumeReportsWhatTheFileHolds) {
  const std::string content = download_pattern(3 * kChunk + 5, 'u');
  auto begun = begin(root / "up.bin", content);
  ASSERT_TRUE(begun) << begun.error().message;
  const std::string id = begun->result["transfer"]["id"];
  const stdfs::path record = home / "transfers" / (id + ".json");
  send(id, content, 0, 2 * kChunk);
  EXPECT_EQ(json::parse(slurp(record))["info"]["transferred"], 0)
      << "the record was saved again for a chunk";
  EXPECT_FALSE(stdfs::exists(root / "up.bin"));

  // The host agent again: the begin finds the partial file's length and its hash.
  remote = std::make_unique<RemoteAutomation>(*host);
  auto resumed = begin(root / "up.bin", content);
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ(resumed->result["transfer"]["id"], id);
  EXPECT_EQ(resumed->result["transfer"]["transferred"], 2 * kChunk);
  EXPECT_EQ(resumed->result["prefix_sha256"],
            jvq_common::sha256_hex(content.substr(0, 2 * kChunk)));
  send(id, content, 2 * kChunk, content.size());
  auto done = call("files.upload.finish", {{"transfer_id", id}});
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->result["status"], "succeeded");
  EXPECT_EQ(slurp(root / "up.bin"), content);
  EXPECT_EQ(json::parse(slurp(record))["info"]["status"], "succeeded");

  // Bytes other than the announced ones arrive whole but never reach the destination.
  const std::string announced = download_pattern(kChunk + 1, 'a');
  auto other = begin(root / "other.bin", announced, "other");
  ASSERT_TRUE(other) << other.error().message;
  const std::string other_id = other->result["transfer"]["id"];
  send(other_id, download_pattern(kChunk + 1, 'b'), 0, kChunk + 1);
  auto refused = call("files.upload.finish", {{"transfer_id", other_id}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "file length or SHA-256 does not match; destination was not replaced");
  EXPECT_FALSE(stdfs::exists(root / "other.bin"));
}

// Finished downloads leave the table; running ones are held up to its cap, the one used
// longest ago leaving first, and an abandoned one leaves after the idle time.

TEST(DownloadTableBounds, FinishedLeaveRunningAreCappedAbandonedExpire) {
  quillon_testing::TempDir tmp;
  const stdfs::path root = stdfs::canonical(tmp.path());
  const job_store::GrantInfo grant = file_grant(root);
  auto now = std::chrono::steady_clock::time_point{};
  DownloadTable table([&] { return now; });
  spit(root / "f", "data");
  const std::string sha = jvq_common::sha256_hex("data");

  // The same file under ever new spellings: each begin and finish leaves nothing behind.
  std::string spelling = (root / "f").string();
  for (int i = 0; i < 2000; ++i) {
    auto t = table.begin(grant, i % 2 ? spelling : (root / "." / "f").string());
    ASSERT_TRUE(t) << t.error().message;
    ASSERT_TRUE(table.finish(grant, t->id, sha));
    ASSERT_EQ(table.size(), 0u);
  }

  // Running downloads beyond the cap: the first begun goes; no more files stay open than
  // the open bound.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < DownloadTable::kMaxDownloads + 5; ++i) {
    const stdfs::path p = root / ("f" + std::to_string(i));
    spit(p, "x");
    auto t = table.begin(grant, p.string());
    ASSERT_TRUE(t) << t.error().message;
    ids.push_back(t->id);
  }
  EXPECT_EQ(table.size(), DownloadTable::kMaxDownloads);
  EXPECT_LE(table.open_files(), DownloadTable::kMaxOpen);
  EXPECT_FALSE(table.has(grant, ids[0]));
  EXPECT_FALSE(table.has(grant, ids[4]));
  EXPECT_TRUE(table.has(grant, ids[5]));
  std::uint8_t byte = 0;
  EXPECT_TRUE(table.read(grant, ids[5], 0, {&byte, 1}));

  // Idle for the idle time: the next use finds them all gone but the one just read.
  now += DownloadTable::kIdle - std::chrono::minutes(1);
  EXPECT_TRUE(table.read(grant, ids[5], 0, {&byte, 1}));
  now += std::chrono::minutes(2);
  auto t = table.begin(grant, (root / "f").string());
  ASSERT_TRUE(t);
  EXPECT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.has(grant, ids[5]));
  EXPECT_FALSE(table.has(grant, ids[6]));
}

// A begin of a file unchanged since the last one takes the digest known; a file whose
// content changed is hashed again, even with its old length and modification time put back.
TEST(DownloadTableDigests, AnUnchangedFileIsNotHashedAgain) {
  quillon_testing::TempDir tmp;
  const stdfs::path root = stdfs::canonical(tmp.path());
  const job_store::GrantInfo grant = file_grant(root);
  DownloadTable table;
  const stdfs::path f = root / "f";
  spit(f, "first content");
  auto fetch = [&](const std::string& want) {
    auto t = table.begin(grant, f.string());
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->sha256, jvq_common::sha256_hex(want));
    EXPECT_EQ(t->total_bytes, want.size());
    ASSERT_TRUE(table.finish(grant, t->id, t->sha256));
  };
  fetch("first content");
  fetch("first content");
  EXPECT_EQ(table.files_hashed(), 1u);

  struct ::stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  spit(f, "other content");  // the same length
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  fetch("other content");
  EXPECT_EQ(table.files_hashed(), 2u);
}

}  // namespace
}  // namespace automation_host::testing

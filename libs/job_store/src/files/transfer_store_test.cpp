/*
 * Exercises resumable uploads against real temporary directories: a begin records the request and
 * makes a hidden partial file beside the destination, chunks extend that file in order, and a
 * finish checks length and SHA-256 before moving it into place. Each test builds a Store, which
 * bundles a scratch directory, an open transfer store and a grant for its root. Tests then disturb
 * the disk between calls by unlinking, truncating, renaming or linking files, and check what the
 * next call reports. The parameterised tests run once for each chunk durability mode. The
 * remaining tests cover reopening, the record limit, the request fingerprint and expiry.
 */
#include "job_store/transfer_store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "files/test_support.hpp"
#include "jvq_common/base/digest.hpp"
#include "testing/testing.hpp"

namespace {

namespace stdfs = std::filesystem;
using job_store::GrantInfo;
using job_store::Transfer;
using automation_files_testing::Files;
using automation_files_testing::grant_for;
using automation_files_testing::bytes;
using automation_files_testing::slurp;

using quillon_testing::err;
// Reduces a result to one integer so a test can compare it with an errno constant. Success gives
// 0, and an error that carries no int detail gives -1, so neither can be mistaken for ENOENT,
// EEXIST or ELOOP.
int errno_of(const auto& r) {
  if (r) return 0;
  const int* e = r.error().template detail_as<int>();
  return e ? *e : -1;
}

// Member order matters here: store_dir and grant are initialised from base and root, which the
// Files base class has already set up, and the store is opened in the constructor body once
// store_dir has its value.
struct Store : Files {
  stdfs::path store_dir = base / "store";
  std::shared_ptr<job_store::TransferStore> store;
  GrantInfo grant = grant_for({root});
  explicit Store(job_store::ChunkDurability durability = job_store::ChunkDurability::EachChunk) {
    auto s = job_store::open_transfer_store(store_dir, durability);
    EXPECT_TRUE(s) << s.error().message;
    store = *s;
  }

  // Declares an upload of content without sending any of it: only the size and the hash go to the
  // store. Calling it again with the same arguments is therefore how tests resume a transfer or
  // ask for its state.
  [[nodiscard]] jvq_common::Result<nlohmann::json> begin(std::string_view key,
                                                         const stdfs::path& dest,
                                                         std::string_view content,
                                                         bool overwrite = false) {
    return job_store::begin_upload(*store, grant, key, dest, content.size(),
                                    jvq_common::sha256_hex(content), overwrite);
  }
  // Dereferences the parsed transfer without a check, so a caller must first know that the begin
  // succeeded. The begin's reply also holds prefix_sha256 beside the transfer, which tests read
  // directly from the JSON.
  static Transfer transfer(const nlohmann::json& begun) {
    return *job_store::transfer_from_json(begun["transfer"]);
  }
  // Rebuilds the partial file's name from the transfer's path, which is the resolved destination:
  // for an upload through a link, the partial file lies beside the link's target. The result is
  // only a name, so it goes stale once a test moves the directory.
  stdfs::path partial(const Transfer& t) const {
    return stdfs::path(t.path).parent_path() / (".quillon-upload-" + t.id);
  }
};

// The rules every store keeps, whether it syncs each chunk or at the finish.
class TransferStoreModes : public ::testing::TestWithParam<job_store::ChunkDurability> {};

TEST_P(TransferStoreModes, ResumesTheSameTransferAndReportsWhatItHolds) {
  Store s(GetParam());
  const std::string content = "hello, world";
  auto first = s.begin("key", s.root / "a.txt", content);
  ASSERT_TRUE(first) << first.error().message;
  Transfer t = Store::transfer(*first);
  EXPECT_EQ(t.status, "running");
  EXPECT_EQ(t.path, (s.root / "a.txt").string());
  // No byte is held yet, so the prefix hash is that of empty input. A client compares this hash
  // with its own first bytes to decide whether it may resume.
  EXPECT_EQ((*first)["prefix_sha256"], jvq_common::sha256_hex(""));
  EXPECT_EQ(::access(s.partial(t).c_str(), F_OK), 0);

  auto after = job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("hello"));
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->transferred, 5u);
  auto again = s.begin("key", s.root / "a.txt", content);
  ASSERT_TRUE(again);
  // The same key, destination and content lead back to the existing id, and the reply now covers
  // the 5 bytes held, so the client can go on at offset 5.
  EXPECT_EQ(Store::transfer(*again).id, t.id);
  EXPECT_EQ(Store::transfer(*again).transferred, 5u);
  EXPECT_EQ((*again)["prefix_sha256"], jvq_common::sha256_hex("hello"));

  // Another grant with the same key starts a transfer of its own.
  GrantInfo other = grant_for({s.root}, "99999999-2222-4333-8444-555555555555");
  auto theirs = job_store::begin_upload(*s.store, other, "key", s.root / "b.txt", 1,
                                         jvq_common::sha256_hex("x"), false);
  ASSERT_TRUE(theirs);
  EXPECT_NE(Store::transfer(*theirs).id, t.id);
  // The id exists and offset 5 would be right for its owner, but another grant gets the same
  // answer as for an id that does not exist.
  EXPECT_EQ(err(job_store::write_upload_chunk(*s.store, other, t.id, 5, bytes(", wo"))),
            "transfer not found");

  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 5, bytes(", world")));
  EXPECT_EQ(::access((s.root / "a.txt").c_str(), F_OK), -1);  // nothing before the finish
  auto done = job_store::finish_upload(*s.store, s.grant, t.id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->status, "succeeded");
  EXPECT_EQ(slurp(s.root / "a.txt"), content);
  // The finish leaves no partial file behind; the bytes are now found only under the destination's
  // name.
  EXPECT_NE(::access(s.partial(t).c_str(), F_OK), 0);

  // The record: compact, members in their order.
  std::string record = slurp(s.store_dir / (t.id + ".json"));
  // Compares raw text instead of parsed JSON, because parsing would hide a change in member order
  // or added whitespace.
  EXPECT_TRUE(record.starts_with(R"({"owner":")" + s.grant.id + R"(","key":"key","fingerprint":")"))
      << record;
  EXPECT_NE(record.find(R"(","info":{"id":")" + t.id +
                        R"(","kind":"upload","status":"succeeded","path":")"),
            std::string::npos);
  EXPECT_TRUE(
      record.ends_with(R"(,"temporary":".quillon-upload-)" + t.id + R"(","overwrite":false})"))
      << record;

  // Done is done: a finish returns it, a begin returns it while the file is unchanged.
  EXPECT_EQ(*job_store::finish_upload(*s.store, s.grant, t.id), *done);
  auto repeat = s.begin("key", s.root / "a.txt", content);
  ASSERT_TRUE(repeat);
  EXPECT_EQ(Store::transfer(*repeat).status, "succeeded");
  EXPECT_EQ((*repeat)["prefix_sha256"], jvq_common::sha256_hex(content));
  // The new text is 12 bytes long, just like "hello, world", so the destination's length alone
  // cannot reveal the change.
  std::ofstream(s.root / "a.txt") << "altered!!!!!";
  EXPECT_EQ(err(s.begin("key", s.root / "a.txt", content)),
            "previous upload destination has changed; use a new request key");
}

// Pins which requests count as the same transfer and which error each bad one gets. The begin for
// "k" must come first, since the conflicting cases are judged against its record.
TEST(TransferStore, RequestEdgeCases) {
  Store s;
  const std::string content = "abc";
  auto begun = s.begin("k", s.root / "a", content);
  ASSERT_TRUE(begun);
  const std::string sha = jvq_common::sha256_hex(content);
  std::string upper = sha;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Cases under "k" vary one property of the recorded request at a time. The path cases use the
  // unused key "n", so their error comes from the path and not from a key conflict. The hash cases
  // split length from alphabet: substr(1) leaves 63 hex digits, while "g" plus those 63 has the
  // right length but a character outside hex.
  struct Case {
    std::string key;
    stdfs::path dest;
    std::uint64_t size;
    std::string sha;
    bool overwrite;
    std::string error;  // empty: the same transfer
  } cases[] = {
      {"k", s.root / "a", 3, upper, false, ""},
      {"k", s.root / "a", 3, sha, true, "request key belongs to a different transfer"},
      {"k", s.root / "a", 4, sha, false, "request key belongs to a different transfer"},
      {"k", s.root / "a", 3, jvq_common::sha256_hex("x"), false,
       "request key belongs to a different transfer"},
      {"k", s.root / "b", 3, sha, false, "request key belongs to a different transfer"},
      {"", s.root / "a", 3, sha, false, "request key and SHA-256 are required"},
      {std::string(129, 'k'), s.root / "a", 3, sha, false, "request key and SHA-256 are required"},
      {"k", s.root / "a", 3, sha.substr(1), false, "request key and SHA-256 are required"},
      {"k", s.root / "a", 3, "g" + sha.substr(1), false, "request key and SHA-256 are required"},
      {"n", s.base / "elsewhere", 3, sha, false, "path is outside the authorized directories"},
      {"n", s.root / ".." / "a", 3, sha, false, "path must be absolute without parent traversal"},
  };
  for (const auto& c : cases) {
    auto r = job_store::begin_upload(*s.store, s.grant, c.key, c.dest, c.size, c.sha, c.overwrite);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      // The upper-case hash reaches this branch: hash digits are compared without regard to case,
      // so a client that prints them differently still resumes its own transfer.
      EXPECT_EQ(Store::transfer(*r).id, Store::transfer(*begun).id);
    } else {
      EXPECT_EQ(err(r), c.error) << c.key << " " << c.dest;
    }
  }
  std::string id = Store::transfer(*begun).id;
  std::string upper_id = id;
  for (auto& c : upper_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An id gets no such leniency: upper-case letters in it make it invalid, and it is refused
  // before any lookup could report a missing transfer.
  EXPECT_EQ(err(job_store::finish_upload(*s.store, s.grant, upper_id)), "invalid transfer ID");
  EXPECT_FALSE(job_store::finish_upload(*s.store, s.grant, "not-a-uuid"));
  GrantInfo expired = s.grant;
  // Only the expiry differs from the grant that began the upload, so the refusal below shows that
  // a finish checks the grant again instead of relying on the begin.
  expired.expires_ms = 1;
  EXPECT_EQ(err(job_store::finish_upload(*s.store, expired, id)),
            "file operation is not authorized");
}

// Walks a 10-byte upload through good and bad chunks, then through damage to its partial file. The
// steps build on each other: each starts from the file length the step before it left.
TEST_P(TransferStoreModes, ChunkRules) {
  Store s(GetParam());
  auto begun = s.begin("k", s.root / "f", "0123456789");
  ASSERT_TRUE(begun);
  Transfer t = Store::transfer(*begun);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("01234")));
  // One byte over the limit. It would also run past the 10 expected bytes, so the error expected
  // in the table shows that the chunk limit is tested before the source size.
  std::string big(job_store::kMaxTransferChunk + 1, 'x');
  // All cases run with 5 of 10 bytes held. Offset 1 with 3 bytes ends at 4, inside what is held,
  // so it is compared. Offset 3 with 4 bytes ends at 7 and straddles the progress, which is
  // refused even though its first bytes match. Offset 7 would leave a gap. Offset 5 with 6 bytes
  // ends at 11, past the source size. The largest offset plus 2 would wrap round to 1, so overflow
  // has its own error.
  struct Case {
    std::uint64_t offset;
    std::string data;
    std::string error;  // empty: accepted
  } cases[] = {
      {1, "123", ""},    // wholly inside what is held: compared, not written
      {0, "01234", ""},  // ending exactly at the progress is still a repeat
      {1, "xyz", "repeated chunk content does not match"},
      {3, "3456", "chunk offset does not match receiver progress"},
      {7, "7", "chunk offset does not match receiver progress"},
      {5, "56789X", "chunk exceeds the expected source size"},
      {~std::uint64_t{0}, "ab", "file offset overflow"},
      {5, big, "file chunk is too large"},
  };
  for (const auto& c : cases) {
    auto r = job_store::write_upload_chunk(*s.store, s.grant, t.id, c.offset, bytes(c.data));
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      // An accepted repeat leaves the progress at 5, and a refused chunk must too, so the cases do
      // not affect one another and can be reordered.
      EXPECT_EQ(r->transferred, 5u);
    } else {
      EXPECT_EQ(err(r), c.error) << c.offset;
    }
  }
  // A partial file with a second name could be written through that name: refused.
  ASSERT_EQ(::link(s.partial(t).c_str(), (s.base / "second-name").c_str()), 0);
  EXPECT_EQ(err(job_store::write_upload_chunk(*s.store, s.grant, t.id, 5, bytes("5"))),
            "partial file is not a regular file with one link");
  // The link count is back to one, so the upload can continue; the refusal did not spoil the
  // transfer.
  ASSERT_EQ(::unlink((s.base / "second-name").c_str()), 0);
  // An empty chunk at the progress offset only refreshes the record.
  auto empty = job_store::write_upload_chunk(*s.store, s.grant, t.id, 5, {});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->transferred, 5u);
  // Only 5 of the 10 bytes are there. The failed finish keeps both the partial file and the
  // record, as the following begin relies on them.
  EXPECT_EQ(err(job_store::finish_upload(*s.store, s.grant, t.id)),
            "file length or SHA-256 does not match; destination was not replaced");

  // The partial file's real length is the progress, whatever changed it.
  ASSERT_EQ(::truncate(s.partial(t).c_str(), 2), 0);
  // The file was cut from 5 bytes to 2, so the begin reports 2 and hashes "01". A client that
  // trusted its own count of 5 would leave a hole.
  auto shrunk = s.begin("k", s.root / "f", "0123456789");
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(Store::transfer(*shrunk).transferred, 2u);
  EXPECT_EQ((*shrunk)["prefix_sha256"], jvq_common::sha256_hex("01"));
  // Growing the file by truncate pads it with zero bytes up to 11, one more than the source has.
  // No further chunk could repair that, so the chunk and the begin are both refused.
  ASSERT_EQ(::truncate(s.partial(t).c_str(), 11), 0);
  EXPECT_EQ(err(job_store::write_upload_chunk(*s.store, s.grant, t.id, 11, {})),
            "partial file exceeds expected size");
  EXPECT_EQ(err(s.begin("k", s.root / "f", "0123456789")), "partial file exceeds expected size");
  // Deleted: only a new key starts over.
  ASSERT_EQ(::unlink(s.partial(t).c_str()), 0);
  // Bytes had been counted, so a missing partial file means lost data. The chunk, the finish and
  // the begin each report ENOENT instead of silently starting from zero.
  EXPECT_EQ(errno_of(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, {})), ENOENT);
  EXPECT_EQ(errno_of(job_store::finish_upload(*s.store, s.grant, t.id)), ENOENT);
  EXPECT_EQ(errno_of(s.begin("k", s.root / "f", "0123456789")), ENOENT);
  // A link swapped in for the partial file is never followed.
  stdfs::create_symlink(s.base / "victim", s.partial(t));
  // ELOOP is what open gives when it is told not to follow a link and the last path component is
  // one.
  EXPECT_EQ(errno_of(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("0"))),
            ELOOP);
  // The link's target did not exist beforehand, so its absence now proves that no open went
  // through the link and created it.
  EXPECT_FALSE(stdfs::exists(s.base / "victim"));
}

// Covers what may stand at the destination: nothing, a file, a directory, a dangling link, a link
// to a file, and a file that appears while the upload is running.
TEST(TransferStore, EmptyFileAndDestinations) {
  Store s;
  auto empty = s.begin("e", s.root / "empty", "");
  ASSERT_TRUE(empty);
  // No chunk is sent: the partial file made by the begin already has the expected length 0 and the
  // hash of empty input, so the finish accepts it at once.
  auto done = job_store::finish_upload(*s.store, s.grant, Store::transfer(*empty).id);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_TRUE(stdfs::is_regular_file(s.root / "empty"));
  EXPECT_EQ(stdfs::file_size(s.root / "empty"), 0u);

  std::ofstream(s.root / "exists") << "old";
  EXPECT_EQ(err(s.begin("x", s.root / "exists", "new")),
            "destination exists or is not a regular file");
  stdfs::create_directories(s.root / "dir");
  // Overwrite is allowed here and the directory is still refused: the flag permits replacing a
  // regular file, nothing else. The dangling link below is refused for the same reason, as it
  // leads to no regular file.
  EXPECT_EQ(err(s.begin("d", s.root / "dir", "new", true)),
            "destination exists or is not a regular file");
  stdfs::create_symlink(s.root / "gone", s.root / "dangling");
  EXPECT_EQ(err(s.begin("l", s.root / "dangling", "new", true)),
            "destination exists or is not a regular file");
  // The parent directory is not created on demand; the begin passes on the ENOENT met while
  // looking for it.
  EXPECT_EQ(errno_of(s.begin("m", s.root / "missing" / "f", "new")), ENOENT);

  // Overwrite through a link: the link's target is the destination and is replaced.
  stdfs::create_symlink(s.root / "exists", s.root / "link");
  auto over = s.begin("o", s.root / "link", "new", true);
  ASSERT_TRUE(over) << over.error().message;
  Transfer t = Store::transfer(*over);
  // The link is resolved at the begin and the record keeps the target's path. Moving the partial
  // file onto the link's own name would have replaced the link and left the old content in
  // "exists".
  EXPECT_EQ(t.path, (s.root / "exists").string());
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("new")));
  ASSERT_TRUE(job_store::finish_upload(*s.store, s.grant, t.id));
  EXPECT_EQ(slurp(s.root / "exists"), "new");
  EXPECT_TRUE(stdfs::is_symlink(s.root / "link"));

  // Without overwrite, a file created before the finish keeps its place.
  auto racing = s.begin("r", s.root / "race", "abc");
  ASSERT_TRUE(racing);
  Transfer rt = Store::transfer(*racing);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, rt.id, 0, bytes("abc")));
  std::ofstream(s.root / "race") << "theirs";
  // The destination was free at the begin, so the conflict can only be noticed when the file is
  // moved into place. That move has to fail on an existing name, since a plain rename would
  // overwrite the other file.
  EXPECT_EQ(errno_of(job_store::finish_upload(*s.store, s.grant, rt.id)), EEXIST);
  EXPECT_EQ(slurp(s.root / "race"), "theirs");
  // The failed finish leaves the transfer running. A begin with the same key still resumes it
  // although the destination now exists, whereas a new key would be refused.
  EXPECT_EQ(Store::transfer(*s.begin("r", s.root / "race", "abc")).status, "running");
}

TEST(TransferStore, CompletesATransferWhoseFileArrivedBeforeItsRecord) {
  Store s;
  auto begun = s.begin("k", s.root / "f", "data");
  ASSERT_TRUE(begun);
  Transfer t = Store::transfer(*begun);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("data")));
  // As if the process died right after moving the partial file into place.
  stdfs::rename(s.partial(t), s.root / "f");
  // The record still says running, as no finish was called. With the partial file gone and the
  // destination holding the expected content, the begin settles the record as succeeded; otherwise
  // the client would be stuck with a finished file and a transfer that cannot go on.
  auto again = s.begin("k", s.root / "f", "data");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(Store::transfer(*again).status, "succeeded");
  EXPECT_EQ(Store::transfer(*again).transferred, 4u);
}

TEST(TransferStore, ARetriedBeginRecreatesAPartialFileOnlyWhileNoByteIsCounted) {
  Store s;
  auto begun = s.begin("k", s.root / "f", "data");
  ASSERT_TRUE(begun);
  Transfer t = Store::transfer(*begun);
  // As if the begin had stopped between saving the record and creating the file.
  ASSERT_EQ(::unlink(s.partial(t).c_str()), 0);
  // The record exists and counts no byte, so nothing can have been lost and an empty partial file
  // may be made again under the same id.
  auto again = s.begin("k", s.root / "f", "data");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(Store::transfer(*again).id, t.id);
  EXPECT_EQ((*again)["prefix_sha256"], jvq_common::sha256_hex(""));
  EXPECT_EQ(stdfs::file_size(s.partial(t)), 0u);
  // Counts files by prefix to catch a retry that makes a second partial file under another name,
  // which checking the expected name alone would miss.
  std::size_t partials = 0;
  for (auto& e : stdfs::directory_iterator(s.root))
    if (e.path().filename().string().starts_with(".quillon-upload-")) ++partials;
  EXPECT_EQ(partials, 1u);

  // From here two bytes are counted. The same unlink now means lost data, so the begin must report
  // ENOENT and must not put an empty file in its place.
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("da")));
  ASSERT_EQ(::unlink(s.partial(t).c_str()), 0);
  EXPECT_EQ(errno_of(s.begin("k", s.root / "f", "data")), ENOENT);
  EXPECT_FALSE(stdfs::exists(s.partial(t)));
}

// Separates the file that the begin created from the names that lead to it, by swapping the
// directory and then the partial file itself under a running upload.
TEST_P(TransferStoreModes, ChunksGoOnlyIntoThePartialFileTheBeginCreated) {
  Store s(GetParam());
  stdfs::create_directories(s.root / "dir");
  stdfs::create_directories(s.outside);
  auto begun = s.begin("k", s.root / "dir" / "f", "012345");
  ASSERT_TRUE(begun);
  Transfer t = Store::transfer(*begun);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("01")));

  // The directory moved and a link to a place outside the root put in its name: the
  // chunks stay in the file the begin made, and nothing is written through the link.
  stdfs::rename(s.root / "dir", s.root / "moved");
  stdfs::create_directory_symlink(s.outside, s.root / "dir");
  // The recorded path now leads through the link to the outside directory. The chunk succeeds
  // because it reaches the original directory, which was renamed but is still below the root.
  auto on = job_store::write_upload_chunk(*s.store, s.grant, t.id, 2, bytes("23"));
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(on->transferred, 4u);
  EXPECT_EQ(slurp(s.root / "moved" / (".quillon-upload-" + t.id)), "0123");
  EXPECT_TRUE(stdfs::is_empty(s.outside));
  // A root taken from the grant stops the next chunk at once.
  GrantInfo narrowed = grant_for({s.base / "elsewhere"});
  // This grant and the first one both use the default id of grant_for, so the transfer is found
  // and the changed list of roots is the reason for the refusal.
  EXPECT_EQ(err(job_store::write_upload_chunk(*s.store, narrowed, t.id, 4, bytes("4"))),
            "path is outside the authorized directories");
  // The finish authorises the path again and does not follow the link out.
  EXPECT_EQ(err(job_store::finish_upload(*s.store, s.grant, t.id)),
            "path is outside the authorized directories");
  EXPECT_TRUE(stdfs::is_empty(s.outside));
  // The refused finish put nothing in the moved directory either, so the upload is stopped without
  // a half-done result in one place or the other.
  EXPECT_FALSE(stdfs::exists(s.root / "moved" / "f"));

  // A partial file moved away is no longer the transfer's: its new name is never written.
  auto second = s.begin("k2", s.root / "g", "abcd");
  ASSERT_TRUE(second);
  Transfer u = Store::transfer(*second);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, u.id, 0, bytes("ab")));
  stdfs::rename(s.partial(u), s.root / "taken");
  // The moved file may still be open in the store, yet its old name must lead to it before a chunk
  // is written. Otherwise bytes would land in a file that someone has since taken for their own
  // use.
  EXPECT_EQ(errno_of(job_store::write_upload_chunk(*s.store, s.grant, u.id, 2, bytes("cd"))),
            ENOENT);
  EXPECT_EQ(slurp(s.root / "taken"), "ab");
  // Put back, it is the transfer's file again.
  stdfs::rename(s.root / "taken", s.partial(u));
  // Progress comes from the file, which still holds "ab", so the upload goes on at offset 2 as if
  // nothing had happened.
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, u.id, 2, bytes("cd")));
  ASSERT_TRUE(job_store::finish_upload(*s.store, s.grant, u.id));
  EXPECT_EQ(slurp(s.root / "g"), "abcd");
}

// A kept upload whose directory leaves the root, or whose parent does, between two
// chunks: the next chunk is refused and writes nothing, though the kept directory
// handle still reaches the partial file.
TEST_P(TransferStoreModes, AKeptUploadStopsWhenItsDirectoryLeavesTheRoot) {
  // The second case moves "a" while the upload lives in "a/docs". The upload's own directory keeps
  // its name and its parent, so a check that looked only one level up would miss the move.
  struct Case {
    const char* name;
    stdfs::path made;    // below the root: the upload's directory is made/docs
    stdfs::path moved;   // below the root: what is moved out
  } cases[] = {
      {"the directory", "docs", "docs"},
      {"a parent", "a/docs", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Store s(GetParam());
    const stdfs::path dir = s.root / c.made;
    stdfs::create_directories(dir);
    stdfs::create_directories(s.outside);
    auto begun = s.begin("k", dir / "f", "012345");
    ASSERT_TRUE(begun) << begun.error().message;
    Transfer t = Store::transfer(*begun);
    ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("01")));
    stdfs::rename(s.root / c.moved, s.outside / c.moved.filename());
    // Finds the partial file at its new place. For the parent case, dir relative to root is
    // "a/docs", which gives outside/a/docs plus the file name.
    const stdfs::path partial =
        s.outside / stdfs::relative(dir, s.root) / (".quillon-upload-" + t.id);
    // Guards the last check: the file must really have moved along, so that reading "01" there
    // proves the refused chunk wrote nothing.
    ASSERT_TRUE(stdfs::exists(partial));
    EXPECT_EQ(err(job_store::write_upload_chunk(*s.store, s.grant, t.id, 2, bytes("23"))),
              "path is outside the authorized directories");
    EXPECT_EQ(slurp(partial), "01");
  }
}

INSTANTIATE_TEST_SUITE_P(Durability, TransferStoreModes,
                         ::testing::Values(job_store::ChunkDurability::EachChunk,
                                           job_store::ChunkDurability::AtFinish),
                         [](const auto& info) {
                           // The returned text becomes part of the test name, where GoogleTest
                           // accepts only letters, digits and underscores.
                           return info.param == job_store::ChunkDurability::EachChunk ? "EachChunk"
                                                                                      : "AtFinish";
                         });

// A begin or finish holds the store's operation lock through its syncs, seconds on a
// disk; a chunk of another upload kept open goes on meanwhile.
TEST(TransferStore, AKeptUploadsChunkDoesNotWaitForTheStoresOtherOperations) {
  Store s(job_store::ChunkDurability::AtFinish);
  auto begun = s.begin("k", s.root / "f", "0123");
  ASSERT_TRUE(begun) << begun.error().message;
  const Transfer t = Store::transfer(*begun);
  // Stands in for a long begin or finish by holding the lock on this thread. The chunk has to run
  // on another thread, or a wait for the lock could not be observed from here.
  std::unique_lock held(s.store->operation_lock());
  auto chunk = std::async(std::launch::async, [&] {
    return job_store::write_upload_chunk(*s.store, s.grant, t.id, 0, bytes("01"));
  });
  // The time limit turns a blocked chunk into a failed check instead of a hanging test.
  const bool answered = chunk.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Must come before chunk.get(): if the chunk does need the lock, get would wait for a task that
  // waits for this thread. The future's destructor would block in the same way on an early return.
  held.unlock();
  EXPECT_TRUE(answered) << "the chunk waited for the operation lock";
  auto written = chunk.get();
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(written->transferred, 2u);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t.id, 2, bytes("23")));
  ASSERT_TRUE(job_store::finish_upload(*s.store, s.grant, t.id));
  EXPECT_EQ(slurp(s.root / "f"), "0123");
}

// Uploads from several threads at once, each begun, chunked (a chunk also repeated) and
// finished while the others run, more of them than the store keeps open: every file
// arrives whole.
TEST_P(TransferStoreModes, UploadsFromSeveralThreadsAtOnce) {
  Store s(GetParam());
  constexpr int kThreads = 12;
  constexpr int kChunks = 6;
  std::vector<std::string> contents(kThreads);
  // Chunk c of file i is 100 copies of one letter, shifted by i + c: file 0 reads a to f and file
  // 1 reads b to g. A chunk written to the wrong file or offset therefore changes the content.
  for (int i = 0; i < kThreads; ++i)
    for (int c = 0; c < kChunks; ++c)
      contents[i] += std::string(100, static_cast<char>('a' + (i + c) % 26));
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed. Errors are collected here because a fatal assertion inside a thread would leave only
  // that thread's lambda.
  std::vector<std::string> errors(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      const std::string name = "f" + std::to_string(i);
      auto begun = s.begin(name, s.root / name, contents[i]);
      if (!begun) return void(errors[i] = begun.error().message);
      const Transfer t = Store::transfer(*begun);
      for (int c = 0; c < kChunks; ++c) {
        const std::string part = contents[i].substr(c * 100, 100);
        // The third chunk is sent twice. The second time it ends exactly at the progress, so it
        // takes the compare path while other uploads are writing.
        for (int repeat = 0; repeat < (c == 2 ? 2 : 1); ++repeat) {
          auto w = job_store::write_upload_chunk(*s.store, s.grant, t.id, c * 100, bytes(part));
          if (!w) return void(errors[i] = w.error().message);
        }
      }
      auto done = job_store::finish_upload(*s.store, s.grant, t.id);
      if (!done) return void(errors[i] = done.error().message);
    });
  }
  for (auto& th : threads) th.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "") << i;
    EXPECT_EQ(slurp(s.root / ("f" + std::to_string(i))), contents[i]) << i;
  }
}

TEST(TransferStore, OpeningRemovesRecordTemporariesOlderThanAMinute) {
  Store s;
  auto begun = s.begin("k", s.root / "f", "x");
  ASSERT_TRUE(begun);
  const std::string id = Store::transfer(*begun).id;
  // An id that has no record in this store, which shows that a leftover temporary is removed
  // whether or not a record of that name exists.
  const std::string other = "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d";
  // Age and name must both qualify. 61 seconds is just past the minute, while 0 is too young. The
  // last three are old enough but are not a lower-case id followed by ".tmp", so they are left
  // alone as files of unknown origin.
  struct Case {
    std::string name;
    int age_s;
    bool removed;
  } cases[] = {
      {id + ".tmp", 600, true},
      {other + ".tmp", 61, true},
      {"1a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d.tmp", 0, false},  // its writer may be at work
      {"0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D.tmp", 600, false},
      {"notes.tmp", 600, false},
      {"." + other + ".tmp", 600, false},
  };
  for (const auto& c : cases) {
    std::ofstream(s.store_dir / c.name) << "{";
    const std::time_t then = std::time(nullptr) - c.age_s;
    // Access and modification time are both set back, in that order, because a new file would
    // otherwise carry the current time and count as young.
    struct timespec times[2] = {{then, 0}, {then, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (s.store_dir / c.name).c_str(), times, 0), 0);
  }
  // The store has to be released first: a directory already in use by an open store cannot be
  // opened again.
  s.store.reset();
  auto reopened = job_store::open_transfer_store(s.store_dir);
  ASSERT_TRUE(reopened) << err(reopened);
  for (const auto& c : cases) EXPECT_EQ(stdfs::exists(s.store_dir / c.name), !c.removed) << c.name;
  s.store = *reopened;
  // Only the temporary beside the record was removed; the record itself survives, so the key still
  // leads to the same id.
  EXPECT_EQ(Store::transfer(*s.begin("k", s.root / "f", "x")).id, id);
}

TEST(TransferStore, LockHistoryCapAndBadRecords) {
  Store s;
  // Opened while the first store is alive in this same process, so the exclusion holds between two
  // stores of one process and not just between processes.
  auto second = job_store::open_transfer_store(s.store_dir);
  EXPECT_EQ(err(second), "transfer store is already in use");
  EXPECT_EQ((stdfs::status(s.store_dir).permissions() & stdfs::perms::all),
            stdfs::perms::owner_all);

  // A name that is all extension is not a record file.
  std::ofstream(s.store_dir / ".json") << "{";
  auto begun = s.begin("k", s.root / "f", "x");
  ASSERT_TRUE(begun) << begun.error().message;
  std::string record = slurp(s.store_dir / (Store::transfer(*begun).id + ".json"));
  // Starts at 1 because the real record already counts: with the copies, the directory holds
  // exactly kMaxTransferRecords records. The file named ".json" must not be counted, or the begin
  // that precedes this would meet it as a broken record.
  for (std::size_t i = 1; i < job_store::kMaxTransferRecords; ++i) {
    std::ofstream(s.store_dir / ("copy" + std::to_string(i) + ".json")) << record;
  }
  EXPECT_EQ(err(s.begin("new", s.root / "g", "x")),
            "transfer history is full; archive completed records first");
  // The matching record is still found with the store full.
  EXPECT_TRUE(s.begin("k", s.root / "f", "x"));
  std::ofstream(s.store_dir / "broken.json") << "{";
  // The same call succeeded just before the broken file was added. Bad records are reported and
  // not skipped, as a skipped one might be the record of the very key being asked for.
  EXPECT_FALSE(s.begin("k", s.root / "f", "x"));
}

// Pins the fingerprint's exact bytes by computing it a second time in Python: SHA-256 over a
// compact JSON array of path, size, lower-case hash and overwrite flag. Any change in escaping or
// spacing would make stored fingerprints stop matching repeated requests.
TEST(TransferStore, FingerprintMatchesPythonJson) {
  if (!quillon_testing::have_program("python3")) GTEST_SKIP() << "python3 missing";
  // The first case has an upper-case hash, which must be lowered before hashing. The second mixes
  // what JSON writers tend to treat differently: non-ASCII text that stays as UTF-8, quotes,
  // backslashes, a tab, control characters, and the largest 64-bit size, which would lose digits
  // as a floating-point number.
  struct Case {
    std::string path;
    std::uint64_t size;
    std::string sha;
    bool overwrite;
  } cases[] = {
      {"/tmp/a", 3, std::string(64, 'A'), false},
      {"/srv/dir with space/\xc3\xa9t\xc3\xa9/\"q\"\\b\t\x01\x1f/", 18446744073709551615u,
       std::string(64, 'f'), true},
  };
  for (const auto& c : cases) {
    auto ours = job_store::upload_fingerprint(c.path, c.size, c.sha, c.overwrite);
    ASSERT_TRUE(ours);
    // The arguments travel as JSON on standard input, so the odd path needs no quoting for a shell
    // or for the Python source.
    nlohmann::json args = {c.path, c.size, c.sha, c.overwrite};
    auto py = quillon_testing::run_command(
        {"python3", "-c",
         "import hashlib,json,sys\n"
         "p,n,h,o=json.loads(sys.stdin.read())\n"
         "t=json.dumps([p,n,h.lower(),o],separators=(',',':'),ensure_ascii=False)\n"
         "print(hashlib.sha256(t.encode()).hexdigest(),end='')\n"},
        std::chrono::seconds(30), args.dump());
    ASSERT_EQ(py.exit_code, 0);
    EXPECT_EQ(*ours, py.out) << c.path;
  }
  // The byte 0xff cannot occur in UTF-8, so such a path has no JSON form and gets an error instead
  // of a fingerprint of altered text.
  EXPECT_EQ(err(job_store::upload_fingerprint("/bad\xff", 1, std::string(64, 'a'), false)),
            "path contains invalid UTF-8 characters");
}

}  // namespace

namespace {

// Splits milliseconds into whole seconds and nanoseconds: 999999999999 becomes 999999999 s and
// 999000000 ns. Links are not followed, so ageing a link changes the link's own time and leaves
// its target untouched.
void set_mtime_ms(const stdfs::path& p, std::uint64_t ms) {
  const struct timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  const struct timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

}  // namespace

// Expiry takes what nobody resumed: a partial file goes before its record, a finished
// transfer's record goes and its file stays, and partial files no record names go only
// once they are old; a recent transfer, or a link named like a partial file, stays.
TEST(TransferStore, ExpiryRemovesOldTransfersAndOldStrayPartials) {
  Store s;
  auto old = s.begin("old", s.root / "old.bin", "0123456789");
  auto fresh = s.begin("fresh", s.root / "fresh.bin", "abc");
  auto done = s.begin("done", s.root / "done.bin", "x");
  ASSERT_TRUE(old && fresh && done);
  const Transfer t_old = Store::transfer(*old), t_fresh = Store::transfer(*fresh),
                 t_done = Store::transfer(*done);
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t_old.id, 0, bytes("0123")));
  ASSERT_TRUE(job_store::write_upload_chunk(*s.store, s.grant, t_done.id, 0, bytes("x")));
  ASSERT_TRUE(job_store::finish_upload(*s.store, s.grant, t_done.id));
  // The store was reopened by a later process (nothing kept open), with two strays beside.
  const std::string stray_old = ".quillon-upload-0b3c4d5e-0000-4000-8000-000000000001";
  const std::string stray_new = ".quillon-upload-0b3c4d5e-0000-4000-8000-000000000002";
  std::ofstream(s.root / stray_old) << "left";
  std::ofstream(s.root / stray_new) << "busy";
  const stdfs::path outside = s.base / "outside";
  std::ofstream(outside) << "not ours";
  // Named just like a partial file and aged below, so only its being a link can keep it from
  // removal.
  const std::string link = ".quillon-upload-0b3c4d5e-0000-4000-8000-000000000003";
  stdfs::create_symlink(outside, s.root / link);

  // Records as last updated: the old and the finished one long ago.
  auto age = [&](const Transfer& t, std::uint64_t updated) {
    auto path = s.store_dir / (t.id + ".json");
    // Edits the record on disk behind the store's back. Parsing into nlohmann::json sorts the
    // members by name, so the rewritten record has another member order and must still be read.
    auto record = nlohmann::json::parse(slurp(path));
    record["info"]["updated_ms"] = updated;
    std::ofstream(path, std::ios::trunc) << record.dump();
  };
  // Milliseconds since the Unix epoch, a moment in 2001. Whatever this test creates counts as
  // recent unless it is aged explicitly.
  const std::uint64_t cutoff = 1'000'000'000'000;
  age(t_old, cutoff - 1);
  age(t_done, cutoff - 1000);
  set_mtime_ms(s.root / stray_old, cutoff - 1);
  set_mtime_ms(s.partial(t_fresh), cutoff - 1);  // named by a recent record: kept
  set_mtime_ms(s.root / link, cutoff - 1);

  // The two limits are separate, as the last call of this test shows: the first applies to
  // transfers by the update time in their record, the second to partial files that no record
  // names, by their modification time.
  auto removed = job_store::expire_transfers(*s.store, {cutoff, cutoff});
  ASSERT_TRUE(removed) << err(removed);
  EXPECT_EQ(*removed, 4u);  // the old partial and record, the finished record, one stray
  EXPECT_FALSE(stdfs::exists(s.partial(t_old)));
  EXPECT_FALSE(stdfs::exists(s.store_dir / (t_old.id + ".json")));
  EXPECT_FALSE(stdfs::exists(s.store_dir / (t_done.id + ".json")));
  EXPECT_EQ(slurp(s.root / "done.bin"), "x");
  EXPECT_FALSE(stdfs::exists(s.root / stray_old));
  // Has the same kind of name as the removed stray but a current modification time: an upload that
  // has no record yet could still be at work on it.
  EXPECT_TRUE(stdfs::exists(s.root / stray_new));
  EXPECT_TRUE(stdfs::exists(s.partial(t_fresh)));
  EXPECT_TRUE(stdfs::is_symlink(s.root / link));
  EXPECT_EQ(slurp(outside), "not ours");
  // The recent transfer goes on; the old key starts afresh.
  auto again = s.begin("fresh", s.root / "fresh.bin", "abc");
  ASSERT_TRUE(again) << err(again);
  EXPECT_EQ(Store::transfer(*again).id, t_fresh.id);
  auto restarted = s.begin("old", s.root / "old.bin", "0123456789");
  ASSERT_TRUE(restarted) << err(restarted);
  // With the old record gone, the key is free again. A new id and a progress of 0 show that the 4
  // bytes sent earlier are not picked up.
  EXPECT_NE(Store::transfer(*restarted).id, t_old.id);
  EXPECT_EQ(Store::transfer(*restarted).transferred, 0u);

  // Everything before a time to come: every record and partial file of this store goes.
  auto all = job_store::expire_transfers(*s.store, {UINT64_MAX, 0});
  ASSERT_TRUE(all) << err(all);
  EXPECT_FALSE(stdfs::exists(s.partial(t_fresh)));
  // The second limit is 0, and no file is older than that, so the stray stays even though every
  // recorded transfer is expired.
  EXPECT_TRUE(stdfs::exists(s.root / stray_new));
  // The store is still open, so its lock file has to outlive the records; nothing else may be left
  // in the directory.
  for (const auto& e : stdfs::directory_iterator(s.store_dir))
    EXPECT_EQ(e.path().filename(), "store.lock");
}

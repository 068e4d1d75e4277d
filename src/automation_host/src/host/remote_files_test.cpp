#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "automation_host/remote_automation.hpp"
#include "host/test_fixture.hpp"
#include "job_store/file_access.hpp"

namespace automation_host::testing {
namespace {

constexpr std::size_t kChunk = job_store::kMaxTransferChunk;

std::string download_pattern(std::size_t n, char seed) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i * 7 % 251);
  return out;
}

class RemoteDownload : public HostTest {
 protected:
  stdfs::path root = dir("shared");
  job_store::GrantInfo grant = [this] {
    job_store::GrantInfo g;
    g.id = jvq_common::Uuid::new_v4().to_string();
    g.scopes = {job_store::Scope::FilesRead};
    g.file_roots = {root};
    g.expires_ms = job_store::unix_time_ms() + 600'000;
    return g;
  }();
  std::unique_ptr<RemoteAutomation> remote;

  void SetUp() override {
    HostTest::SetUp();
    remote = std::make_unique<RemoteAutomation>(*host);
  }
  void TearDown() override {
    remote.reset();
    HostTest::TearDown();
  }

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

}  // namespace
}  // namespace automation_host::testing

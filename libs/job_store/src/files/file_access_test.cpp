/*
 * Checks path resolution and authorisation directly, then the file tools through a grant, against
 * real directories, links and pipes. Each test that touches the file system builds its own tree
 * under f.root, with f.outside as the place no root covers, so the tests do not depend on each
 * other's order. Refusals are compared by their exact message, or by the errno carried as the
 * error's detail where the operating system refuses. Rewording a message in the file tools
 * therefore means changing it here too.
 */
#include "job_store/file_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include "files/test_support.hpp"
#include "testing/testing.hpp"

namespace {

namespace stdfs = std::filesystem;
using job_store::GrantInfo;
using job_store::Scope;
using automation_files_testing::Files;
using automation_files_testing::grant_for;

using quillon_testing::err;

TEST(FilePaths, ResolveKeepsMissingNamesAndResolvesTheExistingPart) {
  Files f;
  stdfs::create_directories(f.root / "real");
  stdfs::create_directory_symlink(f.root / "real", f.root / "link");
  // stat fails on a link without a target, so the expected result keeps the name "dangling" and
  // does not turn into "nowhere".
  stdfs::create_symlink(f.root / "nowhere", f.root / "real" / "dangling");
  struct Case {
    stdfs::path in;
    std::string out;
  } cases[] = {
      {f.root / "link" / "new" / "a.txt", (f.root / "real/new/a.txt").string()},
      {f.root.string() + "/./real//", (f.root / "real").string()},
      {f.root / "real" / "dangling", (f.root / "real/dangling").string()},
      {"", "path must be absolute without parent traversal"},
      {"rel/a", "path must be absolute without parent traversal"},
      {f.root / "real" / ".." / "real", "path must be absolute without parent traversal"},
  };
  // One column serves both outcomes: the resolved path on success, the message on failure.
  for (const auto& c : cases) {
    auto r = job_store::resolve_target_path(c.in);
    EXPECT_EQ(r ? r->string() : r.error().message, c.out) << c.in;
  }
}

TEST(FilePaths, AuthorisationRefusals) {
  Files f;
  stdfs::create_directories(f.root / "data" / "projects");
  // Shares its first letters with the root "data" and must still be refused, which a plain text
  // prefix comparison would get wrong.
  stdfs::create_directories(f.root / "database");
  stdfs::create_directories(f.root / "other");
  stdfs::create_directories(f.outside);
  // Lies inside a root by its spelling, but its canonical path is in f.outside, so it is refused.
  stdfs::create_directory_symlink(f.outside, f.root / "data" / "out");
  // A link from one root into another is allowed; the root chosen is then the one holding the
  // target, "other", not the one holding the link.
  stdfs::create_directory_symlink(f.root / "other", f.root / "data" / "to_other");
  stdfs::create_directory_symlink(f.root / "data", f.root / "data_link");
  // The outer root stands before the nested one, so "projects" is chosen for its depth and not for
  // its place in the list.
  std::vector<stdfs::path> roots = {f.root / "data", f.root / "data" / "projects",
                                    f.root / "other"};
  struct Case {
    stdfs::path path;
    std::string error;     // empty: authorised
    stdfs::path root;      // the root chosen
    std::string relative;  // and the rest
  } cases[] = {
      {f.root / "data" / ".." / "other",
       "file path must be absolute and must not contain parent traversal",
       {},
       {}},
      {"data/x", "file path must be absolute and must not contain parent traversal", {}, {}},
      {"", "file path must be absolute and must not contain parent traversal", {}, {}},
      {f.root / "database" / "x", "path is outside the authorized directories", {}, {}},
      {f.root / "data" / "out" / "x", "path is outside the authorized directories", {}, {}},
      {f.root / "data" / ".quillon-upload-x" / "y",
       "internal transfer files are not accessible through file tools",
       {},
       {}},
      {f.root / "data" / ".quillon-upload-",
       "internal transfer files are not accessible through file tools",
       {},
       {}},
      {f.root / "data" / "projects" / "x", "", f.root / "data" / "projects", "x"},
      {f.root / "data" / "projects", "", f.root / "data" / "projects", "."},
      {f.root.string() + "/data/./a/", "", f.root / "data", "a"},
      {f.root / "data" / "to_other" / "n", "", f.root / "other", "n"},
  };
  for (const auto& c : cases) {
    auto r = job_store::authorize_file_path(roots, c.path);
    if (!c.error.empty()) {
      EXPECT_EQ(err(r), c.error) << c.path;
      continue;
    }
    ASSERT_TRUE(r) << c.path << ": " << r.error().message;
    EXPECT_EQ(r->relative.string(), c.relative) << c.path;
    // The result holds an open descriptor instead of the root's name, so the root is identified by
    // comparing inodes.
    struct ::stat a {
    }, b{};
    ASSERT_EQ(::fstat(r->root.get(), &a), 0);
    ASSERT_EQ(::stat(c.root.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino) << c.path;
  }
  // A root stored through a symbolic link names no canonical place.
  std::vector<stdfs::path> linked = {f.root / "data_link"};
  // The requested path resolves to data/x while the root stays data_link as stored, so their
  // components differ and nothing is covered.
  EXPECT_EQ(err(job_store::authorize_file_path(linked, f.root / "data_link" / "x")),
            "path is outside the authorized directories");
}

TEST(FilePaths, ASymlinkSwappedInAfterTheCheckCannotLeadOut) {
  Files f;
  stdfs::create_directories(f.root / "dir");
  stdfs::create_directories(f.outside);
  std::ofstream(f.root / "dir" / "file") << "inside";
  std::ofstream(f.outside / "file") << "secret";
  std::vector<stdfs::path> roots = {f.root};
  // Authorised while "dir" is still a real directory; the result holds the root's descriptor and
  // the relative path dir/file.
  auto auth = job_store::authorize_file_path(roots, f.root / "dir" / "file");
  ASSERT_TRUE(auth);
  // The swap happens between check and access: the same relative path now crosses a link into
  // f.outside, where a file of the same name waits. An open that followed the link would succeed
  // and reveal itself.
  stdfs::rename(f.root / "dir", f.root / "old");
  stdfs::create_directory_symlink(f.outside, f.root / "dir");
  auto fd = jvq_common::fs::open_beneath(auth->root.get(), auth->relative, O_RDONLY);
  ASSERT_FALSE(fd);
  // The expected text also proves that the detail was EXDEV, since beneath_error changes the
  // message for that errno alone.
  EXPECT_EQ(job_store::beneath_error(fd.error()).message, "a path led outside of the filesystem");
}

TEST(FilePaths, ScopeAndExpiry) {
  // No roots are needed here: the scope check does not look at them.
  GrantInfo g = grant_for({});
  EXPECT_TRUE(job_store::require_grant_scope(g, Scope::FilesRead));
  EXPECT_EQ(err(job_store::require_grant_scope(g, Scope::Exec)),
            "file operation is not authorized");
  // One millisecond after the epoch, long past for the running clock that the two-argument form
  // reads.
  g.expires_ms = 1;
  EXPECT_EQ(err(job_store::require_grant_scope(g, Scope::FilesRead)),
            "file operation is not authorized");
  // Valid up to the millisecond before its expiry, not in the expiry's own.
  g.expires_ms = 1'700'000'000'000;
  EXPECT_TRUE(job_store::require_grant_scope(g, Scope::FilesRead, g.expires_ms - 1));
  EXPECT_EQ(err(job_store::require_grant_scope(g, Scope::FilesRead, g.expires_ms)),
            "file operation is not authorized");
  Files f;
  // The grant keeps the expiry set above, which has passed. Its root now covers the path, so the
  // refusal can only come from the expiry.
  g.file_roots = {f.root};
  EXPECT_EQ(err(job_store::stat_file_entry(g, f.root)), "file operation is not authorized");
  GrantInfo read_only = grant_for({f.root});
  // Root and expiry are in order here, which leaves the missing write scope as the reason for the
  // refusal.
  read_only.scopes = {Scope::FilesRead};
  EXPECT_EQ(err(job_store::make_directory_entry(read_only, f.root / "d")),
            "file operation is not authorized");
}

TEST(FileTools, StatKinds) {
  Files f;
  stdfs::create_directories(f.root / "dir");
  std::ofstream(f.root / "file") << "12345";
  stdfs::create_directory_symlink(f.root / "dir", f.root / "dirlink");
  // Reporting a kind needs no open, so a pipe without a writer cannot hold up this test.
  ASSERT_EQ(::mkfifo((f.root / "fifo").c_str(), 0600), 0);
  auto g = grant_for({f.root});
  struct Case {
    stdfs::path path;
    std::string kind;
  } cases[] = {{f.root, "directory"},
               {f.root / "dir", "directory"},
               {f.root / "dirlink", "directory"},
               {f.root / "file", "file"},
               {f.root / "fifo", "special"}};
  for (const auto& c : cases) {
    auto r = job_store::stat_file_entry(g, c.path);
    ASSERT_TRUE(r) << c.path << ": " << r.error().message;
    EXPECT_EQ((*r)["kind"], c.kind) << c.path;
    // For dirlink this shows that the path comes back as requested, although the kind is that of
    // the link's target.
    EXPECT_EQ((*r)["path"], c.path.string());
  }
  EXPECT_EQ((*job_store::stat_file_entry(g, f.root / "file"))["size"], 5);
  auto missing = job_store::stat_file_entry(g, f.root / "nope");
  ASSERT_FALSE(missing);
  // A missing name passes authorisation, because resolving keeps it, and fails only at the stat
  // beneath the root.
  EXPECT_EQ(*missing.error().detail_as<int>(), ENOENT);
}

TEST(FileTools, MakeDirectory) {
  Files f;
  std::ofstream(f.root / "file") << "x";
  auto g = grant_for({f.root});
  // The root itself becomes the relative path "."; a directory that already exists counts as
  // success, so the call can be repeated.
  EXPECT_TRUE(job_store::make_directory_entry(g, f.root));
  // Neither a nor b exists yet: missing parents are created along the way.
  EXPECT_TRUE(job_store::make_directory_entry(g, f.root / "a" / "b" / "c"));
  EXPECT_TRUE(stdfs::is_directory(f.root / "a" / "b" / "c"));
  EXPECT_TRUE(job_store::make_directory_entry(g, f.root / "a" / "b"));
  auto clash = job_store::make_directory_entry(g, f.root / "file");
  ASSERT_FALSE(clash);
  // Only an existing directory is accepted; a regular file under that name is an error.
  EXPECT_EQ(*clash.error().detail_as<int>(), EEXIST);
  EXPECT_FALSE(job_store::make_directory_entry(g, f.root / "file" / "below"));
}

TEST(FileTools, ListingPagesHidesPartialFilesAndTypesEntries) {
  Files f;
  stdfs::create_directories(f.root / "d" / "sub");
  for (int i = 0; i < 5; ++i) std::ofstream(f.root / "d" / ("f" + std::to_string(i))) << i;
  std::ofstream(f.root / "d" / ".quillon-upload-0000") << "partial";
  stdfs::create_directory_symlink(f.root / "d" / "sub", f.root / "d" / "link");
  ASSERT_EQ(::mkfifo((f.root / "d" / "fifo").c_str(), 0600), 0);
  auto g = grant_for({f.root});
  const std::size_t total = 9;  // five files, sub, link, fifo and the hidden partial file

  // 0 is raised to 1 and gives one entry a page, 2 needs several pages, and 5000 is lowered to the
  // maximum, which still holds everything in one.
  for (std::uint64_t limit : {0u, 2u, 5000u}) {
    std::map<std::string, std::string> seen;
    std::uint64_t offset = 0, pages = 0;
    for (;; ++pages) {
      // Stops a listing whose offset does not advance. One entry a page needs at most nine pages
      // here: eight visible entries, and an empty last page if the hidden one comes last.
      ASSERT_LT(pages, 20u);
      auto page = job_store::list_directory_entries(g, f.root / "d", offset, limit);
      ASSERT_TRUE(page) << page.error().message;
      EXPECT_LE((*page)["entries"].size(), limit == 0 ? 1u : limit);
      for (const auto& e : (*page)["entries"]) seen[e["name"]] = e["kind"];
      if ((*page)["next_offset"].is_null()) break;
      offset = (*page)["next_offset"];
    }
    // A name lost between two pages would make this fall below 8.
    EXPECT_EQ(seen.size(), total - 1) << limit;
    EXPECT_EQ(seen["link"], "symlink");
    EXPECT_EQ(seen["sub"], "directory");
    EXPECT_EQ(seen["fifo"], "special");
    EXPECT_EQ(seen["f3"], "file");
    EXPECT_FALSE(seen.contains(".quillon-upload-0000"));
    // The loop breaks before it counts the page, so 0 means that the first page was also the last.
    EXPECT_TRUE(limit != 5000 || pages == 0) << limit;
  }
  // An offset beyond the end is an empty last page and not an error, so a directory that shrank
  // between pages still ends the walk.
  auto past = job_store::list_directory_entries(g, f.root / "d", 100, 10);
  ASSERT_TRUE(past);
  EXPECT_TRUE((*past)["entries"].empty());
  EXPECT_TRUE((*past)["next_offset"].is_null());
  auto not_dir = job_store::list_directory_entries(g, f.root / "d" / "f1", 0, 10);
  ASSERT_FALSE(not_dir);
  EXPECT_EQ(*not_dir.error().detail_as<int>(), ENOTDIR);

  // Created last, because a single name of this kind makes the listing fail and would spoil the
  // checks above.
  std::ofstream(f.root / "d" / "bad\xff") << "x";
  EXPECT_EQ(err(job_store::list_directory_entries(g, f.root / "d", 0, 100)),
            "directory contains a non-UTF-8 filename");
}

TEST(FileTools, ListingPageLimitIsAThousand) {
  Files f;
  stdfs::create_directories(f.root / "many");
  // One more than a page holds, so that the cut shows. The names are all visible, hence position
  // and entry count agree: entries 0 to 999 fill the page and 1000 is the next offset.
  for (int i = 0; i < 1001; ++i) std::ofstream(f.root / "many" / std::to_string(i));
  auto page = job_store::list_directory_entries(grant_for({f.root}), f.root / "many", 0, 5000);
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["entries"].size(), 1000u);
  EXPECT_EQ((*page)["next_offset"], 1000);
}

TEST(FileTools, OpenRegularFileRefusesOthersWithoutBlocking) {
  Files f;
  std::ofstream(f.root / "file") << "content";
  stdfs::create_directories(f.root / "dir");
  auto g = grant_for({f.root});
  auto fd = job_store::open_regular_file(g, f.root / "file");
  ASSERT_TRUE(fd) << fd.error().message;
  char buf[16];
  // Seven bytes, the length of "content", show that the descriptor reads from the start of the
  // file.
  EXPECT_EQ(::read(fd->get(), buf, sizeof buf), 7);
  EXPECT_EQ(err(job_store::open_regular_file(g, f.root / "dir")), "path is not a regular file");
  // A plain open of a pipe for reading waits until a writer comes. The expected message is the one
  // given after the stat, so the refusal comes before any open.
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(f.root / "fifo", [&] {
    EXPECT_EQ(err(job_store::open_regular_file(g, f.root / "fifo")), "path is not a regular file");
  }));
}

}  // namespace

/*
 * Exercises the directory-relative operations on a real temporary tree that has one link staying
 * inside the root and one leading out. Paths that resolve within the root must work, including
 * through the inner link, and each escape must fail with EXDEV. The outside directory is then
 * inspected to confirm that nothing there was created or removed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "jvq_common/base/fs_beneath.hpp"
#include "testing/testing.hpp"

namespace fs = jvq_common::fs;
namespace stdfs = std::filesystem;

namespace {

// Gives 0 for success and -1 for an error that carries no errno, so neither can pass for an
// expected code.
int errno_of(const auto& r) {
  if (r) return 0;
  const int* e = r.error().template detail_as<int>();
  return e ? *e : -1;
}

// root/dir/file, root/out -> outside, root/in -> dir.
struct Tree {
  // Declared first because root and outside are initialised from its path.
  quillon_testing::TempDir tmp;
  stdfs::path root = tmp.path() / "root";
  stdfs::path outside = tmp.path() / "outside";
  fs::UniqueFd fd;
  Tree() {
    stdfs::create_directories(root / "dir");
    stdfs::create_directories(outside);
    std::ofstream(root / "dir" / "file") << "x";
    stdfs::create_directory_symlink(outside, root / "out");
    // The link text is relative and resolves from root, so it stays beneath the handle.
    stdfs::create_directory_symlink("dir", root / "in");
    fd = fs::UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
};

TEST(FsBeneath, OperationsStayBeneathTheHandle) {
  Tree t;
  auto link = fs::stat_beneath(t.fd.get(), "in", fs::FollowLink::No);
  ASSERT_TRUE(link);
  EXPECT_TRUE(S_ISLNK(link->st_mode));
  auto followed = fs::stat_beneath(t.fd.get(), "in", fs::FollowLink::Yes);
  ASSERT_TRUE(followed);
  EXPECT_TRUE(S_ISDIR(followed->st_mode));
  // "." leaves no final name to look up in a parent, so this takes the path that opens the
  // handle's own directory.
  EXPECT_TRUE(fs::stat_beneath(t.fd.get(), ".", fs::FollowLink::No));

  // Goes through the inner link, so the directories appear under dir.
  EXPECT_TRUE(fs::mkdir_beneath(t.fd.get(), "in/a/b"));
  EXPECT_TRUE(stdfs::is_directory(t.root / "dir" / "a" / "b"));
  EXPECT_TRUE(fs::mkdir_beneath(t.fd.get(), "dir/a"));
  // EEXIST is tolerated for each step, but the final check finds a file where a directory was
  // asked for.
  EXPECT_EQ(errno_of(fs::mkdir_beneath(t.fd.get(), "dir/file")), EEXIST);

  ASSERT_TRUE(fs::link_beneath(t.fd.get(), "dir/file", "in/second"));
  // in/second and dir/second are the same entry, so the name is already taken.
  EXPECT_EQ(errno_of(fs::link_beneath(t.fd.get(), "dir/file", "dir/second")), EEXIST);
  ASSERT_TRUE(fs::rename_beneath(t.fd.get(), "dir/second", "third"));
  ASSERT_TRUE(fs::unlink_beneath(t.fd.get(), "third"));
  EXPECT_FALSE(stdfs::exists(t.root / "third"));

  // Every way out fails and touches nothing outside.
  std::ofstream(t.outside / "victim") << "v";
  // In order: through the outward link, straight up, an absolute path, and down then up past the
  // root.
  struct Case {
    const char* path;
  } outs[] = {{"out/victim"}, {"../outside/victim"}, {"/etc/passwd"}, {"dir/../../outside/victim"}};
  for (const auto& c : outs) {
    EXPECT_EQ(errno_of(fs::stat_beneath(t.fd.get(), c.path, fs::FollowLink::No)), EXDEV) << c.path;
    EXPECT_EQ(errno_of(fs::unlink_beneath(t.fd.get(), c.path)), EXDEV) << c.path;
    EXPECT_EQ(errno_of(fs::rename_beneath(t.fd.get(), "dir/file", c.path)), EXDEV) << c.path;
    EXPECT_EQ(errno_of(fs::link_beneath(t.fd.get(), c.path, "dir/stolen")), EXDEV) << c.path;
  }
  EXPECT_EQ(errno_of(fs::mkdir_beneath(t.fd.get(), "out/made")), EXDEV);
  EXPECT_FALSE(stdfs::exists(t.outside / "made"));
  EXPECT_TRUE(stdfs::exists(t.outside / "victim"));
}

TEST(FsBeneath, DirReaderYieldsEntriesWithTypes) {
  Tree t;
  auto dir = fs::read_dir_beneath(t.fd.get(), ".");
  ASSERT_TRUE(dir);
  std::set<std::pair<std::string, unsigned char>> seen;
  // Bounded so that a reader that never reports the end fails the comparison instead of hanging
  // the test.
  for (int i = 0; i < 10; ++i) {
    auto e = dir->next();
    ASSERT_TRUE(e);
    // The end is a successful result holding an empty optional, distinct from an error.
    if (!*e) break;
    seen.insert({(*e)->name, (*e)->type});
  }
  std::set<std::pair<std::string, unsigned char>> want = {
      {"dir", DT_DIR}, {"out", DT_LNK}, {"in", DT_LNK}};
  EXPECT_EQ(seen, want);
  EXPECT_EQ(errno_of(fs::read_dir_beneath(t.fd.get(), "out")), EXDEV);
}

}  // namespace

/*
 * Builds a small tree with links that lead out of it and runs the path openers against it,
 * checking what they refuse and that a refused creation leaves nothing behind. Each test that
 * needs links makes its own LinkTree, whose root_fd is the directory the openers beneath it must
 * not leave. The last tests run path_within over a table of path pairs and feed the random source
 * with zeros to see it fail.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "jvq_common/base/fs.hpp"
#include "jvq_common/base/random.hpp"
#include "testing/testing.hpp"

namespace fs = jvq_common::fs;
namespace stdfs = std::filesystem;
using quillon_testing::TempDir;

namespace {

// root/inside/file.txt, root/escape -> the secret outside, root/local -> inside.
struct LinkTree {
  // Declared first: root and secret are built from it, and it is destroyed last.
  TempDir tmp;
  stdfs::path root = tmp.path() / "root";
  stdfs::path secret = tmp.path() / "secret.txt";
  fs::UniqueFd root_fd;

  LinkTree() {
    stdfs::create_directories(root / "inside");
    std::ofstream(root / "inside" / "file.txt") << "inside";
    std::ofstream(secret) << "secret";
    stdfs::create_symlink(secret, root / "escape");
    // Two steps up from root/inside is the parent of root, so this relative link reaches the same
    // secret.
    stdfs::create_symlink("../../secret.txt", root / "inside" / "up");
    stdfs::create_directory_symlink(tmp.path(), root / "outdir");
    stdfs::create_symlink("inside/file.txt", root / "local");
    root_fd = fs::UniqueFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
};

// An error comes back as text in angle brackets, so a failed comparison shows the reason.
std::string read_all(int fd) {
  auto r = fs::read_fd(fd, "test");
  return r ? *r : "<" + r.error().message + ">";
}

using Opener = jvq_common::Result<fs::UniqueFd> (*)(int, const stdfs::path&, int, mode_t);

}  // namespace

TEST(FsResolve, BothResolversRefuseEveryWayOut) {
  LinkTree t;
  // A call through a function pointer has no default arguments, so the mode is passed each time.
  for (Opener open : {&fs::open_beneath, &fs::open_beneath_walk}) {
    for (const char* bad : {"../secret.txt", "inside/../../secret.txt", "/etc/passwd", "escape",
                            "inside/up", "outdir/secret.txt"}) {
      auto r = open(t.root_fd.get(), bad, O_RDONLY, 0);
      ASSERT_FALSE(r) << bad;
      EXPECT_TRUE(r.error().detail_as<int>()) << bad;
    }
    auto ok = open(t.root_fd.get(), "inside/file.txt", O_RDONLY, 0);
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(read_all(ok->get()), "inside");
    // An empty path stands for the starting directory itself and is not an error.
    auto self = open(t.root_fd.get(), "", O_RDONLY | O_DIRECTORY, 0);
    EXPECT_TRUE(self);
  }
  // A link that stays inside is fine for openat2; the walk follows no link at all.
  EXPECT_TRUE(fs::open_beneath(t.root_fd.get(), "local", O_RDONLY));
  EXPECT_FALSE(fs::open_beneath_walk(t.root_fd.get(), "local", O_RDONLY));
  auto escaped = fs::open_beneath(t.root_fd.get(), "escape", O_RDONLY);
  EXPECT_NE(escaped.error().message.find("path escapes its directory"), std::string::npos);
}

TEST(FsResolve, CreatesBeneathWithMode) {
  LinkTree t;
  auto r = fs::open_beneath(t.root_fd.get(), "inside/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(stdfs::exists(t.root / "inside" / "new.txt"));
  // Creation through a link that leads out is refused and creates nothing outside.
  EXPECT_FALSE(fs::open_beneath(t.root_fd.get(), "outdir/made.txt", O_WRONLY | O_CREAT, 0600));
  EXPECT_FALSE(stdfs::exists(t.tmp.path() / "made.txt"));
}

TEST(FsResolve, OpenWithoutSymlinksRefusesALinkAnywhereOnThePath) {
  LinkTree t;
  EXPECT_TRUE(fs::open_without_symlinks(t.root / "inside", O_RDONLY | O_DIRECTORY));
  // outdir leads to the parent of root, so this path ends at the real root directory; the link on
  // the way is what gets it refused.
  auto r = fs::open_without_symlinks(t.root / "outdir" / "root", O_RDONLY | O_DIRECTORY);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("symbolic link"), std::string::npos);
  EXPECT_FALSE(fs::open_without_symlinks(t.root / "local", O_RDONLY));
  EXPECT_FALSE(fs::open_without_symlinks("relative/path", O_RDONLY));
}

TEST(FsResolve, PathWithinComparesWholeComponents) {
  struct Case {
    const char* path;
    const char* base;
    bool within;
  } cases[] = {
      {"/a/b", "/a/b", true},   {"/a/b/c", "/a/b", true},     {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},    {"/a/b/", "/a/b", true},      {"/a/b", "/a/b/", true},
      {"/anything", "/", true}, {"/a/b/../c", "/a/b", false},
  };
  // "/a/b/../c" becomes "/a/c" before the comparison and so falls outside "/a/b".
  for (const auto& c : cases)
    EXPECT_EQ(fs::path_within(c.path, c.base), c.within) << c.path << " in " << c.base;
}

TEST(Random, BrokenSourceFailsAndLeavesZeros) {
  jvq_common::set_random_source_for_tests(
      [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), std::uint8_t{0}); });
  std::array<std::uint8_t, 32> secret{};
  EXPECT_FALSE(jvq_common::random_bytes(secret));
  EXPECT_FALSE(jvq_common::random_uuid_v4());
  // The source is shared by the whole process; without this the calls below would still get zeros.
  jvq_common::set_random_source_for_tests(nullptr);

  ASSERT_TRUE(jvq_common::random_bytes(secret));
  auto a = jvq_common::random_uuid_v4(), b = jvq_common::random_uuid_v4();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->to_string(), b->to_string());
  // A UUID is written 8-4-4-4-12: 8 digits, a dash, 4 digits and a dash fill indexes 0 to 13, so
  // index 14 is the version digit.
  EXPECT_EQ(a->to_string()[14], '4');
}

/*
 * Exercises the file helpers against a real temporary directory: atomic replacement, private
 * directories, size-limited reads, appends, exclusive creation, clearing of stale temporaries and
 * change stamps. Results are judged from outside, by modes, contents and the number of directory
 * entries, so a temporary file left behind shows up as one entry too many. Each test has its own
 * TempDir and does not depend on another, but the steps inside a test build on each other.
 */
#include "jvq_common/base/fs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>

#include "testing/testing.hpp"

namespace fs = jvq_common::fs;
using jvq_common::Result;
using quillon_testing::TempDir;

namespace {

// lstat looks at a link itself, so a link in the file's place would not pass with its target's
// mode. The mask drops the file type and keeps the permission, set-id and sticky bits.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// ASSERT_TRUE returns from this helper alone; the calling test goes on after a failure.
void put(const std::filesystem::path& p, std::string_view text) {
  fs::WriteOptions quick;
  quick.durable = false;
  ASSERT_TRUE(fs::write_file_atomic(p, text, quick));
}

size_t entries_in(const std::filesystem::path& d) {
  size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(d)) ++n;
  return n;
}

}  // namespace

TEST(Fs, AtomicWriteReplacesWithModeAndLeavesNoTemporary) {
  TempDir t;
  auto target = t.path() / "rec.json";
  mode_t old = ::umask(0);  // a permissive umask must not widen the record
  ASSERT_TRUE(fs::write_file_atomic(target, "one"));
  ASSERT_TRUE(fs::write_file_atomic(target, "two"));
  ::umask(old);
  EXPECT_EQ(*fs::read_file(target), "two");
  EXPECT_EQ(mode_of(target), 0600u);
  // The one entry is the target; a second would be a leftover temporary.
  EXPECT_EQ(entries_in(t.path()), 1u);
}

TEST(Fs, FailedWriteKeepsOldContentAndRemovesTemporary) {
  TempDir t;
  auto target = t.path() / "sub";
  std::filesystem::create_directory(target);  // renaming a file over a directory fails
  auto r = fs::write_file_atomic(target, "x");
  EXPECT_FALSE(r);
  // The one entry is the directory "sub" itself.
  EXPECT_EQ(entries_in(t.path()), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST(Fs, PrivateDirCreatesNestedAndRefusesSymlink) {
  TempDir t;
  auto d = t.path() / "a" / "b";
  ASSERT_TRUE(fs::ensure_private_dir(d));
  EXPECT_EQ(mode_of(d), 0700u);
  // The link points to a real directory, so the refusal is about the link and not about a missing
  // target.
  std::filesystem::create_directory_symlink(t.path() / "a", t.path() / "link");
  auto r = fs::ensure_private_dir(t.path() / "link");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("symbolic link"), std::string::npos);
}

TEST(Fs, PrivateDirTightensLooseMode) {
  TempDir t;
  auto d = t.path() / "loose";
  // The umask narrows the mode of a new directory, so the chmod afterwards is what makes it
  // exactly 0777.
  std::filesystem::create_directory(d);
  ::chmod(d.c_str(), 0777);
  ASSERT_TRUE(fs::ensure_private_dir(d));
  EXPECT_EQ(mode_of(d), 0700u);
}

TEST(Fs, ReadFileRefusesOversizeAndNonRegular) {
  TempDir t;
  auto f = t.path() / "big";
  ASSERT_TRUE(fs::write_file_atomic(f, std::string(100, 'x')));
  // The limit is inclusive: 100 bytes are refused at 99 and read at 100.
  auto over = fs::read_file(f, 99);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, f.string() + " is larger than 99 bytes");
  EXPECT_NE(over.error().detail_as<fs::FileTooLarge>(), nullptr);
  EXPECT_TRUE(fs::read_file(f, 100));
  // Only the size refusal carries the detail, whatever the path says.
  auto named = t.path() / "larger than";
  std::filesystem::create_directory(named);
  auto dir = fs::read_file(named);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().detail_as<fs::FileTooLarge>(), nullptr);
}

TEST(Fs, ReadersRefuseAFifoWithoutBlockingAndAFinalSymlink) {
  TempDir t;
  auto fifo = t.path() / "record.json";
  Result<std::string> whole, at;
  // Opening a FIFO for reading normally blocks until a writer opens it too, so a reader that
  // looked at the file type after a plain open would hang here.
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(fifo, [&] { whole = fs::read_file(fifo); }));
  ASSERT_FALSE(whole);
  EXPECT_NE(whole.error().message.find("not a regular file"), std::string::npos);
  int dir = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(t.path() / "other", [&] {
    at = fs::read_regular_file_at(dir, "other", t.path() / "other");
  }));
  ::close(dir);
  EXPECT_FALSE(at);

  auto real = t.path() / "real";
  ASSERT_TRUE(fs::write_file_atomic(real, "x"));
  std::filesystem::create_symlink(real, t.path() / "link");
  EXPECT_FALSE(fs::read_file(t.path() / "link"));
  // value_or turns a failed read into a plain mismatch instead of dereferencing an empty result.
  EXPECT_EQ(fs::read_file(t.path() / "link", 10, fs::FollowLink::Yes).value_or(""), "x");
  auto missing = fs::read_file(t.path() / "missing");
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().detail_as<int>(), nullptr);
  EXPECT_EQ(*missing.error().detail_as<int>(), ENOENT);
}

TEST(Fs, AppendIsOneWritePerCall) {
  TempDir t;
  auto f = t.path() / "log";
  ASSERT_TRUE(fs::append_file(f, "a\n"));
  ASSERT_TRUE(fs::append_file(f, "b\n"));
  EXPECT_EQ(*fs::read_file(f), "a\nb\n");
}

TEST(Fs, FixedTemporaryNameLeftOverFailsOnceAndIsCleared) {
  TempDir t;
  auto target = t.path() / "list.plist";
  fs::WriteOptions opts;
  opts.mode = 0644;
  // With a fixed name a leftover file collides with the next write: the first attempt fails and
  // clears it, the second gets through.
  opts.temp_name = "list.plist.tmp.42";
  std::filesystem::path stale = t.path() / opts.temp_name;
  ASSERT_TRUE(fs::write_file_atomic(stale, "stale"));
  auto r = fs::write_file_atomic(target, "new", opts);
  ASSERT_FALSE(r);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_TRUE(fs::write_file_atomic(target, "new", opts));
  EXPECT_EQ(*fs::read_file(target), "new");
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(entries_in(t.path()), 1u);
}

TEST(Fs, CappedAppendStopsAtTheCap) {
  TempDir t;
  auto p = t.path() / "out";
  // The cap is on the file's length and not on one call: after "abcd" there is room for 2 bytes of
  // "efgh", then for none. A full file gives a count of 0, not an error.
  EXPECT_EQ(*fs::append_file_capped(p, "abcd", 6), 4u);
  EXPECT_EQ(*fs::append_file_capped(p, "efgh", 6), 2u);
  EXPECT_EQ(*fs::append_file_capped(p, "ij", 6), 0u);
  EXPECT_EQ(*fs::read_file(p), "abcdef");
  EXPECT_EQ(mode_of(p), 0600u);
}

TEST(Fs, AppendFileStaysOpenUntilClosed) {
  TempDir t;
  auto p = t.path() / "log";
  fs::AppendFile f(p);
  ASSERT_TRUE(f.append("one\n"));
  // "one\n" took 4 of the 10 bytes, so 6 of the 8 in "twothree" fit.
  EXPECT_EQ(*f.append_capped("twothree", 10), 6u);
  EXPECT_EQ(*f.append_capped("x", 10), 0u);
  EXPECT_EQ(*fs::read_file(p), "one\ntwothr");
  std::filesystem::remove(p);
  ASSERT_TRUE(f.append("gone"));  // still the same, now unlinked, file
  EXPECT_FALSE(std::filesystem::exists(p));
  f.close();
  EXPECT_FALSE(f.append("late"));  // never re-created after close
  EXPECT_FALSE(std::filesystem::exists(p));
}

TEST(Fs, ExclusiveCreateNeverOverwrites) {
  TempDir t;
  auto p = t.path() / "marker";
  // There are three outcomes: true for a created file, false for a name already taken, and an
  // error for other failures such as the missing directory at the end.
  EXPECT_TRUE(*fs::create_file_exclusive(p, "first"));
  EXPECT_FALSE(*fs::create_file_exclusive(p, "second"));
  EXPECT_EQ(*fs::read_file(p), "first");
  // The link dangles, yet it occupies the name; following it would create "elsewhere".
  std::filesystem::create_symlink(t.path() / "elsewhere", t.path() / "link");
  EXPECT_FALSE(*fs::create_file_exclusive(t.path() / "link", "x"));
  EXPECT_FALSE(std::filesystem::exists(t.path() / "elsewhere"));
  EXPECT_FALSE(fs::create_file_exclusive(t.path() / "no" / "dir", "x"));
}

TEST(Fs, ExclusiveWriteClaimsTheNameOnlyWithTheWholeFile) {
  TempDir t;
  auto target = t.path() / "g.json";
  fs::WriteOptions opts;
  opts.replace = false;
  fs::WriteStep step{};
  opts.failed_step = &step;
  ASSERT_TRUE(fs::write_file_atomic(target, "first", opts));
  auto again = fs::write_file_atomic(target, "second", opts);
  ASSERT_FALSE(again);
  // The clash is reported at the naming step, and the entry count below shows that the temporary
  // is gone again.
  EXPECT_EQ(step, fs::WriteStep::Rename);
  EXPECT_NE(again.error().message.find("File exists"), std::string::npos);
  EXPECT_EQ(*fs::read_file(target), "first");
  EXPECT_EQ(entries_in(t.path()), 1u);
}

TEST(Fs, OnlyStaleTemporariesOfTheirOwnPatternAreRemoved) {
  TempDir t;
  // A leading dot, the record's name, ".tmp-" and 16 lowercase hex digits. The names below each
  // break one part: 15 digits, upper case, no leading dot, 17 digits, another record.
  const std::string tmp_name = ".rec.toml.tmp-0123456789abcdef";
  EXPECT_TRUE(fs::is_atomic_temp_name(tmp_name, "rec.toml"));
  for (const char* other : {".rec.toml.tmp-0123456789abcde", ".rec.toml.tmp-0123456789ABCDEF",
                            "rec.toml.tmp-0123456789abcdef", ".rec.toml.tmp-0123456789abcdef0",
                            ".other.toml.tmp-0123456789abcdef"})
    EXPECT_FALSE(fs::is_atomic_temp_name(other, "rec.toml")) << other;

  // Writes a file and sets its times back by age_s seconds, so the test need not wait for it to
  // grow old.
  auto make = [&](const std::string& name, int age_s) {
    ASSERT_TRUE(fs::write_file_atomic(t.path() / name, "x"));
    struct timespec times[2] = {{::time(nullptr) - age_s, 0}, {::time(nullptr) - age_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (t.path() / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  make(tmp_name, 120);                            // stale: removed
  make(".rec.toml.tmp-fedcba9876543210", 5);      // a writer may still be at it
  make(".other.toml.tmp-0123456789abcdef", 120);  // another store's
  make("rec.toml", 120);                          // the record itself
  // A matching name is not enough: a directory is left alone.
  std::filesystem::create_directory(t.path() / ".rec.toml.tmp-1111111111111111");
  auto is_temp = [](std::string_view n) { return fs::is_atomic_temp_name(n, "rec.toml"); };
  auto removed = fs::remove_stale_temp_files(t.path(), is_temp);
  ASSERT_TRUE(removed) << removed.error().message;
  EXPECT_EQ(*removed, 1u);
  EXPECT_FALSE(std::filesystem::exists(t.path() / tmp_name));
  // What remains is the fresh temporary, the other store's, the record and the directory.
  EXPECT_EQ(entries_in(t.path()), 4u);
  // A missing directory means nothing to remove and is not an error.
  EXPECT_EQ(*fs::remove_stale_temp_files(t.path() / "missing", is_temp), 0u);
}

// Each change a store or a user makes to a file gives it another stamp, also a change of
// the same length within the same clock tick; the status of an unchanged file keeps it.
TEST(Fs, EveryChangeOfAFileChangesItsStamp) {
  TempDir tmp;
  const auto path = tmp.path() / "settings.toml";
  put(path, "key = 1\n");
  EXPECT_FALSE(fs::file_stamp(tmp.path() / "missing"));
  const struct {
    const char* change;
    std::function<void()> apply;
  } cases[] = {
      {"the same length rewritten in place",
       [&] {
         int fd = ::open(path.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         // Offset 6 is the digit in "key = 1\n", so the file stays 8 bytes long.
         ASSERT_EQ(::pwrite(fd, "2", 1, 6), 1);
         ::close(fd);
       }},
      {"replaced through a rename",
       [&] {
         put(tmp.path() / "next", "key = 3\n");
         std::filesystem::rename(tmp.path() / "next", path);
       }},
      {"appended to", [&] { ASSERT_TRUE(fs::append_file(path, "more = 4\n", 0600, false)); }},
      {"truncated", [&] { std::filesystem::resize_file(path, 3); }},
      {"its mode changed", [&] { ASSERT_EQ(::chmod(path.c_str(), 0644), 0); }},
  };
  // The cases run in order on one file, each starting from what the one before left, so their
  // order matters.
  for (const auto& c : cases) {
    const auto before = fs::file_stamp(path);
    ASSERT_TRUE(before);
    // Two looks at an unchanged file must agree, or the inequality below would prove nothing.
    EXPECT_EQ(fs::file_stamp(path), before) << c.change;
    // The times as the last change left them: only the inode, length or the change time
    // can tell this change apart.
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {before->mtime_ns / 1'000'000'000,
                                       before->mtime_ns % 1'000'000'000}};
    c.apply();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_NE(fs::file_stamp(path), before) << c.change;
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A stamp taken through a descriptor must equal the one taken by path, so that the two can be
    // compared.
    EXPECT_EQ(fs::file_stamp(fd), fs::file_stamp(path)) << c.change;
    ::close(fd);
  }
}

TEST(Fs, AStampSettlesASecondAfterTheFilesLastChange) {
  TempDir tmp;
  const auto path = tmp.path() / "f";
  put(path, "x");
  const auto stamp = fs::file_stamp(path);
  ASSERT_TRUE(stamp);
  // ctime_ns counts nanoseconds since the epoch; the cast brings it to the unit of the system
  // clock, which may be coarser.
  const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<
      std::chrono::system_clock::duration>(std::chrono::nanoseconds(stamp->ctime_ns)));
  using std::chrono::milliseconds;
  EXPECT_FALSE(fs::stamp_settled(*stamp, changed));
  // The boundary is one full second: 900 ms is too early, 1000 ms is enough.
  EXPECT_FALSE(fs::stamp_settled(*stamp, changed + milliseconds(900)));
  EXPECT_TRUE(fs::stamp_settled(*stamp, changed + milliseconds(1000)));
  // A clock that stands before the change says nothing about its age, so the stamp stays
  // unsettled.
  EXPECT_FALSE(fs::stamp_settled(*stamp, changed - milliseconds(5000)));
}

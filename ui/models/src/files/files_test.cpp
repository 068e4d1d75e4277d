// The listing types of the file-transfer window: the path rules of both sides, the
// listing decoder with its refusals, the sorts and the selection.
#include <gtest/gtest.h>

#include <string>

#include "files/files_testing.hpp"
#include "ui_models/files.hpp"

namespace ui_models {
namespace {

struct JoinCase {
  bool windows;
  const char *a, *b, *want;
};

TEST(PathUtil, JoinKeepsAnAbsoluteSecondPartAndTheDriveOfARootRelativeOne) {
  const JoinCase cases[] = {
      {false, "/a", "b", "/a/b"},          {false, "/a/", "b", "/a/b"},
      {false, "/a", "/b", "/b"},           {false, "", "b", "b"},
      {false, "/", "b", "/b"},             {false, "/a", "", "/a"},
      {false, "/a", "C:\\x", "/a/C:\\x"},  {true, "C:\\a", "b", "C:\\a\\b"},
      {true, "C:\\", "b", "C:\\b"},        {true, "C:\\a", "D:\\b", "D:\\b"},
      {true, "C:\\a\\b", "\\x", "C:\\x"},  {true, "/", "C:", "/C:"},
      {true, "C:/a", "b", "C:/a\\b"},      {true, "\\\\srv\\share", "x", "\\\\srv\\share\\x"},
  };
  for (const JoinCase& c : cases)
    EXPECT_EQ(PathUtil::join(c.a, c.b, c.windows), QString(c.want)) << c.a << " + " << c.b << " windows " << c.windows;
}

TEST(PathUtil, TheParentOfARootIsTheRootItself) {
  const JoinCase cases[] = {
      {false, "/a/b", "", "/a"},          {false, "/a", "", "/"},         {false, "/", "", "/"},
      {false, "a", "", "."},              {false, "/a/b/", "", "/a"},     {true, "C:\\a\\b", "", "C:\\a"},
      {true, "C:\\a", "", "C:\\"},        {true, "C:\\", "", "C:\\"},     {true, "/", "", "/"},
      {true, "\\\\srv\\share\\x", "", "\\\\srv\\share"},
  };
  for (const JoinCase& c : cases) EXPECT_EQ(PathUtil::dirname(c.a, c.windows), QString(c.want)) << c.a;
}

TEST(PathUtil, SplitGivesTheRootFirst) {
  EXPECT_EQ(PathUtil::split("/a/b", false), (QStringList{"/", "a", "b"}));
  EXPECT_EQ(PathUtil::split("C:\\a\\b", true), (QStringList{"C:\\", "a", "b"}));
  EXPECT_EQ(PathUtil::split("a//b/", false), (QStringList{"a", "b"}));
  EXPECT_EQ(PathUtil::split("C:\\a\\b", false), (QStringList{"C:\\a\\b"}));
}

TEST(PathUtil, ValidNamesFollowTheSidesRules) {
  struct Case {
    QString name;
    bool posix, windows;
  };
  const Case cases[] = {
      {"a", true, true},           {"a:b", true, false},   {"", false, false},
      {"a/b", false, false},       {"a\\b", true, false},  {QString("a") + QChar(0) + "b", false, true},
      {"what?", true, false},      {"x*", true, false},    {"<x>", true, false},
      {"\"q\"", true, false},      {"p|q", true, false},   {"..", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathUtil::validName(c.name, false), c.posix) << c.name.toStdString();
    EXPECT_EQ(PathUtil::validName(c.name, true), c.windows) << c.name.toStdString();
  }
}

TEST(PathUtil, OtherSidePathsRebuildOnlyOrdinaryNamesBelowTheDirectory) {
  struct Case {
    const char *here, *path;
    bool hereWindows;
    const char* there;
    bool thereWindows;
    std::optional<QString> want;
  };
  const Case cases[] = {
      {"/home/u", "/home/u/f/e", false, "C:\\t", true, QString("C:\\t\\f\\e")},
      {"C:\\u", "C:\\u\\f\\e", true, "/t", false, QString("/t/f/e")},
      {"c:\\U", "C:\\u\\f", true, "/t", false, QString("/t/f")},
      {"/home/u", "/home/u/", false, "/t", false, QString("/t")},
      {"/home/u", "/etc/x", false, "/t", false, std::nullopt},
      {"/home/u", "/home/u/../x", false, "/t", false, std::nullopt},
      {"/home/u", "/home/uv/x", false, "/t", false, std::nullopt},
      {"/home/u", "/home/u/a\\b", false, "C:\\t", true, std::nullopt},
      {"/home/u", "/home/u/a:b", false, "C:\\t", true, std::nullopt},
      {"/home/u", "/home/u/a\\b", false, "/t", false, QString("/t/a\\b")},
      {"/", "/x/y", false, "/t", false, QString("/t/x/y")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PathUtil::getOtherSidePath(c.here, c.path, c.hereWindows, c.there, c.thereWindows), c.want)
        << c.here << " " << c.path;
}

using files_testing::entry;
using files_testing::listing;

TEST(FileDirectory, DecodesAListingWithSixtyFourBitNumbers) {
  auto d = FileDirectory::fromJson(listing("/d", entry("big", 4, 1LL << 40, 4102444800) + "," + entry("dir", 0)), false);
  ASSERT_TRUE(d) << d.error().message;
  ASSERT_EQ(d->entries.size(), 2u);
  EXPECT_EQ(d->entries[0].size, 1LL << 40);
  EXPECT_EQ(d->entries[0].modifiedTime, 4102444800);
  EXPECT_EQ(d->entries[0].sortKey, "big");
  EXPECT_TRUE(d->entries[1].isDirectory());
  d->format(false, SortBy::name);
  EXPECT_EQ(d->entries[0].path, "/d/dir");
  EXPECT_EQ(d->entries[1].path, "/d/big");
}

TEST(FileDirectory, AnyWrongKindOrMissingKeyFailsTheWholeListing) {
  const std::string bad[] = {
      R"({"id":"1","path":"/d","entries":[]})",
      R"({"id":1.5,"path":"/d","entries":[]})",
      R"({"id":0,"path":7,"entries":[]})",
      R"({"id":0,"path":"/d","entries":{}})",
      R"({"id":0,"path":"/d"})",
      R"({"path":"/d","entries":[]})",
      listing("/d", R"({"entry_type":4,"modified_time":0,"name":"a"})"),
      listing("/d", R"({"entry_type":4,"modified_time":0,"name":"a","size":"1"})"),
      listing("/d", R"({"entry_type":4,"modified_time":0,"name":3,"size":1})"),
      listing("/d", R"({"entry_type":4,"modified_time":0,"name":"a","size":18446744073709551615})"),
      listing("/d", entry("a")) + "x",
      "[]",
      "",
      "{\"id\":0,",
  };
  for (const std::string& text : bad) EXPECT_FALSE(FileDirectory::fromJson(text, false)) << text;
}

TEST(FileDirectory, NamesThatLeaveTheDirectoryAreDropped) {
  const std::string hostile = entry("..") + "," + entry(".") + "," + entry("") + "," + entry("../outside.txt") + "," +
                              entry("/etc/passwd") + "," + entry("nul\\u0000name") + "," + entry("a\\\\b") + "," +
                              entry("ok") + "," + entry("C:", 3);
  auto posix = FileDirectory::fromJson(listing("/d", hostile), false);
  ASSERT_TRUE(posix) << posix.error().message;
  QStringList names;
  for (const Entry& e : posix->entries) names << e.name;
  EXPECT_EQ(names, (QStringList{"a\\b", "ok", "C:"}));
  auto windows = FileDirectory::fromJson(listing("/d", hostile), true);
  ASSERT_TRUE(windows);
  names.clear();
  for (const Entry& e : windows->entries) names << e.name;
  EXPECT_EQ(names, (QStringList{"ok", "C:"}));
}

TEST(FileDirectory, AJobsRecursiveListingKeepsRelativePathsOfOrdinaryNames) {
  auto d = FileDirectory::fromJson(
      listing("/d", entry("sub/f") + "," + entry("sub/../x") + "," + entry("/abs") + "," + entry("a//b") + "," + entry("g"), 7),
      false);
  ASSERT_TRUE(d);
  QStringList names;
  for (const Entry& e : d->entries) names << e.name;
  EXPECT_EQ(names, (QStringList{"sub/f", "g"}));
}

TEST(FileDirectory, NegativeSizesReadAsZeroAndAtMostTheCapIsKept) {
  std::string many;
  for (std::size_t i = 0; i < kMaxListingEntries + 3; ++i) many += (i ? "," : "") + entry("n" + std::to_string(i), 4, -9);
  auto d = FileDirectory::fromJson(listing("/d", many), false);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->entries.size(), kMaxListingEntries);
  EXPECT_EQ(d->entries.front().size, 0);
}

TEST(Entry, ModifiedTimesOutsideTheShownRangeHaveNoDate) {
  auto at = [](std::int64_t t) {
    Entry e;
    e.modifiedTime = t;
    return e.lastModified();
  };
  EXPECT_FALSE(at(-1));
  EXPECT_FALSE(at(kMaxModifiedTime + 1));
  EXPECT_TRUE(at(kMaxModifiedTime));
  EXPECT_EQ(at(1)->toMSecsSinceEpoch(), 1000);
}

std::vector<Entry> sample() {
  auto e = [](const char* name, int type, std::int64_t size, std::int64_t mtime) {
    Entry x{.entryType = type, .modifiedTime = mtime, .name = name, .path = {}, .size = size, .sortKey = {}};
    x.sortKey = x.name.toLower();
    return x;
  };
  return {e("b.TXT", 4, 10, 3), e("Zdir", 0, 0, 1), e("a.zip", 4, 99, 5), e("D:", 3, 0, 0),
          e("c", 4, 50, 4),     e("adir", 1, 0, 2)};
}

QStringList names(const std::vector<Entry>& list) {
  QStringList out;
  for (const Entry& e : list) out << e.name;
  return out;
}

TEST(SortList, FoldersComeFirstExceptUnderModified) {
  struct Case {
    SortBy sort;
    bool ascending;
    QStringList want;
  };
  const Case cases[] = {
      {SortBy::name, true, {"adir", "D:", "Zdir", "a.zip", "b.TXT", "c"}},
      {SortBy::name, false, {"Zdir", "D:", "adir", "c", "b.TXT", "a.zip"}},
      {SortBy::type, true, {"adir", "D:", "Zdir", "c", "b.TXT", "a.zip"}},
      {SortBy::size, true, {"adir", "D:", "Zdir", "a.zip", "c", "b.TXT"}},
      {SortBy::size, false, {"Zdir", "D:", "adir", "b.TXT", "c", "a.zip"}},
      {SortBy::modified, true, {"a.zip", "c", "b.TXT", "adir", "Zdir", "D:"}},
      {SortBy::modified, false, {"D:", "Zdir", "adir", "b.TXT", "c", "a.zip"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(names(sortList(sample(), c.sort, c.ascending)), c.want)
        << sortByDisplay(c.sort).toStdString() << " " << c.ascending;
}

TEST(SelectedItems, DrivesAreNeverAddedAndAReloadKeepsOnlyWhatIsStillListedAsItWas) {
  SelectedItems s(true);
  Entry drive{.entryType = 3, .modifiedTime = 0, .name = "C:", .path = "/C:", .size = 0, .sortKey = "c:"};
  Entry file{.entryType = 4, .modifiedTime = 0, .name = "f", .path = "/d/f", .size = 1, .sortKey = "f"};
  Entry dir{.entryType = 0, .modifiedTime = 0, .name = "g", .path = "/d/g", .size = 0, .sortKey = "g"};
  s.add(drive);
  EXPECT_EQ(s.count(), 0);
  s.selectAll({drive});
  EXPECT_FALSE(s.valid());
  s.clear();
  s.add(file);
  s.add(file);
  s.add(dir);
  EXPECT_EQ(s.count(), 2);
  EXPECT_TRUE(s.valid());
  Entry grown = file;
  grown.size = 7;
  Entry now_file = dir;
  now_file.entryType = 4;
  s.reconcile({now_file, grown});
  ASSERT_EQ(s.count(), 1);
  EXPECT_EQ(s.items()[0].size, 7);
}

}  // namespace
}  // namespace ui_models

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config/config_test_fixture.hpp"
#include "jvq_common/config/settings_file.hpp"
#include "testing/testing.hpp"

namespace jvq_common::config::testing {
namespace {

namespace stdfs = std::filesystem;

TEST(TomlWriter, StringForms) {
  struct Case {
    std::string value, written;
  } cases[] = {
      {"plain", "'plain'"},
      {"", "''"},
      {"tab\there", "'tab\there'"},
      {"it's", "'''it's'''"},
      {"'quoted start", "''''quoted start'''"},
      {"two\nlines", "'''\ntwo\nlines'''"},
      {"ends with '", "\"ends with '\""},
      {"triple ''' quote", "\"triple ''' quote\""},
      {"cr\r\n", "\"cr\\r\\n\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"del\x7f", "\"del\\u007F\""},
      {"back\\slash \"q\"\x01", "\"back\\\\slash \\\"q\\\"\\u0001\""},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_string(c.value), c.written) << c.value;
  EXPECT_EQ(toml_key("bare-key_1"), "bare-key_1");
  EXPECT_EQ(toml_key("a.b"), "\"a.b\"");
  EXPECT_EQ(toml_key(""), "\"\"");
}

TEST(TomlWriter, ArrayLayout) {
  TomlDocument doc;
  doc.values = {
      {"none", TomlArray{}},
      {"one", TomlArray{TomlValue(std::int64_t{7})}},
      {"nested",
       TomlArray{TomlArray{TomlValue(std::int64_t{1}), TomlValue(std::int64_t{2})}, TomlArray{}}},
      {"flag", true}};
  EXPECT_EQ(*to_toml(doc),
            "none = []\n"
            "one = [7]\n"
            "nested = [\n    [\n    1,\n    2,\n],\n    [],\n]\n"
            "flag = true\n");
}

TEST(TomlWriter, InvalidUtf8IsASerialisationError) {
  TomlDocument doc;
  doc.values = {{"k", "bad \xff"}};
  EXPECT_FALSE(to_toml(doc));
  doc.values = {{"k\xc0", "x"}};
  EXPECT_FALSE(to_toml(doc));
}

// Python's TOML reader sees exactly the values we wrote.
TEST_F(ConfigTest, PythonReadsEveryStringFormBack) {
  const std::vector<std::string> values = {"plain",
                                           "",
                                           "it's",
                                           "'lead",
                                           "two\nlines",
                                           "ends '",
                                           "x '''y",
                                           "cr\rlf\n",
                                           "\ttab",
                                           "ünïcødé 字 🎉",
                                           "\"dq\" \\ back",
                                           std::string("nul\0!", 5),
                                           "\x1b[0m",
                                           "\nstarts with newline",
                                           "trailing newline\n"};
  TomlDocument doc;
  TomlTable table{"weird key \"q\" ü", {}};
  for (std::size_t i = 0; i < values.size(); ++i) {
    doc.values.push_back({"v" + std::to_string(i), values[i]});
    table.entries.push_back({values[i].empty() ? std::string("empty") : values[i], values[i]});
  }
  doc.values.push_back({"list", TomlArray{TomlValue("a"), TomlValue("it's\n")}});
  doc.tables.push_back(table);
  doc.tables.push_back({"empty", {}});
  doc.tables.push_back({"in \"sub\"", {{"w", std::int64_t{1}}}, "parent.x"});
  const auto path = tmp.path() / "t.toml";
  ASSERT_TRUE(write_settings_file(path, doc));
  auto json = python_toml(path);
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(json["v" + std::to_string(i)], values[i]) << i;
    EXPECT_EQ(json[table.key][values[i].empty() ? "empty" : values[i]], values[i]) << i;
  }
  EXPECT_EQ(json["list"], nlohmann::json::array({"a", "it's\n"}));
  EXPECT_EQ(json["empty"], nlohmann::json::object());
  EXPECT_EQ(json["parent.x"]["in \"sub\""]["w"], 1);
}

TEST_F(ConfigTest, StoreIsPrivateAndLeavesNoTemporary) {
  const auto path = settings() / "x.toml";
  mode_t old = ::umask(0);
  TomlDocument doc;
  doc.values = {{"a", "1"}};
  ASSERT_TRUE(write_settings_file(path, doc));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(settings().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : stdfs::directory_iterator(settings())) ++n;
  EXPECT_EQ(n, 1u);
}

TEST_F(ConfigTest, FailedStoreKeepsTheOldFile) {
  // A store that cannot complete (the rename fails here) must not touch the target.
  const auto path = settings() / "x.toml";
  stdfs::create_directories(path / "blocker");
  TomlDocument doc;
  doc.values = {{"a", "1"}};
  auto r = write_settings_file(path, doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), SettingsError::Write);
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : stdfs::directory_iterator(settings())) ++n;
  EXPECT_EQ(n, 1u);  // no temporary file left behind
  EXPECT_FALSE(write_settings_file("/", doc));
  EXPECT_EQ(write_settings_file("", doc).error(), SettingsError::BadDir);
}

TEST_F(ConfigTest, ReadingSkipsByteOrderMarkAndRefusesNonUtf8) {
  stdfs::create_directories(settings());
  ASSERT_TRUE(fs::write_file_atomic(settings() / "a.toml", "\xEF\xBB\xBFk = 1\n"));
  EXPECT_EQ(**read_settings_text(settings() / "a.toml"), "k = 1\n");
  ASSERT_TRUE(fs::write_file_atomic(settings() / "b.toml", "k = '\xff'\n"));
  EXPECT_EQ(read_settings_text(settings() / "b.toml").error(), SettingsError::Read);
  EXPECT_FALSE(*read_settings_text(settings() / "missing.toml"));
}

// A settings file that cannot be read (not TOML, not UTF-8) gives the record's defaults,
// and the next store replaces it: a copy of it is kept beside it first ("<name>.bad-" and
// the time), once per content, readable by the user alone, and the log names it.
TEST_F(ConfigTest, AnUnreadableSettingsFileIsKeptBesideItOnce) {
  const auto kept = [&](std::string_view suffix) {
    std::vector<stdfs::path> out;
    const std::string prefix = file(suffix).filename().string() + ".bad-";
    for (const auto& e : stdfs::directory_iterator(settings()))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    return out;
  };
  const std::pair<std::string_view, std::string> cases[] = {
      {"", "id = 'x\n"},                            // Quillon.toml: not TOML
      {"_local", "[options]\ntheme = '\xff'\n"},  // Quillon_local.toml: not UTF-8
      {"2", "serial = 1\nserial = 2\n"},
  };
  for (const auto& [suffix, text] : cases) {
    SCOPED_TRACE(std::string(suffix));
    restart();
    logs->clear();
    write(suffix, text);
    if (suffix.empty()) (void)get_config();
    else if (suffix == "2") (void)get_config2();
    else (void)get_local_config();
    auto copies = kept(suffix);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*fs::read_file(copies[0]), text);
    EXPECT_EQ(stdfs::status(copies[0]).permissions() & stdfs::perms::all, stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_TRUE(logged(copies[0].filename().string())) << "the log names the copy";
    // Read again by the next process: the same content is not kept twice.
    restart();
    if (suffix.empty()) (void)get_config();
    else if (suffix == "2") (void)get_config2();
    else (void)get_local_config();
    EXPECT_EQ(kept(suffix).size(), 1u);
  }
  // A readable file keeps no copy.
  restart();
  write("_local", "[options]\ntheme = 'dark'\n");
  (void)get_local_config();
  EXPECT_EQ(kept("_local").size(), 1u);
}

// A FIFO (or a symbolic link) at a record's path is a load failure, never a wait: the load
// runs once for the process and every later caller would wait with it.
TEST_F(ConfigTest, AFifoAtARecordPathFailsTheLoadAtOnce) {
  stdfs::create_directories(settings());
  Config c{};
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(file(""), [&] { c = load_config(); }));
  EXPECT_TRUE(logged("Failed to load config '" + file("").string() + "'"));
  stdfs::remove(file(""));
  auto text = read_settings_text(settings() / "x.toml");
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(
      settings() / "x.toml", [&] { text = read_settings_text(settings() / "x.toml"); }));
  EXPECT_FALSE(text);
  ASSERT_TRUE(fs::write_file_atomic(settings() / "real.toml", "k = 1\n"));
  stdfs::create_symlink(settings() / "real.toml", settings() / "link.toml");
  EXPECT_FALSE(read_settings_text(settings() / "link.toml"));
}

}  // namespace
}  // namespace jvq_common::config::testing

namespace jvq_common::config::testing {
namespace {

// No descriptor can be opened while the limit sits at the lowest free one, so the
// temporary file cannot be created, even as root.
class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &old_);
    int lowest = ::dup(0);
    ::close(lowest);
    struct rlimit lim = old_;
    lim.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &old_); }

 private:
  struct rlimit old_ {};
};

TEST_F(ConfigTest, StoreThatCannotOpenItsTemporaryFileSaysSo) {
#if QUILLON_ASAN
  // The sanitizers probe memory through a pipe; with no descriptor left they report
  // every virtual call as a bad object.
  GTEST_SKIP() << "needs free descriptors under the sanitizers";
#endif
  Config c;
  c.id = "1";
  ASSERT_TRUE(store_config(c));  // directory and machine key in place
  const std::string before = read("");
  c.salt = "changed";
  Result<void> r;
  {
    NoFreeDescriptors guard;
    r = store_config(c);
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Failed to open configuration file");
  EXPECT_TRUE(logged("Failed to store  config: Failed to open configuration file"));
  EXPECT_EQ(read(""), before);
}

}  // namespace
}  // namespace jvq_common::config::testing

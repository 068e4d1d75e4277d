/*
 * Checks the settings files of the automation home by writing them through the public functions
 * and comparing the bytes, modes and names on disk. The retention setting is also written by hand,
 * to see which texts the loader takes and which it refuses.
 */
#include "automation_host/home.hpp"

#include "host/test_fixture.hpp"
#include "jvq_common/config/local_config.hpp"

namespace automation_host::testing {
namespace {

using HomeTest = HostTest;

// Sorted because a directory yields its entries in no fixed order.
std::vector<std::string> names_in(const stdfs::path& d) {
  std::vector<std::string> out;
  for (auto& e : stdfs::directory_iterator(d)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(HomeTest, SettingsFilesAreWrittenWholeIntoAPrivateHome) {
  // "x" does not exist yet, so the first write has to create the home as well as the file.
  quillon_testing::ScopedEnv env(kAutomationHomeEnv, (tmp.path() / "x").string());
  EXPECT_EQ(automation_home_dir(), tmp.path() / "x");
  ASSERT_TRUE(enable_automation_marker(automation_home_dir() / "enabled"));
  EXPECT_EQ(mode_of(tmp.path() / "x"), 0700u);
  EXPECT_EQ(slurp(tmp.path() / "x" / "enabled"), "true");
  EXPECT_EQ(mode_of(tmp.path() / "x" / "enabled"), 0600u);
  EXPECT_TRUE(automation_enabled());

  ASSERT_TRUE(write_job_retention_file(automation_home_dir() / "job-retention.json", 12));
  EXPECT_EQ(slurp(tmp.path() / "x" / "job-retention.json"), "12");
  // The quote in the second path must come out escaped, or the file would not be valid JSON.
  ASSERT_TRUE(write_client_roots({"/srv/my files", "/a\"b"}));
  EXPECT_EQ(slurp(tmp.path() / "x" / "client-roots.json"), R"(["/srv/my files","/a\"b"])");
  // No temporary file is left beside the settings.
  EXPECT_EQ(names_in(tmp.path() / "x"),
            (std::vector<std::string>{"client-roots.json", "enabled", "job-retention.json"}));

  // Invalid UTF-8 leaves the old list in place.
  auto bad = write_client_roots({stdfs::path("/bad\xff")});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "path contains invalid UTF-8 characters");
  EXPECT_EQ(slurp(tmp.path() / "x" / "client-roots.json"), R"(["/srv/my files","/a\"b"])");
}

TEST_F(HomeTest, WithoutTheVariableTheHomeIsInTheSettingsDirectory) {
  // Here the variable is unset, not empty, which selects the settings directory.
  quillon_testing::ScopedEnv env(kAutomationHomeEnv, std::nullopt);
  EXPECT_EQ(automation_home_dir(), config_dir_path("automation"));
  EXPECT_EQ(automation_home_dir().filename(), "automation");
  EXPECT_TRUE(automation_home_dir().string().starts_with(user_home.string()));
}

// The marker must be a regular file; a directory of that name does not switch automation on.
TEST_F(HomeTest, ADirectoryNamedEnabledDoesNotEnable) {
  stdfs::create_directories(home / "enabled");
  EXPECT_FALSE(automation_enabled());
  // "/" is its own parent, so there is no directory that could be made private for the file.
  auto r = write_file_durably("/", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing data directory");
}

// A missing file gives the default, while a file that is present but wrong gives an error instead
// of falling back to it.
TEST_F(HomeTest, RetentionFileIsReadStrictly) {
  EXPECT_EQ(*load_job_retention_days(), 7u);  // no file
  // With `days` set the text must load as that number. Without it loading must fail, and a null
  // `message` accepts any error text.
  struct Case {
    const char* text;
    std::optional<std::uint32_t> days;
    const char* message;
  } cases[] = {
      {" 30\n", 30, nullptr},
      {"0", 0, nullptr},
      {"365", 365, nullptr},
      {"400", std::nullopt, "task retention must be 0 (manual) or 1 to 365 days"},
      {"30a", std::nullopt, nullptr},
      {"-1", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {"7.5", std::nullopt, nullptr},
      {"\"7\"", std::nullopt, nullptr},
      // Only space, tab, CR and LF may surround the number; a byte-order mark is none.
      {"\xEF\xBB\xBF"
       "30",
       std::nullopt, nullptr},
      {"\v30", std::nullopt, nullptr},
  };
  stdfs::create_directories(home);
  // However much white space surrounds it, the number is read.
  spit(home / "job-retention.json", std::string(5000, ' ') + "30" + std::string(5000, '\n'));
  // About 10,000 bytes of white space stay far below the loader's 4 MiB limit.
  ASSERT_TRUE(load_job_retention_days()) << load_job_retention_days().error().message;
  EXPECT_EQ(*load_job_retention_days(), 30u);
  // Each case overwrites the same file. The vertical tab is there because C's `isspace` accepts it
  // but JSON does not.
  for (const auto& c : cases) {
    spit(home / "job-retention.json", c.text);
    auto r = load_job_retention_days();
    if (c.days) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.days) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      if (c.message) {
        EXPECT_EQ(r.error().message, c.message) << c.text;
      }
    }
  }
}

}  // namespace
}  // namespace automation_host::testing

/*
 * Checks the computed settings, log and socket paths, then the copying of the legacy settings
 * directory. Path tests vary HOME, the application name and the socket root and compare complete
 * results. Migration tests lay out a legacy tree below the temporary home and set the copy off
 * with a plain call to config_path, whose result they ignore. What then exists on disk, and what
 * was logged, tells whether the migration ran, was skipped or failed.
 */
#include <pwd.h>
#include <unistd.h>

#include "config/config_test_fixture.hpp"
#include "config/paths_internal.hpp"

namespace jvq_common::config::testing {
namespace {

namespace stdfs = std::filesystem;
using quillon_testing::ScopedEnv;

class Paths : public ConfigTest {};

TEST_F(Paths, SettingsFilesFollowTheApplicationName) {
  EXPECT_EQ(config_file_path("2"), settings() / "Quillon2.toml");
  EXPECT_EQ(config_file_path("_local"), settings() / "Quillon_local.toml");
  ASSERT_TRUE(set_app_name("My App"));
  // The blank becomes a hyphen in the directory but stays in the file name.
  EXPECT_EQ(config_file_path(""),
            tmp.path() / "Library/Preferences/com.ombrelt.My-App/My App.toml");
  // An absolute name is returned as given, without the settings directory in front.
  EXPECT_EQ(config_path("/abs/file"), stdfs::path("/abs/file"));
  EXPECT_EQ(config_path("").native().back(), '/');
}

TEST_F(Paths, AppNameThatWouldLeaveItsDirectoryIsRefused) {
  // The explicit length 3 keeps the NUL inside the string; without it the name would be just "a"
  // and be accepted.
  for (std::string bad :
       std::vector<std::string>{"", ".", "..", "../evil", "a/b", std::string("a\0b", 3)}) {
    EXPECT_FALSE(set_app_name(bad)) << bad;
    // A refused name must leave the current one in place.
    EXPECT_EQ(app_name(), "Quillon");
  }
}

TEST_F(Paths, HomeFallbacksAndApplicationSupport) {
  {
    // HOME set to empty text must behave like no HOME at all, so the answer comes from the account
    // database. The block ends before the next override begins.
    ScopedEnv empty("HOME", "");
    struct passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(home_dir(), stdfs::path(pw->pw_dir));
  }
  // The home directory itself contains the words that get replaced. Settings and user_home_dir
  // change them there too, while log_dir uses the home directory untouched.
  ScopedEnv odd("HOME", "/x/Application Support/h");
  EXPECT_EQ(settings_dir(),
            stdfs::path("/x/Preferences/h/Library/Preferences/com.ombrelt.Quillon"));
  EXPECT_EQ(user_home_dir(), stdfs::path("/x/Preferences/h"));
  EXPECT_EQ(log_dir(), "/x/Application Support/h/Library/Logs/Quillon");
  // The byte 0xff is never valid UTF-8, so the replacement is skipped and the path comes back as
  // it was.
  ScopedEnv binary("HOME", "/x/Application Support/\xff");
  EXPECT_EQ(user_home_dir(), stdfs::path("/x/Application Support/\xff"));
}

TEST_F(Paths, AddTomlExtension) {
  // The old extension is kept and ".toml" added behind it; "name.x" does not become "name.toml".
  EXPECT_EQ(add_toml_extension("/d/name.x"), stdfs::path("/d/name.x.toml"));
  EXPECT_EQ(add_toml_extension("/d/name"), stdfs::path("/d/name.toml"));
  EXPECT_EQ(add_toml_extension("/d/.hidden"), stdfs::path("/d/.hidden.toml"));
  EXPECT_EQ(add_toml_extension(""), stdfs::path(""));
  EXPECT_EQ(add_toml_extension("/d/.."), stdfs::path("/d/.."));
}

TEST_F(Paths, IpcPaths) {
  // The cases sit on both sides of each rule: the bare prefix "_uinput_" is enough for the service
  // directory, but "_uinput" lacks the last underscore and "_service2" is no exact match, so both
  // get the per-user directory.
  struct Case {
    std::string postfix;
    std::string dir;
  } cases[] = {{"", "/tmp/Quillon-501"},
               {"_service", "/tmp/Quillon-service"},
               {"_uinput_1", "/tmp/Quillon-service"},
               {"_uinput_", "/tmp/Quillon-service"},
               {"_uinput", "/tmp/Quillon-501"},
               {"_service2", "/tmp/Quillon-501"}};
  for (const auto& c : cases) EXPECT_EQ(ipc_socket_dir(501, c.postfix), c.dir) << c.postfix;
  EXPECT_EQ(ipc_path("_service"), "/tmp/Quillon-service/ipc_service");
  // ipc_path takes no user id and uses the effective one, so the expected text is built from it.
  EXPECT_EQ(ipc_path(""), "/tmp/Quillon-" + std::to_string(::geteuid()) + "/ipc");
  // A service run below a test root keeps its sockets there.
  for (const char* bad : {"", "tmp", "relative/tmp"}) EXPECT_FALSE(set_ipc_socket_root(bad)) << bad;
  // The trailing slash is dropped, otherwise the paths below would contain two in a row.
  ASSERT_TRUE(set_ipc_socket_root("/var/test-root/tmp/"));
  EXPECT_EQ(ipc_socket_dir(501, "_service"), "/var/test-root/tmp/Quillon-service");
  EXPECT_EQ(ipc_socket_dir(501, ""), "/var/test-root/tmp/Quillon-501");
  // At the file system root no second slash may be added: "/Quillon-service", not
  // "//Quillon-service".
  ASSERT_TRUE(set_ipc_socket_root("/"));
  EXPECT_EQ(ipc_socket_dir(501, "_service"), "/Quillon-service");
  // The root is shared by the whole process, and the checks that follow expect "/tmp" again.
  ASSERT_TRUE(set_ipc_socket_root("/tmp"));
  EXPECT_EQ(ipc_socket_root(), "/tmp");
  ASSERT_TRUE(set_app_name("My App"));
  // Socket and log directories keep the blank in the name, unlike the settings directory.
  EXPECT_EQ(ipc_socket_dir(501, ""), "/tmp/My App-501");
  EXPECT_EQ(log_dir(), (tmp.path() / "Library/Logs/My App").string());
}

// ---- migration of the legacy settings directory ----

class Migration : public ConfigTest {
 protected:
  stdfs::path legacy() const { return tmp.path() / "Library/Preferences/com.ombrelt.Corvella"; }
  // Each file contains its own old name, so its origin can be recognised after renaming. The names
  // cover the legacy name with endings, alone, inside a subdirectory and followed by another
  // letter, plus a lower-case one that must not be renamed.
  void make_legacy() {
    stdfs::create_directories(legacy() / "peers");
    for (const char* n : {"Corvella.toml", "Corvella2.toml", "Corvella_local.toml",
                          "peers/Corvella.toml", "Corvella", "Corvellax", "corvella.toml"})
      ASSERT_TRUE(fs::write_file_atomic(legacy() / n, n));
  }
};

TEST_F(Migration, CopiesAndRenamesTheLegacyTreeOnce) {
  make_legacy();
  (void)config_path("x");
  for (const char* n : {"Quillon.toml", "Quillon2.toml", "Quillon_local.toml", "peers/Quillon.toml",
                        "Quillon", "Quillonx", "corvella.toml"})
    EXPECT_TRUE(stdfs::exists(settings() / n)) << n;
  // The new name with the old content shows that the file was copied and renamed, not created
  // afresh.
  EXPECT_EQ(*fs::read_file(settings() / "Quillon2.toml"), "Corvella2.toml");
  EXPECT_TRUE(stdfs::exists(legacy() / "Corvella.toml"));  // the source stays
  EXPECT_TRUE(logged("migrated config \""));
  // No entry with the ".migrating-" prefix may be left beside the settings directory after a
  // successful copy.
  for (auto& e : stdfs::directory_iterator(settings().parent_path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".migrating-"));
}

TEST_F(Migration, NothingToDo) {
  make_legacy();
  stdfs::create_directories(settings());  // present, even empty: no migration
  (void)config_path("x");
  EXPECT_FALSE(stdfs::exists(settings() / "Quillon.toml"));

  restart();
  stdfs::remove_all(settings());
  // Under the legacy name, source and destination would be the same directory, so there is nothing
  // to copy.
  ASSERT_TRUE(set_app_name("Corvella"));
  (void)config_path("x");
  EXPECT_FALSE(stdfs::exists(settings()));
}

TEST_F(Migration, FailureWarnsAndLeavesNoSettingsDirectory) {
  stdfs::create_directories(legacy());
  // A dangling link cannot be copied.
  stdfs::create_symlink(tmp.path() / "missing", legacy() / "Corvella.toml");
  (void)config_path("x");
  // A half-filled directory must not stay behind: an existing settings directory, even an empty
  // one, stops the migration, so the remaining files would not be fetched in a later run.
  EXPECT_FALSE(stdfs::exists(settings()));
  EXPECT_TRUE(logged("migrate config \""));
  EXPECT_TRUE(logged(" failed: "));
}

}  // namespace
}  // namespace jvq_common::config::testing

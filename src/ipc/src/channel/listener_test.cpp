#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>

#include "ipc/listener.hpp"
#include "ipc/server.hpp"
#include "ipc_test_support.hpp"

namespace ipc::testing {
namespace {

namespace ld = listener_detail;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

uid_t owner_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_uid;
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Listener : public IpcTest {
 protected:
  void SetUp() override {
    IpcTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root (owners are changed)";
  }
  std::filesystem::path service_socket() const { return service_dir() / "ipc_service"; }
};

TEST_F(Listener, FirstServiceStartCreatesDirectorySocketAndPidFile) {
  ::umask(022);
  auto l = run(io, ipc_bind_listener("_service"));
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_EQ(mode_of(service_dir()), 0711u);
  EXPECT_EQ(owner_of(service_dir()), 0u);
  EXPECT_EQ(mode_of(service_socket()), 0666u);
  EXPECT_EQ(mode_of(service_dir() / "ipc_service.pid"), 0600u);
  EXPECT_EQ(read_text(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
  EXPECT_TRUE(logged("Started protected ipc service server: postfix=_service"));

  auto user = run(io, ipc_bind_listener("_x"));
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_EQ(mode_of(user_dir()), 0700u);
  EXPECT_EQ(mode_of(user_dir() / "ipc_x"), 0600u);
  EXPECT_TRUE(logged("Started ipc_x server at path: " + (user_dir() / "ipc_x").string()));
}

TEST_F(Listener, RootRepairsASquattedServiceDirectoryAndScrubsItsEntries) {
  std::filesystem::create_directory(service_dir());
  ASSERT_EQ(::chown(service_dir().c_str(), 501, 20), 0);
  ASSERT_EQ(::chmod(service_dir().c_str(), 0755), 0);
  // What the squatter left: a link where the socket goes, a link where the pid file goes.
  std::ofstream(tmp.path() / "victim") << "keep";
  std::filesystem::create_symlink(tmp.path() / "victim", service_socket());
  std::filesystem::create_symlink(tmp.path() / "victim", service_dir() / "ipc_service.pid");
  auto l = run(io, ipc_bind_listener("_service"));
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_EQ(owner_of(service_dir()), 0u);
  EXPECT_EQ(mode_of(service_dir()), 0711u);
  EXPECT_EQ(read_text(tmp.path() / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(service_socket()));
  EXPECT_EQ(read_text(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
}

// Whatever stands at the shared directory's name, root never follows it, never adopts
// another user's directory, and still comes up in a fresh directory of its own.
TEST_F(Listener, RootReplacesAnythingButItsOwnServiceDirectory) {
  const std::filesystem::path victim = tmp.path() / "victim";
  const std::filesystem::path elsewhere = tmp.path() / "elsewhere";
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"symlink to a directory",
       [&] { std::filesystem::create_directory_symlink(elsewhere, service_dir()); }},
      {"regular file", [&] { std::ofstream(service_dir()) << "x"; }},
      {"another user's directory holding links",
       [&] {
         std::filesystem::create_directory(service_dir());
         std::filesystem::create_symlink(victim, service_dir() / "ipc_service");
         std::filesystem::create_symlink(victim, service_dir() / "ipc_service.pid");
         ASSERT_EQ(::chown(service_dir().c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(service_dir().c_str(), 0777), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directory(elsewhere);
    std::ofstream(victim) << "keep";
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    c.plant();
    auto l = run(io, ipc_bind_listener("_service"));
    ASSERT_TRUE(l) << l.error().message;
    struct stat st {};
    ASSERT_EQ(::lstat(service_dir().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0711u);
    ASSERT_EQ(::lstat(service_socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(read_text(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
    EXPECT_EQ(mode_of(victim), 0600u);
    EXPECT_EQ(read_text(victim), "keep");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    l->close();
    remove_service_dirs();
    std::filesystem::remove_all(elsewhere);
  }
}

TEST_F(Listener, APidFileLinkInRootsOwnDirectoryIsReplacedNotFollowed) {
  std::filesystem::create_directory(service_dir());
  ASSERT_EQ(::chmod(service_dir().c_str(), 0711), 0);  // nothing to repair, so no scrub
  std::ofstream(tmp.path() / "victim") << "keep";
  std::filesystem::create_symlink(tmp.path() / "victim", service_dir() / "ipc_service.pid");
  auto l = run(io, ipc_bind_listener("_service"));
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_FALSE(std::filesystem::is_symlink(service_dir() / "ipc_service.pid"));
  EXPECT_EQ(read_text(service_dir() / "ipc_service.pid"), std::to_string(::getpid()));
  EXPECT_EQ(read_text(tmp.path() / "victim"), "keep");
}

TEST_F(Listener, SetuidModeBitsAreARepairToo) {
  std::filesystem::create_directory(service_dir());
  ASSERT_EQ(::chmod(service_dir().c_str(), 02711), 0);
  std::filesystem::create_directory(service_dir() / "ipc_service.pid");  // empty: scrubbed
  auto l = run(io, ipc_bind_listener("_service"));
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_EQ(mode_of(service_dir()), 0711u);
  EXPECT_TRUE(std::filesystem::is_regular_file(service_dir() / "ipc_service.pid"));
}

TEST_F(Listener, RefusesForeignOrLinkedDirectoriesWithoutTouchingThem) {
  std::filesystem::create_directory(user_dir());
  ASSERT_EQ(::chown(user_dir().c_str(), 4242, 4242), 0);
  std::ofstream(user_dir() / "ipc_x") << "theirs";
  auto foreign = run(io, ipc_bind_listener("_x"));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(
      foreign.error().message,
      "unsafe ipc parent owner, postfix=_x, expected uid 0, got 4242: " + user_dir().string());
  EXPECT_EQ(foreign.error().kind, jvq_common::ErrorKind::PermissionDenied);
  EXPECT_EQ(read_text(user_dir() / "ipc_x"), "theirs");

  std::filesystem::remove_all(user_dir());
  std::filesystem::create_directory(tmp.path() / "target");
  std::filesystem::create_directory_symlink(tmp.path() / "target", user_dir());
  auto linked = run(io, ipc_bind_listener("_x"));
  ASSERT_FALSE(linked);
  EXPECT_TRUE(
      linked.error().message.starts_with("failed to open ipc parent dir (no-follow): postfix=_x"))
      << linked.error().message;
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path() / "target"));
  std::filesystem::remove(user_dir());
}

TEST_F(Listener, StaleEntriesGoButANonEmptyDirectoryStaysAndBindFails) {
  std::filesystem::create_directory(user_dir());
  ::chmod(user_dir().c_str(), 0700);
  std::filesystem::create_directory(user_dir() / "ipc_x");
  auto empty = run(io, ipc_bind_listener("_x"));
  ASSERT_TRUE(empty) << empty.error().message;
  empty->close();

  std::filesystem::remove(user_dir() / "ipc_x");
  std::filesystem::create_directories(user_dir() / "ipc_x" / "full");
  auto full = run(io, ipc_bind_listener("_x"));
  ASSERT_FALSE(full);
  EXPECT_TRUE(logged("Failed to remove stale ipc socket via secure parent fd: postfix=_x"));
  EXPECT_TRUE(logged("Failed to start ipc_x server at path " + (user_dir() / "ipc_x").string()));
}

TEST_F(Listener, ALiveServerKeepsItsSocket) {
  auto first = run(io, ipc_bind_listener("_x"));
  ASSERT_TRUE(first);
  // The probe connects; the first listener's backlog takes the connection.
  auto second = run(io, ipc_bind_listener("_x"));
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("Address already in use"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(user_dir() / "ipc_x"));
}

TEST_F(Listener, LiveServiceAnswersSyncAndKeepsItsSocket) {
  IoThread server;
  HandlerContext ctx;
  auto served = std::make_shared<std::promise<jvq_common::Error>>();
  asio::co_spawn(server.io, accept_ipc_peers("_service", ctx, {}),
                 [served](std::exception_ptr, jvq_common::Error e) { served->set_value(e); });
  ASSERT_TRUE(
      quillon_testing::wait_until([&] { return std::filesystem::exists(service_socket()); }));
  EXPECT_TRUE(run(io, probe_live_ipc_server("_service")));
  auto again = run(io, ipc_bind_listener("_service"));
  ASSERT_FALSE(again);
  EXPECT_TRUE(logged("Failed to start ipc_service server at path"));
  server.io.stop();
}

TEST_F(Listener, SilentServiceSocketIsReplacedAfterTwoProbes) {
  std::filesystem::create_directory(service_dir());
  ::chmod(service_dir().c_str(), 0711);
  // Accepts (through its backlog) and never answers; the pid file names this process.
  asio::local::stream_protocol::acceptor silent(
      io, asio::local::stream_protocol::endpoint(service_socket()));
  ASSERT_TRUE(ld::write_pid_file((service_dir() / "ipc_service.pid").string()));
  auto start = std::chrono::steady_clock::now();
  auto l = run(io, ipc_bind_listener("_service"));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(4));
}

TEST_F(Listener, PidFileRules) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  } cases[] = {{" 123\n", 123},
               {"+7", 7},
               {"abc", std::nullopt},
               {"-5", std::nullopt},
               {"0", std::nullopt},
               {"", std::nullopt},
               {"99999999999", std::nullopt},
               {"1 2", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ld::parse_pid_text(c.text), c.want) << c.text;

  // A pid file that is a link is neither read nor written; the listener still comes up.
  std::filesystem::create_directory(user_dir());
  ::chmod(user_dir().c_str(), 0700);
  std::ofstream(tmp.path() / "pid-target") << "42";
  std::filesystem::create_symlink(tmp.path() / "pid-target", user_dir() / "ipc_x.pid");
  EXPECT_EQ(ld::read_pid_file((user_dir() / "ipc_x.pid").string()), std::nullopt);
  auto l = run(io, ipc_bind_listener("_x"));
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_TRUE(logged("Failed to write pid file for postfix '_x'"));
  EXPECT_TRUE(logged("failed to open pid file with no-follow"));
  EXPECT_EQ(read_text(tmp.path() / "pid-target"), "42");
}

// Another user's pid file is never written: the plain writer refuses it untouched,
// the writer that replaces untrusted entries puts a file of this user in its place.
TEST_F(Listener, AnotherUsersPidFileIsRefusedOrReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  const struct {
    bool replace_untrusted;
    std::optional<std::string> error;
  } cases[] = {
      {false, "pid file owner mismatch: expected uid 0, got 4321 for '"},
      {true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replace_untrusted);
    const auto pid = tmp.path() / "ipc_theirs.pid";
    std::ofstream(pid) << "42";
    ASSERT_EQ(::chown(pid.c_str(), 4321, 4321), 0);
    int dir = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    auto w = ld::write_pid_file_at(dir, "ipc_theirs.pid", pid.string(), c.replace_untrusted);
    ::close(dir);
    struct stat st {};
    ASSERT_EQ(::stat(pid.c_str(), &st), 0);
    if (c.error) {
      ASSERT_FALSE(w);
      EXPECT_TRUE(w.error().message.starts_with(*c.error)) << w.error().message;
      EXPECT_EQ(read_text(pid), "42");
      EXPECT_EQ(st.st_uid, 4321u);
    } else {
      ASSERT_TRUE(w) << w.error().message;
      EXPECT_EQ(read_text(pid), std::to_string(::getpid()));
      EXPECT_EQ(st.st_uid, 0u);
    }
    std::filesystem::remove(pid);
  }
}

TEST_F(Listener, TooLongSocketPathFailsAtBind) {
  std::string long_app(96, 'q');
  ASSERT_TRUE(jvq_common::config::set_app_name(long_app));
  app = long_app;  // removed by the fixture
  auto l = run(io, ipc_bind_listener("_x"));
  ASSERT_FALSE(l);
  EXPECT_TRUE(logged("Failed to start ipc_x server at path /tmp/" + long_app));
}

TEST(Scrub, RemovesOneEntryWithoutFollowingLinks) {
  quillon_testing::TempDir d;
  int fd = ::open(d.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::filesystem::create_directory(d.path() / "target");
  std::filesystem::create_directory_symlink(d.path() / "target", d.path() / "link");
  EXPECT_TRUE(ipc_scrub_parent_dir(fd, d.path().string(), "link"));
  EXPECT_TRUE(std::filesystem::exists(d.path() / "target"));
  EXPECT_FALSE(std::filesystem::exists(d.path() / "link"));
  EXPECT_TRUE(ipc_scrub_parent_dir(fd, d.path().string(), "missing"));
  auto slash = ipc_scrub_parent_dir(fd, d.path().string(), "a/b");
  ASSERT_FALSE(slash);
  EXPECT_EQ(slash.error().message, "invalid ipc parent entry name (contains '/'): parent=" +
                                       d.path().string() + ", entry=a/b");
  ::close(fd);
}

}  // namespace
}  // namespace ipc::testing

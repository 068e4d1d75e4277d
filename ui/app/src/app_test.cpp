// quillon-app as a process: start-up failures, its exports, and its core reached through
// the control socket.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include "ipc/connection.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/asio_run.hpp"
#include "testing/testing.hpp"
#include "ui_abi/ops.hpp"

namespace {

// The shipped app, and the test host (the app with the stand-in core scripted through
// QUILLON_STANDIN_*), which the tests that script a run start.
const char* kShippedApp = QUILLON_APP;
const char* kApp = QUILLON_APP_TEST_HOST;

TEST(QuillonApp, AMissingScenarioStopsStartUpNamingIt) {
  quillon_testing::TempDir dir;
  auto err = dir.path() / "err";
  quillon_testing::Child::Options opts;
  opts.env = {"QT_QPA_PLATFORM=offscreen",
              "QUILLON_STANDIN_SCENARIO=" + (dir.path() / "none.json").string()};
  opts.stderr_file = err;
  quillon_testing::Child child({kApp}, opts);
  auto status = child.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
  std::ifstream in(err);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find((dir.path() / "none.json").string()), std::string::npos) << text;
}

TEST(QuillonApp, ExportsExactlyTheTablesSymbols) {
  if (!quillon_testing::have_program("nm")) GTEST_SKIP() << "no nm";
  std::set<std::string> expected = {"store_ui_post_cobject", "new_uint_8_list_0",
                                    "new_int_32_list_0",     "new_StringList_0",
                                    "free_SyncReply",        "session_get_rgba"};
  for (const auto& op : ui_abi::all_ops()) expected.insert("wire_" + std::string(op.name));
  for (const char* app : {kShippedApp, kApp}) {
    SCOPED_TRACE(app);
    auto run = quillon_testing::run_command({"nm", "-D", "--defined-only", app});
    ASSERT_EQ(run.exit_code, 0);
    std::set<std::string> exported;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
      std::string name = line.substr(line.rfind(' ') + 1);
      if (name.starts_with("wire_") || expected.count(name)) exported.insert(name);
    }
    EXPECT_EQ(exported.size(), 293u);
    EXPECT_EQ(exported, expected);
  }
}

// The shipped app holds nothing of the stand-in's scripting: no scenario reader, no call
// log, no control socket, no stand-in core.
TEST(QuillonApp, ShipsNoScenarioCallLogOrControlSocketCode) {
  if (!quillon_testing::have_program("nm")) GTEST_SKIP() << "no nm";
  auto run = quillon_testing::run_command({"nm", "-C", kShippedApp});
  ASSERT_EQ(run.exit_code, 0);
  // A plain search: a regular expression over the debug build's symbol table takes
  // minutes under the sanitizers.
  const std::vector<std::string> scripting = {
      "core_standin::Scenario",      "core_standin::CallLog",
      "core_standin::ControlServer", "core_standin::StandinCore",
      "core_standin::StandinProcess", "core_standin::load_scenario",
      "core_standin::parse_scenario", "core_standin::run_control_command",
      "core_standin::check_control_peer", "core_standin::start_standin_from_environment"};
  std::vector<std::string> found;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    for (const auto& name : scripting)
      if (line.find(name) != std::string::npos) {
        found.push_back(line);
        break;
      }
  EXPECT_GT(run.out.size(), 0u);
  EXPECT_TRUE(found.empty()) << found.size() << " symbols, the first: "
                              << (found.empty() ? "" : found.front());
}

// The stand-in's variables do nothing in the shipped app: it starts with a scenario named
// that does not exist, and opens no control socket.
TEST(QuillonApp, TheStandinVariablesDoNothingInTheShippedApp) {
  for (bool with_scenario : {false, true}) {
    SCOPED_TRACE(with_scenario ? "with a missing scenario" : "control socket only");
    quillon_testing::TempDir dir;
    const auto home = dir.path() / "home", system_root = dir.path() / "system";
    for (const auto& d : {home, system_root / "tmp"}) std::filesystem::create_directories(d);
    const auto socket_path = dir.path() / "ctl" / "standin.sock";
    quillon_testing::Child::Options opts;
    opts.env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                "QUILLON_SYSTEM_ROOT=" + system_root.string(),
                "QUILLON_AUTOMATION_HOME=" + (dir.path() / "automation").string(),
                "QUILLON_STANDIN_CONTROL=" + socket_path.string()};
    if (with_scenario) opts.env.push_back("QUILLON_STANDIN_SCENARIO=" + (dir.path() / "none.json").string());
    opts.stderr_file = dir.path() / "app.err";
    quillon_testing::Child app({kShippedApp}, opts);
    // The user's IPC channel is served once the core runs.
    const auto ipc = system_root / "tmp" / ("Quillon-" + std::to_string(::geteuid())) / "ipc";
    ASSERT_TRUE(quillon_testing::wait_until(
        [&] { return std::filesystem::exists(ipc) || !app.running(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(app.running());
    EXPECT_FALSE(std::filesystem::exists(socket_path));
    EXPECT_FALSE(std::filesystem::exists(socket_path.parent_path()));
    app.kill(SIGTERM);
    auto status = app.wait(std::chrono::seconds(60));
    ASSERT_TRUE(status);
    std::ifstream err(dir.path() / "app.err");
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "status " << *status << ", its errors:\n"
        << std::string((std::istreambuf_iterator<char>(err)), {});
  }
}

// The setup check and the copied MCP configuration name `quillon-cli` in the app's own
// directory: the build puts it there, as an installed app has it.
TEST(QuillonApp, TheAutomationToolLiesBesideIt) {
  const auto tool = std::filesystem::path(kShippedApp).parent_path() / "quillon-cli";
  ASSERT_TRUE(std::filesystem::exists(tool)) << tool;
  auto run = quillon_testing::run_command({tool.string(), "--version"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_FALSE(run.out.empty());
}

std::string ask(const std::filesystem::path& socket_path, const std::string& line) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    timeval tv{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string out = line + "\n";
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size())) {
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') reply += c;
    }
  }
  ::close(fd);
  return reply;
}

TEST(QuillonApp, EachProcessOpensItsWindowsGlobalStream) {
  for (const char* role : {"main", "cm"}) {
    quillon_testing::TempDir dir;
    auto socket_path = dir.path() / "ctl" / "standin.sock";
    quillon_testing::Child::Options opts;
    // The main process serves the user's IPC channel: below the test's directory.
    opts.env = {"QT_QPA_PLATFORM=offscreen", "QUILLON_STANDIN_CONTROL=" + socket_path.string(),
                "QUILLON_SYSTEM_ROOT=" + dir.path().string(), "HOME=" + dir.path().string()};
    std::vector<std::string> argv = {kApp};
    if (std::string(role) == "cm") argv.push_back("--cm");
    quillon_testing::Child child(argv, opts);
    std::string reply;
    // The stream is opened once the event loop runs; ask until the core saw it.
    bool seen = quillon_testing::wait_until(
        [&] {
          reply = ask(socket_path, "{\"cmd\":\"calls\"}");
          return reply.find("start_global_event_stream") != std::string::npos;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_TRUE(seen) << role << ": " << reply;
    EXPECT_NE(reply.find(std::string("appType=\\\"") + role + "\\\""), std::string::npos) << reply;
    EXPECT_EQ(ask(socket_path, R"({"cmd":"global","app_type":")" + std::string(role) +
                                   R"(","event":{"name":"x"}})"),
              R"({"ok":true})");
  }
}

// The AI-control banner at the root of a window asks the device side for the desktop
// state once a second, each window on its own: the main window's and the connection
// manager's, each in its process's call log.
TEST(QuillonApp, EachWindowsBannerAsksForTheDesktopStateOnceASecond) {
  for (const char* role : {"main", "cm"}) {
    SCOPED_TRACE(role);
    quillon_testing::TempDir dir;
    auto socket_path = dir.path() / "ctl" / "standin.sock";
    quillon_testing::Child::Options opts;
    opts.env = {"QT_QPA_PLATFORM=offscreen", "QUILLON_STANDIN_CONTROL=" + socket_path.string(),
                "QUILLON_SYSTEM_ROOT=" + dir.path().string(), "HOME=" + dir.path().string(),
                "QUILLON_AUTOMATION_HOME=" + (dir.path() / "automation").string()};
    std::vector<std::string> argv = {kApp};
    if (std::string(role) == "cm") argv.push_back("--cm");
    quillon_testing::Child child(argv, opts);
    // The "desktop_state" asks so far, by window.
    auto asks = [&] {
      std::map<std::int64_t, int> by_window;
      auto reply = nlohmann::json::parse(ask(socket_path, R"({"cmd":"calls","last":10000})"), nullptr, false);
      if (reply.is_object() && reply["calls"].is_array())
        for (const auto& c : reply["calls"])
          if (c.value("op", "") == "main_automation_control" &&
              c.value("args", "").find(R"("action":"desktop_state")") != std::string::npos)
            ++by_window[c.value("window", std::int64_t{-1})];
      return by_window;
    };
    std::map<std::int64_t, int> seen;
    ASSERT_TRUE(quillon_testing::wait_until(
        [&] {
          seen = asks();
          return !seen.empty();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20)));
    ASSERT_EQ(seen.size(), 1u) << "asked from one window";
    const auto [window, first] = *seen.begin();
    const auto from = std::chrono::steady_clock::now();
    ASSERT_TRUE(quillon_testing::wait_until([&] { return asks()[window] >= first + 3; }, std::chrono::seconds(30),
                                            std::chrono::milliseconds(20)));
    // Three more: about three seconds, and never two a second.
    const auto elapsed = std::chrono::steady_clock::now() - from;
    EXPECT_GE(elapsed, std::chrono::milliseconds(2500));
    EXPECT_LE(elapsed, std::chrono::milliseconds(5000));
    EXPECT_EQ(asks().size(), 1u);
  }
}

// Each kind of process keeps its own log below the log directory, readable by the user
// alone; a link's password in the arguments never reaches it.
TEST(QuillonApp, EachProcessLogsToItsOwnFile) {
  for (const auto& [arg, folder] : std::vector<std::pair<std::string, std::string>>{
           {"", "app"}, {"--cm", "cm"}, {"--install", "install"}}) {
    SCOPED_TRACE(folder);
    quillon_testing::TempDir dir;
    quillon_testing::Child::Options opts;
    opts.env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir.path().string(),
                "QUILLON_SYSTEM_ROOT=" + (dir.path() / "sys").string(),
                "QUILLON_AUTOMATION_HOME=" + (dir.path() / "automation").string()};
    std::vector<std::string> argv = {kShippedApp};
    if (!arg.empty()) argv.push_back(arg);
    argv.push_back("quillon://123456789?password=Sup3rS3cretLink");
    quillon_testing::Child child(argv, opts);
    const auto file = dir.path() / "Library/Logs/Quillon" / folder / "quillon-app_rCURRENT.log";
    auto text = [&] {
      std::ifstream in(file);
      return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    ASSERT_TRUE(quillon_testing::wait_until([&] { return text().find("launch args") != std::string::npos; },
                                            std::chrono::seconds(60), std::chrono::milliseconds(50)))
        << file;
    child.kill(SIGTERM);
    ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(text().find("Sup3rS3cretLink"), std::string::npos) << text();
    // One folder per kind of process.
    std::size_t folders = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "Library/Logs/Quillon"))
      folders += e.is_directory() ? 1 : 0;
    EXPECT_EQ(folders, 1u);
  }
}

TEST(QuillonApp, TheConnectionManagerServesBelowTheSystemRootAndWritesNoSettings) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--cm"}, {"--cm", "--install"}}) {
    quillon_testing::TempDir dir;
    const auto home = dir.path() / "home";
    const auto root = dir.path() / "root";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(root / "tmp");
    quillon_testing::Child::Options opts;
    opts.env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
                "QUILLON_SYSTEM_ROOT=" + root.string(),
                "QUILLON_AUTOMATION_HOME=" + (dir.path() / "automation").string()};
    std::vector<std::string> argv = {kShippedApp};
    argv.insert(argv.end(), args.begin(), args.end());
    quillon_testing::Child child(argv, opts);

    ASSERT_TRUE(jvq_common::config::set_ipc_socket_root((root / "tmp").string()));
    boost::asio::io_context io;
    std::optional<ipc::IpcConnection> conn;
    bool served = quillon_testing::wait_until(
        [&] {
          auto c = quillon_testing::run_async(io, ipc::ipc_connect_user_server("_cm", 1000));
          if (c) conn.emplace(std::move(*c));
          return conn.has_value();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    ASSERT_TRUE(served) << args.size();
    ipc::LoginNotice notice;
    notice.id = 3;
    notice.peer_id = "123456789";
    EXPECT_TRUE(quillon_testing::run_async(io, conn->send(ipc::Data{ipc::data::Login{notice}})));
    conn->close();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
    child.kill(SIGTERM);
    ASSERT_TRUE(child.wait(std::chrono::seconds(60)));
    std::size_t files = 0;
    // Its log is the only file it keeps below HOME.
    const auto logs = home / "Library/Logs";
    for (const auto& e : std::filesystem::recursive_directory_iterator(home))
      files += e.is_regular_file() && !e.path().string().starts_with(logs.string() + "/") ? 1 : 0;
    EXPECT_EQ(files, 0u);
  }
}

// The main process serves the user's main IPC channel as the host agent: another client
// of the user gets the automation host's state there. Local automation is the logged-in
// user's, never root's, so run as root both processes give root up first.
TEST(QuillonApp, TheMainProcessServesTheUsersAutomationChannel) {
  const bool root = ::geteuid() == 0;
  if (root && !quillon_testing::have_program("setpriv")) GTEST_SKIP() << "no setpriv";
  quillon_testing::TempDir dir;
  const auto base = dir.path() / "user";
  const auto home = base / "home", system_root = base / "system";
  for (const auto& d : {home, system_root / "tmp"}) std::filesystem::create_directories(d);
  std::vector<std::string> as_user;
  if (root) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    for (const auto& d : {base, home, system_root, system_root / "tmp"})
      ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0) << d;
    as_user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  }
  quillon_testing::Child::Options opts;
  opts.env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + home.string(),
              "QUILLON_SYSTEM_ROOT=" + system_root.string(),
              "QUILLON_AUTOMATION_HOME=" + (home / "automation").string()};
  opts.stderr_file = dir.path() / "app.err";
  auto argv = as_user;
  argv.push_back(root ? quillon_testing::executable_for_other_users(kShippedApp).string() : kShippedApp);
  quillon_testing::Child app(argv, opts);
  const uid_t user = root ? 65534 : ::geteuid();
  const auto socket = system_root / "tmp" / ("Quillon-" + std::to_string(user)) / "ipc";
  ASSERT_TRUE(quillon_testing::wait_until([&] { return std::filesystem::exists(socket); },
                                          std::chrono::seconds(60)))
      << socket;
  auto query = as_user;
  query.push_back(root ? quillon_testing::executable_for_other_users(LOCAL_HOST_AGENT).string()
                       : LOCAL_HOST_AGENT);
  query.push_back("--ipc-root");
  query.push_back((system_root / "tmp").string());
  for (const char* a : {"--client", "query", "--params", R"({"action":"state"})"})
    query.push_back(a);
  auto r = quillon_testing::run_command(query, std::chrono::seconds(60));
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(r.out.starts_with("ok {")) << r.out;
  EXPECT_NE(r.out.find("\"enabled\":false"), std::string::npos) << r.out;
}

}  // namespace

namespace {

std::optional<std::filesystem::path> find_named(const std::filesystem::path& root, const std::string& name) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == name) return it->path();
  return std::nullopt;
}

bool any_file_holds(const std::filesystem::path& root, const std::string& needle) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// A link with a password starts the app without writing the password anywhere; a second
// start hands over its arguments and ends with 0 while the first keeps its sockets;
// SIGTERM ends the first with 0 and leaves no socket file.
TEST(QuillonApp, OneInstancePerRoleAndSigtermEndsCleanly) {
  quillon_testing::TempDir dir;
  auto socket_path = dir.path() / "ctl" / "standin.sock";
  quillon_testing::Child::Options opts;
  opts.env = {"QT_QPA_PLATFORM=offscreen", "QUILLON_STANDIN_CONTROL=" + socket_path.string(),
              "QUILLON_SYSTEM_ROOT=" + (dir.path() / "sys").string(), "HOME=" + dir.path().string(),
              "QUILLON_AUTOMATION_HOME=" + (dir.path() / "automation").string()};
  opts.stdout_file = dir.path() / "out1";
  opts.stderr_file = dir.path() / "err1";
  quillon_testing::Child first({kApp, "quillon://123456789?password=x"}, opts);
  std::optional<std::filesystem::path> instance;
  ASSERT_TRUE(quillon_testing::wait_until(
      [&] {
        instance = find_named(dir.path(), "instance-main");
        return instance && std::filesystem::exists(socket_path);
      },
      std::chrono::seconds(60), std::chrono::milliseconds(50)));
  struct stat st{};
  ASSERT_EQ(stat(instance->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  opts.stdout_file = dir.path() / "out2";
  opts.stderr_file = dir.path() / "err2";
  quillon_testing::Child second({kApp, "--connect", "987654321"}, opts);
  auto status = second.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_TRUE(first.running());
  EXPECT_TRUE(std::filesystem::exists(socket_path));
  EXPECT_EQ(ask(socket_path, R"({"cmd":"calls"})").find("\"ok\":false"), std::string::npos);

  first.kill(SIGTERM);
  status = first.wait(std::chrono::seconds(60));
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
  EXPECT_FALSE(std::filesystem::exists(*instance));
  EXPECT_FALSE(std::filesystem::exists(socket_path));
  EXPECT_FALSE(any_file_holds(dir.path(), "password=x"));
}

// quillon-app as a process: start-up failures, its exports, and its core reached through
// the control socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "testing/testing.hpp"
#include "ui_abi/ops.hpp"

namespace {

const char* kApp = QUILLON_APP;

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
  auto run = quillon_testing::run_command({"nm", "-D", "--defined-only", kApp});
  ASSERT_EQ(run.exit_code, 0);
  std::set<std::string> expected = {"store_ui_post_cobject", "new_uint_8_list_0",
                                    "new_int_32_list_0",     "new_StringList_0",
                                    "free_SyncReply",        "session_get_rgba"};
  for (const auto& op : ui_abi::all_ops()) expected.insert("wire_" + std::string(op.name));
  std::set<std::string> exported;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::string name = line.substr(line.rfind(' ') + 1);
    if (name.starts_with("wire_") || expected.count(name)) exported.insert(name);
  }
  EXPECT_EQ(exported.size(), 293u);
  EXPECT_EQ(exported, expected);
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
    opts.env = {"QT_QPA_PLATFORM=offscreen", "QUILLON_STANDIN_CONTROL=" + socket_path.string()};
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

}  // namespace

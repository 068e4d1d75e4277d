#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <cstdio>

#include "ui_app/boot.hpp"
#include "ui_app/single_instance.hpp"
#include "ui_core_testing.hpp"

namespace ui_app {
namespace {

using ui_core::testing::process_until;

TEST(Boot, ArgumentListsPickTheWindow) {
  const struct {
    QStringList args;
    BootKind kind;
  } cases[] = {
      {{}, BootKind::Main},
      {{"--install"}, BootKind::Install},
      {{"x", "--install"}, BootKind::Install},
      {{"--cm", "--install"}, BootKind::ConnectionManager},
      {{"--install", "--cm"}, BootKind::Install},
      {{"x", "--cm"}, BootKind::Main},
      {{"multi_window", "1", R"({"type":1})"}, BootKind::Main},  // from outside: plain
      {{"quillon://123?password=x"}, BootKind::Main},
  };
  for (const auto& c : cases) EXPECT_EQ(boot_kind(c.args), c.kind) << c.args.join(' ').toStdString();
}

TEST(Boot, SessionWindowStarts) {
  const struct {
    QStringList args;
    bool starts;
    QString appType;
  } cases[] = {
      {{"multi_window", "3", ""}, true, ""},  // no type: no window
      {{"multi_window", "3", R"({"type":3})"}, true, "view camera"},
      {{"multi_window", "3", R"({"type":0})"}, true, ""},
      {{"multi_window", "3", R"({"type":1.5})"}, true, ""},
      {{"multi_window", "2", R"({"type":5,"id":"p"})"}, true, "terminal"},
      {{"multi_window", "x", R"({"type":1})"}, false, ""},
      {{"multi_window", "1.5", R"({"type":1})"}, false, ""},
      {{"multi_window", "3", "[1]"}, false, ""},
      {{"multi_window", "3", "{"}, false, ""},
  };
  for (const auto& c : cases) {
    auto s = parse_multi_window(c.args);
    ASSERT_EQ(s.has_value(), c.starts) << c.args.join(' ').toStdString();
    if (!s) continue;
    EXPECT_EQ(s->appType, c.appType) << c.args.join(' ').toStdString();
    EXPECT_EQ(s->arg.value("windowId").toInt(), c.args[1].toInt());
  }
}

struct Served {
  QTemporaryDir tmp;
  SingleInstance server{std::filesystem::path(tmp.path().toStdString()) / "instances", "main"};
  std::vector<QStringList> got;
  Served() {
    ui_core::testing::gui_app();
    EXPECT_FALSE(server.listen());
    QObject::connect(&server, &SingleInstance::received, [this](const QStringList& a) { got.push_back(a); });
  }
};

TEST(SingleInstance, HandsArgumentsOverAndDropsLongLines) {
  Served s;
  SingleInstance client(std::filesystem::path(s.tmp.path().toStdString()) / "instances", "main");
  ASSERT_TRUE(client.forward({"--connect", "123"}));
  ASSERT_TRUE(process_until([&] { return !s.got.empty(); }));
  EXPECT_EQ(s.got[0], (QStringList{"--connect", "123"}));

  QLocalSocket raw;
  raw.connectToServer(s.server.path());
  ASSERT_TRUE(raw.waitForConnected(2000));
  raw.write(QByteArray(SingleInstance::kMaxLine + 10, 'a'));
  raw.write("\n");
  raw.flush();
  EXPECT_TRUE(process_until([&] { return raw.state() == QLocalSocket::UnconnectedState; }));
  EXPECT_EQ(s.got.size(), 1u);
  s.server.stop();
  EXPECT_FALSE(QFile::exists(s.server.path()));
  EXPECT_FALSE(client.forward({"x"})) << "nobody serves";
}

TEST(SingleInstance, RefusesAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Served s;
  // Open to everybody for this test only, so the peer check is what refuses.
  chmod((s.tmp.path() + "/instances").toLocal8Bit().constData(), 0755);
  chmod(s.tmp.path().toLocal8Bit().constData(), 0755);
  chmod(s.server.path().toLocal8Bit().constData(), 0666);
  const std::string path = s.server.path().toStdString();
  pid_t pid = fork();
  if (pid == 0) {
    // Plain calls only: the child of a threaded process.
    if (setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
    const char line[] = "[\"--connect\",\"666\"]\n";
    _exit(write(fd, line, sizeof line - 1) == static_cast<ssize_t>(sizeof line - 1) ? 0 : 5);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Connections are taken in order: once our own line is in, the other user's was seen.
  SingleInstance own(std::filesystem::path(path).parent_path(), "main");
  ASSERT_TRUE(own.forward({"mine"}));
  ASSERT_TRUE(process_until([&] { return !s.got.empty(); }));
  EXPECT_EQ(s.got, std::vector<QStringList>{QStringList{"mine"}});
}

}  // namespace
}  // namespace ui_app

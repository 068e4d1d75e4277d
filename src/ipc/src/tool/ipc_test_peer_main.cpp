// A real process on either end of an IPC channel, for the tests.
//
//   ipc_test_peer serve | --server     serve IPC_TEST_POSTFIX until killed (or Close)
//   ipc_test_peer request              send IPC_TEST_REQUEST (one frame) and print the reply
//   ipc_test_peer connect-exit         connect and exit at once
//
// Environment: IPC_TEST_APP (application name), IPC_TEST_POSTFIX, IPC_TEST_CONSOLE
// (console device), IPC_TEST_UID / IPC_TEST_GID (drop to these ids first),
// IPC_TEST_AUTOMATION=echo (an automation host that echoes the request).
// Platform calls print one line each on standard output ("privacy off", "release ...").
#include <grp.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "ipc/connection.hpp"
#include "ipc/held_keys.hpp"
#include "ipc/privacy_mode.hpp"
#include "ipc/server.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"

namespace {

std::string env(const char* name, std::string fallback = {}) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void say(const std::string& line) {
  static std::mutex mu;
  std::lock_guard lk(mu);
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

class StderrSink final : public jvq_common::log::Sink {
 public:
  bool enabled(jvq_common::log::Level, std::string_view) const override { return true; }
  void write(const jvq_common::log::Record& r) override {
    std::lock_guard lk(mu_);
    std::fprintf(stderr, "%d %.*s: %.*s\n", static_cast<int>(r.level),
                 static_cast<int>(r.target.size()), r.target.data(),
                 static_cast<int>(r.message.size()), r.message.data());
    std::fflush(stderr);
  }

 private:
  std::mutex mu_;
};

class PrintingSwitch final : public ipc::PrivacySwitch {
 public:
  bool set_privacy_mode(bool on) override {
    say(on ? "privacy on" : "privacy off");
    return true;
  }
};

class PrintingRelease final : public ipc::KeyRelease {
 public:
  void run_on_main(std::function<void()> work) override { work(); }
  void run_on_main_and_wait(std::function<void()> work) override { work(); }
  void release_key(const ipc::InputKey& key) override {
    say("release " + ipc::input_key_debug_name(key));
  }
  void release_raw_key(std::uint16_t kind, std::uint16_t code) override {
    say("release raw " + std::to_string(kind) + " " + std::to_string(code));
  }
};

// Answers every automation request with {"echo": request}.
class EchoAutomation final : public ipc::LocalAutomation {
 public:
  jvq_common::Result<std::string> dispatch_local_automation(const std::string& request) override {
    return "{\"echo\": " + request + "}";
  }
};

bool drop_privileges() {
  std::string uid = env("IPC_TEST_UID"), gid = env("IPC_TEST_GID");
  if (uid.empty()) return true;
  gid_t g = static_cast<gid_t>(std::stoul(gid.empty() ? uid : gid));
  uid_t u = static_cast<uid_t>(std::stoul(uid));
  return ::setgroups(0, nullptr) == 0 && ::setgid(g) == 0 && ::setuid(u) == 0;
}

int serve(const std::string& postfix) {
  ipc::register_mac_privacy_mode(ipc::privacy_mode_creators(), std::make_shared<PrintingSwitch>());
  ipc::held_keys().set_release(std::make_shared<PrintingRelease>());
  ipc::held_keys().record_key_down(ipc::HeldKey::of_value(27), true);
  ipc::IpcServices services;
  if (auto console = env("IPC_TEST_CONSOLE"); !console.empty())
    services.auth.console_device = console;
  if (env("IPC_TEST_AUTOMATION") == "echo")
    services.automation = std::make_shared<EchoAutomation>();
  auto err = ipc::start_ipc_server(postfix, services);
  say("server ended: " + err.message);
  return 3;
}

int request(const std::string& postfix) {
  boost::asio::io_context io;
  int status = 1;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        // IPC_TEST_PATH: a raw connect to that path, without the client's checks.
        std::string raw_path = env("IPC_TEST_PATH");
        std::optional<jvq_common::Result<ipc::IpcConnection>> conn;
        if (raw_path.empty())
          conn.emplace(co_await ipc::ipc_connect_user_server(postfix, 2000));
        else
          conn.emplace(co_await ipc::ipc_connect_with_timeout(raw_path, 2000));
        if (!*conn) {
          say("CONNECT " + conn->error().message);
          status = 2;
          co_return;
        }
        std::string text = env("IPC_TEST_REQUEST");
        auto sent = co_await (*conn)->send_frame(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!sent) {
          say("SEND " + sent.error().message);
          co_return;
        }
        const std::uint64_t wait_ms = std::stoul(env("IPC_TEST_WAIT_MS", "3000"));
        auto reply = co_await (*conn)->next_timeout(wait_ms);
        if (!reply) {
          say("NOREPLY " + reply.error().message);
        } else if (!*reply) {
          say("NONE");
        } else {
          say("REPLY " + ipc::encode_ipc_data(**reply));
          status = 0;
        }
      },
      [](std::exception_ptr) {});
  io.run();
  return status;
}

int connect_exit(const std::string& postfix) {
  boost::asio::io_context io;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        std::string path = env("IPC_TEST_PATH", jvq_common::config::ipc_path(postfix));
        auto conn = co_await ipc::ipc_connect_with_timeout(path, 2000);
        std::_Exit(conn ? 0 : 2);
      },
      [](std::exception_ptr) {});
  io.run();
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  std::string mode = argv[1];
  jvq_common::log::install_sink(std::make_shared<StderrSink>());
  if (auto app = env("IPC_TEST_APP"); !app.empty()) (void)jvq_common::config::set_app_name(app);
  if (!drop_privileges()) {
    say("cannot drop privileges");
    return 65;
  }
  std::string postfix = env("IPC_TEST_POSTFIX");
  if (mode == "serve" || mode == "--server") return serve(postfix);
  if (mode == "request") return request(postfix);
  if (mode == "connect-exit") return connect_exit(postfix);
  return 64;
}

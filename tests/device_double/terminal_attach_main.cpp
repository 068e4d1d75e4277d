// Runs a terminal attach on this process's own terminal against a real shell on a
// pseudo-terminal, the device's terminal methods answered in process, or with --secured
// by the device double's host agent over two secured loopback connections (through
// automation_call, as the command line does). Prints the result like the command line
// and writes what the device saw as JSON to the log file; "<log>.reading", holding the
// process ID, appears when the first output read arrives, by when the attach has its
// signal handlers. With --script the output replies come from a file instead.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "automation_client/attach.hpp"
#include "automation_host/home.hpp"
#include "device_double/secured_device.hpp"
#include "device_double/terminal_device.hpp"
#include "jvq_common/transport/runtime.hpp"

namespace {

using json = nlohmann::json;
using boost::asio::awaitable;
namespace stdfs = std::filesystem;
using Links = jvq_common::Result<std::unique_ptr<automation_client::TerminalLink>>;

// The first output read leaves the marker file (once).
void mark_first_read(const std::string& method, std::string& marker) {
  if (method != "terminal.read" || marker.empty()) return;
  std::ofstream(marker + ".tmp") << ::getpid();
  std::rename((marker + ".tmp").c_str(), marker.c_str());
  marker.clear();
}

class DeviceLink : public automation_client::TerminalLink {
 public:
  DeviceLink(quillon_testing::TerminalDevice& device, std::string marker)
      : device_(device), marker_(std::move(marker)) {}
  awaitable<jvq_common::Result<json>> call(std::string method, json params) override {
    mark_first_read(method, marker_);
    // A read waits for output; the runtime's only task thread must stay free for input.
    // An attach that ends abandons the request in flight, and this link with it: the
    // work holds the device (which outlives the runtime), never the link.
    std::function<jvq_common::Result<json>(const std::atomic<bool>&)> work =
        [&device = device_, method, params](const std::atomic<bool>&) {
          return device.handle(method, params);
        };
    std::function<jvq_common::Result<json>()> abandoned = [] {
      return jvq_common::fail("request abandoned");
    };
    co_return co_await jvq_common::Runtime::current_or_process().spawn_blocking(
        std::move(work), std::move(abandoned));
  }

 private:
  quillon_testing::TerminalDevice& device_;
  std::string marker_;
};

// Requests through automation_call on a connection of its own.
class ConnectionLink : public automation_client::TerminalLink {
 public:
  ConnectionLink(std::unique_ptr<automation_client::AutomationConnection> c, std::string marker)
      : connection_(std::move(c)), marker_(std::move(marker)) {}
  awaitable<jvq_common::Result<json>> call(std::string method, json params) override {
    mark_first_read(method, marker_);
    auto reply = co_await automation_client::automation_call(*connection_, std::move(method),
                                                             std::move(params));
    if (!reply) co_return std::unexpected(reply.error());
    co_return std::move(reply->result);
  }

 private:
  std::unique_ptr<automation_client::AutomationConnection> connection_;
  std::string marker_;
};

// Answers "terminal.read" from a script of replies (then replies that nothing changed);
// writes and resizes succeed.
class ScriptedLink : public automation_client::TerminalLink {
 public:
  explicit ScriptedLink(std::shared_ptr<json> script) : script_(std::move(script)) {}
  awaitable<jvq_common::Result<json>> call(std::string method, json params) override {
    if (method != "terminal.read") co_return json::object();
    if (script_->empty()) {
      boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor,
                                      std::chrono::milliseconds(20));
      co_await pause.async_wait(boost::asio::use_awaitable);
      co_return json{{"next_cursor", params["cursor"]}, {"status", "running"}, {"has_more", false}};
    }
    json next = script_->front();
    script_->erase(script_->begin());
    co_return next;
  }

 private:
  std::shared_ptr<json> script_;
};

int run_script(const std::string& script_path, const std::string& log) {
  std::ifstream in(script_path);
  auto script = std::make_shared<json>(json::parse(in));
  jvq_common::Runtime rt(jvq_common::Runtime::Options{1, 2, "attach"});
  automation_client::TerminalLinkOpener opener = [script]()
      -> awaitable<jvq_common::Result<std::unique_ptr<automation_client::TerminalLink>>> {
    co_return std::make_unique<ScriptedLink>(script);
  };
  auto result = rt.block_on(
      automation_client::attach_terminal(std::make_unique<ScriptedLink>(script), opener, "t"));
  std::ofstream(log + ".tmp")
      << json{{"result", result ? *result : json{{"error", result.error().message}}}}.dump();
  std::rename((log + ".tmp").c_str(), log.c_str());
  rt.shutdown();
  return result ? 0 : 1;
}

// Threads of this process still reading the attach's input (named by the attach).
int input_threads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name == "quillon-termina";
  }
  return n;
}

// The attach against `device`, its report in the log.
int run_attach(jvq_common::Runtime& rt,
               const std::shared_ptr<automation_host::TerminalSession>& session,
               const quillon_testing::TerminalDevice& device,
               std::unique_ptr<automation_client::TerminalLink> first,
               automation_client::TerminalLinkOpener opener, const std::string& log) {
  auto result = rt.block_on(
      automation_client::attach_terminal(std::move(first), std::move(opener), session->id));
  json report = {{"result", result ? *result : json{{"error", result.error().message}}},
                 {"status_after", session->status()},
                 {"input_threads", input_threads()},
                 {"writes", device.writes()},
                 {"resizes", device.resizes()}};
  std::ofstream(log + ".tmp") << report.dump();
  std::rename((log + ".tmp").c_str(), log.c_str());
  if (result) std::cout << result->dump() << std::endl;
  return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--script") return run_script(argv[2], argv[3]);
  const bool secured = argc == 3 && std::string(argv[1]) == "--secured";
  if (argc != 2 && !secured) {
    std::cerr << "usage: terminal_attach_double [--secured] <log file> | --script <replies.json> "
                 "<log file>\n";
    return 2;
  }
  std::string log = argv[argc - 1];
  automation_host::TerminalRegistry registry;
  automation_host::TerminalOptions options;
  options.shell = "/bin/sh";
  auto session = automation_host::open_terminal_session(registry, "owner", options);
  if (!session) {
    std::cerr << session.error().message << "\n";
    return 1;
  }
  quillon_testing::TerminalDevice device(*session);
  int status = 1;
  if (!secured) {
    jvq_common::Runtime rt(jvq_common::Runtime::Options{1, 4, "attach"});
    automation_client::TerminalLinkOpener opener = [&device]() -> awaitable<Links> {
      co_return std::make_unique<DeviceLink>(device, std::string());
    };
    status = run_attach(rt, *session, device,
                        std::make_unique<DeviceLink>(device, log + ".reading"), opener, log);
    rt.shutdown();
  } else {
    // Both sides keep their files (grants, credentials, certificates) beside the log.
    const stdfs::path dir = log + ".device";
    stdfs::create_directories(dir);
    ::setenv("HOME", dir.c_str(), 1);
    ::setenv(automation_host::kAutomationHomeEnv, (dir / "automation").c_str(), 1);
    quillon_testing::AutomationAgentOptions o;
    o.approve_scopes = {"exec"};
    quillon_testing::add_terminal_methods(o, device);
    quillon_testing::SecuredDevice remote(dir / "certs", std::move(o));
    jvq_common::Runtime rt(jvq_common::Runtime::Options{1, 4, "attach"});
    auto first = rt.block_on(remote.connect_paired());
    if (!first) {
      std::cerr << first.error().message << "\n";
    } else {
      automation_client::TerminalLinkOpener opener = [&remote]() -> awaitable<Links> {
        auto c =
            co_await automation_client::connect_automation(remote.id(), remote.connect_options());
        if (!c) co_return std::unexpected(c.error());
        co_return std::make_unique<ConnectionLink>(
            std::make_unique<automation_client::AutomationConnection>(std::move(*c)),
            std::string());
      };
      status = run_attach(rt, *session, device,
                          std::make_unique<ConnectionLink>(std::move(*first), log + ".reading"),
                          opener, log);
    }
    rt.shutdown();
  }
  (void)automation_host::stop_terminal_session(**session);
  return status;
}

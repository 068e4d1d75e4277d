// Runs a terminal attach on this process's own terminal against a real shell on a
// pseudo-terminal, the device's terminal methods answered in process. Prints the result
// like the command line and writes what the device saw as JSON to the file named by
// argv[1]; "<file>.reading", holding the process ID, appears when the first output
// read arrives, by when the attach has its signal handlers. With --script the output
// replies come from a file instead.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <fstream>
#include <iostream>
#include <memory>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "device_double/terminal_device.hpp"
#include "jvq_common/runtime.hpp"
#include "vqk_automation/attach.hpp"

namespace {

using json = nlohmann::json;
using boost::asio::awaitable;

class DeviceLink : public vqk_automation::TerminalLink {
 public:
  DeviceLink(quillon_testing::TerminalDevice& device, std::string marker) : device_(device), marker_(std::move(marker)) {}
  awaitable<jvq_common::Result<json>> call(std::string method, json params) override {
    if (method == "terminal.read" && !marker_.empty()) {
      std::ofstream(marker_ + ".tmp") << ::getpid();
      std::rename((marker_ + ".tmp").c_str(), marker_.c_str());
      marker_.clear();
    }
    // A read waits for output; the runtime's only task thread must stay free for input.
    // An attach that ends abandons the request in flight, and this link with it: the
    // work holds the device (which outlives the runtime), never the link.
    std::function<jvq_common::Result<json>(const std::atomic<bool>&)> work =
        [&device = device_, method, params](const std::atomic<bool>&) { return device.handle(method, params); };
    std::function<jvq_common::Result<json>()> abandoned = [] { return jvq_common::fail("request abandoned"); };
    co_return co_await jvq_common::Runtime::current_or_process().spawn_blocking(std::move(work), std::move(abandoned));
  }

 private:
  quillon_testing::TerminalDevice& device_;
  std::string marker_;
};

// Answers "terminal.read" from a script of replies (then replies that nothing changed);
// writes and resizes succeed.
class ScriptedLink : public vqk_automation::TerminalLink {
 public:
  explicit ScriptedLink(std::shared_ptr<json> script) : script_(std::move(script)) {}
  awaitable<jvq_common::Result<json>> call(std::string method, json params) override {
    if (method != "terminal.read") co_return json::object();
    if (script_->empty()) {
      boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(20));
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
  vqk_automation::TerminalLinkOpener opener = [script]() -> awaitable<jvq_common::Result<std::unique_ptr<vqk_automation::TerminalLink>>> {
    co_return std::make_unique<ScriptedLink>(script);
  };
  auto result = rt.block_on(vqk_automation::attach_terminal(std::make_unique<ScriptedLink>(script), opener, "t"));
  std::ofstream(log + ".tmp") << json{{"result", result ? *result : json{{"error", result.error().message}}}}.dump();
  std::rename((log + ".tmp").c_str(), log.c_str());
  rt.shutdown();
  return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--script") return run_script(argv[2], argv[3]);
  if (argc != 2) {
    std::cerr << "usage: terminal_attach_double <log file> | --script <replies.json> <log file>\n";
    return 2;
  }
  std::string log = argv[1];
  vqk_automation::TerminalRegistry registry;
  vqk_automation::TerminalOptions options;
  options.shell = "/bin/sh";
  auto session = vqk_automation::open_terminal_session(registry, "owner", options);
  if (!session) {
    std::cerr << session.error().message << "\n";
    return 1;
  }
  quillon_testing::TerminalDevice device(*session);
  jvq_common::Runtime rt(jvq_common::Runtime::Options{1, 4, "attach"});
  auto first = std::make_unique<DeviceLink>(device, log + ".reading");
  vqk_automation::TerminalLinkOpener opener = [&device]() -> awaitable<jvq_common::Result<std::unique_ptr<vqk_automation::TerminalLink>>> {
    co_return std::make_unique<DeviceLink>(device, std::string());
  };
  auto result = rt.block_on(vqk_automation::attach_terminal(std::move(first), opener, (*session)->id));
  json report = {{"result", result ? *result : json{{"error", result.error().message}}},
                 {"status_after", (*session)->status()},
                 {"writes", device.writes()},
                 {"resizes", device.resizes()}};
  std::ofstream(log + ".tmp") << report.dump();
  std::rename((log + ".tmp").c_str(), log.c_str());
  if (result) std::cout << result->dump() << std::endl;
  (void)vqk_automation::stop_terminal_session(**session);
  rt.shutdown();
  return result ? 0 : 1;
}

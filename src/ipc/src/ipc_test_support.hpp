#pragma once
// Shared pieces of the IPC tests: a fresh settings home and a private application
// name per test (so socket directories under /tmp never collide between tests running
// in parallel), connected socket pairs, and running coroutines to completion.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/connection.hpp"
#include "ipc/held_keys.hpp"
#include "ipc/privacy_mode.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config.hpp"
#include "testing/asio_run.hpp"
#include "testing/fake_system.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace ipc::testing {

namespace asio = boost::asio;

// A unique application name for this process and call.
inline std::string unique_app_name() {
  static std::atomic<int> n{0};
  return "qit" + std::to_string(::getpid()) + "x" + std::to_string(n++);
}

// The native privacy switch, recording every call.
struct RecordingSwitch : PrivacySwitch {
  std::vector<bool> calls;
  bool ok = true;
  bool set_privacy_mode(bool on) override {
    calls.push_back(on);
    return ok;
  }
};

// The key release of the platform, recording every key it posts. Main-queue work runs
// at once, or, with `defer`, when drain() is called.
struct RecordingRelease : KeyRelease {
  bool defer = false;
  std::vector<std::string> released;
  std::vector<std::function<void()>> queued;
  int waited = 0;
  void run_on_main(std::function<void()> work) override {
    if (defer)
      queued.push_back(std::move(work));
    else
      work();
  }
  void run_on_main_and_wait(std::function<void()> work) override {
    ++waited;
    work();
  }
  void release_key(const InputKey& key) override { released.push_back(input_key_debug_name(key)); }
  void release_raw_key(std::uint16_t kind, std::uint16_t code) override {
    released.push_back("raw " + std::to_string(kind) + "/" + std::to_string(code));
  }
  void drain() {
    for (auto& w : queued) w();
    queued.clear();
  }
};

inline std::pair<IpcConnection, IpcConnection> connection_pair(asio::io_context& io) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw std::runtime_error("socketpair");
  UnixSocket a(io, asio::local::stream_protocol(), fds[0]);
  UnixSocket b(io, asio::local::stream_protocol(), fds[1]);
  return {IpcConnection(std::move(a)), IpcConnection(std::move(b))};
}

template <class T>
T run(asio::io_context& io, asio::awaitable<T> op,
      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return quillon_testing::run_async(io, std::move(op), limit);
}

inline std::string frame_text(std::string_view json) { return std::string(json); }

// Settings under a temporary HOME, a stand-in machine, a log sink, and a private
// application name whose socket directories are removed afterwards.
class IpcTest : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  quillon_testing::ScopedEnv home{"HOME", tmp.path().string()};
  std::shared_ptr<quillon_testing::FakeSystemInfo> sys =
      std::make_shared<quillon_testing::FakeSystemInfo>();
  std::shared_ptr<jvq_common::log::MemorySink> logs =
      std::make_shared<jvq_common::log::MemorySink>();
  std::string app = unique_app_name();
  // The application name the process runs under while the test runs: `app` unless a
  // test of the product's own names sets another in its constructor. The socket
  // directories removed afterwards are always those of `app`, never the product's.
  std::optional<std::string> run_as;
  asio::io_context io;

  void SetUp() override {
    jvq_common::config::install_system_info(sys);
    jvq_common::log::install_sink(logs, true);
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(jvq_common::config::set_app_name(run_as.value_or(app)));
  }
  void TearDown() override {
    std::error_code ec;
    remove_service_dirs();
    std::filesystem::remove_all(user_dir(), ec);
    quillon_testing::reset_process_state_for_tests();
    jvq_common::config::install_system_info(nullptr);
    jvq_common::log::install_sink(nullptr, true);
  }
  std::filesystem::path service_dir() const { return "/tmp/" + app + "-service"; }
  // The service directory and whatever was moved aside beside it.
  void remove_service_dirs() const {
    std::error_code ec;
    const std::string prefix = service_dir().filename().string();
    std::vector<std::filesystem::path> found;
    for (auto it = std::filesystem::directory_iterator("/tmp", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      if (it->path().filename().string().starts_with(prefix)) found.push_back(it->path());
    for (const auto& p : found) std::filesystem::remove_all(p, ec);
  }
  std::filesystem::path user_dir() const {
    return "/tmp/" + app + "-" + std::to_string(::geteuid());
  }
  bool logged(std::string_view needle) const { return logs->contains(needle); }
  std::size_t count_logged(std::string_view needle) const {
    std::size_t n = 0;
    for (const auto& e : logs->entries()) n += e.message.find(needle) != std::string::npos;
    return n;
  }
};

// Runs an io_context on a thread of its own until destroyed.
class IoThread {
 public:
  IoThread() : guard_(asio::make_work_guard(io)), thread_([this] { io.run(); }) {}
  ~IoThread() {
    guard_.reset();
    io.stop();
    thread_.join();
  }
  asio::io_context io;

 private:
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::thread thread_;
};

}  // namespace ipc::testing

// The local stack's doubles in one process: the rendezvous double on 127.0.0.1:21116
// (with the test key of tests/local_stack/rendezvous_key, every punch request pointed at
// the device), the relay double on 127.0.0.1:21117 (joined by the device for each relay
// the rendezvous double accepts; with QUILLON_STACK_RELAY "1" the device answers every
// punch request with a relay instead), the HTTPS account double on 127.0.0.1:21443
// listing one device "demo", and that device's session side (login, ticket, key
// exchange, signed requests) with its own host agent (local_host_agent beside this
// executable, a process with its own configuration in <state>/device-home, serving
// <state>/ipc), which approves its pairings and answers its automation methods. The
// device's files root (--files-root, the only allowed directory of its grants) is also
// its user's Desktop. The
// controller's own configuration (HOME) gets its ID, the account token and "enable-webrtc" "N".
//   local_stack_doubles --state DIR --key FILE --files-root DIR --ready FILE
// Writes "ca <certificate file>" and "device-agent <pid>" (the device's host agent) to the
// ready file once everything listens, then serves
// until SIGTERM or SIGINT, or until its parent ends, and then lets the device's queued
// and running jobs end (for up to 10 s).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>

#include "account_server/account_server.hpp"
#include "automation_client/local_job_client.hpp"
#include "automation_host/home.hpp"
#include "device_double/automation_agent.hpp"
#include "device_double/device_double.hpp"
#include "job_store/job_store.hpp"
#include "jvq_common/base/base64.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/codec/peer_addr.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/config/local_config.hpp"
#include "jvq_common/config/paths.hpp"
#include "local_stack/device_methods.hpp"
#include "macos/native.hpp"
#include "relay_server/relay_server.hpp"
#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/certs.hpp"
#include "testing/double_main.hpp"

namespace {

namespace fs = std::filesystem;
namespace msg = jvq_common::msg;
using nlohmann::json;
using namespace quillon_testing;

constexpr const char* kDeviceId = "123456789";
constexpr const char* kControllerId = "111222333";
constexpr std::uint16_t kRendezvousPort = 21116;
constexpr std::uint16_t kRelayPort = 21117;
constexpr unsigned short kApiPort = 21443;

int die(const std::string& what) {
  std::fprintf(stderr, "local stack: %s\n", what.c_str());
  return 1;
}

// The seed and public key lines of the key file (comment lines start with "#").
bool read_key(const fs::path& file, std::array<std::uint8_t, 32>& seed, std::string& public_key) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  if (lines.size() != 2) return false;
  auto bytes = jvq_common::base64::decode(lines[0]);
  if (!bytes || bytes->size() != seed.size()) return false;
  std::copy(bytes->begin(), bytes->end(), seed.begin());
  public_key = lines[1];
  return true;
}

// The device's host agent as a child process; ended (SIGTERM, then waited for) with the
// stack.
class HostAgent {
 public:
  HostAgent(const fs::path& state, const std::string& device_id, const fs::path& files_root) {
    std::error_code ec;
    const fs::path home = state / "device-home", ipc = state / "ipc";
    fs::remove_all(ipc, ec);
    fs::create_directories(home, ec);
    // The device user's Desktop ("desktop" of the file methods) is the allowed directory.
    if (!fs::is_symlink(home / "Desktop"))
      fs::create_directory_symlink(files_root, home / "Desktop", ec);
    fs::create_directories(ipc, ec);
    if (ec) throw std::runtime_error("cannot create " + ipc.string() + ": " + ec.message());
    fs::permissions(ipc, fs::perms::owner_all, ec);
    if (auto r = jvq_common::config::set_ipc_socket_root(ipc.string()); !r)
      throw std::runtime_error(r.error().message);
    const fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "local_host_agent";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string home_env = "HOME=" + home.string();
    std::vector<std::string> env_store{home_env};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("HOME=")) env_store.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{exe.string(),  "--ipc-root", ipc.string(),
                                  "--device-id", device_id,    "--stop-with-parent"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = ::posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start " + exe.string() + ": " + std::strerror(rc));
    }
    // "ready" once its channel listens.
    std::string seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.find("ready\n") == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      pollfd p{out[0], POLLIN, 0};
      char buf[64];
      ssize_t n = left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) == 1
                      ? ::read(out[0], buf, sizeof buf)
                      : -1;
      if (n <= 0) {
        ::close(out[0]);
        stop();
        throw std::runtime_error("the device's host agent did not start");
      }
      seen.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
  }
  ~HostAgent() { stop(); }
  HostAgent(const HostAgent&) = delete;
  pid_t pid() const { return pid_; }
  HostAgent& operator=(const HostAgent&) = delete;

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// What this device is, for an agent reading its grant: the device's host agent runs the
// platform stand-ins, whose displays are those of this process's stand-ins.
json stand_in_description(const std::string& files_root) {
  auto& displays = macos::default_stand_ins().displays;
  json list = json::array();
  for (auto id : displays.online_displays()) {
    auto [w, h] = displays.pixel_size(id);
    list.push_back({{"index", list.size()}, {"width", w}, {"height", h}});
  }
  return {{"desktop",
           {{"displays", std::move(list)},
            {"shows",
             "a test pattern: a red block, a grid, a frame counter, a crosshair where the pointer "
             "was last sent and the last text typed"},
            {"input",
             "checked against the screenshot it names, the display's bounds and the key names, "
             "then recorded by the platform stand-in; not shown on any real screen"}}},
          {"files", files_root}};
}

}  // namespace

int main(int argc, char** argv) {
  if (!quillon_testing::stop_with_parent()) return 0;
  const sigset_t stop = block_stop_signals();
  auto args = double_args(argc, argv);
  for (const char* need : {"state", "key", "files-root", "ready"})
    if (!args.contains(need)) return die(std::string("--") + need + " is required");
  if (sodium_init() < 0) return die("sodium_init failed");
  const fs::path state = args["state"];
  std::error_code ec;
  fs::create_directories(state / "automation", ec);
  fs::create_directories(state / "certs", ec);
  if (ec) return die("cannot create " + state.string() + ": " + ec.message());
  fs::permissions(state / "automation", fs::perms::owner_all, ec);
  // The device keeps its pairings and grants apart from the controller's HOME.
  ::setenv(automation_host::kAutomationHomeEnv, (state / "automation").c_str(), 1);

  std::array<std::uint8_t, 32> seed{};
  std::string public_key;
  if (!read_key(args["key"], seed, public_key))
    return die("cannot read the key file " + args["key"]);

  try {
    // Inside the stack's network there is no link-layer address to make an ID from.
    std::string controller = jvq_common::config::get_id();
    if (controller.empty()) {
      controller = kControllerId;
      if (auto r = jvq_common::config::set_id(controller); !r) return die(r.error().message);
    }
    for (auto [key, value] :
         {std::pair{"access_token", "account-token"}, std::pair{"enable-webrtc", "N"}}) {
      if (auto r = jvq_common::config::set_local_option(key, value); !r)
        return die(r.error().message);
    }
    const TestCerts certs = kept_test_certs(state / "certs");

    AccountServerOptions account_options;
    account_options.controller_id = controller;
    account_options.tls = ApiServer::Tls{certs.cert, certs.key};
    account_options.port = kApiPort;
    account_options.devices =
        json::array({{{"id", kDeviceId}, {"hostname", "demo"}, {"platform", "Linux"}}});
    AccountServer account(account_options);

    jvq_common::Runtime runtime(jvq_common::Runtime::Options{4, 8, "stack-rt"});
    // The doubles of an earlier run on a kept state may still be letting its jobs end:
    // the device's host agent starts once their store is free.
    for (int tries = 0;; ++tries) {
      auto store = job_store::open_job_store(state / "automation" / "jobs");
      if (store) break;
      if (store.error().message != "automation store is already in use" || tries >= 300)
        return die(store.error().message);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    HostAgent host_agent(state, kDeviceId, args["files-root"]);
    auto device_methods = std::make_unique<StackDevice>(runtime, state / "automation" / "jobs");

    AutomationAgentOptions agent_options;
    agent_options.device_id = kDeviceId;
    agent_options.controller = controller;
    agent_options.hostname = "demo";
    agent_options.platform = "Linux";
    agent_options.approve_at_once = true;
    agent_options.log_raw = false;
    agent_options.approve_scopes = {"exec", "files_read", "files_write", "screenshot", "input"};
    agent_options.approve_file_roots = {args["files-root"]};
    agent_options.grant_info_extra = {{"stand_in", stand_in_description(args["files-root"])}};
    // The owner's approval, as the device's settings page sends it to its host agent.
    agent_options.approve = [&runtime](const json& request) -> jvq_common::Result<void> {
      json action = request;
      action["action"] = "approve";
      auto r = runtime.block_on(automation_client::query_background_process(std::move(action)));
      if (!r) return std::unexpected(r.error());
      return {};
    };
    agent_options.methods = [&device_methods](const job_store::Credential& grant,
                                              const std::string& method, const json& params,
                                              const std::vector<std::uint8_t>& raw) {
      return device_methods->handle(grant, method, params, raw);
    };
    AutomationAgent agent(agent_options);
    DeviceDouble device(DeviceDouble::with([&](auto& o) {
      o.id = kDeviceId;
      o.session = [&agent](jvq_common::ConnStream& s) { return agent.serve_session(s); };
    }));

    RelayServer::Options relay_options;
    relay_options.port = kRelayPort;
    RelayServer relay(relay_options);
    auto join_relay = [&relay, &device](const std::string& uuid) {
      log_call("relay.join", json{{"uuid", uuid}});
      device.join_relay(relay.address(), uuid);
    };
    const bool relay_only = std::getenv("QUILLON_STACK_RELAY") &&
                            std::string(std::getenv("QUILLON_STACK_RELAY")) == "1";
    std::atomic<std::uint64_t> relays{0};
    // The punch handler runs on the server's thread, which may serve before the server
    // object is published here.
    std::atomic<RendezvousServer*> vouching{nullptr};
    auto rendezvous = std::make_unique<RendezvousServer>(RendezvousServer::with([&](auto& o) {
      o.port = kRendezvousPort;
      o.signing_seed = seed;
      o.on_relay = [&join_relay](const msg::RequestRelay& r) { join_relay(r.uuid); };
      o.punch = [&](const msg::PunchHoleRequest& req) {
        msg::RendezvousMessage m;
        RendezvousServer* server = vouching.load(std::memory_order_acquire);
        if (!server) return std::vector<msg::RendezvousMessage>{};  // not serving yet
        auto vouched =
            jvq_common::pb::SharedBytes(server->vouch(req.id, device.identity().sign_pk));
        if (relay_only) {
          // As a device behind a NAT that nothing punches through asks for a relay.
          auto& r = m.mutable_relay_response();
          r.uuid = "stack-relay-" + std::to_string(++relays);
          r.relay_server = relay.address();
          r.set_pk(std::move(vouched));
          join_relay(r.uuid);
        } else {
          auto& r = m.mutable_punch_hole_response();
          r.socket_addr = jvq_common::pb::SharedBytes(jvq_common::encode_peer_addr(
              jvq_common::SocketAddr::v4({127, 0, 0, 1}, device.port())));
          r.pk = std::move(vouched);
          r.set_is_local(true);
        }
        return std::vector<msg::RendezvousMessage>{m};
      };
    }));
    vouching.store(rendezvous.get(), std::memory_order_release);
    if (rendezvous->public_key() != public_key)
      return die("the key file's public key does not match its seed");

    const fs::path ready = args["ready"];
    {
      std::ofstream out(ready.string() + ".tmp");
      out << "ca " << certs.ca.string() << "\n";
      // Watched by the stack's keeper: a stack whose device agent ended is ended too.
      out << "device-agent " << host_agent.pid() << "\n";
    }
    fs::rename(ready.string() + ".tmp", ready, ec);
    if (ec) return die("cannot write " + ready.string() + ": " + ec.message());
    wait_for_stop_signal(stop);
    // A client that leaves at once (a one-call inspector run) has often just started a job.
    device_methods->settle_jobs(std::chrono::seconds(10));
    device_methods->close();
    // Methods still in flight (an attach's read) end before the session side they answer.
    runtime.shutdown();
  } catch (const std::exception& e) {
    return die(e.what());
  }
  return 0;
}

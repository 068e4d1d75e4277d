#include "ipc/host.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "jvq_common/base/log.hpp"
#include "jvq_common/base/process_role.hpp"
#include "log_target.hpp"

extern char** environ;

namespace ipc {

HostState& host_state() {
  static auto* s = new HostState;
  return *s;
}

void NoRendezvous::spawn_rendezvous_server_test() {
  JVQ_DEBUG(kTarget, "no rendezvous client in this process: server test skipped");
}

void NoRendezvous::start_nat_test() {
  JVQ_DEBUG(kTarget, "no rendezvous client in this process: NAT test skipped");
}

boost::asio::awaitable<void> NoRendezvous::register_switch_grant(std::string uuid) {
  JVQ_DEBUG(kTarget, "no API client in this process: switch grant {} not registered", uuid);
  co_return;
}

std::optional<std::string> SystemProcessControl::first_argument() {
  return jvq_common::process_first_argument();
}

bool SystemProcessControl::spawn_detached(const std::string& program,
                                          const std::vector<std::string>& args) {
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

void SystemProcessControl::exit_process(int code) {
  jvq_common::log::flush();
  ::_exit(code);
}

}  // namespace ipc

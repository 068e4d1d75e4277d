// The device double with its automation agent, as a process: the agent keeps its
// pairings and grants in the automation home of this process's environment. Prints
// "port <tcp>", "id <id>" and "signing_key <base64>" on standard output, then serves
// until SIGTERM or SIGINT. SIGUSR1 is the owner approving every pending pairing; each
// approval round prints "approved".
//   device_automation_double [--id ID] [--controller ID] [--ticket-key KEY] [--approve-at-once]
//                            [--login accept|refuse|no-features|no-automation|silent]
//                            [--nonce normal|short|above-255|missing]
#include <sodium.h>

#include <csignal>
#include <cstdio>

#include "device_double/automation_agent.hpp"
#include "device_double/device_double.hpp"
#include "testing/double_main.hpp"

int main(int argc, char** argv) {
  using quillon_testing::AutomationAgentOptions;
  auto args = quillon_testing::double_args(argc, argv);
  sigset_t signals = quillon_testing::block_stop_signals();
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts

  AutomationAgentOptions o;
  if (args.contains("id")) o.device_id = args["id"];
  if (args.contains("controller")) o.controller = args["controller"];
  if (args.contains("ticket-key")) o.ticket_key = args["ticket-key"];
  o.approve_at_once = args.contains("approve-at-once");
  const std::pair<const char*, AutomationAgentOptions::Login> logins[] = {
      {"accept", AutomationAgentOptions::Login::Accept},
      {"refuse", AutomationAgentOptions::Login::Refuse},
      {"no-features", AutomationAgentOptions::Login::NoFeatures},
      {"no-automation", AutomationAgentOptions::Login::NoAutomation},
      {"silent", AutomationAgentOptions::Login::Silent},
  };
  for (const auto& [name, mode] : logins)
    if (args["login"] == name) o.login = mode;
  const std::pair<const char*, AutomationAgentOptions::Nonce> nonces[] = {
      {"normal", AutomationAgentOptions::Nonce::Normal},
      {"short", AutomationAgentOptions::Nonce::Short},
      {"above-255", AutomationAgentOptions::Nonce::Above255},
      {"missing", AutomationAgentOptions::Nonce::Missing},
  };
  for (const auto& [name, mode] : nonces)
    if (args["nonce"] == name) o.nonce = mode;

  quillon_testing::AutomationAgent agent(o);
  quillon_testing::DeviceDouble::Options d;
  d.id = o.device_id;
  d.session = [&agent](jvq_common::ConnStream& s) { return agent.serve_session(s); };
  quillon_testing::DeviceDouble device(d);
  const auto& pk = device.identity().sign_pk;
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, pk.data(), pk.size(), sodium_base64_VARIANT_ORIGINAL);
  std::printf("port %u\nid %s\nsigning_key %s\n", device.port(), device.id().c_str(), b64);
  std::fflush(stdout);
  for (;;) {
    int sig = 0;
    sigwait(&signals, &sig);
    if (sig != SIGUSR1) break;
    agent.approve_pending();
    std::printf("approved\n");
    std::fflush(stdout);
  }
  return 0;
}

// The rendezvous server double as a process. Prints "port <tcp>", "udp <port>" and
// "key <base64>" on standard output, then serves until SIGTERM or SIGINT.
//   rendezvous_server [--udp] [--udp-decoy] [--keep-alive S] [--heartbeats N]
//                     [--relay accept|refuse|other|silence[,...]] [--refuse-reason T] [--mute]
#include <cstdio>
#include <sstream>

#include "rendezvous_server/rendezvous_server.hpp"
#include "testing/double_main.hpp"

int main(int argc, char** argv) {
  using quillon_testing::RendezvousServer;
  auto args = quillon_testing::double_args(argc, argv);
  const sigset_t stop = quillon_testing::block_stop_signals();
  RendezvousServer::Options o;
  o.udp = args.contains("udp");
  o.udp_decoy = args.contains("udp-decoy");
  o.mute = args.contains("mute");
  if (args.contains("keep-alive")) o.keep_alive = std::stoi(args["keep-alive"]);
  if (args.contains("heartbeats")) o.heartbeats = std::stoi(args["heartbeats"]);
  if (args.contains("refuse-reason")) o.refuse_reason = args["refuse-reason"];
  if (args.contains("relay")) {
    std::stringstream in(args["relay"]);
    for (std::string word; std::getline(in, word, ',');) {
      using A = RendezvousServer::RelayAnswer;
      if (word == "accept") o.relay_answers.push_back(A::Accept);
      if (word == "refuse") o.relay_answers.push_back(A::Refuse);
      if (word == "other") o.relay_answers.push_back(A::OtherKind);
      if (word == "silence") o.relay_answers.push_back(A::Silence);
    }
  }
  RendezvousServer server(o);
  std::printf("port %u\nudp %u\nkey %s\n", server.port(), server.udp_port(),
              server.public_key().c_str());
  std::fflush(stdout);
  quillon_testing::wait_for_stop_signal(stop);
  return 0;
}

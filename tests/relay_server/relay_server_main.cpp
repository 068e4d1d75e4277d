// The relay server double as a process. Prints "port <tcp>" on standard output, then
// serves until SIGTERM or SIGINT.   relay_server [--pair-wait-ms N]
#include <cstdio>
#include <string>

#include "relay_server/relay_server.hpp"
#include "testing/double_main.hpp"

int main(int argc, char** argv) {
  auto args = quillon_testing::double_args(argc, argv);
  const sigset_t stop = quillon_testing::block_stop_signals();
  quillon_testing::RelayServer::Options o;
  if (args.contains("pair-wait-ms"))
    o.pair_wait_ms = static_cast<std::uint32_t>(std::stoul(args["pair-wait-ms"]));
  quillon_testing::RelayServer relay(o);
  std::printf("port %u\n", relay.port());
  std::fflush(stdout);
  quillon_testing::wait_for_stop_signal(stop);
  return 0;
}

// The account server as a process. Prints "url <base URL>" on standard output, then
// serves until SIGTERM or SIGINT.
//   account_server [--cert PEM --key PEM] [--controller ID] [--access-token TOKEN]
//                  [--ticket-key KEY] [--host NAME]
//                  [--ticket normal|wrong-purpose|other-controller|empty|unauthorized]
#include <cstdio>

#include "account_server/account_server.hpp"
#include "testing/double_main.hpp"

int main(int argc, char** argv) {
  using Ticket = quillon_testing::AccountServerOptions::Ticket;
  auto args = quillon_testing::double_args(argc, argv);
  const sigset_t stop = quillon_testing::block_stop_signals();
  quillon_testing::AccountServerOptions o;
  if (args.contains("controller")) o.controller_id = args["controller"];
  if (args.contains("access-token")) o.access_token = args["access-token"];
  if (args.contains("ticket-key")) o.ticket_key = args["ticket-key"];
  if (args.contains("cert") && args.contains("key"))
    o.tls = quillon_testing::ApiServer::Tls{args["cert"], args["key"]};
  const std::pair<const char*, Ticket> tickets[] = {
      {"normal", Ticket::Normal},
      {"wrong-purpose", Ticket::WrongPurpose},
      {"other-controller", Ticket::OtherController},
      {"empty", Ticket::Empty},
      {"unauthorized", Ticket::Unauthorized},
  };
  for (const auto& [name, mode] : tickets)
    if (args["ticket"] == name) o.ticket = mode;
  quillon_testing::AccountServer server(o);
  std::printf("url %s\n", server.url(args.contains("host") ? args["host"] : "127.0.0.1").c_str());
  std::fflush(stdout);
  quillon_testing::wait_for_stop_signal(stop);
  return 0;
}

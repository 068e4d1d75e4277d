#include "testing/proxies.hpp"

#include <unistd.h>

#include <fstream>

namespace quillon_testing {

namespace {
std::unique_ptr<Child> spawn(const std::filesystem::path& dir, const std::vector<std::string>& argv,
                             unsigned short port) {
  Child::Options o;
  o.stderr_file = dir / (std::to_string(port) + ".err");
  auto c = std::make_unique<Child>(argv, o);
  if (!wait_for_tcp(port, std::chrono::seconds(10))) return nullptr;
  return c;
}
}  // namespace

std::unique_ptr<Child> start_tinyproxy(const std::filesystem::path& dir, unsigned short port,
                                       std::optional<ProxyCredentials> auth, bool via) {
  auto conf = dir / ("tinyproxy" + std::to_string(port) + ".conf");
  std::ofstream f(conf);
  f << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\n"
    << "LogLevel Critical\n";
  if (!via) f << "DisableViaHeader Yes\n";
  if (::geteuid() == 0) f << "User nobody\nGroup nogroup\n";
  if (auth) f << "BasicAuth " << auth->user << " " << auth->password << "\n";
  f.close();
  return spawn(dir, {"tinyproxy", "-d", "-c", conf.string()}, port);
}

std::unique_ptr<Child> start_microsocks(const std::filesystem::path& dir, unsigned short port,
                                        std::optional<ProxyCredentials> auth) {
  std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)};
  if (auth) argv.insert(argv.end(), {"-u", auth->user, "-P", auth->password});
  return spawn(dir, argv, port);
}

}  // namespace quillon_testing

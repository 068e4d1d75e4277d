#include "testing/proxies.hpp"

#include <unistd.h>

#include <fstream>

namespace quillon_testing {

std::unique_ptr<Child> start_on(const std::filesystem::path& dir,
                                const std::vector<std::string>& argv, const HeldPort& port) {
  Child::Options o;
  o.stderr_file = dir / (std::to_string(port.port()) + ".err");
  return start_listening(argv, o, port);
}

std::unique_ptr<Child> start_tinyproxy(const std::filesystem::path& dir, const HeldPort& port,
                                       std::optional<ProxyCredentials> auth, bool via) {
  auto conf = dir / ("tinyproxy" + std::to_string(port.port()) + ".conf");
  std::ofstream f(conf);
  f << "Port " << port.port() << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 8\n"
    << "LogLevel Critical\n";
  if (!via) f << "DisableViaHeader Yes\n";
  if (::geteuid() == 0) f << "User nobody\nGroup nogroup\n";
  if (auth) f << "BasicAuth " << auth->user << " " << auth->password << "\n";
  f.close();
  return start_on(dir, {"tinyproxy", "-d", "-c", conf.string()}, port);
}

std::unique_ptr<Child> start_microsocks(const std::filesystem::path& dir, const HeldPort& port,
                                        std::optional<ProxyCredentials> auth) {
  std::vector<std::string> argv{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port.port())};
  if (auth) argv.insert(argv.end(), {"-u", auth->user, "-P", auth->password});
  return start_on(dir, argv, port);
}

}  // namespace quillon_testing

#include "testing/certs.hpp"

#include <fstream>
#include <stdexcept>

#include "testing/testing.hpp"

namespace quillon_testing {

namespace {
void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = run_command(argv, std::chrono::seconds(30));
  if (r.exit_code != 0) throw std::runtime_error("openssl " + args[0] + " failed");
}
}  // namespace

TestCerts make_test_certs(const std::filesystem::path& dir) {
  TestCerts c{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "self.pem",
              dir / "self.key"};
  auto ca_key = (dir / "ca.key").string();
  auto ext = (dir / "san.ext").string();
  std::ofstream(ext) << "subjectAltName=DNS:localhost,IP:127.0.0.1\n";
  const std::string curve = "ec_paramgen_curve:P-256";
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", ca_key, "-out",
           c.ca.string(), "-days", "2", "-subj", "/CN=Quillon Test CA"});
  auto csr = (dir / "server.csr").string();
  openssl({"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", c.key.string(), "-out",
           csr, "-subj", "/CN=localhost"});
  openssl({"x509", "-req", "-in", csr, "-CA", c.ca.string(), "-CAkey", ca_key, "-CAcreateserial",
           "-out", c.cert.string(), "-days", "2", "-extfile", ext});
  openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
           c.self_key.string(), "-out", c.self_cert.string(), "-days", "2", "-subj",
           "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"});
  return c;
}

TestCerts kept_test_certs(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path complete = dir / "complete";
  std::error_code ec;
  const auto made = fs::last_write_time(complete, ec);
  if (!ec && fs::file_time_type::clock::now() - made < std::chrono::hours(24)) {
    TestCerts c{dir / "ca.pem", dir / "server.pem", dir / "server.key", dir / "self.pem",
                dir / "self.key"};
    bool all = true;
    for (const auto& f : {c.ca, c.cert, c.key, c.self_cert, c.self_key})
      all = all && fs::is_regular_file(f, ec);
    if (all) return c;
  }
  fs::remove(complete, ec);
  TestCerts c = make_test_certs(dir);
  std::ofstream(complete) << "made\n";
  return c;
}

}  // namespace quillon_testing

#pragma once
// Test certificates made with the openssl command line: a CA, a server certificate
// it signed for localhost and 127.0.0.1, and a self-signed one for the same names.
#include <filesystem>
#include <string>

namespace quillon_testing {

struct TestCerts {
  std::filesystem::path ca;                   // CA certificate (PEM)
  std::filesystem::path cert, key;            // server certificate signed by the CA, and its key
  std::filesystem::path self_cert, self_key;  // self-signed server certificate
};

// Writes the files into `dir`; throws when openssl fails.
TestCerts make_test_certs(const std::filesystem::path& dir);

// The certificates a previous call left complete in `dir` when they were made less than
// a day ago (they are valid for two), else new ones: a stack kept from one run to the
// next starts without four openssl runs.
TestCerts kept_test_certs(const std::filesystem::path& dir);

}  // namespace quillon_testing

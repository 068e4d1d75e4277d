// quillon-cli against the scripted device of fake_backend.cpp.
#include <chrono>
#include <cstdlib>
#include <string>

#include "fake_backend.hpp"

namespace {

std::chrono::milliseconds env_ms(const char* name, std::chrono::milliseconds fallback) {
  const char* v = std::getenv(name);
  return v ? std::chrono::milliseconds(std::stoll(v)) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  automation_cli::CliSettings settings;
  settings.apply_server_defaults = false;
  settings.pair_timeout = env_ms("QUILLON_FAKE_PAIR_TIMEOUT_MS", settings.pair_timeout);
  settings.pair_pause = env_ms("QUILLON_FAKE_PAIR_PAUSE_MS", settings.pair_pause);
  return automation_cli::cli_main(argc, argv, quillon_testing::fake_automation_ops(), settings);
}

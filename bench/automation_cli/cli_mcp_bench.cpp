// quillon-cli: "--version" from a cold process against a hello program with the same
// shared libraries; an MCP ping round trip against a blocking program that answers
// each line with a canned reply; tools/list against ping.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/line_peer.hpp"
#include "common/ratio.hpp"
#include "testing/testing.hpp"

namespace {

constexpr const char* kPing = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
constexpr const char* kToolsList = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}\n";
constexpr const char* kCannedReply = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";

std::string self_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) std::abort();
  return std::string(buf, static_cast<std::size_t>(n));
}

quillon_testing::TempDir& home() {
  static quillon_testing::TempDir dir;
  return dir;
}

using quillon_bench::LinePeer;

pid_t spawn(const std::vector<std::string>& argv, int in_fd, int out_fd) {
  return quillon_bench::spawn(argv, in_fd, out_fd, home().path().string());
}

// Runs a program to its end with output discarded.
void run_once(const std::vector<std::string>& argv) {
  static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t pid = spawn(argv, -1, null);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_CliVersion(benchmark::State& state) {
  for (auto _ : state) run_once({QUILLON_CLI, "--version"});
}
void BM_HelloStart(benchmark::State& state) {
  for (auto _ : state) run_once({QUILLON_CLI_HELLO});
}

void round_trips(benchmark::State& state, const std::vector<std::string>& argv, const char* line) {
  LinePeer peer(argv, home().path().string());
  std::vector<char> buf(1 << 16);
  peer.round_trip(line, buf);  // start-up out of the measurement
  for (auto _ : state) peer.round_trip(line, buf);
}

void BM_McpPing(benchmark::State& state) { round_trips(state, {QUILLON_CLI, "mcp"}, kPing); }
void BM_CannedReply(benchmark::State& state) {
  round_trips(state, {self_path(), "--canned"}, kPing);
}
void BM_McpToolsList(benchmark::State& state) {
  round_trips(state, {QUILLON_CLI, "mcp"}, kToolsList);
}

constexpr const char* kInitialize =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\n";

// Start-up until "initialize" is answered, and the end of input.
void initialize_once(const std::vector<std::string>& argv) {
  LinePeer peer(argv, home().path().string());
  if (peer.ask(kInitialize).find("\"protocolVersion\"") == std::string::npos) std::abort();
  if (!peer.finish()) std::abort();
}

// What an MCP client starting the README's server meets on a built tree: scripts/run
// (its check of the tree, the local stack's start-up) until initialize is answered.
void BM_ScriptsRunInitialize(benchmark::State& state) {
  const std::vector<std::string> argv{std::string(QUILLON_SOURCE_DIR) + "/scripts/run"};
  initialize_once(argv);  // a first run sets the tree up; later ones find it built
  for (auto _ : state) initialize_once(argv);
}
// The stack's own quillon-cli started as an MCP server, the stack already there.
void BM_StackCliInitialize(benchmark::State& state) {
  for (auto _ : state) initialize_once({QUILLON_CLI_LOCAL, "mcp"});
}

BENCHMARK(BM_CliVersion)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScriptsRunInitialize)->UseRealTime()->Iterations(10);
BENCHMARK(BM_StackCliInitialize)->UseRealTime()->Iterations(10);
BENCHMARK(BM_HelloStart)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_McpPing)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CannedReply)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_McpToolsList)->UseRealTime()->MinTime(2.0);

// The anchor of the ping round trip: blocking reads, one canned reply per line.
int canned() {
  char line[1 << 16];
  while (std::fgets(line, sizeof line, stdin)) {
    std::fputs(kCannedReply, stdout);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--canned") == 0) return canned();
  // Google Benchmark's names carry the run settings.
  auto name = [](const char* bench) { return std::string(bench) + "/min_time:2.000/real_time"; };
  using quillon_bench::Better;
  quillon_bench::add_ratio("cli_version_start", name("BM_CliVersion"), name("BM_HelloStart"),
                           Better::Lower, "target <= 1.3");
  quillon_bench::add_ratio("mcp_ping_round_trip", name("BM_McpPing"), name("BM_CannedReply"),
                           Better::Lower, "target <= 3");
  quillon_bench::add_ratio("mcp_tools_list", name("BM_McpToolsList"), name("BM_McpPing"),
                           Better::Lower, "target <= 3");
  quillon_bench::add_ratio(
      "scripts_run_warm_start", "BM_ScriptsRunInitialize/iterations:10/real_time",
      "BM_StackCliInitialize/iterations:10/real_time", Better::Lower, "target <= 3");
  return quillon_bench::run(argc, argv);
}

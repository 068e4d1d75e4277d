// An agent's command next to ssh, on one loopback: the local stack (tests/local_stack/run)
// and a local sshd in the stack's network namespace.
//   mcp_exec_vs_ssh_reuse: exec.start of "true" and jobs.get until it has ended, through
//     the stack's MCP server, against `ssh host true` over a ControlMaster connection.
//   cli_exec_vs_ssh: a new `quillon-cli exec` of "true" against a new `ssh host true`.
// The device's job store lies on disk, as a user's does.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/local_sshd.hpp"
#include "common/local_stack.hpp"
#include "common/ratio.hpp"

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;

constexpr int kJobPolls = 100;  // jobs.get calls allowed per exec (each waits up to 25 s)

struct Peers {
  quillon_bench::LocalStack stack;
  quillon_bench::LocalSshd sshd;
  int next_id = 1;

  Peers()
      : stack(QUILLON_SOURCE_DIR, QUILLON_STACK_BIN,
              stdfs::read_symlink("/proc/self/exe").parent_path() / "exec_vs_ssh_bench.d"),
        sshd(stack.namespaces(), "/tmp/quillon-exec-bench-sshd." + std::to_string(::getpid())) {
    sshd.start_master();
  }

  // One tools/call; its structured result, or a throw with the server's answer.
  json call(const std::string& tool, json arguments) {
    const json request = {{"jsonrpc", "2.0"},
                          {"id", next_id++},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
    const std::string answer = stack.mcp().ask(request.dump() + "\n");
    json reply = json::parse(answer);
    const json& result = reply.at("result");
    if (result.value("isError", false)) throw std::runtime_error(tool + ": " + answer);
    return result.at("structuredContent");
  }
};

Peers& peers() {
  static Peers p;
  return p;
}

// The job's status in an exec.start answer (the job) or a jobs.get one (events and job).
const json& status_of(const json& answer) {
  return answer.contains("job") ? answer.at("job").at("status") : answer.at("status");
}

bool active(const json& answer) {
  const json& status = status_of(answer);
  return status == "queued" || status == "running";
}

void BM_McpExec(benchmark::State& state) {
  Peers& p = peers();
  for (auto _ : state) {
    const json started =
        p.call("exec.start", {{"device", "demo"},
                              {"command", "true"},
                              {"request_key", "bench-" + std::to_string(p.next_id)}});
    const std::string id = started.at("id").get<std::string>();
    json job = started;
    for (int poll = 0; active(job); ++poll) {
      if (poll == kJobPolls) throw std::runtime_error("exec.start: job " + id + " did not end");
      job = p.call("jobs.get", {{"device", "demo"}, {"job_id", id}, {"wait_ms", 25000}});
    }
    if (status_of(job) != "succeeded") throw std::runtime_error("exec: " + job.dump());
  }
}

void BM_SshReused(benchmark::State& state) {
  for (auto _ : state)
    if (!peers().sshd.run_reused({"true"})) throw std::runtime_error("ssh over the master failed");
}

void BM_CliExec(benchmark::State& state) {
  // The command line's own default cwd ("~") is not one the stack's device expands.
  for (auto _ : state)
    peers().stack.run_cli({"exec", "--device", "demo", "--cwd", "/", "--command", "true"});
}

void BM_SshNew(benchmark::State& state) {
  for (auto _ : state)
    if (!peers().sshd.run({"true"})) throw std::runtime_error("ssh failed");
}

BENCHMARK(BM_McpExec)->UseRealTime()->Iterations(5)->Repetitions(12)->ReportAggregatesOnly(true);
BENCHMARK(BM_SshReused)->UseRealTime()->Iterations(5)->Repetitions(12)->ReportAggregatesOnly(true);
BENCHMARK(BM_CliExec)->UseRealTime()->Iterations(5)->Repetitions(12)->ReportAggregatesOnly(true);
BENCHMARK(BM_SshNew)->UseRealTime()->Iterations(5)->Repetitions(12)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  auto name = [](const char* bench) {
    return std::string(bench) + "/iterations:5/repeats:12/real_time_median";
  };
  using quillon_bench::Better;
  quillon_bench::add_ratio("mcp_exec_vs_ssh_reuse", name("BM_McpExec"), name("BM_SshReused"),
                           Better::Lower, "target <= 1.5");
  quillon_bench::add_ratio("cli_exec_vs_ssh", name("BM_CliExec"), name("BM_SshNew"), Better::Lower,
                           "target <= 0.3");
  return quillon_bench::run_interleaved(argc, argv);
}

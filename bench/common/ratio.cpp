#include "common/ratio.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace quillon_bench {
namespace {

struct Pair {
  std::string name, ours, anchor;
  Better better;
  std::string note;
};

std::vector<Pair>& pairs() {
  static std::vector<Pair> p;
  return p;
}

class Collector : public benchmark::ConsoleReporter {
 public:
  // Colour only on a terminal: escape codes would otherwise lead the RATIO lines that a
  // reader of the output looks for at the start of a line.
  Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
  // Adjusted real time per iteration in ns, whatever unit the benchmark reports in; of a
  // benchmark run in repetitions, the median of theirs (named with the suffix "_median").
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && (r.run_type == Run::RT_Iteration ||
                                (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")))
        times[r.benchmark_name()] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9;
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

void add_ratio(std::string name, std::string ours, std::string anchor, Better better,
               std::string note) {
  pairs().push_back(
      Pair{std::move(name), std::move(ours), std::move(anchor), better, std::move(note)});
}

int run(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  std::cout.flush();  // the reporter writes through std::cout, the ratios through stdio
  int status = 0;
  for (const auto& p : pairs()) {
    auto o = c.times.find(p.ours), a = c.times.find(p.anchor);
    if (o == c.times.end() || a == c.times.end() || o->second <= 0 || a->second <= 0) {
      std::printf("RATIO %s nan\n  (missing measurement for %s or %s)\n", p.name.c_str(),
                  p.ours.c_str(), p.anchor.c_str());
      status = 1;
      continue;
    }
    double ratio = p.better == Better::Lower ? o->second / a->second : a->second / o->second;
    std::printf("RATIO %s %.3f\n", p.name.c_str(), ratio);
    std::printf("  %s: ours %.1f ns, anchor %.1f ns per iteration (%s is better)%s%s\n",
                p.name.c_str(), o->second, a->second,
                p.better == Better::Lower ? "lower" : "higher", p.note.empty() ? "" : "; ",
                p.note.c_str());
  }
  benchmark::Shutdown();
  return status;
}

int run_interleaved(int argc, char** argv) {
  // Flags given on the command line come after, so they win.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + (argc > 0 ? 1 : 0), interleave.data());
  const int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  return run(n, args.data());
}

}  // namespace quillon_bench

#pragma once
// Runs the registered Google Benchmarks and prints, for each declared pair,
//   RATIO <name> <ours/anchor>
// followed by a short human line. Both sides are measured in the same run.
#include <string>

namespace quillon_bench {

enum class Better {
  Lower,   // ratio = ours time / anchor time (cost; target is an upper bound)
  Higher,  // ratio = anchor time / ours time (throughput; target is a lower bound)
};

// `ours` and `anchor` are benchmark names as registered (including any "/arg" suffix);
// a benchmark run in repetitions is named by its median ("..._median").
void add_ratio(std::string name, std::string ours, std::string anchor, Better better,
               std::string note = {});

// Call from main(); returns the process exit status.
int run(int argc, char** argv);
// The same with the repetitions of all benchmarks in a random interleaving, so that each
// side meets the same load on the machine; a flag on the command line can turn it off.
int run_interleaved(int argc, char** argv);

}  // namespace quillon_bench

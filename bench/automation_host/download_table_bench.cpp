// A download's begin and finish on the device's table after 30,000 earlier downloads of
// the same file under ever new spellings of its path, against the same on a new table:
// finished downloads leave nothing behind, so the two cost the same.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "automation_host/downloads.hpp"
#include "common/ratio.hpp"
#include "job_store/records.hpp"
#include "jvq_common/base/digest.hpp"
#include "testing/testing.hpp"

namespace {

namespace stdfs = std::filesystem;
constexpr int kEarlier = 30000;

struct Setup {
  quillon_testing::TempDir tmp;
  stdfs::path root = stdfs::canonical(tmp.path());
  job_store::GrantInfo grant;
  std::string sha = jvq_common::sha256_hex("data");
  Setup() {
    grant.id = "11111111-2222-4333-8444-555555555555";
    grant.scopes = {job_store::Scope::FilesRead};
    grant.file_roots = {root};
    grant.expires_ms = ~std::uint64_t{0};
    std::ofstream(root / "f") << "data";
  }
  // A spelling of the file's path of its own for each `n`: "<root>/./f" repeated.
  std::string spelling(int n) const {
    std::string p = root.string();
    for (int i = 0; i < n % 64; ++i) p += "/.";
    return p + "/f";
  }
  bool cycle(automation_host::DownloadTable& table, const std::string& path) const {
    auto t = table.begin(grant, path);
    return t && table.finish(grant, t->id, sha);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void run_cycles(benchmark::State& state, automation_host::DownloadTable& table) {
  Setup& s = setup();
  int n = 0;
  for (auto _ : state) {
    if (!s.cycle(table, s.spelling(n++))) {
      state.SkipWithError("begin or finish failed");
      return;
    }
  }
  state.counters["held"] = static_cast<double>(table.size());
}

void BM_BeginFinishOnANewTable(benchmark::State& state) {
  automation_host::DownloadTable table;
  run_cycles(state, table);
}

void BM_BeginFinishAfter30000(benchmark::State& state) {
  Setup& s = setup();
  automation_host::DownloadTable table;
  for (int i = 0; i < kEarlier; ++i) {
    if (!s.cycle(table, s.spelling(i))) {
      state.SkipWithError("begin or finish failed");
      return;
    }
  }
  run_cycles(state, table);
}

BENCHMARK(BM_BeginFinishOnANewTable)->Repetitions(5);
BENCHMARK(BM_BeginFinishAfter30000)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("download_table_after_30000", "BM_BeginFinishAfter30000/repeats:5_median",
                           "BM_BeginFinishOnANewTable/repeats:5_median", quillon_bench::Better::Lower,
                           "begin+finish after 30,000 finished downloads / on a new table");
  return quillon_bench::run_interleaved(argc, argv);
}

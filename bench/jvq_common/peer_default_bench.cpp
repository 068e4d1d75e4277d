// get_peer_default_option on its hot path (no reload due) against one std::map lookup
// of the same key, both returning their own copy of the value. The threaded run checks
// that the file is read at most once a second however many callers ask.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "common/ratio.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/peer_config/peer_default_config.hpp"
#include "testing/testing.hpp"

namespace {

const char* const kKeys[] = {"view_style", "custom-fps", "trackpad-speed", "i444"};

void BM_GetPeerDefaultOption(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    auto v = jvq_common::get_peer_default_option(kKeys[i++ & 3]);
    benchmark::DoNotOptimize(v);
  }
}

void BM_StdMapLookup(benchmark::State& state) {
  static const std::map<std::string, std::string, std::less<>> options{{"view_style", "original"},
                                                                       {"custom-fps", "30"},
                                                                       {"trackpad-speed", "250"},
                                                                       {"image_quality", "low"},
                                                                       {"codec-preference", "vp9"}};
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = options.find(std::string_view(kKeys[i++ & 3]));
    std::string v = it == options.end() ? std::string() : it->second;
    benchmark::DoNotOptimize(v);
  }
}

BENCHMARK(BM_GetPeerDefaultOption);
BENCHMARK(BM_GetPeerDefaultOption)->Threads(8)->MinTime(2.5)->UseRealTime();
BENCHMARK(BM_StdMapLookup);

}  // namespace

int main(int argc, char** argv) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv env("HOME", home.path().string());
  auto path = jvq_common::config::config_file_path("_default");
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "[options]\nview_style = 'original'\ncustom-fps = '30'\n"
                         "trackpad-speed = '250'\nimage_quality = 'low'\n"
                         "codec-preference = 'vp9'\n";

  auto start = std::chrono::steady_clock::now();
  quillon_bench::add_ratio("get_peer_default_option", "BM_GetPeerDefaultOption", "BM_StdMapLookup",
                           quillon_bench::Better::Lower, "target <= 20");
  int status = quillon_bench::run(argc, argv);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto loads = jvq_common::peer_default_cache().loads();
  std::printf("  user-defaults file read %llu times in %.1f s (bound: one read per second)\n",
              static_cast<unsigned long long>(loads), secs);
  if (loads > static_cast<unsigned long long>(secs) + 1) status = 1;
  return status;
}

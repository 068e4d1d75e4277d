// get_option's hot path against the plainest shared lookup: one map under a
// reader-writer lock.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "common/ratio.hpp"
#include "jvq_common/config.hpp"
#include "testing/testing.hpp"

namespace {

namespace cfg = jvq_common::config;
constexpr const char* kKey = "enable-audio";

std::unordered_map<std::string, std::string> sample_options() {
  std::unordered_map<std::string, std::string> m;
  for (int i = 0; i < 50; ++i) m["option-key-" + std::to_string(i)] = "value " + std::to_string(i);
  m[kKey] = "N";
  return m;
}

// A settings store with all three layers filled, in a temporary home.
struct Store {
  quillon_testing::TempDir home;
  Store() {
    ::setenv("HOME", home.path().c_str(), 1);
    nlohmann::json defaults, overrides;
    for (int i = 0; i < 30; ++i) defaults["default-key-" + std::to_string(i)] = "d";
    defaults[kKey] = "Y";
    for (int i = 0; i < 10; ++i) overrides["forced-key-" + std::to_string(i)] = "f";
    cfg::apply_custom_client_settings(defaults, false);
    cfg::apply_custom_client_settings(overrides, true);
    cfg::OptionMap stored;
    for (const auto& [k, v] : sample_options()) stored.emplace(k, v);
    (void)cfg::set_options(stored);
  }
};

Store& store() {
  static Store s;
  return s;
}

void BM_GetOption(benchmark::State& state) {
  store();
  for (auto _ : state) {
    std::string v = cfg::get_option(kKey);
    benchmark::DoNotOptimize(v);
  }
}

std::shared_mutex anchor_mu;
const std::unordered_map<std::string, std::string> anchor_map = sample_options();

void BM_SharedMapFind(benchmark::State& state) {
  const std::string key = kKey;
  for (auto _ : state) {
    std::string v;
    {
      std::shared_lock lk(anchor_mu);
      auto it = anchor_map.find(key);
      if (it != anchor_map.end()) v = it->second;
    }
    benchmark::DoNotOptimize(v);
  }
}

BENCHMARK(BM_GetOption)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_SharedMapFind)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  for (const char* t : {"1", "8"})
    quillon_bench::add_ratio(std::string("get_option_threads_") + t,
                             std::string("BM_GetOption/real_time/threads:") + t,
                             std::string("BM_SharedMapFind/real_time/threads:") + t,
                             quillon_bench::Better::Lower, "target <= 2");
  return quillon_bench::run(argc, argv);
}

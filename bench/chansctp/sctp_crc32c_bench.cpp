// CRC-32c of one SCTP packet: ours against the plain one-table byte loop.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "chansctp/crc32c.hpp"
#include "common/ratio.hpp"

namespace {

// The textbook form: one 256-entry table, one byte per step.
std::uint32_t table_crc32c(std::span<const std::uint8_t> d) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t c = b;
      for (int i = 0; i < 8; ++i) c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0);
      t[b] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::uint8_t b : d) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
  return ~crc;
}

std::vector<std::uint8_t> packet() {
  std::vector<std::uint8_t> p(1188);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return p;
}

void BM_Crc32cOurs(benchmark::State& state) {
  auto p = packet();
  for (auto _ : state) benchmark::DoNotOptimize(chansctp::crc32c(p));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_Crc32cOurs);

void BM_Crc32cTable(benchmark::State& state) {
  auto p = packet();
  if (table_crc32c(p) != chansctp::crc32c(p)) state.SkipWithError("implementations disagree");
  for (auto _ : state) benchmark::DoNotOptimize(table_crc32c(p));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.size()));
}
BENCHMARK(BM_Crc32cTable);

}  // namespace

int main(int argc, char** argv) {
  quillon_bench::add_ratio("crc32c_packet", "BM_Crc32cOurs", "BM_Crc32cTable",
                           quillon_bench::Better::Lower,
                           "1188-byte packet; ours uses SSE 4.2 where present");
  return quillon_bench::run(argc, argv);
}

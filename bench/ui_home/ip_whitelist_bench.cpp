// "OK" of the IP whitelist dialog over 1 000 entries (IPv4 and IPv6 with prefixes), against
// splitting the same text and parsing each entry with inet_pton alone.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <QString>

#include <array>
#include <cstring>
#include <string>

#include "common/ratio.hpp"
#include "ui_home/ip_whitelist.hpp"

namespace {

// Joins 1 000 generated addresses into one text and times two ways of reading it back. The first
// passes the text to ip_whitelist_value; the second cuts it at separators and gives each piece to
// inet_pton. The text is built before either loop starts, and an entry that is refused turns the
// result into an error.
constexpr int kEntries = 1000;

const std::string& whitelist_text() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < kEntries; ++i) {
      // Separators vary in kind and length: entry 1 follows ",\n" and entry 3 follows " ; ", so a
      // reader has to treat a run of them as one break.
      if (i) out += i % 3 ? ",\n" : " ; ";
      switch (i % 4) {
        case 0: out += "10." + std::to_string(i % 256) + "." + std::to_string(i / 256) + ".0/24"; break;
        case 1: out += "192.168." + std::to_string(i % 256) + "." + std::to_string(i % 200 + 1); break;
        case 2: out += "2001:db8:" + std::to_string(i % 10000) + "::/64"; break;
        default: out += "fe80::21c:42ff:fe" + std::to_string(i % 100) + ":" + std::to_string(i % 9999) + "/128";
      }
    }
    return out;
  }();
  return text;
}

void BM_ip_whitelist_ok(benchmark::State& st) {
  const QString text = QString::fromStdString(whitelist_text());
  const ui_core::Translator tr = [](const QString& t) { return t; };
  std::size_t stored = 0;
  for (auto _ : st) {
    const auto value = ui_home::ip_whitelist_value(text, QString(), tr);
    // SkipWithError does not leave the loop body, so the next line has to test value again before
    // reading its size.
    if (!value) st.SkipWithError("a valid entry was refused");
    stored += value ? static_cast<std::size_t>(value->size()) : 0;
  }
  benchmark::DoNotOptimize(stored);
}

bool parse(std::string entry) {
  std::array<unsigned char, 16> addr{};
  const std::size_t slash = entry.find('/');
  if (slash != std::string::npos) entry.resize(slash);
  return inet_pton(AF_INET, entry.c_str(), addr.data()) == 1 || inet_pton(AF_INET6, entry.c_str(), addr.data()) == 1;
}

void BM_split_inet_pton(benchmark::State& st) {
  const std::string& text = whitelist_text();
  std::size_t valid = 0;
  for (auto _ : st) {
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find_first_of(" \t\n\r\f\v,;", start);
      if (end == std::string::npos) end = text.size();
      valid += parse(text.substr(start, end - start));
      // Skips the whole run of separators. After the last entry end equals the text size, nothing
      // is found, and the loop ends.
      start = text.find_first_not_of(" \t\n\r\f\v,;", end);
      if (start == std::string::npos) break;
    }
  }
  // A pass in which every entry parses adds exactly 1 000, so the total over such passes leaves no
  // remainder.
  if (valid % kEntries) st.SkipWithError("an entry did not parse");
  benchmark::DoNotOptimize(valid);
}

}  // namespace

BENCHMARK(BM_ip_whitelist_ok)->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_split_inet_pton)->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("ip_whitelist_1000", "BM_ip_whitelist_ok/repeats:10_median",
                           "BM_split_inet_pton/repeats:10_median", quillon_bench::Better::Lower,
                           "OK of a 1 000-entry IP whitelist vs splitting and inet_pton of the same entries");
  return quillon_bench::run_interleaved(argc, argv);
}

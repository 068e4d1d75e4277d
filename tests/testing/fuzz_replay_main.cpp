// Runs a libFuzzer target without libFuzzer: every file of the seed directories goes
// through the target once, then inputs mutated from them (bit flips, byte changes,
// truncations, splices) for a bounded time. Built with the test flavour's compiler and
// sanitizers, so the normal and the sanitizer test runs replay every fuzz target too.
//   <target>_replay [--seconds N] [--seed S] <dir-or-file>...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

bool read_file(const std::filesystem::path& p, Bytes& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// One random edit of `in`; the size stays below `max_size`.
Bytes mutate(const std::vector<Bytes>& pool, const Bytes& in, std::mt19937_64& rng,
             std::size_t max_size) {
  Bytes b = in;
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 6) {
      case 0:
        if (!b.empty()) b[pick(b.size())] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        break;
      case 1:
        if (!b.empty()) b[pick(b.size())] = static_cast<std::uint8_t>(rng());
        break;
      case 2:
        if (!b.empty()) b.resize(pick(b.size()));
        break;
      case 3:
        if (b.size() < max_size)
          b.insert(b.begin() + pick(b.size() + 1), static_cast<std::uint8_t>(rng()));
        break;
      case 4: {  // an interesting value over one byte
        static constexpr std::uint8_t kSpecial[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE};
        if (!b.empty()) b[pick(b.size())] = kSpecial[rng() % std::size(kSpecial)];
        break;
      }
      default: {  // the tail of another input after a prefix of this one
        const Bytes& other = pool[pick(pool.size())];
        std::size_t cut = pick(b.size() + 1);
        std::size_t from = pick(other.size() + 1);
        b.resize(cut);
        b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
        if (b.size() > max_size) b.resize(max_size);
        break;
      }
    }
  }
  return b;
}

int usage() {
  std::fprintf(stderr, "usage: <target>_replay [--seconds N] [--seed S] <dir-or-file>...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  std::uint64_t seed = 1;
  std::vector<std::filesystem::path> paths;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if ((a == "--seconds" || a == "--seed") && i + 1 < argc) {
      char* end = nullptr;
      const char* v = argv[++i];
      if (a == "--seconds") {
        seconds = std::strtod(v, &end);
      } else {
        seed = std::strtoull(v, &end, 10);
      }
      if (end == v || *end != '\0' || seconds < 0) return usage();
    } else if (a.starts_with("--")) {
      return usage();
    } else {
      paths.emplace_back(a);
    }
  }

  std::vector<Bytes> pool;
  for (const auto& p : paths) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(p, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    } else {
      files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      Bytes b;
      if (!read_file(f, b)) {
        std::fprintf(stderr, "cannot read %s\n", f.c_str());
        return 1;
      }
      pool.push_back(std::move(b));
    }
  }
  pool.emplace_back();  // the empty input, always

  for (const Bytes& b : pool) LLVMFuzzerTestOneInput(b.data(), b.size());

  std::size_t max_size = 4096;
  for (const Bytes& b : pool) max_size = std::max(max_size, b.size() * 2);
  std::mt19937_64 rng(seed);
  std::uint64_t runs = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // A fixed cap as well, so a slow machine's run stays bounded in count as well as time.
  constexpr std::uint64_t kMaxRuns = 2'000'000;
  while (seconds > 0 && runs < kMaxRuns) {
    if (runs % 64 == 0 && std::chrono::steady_clock::now() >= deadline) break;
    Bytes b = mutate(pool, pool[rng() % pool.size()], rng, max_size);
    LLVMFuzzerTestOneInput(b.data(), b.size());
    ++runs;
  }
  std::printf("replayed %zu seeds and %llu mutated inputs\n", pool.size(),
              static_cast<unsigned long long>(runs));
  return 0;
}

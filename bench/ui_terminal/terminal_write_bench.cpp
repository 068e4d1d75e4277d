// 10 MiB of coloured `ls -l` lines in 4 KiB writes through the terminal (output scanner,
// screen model, scrollback) at 160×50, against a bare libvterm screen fed the same writes.
#include <benchmark/benchmark.h>

#include <vterm.h>

#include <cstdint>
#include <string>

#include "common/ratio.hpp"
#include "ui_terminal/corvella_terminal.hpp"

namespace {

constexpr std::size_t kTotal = 10u << 20;
constexpr std::size_t kWrite = 4096;
constexpr int kCols = 160;
constexpr int kRows = 50;

const std::string& listing() {
  static const std::string text = [] {
    static const char* const kNames[] = {"Documents", "build.log", "photo.jpg", "src", "notes.txt", "run.sh"};
    static const char* const kColours[] = {"\x1b[01;34m", "\x1b[0m", "\x1b[01;35m", "\x1b[01;34m", "\x1b[0m",
                                           "\x1b[01;32m"};
    std::string out;
    std::uint32_t seed = 77;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    while (out.size() < kTotal) {
      const std::size_t k = next() % 6;
      out += k == 0 || k == 3 ? "drwxr-xr-x" : "-rw-r--r--";
      out += "  2 user staff " + std::to_string(next() % 10'000'000) + " Dec 30 22:" + std::to_string(10 + next() % 50) +
             " " + kColours[k] + kNames[k] + std::to_string(next() % 1000) + "\x1b[0m\r\n";
    }
    out.resize(kTotal);
    return out;
  }();
  return text;
}

void BM_corvella_terminal(benchmark::State& st) {
  const std::string& text = listing();
  for (auto _ : st) {
    ui_terminal::CorvellaTerminal terminal(10000, kCols, kRows);
    int changes = 0;
    terminal.onChanged = [&changes] { ++changes; };
    for (std::size_t at = 0; at < text.size(); at += kWrite) terminal.write(std::string_view(text).substr(at, kWrite));
    benchmark::DoNotOptimize(changes);
    if (terminal.scrollbackLines() == 0) st.SkipWithError("nothing scrolled");
  }
}

void BM_bare_libvterm(benchmark::State& st) {
  const std::string& text = listing();
  for (auto _ : st) {
    VTerm* vt = vterm_new(kRows, kCols);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    for (std::size_t at = 0; at < text.size(); at += kWrite)
      vterm_input_write(vt, text.data() + at, std::min(kWrite, text.size() - at));
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell);
    vterm_free(vt);
  }
}

}  // namespace

BENCHMARK(BM_corvella_terminal)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_bare_libvterm)->Unit(benchmark::kMillisecond)->Repetitions(5);

int main(int argc, char** argv) {
  quillon_bench::add_ratio("terminal_write_10mib", "BM_corvella_terminal/repeats:5_median",
                           "BM_bare_libvterm/repeats:5_median", quillon_bench::Better::Lower,
                           "10 MiB of coloured ls -l in 4 KiB writes at 160x50; target <= 1.3");
  return quillon_bench::run_interleaved(argc, argv);
}

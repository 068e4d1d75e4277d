// 256 MiB through `quillon-cli files upload` and `files download` against the local stack
// (tests/local_stack/run), against scp of the same file to and from the benchmarks' local
// sshd (common/local_sshd.hpp), once on a tmpfs and once on disk. The benchmark runs in a
// network and mount namespace of its own: the sshd listens on that namespace's loopback,
// the stack makes its own below it, and the tmpfs goes with the namespace.
//
// Each repetition is one new command, connection set-up included on both sides; the
// repetitions of all sides run in a random interleaving, each side counted by its median.
// The target each command writes is removed between repetitions, outside the clock.
// Our sides also count the voluntary context switches per chunk of the device's two
// processes (the stack's doubles and the device's host agent, from /proc); a third side
// of each download, "store", is the controller's transfer store receiving the same file
// from memory, its syncs included: the part of our download that the store alone takes.
//
// Needs root: sshd's privilege separation changes to a user of its own, which a user
// namespace with one mapped ID lacks.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/line_peer.hpp"
#include "common/local_sshd.hpp"
#include "common/ratio.hpp"
#include "job_store/transfer_store.hpp"
#include "jvq_common/base/digest.hpp"
#include "testing/testing.hpp"

namespace {

namespace stdfs = std::filesystem;
constexpr std::uint64_t kFileBytes = 256ull << 20;
constexpr int kRepeats = 5;

// One file system the transfers read from and write to: the client's directory (the
// stack's client root and scp's local side), the stack's state (the device's files under
// "files") and scp's remote directory.
struct Place {
  std::string name;
  stdfs::path base;
  stdfs::path client() const { return base / "client"; }
  stdfs::path state() const { return base / "state"; }
  stdfs::path device_files() const { return state() / "files"; }
  stdfs::path scp_dir() const { return base / "scp"; }
  std::unique_ptr<quillon_bench::LinePeer> stack;
};

struct Rig {
  std::string error;  // empty once everything is up
  stdfs::path work;
  std::unique_ptr<quillon_bench::Namespaces> ns;  // the benchmark's own
  std::unique_ptr<quillon_bench::LocalSshd> sshd;
  std::vector<std::unique_ptr<Place>> places;

  ~Rig() {
    for (auto& p : places)
      if (p->stack) p->stack->finish();  // the stack ends when its command does
    sshd.reset();
    ns.reset();
    if (!work.empty()) {
      std::error_code ec;
      stdfs::remove_all(work, ec);
    }
  }
};

Rig& rig() {
  static Rig r;
  return r;
}

// Bytes that neither compress nor repeat within a chunk.
bool write_source(const stdfs::path& p) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::vector<std::uint64_t> block(1 << 17);
  std::uint64_t x = 0x9e3779b97f4a7c15ull;
  for (std::uint64_t done = 0; done < kFileBytes; done += block.size() * 8) {
    for (auto& w : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      w = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(block.size() * 8));
  }
  return static_cast<bool>(out.flush());
}

std::string setup(Rig& r) {
  if (::geteuid() != 0) return "needs root (sshd's privilege separation)";
  for (const char* p : {quillon_bench::LocalSshd::kSshd, quillon_bench::LocalSshd::kScp})
    if (!stdfs::exists(p)) return std::string(p) + " missing (scripts/install-deps)";
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return "unshare failed";
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return "making the mounts private failed";
  if (quillon_testing::run_command({"ip", "link", "set", "lo", "up"}).exit_code != 0)
    return "loopback did not come up";

  const stdfs::path exe_dir = stdfs::read_symlink("/proc/self/exe").parent_path();
  r.work = exe_dir / "file_transfer_vs_scp.work";
  std::error_code ec;
  stdfs::remove_all(r.work, ec);
  stdfs::create_directories(r.work / "tmpfs", ec);
  stdfs::create_directories(r.work / "disk", ec);
  if (ec) return "cannot make " + r.work.string();
  if (::mount("tmpfs", (r.work / "tmpfs").c_str(), "tmpfs", 0, "mode=0755,size=2g") != 0)
    return "cannot mount a tmpfs";
  // After the tmpfs: sshd's mount namespace is a copy of this one as it is now.
  try {
    r.ns = std::make_unique<quillon_bench::Namespaces>(::getpid());
    r.sshd = std::make_unique<quillon_bench::LocalSshd>(
        *r.ns, "/tmp/quillon-xfer-bench-sshd." + std::to_string(::getpid()));
  } catch (const std::exception& e) {
    return e.what();
  }

  const stdfs::path source_dir(QUILLON_SOURCE_DIR);
  for (const char* name : {"tmpfs", "disk"}) {
    auto p = std::make_unique<Place>();
    p->name = name;
    p->base = r.work / name;
    for (const auto& d : {p->client(), p->device_files(), p->scp_dir()})
      stdfs::create_directories(d, ec);
    if (ec || !write_source(p->client() / "big")) return "cannot write the source file";
    // The device's copy to download is the same file under a second name.
    stdfs::create_hard_link(p->client() / "big", p->device_files() / "src", ec);
    if (ec) return "cannot link the download source";
    ::setenv("QUILLON_STACK_STATE", p->state().c_str(), 1);
    ::setenv("QUILLON_STACK_CLIENT_ROOT", p->client().c_str(), 1);
    ::setenv("QUILLON_LOCAL_STACK_BIN", (exe_dir.parent_path() / "tests" / "local_stack").c_str(),
             1);
    ::setenv("QUILLON_STACK_COMMAND",
             (source_dir / "bench" / "automation_cli" / "stack_commands.sh").c_str(), 1);
    p->stack = std::make_unique<quillon_bench::LinePeer>(
        std::vector<std::string>{(source_dir / "tests" / "local_stack" / "run").string()});
    std::vector<char> line(256);
    if (!std::fgets(line.data(), static_cast<int>(line.size()), p->stack->from) ||
        std::string(line.data()) != "ready\n")
      return "the local stack did not start";
    r.places.push_back(std::move(p));
  }
  return {};
}

// One quillon-cli command in the place's stack: its wall time in seconds, or nullopt
// with the reason in `why`.
std::optional<double> run_ours(Place& p, const std::vector<std::string>& words, std::string& why) {
  std::string line;
  for (const auto& w : words) {
    line.append(w);
    line.push_back('\t');
  }
  line.back() = '\n';
  if (::write(p.stack->to, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    why = "the stack is gone";
    return std::nullopt;
  }
  std::vector<char> buf(4096);
  if (!std::fgets(buf.data(), static_cast<int>(buf.size()), p.stack->from)) {
    why = "the stack is gone";
    return std::nullopt;
  }
  int status = -1;
  long long ns = 0;
  if (std::sscanf(buf.data(), "%d %lld", &status, &ns) != 2 || status != 0) {
    why = std::string("quillon-cli failed: ") + buf.data();
    return std::nullopt;
  }
  return static_cast<double>(ns) / 1e9;
}

// Voluntary context switches so far of every thread of process `pid`.
std::uint64_t voluntary_switches(pid_t pid) {
  std::uint64_t n = 0;
  std::error_code ec;
  for (const auto& task : stdfs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("voluntary_ctxt_switches:")) n += std::stoull(line.substr(24));
  }
  return n;
}

// The device's processes of the place's kept stack: the doubles and the device's host
// agent (third and sixth fields of the record's first line).
std::uint64_t device_switches(const Place& p) {
  std::ifstream in(p.state() / "kept");
  std::vector<long> fields;
  for (long f; fields.size() < 6 && in >> f;) fields.push_back(f);
  if (fields.size() < 6) return 0;
  return voluntary_switches(static_cast<pid_t>(fields[2])) +
         voluntary_switches(static_cast<pid_t>(fields[5]));
}

// The controller's transfer store receiving the source in the client's directory, as a
// download's chunks come, from memory: its seconds, or nullopt with the reason.
std::optional<double> run_store(Place& p, std::string& why) {
  static std::string content;
  if (content.empty()) {
    std::ifstream in(p.client() / "big", std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(in), {});
  }
  static std::string sha = jvq_common::sha256_hex(content);
  static int run = 0;
  job_store::GrantInfo grant;
  grant.id = "aaaaaaaa-2222-4333-8444-555555555555";
  grant.scopes = {job_store::Scope::FilesWrite};
  grant.file_roots = {p.client()};
  grant.expires_ms = ~std::uint64_t{0};
  auto failed = [&why](std::string message) -> std::optional<double> {
    why = std::move(message);
    return std::nullopt;
  };
  const auto start = std::chrono::steady_clock::now();
  auto store = job_store::open_transfer_store(p.base / "store");
  if (!store) return failed(store.error().message);
  auto begun = job_store::begin_upload(**store, grant, "key-" + std::to_string(run++),
                                       p.client() / "down_store", content.size(), sha, true);
  if (!begun) return failed(begun.error().message);
  const std::string id = (*begun)["transfer"]["id"];
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  for (std::size_t at = 0; at < content.size(); at += job_store::kMaxTransferChunk) {
    const std::size_t n = std::min(job_store::kMaxTransferChunk, content.size() - at);
    if (auto r = job_store::write_upload_chunk(**store, grant, id, at, {bytes + at, n}); !r)
      return failed(r.error().message);
  }
  if (auto r = job_store::finish_upload(**store, grant, id); !r)
    return failed(r.error().message);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::optional<double> run_scp(const std::string& from, const std::string& to, std::string& why) {
  auto start = std::chrono::steady_clock::now();
  const bool ok = rig().sshd->copy(from, to);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    why = "scp failed";
    return std::nullopt;
  }
  return seconds;
}

enum class Side { Ours, Scp, Store };
enum class Way { Upload, Download };

void BM_Transfer(benchmark::State& state, std::size_t place, Way way, Side side) {
  if (!rig().error.empty()) {
    state.SkipWithError(rig().error.c_str());
    return;
  }
  Place& p = *rig().places.at(place);
  using quillon_bench::LocalSshd;
  std::uint64_t switches = 0;
  for (auto _ : state) {
    std::string why;
    std::optional<double> seconds;
    stdfs::path target;
    const std::uint64_t switches_before = side == Side::Ours ? device_switches(p) : 0;
    if (side == Side::Store) {
      target = p.client() / "down_store";
      seconds = run_store(p, why);
    } else if (way == Way::Upload && side == Side::Ours) {
      target = p.device_files() / "up";
      seconds = run_ours(p,
                         {"files", "upload", "--device", "demo", "--source",
                          (p.client() / "big").string(), "--to", "desktop/up", "--overwrite"},
                         why);
    } else if (way == Way::Upload) {
      target = p.scp_dir() / "up";
      seconds = run_scp((p.client() / "big").string(), LocalSshd::remote(target), why);
    } else if (side == Side::Ours) {
      target = p.client() / "down";
      seconds = run_ours(p,
                         {"files", "download", "--device", "demo", "--from", "desktop/src",
                          "--output", target.string(), "--overwrite"},
                         why);
    } else {
      target = p.client() / "down_scp";
      seconds = run_scp(LocalSshd::remote(p.device_files() / "src"), target.string(), why);
    }
    if (side == Side::Ours) switches += device_switches(p) - switches_before;
    std::error_code ec;
    if (seconds && stdfs::file_size(target, ec) != kFileBytes) {
      seconds.reset();
      why = "the target does not hold the whole file";
    }
    stdfs::remove(target, ec);
    if (!seconds) {
      state.SkipWithError(why.c_str());
      return;
    }
    state.SetIterationTime(*seconds);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
  if (side == Side::Ours)
    state.counters["device_csw_per_chunk"] = static_cast<double>(switches) /
                                             static_cast<double>(state.iterations()) /
                                             (kFileBytes / job_store::kMaxTransferChunk);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: the namespaces are the process's own.
  rig().error = setup(rig());
  if (!rig().error.empty()) std::fprintf(stderr, "file_transfer_vs_scp: %s\n", rig().error.c_str());
  const char* places[] = {"tmpfs", "disk"};
  for (std::size_t i = 0; i < 2; ++i)
    for (auto [way, way_name] : {std::pair{Way::Upload, "upload"}, {Way::Download, "download"}}) {
      for (auto [side, side_name] :
           {std::pair{Side::Ours, "ours"}, {Side::Scp, "scp"}, {Side::Store, "store"}}) {
        if (side == Side::Store && way == Way::Upload) continue;
        benchmark::RegisterBenchmark(
            (std::string("BM_") + way_name + "_" + side_name + "/" + places[i]).c_str(),
            [=](benchmark::State& s) { BM_Transfer(s, i, way, side); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(kRepeats)
            ->ReportAggregatesOnly(true);
      }
      const std::string suffix = "/" + std::string(places[i]) +
                                 "/iterations:1/repeats:" + std::to_string(kRepeats) +
                                 "/manual_time_median";
      quillon_bench::add_ratio(
          std::string("file_") + way_name + "_vs_scp/" + places[i],
          std::string("BM_") + way_name + "_ours" + suffix,
          std::string("BM_") + way_name + "_scp" + suffix, quillon_bench::Better::Lower,
          std::string("256 MiB, fresh command each, medians of ") + std::to_string(kRepeats) +
              (way == Way::Download && i == 1
                   ? std::string("; reported")
                   : std::string("; target <= ") + (way == Way::Upload && i == 0 ? "1.3" : "1.6")));
      if (way == Way::Download)
        quillon_bench::add_ratio(
            std::string("file_download_store_share/") + places[i],
            std::string("BM_download_store") + suffix, std::string("BM_download_ours") + suffix,
            quillon_bench::Better::Lower,
            "the controller's store receiving the file from memory, its syncs included, over "
            "our whole download");
    }
  return quillon_bench::run_interleaved(argc, argv);
}

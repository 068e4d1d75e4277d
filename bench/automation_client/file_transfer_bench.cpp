// A 256 MiB upload and download through automation_call over the secured loopback
// connection to the device double, each against a plain stop-and-wait copy of the same
// 128 KiB chunks over loopback TCP whose receiver writes and syncs each chunk and then
// rewrites and syncs a small record (temporary, sync, rename), as the transfer store
// does. All files sit in a directory beside this executable, on disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "automation_client/file_client.hpp"
#include "automation_host/home.hpp"
#include "device_double/files_device.hpp"
#include "device_double/secured_device.hpp"
#include "job_store/records.hpp"
#include "jvq_common/base/fs.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "common/ratio.hpp"
#include "testing/settings_reset.hpp"

namespace {

namespace stdfs = std::filesystem;
namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr std::size_t kFileBytes = 256u << 20;
constexpr std::size_t kChunk = 128u << 10;

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

stdfs::path bench_dir() {
  static const stdfs::path dir = [] {
    stdfs::path d = stdfs::read_symlink("/proc/self/exe").parent_path() / "file_transfer_bench.d";
    stdfs::remove_all(d);
    stdfs::create_directories(d / "local");
    stdfs::create_directories(d / "device");
    return d;
  }();
  return dir;
}

// The source: 256 MiB that do not compress to nothing, written once.
stdfs::path source_file() {
  static const stdfs::path p = [] {
    stdfs::path f = bench_dir() / "source.bin";
    std::string block(1 << 20, '\0');
    jvq_common::fs::UniqueFd fd(::open(f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    check(static_cast<bool>(fd), "create source");
    for (std::size_t m = 0; m < kFileBytes / block.size(); ++m) {
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i * 131 + m * 7) % 251);
      check(static_cast<bool>(jvq_common::fs::write_fd(fd.get(), block, f)), "write source");
    }
    check(::fsync(fd.get()) == 0, "sync source");
    return f;
  }();
  return p;
}

// The device double with the file methods, and a paired connection to it.
struct SecuredFiles {
  stdfs::path device_root = bench_dir() / "device";
  std::unique_ptr<quillon_testing::FilesDevice> files;
  std::unique_ptr<quillon_testing::SecuredDevice> device;
  std::unique_ptr<automation_client::FileRemote> remote;

  explicit SecuredFiles(jvq_common::Runtime& rt) {
    job_store::GrantInfo g;
    g.id = "aaaaaaaa-2222-4333-8444-555555555555";
    g.scopes = {job_store::Scope::FilesRead, job_store::Scope::FilesWrite};
    g.file_roots = {device_root};
    g.expires_ms = ~std::uint64_t{0};
    files = std::make_unique<quillon_testing::FilesDevice>(g, bench_dir() / "device-store");
    quillon_testing::AutomationAgentOptions o;
    o.controller = "815209374";
    o.approve_scopes = {"files_read", "files_write"};
    o.approve_file_roots = {device_root.string()};
    quillon_testing::add_files_methods(o, *files);
    device = std::make_unique<quillon_testing::SecuredDevice>(bench_dir() / "certs", std::move(o));
    auto c = rt.block_on(device->connect_paired());
    check(static_cast<bool>(c), c ? "" : "connect: " + c.error().message);
    remote = std::make_unique<quillon_testing::ConnectionRemote>(*device, std::move(*c));
  }
};

void quiet(std::string_view) {}

// Times one transfer per iteration, each under a request key of its own, after
// `prepare` has cleared its target.
template <class Prepare, class Transfer>
void time_transfers(benchmark::State& state, jvq_common::Runtime& rt, Prepare prepare,
                    Transfer transfer) {
  int run = 0;
  for (auto _ : state) {
    prepare();
    const auto t0 = Clock::now();
    auto r = rt.block_on(transfer("key-" + std::to_string(run++)));
    const auto t1 = Clock::now();
    if (!r || (*r)["status"] != "succeeded") {
      state.SkipWithError(r ? r->dump().c_str() : r.error().message.c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_Upload256MiB(benchmark::State& state) {
  jvq_common::Runtime rt{jvq_common::Runtime::Options{2, 4, "bench"}};
  SecuredFiles s(rt);
  const stdfs::path source = source_file(), target = s.device_root / "up.bin";
  time_transfers(
      state, rt, [&] { stdfs::remove(target); },
      [&](std::string key) {
        return automation_client::upload_path(*s.remote, source, target.string(), std::move(key),
                                              false, false, quiet);
      });
  s.remote.reset();
  rt.shutdown();
}

void BM_Download256MiB(benchmark::State& state) {
  jvq_common::Runtime rt{jvq_common::Runtime::Options{2, 4, "bench"}};
  SecuredFiles s(rt);
  const stdfs::path remote_file = s.device_root / "down.bin",
                    target = bench_dir() / "local" / "down.bin";
  stdfs::copy_file(source_file(), remote_file, stdfs::copy_options::overwrite_existing);
  time_transfers(
      state, rt, [&] { stdfs::remove(target); },
      [&](std::string key) {
        return automation_client::download_path(*s.remote, remote_file.string(), target,
                                                std::move(key), false, false, quiet);
      });
  s.remote.reset();
  rt.shutdown();
}

// The receiver of the plain copy: per chunk, the data written and synced, then the
// record rewritten through a synced temporary and renamed; one byte answers.
void plain_receiver(tcp::acceptor& acceptor, const stdfs::path& dir) {
  asio::io_context io;
  tcp::socket s(io);
  acceptor.accept(s);
  s.set_option(tcp::no_delay(true));
  const stdfs::path data_path = dir / "plain.bin", record = dir / "plain.json",
                    temp = dir / "plain.tmp";
  jvq_common::fs::UniqueFd data(
      ::open(data_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  check(static_cast<bool>(data), "plain data file");
  std::string chunk;
  std::uint64_t offset = 0;
  for (;;) {
    std::array<std::uint8_t, 4> header{};
    boost::system::error_code ec;
    asio::read(s, asio::buffer(header), ec);
    if (ec) return;
    const std::size_t n = std::size_t{header[0]} << 24 | std::size_t{header[1]} << 16 |
                          std::size_t{header[2]} << 8 | header[3];
    if (n == 0) return;
    chunk.resize(n);
    asio::read(s, asio::buffer(chunk));
    check(::pwrite(data.get(), chunk.data(), n, static_cast<off_t>(offset)) ==
              static_cast<ssize_t>(n),
          "pwrite");
    check(::fsync(data.get()) == 0, "fsync data");
    offset += n;
    const std::string text =
        R"({"id":"plain","status":"running","transferred":)" + std::to_string(offset) + "}";
    jvq_common::fs::UniqueFd rec(
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    check(rec && jvq_common::fs::write_fd(rec.get(), text, temp), "record");
    check(::fsync(rec.get()) == 0, "fsync record");
    check(::rename(temp.c_str(), record.c_str()) == 0, "rename record");
    const std::uint8_t ack = 1;
    asio::write(s, asio::buffer(&ack, 1));
  }
}

void BM_PlainStopAndWaitCopy256MiB(benchmark::State& state) {
  const stdfs::path source = source_file();
  for (auto _ : state) {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    std::thread receiver([&] { plain_receiver(acceptor, bench_dir() / "local"); });
    tcp::socket s(io);
    s.connect(acceptor.local_endpoint());
    s.set_option(tcp::no_delay(true));
    jvq_common::fs::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    check(static_cast<bool>(in), "open source");
    std::string chunk(kChunk, '\0');
    const auto t0 = Clock::now();
    for (std::uint64_t offset = 0; offset < kFileBytes; offset += kChunk) {
      const ssize_t got = ::pread(in.get(), chunk.data(), kChunk, static_cast<off_t>(offset));
      check(got == static_cast<ssize_t>(kChunk), "pread source");
      const std::array<std::uint8_t, 4> header{0, static_cast<std::uint8_t>(kChunk >> 16),
                                               static_cast<std::uint8_t>(kChunk >> 8), 0};
      std::array<asio::const_buffer, 2> frame{asio::buffer(header), asio::buffer(chunk)};
      asio::write(s, frame);
      std::uint8_t ack = 0;
      asio::read(s, asio::buffer(&ack, 1));
    }
    const auto t1 = Clock::now();
    const std::array<std::uint8_t, 4> end{};
    asio::write(s, asio::buffer(end));
    receiver.join();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

BENCHMARK(BM_Upload256MiB)->UseManualTime()->Iterations(2);
BENCHMARK(BM_Download256MiB)->UseManualTime()->Iterations(2);
BENCHMARK(BM_PlainStopAndWaitCopy256MiB)->UseManualTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  // Both sides' automation files, settings and certificates under the bench directory.
  const stdfs::path dir = bench_dir();
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv(automation_host::kAutomationHomeEnv, (dir / "automation").c_str(), 1);
  quillon_testing::reset_process_state_for_tests();
  (void)source_file();
  const char* note = "throughput; 256 MiB in 128 KiB chunks, each synced on the receiving side";
  quillon_bench::add_ratio("file_upload_256mib_vs_plain_copy",
                           "BM_Upload256MiB/iterations:2/manual_time",
                           "BM_PlainStopAndWaitCopy256MiB/iterations:2/manual_time",
                           quillon_bench::Better::Higher, note);
  quillon_bench::add_ratio("file_download_256mib_vs_plain_copy",
                           "BM_Download256MiB/iterations:2/manual_time",
                           "BM_PlainStopAndWaitCopy256MiB/iterations:2/manual_time",
                           quillon_bench::Better::Higher, note);
  const int status = quillon_bench::run(argc, argv);
  std::error_code ec;
  stdfs::remove_all(dir, ec);
  return status;
}

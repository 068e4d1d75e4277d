// IPC document codec against nlohmann::json on the same bytes: decoding a settings sync
// with 500 options and a 64 KiB file block, and encoding both.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "common/ratio.hpp"
#include "ipc/data.hpp"

namespace {

ipc::Data sync_config() {
  ipc::Config c;
  c.id = "123456789";
  c.enc_id = "00encid";
  c.password = "00password";
  c.salt = "salt";
  c.key_pair.secret_key.assign(64, 7);
  c.key_pair.public_key.assign(32, 9);
  c.key_confirmed = true;
  c.keys_confirmed = {{"rs.example.com", true}};
  ipc::Config2 c2;
  c2.rendezvous_server = "rs.example.com:21116";
  c2.nat_type = 1;
  c2.serial = 3;
  c2.socks = ipc::Socks5Server{"socks5://127.0.0.1:1080", "user", "pass"};
  for (int i = 0; i < 500; ++i)
    c2.options["option-key-" + std::to_string(i)] =
        i % 3 ? "Y" : "some longer value " + std::to_string(i);
  return ipc::data::SyncConfig{std::tuple<ipc::Config, ipc::Config2>{c, c2}};
}

ipc::Data file_block() {
  ipc::fs::WriteBlock b;
  b.id = 1;
  b.file_num = 2;
  b.data.resize(64 * 1024);
  for (std::size_t i = 0; i < b.data.size(); ++i)
    b.data[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return ipc::data::FS{b};
}

const std::string& sync_text() {
  static const std::string t = ipc::encode_ipc_data(sync_config());
  return t;
}
const std::string& block_text() {
  static const std::string t = ipc::encode_ipc_data(file_block());
  return t;
}

void decode_ours(benchmark::State& st, const std::string& text) {
  for (auto _ : st) {
    auto d = ipc::decode_ipc_data(text);
    if (!d) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(d);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
void decode_anchor(benchmark::State& st, const std::string& text) {
  for (auto _ : st) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
void encode_ours(benchmark::State& st, const ipc::Data& d) {
  for (auto _ : st) {
    auto t = ipc::encode_ipc_data(d);
    benchmark::DoNotOptimize(t);
  }
}
void encode_anchor(benchmark::State& st, const std::string& text) {
  // An equal tree, built once; only the writing is measured.
  auto j = nlohmann::json::parse(text);
  for (auto _ : st) {
    auto t = j.dump();
    benchmark::DoNotOptimize(t);
  }
}

void BM_decode_sync_ours(benchmark::State& st) { decode_ours(st, sync_text()); }
void BM_decode_sync_nlohmann(benchmark::State& st) { decode_anchor(st, sync_text()); }
void BM_decode_block_ours(benchmark::State& st) { decode_ours(st, block_text()); }
void BM_decode_block_nlohmann(benchmark::State& st) { decode_anchor(st, block_text()); }
void BM_encode_sync_ours(benchmark::State& st) {
  static const ipc::Data d = sync_config();
  encode_ours(st, d);
}
void BM_encode_sync_nlohmann(benchmark::State& st) { encode_anchor(st, sync_text()); }
void BM_encode_block_ours(benchmark::State& st) {
  static const ipc::Data d = file_block();
  encode_ours(st, d);
}
void BM_encode_block_nlohmann(benchmark::State& st) { encode_anchor(st, block_text()); }

BENCHMARK(BM_decode_sync_ours);
BENCHMARK(BM_decode_sync_nlohmann);
BENCHMARK(BM_decode_block_ours);
BENCHMARK(BM_decode_block_nlohmann);
BENCHMARK(BM_encode_sync_ours);
BENCHMARK(BM_encode_sync_nlohmann);
BENCHMARK(BM_encode_block_ours);
BENCHMARK(BM_encode_block_nlohmann);

}  // namespace

int main(int argc, char** argv) {
  using quillon_bench::Better;
  quillon_bench::add_ratio("ipc_decode_sync_config", "BM_decode_sync_ours",
                           "BM_decode_sync_nlohmann", Better::Lower, "500 options, t first");
  quillon_bench::add_ratio("ipc_decode_file_block", "BM_decode_block_ours",
                           "BM_decode_block_nlohmann", Better::Lower, "64 KiB WriteBlock");
  quillon_bench::add_ratio("ipc_encode_sync_config", "BM_encode_sync_ours",
                           "BM_encode_sync_nlohmann", Better::Lower,
                           "against dump of an equal tree");
  quillon_bench::add_ratio("ipc_encode_file_block", "BM_encode_block_ours",
                           "BM_encode_block_nlohmann", Better::Lower,
                           "against dump of an equal tree");
  return quillon_bench::run(argc, argv);
}

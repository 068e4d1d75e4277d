// Peer message codec: parsing a 1 MiB file block against copying it (the data must
// not be copied), and small messages against libprotobuf's generated code.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ratio.hpp"
#include "jvq_common/codec/peer_message.hpp"
#include "peer_message.pb.h"

namespace {

using jvq_common::PeerMessage;
namespace pb = jvq_common::pb;

constexpr std::size_t kMiB = 1 << 20;

pb::SharedBytes file_block_frame() {
  PeerMessage m;
  auto& b = m.mutable_file_reply().mutable_block();
  b.id = 7;
  b.file_num = 3;
  b.data = pb::SharedBytes(std::vector<std::uint8_t>(kMiB, 0x42));
  return pb::SharedBytes(jvq_common::peer_message_to_bytes(m));
}

void BM_ParseFileBlock(benchmark::State& st) {
  auto frame = file_block_frame();
  for (auto _ : st) {
    auto m = jvq_common::peer_message_parse(frame);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_ParseFileBlock);

void BM_Memcpy1MiB(benchmark::State& st) {
  std::vector<std::uint8_t> a(kMiB, 1), b(kMiB);
  for (auto _ : st) {
    std::memcpy(b.data(), a.data(), kMiB);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy1MiB);

// The same small messages built with our code; libprotobuf reads them for its side.
std::vector<std::uint8_t> small(int which) {
  PeerMessage m;
  if (which == 0) {
    auto& p = m.mutable_delay_probe();
    p.stamp = 1700000000123;
    p.value_3 = 17;
    p.value_4 = 3;
  } else if (which == 1) {
    auto& d = m.mutable_terminal_response().mutable_data();
    d.terminal_id = 2;
    d.data = pb::SharedBytes(std::vector<std::uint8_t>(4096, 'x'));
  } else {
    auto& s = m.mutable_session_control().mutable_switch_display();
    s.display = 1;
    s.x = -1920;
    s.width = 1920;
    s.height = 1080;
    s.cursor_embedded = true;
    auto& r = s.resolutions.emplace();
    for (int i = 0; i < 4; ++i) r.resolutions.push_back({1920 - 320 * i, 1080 - 180 * i, {}, {}});
    s.original_resolution = jvq_common::msg::DisplaySize{3840, 2160, {}, {}};
  }
  return jvq_common::peer_message_to_bytes(m);
}

void BM_OursParse(benchmark::State& st) {
  pb::SharedBytes frame(small(static_cast<int>(st.range(0))));
  for (auto _ : st) {
    auto m = jvq_common::peer_message_parse(frame);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_OursParse)->Arg(0)->Arg(1)->Arg(2);

void BM_LibprotobufParse(benchmark::State& st) {
  auto bytes = small(static_cast<int>(st.range(0)));
  std::string in(bytes.begin(), bytes.end());
  for (auto _ : st) {
    quillon::msg::PeerMessage m;
    benchmark::DoNotOptimize(m.ParseFromString(in));
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_LibprotobufParse)->Arg(0)->Arg(1)->Arg(2);

void BM_OursSerialise(benchmark::State& st) {
  auto m = *jvq_common::peer_message_parse(small(static_cast<int>(st.range(0))));
  for (auto _ : st) {
    auto out = jvq_common::peer_message_to_bytes(m);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_OursSerialise)->Arg(0)->Arg(1)->Arg(2);

void BM_LibprotobufSerialise(benchmark::State& st) {
  auto bytes = small(static_cast<int>(st.range(0)));
  quillon::msg::PeerMessage m;
  m.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  for (auto _ : st) {
    std::string out = m.SerializeAsString();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LibprotobufSerialise)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

int main(int argc, char** argv) {
  using quillon_bench::add_ratio;
  using quillon_bench::Better;
  add_ratio("peer_file_block_parse_vs_memcpy", "BM_ParseFileBlock", "BM_Memcpy1MiB", Better::Lower,
            "parse of a 1 MiB file block reply against memcpy of 1 MiB, target <= 0.1");
  const char* names[] = {"delay_probe", "terminal_data_4k", "session_control"};
  for (int i = 0; i < 3; ++i) {
    std::string arg = "/" + std::to_string(i);
    add_ratio(std::string("peer_parse_") + names[i], "BM_OursParse" + arg,
              "BM_LibprotobufParse" + arg, Better::Lower, "against libprotobuf, target <= 1.5");
    add_ratio(std::string("peer_serialise_") + names[i], "BM_OursSerialise" + arg,
              "BM_LibprotobufSerialise" + arg, Better::Lower, "against libprotobuf, target <= 1.5");
  }
  return quillon_bench::run(argc, argv);
}

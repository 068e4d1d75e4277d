// The remote-ID field's search per keystroke over 10 000 peers (the lower-cased fields
// kept from the list's last merge), against a case-insensitive search of the same four
// fields as they are stored.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

#include "common/ratio.hpp"
#include "ui_core/peers.hpp"

namespace {

constexpr int kPeers = 10000;

const std::vector<ui_core::Peer>& peers() {
  static const std::vector<ui_core::Peer> list = [] {
    std::vector<ui_core::Peer> out(kPeers);
    for (int i = 0; i < kPeers; ++i) {
      ui_core::Peer& p = out[static_cast<std::size_t>(i)];
      // The IDs run from 100000000 to 179182081: nine digits, within int, and all starting with 1,
      // so the keystroke "1" matches every peer.
      p.id = QString::number(100000000 + i * 7919);
      p.username = QStringLiteral("User%1").arg(i % 97);
      p.hostname = QStringLiteral("Office-PC-%1").arg(i % 311);
      // Every third peer has a null alias, which leaves 6666 of the 10 000 with one. Only those
      // can match "b", as no other field holds that letter.
      p.alias = i % 3 ? QStringLiteral("Build Host %1").arg(i) : QString();
    }
    return out;
  }();
  return list;
}

// What a user types, one keystroke at a time.
const QStringList& keystrokes() {
  // The mix covers both extremes: "o" is in every host name, while "x" is in no field, so that
  // search finds nothing.
  static const QStringList k = {"1", "12", "123", "o", "of", "off", "offi", "office", "office-p",
                                "b", "bu", "build h", "user4", "x"};
  return k;
}

// One iteration runs all 14 keystrokes, here and in the reference, so the reported time is for the
// whole sequence and not for one key.
void BM_page_search(benchmark::State& st) {
  ui_core::PeerSearchIndex index;
  // The index is filled before the loop, which keeps its preparation out of the measured searches.
  index.reset(peers());
  std::size_t found = 0;
  for (auto _ : st)
    for (const QString& typed : keystrokes()) found += index.match(ui_core::peerSearchQuery(typed)).size();
  benchmark::DoNotOptimize(found);
}

void BM_case_insensitive_contains(benchmark::State& st) {
  std::size_t found = 0;
  for (auto _ : st)
    for (const QString& typed : keystrokes()) {
      // The matching positions are collected in a new vector per keystroke, so the reference also
      // pays for building a result list and not only for comparing.
      std::vector<int> out;
      for (int i = 0; i < kPeers; ++i) {
        const ui_core::Peer& p = peers()[static_cast<std::size_t>(i)];
        // The first field that matches ends the test, so a peer that does not match costs four
        // searches and one found by its ID costs one.
        if (QStringView(p.id).contains(typed, Qt::CaseInsensitive) ||
            QStringView(p.username).contains(typed, Qt::CaseInsensitive) ||
            QStringView(p.hostname).contains(typed, Qt::CaseInsensitive) ||
            QStringView(p.alias).contains(typed, Qt::CaseInsensitive))
          out.push_back(i);
      }
      found += out.size();
    }
  benchmark::DoNotOptimize(found);
}

}  // namespace

BENCHMARK(BM_page_search)->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_case_insensitive_contains)->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  // The names must match the reported ones exactly, including the repetition count and the median
  // suffix.
  quillon_bench::add_ratio("connection_filter_10k", "BM_page_search/repeats:10_median",
                           "BM_case_insensitive_contains/repeats:10_median", quillon_bench::Better::Lower,
                           "the remote-ID search over 10 000 peers per keystroke vs a case-insensitive search");
  return quillon_bench::run_interleaved(argc, argv);
}

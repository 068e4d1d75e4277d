// A load event of 5 000 peers through a peer list and the shown list of a view (sorted by
// "Remote Host", searched for "ab"), against QJsonDocument::fromJson of the same text and
// std::sort of the host names lower-cased beforehand.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <vector>

#include <QCoreApplication>

#include "bridge/call.hpp"
#include "common/ratio.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_peers/peers.hpp"
#include "ui_peers/peers_view.hpp"

namespace {

// Prepares one JSON text of generated peers and measures two ways of turning it into an ordered
// list. The first hands it to a Peers list as a load event and asks matchPeers for the sorted,
// filtered view. The second parses the text and sorts host names that were extracted and
// lower-cased before timing began. Both loops reuse the same input in every iteration, and each
// keeps a running count that exposes a load or parse that produced nothing.
constexpr int kPeers = 5000;

// Records as the core sends them: every key of the full form, names of mixed case.
const QString& peers_text() {
  static const QString text = [] {
    static const char* const kWords[] = {"Build", "office", "Lab", "abacus", "Desk", "kitchen", "Studio", "garage"};
    static const char* const kPlatforms[] = {"Windows", "Linux", "Mac OS", "Android"};
    QJsonArray list;
    std::uint32_t seed = 12345;
    // Wraps modulo 2^32 by unsigned arithmetic; with the fixed seed the sequence of draws repeats
    // from run to run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < kPeers; ++i) {
      const QString host = QString::fromLatin1(kWords[next() % 8]) + QLatin1Char('-') + QString::number(next() % 100000);
      QJsonArray tags;
      // The limit is drawn again at every test, so a peer gets 0 to 2 tags: the first needs a draw
      // of 1 or 2, the second a draw of 2, and a third is impossible because the remainder never
      // exceeds 2.
      for (std::uint32_t t = 0; t < next() % 3; ++t) tags.append(QString::fromLatin1(kWords[next() % 8]));
      // IDs are 7919 apart and therefore unique, from 100000000 up to 139587081 for the last peer,
      // all nine digits long.
      list.append(QJsonObject{{"id", QString::number(100000000 + i * 7919)},
                              {"hash", i % 4 ? QString() : QStringLiteral("c2FsdGVkaGFzaA==")},
                              {"password", ""},
                              {"username", QString::fromLatin1(kWords[next() % 8]).toLower()},
                              {"hostname", host},
                              {"platform", QString::fromLatin1(kPlatforms[next() % 4])},
                              {"alias", i % 5 ? QString() : QStringLiteral("Alias ") + QString::number(i)},
                              {"tags", tags},
                              {"forceAlwaysRelay", "false"},
                              {"rdpPort", ""},
                              {"rdpUsername", ""},
                              {"loginName", ""},
                              {"device_group_name", ""},
                              {"note", ""},
                              {"same_server", QJsonValue::Null}});
    }
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
  }();
  return text;
}

// The list registers its handlers with a window's binding; no core is needed for that.
struct Window {
  bridge::BridgeWindow bridge;
  // Declared after bridge because it is constructed from it, and destroyed before it for the same
  // reason.
  ui_core::PlatformFFI ffi{bridge, 0};
};

void BM_peers_load_and_match(benchmark::State& st) {
  Window w;
  // Built from w.ffi, so w is declared first and outlives the list.
  ui_peers::Peers fav(w.ffi, "fav peer", "load_fav_peers");
  // The peers travel as JSON text inside a string value, not as a nested array, so the list has to
  // be decoded from that string.
  const QJsonObject event{{"name", "load_fav_peers"}, {"peers", peers_text()}};
  std::size_t shown = 0;
  for (auto _ : st) {
    // The same event is loaded every time. The size check after the loop expects exactly 5 000, so
    // a load has to replace the earlier peers, not add to them.
    fav.updatePeers(event);
    const auto result = ui_peers::matchPeers(QStringLiteral("ab"), ui_peers::PeerSortType::remoteHost, fav.peers(),
                                             {}, ui_peers::PeerTabIndex::fav);
    shown += result.size();
  }
  // The generated words include "Lab" and "abacus", so a search for "ab" that shows nothing is
  // treated as a failure.
  if (fav.peers().size() != kPeers || shown == 0) st.SkipWithError("the list was not loaded");
  benchmark::DoNotOptimize(shown);
}

void BM_fromjson_sort_lowered(benchmark::State& st) {
  const QByteArray utf8 = peers_text().toUtf8();
  std::vector<QString> hosts;
  // array() returns by value and the loop keeps that value alive, so the temporary document may go
  // away before the first step.
  for (const QJsonValue& v : QJsonDocument::fromJson(utf8).array())
    hosts.push_back(v.toObject().value(QLatin1String("hostname")).toString().toLower());
  std::size_t parsed = 0;
  for (auto _ : st) {
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    parsed += static_cast<std::size_t>(doc.array().size());
    // Sorted on a fresh copy, since std::sort works in place and a second iteration would
    // otherwise start from sorted names. The copy is part of the measured time.
    std::vector<QString> sorted = hosts;
    std::sort(sorted.begin(), sorted.end());
    benchmark::DoNotOptimize(sorted.data());
  }
  if (parsed == 0) st.SkipWithError("the text did not parse");
  benchmark::DoNotOptimize(parsed);
}

}  // namespace

BENCHMARK(BM_peers_load_and_match)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_fromjson_sort_lowered)->Unit(benchmark::kMillisecond)->Repetitions(10);

int main(int argc, char** argv) {
  // Created before the benchmarks run and alive until main returns, so the Qt objects they create
  // have an application throughout.
  QCoreApplication app(argc, argv);
  // The first name is the measured side and the second the one it is compared with; both must
  // match the registered names, including "/repeats:10".
  quillon_bench::add_ratio("peers_load_5000", "BM_peers_load_and_match/repeats:10_median",
                           "BM_fromjson_sort_lowered/repeats:10_median", quillon_bench::Better::Lower,
                           "a load event of 5 000 peers, sorted by host and searched, vs fromJson and a sort of "
                           "lower-cased host names");
  return quillon_bench::run_interleaved(argc, argv);
}

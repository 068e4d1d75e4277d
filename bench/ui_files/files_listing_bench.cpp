// A listing of 10 000 entries from the core's text to a name-sorted FileDirectory (decoded,
// paths joined, sorted with keys lower-cased once per entry), against
// QJsonDocument::fromJson of the same text.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <string>

#include "common/ratio.hpp"
#include "ui_models/files.hpp"

namespace {

// Generates one JSON listing on first use and hands the same text to two timed loops. One decodes
// it into a FileDirectory and sorts that by name; the other stops after the JSON parse. Both add
// up the entries they got, so a loop that got none reports an error rather than a meaningless
// time. The ratio is taken from the medians of the two.
constexpr int kEntries = 10'000;

// Names of mixed case, a tenth of them directories, sizes and times spread out.
const std::string& listing_text() {
  static const std::string text = [] {
    static const char* const kWords[] = {"Report", "photo", "Budget", "notes", "Draft", "archive", "Scan", "video"};
    static const char* const kExts[] = {".pdf", ".JPG", ".xlsx", ".txt", "", ".tar.gz", ".PNG", ".mp4"};
    QJsonArray entries;
    std::uint32_t seed = 4242;
    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed yields the same sequence of draws
    // in every run.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < kEntries; ++i) {
      const bool dir = next() % 10 == 0;
      const QString name = QString::fromLatin1(kWords[next() % 8]) + QLatin1Char('_') + QString::number(next() % 1000000) +
                           (dir ? QString() : QString::fromLatin1(kExts[next() % 8]));
      // The time is summed as an unsigned 32-bit value of at most 1 699 999 999, so it cannot wrap
      // before the cast. A directory has size 0 and uses up no draw for it.
      entries.append(QJsonObject{{"entry_type", dir ? 0 : 4},
                                 {"modified_time", static_cast<qint64>(1'600'000'000 + next() % 100'000'000)},
                                 {"name", name},
                                 {"size", dir ? 0 : static_cast<qint64>(next() % 50'000'000)}});
    }
    const QJsonObject listing{{"id", 0}, {"path", "/home/user/Documents"}, {"entries", entries}};
    return QJsonDocument(listing).toJson(QJsonDocument::Compact).toStdString();
  }();
  return text;
}

void BM_listing_to_sorted_directory(benchmark::State& st) {
  const std::string& text = listing_text();
  std::size_t kept = 0;
  for (auto _ : st) {
    // Decoded anew in each iteration: format reorders the listing it is called on, so a reused one
    // would already be sorted.
    auto listing = ui_models::FileDirectory::fromJson(text, false);
    if (!listing) {
      st.SkipWithError(listing.error().message.c_str());
      return;
    }
    listing->format(false, ui_models::SortBy::name);
    kept += listing->entries.size();
    benchmark::DoNotOptimize(listing->entries.data());
  }
  if (kept == 0) st.SkipWithError("nothing was listed");
}

void BM_fromjson(benchmark::State& st) {
  const QByteArray utf8 = QByteArray::fromStdString(listing_text());
  std::size_t parsed = 0;
  for (auto _ : st) {
    const QJsonDocument doc = QJsonDocument::fromJson(utf8);
    // A failed parse gives a null document, whose missing "entries" reads as an empty array and
    // adds 0.
    parsed += static_cast<std::size_t>(doc.object().value(QLatin1String("entries")).toArray().size());
  }
  if (parsed == 0) st.SkipWithError("the text did not parse");
  benchmark::DoNotOptimize(parsed);
}

}  // namespace

BENCHMARK(BM_listing_to_sorted_directory)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_fromjson)->Unit(benchmark::kMillisecond)->Repetitions(10);

int main(int argc, char** argv) {
  // These names must follow the registrations: Repetitions(10) puts "/repeats:10" into the name,
  // and "_median" picks that aggregate.
  quillon_bench::add_ratio("files_listing_10000", "BM_listing_to_sorted_directory/repeats:10_median",
                           "BM_fromjson/repeats:10_median", quillon_bench::Better::Lower,
                           "a 10 000-entry listing decoded, joined and sorted by name, vs QJsonDocument::fromJson");
  return quillon_bench::run_interleaved(argc, argv);
}

// A book of 5 000 peers read in 50 pages from an in-process API server: `Ab.pullAbImpl`
// through the window's API requests and HTTP service, against the same requests by a bare
// QNetworkAccessManager with QJsonDocument::fromJson of each reply. Both ask for the 50
// pages of peers and the book's tags, one request after the other.
//
// RATIO ab_pull_5000 = time of the book's pull / time of the bare requests (lower is better;
// the target is 1.5 or less).
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api_server/api_server.hpp"
#include "common/ratio.hpp"
#include "common/standin_api_window.hpp"
#include "core_standin/standin.hpp"
#include "corvella_impl.hpp"
#include "testing/testing.hpp"
#include "ui_core_testing.hpp"
#include "ui_peers/address_books.hpp"
#include "window_fixture.hpp"

namespace {

using ui_core::testing::process_until;

// Serves a generated address book from an in-process HTTP server and times two clients reading it.
// Env holds the server, the window and the book, is created by the first benchmark that asks for
// it, and is shared by both. The book's pull goes through the window, while the bare loop posts to
// the same server and parses the replies itself. Neither client blocks on the network: each waits
// by running the event loop until its future or reply is finished.
constexpr int kPages = 50;

std::vector<std::string> make_pages() {
  static const char* const kWords[] = {"Build", "office", "Lab", "abacus", "Desk", "kitchen", "Studio", "garage"};
  std::vector<std::string> pages;
  for (int p = 0; p < kPages; ++p) {
    QJsonArray data;
    for (int i = 0; i < 100; ++i) {
      // The running number over all pages, 0 to 4999, from which the fields are derived. Page 2,
      // entry 5 gives n = 205: ID 101623395, an alias because 205 divides by 5, and no hash
      // because it does not divide by 4.
      const int n = p * 100 + i;
      data.append(QJsonObject{{"id", QString::number(100000000 + n * 7919)},
                              {"hash", n % 4 ? QString() : QStringLiteral("c2FsdGVkaGFzaA==")},
                              {"username", QString::fromLatin1(kWords[n % 8]).toLower()},
                              {"hostname", QString::fromLatin1(kWords[(n / 8) % 8]) + QString::number(n)},
                              {"platform", "Linux"},
                              {"alias", n % 5 ? QString() : QStringLiteral("Alias ") + QString::number(n)},
                              {"tags", QJsonArray{QString::fromLatin1(kWords[n % 3])}},
                              {"note", ""}});
    }
    // Each page states the total of the whole book, 5 000, not its own 100. Pages are kept as
    // finished text, so the server builds no JSON while the clock runs.
    pages.push_back(QJsonDocument(QJsonObject{{"total", kPages * 100}, {"data", data}})
                        .toJson(QJsonDocument::Compact)
                        .toStdString());
  }
  return pages;
}

// Member order matters, since members are built from top to bottom: HOME points to the temporary
// directory before the server and window exist, pages are filled before the handler that reads
// them, and the window needs the server's URL. The handler captures this, so an Env must stay at
// its address. The book refers to the model and is declared after it, so it would be destroyed
// first.
struct Env {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  std::vector<std::string> pages = make_pages();
  quillon_testing::ApiServer api{[this](const quillon_testing::ApiRequest& r) {
    const auto at = r.target.find("current=");
    if (r.target.rfind("/api/ab/peers?", 0) == 0 && at != std::string::npos) {
      // The 8 skips "current=", and atoi stops at the following "&". Pages count from 1, so
      // "current=1" returns pages[0]; a value that is no number reads as 0 and falls through to
      // the 404.
      const int page = std::atoi(r.target.c_str() + at + 8);
      if (page >= 1 && page <= kPages) return quillon_testing::ApiReply{200, pages[static_cast<std::size_t>(page - 1)], {}};
    }
    if (r.target == "/api/ab/tags/G") return quillon_testing::ApiReply{200, R"([{"name":"Lab","color":4278190335}])", {}};
    return quillon_testing::ApiReply{404, "", {}};
  }};
  quillon_bench::StandinApiWindow window{api.url(), "tok"};
  std::unique_ptr<ui_core::testing::TestWindow>& t = window.t;
  std::unique_ptr<ui_peers::AbModel> model;
  std::unique_ptr<ui_peers::Ab> book;
  QNetworkAccessManager nam;

  Env() {
    model = std::make_unique<ui_peers::AbModel>(ui_peers::makeAbHost(*t->w), nullptr);
    book = std::make_unique<ui_peers::Ab>(*model, ui_peers::AbProfile{"G", "My address book", "me", {}, 1}, true);
  }
};

// Built on the first call and never deleted, so no window or server is torn down during static
// destruction. Both benchmarks call it ahead of their loops, which keeps the setup out of the
// timing.
Env& env() {
  static Env* e = new Env();
  return *e;
}

void BM_ab_pull(benchmark::State& st) {
  Env& e = env();
  std::size_t read = 0;
  for (auto _ : st) {
    QFuture<bool> pulled = e.book->pullAbImpl(true);
    // The result is read only once the future has finished; a wait that fails short-circuits
    // before result().
    if (!process_until([&] { return pulled.isFinished(); }) || !pulled.result()) {
      st.SkipWithError("the pull failed");
      return;
    }
    read += e.book->peers.size();
  }
  // Checked after the last pull: the book must hold exactly 5 000 peers however many pulls ran, so
  // pulls that piled up peers would fail here too.
  if (e.book->peers.size() != kPages * 100u) st.SkipWithError("not every peer was read");
  benchmark::DoNotOptimize(read);
}

void BM_bare_posts(benchmark::State& st) {
  Env& e = env();
  const QString base = QString::fromStdString(e.api.url());
  std::size_t read = 0;
  for (auto _ : st) {
    // One step more than there are pages: 0 to 49 request pages 1 to 50, and step 50 requests the
    // tags, making 51 posts per iteration.
    for (int page = 0; page <= kPages; ++page) {
      const QString url = page < kPages ? QStringLiteral("%1/api/ab/peers?current=%2&pageSize=100&ab=G").arg(base).arg(page + 1)
                                        : base + QStringLiteral("/api/ab/tags/G");
      QNetworkRequest request{QUrl(url)};
      request.setRawHeader("Authorization", "Bearer tok");
      request.setRawHeader("Content-Type", "application/json");
      QNetworkReply* reply = e.nam.post(request, QByteArray());
      // Each reply is awaited before the next post, so requests never overlap. A reply that does
      // not finish ends the process.
      if (!process_until([&] { return reply->isFinished(); })) std::abort();
      const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
      // Peer pages are objects with a "data" array, the tags a bare array. One full iteration
      // therefore adds 5 000 + 1.
      read += static_cast<std::size_t>(doc.isObject() ? doc.object().value("data").toArray().size() : doc.array().size());
      // No event loop runs here to carry out a deleteLater: each reply would stay queued
      // and every later processEvents would walk the whole queue.
      delete reply;
    }
  }
  if (read == 0) st.SkipWithError("nothing was read");
  benchmark::DoNotOptimize(read);
}

}  // namespace

BENCHMARK(BM_ab_pull)->Unit(benchmark::kMillisecond)->Repetitions(10);
BENCHMARK(BM_bare_posts)->Unit(benchmark::kMillisecond)->Repetitions(10);

int main(int argc, char** argv) {
  // Both names carry the "/repeats:10" that Repetitions(10) adds, so a changed repetition count
  // must be changed here as well.
  quillon_bench::add_ratio("ab_pull_5000", "BM_ab_pull/repeats:10_median", "BM_bare_posts/repeats:10_median",
                           quillon_bench::Better::Lower,
                           "a book of 5 000 peers in 50 pages through the window's API requests vs bare "
                           "QNetworkAccessManager posts and fromJson");
  return quillon_bench::run_interleaved(argc, argv);
}

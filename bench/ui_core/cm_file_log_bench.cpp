// One "transfer" event of two jobs into a connection's file log of 500 rows (the jobs'
// rows last, so each lookup walks the whole log), against QJsonDocument::fromJson of the
// event's JSON text alone. Offscreen, in a connection-manager window of the recording core.
#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <string>

#include "common/ratio.hpp"
#include "recording_core.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "window_fixture.hpp"

namespace {

constexpr int kRows = 500;
// Must equal the connId written in the JSON texts below, since the rows are counted in this
// connection's table.
constexpr int kConn = 5;

const QString& transfer_text() {
  static const QString text = QStringLiteral(
      R"([{"connId":5,"id":1,"dataSource":"/home/user/Documents/report-2026.pdf","isRemote":true,)"
      R"("totalSize":104857600,"finishedSize":52428800,"transferred":52428800,"done":false,"cancel":false,"error":""},)"
      R"({"connId":5,"id":2,"dataSource":"/home/user/Pictures/holiday/IMG_0042.JPG","isRemote":false,)"
      R"("totalSize":4194304,"finishedSize":1048576,"transferred":1048576,"done":false,"cancel":false,"error":""}])");
  return text;
}

// Members are destroyed in reverse order, so the window goes before the clock it was given a
// pointer to, and before the core.
struct Env {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  ui_models::CmFileModel* files = nullptr;

  Env() {
    t = std::make_unique<ui_core::testing::TestWindow>(QStringLiteral("cm"), 0, &clock);
    auto& server = t->w->globalFFI()->model<ui_models::ServerModel>(*t->w);
    ui_models::ClientFields c;
    c.id = kConn;
    c.authorized = c.isFileTransfer = true;
    c.peerId = QStringLiteral("123456789");
    server.addConnection(QJsonObject{{"client", c.toJson()}});
    files = &ui_models::CmFileModel::of(*t->w);
    files->updateCurrentClientId(kConn);
    clock.advance(0);
    // These 498 entries get the IDs 1000 to 1497, clear of the transfer's jobs 1 and 2. The arg
    // call fills both %1 marks, so entry 0 has ID 1000 and the path /home/user/new-1000.
    for (int i = 0; i < kRows - 2; ++i)
      files->onFileTransferLog(QJsonObject{
          {"create_dir", QStringLiteral(R"({"connId":5,"id":%1,"path":"/home/user/new-%1"})").arg(1000 + i)}});
    // Sent last, so that jobs 1 and 2 take the final two rows and bring the log to 500.
    files->onFileTransferLog(QJsonObject{{"transfer", transfer_text()}});
  }
  int rows() const { return files->jobTable(kConn)->length(); }
};

// Built on the first call and shared by later ones, so repetitions work on the same log instead of
// filling a new one.
Env& env() {
  static Env e;
  return e;
}

// The event repeats the jobs that are already in the log, so it updates their rows and the log
// keeps its length however many iterations run. The transfer value is a JSON text inside the
// object, as in the set-up.
void BM_cm_file_log_event(benchmark::State& st) {
  Env& e = env();
  const QJsonObject event{{"name", "cm_file_transfer_log"}, {"transfer", transfer_text()}};
  for (auto _ : st) {
    e.files->onFileTransferLog(event);
    benchmark::ClobberMemory();
  }
  // Checked after the loop, outside the measured time: had the events added rows, or the set-up
  // lost some, the lookups would not have walked the intended length.
  if (e.rows() != kRows) st.SkipWithError("the log did not hold its 500 rows");
}

void BM_fromjson(benchmark::State& st) {
  const QString& text = transfer_text();
  std::size_t parsed = 0;
  for (auto _ : st) {
    // The conversion to UTF-8 is inside the loop, so it counts toward the reference time along
    // with the parse.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Adds 2 per iteration, one for each job; a failed parse gives an empty array and adds 0.
    parsed += static_cast<std::size_t>(doc.array().size());
  }
  if (parsed == 0) st.SkipWithError("the text did not parse");
  benchmark::DoNotOptimize(parsed);
}

}  // namespace

BENCHMARK(BM_cm_file_log_event)->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_fromjson)->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  // Builds the window and its 500 rows before any benchmark starts, so that no measurement
  // includes the set-up.
  env();
  quillon_bench::add_ratio("cm_file_log_event", "BM_cm_file_log_event/repeats:10_median", "BM_fromjson/repeats:10_median",
                           quillon_bench::Better::Lower,
                           "a 2-job transfer event into a 500-row file log, vs QJsonDocument::fromJson of its text");
  return quillon_bench::run_interleaved(argc, argv);
}

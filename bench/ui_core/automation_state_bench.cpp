// One poll's answer of the automation page, about 16 KiB (3 pending pairings, 10 grants,
// 45 jobs, 2 terminals), applied to the page's model (parse, rows, change signals), against
// Qt's own JSON reader only reading the same text.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "common/ratio.hpp"
#include "ui_automation/automation_settings.hpp"

namespace {

using nlohmann::json;

// Two answers with the same IDs, the jobs' statuses moved on: what successive polls bring.
QString answer(int round) {
  const char* statuses[] = {"queued", "running", "succeeded", "failed", "cancelled"};
  // A braced list becomes a JSON object only if every element is a pair that starts with a string.
  // The two plain paths under client_roots therefore stay an array.
  json a = {{"enabled", true}, {"job_retention_days", 30}, {"client_roots_configured", true},
            {"client_roots", {"/Users/ada/Projects", "/Users/ada/Downloads"}}, {"desktop", "/Users/ada/Desktop"},
            {"home", "/Users/ada"}};
  // The first push_back finds a null under the new key and turns it into an array. With a count of
  // zero the key would be missing, not an empty array.
  for (int i = 0; i < 3; ++i)
    a["pending"].push_back({{"id", "PAIR-" + std::to_string(1000 + i)}, {"name", "MacBook Pro of Ada " + std::to_string(i)},
                            {"account", "ada@example.com"}, {"controller", "claude-desktop 0.9." + std::to_string(i)},
                            {"scopes", {"files_read", "files_write", "exec", "screenshot", "input"}}});
  // The jobs below name their grant by i % 10, so with fewer than ten grants some jobs would point
  // to one that is not in the answer.
  for (int i = 0; i < 10; ++i)
    a["grants"].push_back({{"id", "grant-" + std::to_string(i) + "-6f1c2d9e"}, {"name", "Build host " + std::to_string(i)},
                           {"controller", "cursor-agent 1.2." + std::to_string(i)},
                           {"scopes", {"files_read", "exec", "screenshot"}}, {"expires_at", 1766200000 + i}});
  // Only the status depends on the round. Job 0 is "queued" in round 0 and "running" in round 1,
  // job 4 goes from "cancelled" back to "queued", so all 45 rows differ between the two answers
  // while their IDs and order stay.
  for (int i = 0; i < 45; ++i)
    a["jobs"].push_back({{"id", "job-" + std::to_string(i) + "-0b7e51a4c3d2"}, {"status", statuses[(i + round) % 5]},
                         {"label", "rsync -av --delete ~/Projects/site-" + std::to_string(i) + "/public/ build:/srv/www/site-" + std::to_string(i) + "/current/"},
                         {"request_key", "req-" + std::to_string(i) + "-3f9a0c1e5b7d4a2c8e6f"},
                         {"kind", "exec"}, {"created_at", 1766100000 + i}, {"exit_code", i % 3},
                         {"cwd", "/Users/ada/Projects/site-" + std::to_string(i) + "/public/assets"},
                         {"grant", "grant-" + std::to_string(i % 10) + "-6f1c2d9e"}});
  for (int i = 0; i < 2; ++i)
    a["terminals"].push_back({{"id", "term-" + std::to_string(i)}, {"shell", "/bin/zsh"}, {"status", "running"}});
  return QString::fromStdString(a.dump());
}

const QString& answer_a() {
  static const QString a = answer(0);
  return a;
}
const QString& answer_b() {
  static const QString b = answer(1);
  return b;
}

// The model lives across iterations, so only the first apply meets an empty one; later ones update
// the rows of the answer before.
void BM_model_apply(benchmark::State& st) {
  ui_automation::AutomationSettingsModel m;
  std::size_t heard = 0;
  // The counting slots give both signals a receiver, so their delivery is part of the measured
  // time.
  QObject::connect(&m, &ui_automation::AutomationSettingsModel::changed, [&] { ++heard; });
  QObject::connect(static_cast<QAbstractItemModel*>(m.jobs()), &QAbstractItemModel::dataChanged, [&] { ++heard; });
  bool flip = false;
  for (auto _ : st) {
    // Alternating the answers keeps every apply a real change; the same text twice would carry no
    // new status.
    m.apply_answer(flip ? answer_b() : answer_a());
    flip = !flip;
  }
  benchmark::DoNotOptimize(heard);
}

void BM_qjson_from_json(benchmark::State& st) {
  // The conversion to UTF-8 happens before the loop, which leaves only the parse in the measured
  // time.
  const QByteArray a = answer_a().toUtf8(), b = answer_b().toUtf8();
  bool flip = false;
  for (auto _ : st) {
    QJsonDocument d = QJsonDocument::fromJson(flip ? b : a);
    benchmark::DoNotOptimize(d);
    flip = !flip;
  }
}

}  // namespace

// The repetition count becomes part of the reported name, so the "repeats:10" in main must change
// with it.
BENCHMARK(BM_model_apply)->Unit(benchmark::kMicrosecond)->Repetitions(10);
BENCHMARK(BM_qjson_from_json)->Unit(benchmark::kMicrosecond)->Repetitions(10);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("answer: %lld bytes\n", static_cast<long long>(answer_a().toUtf8().size()));
  quillon_bench::add_ratio("automation_state_apply", "BM_model_apply/repeats:10_median",
                           "BM_qjson_from_json/repeats:10_median", quillon_bench::Better::Lower,
                           "a 16 KiB state answer applied to the automation page's model vs QJsonDocument::fromJson of it");
  return quillon_bench::run_interleaved(argc, argv);
}

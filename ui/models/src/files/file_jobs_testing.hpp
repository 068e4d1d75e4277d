#pragma once
// A job controller of a file-transfer window over the recording core on a fake clock, and
// the core's calls written out as "op(arg,arg,...)" without the session id.
#include <QJsonDocument>

#include <string>
#include <vector>

#include "log_testing.hpp"
#include "recording_core.hpp"
#include "ui_models/file_jobs.hpp"
#include "window_fixture.hpp"

namespace ui_models::jobs_testing {

using ui_core::testing::process_until;

inline QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }

inline std::string arg_text(const core_abi::Arg& a) {
  if (const auto* b = std::get_if<bool>(&a)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
  if (const auto* u = std::get_if<std::uint64_t>(&a)) return std::to_string(*u);
  if (const auto* s = std::get_if<std::string>(&a)) return *s;
  return "-";
}

struct Jobs {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  log_testing::Logged log;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QUuid session = QUuid::createUuid();
  bool haveDialogs = true;
  std::unique_ptr<JobController> jobs;

  Jobs() {
    t = std::make_unique<ui_core::testing::TestWindow>("file transfer", 3, &clock);
    jobs = make();
  }
  ~Jobs() {
    jobs.reset();
    t.reset();
  }
  std::unique_ptr<JobController> make() {
    return std::make_unique<JobController>(
        *t->w, *t->w->ffi().impl(), [this] { return session; },
        [this]() -> ui_core::OverlayDialogManager* { return haveDialogs ? &t->w->dialogs() : nullptr; });
  }
  // The calls of the session's operations, in order.
  std::vector<std::string> calls(std::initializer_list<const char*> ops) const {
    std::vector<std::string> out;
    for (const auto& s : core.seen) {
      bool wanted = false;
      for (const char* op : ops) wanted = wanted || s.op == op;
      if (!wanted) continue;
      std::string line = s.op + "(";
      for (std::size_t i = 1; i < s.args.size(); ++i) line += (i > 1 ? "," : "") + arg_text(s.args[i]);
      out.push_back(line + ")");
    }
    return out;
  }
  const JobProgress& row(int i) const { return jobs->jobTable().at(static_cast<std::size_t>(i)); }
  template <class T>
  bool wait(QFuture<T> f) {
    return process_until([&] { return f.isFinished(); }, std::chrono::seconds(5));
  }
  bool logged(const char* text) const { return log.sink->contains(text); }
};

}  // namespace ui_models::jobs_testing

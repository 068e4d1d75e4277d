#pragma once
// The tool runner of the setup check's tests: each argument list answered from a table.
#include <QFuture>

#include <map>
#include <vector>

#include "ui_automation/mcp_setup.hpp"

namespace ui_automation::testing {

struct FakeTools : ToolRunner {
  std::map<QStringList, ToolRun> answers;
  std::vector<QStringList> ran;
  QFuture<ToolRun> run(const QString&, const QStringList& args) override {
    ran.push_back(args);
    auto it = answers.find(args);
    return QtFuture::makeReadyFuture(it != answers.end() ? it->second : ToolRun{});
  }
};

// A run that exited 0 with this output.
inline ToolRun ok(QString out) {
  ToolRun r;
  r.started = true;
  r.exitCode = 0;
  r.stdOut = std::move(out);
  return r;
}

}  // namespace ui_automation::testing

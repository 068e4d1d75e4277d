#pragma once
// How an AI client is pointed at this device: the MCP client configuration that starts
// `quillon-cli mcp`, and the setup check that runs the tool and asks the device side for
// its automation self test. Window thread.
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>

namespace ui_automation {

// `quillon-cli` in the directory of this process's executable; no search path.
QString automation_tool_path();

// The configuration document for `tool` under `profile` (trimmed; "default" when blank),
// indented by two spaces, non-ASCII as it is, no final line break.
QString mcp_config(const QString& tool, const QString& profile);

struct ToolRun {
  bool started = false;
  bool timedOut = false;
  int exitCode = -1;
  QString stdOut, stdErr;
  QString startError;  // why it did not start
};

// Runs a program with an argument list (never a shell) and the app's environment.
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  virtual QFuture<ToolRun> run(const QString& program, const QStringList& args) = 0;
};

// Each output is kept up to this many bytes; the rest is read and dropped.
inline constexpr std::size_t kToolOutputLimit = 1 << 20;

class ProcessToolRunner : public ToolRunner {
 public:
  explicit ProcessToolRunner(std::chrono::milliseconds deadline = std::chrono::seconds(20)) : deadline_(deadline) {}
  QFuture<ToolRun> run(const QString& program, const QStringList& args) override;

 private:
  std::chrono::milliseconds deadline_;
};

// The lines of a passed check, or the text of its failure.
using SelfTestOutcome = std::expected<QStringList, QString>;

// A shown line is cut to this many characters.
inline constexpr int kSelfTestLineLimit = 300;

struct SelfTestDeps {
  ToolRunner& tools;
  QString tool;  // the tool's path
  // mainAutomationControl: a JSON request text in, the JSON answer text out.
  std::function<QFuture<QString>(const QString& request)> control;
  // The Chinese or English text by the UI language.
  std::function<QString(const QString& zh, const QString& en)> lt;
  int clientRoots = 0;  // "client_roots" of the page's last state
};

// One run of the check: the tool's version, the device side's self test, the account's
// devices, then the lines. Ends when the future does; `receiver` going away abandons it.
QFuture<SelfTestOutcome> run_self_test(SelfTestDeps deps, QObject* receiver);

}  // namespace ui_automation

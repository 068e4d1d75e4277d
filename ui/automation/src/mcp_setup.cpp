/*
 * Builds the configuration text with which an MCP client starts the command line tool, and runs
 * the local setup check. The check is a chain of futures: the tool's version, the device side's
 * self test, the tool's device list, then the result lines. Any step can end it early with an
 * error text, and an empty text means that the receiver is gone. Tool runs go through a
 * ToolRunner; the one here starts a child process whose state owns itself until the process ends.
 * That runner needs a running event loop, since it works by signals and timers.
 */
#include "ui_automation/mcp_setup.hpp"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "jvq_common/json/value.hpp"

namespace ui_automation {

// Needs an application object, from which Qt works out the directory.
QString automation_tool_path() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/quillon-cli");
}

// The ordered JSON type keeps the keys as inserted, so command, args and env come out in that
// order. A profile of blanks only becomes "default", and " work " becomes "work".
QString mcp_config(const QString& tool, const QString& profile) {
  const QString trimmed = profile.trimmed();
  nlohmann::ordered_json env;
  env["QUILLON_AUTOMATION_PROFILE"] = (trimmed.isEmpty() ? QStringLiteral("default") : trimmed).toStdString();
  nlohmann::ordered_json server;
  server["command"] = tool.toStdString();
  server["args"] = nlohmann::ordered_json::array({"mcp"});
  server["env"] = std::move(env);
  nlohmann::ordered_json doc;
  doc["mcpServers"]["quillon"] = std::move(server);
  // A path or profile that is not valid UTF-8 is written with replacement characters
  // rather than failing the copy.
  return QString::fromStdString(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

namespace {

// One child process and what it wrote, up to the limit per output. It keeps itself alive
// until the process ended or failed to start.
struct RunState {
  QProcess process;
  QTimer deadline;
  QPromise<ToolRun> promise;
  ToolRun result;
  // Counted in bytes as received. The length of the decoded text would not do, as a character can
  // take several bytes.
  std::size_t out_bytes = 0, err_bytes = 0;
  // A reference to itself, set when the run starts and moved out in finish(). While it is set the
  // run is unfinished and the raw pointers in the signal handlers stay valid.
  std::shared_ptr<RunState> keep;

  static void append(QString& to, std::size_t& count, const QByteArray& bytes) {
    // Also guards the subtraction below: count never passes the limit, so the room left cannot
    // wrap around. With 10 bytes of room and 25 arriving, 10 are kept.
    if (count >= kToolOutputLimit) return;
    const QByteArray kept = bytes.left(static_cast<qsizetype>(kToolOutputLimit - count));
    count += static_cast<std::size_t>(kept.size());
    to += QString::fromUtf8(kept);
  }
  // Reads all there is even when the limit is reached, and append() drops the excess. If the
  // output were left unread, it would pile up in the process object.
  void drain() {
    append(result.stdOut, out_bytes, process.readAllStandardOutput());
    append(result.stdErr, err_bytes, process.readAllStandardError());
  }
  void finish() {
    // The reference is moved out at the end, so a second call finds it empty and does nothing. The
    // promise thus gets one result.
    if (!keep) return;
    deadline.stop();
    promise.addResult(result);
    promise.finish();
    // Not destroyed inside the process's own signal.
    QTimer::singleShot(0, [last = std::move(keep)] {});
  }
};

}  // namespace

QFuture<ToolRun> ProcessToolRunner::run(const QString& program, const QStringList& args) {
  auto owner = std::make_shared<RunState>();
  RunState* s = owner.get();
  // From here the state holds itself, and this function may return without ending the run.
  s->keep = std::move(owner);
  s->promise.start();
  QFuture<ToolRun> future = s->promise.future();
  QObject::connect(&s->process, &QProcess::readyReadStandardOutput, &s->process, [s] { s->drain(); });
  QObject::connect(&s->process, &QProcess::readyReadStandardError, &s->process, [s] { s->drain(); });
  QObject::connect(&s->process, &QProcess::finished, &s->process, [s](int code, QProcess::ExitStatus status) {
    // Takes what arrived with the exit, before the result is handed over.
    s->drain();
    // After a crash or a kill the code means nothing, so -1 stands in and cannot be taken for
    // success.
    s->result.exitCode = status == QProcess::NormalExit ? code : -1;
    s->finish();
  });
  // A process that failed to start emits no finished signal, so the run has to end here or its
  // future would never finish.
  QObject::connect(&s->process, &QProcess::errorOccurred, &s->process, [s](QProcess::ProcessError e) {
    if (e != QProcess::FailedToStart) return;  // a crash also ends in finished
    s->result.started = false;
    s->result.startError = s->process.errorString();
    s->finish();
  });
  s->deadline.setSingleShot(true);
  QObject::connect(&s->deadline, &QTimer::timeout, &s->process, [s] {
    // Set before the kill, so that the result handed over by the finished handler already carries
    // it.
    s->result.timedOut = true;
    s->process.kill();  // finished follows
  });
  // Assumed until a failure to start says otherwise. It has to be set before the start, or it
  // would overwrite that report.
  s->result.started = true;
  s->process.setProgram(program);
  s->process.setArguments(args);
  s->deadline.start(deadline_);
  s->process.start(QIODevice::ReadOnly);
  return future;
}

namespace {

// A JSON string gives its bare text and any other value its compact JSON, so {"code":3} stays
// {"code":3}.
QString text_of(const nlohmann::json& v) {
  return QString::fromStdString(v.is_string() ? v.get<std::string>()
                                              : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QString line_cut(QString line) {
  if (line.size() > kSelfTestLineLimit) line.truncate(kSelfTestLineLimit);
  return line;
}

// The steps of one check, each continued from the last one's answer.
struct SelfTestRun : std::enable_shared_from_this<SelfTestRun> {
  SelfTestDeps deps;
  // Becomes null by itself when the object is destroyed, which is how a step notices that nobody
  // waits any more.
  QPointer<QObject> receiver;
  QPromise<SelfTestOutcome> promise;
  QString cli_version;
  // The device side's answer, kept because the lines are only written after the device list has
  // come.
  nlohmann::json answer;

  SelfTestRun(SelfTestDeps d, QObject* r) : deps(std::move(d)), receiver(r) {}

  // Callers return right after it, since a run has one result.
  void end(SelfTestOutcome outcome) {
    promise.addResult(std::move(outcome));
    promise.finish();
  }
  // Asked first in each continuation, so that no further tool or request is started for a receiver
  // that has gone. It ends the run itself; the caller only has to return.
  bool gone() {
    if (receiver) return false;
    end(std::unexpected(QString()));
    return true;
  }

  // Why a tool run did not end well, if it did not: the tool's own error text when it
  // wrote its JSON error, else what it wrote, else how it ended.
  std::optional<QString> run_failure(const ToolRun& r) const {
    const auto& lt = deps.lt;
    if (!r.started) return lt(QStringLiteral("无法启动 "), QStringLiteral("Could not start ")) + deps.tool +
                           QStringLiteral(": ") + r.startError;
    // Before the exit code, because a killed process has -1 and would otherwise read as an
    // ordinary bad exit.
    if (r.timedOut)
      return deps.tool + lt(QStringLiteral(" 未在时限内结束"), QStringLiteral(" did not finish in time"));
    if (r.exitCode == 0) return std::nullopt;
    // For stderr {"error":"sign in"} this gives sign in. A missing or null error falls through to
    // the raw text.
    auto parsed = jvq_common::json::parse_value(r.stdErr.trimmed().toStdString());
    if (parsed && parsed->is_object())
      if (auto e = parsed->find("error"); e != parsed->end() && !e->is_null()) return text_of(*e);
    if (const QString said = r.stdErr.trimmed(); !said.isEmpty()) return said;
    return deps.tool + lt(QStringLiteral(" 已退出，状态 "), QStringLiteral(" ended with status ")) +
           QString::number(r.exitCode);
  }

  // Works only on an object held by a shared_ptr. Each continuation holds a reference, and between
  // the steps that is all that keeps the run alive.
  void start() {
    deps.tools.run(deps.tool, {QStringLiteral("--version")})
        .then(QtFuture::Launch::Sync, [self = shared_from_this()](ToolRun r) { self->versioned(std::move(r)); });
  }
  void versioned(ToolRun r) {
    if (gone()) return;
    if (auto f = run_failure(r)) return end(std::unexpected(*f));
    cli_version = r.stdOut.trimmed();
    QFuture<QString> asked = deps.control(QStringLiteral(R"({"action":"self_test"})"));
    auto self = shared_from_this();
    asked.then(QtFuture::Launch::Sync, [self](const QString& text) { self->answered(text); })
        .onFailed([self](const std::exception& e) {
          // Reached when the request's future carries an exception. gone() has already ended the
          // run if it returns true, so end() is not called twice.
          if (!self->gone()) self->end(std::unexpected(QString::fromUtf8(e.what())));
        });
  }
  void answered(const QString& text) {
    if (gone()) return;
    auto parsed = jvq_common::json::parse_value(text.toStdString());
    if (!parsed || !parsed->is_object())
      return end(std::unexpected(deps.lt(QStringLiteral("自检的回答不是 JSON 对象"),
                                         QStringLiteral("The self test's answer is not a JSON object"))));
    answer = std::move(*parsed);
    if (auto e = answer.find("error"); e != answer.end() && !e->is_null()) return end(std::unexpected(text_of(*e)));
    deps.tools.run(deps.tool, {QStringLiteral("devices"), QStringLiteral("list"), QStringLiteral("--json")})
        .then(QtFuture::Launch::Sync, [self = shared_from_this()](ToolRun r) { self->listed(std::move(r)); });
  }
  void listed(ToolRun r) {
    if (gone()) return;
    if (auto f = run_failure(r)) return end(std::unexpected(*f));
    auto parsed = jvq_common::json::parse_value(r.stdOut.toStdString());
    if (!parsed || !parsed->is_object() || !parsed->contains("data") || !(*parsed)["data"].is_array())
      return end(std::unexpected(deps.lt(QStringLiteral("设备列表不是带 \"data\" 列表的 JSON 对象"),
                                         QStringLiteral("The device list is not a JSON object with a \"data\" list"))));
    const auto devices = (*parsed)["data"].size();
    // A missing member, or one that is not a string, reads as empty, so its line is still written.
    auto text = [&](const char* key) {
      auto it = answer.find(key);
      return it != answer.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    const auto& lt = deps.lt;
    QStringList lines;
    lines << QStringLiteral("Quillon ") + text("version") + QStringLiteral(" · ") + text("execution_user");
    lines << QStringLiteral("CLI ") + cli_version;
    lines << lt(QStringLiteral("账号接口已连接，可见设备"), QStringLiteral("Account connected; visible devices")) +
                 QStringLiteral(": ") + QString::number(devices);
    lines << lt(QStringLiteral("本机文件目录授权"), QStringLiteral("Local file directory grants")) + QStringLiteral(": ") +
                 QString::number(deps.clientRoots);
    // Without this object the check gives four lines, with it seven.
    if (auto p = answer.find("permissions"); p != answer.end() && p->is_object()) {
      const std::pair<const char*, std::pair<const char*, const char*>> kinds[] = {
          {"screen_recording", {"屏幕录制", "Screen Recording"}},
          {"accessibility", {"辅助功能", "Accessibility"}},
          {"input_monitoring", {"输入监控", "Input Monitoring"}}};
      for (const auto& [key, label] : kinds) {
        auto v = p->find(key);
        // Only a JSON true counts. A missing key or a string such as "yes" reads as not allowed.
        const bool allowed = v != p->end() && v->is_boolean() && v->get<bool>();
        lines << lt(QString::fromUtf8(label.first), QString::fromUtf8(label.second)) + QStringLiteral(": ") +
                     (allowed ? lt(QStringLiteral("已授权"), QStringLiteral("Allowed"))
                              : lt(QStringLiteral("未授权"), QStringLiteral("Not allowed")));
      }
    }
    // Cut last, so the limit covers the label together with the value.
    for (QString& l : lines) l = line_cut(std::move(l));
    end(std::move(lines));
  }
};

}  // namespace

// With a runner whose futures are ready, much of the check can run inside start(), so the promise
// is started and its future taken before. The runner is used by reference and has to outlive the
// check's tool runs.
QFuture<SelfTestOutcome> run_self_test(SelfTestDeps deps, QObject* receiver) {
  auto run = std::make_shared<SelfTestRun>(std::move(deps), receiver);
  run->promise.start();
  QFuture<SelfTestOutcome> future = run->promise.future();
  run->start();
  return future;
}

}  // namespace ui_automation

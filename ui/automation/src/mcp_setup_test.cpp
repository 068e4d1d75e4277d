/*
 * Checks the configuration text character by character, the setup check step by step, and the real
 * process runner. The check runs on a table of tool results and a canned device answer, so each
 * failure can be set up alone and no installed tool is needed. The process runner is tried on real
 * shell commands. Checks and runs end through futures, and the tests wait for these with a time
 * limit, so a run that never ends fails instead of hanging.
 */
#include "ui_automation/mcp_setup.hpp"

#include <gtest/gtest.h>

#include <QPromise>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "fake_tools.hpp"
#include "ui_core_testing.hpp"

namespace ui_automation {
namespace {

using ui_core::testing::process_until;

TEST(McpConfig, TheDocumentAnAiClientStartsTheToolWith) {
  struct Case {
    QString profile, written;
  };
  const Case cases[] = {
      {" work ", "work"},
      {"", "default"},
      {" \t ", "default"},
      {"a\"b\\", R"(a\"b\\)"},
      {"工作", "工作"},  // written as it is, not as \u escapes
  };
  for (const auto& c : cases) {
    // The full text is compared, so a change of indentation or of key order fails here too.
    const QString expected = QStringLiteral(
                                 "{\n"
                                 "  \"mcpServers\": {\n"
                                 "    \"quillon\": {\n"
                                 "      \"command\": \"/opt/quillon/quillon-cli\",\n"
                                 "      \"args\": [\n"
                                 "        \"mcp\"\n"
                                 "      ],\n"
                                 "      \"env\": {\n"
                                 "        \"QUILLON_AUTOMATION_PROFILE\": \"%1\"\n"
                                 "      }\n"
                                 "    }\n"
                                 "  }\n"
                                 "}")
                                 .arg(c.written);
    const QString doc = mcp_config(QStringLiteral("/opt/quillon/quillon-cli"), c.profile);
    EXPECT_EQ(doc, expected) << c.profile.toStdString();
    // A JSON reader gets the profile back as typed (trimmed).
    auto parsed = nlohmann::json::parse(doc.toStdString());
    EXPECT_EQ(QString::fromStdString(parsed["mcpServers"]["quillon"]["env"]["QUILLON_AUTOMATION_PROFILE"].get<std::string>()),
              c.profile.trimmed().isEmpty() ? QStringLiteral("default") : c.profile.trimmed());
  }
}

TEST(McpConfig, TheToolIsBesideTheExecutable) {
  // The path is worked out from the application object, which therefore has to exist first.
  ui_core::testing::gui_app();
  EXPECT_EQ(automation_tool_path(), QCoreApplication::applicationDirPath() + "/quillon-cli");
}

using testing::FakeTools;
using testing::ok;

// A check in which every step passes. A test replaces just the answer it is about and leaves the
// rest.
struct Check {
  FakeTools tools;
  // The requests that reached the device side. Empty means that the check ended before that step.
  std::vector<QString> asked;
  QString answer = R"({"version":"1.4.2","execution_user":"ada"})";
  QObject receiver;
  Check() {
    tools.answers[{"--version"}] = ok(" quillon-cli 1.4.2\n");
    tools.answers[{"devices", "list", "--json"}] = ok(R"({"data":[{"id":1},{"id":2},{"id":3}]})");
  }
  // Two levels of result: no value means that the check did not end in time, while a value holds
  // either the lines or the error text. Hence the tests ask for out && *out when they expect a
  // pass.
  std::optional<SelfTestOutcome> run(QObject* r = nullptr) {
    SelfTestDeps deps{tools, QStringLiteral("/x/quillon-cli"),
                      [this](const QString& req) {
                        asked.push_back(req);
                        return QtFuture::makeReadyFuture(answer);
                      },
                      [](const QString&, const QString& en) { return en; }, 2};
    QFuture<SelfTestOutcome> f = run_self_test(std::move(deps), r ? r : &receiver);
    if (!process_until([&] { return f.isFinished(); }, std::chrono::seconds(10))) return std::nullopt;
    return f.result();
  }
};

TEST(SelfTest, ThePassedCheckListsFourLinesOrSevenWithPermissions) {
  Check c;
  auto out = c.run();
  ASSERT_TRUE(out && *out) << (out ? out->error().toStdString() : "no end");
  EXPECT_EQ(**out, (QStringList{"Quillon 1.4.2 · ada", "CLI quillon-cli 1.4.2", "Account connected; visible devices: 3",
                                "Local file directory grants: 2"}));
  EXPECT_EQ(c.asked, (std::vector<QString>{R"({"action":"self_test"})"}));

  // The same object runs a second time, now with permissions. "yes" is no JSON boolean, so Input
  // Monitoring must read as not allowed.
  c.answer = R"({"version":"1.4.2","execution_user":"ada",
                 "permissions":{"screen_recording":true,"accessibility":false,"input_monitoring":"yes"}})";
  out = c.run();
  ASSERT_TRUE(out && *out);
  ASSERT_EQ((*out)->size(), 7);
  EXPECT_EQ((*out)->mid(4), (QStringList{"Screen Recording: Allowed", "Accessibility: Not allowed",
                                         "Input Monitoring: Not allowed"}));
}

// A failure reads as a sentence: the tool's or the device side's own error text, never
// the JSON it came in.
TEST(SelfTest, EachFailingStepEndsTheCheckWithItsText) {
  ToolRun exit1;
  exit1.started = true;
  exit1.exitCode = 1;
  exit1.stdErr = "{\"error\":\"sign in to Quillon first\"}\n";
  // No JSON on stderr, so the text itself is the reason, with the blanks around it trimmed.
  ToolRun plain_exit2;
  plain_exit2.started = true;
  plain_exit2.exitCode = 2;
  plain_exit2.stdErr = "  usage: quillon-cli <command>\n";
  // Nothing written at all, which leaves only the exit status to report.
  ToolRun silent_exit3;
  silent_exit3.started = true;
  silent_exit3.exitCode = 3;
  // The exit code is not set here: running out of time is reported whatever the code says.
  ToolRun slow;
  slow.started = true;
  slow.timedOut = true;
  // started keeps its default, which the expected message shows to be false.
  ToolRun missing;
  missing.startError = "execve: No such file or directory";
  struct Case {
    const char* name;
    // No value, like an empty answer below, keeps the passing one of Check, so every case fails at
    // one step only.
    std::optional<ToolRun> version, devices;
    QString answer;
    QString failure;
    // A failing version run must end the check before the device side is asked. The later failures
    // come after that request.
    bool asks_device;
  };
  const Case cases[] = {
      {"version exits 1", exit1, {}, {}, "sign in to Quillon first", false},
      {"version exits 2 with a plain text", plain_exit2, {}, {}, "usage: quillon-cli <command>", false},
      {"version exits 3 saying nothing", silent_exit3, {}, {}, "/x/quillon-cli ended with status 3", false},
      {"version times out", slow, {}, {}, "/x/quillon-cli did not finish in time", false},
      {"tool missing", missing, {}, {}, "Could not start /x/quillon-cli: execve: No such file or directory", false},
      {"device side refuses", {}, {}, R"({"error":"automation is off"})", "automation is off", true},
      {"answer not JSON", {}, {}, "<html>", "The self test's answer is not a JSON object", true},
      {"answer an array", {}, {}, "[1]", "The self test's answer is not a JSON object", true},
      {"devices exit 1", {}, exit1, {}, "sign in to Quillon first", true},
      {"data not a list", {}, ok(R"({"data":{}})"), {}, R"(The device list is not a JSON object with a "data" list)", true},
      {"devices not JSON", {}, ok("nope"), {}, R"(The device list is not a JSON object with a "data" list)", true},
  };
  for (const auto& k : cases) {
    Check c;
    if (k.version) c.tools.answers[{"--version"}] = *k.version;
    if (k.devices) c.tools.answers[{"devices", "list", "--json"}] = *k.devices;
    if (!k.answer.isEmpty()) c.answer = k.answer;
    auto out = c.run();
    ASSERT_TRUE(out) << k.name;
    ASSERT_FALSE(*out) << k.name;
    EXPECT_EQ(out->error(), k.failure) << k.name;
    EXPECT_EQ(!c.asked.empty(), k.asks_device) << k.name;
  }
}

TEST(SelfTest, LongLinesAreCutAndAGoneReceiverAbandonsTheCheck) {
  Check c;
  // The first line would be 1014 characters: 8 for "Quillon " with its blank, 1000 for the
  // version, 3 for the separator and 3 for the user.
  c.answer = QStringLiteral(R"({"version":"%1","execution_user":"ada"})").arg(QString(1000, 'v'));
  auto out = c.run();
  ASSERT_TRUE(out && *out);
  EXPECT_EQ((**out)[0].size(), kSelfTestLineLimit);

  // The receiver ends while the device side is asked: nothing more runs.
  FakeTools tools;
  tools.answers[{"--version"}] = ok("1");
  // Left open, so that the check stops between its first and second tool run and the test decides
  // when it goes on.
  QPromise<QString> answer;
  auto receiver = std::make_unique<QObject>();
  SelfTestDeps deps{tools, QStringLiteral("/x/quillon-cli"),
                    [&](const QString&) { return answer.future(); },
                    [](const QString&, const QString& en) { return en; }, 0};
  QFuture<SelfTestOutcome> f = run_self_test(std::move(deps), receiver.get());
  answer.start();
  // Destroyed before the answer comes. The step that receives the answer then finds its receiver
  // gone and ends the check.
  receiver.reset();
  answer.addResult(QStringLiteral(R"({"version":"1"})"));
  answer.finish();
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(10)));
  // The future still finishes, with an error, so whoever holds it is not left waiting.
  EXPECT_FALSE(f.result());
  // The one run is the version, made before the receiver went.
  EXPECT_EQ(tools.ran.size(), 1u) << "the device list was not asked for";
}

// The real runner: a child process, its outputs capped, its deadline enforced.
QFuture<ToolRun> real(std::chrono::milliseconds deadline, const QString& program, const QStringList& args) {
  static std::unique_ptr<ProcessToolRunner> runner;
  runner = std::make_unique<ProcessToolRunner>(deadline);
  return runner->run(program, args);
}

TEST(ProcessToolRunner, OutputsExitAMissingToolAHangAndTenMebibytes) {
  ui_core::testing::gui_app();
  // A run that did not end gives an empty result, because result() on an unfinished future would
  // block.
  auto wait = [](QFuture<ToolRun> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(20)));
    return f.isFinished() ? f.result() : ToolRun{};
  };
  // One command covers both outputs and a status other than 0, and shows that the two outputs are
  // kept apart.
  ToolRun r = wait(real(std::chrono::seconds(10), "/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}));
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.stdOut, "out\n");
  EXPECT_EQ(r.stdErr, "err\n");

  // No process ever runs here, so the future must be finished by the start error alone.
  r = wait(real(std::chrono::seconds(10), "/nonexistent/quillon-cli", {"--version"}));
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.startError.isEmpty());

  // The child would sleep 30 seconds and the deadline is 300 milliseconds. Ending within 10
  // seconds shows that it was killed and not waited for. A steady clock is used, as it does not
  // jump with the system time.
  const auto t0 = std::chrono::steady_clock::now();
  r = wait(real(std::chrono::milliseconds(300), "/bin/sleep", {"30"}));
  EXPECT_TRUE(r.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));

  // 10485760 bytes are ten mebibytes, more than is kept. The exit status of 0 shows that the child
  // could write to its end although the rest was dropped. Each x is one byte and one character, so
  // the text's length can be compared with the limit in bytes.
  r = wait(real(std::chrono::seconds(20), "/bin/sh", {"-c", "head -c 10485760 /dev/zero | tr '\\0' x"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdOut.size(), static_cast<qsizetype>(kToolOutputLimit));
}

}  // namespace
}  // namespace ui_automation

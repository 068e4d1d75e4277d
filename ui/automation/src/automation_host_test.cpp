// The automation page's model against the real device side: the stand-in core's bridge,
// the user's main IPC channel and the real automation host under a temporary HOME,
// automation home and IPC root; what the page does is what another client of the user
// then sees.
#include <gtest/gtest.h>

#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "automation_host/home.hpp"
#include "core_standin/standin.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/host_agent.hpp"
#include "testing/pairing_controller.hpp"
#include "testing/settings_reset.hpp"
#include "ui_core/window_context.hpp"
#include "ui_automation/automation_settings.hpp"
#include "ui_automation/mcp_setup.hpp"
#include "window_fixture.hpp"

namespace ui_automation {
namespace {

using nlohmann::json;
using ui_core::testing::process_until;
namespace stdfs = std::filesystem;

// The real tool is built beside this test, as the build puts it beside the app.
bool ran_as_unprivileged_user() {
  // True ends the calling test at once, as each caller returns on it. The path of the tool is
  // asked for only after gui_app(), since Qt knows the executable's directory only once an
  // application object exists.
  ui_core::testing::gui_app();
  return quillon_testing::ran_as_unprivileged_user(
      {LOCAL_HOST_AGENT, automation_tool_path().toStdString(), DEVICE_AUTOMATION_DOUBLE,
       ACCOUNT_SERVER_DOUBLE});
}

// PairingPage passes each program it starts through here, the account server and the device double
// as well as the agent; RealHostPage queries LOCAL_HOST_AGENT by its own path.
std::string reachable(const char* program) {
  return quillon_testing::executable_for_other_users(program).string();
}

// The page's model in a window over the stand-in core; opened once the device side runs,
// closed before it stops.
struct PageView {
  // The core is installed before the window and the model exist, because their first calls go to
  // it. Returns with the model's first load answered, or with a failure recorded by settle().
  void open() {
    core.install();
    window = std::make_unique<ui_core::testing::TestWindow>();
    model = std::make_unique<AutomationSettingsModel>(*window->w);
    settle();
  }
  // The model was built on a reference to the window's context, so it goes first.
  void close() {
    model.reset();
    window.reset();
  }
  // The requests sent so far answered (the real host answers well within the bound).
  void settle() {
    // A fatal assertion leaves only this helper: after a timeout the test is marked failed but its
    // body goes on to its own expectations.
    ASSERT_TRUE(
        process_until([&] { return model->loaded() && !model->busy(); }, std::chrono::seconds(30)));
  }

  // Declared before the window and the model, so it is destroyed after them even when close() was
  // not called.
  core_standin::StandinCore core{core_standin::Scenario{}};
  std::unique_ptr<ui_core::testing::TestWindow> window;
  std::unique_ptr<AutomationSettingsModel> model;
};

// The page with the host agent serving the channel in this process.
struct RealHostPage {
  // The members below are initialised before this body runs, so HOME and the automation home
  // already point into the temporary directories. The IPC root and the worker must be in place
  // before the agent starts, and the agent before the page sends its first request.
  RealHostPage() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    for (const auto& d : {ipc, automation_home}) stdfs::create_directories(d);
    // EXPECT and not ASSERT: GoogleTest's fatal assertions return from the function, which a
    // constructor does not allow.
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(ipc.string()));
    // The transfer worker the host finds beside the app: it only sleeps, so its task runs
    // until it is cancelled.
    const stdfs::path worker = tmp.path() / "quillon-cli";
    {
      // The inner block closes the stream, so the script is fully written and no longer open for
      // writing when something runs it; Linux refuses to execute a file that is still open for
      // writing.
      std::ofstream out(worker);
      // `exec` turns the shell itself into `sleep`, so ending the started process ends the sleep
      // too and leaves no child behind.
      out << "#!/bin/sh\nexec sleep 60\n";
    }
    // Replaces the mode with 0744: the owner may run the script, everyone else may only read it.
    stdfs::permissions(
        worker, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::others_read);
    agent = std::make_unique<quillon_testing::HostAgent>(tmp.path());
    view.open();
  }
  // The page closes while the agent can still answer, and pending stores finish before the state
  // is reset. The environment and the temporary directories are members, so they last until this
  // body is done.
  ~RealHostPage() {
    view.close();
    agent.reset();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
  // The host's answer to `request` from another client of the user on the channel.
  json other_client(const json& request) {
    // Goes round the page's model, so a comparison with it shows what the host holds and not what
    // the page believes.
    return quillon_testing::host_agent_query(LOCAL_HOST_AGENT, ipc, request);
  }
  json host_state() { return other_client({{"action", "state"}}); }
  // The page's row of the job whose ID ends in `task` (the state names a started task
  // by its store and task ID), -1 when it has none.
  int job_row(const std::string& task) const {
    // The cast is unchecked: it relies on jobs() handing out an AutomationRows behind its QObject
    // pointer.
    auto* jobs = static_cast<AutomationRows*>(view.model->jobs());
    // The colon is part of the suffix that is compared: task "42" finds "local:42" but not
    // "local:142".
    for (int i = 0; i < jobs->count(); ++i)
      if (jobs->value(i, QStringLiteral("id")).toString().toStdString().ends_with(":" + task))
        return i;
    return -1;
  }
  // The full ID as jobAction() takes it; a null string when the page has no such row, so row -1 is
  // never read.
  QString job_id(const std::string& task) const {
    const int row = job_row(task);
    return row < 0 ? QString()
                   : static_cast<AutomationRows*>(view.model->jobs())
                         ->value(row, QStringLiteral("id"))
                         .toString();
  }
  // Empty for a job the page does not list, which equals no status a test waits for, so polling
  // simply goes on until the row appears.
  QString job_status(const std::string& id) const {
    const int row = job_row(id);
    return row < 0 ? QString()
                   : static_cast<AutomationRows*>(view.model->jobs())
                         ->value(row, QStringLiteral("status"))
                         .toString();
  }

  // The order of these members matters: the paths and the environment values below are built from
  // the two directories, and destruction in reverse restores the environment before the
  // directories go.
  quillon_testing::TempDir home, tmp;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  const stdfs::path ipc = tmp.path() / "ipc", automation_home = home.path() / "automation";
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            automation_home.string()};
  std::unique_ptr<quillon_testing::HostAgent> agent;
  PageView view;
};

// Each change is made through the model and then checked twice, in the model and in the host's
// answer to another client. The steps build on each other: the refusal is measured against the
// directories stored just before.
TEST(AutomationRealHost, TheSwitchDirectoriesAndRetentionAreTheHostsAndARefusalKeepsTheLists) {
  if (ran_as_unprivileged_user()) return;
  RealHostPage p;
  AutomationSettingsModel& m = *p.view.model;
  ASSERT_TRUE(m.hasState()) << m.error().toStdString();
  EXPECT_FALSE(m.automationEnabled());

  m.setAutomationEnabled(true);
  p.view.settle();
  EXPECT_TRUE(m.automationEnabled()) << m.error().toStdString();
  EXPECT_EQ(p.host_state()["enabled"], true);

  // Two directories, one named through "..", one through a link: stored as their real paths.
  const stdfs::path a = p.tmp.path() / "roots" / "a", b = p.tmp.path() / "roots" / "b";
  // Both directories have to exist before canonical() below, which throws for a path that does
  // not.
  for (const auto& d : {a, b}) stdfs::create_directories(d);
  stdfs::create_directory_symlink(b, p.tmp.path() / "link-b");
  // canonical() also resolves links above the two directories, so the expectation still holds
  // where the temporary directory itself lies behind a link.
  const json canonical = {stdfs::canonical(a).string(), stdfs::canonical(b).string()};
  // One directory a line: ".../roots/a/../a" must come back as ".../roots/a" and ".../link-b" as
  // ".../roots/b", in this order.
  m.setClientRoots(QString::fromStdString((a / ".." / "a").string() + "\n" +
                                          (p.tmp.path() / "link-b").string()));
  m.saveDirectories();
  p.view.settle();
  EXPECT_TRUE(m.error().isEmpty()) << m.error().toStdString();
  EXPECT_EQ(p.host_state()["client_roots"], canonical);

  // A directory that does not exist: the host refuses, the page shows why, nothing is lost.
  const QString typed =
      QString::fromStdString(a.string() + "\n" + (p.tmp.path() / "missing").string());
  // The first line is valid and only the second is not. The list is refused as a whole: had the
  // valid line been stored alone, the host would now name one directory and not two.
  m.setClientRoots(typed);
  m.saveDirectories();
  p.view.settle();
  EXPECT_FALSE(m.error().isEmpty());
  EXPECT_TRUE(m.error().contains(QStringLiteral("missing"))) << m.error().toStdString();
  // The rejected text stays in the field, so the user can correct it without typing it again.
  EXPECT_EQ(m.clientRoots(), typed);
  EXPECT_EQ(p.host_state()["client_roots"], canonical);

  // Retention: another value, then 7 again, each stored by the host.
  for (int days : {m.retentionDays() == 7 ? 30 : 7, 7}) {
    // The list is evaluated once, before the first pass: starting from 7 the values are 30 and 7,
    // starting from 30 they are 7 and 7.
    m.chooseRetention(days);
    p.view.settle();
    EXPECT_EQ(m.retentionDays(), days) << m.error().toStdString();
    EXPECT_EQ(p.host_state()["job_retention_days"], days);
  }
}

// The job is started by another client, found on the page, cancelled there and then removed there.
// The same jobAction() does both, by the state the job is in, so each step waits for the one
// before it.
TEST(AutomationRealHost, ARunningTransferIsCancelledWithinThreeSecondsAndItsRecordRemoved) {
  if (ran_as_unprivileged_user()) return;
  RealHostPage p;
  AutomationSettingsModel& m = *p.view.model;
  // The job's own limit of 120 s lies beyond the worker's 60 s of sleep, and both lie far beyond
  // the 3 s allowed for cancelling, so neither can end the job in place of the press. `env` is an
  // explicit empty object because bare braces would make a null.
  const json started = p.other_client({{"action", "local_transfer_start"},
                                       {"profile", "default"},
                                       {"owner", "0b8f5e4e-6c1a-4f4e-9a53-3d2f3c7d1a01"},
                                       {"request_key", "k1"},
                                       {"spec",
                                        {{"program", "quillon-cli"},
                                         {"args", {"files", "upload", "a", "b"}},
                                         {"cwd", p.tmp.path().string()},
                                         {"env", json::object()},
                                         {"timeout_ms", 120000}}}});
  // Checked before the read below: operator[] on a const json has undefined behaviour for a key
  // that is not there.
  ASSERT_TRUE(started.contains("id")) << started;
  // "local:<task>"
  const std::string started_id = started["id"].get<std::string>();
  // For "local:abc" this keeps "abc". Without a colon rfind() gives npos, npos + 1 wraps to 0 and
  // the whole ID is kept.
  const std::string id = started_id.substr(started_id.rfind(':') + 1);
  // The press below has to find a running job, since what jobAction() does depends on the job's
  // state.
  ASSERT_TRUE(process_until([&] { return p.job_status(id) == QStringLiteral("running"); },
                            std::chrono::seconds(20)))
      << p.host_state().dump() << " " << m.error().toStdString();

  // Taken before the press, so the time spent inside jobAction() counts towards the limit too; a
  // steady clock is not moved by changes of the system time.
  const auto pressed = std::chrono::steady_clock::now();
  // Kept for the second press and for the last check, when the row is gone and job_id() would give
  // an empty string.
  const QString page_id = p.job_id(id);
  m.jobAction(page_id);
  EXPECT_TRUE(process_until([&] { return p.job_status(id) == QStringLiteral("cancelled"); },
                            std::chrono::seconds(3)))
      << p.job_status(id).toStdString();
  EXPECT_LE(std::chrono::steady_clock::now() - pressed, std::chrono::seconds(3));
  // The row can already say "cancelled" while a request is still open; the next action starts from
  // an idle model.
  p.view.settle();

  m.jobAction(page_id);  // now Remove record
  p.view.settle();
  EXPECT_EQ(p.job_row(id), -1);
  const json state = p.host_state();
  // Without this a missing list would pass unnoticed, as looping over a null json runs no pass at
  // all.
  ASSERT_TRUE(state["jobs"].is_array()) << state;
  for (const auto& job : state["jobs"]) EXPECT_NE(job["id"], page_id.toStdString()) << job;
}

// The device side as processes sharing one automation home: the host agent serving the
// page's channel and the device automation double a controller of this process pairs
// with. This process's HOME and automation home are the controller's.
struct PairingPage {
  // This process plays the controller, so the device side gets its own HOME and automation home
  // through `env`. The agent must report that it is ready before the device starts and the page
  // sends its first request.
  PairingPage() {
    ui_core::testing::gui_app();
    quillon_testing::reset_process_state_for_tests();
    for (const auto& d : {ipc, device_home / "automation", roots / "work"})
      stdfs::create_directories(d);
    EXPECT_TRUE(jvq_common::config::set_ipc_socket_root(ipc.string()));
    controller = std::make_unique<quillon_testing::PairingController>(
        tmp.path() / "controller-files", reachable(ACCOUNT_SERVER_DOUBLE),
        reachable(DEVICE_AUTOMATION_DOUBLE));
    // Handed to the agent and to the device double alike. Sharing one automation home is what lets
    // a pairing asked for at the double show up on the page, which talks to the agent.
    const std::vector<std::string> env{"HOME=" + device_home.string(),
                                       std::string(automation_host::kAutomationHomeEnv) + "=" +
                                           (device_home / "automation").string()};
    agent = std::make_unique<quillon_testing::DoubleProcess>(
        std::vector<std::string>{reachable(LOCAL_HOST_AGENT), "--ipc-root", ipc.string(),
                                 "--stop-with-parent"},
        env, tmp.path() / "agent.out");
    EXPECT_TRUE(quillon_testing::wait_until([&] { return agent->count("ready") > 0; },
                                            std::chrono::seconds(30)))
        << "the host agent did not start";
    controller->start_device(env, tmp.path() / "device.out");
    view.open();
  }
  // The page goes first, while its agent still runs, then the controller that started the device,
  // then the agent; stores still being written finish before the state is reset.
  ~PairingPage() {
    view.close();
    controller.reset();
    agent.reset();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
  // Keeps the order of the rows, so value(0) of the result is the first row's ID. The cast relies
  // on `rows` being one of the model's AutomationRows lists.
  QStringList ids(QObject* rows) const {
    auto* r = static_cast<AutomationRows*>(rows);
    QStringList out;
    for (int i = 0; i < r->count(); ++i) out << r->value(i, QStringLiteral("id")).toString();
    return out;
  }

  quillon_testing::TempDir tmp;
  const stdfs::path ipc = tmp.path() / "ipc", device_home = tmp.path() / "device",
                    roots = tmp.path() / "roots";
  // A directory beside device_home and not the same one, so the controller's stored files and the
  // device's do not mix.
  quillon_testing::ScopedEnv home_env{"HOME", (tmp.path() / "controller").string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv,
                                            (tmp.path() / "controller" / "automation").string()};
  std::unique_ptr<quillon_testing::PairingController> controller;
  std::unique_ptr<quillon_testing::DoubleProcess> agent;
  PageView view;
};

// The controller's first call is refused and leaves a pending pairing; the page approves it with
// fewer scopes, and the controller reads back what it was granted. After the revocation the same
// call must fail for exactly that reason.
TEST(AutomationRealHost, APairingApprovedOnThePageGrantsWhatWasChosenAndARevokedGrantIsNotFound) {
  if (ran_as_unprivileged_user()) return;
  PairingPage p;
  AutomationSettingsModel& m = *p.view.model;
  auto& ctl = *p.controller;
  std::string code;
  {
    // The block ends this connection; the approved grant is later read over a new one.
    auto c = ctl.connect();
    ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
    ASSERT_FALSE(ctl.call(*c, "grant.info"));  // waits for approval
    code = ctl.pending_id();
    ASSERT_EQ(code.size(), 36u);
  }
  const QString id = QString::fromStdString(code);
  // The card with the controller's code.
  ASSERT_TRUE(
      process_until([&] { return p.ids(m.pairings()).contains(id); }, std::chrono::seconds(10)))
      << p.ids(m.pairings()).join(',').toStdString() << " " << m.error().toStdString();

  // Both scopes must be preselected, because toggling flips the choice: on a scope that is not
  // selected it would add what this test means to take away.
  QStringList chosen = m.selectedScopes().value(id).toStringList();
  ASSERT_TRUE(chosen.contains(QStringLiteral("exec")) && chosen.contains(QStringLiteral("input")))
      << chosen.join(',').toStdString();
  m.toggleScope(id, QStringLiteral("exec"));
  m.toggleScope(id, QStringLiteral("input"));
  chosen.removeAll(QStringLiteral("exec"));
  chosen.removeAll(QStringLiteral("input"));
  EXPECT_EQ(m.selectedScopes().value(id).toStringList(), chosen);
  m.editTargetRoots(QString::fromStdString((p.roots / "work").string()));
  m.setDurationHours(1);
  // Wall clock time since the epoch in milliseconds, to compare with the grant's `expires_ms`;
  // read before approve(), so the lifetime cannot appear shorter by the time approval takes.
  const auto approved_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  m.approve(id);
  p.view.settle();
  EXPECT_TRUE(m.error().isEmpty()) << m.error().toStdString();
  EXPECT_FALSE(p.ids(m.pairings()).contains(id));
  ASSERT_EQ(m.grantCount(), 1);

  {
    auto c = ctl.connect();
    ASSERT_TRUE(c) << jvq_common::error_chain_text(c.error());
    auto info = ctl.call(*c, "grant.info");
    ASSERT_TRUE(info) << info.error().message;
    QStringList granted;
    for (const auto& s : info->result["scopes"])
      granted << QString::fromStdString(s.get<std::string>());
    // Both lists are sorted, so only the set of scopes counts and not the order the device answers
    // in.
    granted.sort();
    chosen.sort();
    EXPECT_EQ(granted, chosen) << info->result;
    // One string in braces makes a json array with one element, the shape in which the device
    // lists its roots.
    EXPECT_EQ(info->result["file_roots"], json{stdfs::canonical(p.roots / "work").string()})
        << info->result;
    // A missing field gives 0, which puts the difference below far out of range and fails the
    // check without an exception.
    const auto expires = info->result.value("expires_ms", std::int64_t{0});
    // One hour is 3600000 ms; with a minute of slack either way, 3540000 to 3660000 passes.
    EXPECT_NEAR(static_cast<double>(expires - approved_ms), 3600e3, 60e3) << info->result;
  }

  // The one grant asserted above; value(0) would give an empty string, not a crash, if the list
  // were empty.
  m.revoke(p.ids(m.grants()).value(0));
  p.view.settle();
  EXPECT_EQ(m.grantCount(), 0) << m.error().toStdString();
  // The refusal may come while connecting or from the call, so both errors end up in `after`.
  auto c = ctl.connect();
  auto after = c ? ctl.call(*c, "grant.info") : std::unexpected(c.error());
  ASSERT_FALSE(after);
  // The text is checked too, as any broken connection would also count as a failure.
  EXPECT_NE(jvq_common::error_chain_text(after.error()).find("grant not found"), std::string::npos)
      << jvq_common::error_chain_text(after.error());
}

// Needs neither the page nor a host agent: the copied document alone must be enough to start the
// tool.
TEST(AutomationRealHost, TheCopiedConfigurationStartsAnMcpServerThatAnswersInitializeAndToolsList) {
  ui_core::testing::gui_app();
  const QString tool = automation_tool_path();
  ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
  // The blanks round the profile are there for mcp_config() to trim.
  const json server = json::parse(
      mcp_config(tool, QStringLiteral(" work ")).toStdString())["mcpServers"]["quillon"];
  // As an AI client starts it: the command, its arguments and its environment, nothing else.
  quillon_testing::TempDir home;
  std::vector<std::string> argv{"env", "-i", "HOME=" + home.path().string()};
  // `env -i` starts from an empty environment and takes the first word without "=" as the command,
  // so every NAME=value has to come before it.
  for (const auto& [name, value] : server["env"].items())
    argv.push_back(name + "=" + value.get<std::string>());
  argv.push_back(server["command"].get<std::string>());
  for (const auto& a : server["args"]) argv.push_back(a.get<std::string>());
  // Each message ends with a line break of its own, because the server reads one JSON message a
  // line.
  auto r = quillon_testing::run_command(
      argv, std::chrono::seconds(30),
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25"}})"
      "\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n");
  EXPECT_EQ(r.exit_code, 0) << r.out;
  std::istringstream lines(r.out);
  std::string first, second;
  ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second)) << r.out;
  // parse() throws on a line that is not JSON, so log text among the answers fails the test here.
  const json init = json::parse(first), listed = json::parse(second);
  EXPECT_EQ(init["id"], 1);
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "Quillon") << first;
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-11-25");
  EXPECT_EQ(listed["id"], 2);
  ASSERT_TRUE(listed["result"]["tools"].is_array()) << second;
  EXPECT_FALSE(listed["result"]["tools"].empty());
  EXPECT_EQ(listed["result"]["tools"].front()["name"], "terminal.list");
}

// The host side answers but no account is signed in, so the check has to end with a message for
// the user and not with lines.
TEST(AutomationRealHost, CheckSetupWithTheRealToolSignedOutEndsWithItsMessage) {
  if (ran_as_unprivileged_user()) return;
  RealHostPage p;
  ProcessToolRunner tools;
  bridge::CorvellaImpl* impl = p.view.window->w->ffi().impl();
  ASSERT_NE(impl, nullptr);
  // Has to live until the future is finished, since the run is abandoned when its receiver goes
  // away.
  QObject receiver;
  // `tools` is held by reference and `impl` as a plain pointer, so the runner and the page must
  // both outlive the run. The text function picks English whatever the UI language is, which fixes
  // the message compared below.
  SelfTestDeps deps{tools, automation_tool_path(),
                    [impl](const QString& request) { return impl->mainAutomationControl(request); },
                    [](const QString&, const QString& en) { return en; }, 0};
  QFuture<SelfTestOutcome> f = run_self_test(std::move(deps), &receiver);
  // The runner allows each program 20 s, so two runs of the tool at their limit still leave 20 s
  // for the device side.
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }, std::chrono::seconds(60)));
  // Read only once finished: result() blocks until then, and this thread has to keep handling
  // events for the run to get on.
  const SelfTestOutcome outcome = f.result();
  // The message is built only when the assertion fails, which is when `outcome` holds lines and
  // may be dereferenced.
  ASSERT_FALSE(outcome.has_value()) << outcome->join('\n').toStdString();
  EXPECT_EQ(outcome.error(), QStringLiteral("sign in to Quillon first"));
}

}  // namespace
}  // namespace ui_automation

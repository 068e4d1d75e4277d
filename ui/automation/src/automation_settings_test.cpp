// The automation page's model over the recording core on a fake clock: the request queue,
// what each answer fills in, the exact requests of the page's actions, and bad answers.
#include "ui_automation/automation_settings.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_tools.hpp"
#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_automation {
namespace {

using nlohmann::json;
using ui_abi::Value;
using ui_core::testing::process_until;

// Ids run from job-0 to job-(n-1), so no two rows share an id, and each record carries the same
// status and label.
json jobs_of(int n, const char* status = "succeeded") {
  json out = json::array();
  for (int i = 0; i < n; ++i) out.push_back({{"id", "job-" + std::to_string(i)}, {"status", status}, {"label", "copy"}});
  return out;
}

// Fixture with one page model on a test window. The core answers from a table and records its
// calls, and time passes only when a test advances the clock. The model is not made here, so that
// a test can set the first answer before mount() sends the first poll.
struct AutomationPageTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<AutomationSettingsModel> m;

  AutomationPageTest() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = Value{std::string("N")};
    // A harmless default, so that mounting gets a valid state in tests that set no answer of their
    // own.
    answer(json{{"enabled", false}});
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    t->w->root_layer().setAttached(true);
  }
  // The model goes first because it was built on the window. Dialogs are dismissed while the
  // window still exists, and the window goes last.
  ~AutomationPageTest() override {
    m.reset();
    t->w->dialogs().dismissAll();
    t.reset();
  }
  // The answer stands for every later request, polls and user actions alike, until it is replaced.
  // An entry whose key also holds the request text, as the setup check's test uses, takes
  // precedence over it.
  void answer(const json& a) { core.answers["mainAutomationControl"] = Value{a.dump()}; }
  // Takes the text as it is, for answers that are not JSON or not an object.
  void answer_text(const std::string& a) { core.answers["mainAutomationControl"] = Value{a}; }
  // The request texts in the order the core received them. Requests still waiting in the model's
  // queue do not appear here.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("mainAutomationControl")) out.push_back(c.text(0));
    return out;
  }
  // Waits until nothing is in flight or queued, so one settle() covers several actions in a row. A
  // failed ASSERT here leaves only this function, and the calling test goes on.
  void settle() { ASSERT_TRUE(process_until([&] { return !m->busy(); })); }
  // Mounted, with its first poll answered.
  void mount() {
    m = std::make_unique<AutomationSettingsModel>(*t->w);
    settle();
  }
  // Advances by exactly one interval, so one tick fires, and then waits for its answer. Call it on
  // an idle model, since a tick on a busy one is dropped.
  void poll() {
    clock.advance(AutomationSettingsModel::kPollMs);
    settle();
  }
  // The cast is unchecked: pass only the row lists that the model hands out, such as jobs(),
  // grants() or terminals().
  auto* rows(QObject* o) { return static_cast<AutomationRows*>(o); }
};

const std::string kState = R"({"action":"state"})";

TEST_F(AutomationPageTest, AFlipDuringAPollIsSentAfterItAndPollsAreSkippedWhileBusy) {
  mount();
  EXPECT_EQ(sent(), std::vector<std::string>{kState});
  clock.advance(AutomationSettingsModel::kPollMs);  // this poll is now in flight
  ASSERT_TRUE(m->busy());
  answer(json{{"enabled", true}});
  m->setAutomationEnabled(true);
  m->revoke("g1");
  // The two are the mount's poll and the one in flight.
  EXPECT_EQ(sent().size(), 2u);  // both wait for the poll
  settle();
  // The whole queue is compared, which fixes the order too: the flip goes out before the revoke,
  // as the user made them.
  EXPECT_EQ(sent(), (std::vector<std::string>{kState, kState, R"({"action":"enable","enabled":true})",
                                              R"({"action":"revoke","id":"g1"})"}));
  EXPECT_TRUE(m->automationEnabled());

  // A tick while a user action is in flight is dropped, not queued behind it.
  m->saveDirectories();
  // This tick falls while the directories request is unanswered. Four requests were sent before,
  // so the total of five below leaves no room for an extra poll.
  clock.advance(AutomationSettingsModel::kPollMs);
  settle();
  EXPECT_EQ(sent().back(), R"({"action":"client_roots","paths":[]})");
  EXPECT_EQ(sent().size(), 5u);
}

// Here the poll is in flight and the revoke still queued when the model is destroyed.
TEST_F(AutomationPageTest, AnActionQueuedBeforeUnmountIsNotSentAndItsAnswerIgnored) {
  mount();
  clock.advance(AutomationSettingsModel::kPollMs);
  ASSERT_TRUE(m->busy());
  m->revoke("g1");
  m.reset();
  // Whatever the core still delivers arrives and goes nowhere.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // Ten intervals with no new request show that the poll timer ended with the model. The two
  // requests are the mount's poll and the one in flight at teardown.
  clock.advance(10 * AutomationSettingsModel::kPollMs);
  EXPECT_EQ(sent(), (std::vector<std::string>{kState, kState}));
}

// Each step is one poll answer and the text the field must then hold. The field is refilled when
// an unseen pairing appears, from the desktop directory or, without one, from home. Once the user
// has edited it, no answer changes it.
TEST_F(AutomationPageTest, TheTargetFieldIsFilledForNewPairingsOnlyAndNeverOverTheUsersEdit) {
  const json one = {{"id", "p1"}, {"scopes", {"files_read"}}};
  const json two = {{"id", "p2"}, {"scopes", {"exec"}}};
  struct Step {
    json answer;
    // No value means that the user did nothing in this step, which is different from an edit that
    // clears the field.
    std::optional<QString> edit;  // the user's edit before the answer
    QString field;
  };
  // Traced: p1 is new, so the field takes /h/Desktop. The second answer has no desktop, but p1 is
  // known and the field stays. In the third, p2 is new and only home is given, so it becomes /h.
  // The user then clears it, and the offered desktop no longer gets in.
  const Step steps[] = {
      {{{"pending", json::array({one})}, {"desktop", "/h/Desktop"}, {"home", "/h"}}, {}, "/h/Desktop"},
      {{{"pending", json::array({one})}, {"home", "/h"}}, {}, "/h/Desktop"},        // same pairings
      {{{"pending", json::array({one, two})}, {"home", "/h"}}, {}, "/h"},           // new one, no desktop
      {{{"pending", json::array({one, two})}, {"desktop", "/h/Desktop"}}, "", ""},  // cleared: stays cleared
      {{{"pending", json::array({one})}, {"desktop", "/h/Desktop"}}, {}, ""},       // ... also for other pairings
  };
  // Has to precede mount(), which sends the first poll. The loop below therefore only checks step
  // 0 and polls from step 1 on.
  answer(steps[0].answer);
  mount();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    if (i > 0) {
      if (steps[i].edit) m->editTargetRoots(*steps[i].edit);
      answer(steps[i].answer);
      poll();
    }
    EXPECT_EQ(m->targetRoots(), steps[i].field) << "step " << i;
  }
  // Approve then grants exactly what the field says: nothing.
  m->approve("p1");
  settle();
  // The 24 hours are the model's starting duration, as this test never sets one. The comparison is
  // on text, so the alphabetical order of the keys matters.
  EXPECT_EQ(sent().back(), R"({"action":"approve","duration_hours":24,"file_roots":[],"id":"p1","scopes":["files_read"]})");
}

TEST_F(AutomationPageTest, ApproveSendsTheTickedScopesTheDirectoriesAndTheDuration) {
  answer({{"pending", {{{"id", "p1"}, {"name", "Laptop"}, {"scopes", {"files_read", "files_write", "exec", "input"}}}}},
          {"desktop", "/h/Desktop"}});
  mount();
  // A new pairing starts with all the scopes it asks for ticked, so the toggles below untick.
  EXPECT_EQ(m->selectedScopes().value("p1").toStringList(), (QStringList{"files_read", "files_write", "exec", "input"}));
  m->toggleScope("p1", "exec");
  m->toggleScope("p1", "input");
  // One directory per line: the spaces around each path are trimmed and blank lines dropped, which
  // leaves /srv/a and /srv/b.
  m->editTargetRoots("  /srv/a \n\n /srv/b\n");
  m->setDurationHours(1);
  // Ignored, so the request below still carries the 1 set before.
  m->setDurationHours(5);  // not one of the offered durations
  m->approve("p1");
  EXPECT_FALSE(m->canApprove("p1"));  // the card waits for the answer
  // While the first approval is unanswered, neither a second one nor a rejection of the same
  // pairing goes out. That is why only two requests are counted below, the poll and one approval.
  m->approve("p1");
  m->reject("p1");
  settle();
  // The canned answer to the approval still lists p1 as pending, so its card can be used again.
  EXPECT_TRUE(m->canApprove("p1"));
  auto s = sent();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[1], R"({"action":"approve","duration_hours":1,"file_roots":["/srv/a","/srv/b"],"id":"p1","scopes":["files_read","files_write"]})");

  // Nothing ticked: no approval; ticking one allows it again.
  for (const char* scope : {"files_read", "files_write"}) m->toggleScope("p1", scope);
  // The ticks survived the approval: files_read and files_write were still set, and toggling both
  // leaves none.
  EXPECT_FALSE(m->canApprove("p1"));
  m->approve("p1");
  EXPECT_EQ(sent().size(), 2u);
  // input was unticked earlier, so this toggle ticks it.
  m->toggleScope("p1", "input");
  EXPECT_TRUE(m->canApprove("p1"));
  m->reject("p1");
  settle();
  EXPECT_EQ(sent().back(), R"({"action":"reject","id":"p1"})");
}

// Each of the 50 polls replaces the one pending pairing with another. An entry that outlived its
// pairing would show up as an extra key, and the map would grow for as long as the page is open.
TEST_F(AutomationPageTest, TheSelectionKeepsOnlyPendingPairings) {
  json pending = json::array();
  answer({{"pending", pending}});
  mount();
  for (int i = 0; i < 50; ++i) {
    answer({{"pending", {{{"id", "p" + std::to_string(i)}, {"scopes", {"exec"}}}}}});
    poll();
  }
  EXPECT_EQ(m->selectedScopes().keys(), QStringList{"p49"});
}

// The list grows by 20 at a time. The third call to showMoreJobs() comes when all 45 are already
// shown, and it must leave the count as it is.
TEST_F(AutomationPageTest, FortyFiveJobsShowTwentyThenFortyThenAll) {
  answer({{"jobs", jobs_of(45)}});
  mount();
  const int shown[] = {20, 40, 45};
  for (int n : shown) {
    EXPECT_EQ(rows(m->jobs())->count(), n);
    EXPECT_EQ(m->moreJobs(), n < 45);
    m->showMoreJobs();
  }
  EXPECT_EQ(rows(m->jobs())->count(), 45);
  poll();  // the limit is never reduced
  EXPECT_EQ(rows(m->jobs())->count(), 45);
}

// Rows are built from uneven records. The title is the label, else the kind, else a fixed text.
// Running and queued jobs offer a cancel, the failed one a removal.
TEST_F(AutomationPageTest, JobAndTerminalRowsAndTheirRequests) {
  answer({{"jobs",
           {{{"id", "j1"}, {"status", "running"}, {"label", "build"}},
            {{"id", "j2"}, {"status", "queued"}, {"kind", "exec"}},
            {{"id", "j3"}, {"status", "failed"}},
            {{"id", 4}, {"status", "succeeded"}},
            "not an object"}},
          {"terminals",
           {{{"id", "t1"}, {"shell", "/bin/zsh"}, {"status", "running"}},
            {{"id", "t2"}, {"shell", "/bin/sh"}, {"status", "exited"}}}}});
  mount();
  auto* jobs = rows(m->jobs());
  // Five entries were sent: the bare string is dropped. The record with the numeric id stays as a
  // row, but with an empty id and therefore no action.
  ASSERT_EQ(jobs->count(), 4);
  struct Row {
    const char* id;
    const char* title;
    const char* action;
  };
  const Row expected[] = {{"j1", "build", "Cancel task"},
                          {"j2", "exec", "Cancel task"},
                          {"j3", "File transfer", "Remove record"},
                          {"", "File transfer", ""}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(jobs->value(i, "id").toString(), expected[i].id);
    EXPECT_EQ(jobs->value(i, "title").toString(), expected[i].title);
    EXPECT_EQ(jobs->value(i, "action").toString(), expected[i].action);
  }
  // j1 and t1 are both running and j2 is queued, yet the count is one: the two lists are not added
  // up and queued work does not count.
  EXPECT_EQ(m->runningCount(), 1);
  auto* terms = rows(m->terminals());
  ASSERT_EQ(terms->count(), 2);
  EXPECT_TRUE(terms->value(0, "closable").toBool());
  EXPECT_FALSE(terms->value(1, "closable").toBool());

  // The last two ids match no job that can be acted on, so they must send nothing.
  for (const char* id : {"j1", "j2", "j3", "", "nope"}) m->jobAction(id);
  m->closeTerminal("t2");  // not running: nothing
  m->closeTerminal("t1");
  settle();
  auto s = sent();
  // Skips the mount's poll. What remains is one request for each valid action, in the order of the
  // calls.
  EXPECT_EQ(std::vector<std::string>(s.begin() + 1, s.end()),
            (std::vector<std::string>{R"({"action":"cancel_job","id":"j1"})", R"({"action":"cancel_job","id":"j2"})",
                                      R"({"action":"archive_job","id":"j3"})",
                                      R"({"action":"close_terminal","id":"t1"})"}));
}

// Every kind of bad answer sets the error text and leaves the switch and the grants as the good
// answer left them, so the page does not go blank on a passing fault.
TEST_F(AutomationPageTest, AnErrorKeepsTheLastStateAndTheNextGoodAnswerClearsIt) {
  const json good = {{"enabled", true}, {"grants", {{{"id", "g1"}, {"name", "Laptop"}, {"scopes", {"exec"}}}}}};
  answer(good);
  mount();
  ASSERT_EQ(rows(m->grants())->count(), 1);
  struct Case {
    std::string answer;
    QString error;
  };
  // A string error is shown as it is, while one of another type is shown as its compact JSON text.
  // Answers that are no JSON object share one message.
  const Case cases[] = {
      {R"({"error":"grant not found"})", "grant not found"},
      {R"([1,2])", "the automation answer is not a JSON object"},
      {"not json", "the automation answer is not a JSON object"},
      {R"({"error":{"code":3}})", R"({"code":3})"},
  };
  for (const Case& c : cases) {
    answer_text(c.answer);
    poll();
    EXPECT_EQ(m->error(), c.error) << c.answer;
    EXPECT_TRUE(m->automationEnabled()) << c.answer;
    EXPECT_EQ(rows(m->grants())->count(), 1) << c.answer;
  }
  // Here the call itself fails, whereas the cases above were answers that arrived. The check looks
  // for the reason within the message, so that text may surround it.
  core.failures["mainAutomationControl"] = "the host agent is gone";
  poll();
  EXPECT_TRUE(m->error().contains("the host agent is gone")) << m->error().toStdString();
  core.failures.clear();
  answer(good);
  // Asks for the state at once, without the clock being advanced.
  m->refresh();
  settle();
  EXPECT_EQ(m->error(), "");
}

// Tests the reader alone, without a model. A member of the wrong type or out of range reads as if
// it were missing and does not spoil the rest of the answer.
TEST(AutomationStateRead, BadMembersReadAsAbsent) {
  struct Case {
    const char* answer;
    int retention;
    std::size_t pending;
    QStringList scopes;  // of the first pairing
  };
  // Retention is accepted from 0 to 36500 as an integer and otherwise falls back to 7. So 7e1 is
  // refused although it equals 70, since JSON parsing makes it a floating number, and the largest
  // unsigned 64-bit value must not wrap to a negative one. In lists, only the entries of the wrong
  // type are skipped.
  const Case cases[] = {
      {R"({})", 7, 0, {}},
      {R"({"job_retention_days":14})", 14, 0, {}},
      {R"({"job_retention_days":0})", 0, 0, {}},
      {R"({"job_retention_days":36500})", 36500, 0, {}},
      {R"({"job_retention_days":36501})", 7, 0, {}},
      {R"({"job_retention_days":-1})", 7, 0, {}},
      {R"({"job_retention_days":1.5})", 7, 0, {}},
      {R"({"job_retention_days":"30"})", 7, 0, {}},
      {R"({"job_retention_days":18446744073709551615})", 7, 0, {}},
      {R"({"job_retention_days":7e1})", 7, 0, {}},
      {R"({"jobs":[{"id":"a"}],"jobs":"x"})", 7, 0, {}},
      {R"({"pending":{"id":"p1"}})", 7, 0, {}},
      {R"({"pending":[1,"x",{"id":"p1","scopes":"exec"}]})", 7, 1, {}},
      {R"({"pending":[{"id":"p1","scopes":["exec",2,null,"input"]}]})", 7, 1, {"exec", "input"}},
  };
  for (const Case& c : cases) {
    auto read = read_automation_answer(c.answer);
    ASSERT_TRUE(read) << c.answer;
    const AutomationState& s = read->state;
    EXPECT_EQ(s.jobRetentionDays, c.retention) << c.answer;
    EXPECT_EQ(s.pending.size(), c.pending) << c.answer;
    if (!s.pending.empty()) {
      EXPECT_EQ(s.pending[0].scopes, c.scopes) << c.answer;
    }
  }
  // Both lists are longer than the limit, 1500 jobs and 1200 directories. Each is cut to it, and
  // the answer as a whole is still accepted.
  json big = {{"jobs", jobs_of(1500)}, {"client_roots", json::array()}};
  for (int i = 0; i < 1200; ++i) big["client_roots"].push_back("/r" + std::to_string(i));
  auto read = read_automation_answer(big.dump());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->state.jobs.size(), kAutomationListLimit);
  EXPECT_EQ(static_cast<std::size_t>(read->state.clientRoots.size()), kAutomationListLimit);
  // Not an object, or not JSON at all: no answer.
  for (const char* bad : {"[1]", "\"x\"", "{", "{} {}", "", "{\"a\":\"\xff\"}"})
    EXPECT_FALSE(read_automation_answer(bad)) << bad;
}

// The field is filled from the first answer that does not require the setup, and later answers
// leave it alone.
TEST_F(AutomationPageTest, TheLocalDirectoriesAreFilledOnceAndNotWhileWindowsSetupIsRequired) {
  struct Step {
    json answer;
    QString field;
  };
  // Step 0 offers /a but requires the setup, so the field stays empty. Step 1 is not configured
  // yet, so the suggestions win over /c and are joined one per line. Step 2 is configured with /c
  // but comes too late to replace them.
  const Step steps[] = {
      {{{"windows_setup_required", true}, {"suggested_client_roots", {"/a"}}}, ""},
      {{{"client_roots_configured", false}, {"suggested_client_roots", {"/a", "/b"}}, {"client_roots", {"/c"}}}, "/a\n/b"},
      {{{"client_roots_configured", true}, {"client_roots", {"/c"}}}, "/a\n/b"},
  };
  answer(steps[0].answer);
  mount();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    if (i > 0) {
      answer(steps[i].answer);
      poll();
    }
    EXPECT_EQ(m->clientRoots(), steps[i].field) << "step " << i;
  }
  // The same line rules as for the target field: trimmed, with blank lines dropped.
  m->setClientRoots(" /x \n\n/y");
  m->saveDirectories();
  settle();
  EXPECT_EQ(sent().back(), R"({"action":"client_roots","paths":["/x","/y"]})");
}

TEST_F(AutomationPageTest, RetentionOptionsAndTheirRequest) {
  answer({{"job_retention_days", 14}});
  mount();
  QList<int> values;
  for (const QVariant& o : m->retentionOptions()) values << o.toMap().value("value").toInt();
  // The current value, 14, is not among the usual choices, so it is added at the end. Without it
  // the page could not show what is set.
  EXPECT_EQ(values, (QList<int>{0, 1, 7, 30, 90, 365, 14}));
  EXPECT_EQ(m->retentionOptions().front().toMap().value("label").toString(), "Manual");
  m->chooseRetention(14);  // the current one: nothing
  // A value that is not offered is ignored, so 30 is the only choice that sends a request.
  m->chooseRetention(-3);
  m->chooseRetention(30);
  settle();
  EXPECT_EQ(sent(), (std::vector<std::string>{kState, R"({"action":"job_retention","days":30})"}));
}

// An error as the first answer ends the loading but gives no state. The switch then has no known
// position to change, and flipping it sends nothing.
TEST_F(AutomationPageTest, TheSwitchHasNoEffectBeforeTheFirstState) {
  answer_text(R"({"error":"automation host unavailable"})");
  mount();
  EXPECT_TRUE(m->loaded());
  EXPECT_FALSE(m->hasState());
  m->setAutomationEnabled(true);
  settle();
  EXPECT_EQ(sent(), std::vector<std::string>{kState});
}

TEST_F(AutomationPageTest, CopyReadsTheClipboardBack) {
  mount();
  // Copying needs only the tool's path, so no runner is given.
  m->set_tools(nullptr, "/opt/q/quillon-cli");
  m->setProfile(" work ");
  m->copyConfig();
  ASSERT_EQ(t->services.clipboard.texts.size(), 1u);
  EXPECT_EQ(t->services.clipboard.texts[0], mcp_config("/opt/q/quillon-cli", "work"));
  // The text of the newest toast, or an empty string when there is none.
  auto toast = [&] {
    auto entries = t->w->toasts().entries();
    return entries.isEmpty() ? QString() : entries.back()->property("text").toString();
  };
  EXPECT_EQ(toast(), "MCP configuration copied");
  // The clipboard now reads back something other than what was written, and the model must report
  // that as a failed copy.
  t->services.clipboard.taken = "someone else's";
  m->copyConfig();
  EXPECT_EQ(toast(), "Could not copy the MCP configuration");
}

TEST_F(AutomationPageTest, TheSetupCheckWaitsItsTurnAndTestingEndsOnEveryPath) {
  // The two directories are where the count in the dialog's last line comes from.
  answer({{"client_roots", {"/a", "/b"}}});
  mount();
  testing::FakeTools tools;
  tools.answers[{"--version"}] = testing::ok("quillon-cli 1.0\n");
  tools.answers[{"devices", "list", "--json"}] = testing::ok(R"({"data":[{}]})");
  m->set_tools(&tools, "/x/quillon-cli");
  // Only the self test request gets this answer; the polls keep the general one set above.
  core.answers["mainAutomationControl:" + std::string(R"({"action":"self_test"})")] =
      Value{std::string(R"({"version":"2.0","execution_user":"ada"})")};

  // Passed: the dialog holds the lines; testing lasts until it closes.
  m->selfTest();
  EXPECT_TRUE(m->testing());
  auto* dialog = ui_core::testing::open_dialog_content<AutomationDialogModel>(t->w->dialogs());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->lines, (QStringList{"Quillon 2.0 · ada", "CLI quillon-cli 1.0", "Account connected; visible devices: 1",
                                        "Local file directory grants: 2"}));
  m->selfTest();  // a second check does not start
  // The two runs are the version and the device list of the first check.
  EXPECT_EQ(tools.ran.size(), 2u);
  t->w->dialogs().find(AutomationSettingsModel::kCheckTag)->close();
  ASSERT_TRUE(process_until([&] { return !m->testing(); }));

  // Failed: the same dialog, under a warning, says why in words; testing lasts until it
  // closes.
  core.answers["mainAutomationControl:" + std::string(R"({"action":"self_test"})")] =
      Value{std::string(R"({"error":"sign in to Quillon first"})")};
  // A failure must show in the dialog alone, so the number of toasts may not change.
  const auto toasts_before = t->w->toasts().entries().size();
  m->selfTest();
  auto* failed = ui_core::testing::open_dialog_content<AutomationDialogModel>(t->w->dialogs());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->glyph, "warning");
  EXPECT_EQ(failed->title, "Local setup check failed");
  EXPECT_EQ(failed->lines, QStringList{"sign in to Quillon first"});
  EXPECT_TRUE(m->testing());
  EXPECT_EQ(t->w->toasts().entries().size(), toasts_before);
  t->w->dialogs().find(AutomationSettingsModel::kCheckTag)->close();
  ASSERT_TRUE(process_until([&] { return !m->testing(); }));

  // Torn down with its dialog open: the dialog goes with the page.
  core.answers.erase("mainAutomationControl:" + std::string(R"({"action":"self_test"})"));
  // With its own entry erased, the self test request falls back to this general answer, and the
  // check passes again.
  answer({{"version", "2.0"}});
  m->selfTest();
  ASSERT_NE(ui_core::testing::open_dialog_content<AutomationDialogModel>(t->w->dialogs()), nullptr);
  m.reset();
  // Waits, since the dialog need not be gone the moment the model is.
  EXPECT_TRUE(process_until([&] { return t->w->dialogs().find(AutomationSettingsModel::kCheckTag) == nullptr; }));
}

}  // namespace
}  // namespace ui_automation

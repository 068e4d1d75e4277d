// The job table on the recording core: every job event against the rows it changes, the
// stored jobs the core reports back, job ids, the result wait, resume and cancel, the
// one-way tip's throttle and the queue's status texts.
#include <gtest/gtest.h>

#include "files/file_jobs_testing.hpp"
#include "files/job_support.hpp"
#include "ui_core/rules.hpp"

namespace ui_models {
namespace {

using namespace jobs_testing;

// Checks the job table by feeding it session events as parsed JSON and comparing the rows,
// signals, logs and core calls that follow. The larger tests are tables of cases, and the event,
// stored-job and queue cases each build a fresh Jobs fixture, so ids restart at 1 and no state
// leaks between cases. Core answers and failures are planted in the fixture's recording core, and
// time moves only when a test advances the fixture's clock. Later tests cover the parsing helpers,
// the status texts and the file log records without a controller.
const Translate kSame = [](const QString& s) { return s; };

// The row's state before the event arrives. The sizes go in through the add call, the other
// members are written over the new row afterwards, so a case can begin in a state the add calls do
// not produce.
struct Start {
  JobType type = JobType::transfer;
  JobState state = JobState::inProgress;
  std::int64_t fileNum = 0, fileCount = 0, totalSize = 0;
  QString err{};
};

// The whole row after the event. Left-out numbers are expected to be 0, so a case must repeat the
// sizes and counts it started with. The reported flag defaults to true, so a case whose event must
// leave the row alone has to say false.
struct Expect {
  JobState state;
  std::int64_t fileNum;
  double speed = 0;
  std::int64_t finishedSize = 0, totalSize = 0, fileCount = 0;
  bool reported = true;
  QString err{};
};

// One case: a starting row, one event and everything that may be observed afterwards. The name
// picks the handler, the event text is its JSON argument.
struct EventRow {
  const char* what;
  Start start;
  const char* name;  // the session event
  const char* event;
  Expect expect;
  std::optional<bool> answer = std::nullopt;  // job_done's
  bool inBatch = false;                       // the job still in its batch afterwards
  // Null means the case makes no claim about the log, not that nothing is logged.
  const char* logged = nullptr;
};

// Rows that differ only in one bad field show the order of work. Progress stores the file number,
// then the speed, then the finished size, and marks the row reported last: with "1", "7" and "1e3"
// the row keeps 1 and 7, but the size stays 0 and the flag false.
TEST(JobEvents, EveryEventAgainstTheRowItChanges) {
  // Reused by most cases: id 1, 3 files, 4000 bytes. An expectation ending in 4000, 3 therefore
  // means the event did not touch the totals.
  const Start transfer{.fileCount = 3, .totalSize = 4000};
  // A single file has no count. An error for it with file number 3 still leaves the row's file
  // number at 0.
  const Start delFile{.type = JobType::deleteFile, .state = JobState::none, .totalSize = 10};
  // A directory finishes by position: entries count from 0, so of 5 entries number 4 is the last
  // and sets done, while number 2 only moves the row on and answers false.
  const Start delDir{.type = JobType::deleteDir, .state = JobState::none, .fileCount = 5};
  // What cancelling a batch leaves behind: done with the error "cancel". A late error from the
  // core must not overwrite it, or the queue would show a failure the user did not have.
  const Start cancelled{.state = JobState::done, .fileCount = 3, .totalSize = 4000, .err = "cancel"};
  // Bad numbers are treated by field. In progress, text that is no number stops the update, while
  // a number out of range does not: -4 becomes file 0, NaN becomes speed 0, and a size of -1 or
  // above 2^53 keeps the old size. In job_done an unreadable number counts as 0 and the job still
  // finishes. Folder info is JSON text inside JSON, its id must be a number there, and a size of
  // 10.9 is cut to 10. A refused size does not stop the entry count from being taken.
  const std::vector<EventRow> rows = {
      {"progress", transfer, "job_progress", R"({"id":"1","file_num":"2","speed":"1024.5","finished_size":"500"})",
       {JobState::inProgress, 2, 1024.5, 500, 4000, 3}, {}, true},
      {"progress of another job", transfer, "job_progress", R"({"id":"9","file_num":"2","speed":"1","finished_size":"5"})",
       {JobState::inProgress, 0, 0, 0, 4000, 3, false}, {}, true},
      {"progress with a file number that is no number", transfer, "job_progress",
       R"({"id":"1","file_num":"12abc","speed":"1","finished_size":"5"})", {JobState::inProgress, 0, 0, 0, 4000, 3, false},
       {}, true, "Failed to tryUpdateJobProgress, evt: "},
      {"progress keeps what it read before a bad field", transfer, "job_progress",
       R"({"id":"1","file_num":"1","speed":"7","finished_size":"1e3"})", {JobState::inProgress, 1, 7, 0, 4000, 3, false},
       {}, true, "Failed to tryUpdateJobProgress, evt: "},
      {"progress without a finished size", transfer, "job_progress", R"({"id":"1","file_num":"1","speed":"7"})",
       {JobState::inProgress, 1, 7, 0, 4000, 3, false}, {}, true, "Failed to tryUpdateJobProgress, evt: "},
      {"progress with an empty number", transfer, "job_progress", R"({"id":"1","file_num":"","speed":"7","finished_size":"5"})",
       {JobState::inProgress, 0, 0, 0, 4000, 3, false}, {}, true, "Failed to tryUpdateJobProgress, evt: "},
      {"negative file number and speed", transfer, "job_progress",
       R"({"id":"1","file_num":"-4","speed":"-3.5","finished_size":"10"})", {JobState::inProgress, 0, 0, 10, 4000, 3}, {}, true},
      {"a speed not measured", transfer, "job_progress", R"({"id":"1","file_num":"0","speed":"NaN","finished_size":"10"})",
       {JobState::inProgress, 0, 0, 10, 4000, 3}, {}, true},
      {"an infinite speed", transfer, "job_progress", R"({"id":"1","file_num":"0","speed":"inf","finished_size":"10"})",
       {JobState::inProgress, 0, 0, 10, 4000, 3}, {}, true},
      {"a finished size beyond 2^53 is ignored", transfer, "job_progress",
       R"({"id":"1","file_num":"0","speed":"1","finished_size":"9007199254740993"})", {JobState::inProgress, 0, 1, 0, 4000, 3},
       {}, true},
      {"a negative finished size is ignored", transfer, "job_progress",
       R"({"id":"1","file_num":"0","speed":"1","finished_size":"-1"})", {JobState::inProgress, 0, 1, 0, 4000, 3}, {}, true},

      {"transfer done", transfer, "job_done", R"({"id":"1","file_num":"2","speed":"10"})", {JobState::done, 2, 10, 0, 4000, 3},
       true, false},
      {"transfer done without a file number", transfer, "job_done", R"({"id":"1","speed":"10"})",
       {JobState::done, 0, 0, 0, 4000, 3}, true, false},
      {"transfer done without a speed", transfer, "job_done", R"({"id":"1","file_num":"2"})",
       {JobState::done, 2, 0, 0, 4000, 3}, true, false},
      {"transfer done with numbers that are none", transfer, "job_done", R"({"id":"1","file_num":"x","speed":"1e3"})",
       {JobState::done, 0, 0, 0, 4000, 3}, true, false},
      {"file removed", delFile, "job_done", R"({"id":"1","file_num":"0"})", {JobState::done, 0, 0, 0, 10}, true, false},
      {"directory entry 2 of 5", delDir, "job_done", R"({"id":"1","file_num":"2"})", {JobState::none, 2, 0, 0, 0, 5}, false,
       true},
      {"directory entry 4 of 5", delDir, "job_done", R"({"id":"1","file_num":"4"})", {JobState::done, 4, 0, 0, 0, 5}, true,
       false},
      {"directory: a late entry", {.type = JobType::deleteDir, .state = JobState::none, .fileNum = 4, .fileCount = 6},
       "job_done", R"({"id":"1","file_num":"1"})", {JobState::none, 4, 0, 0, 0, 6, false}, true, true},
      {"directory: no file number reads as 0", delDir, "job_done", R"({"id":"1"})", {JobState::none, 0, 0, 0, 0, 5}, false,
       true},
      {"directory: a file number that is none", delDir, "job_done", R"({"id":"1","file_num":"two"})",
       {JobState::none, 0, 0, 0, 0, 5}, false, true},
      {"done for a job not in the table", transfer, "job_done", R"({"id":"7","file_num":"1","speed":"1"})",
       {JobState::inProgress, 0, 0, 0, 4000, 3, false}, true, true},

      {"transfer error", transfer, "job_error", R"({"id":"1","err":"disk full","file_num":"2"})",
       {JobState::error, 2, 0, 0, 4000, 3, true, "disk full"}, {}, false, "jobError "},
      {"an id as a JSON number", transfer, "job_error", R"({"id":1,"err":"gone","file_num":"1"})",
       {JobState::error, 1, 0, 0, 4000, 3, true, "gone"}},
      {"a skipped file is not an error", transfer, "job_error", R"({"id":"1","err":"skipped","file_num":"2"})",
       {JobState::done, 2, 0, 4000, 4000, 3, true, "skipped"}},
      {"an error after the batch was cancelled", cancelled, "job_error", R"({"id":"1","err":"cancelled","file_num":"2"})",
       {JobState::done, 0, 0, 0, 4000, 3, false, "cancel"}, {}, true},
      {"an error with an id that is no number", transfer, "job_error", R"({"id":"one","err":"x","file_num":"2"})",
       {JobState::inProgress, 0, 0, 0, 4000, 3, false}, {}, true, "Ignore job error with invalid id: "},
      {"directory error", delDir, "job_error", R"({"id":"1","err":"denied","file_num":"3"})",
       {JobState::error, 3, 0, 0, 0, 5, true, "denied"}},
      {"file removal error", delFile, "job_error", R"({"id":"1","err":"denied","file_num":"3"})",
       {JobState::error, 0, 0, 0, 10, 0, true, "denied"}},

      {"folder counted", transfer, "update_folder_files",
       R"({"info":"{\"id\":1,\"num_entries\":4,\"total_size\":4096.0}"})", {JobState::inProgress, 0, 0, 0, 4096, 4, false},
       {}, true, "update folder files: "},
      {"folder size truncated", transfer, "update_folder_files",
       R"({"info":"{\"id\":1,\"num_entries\":4,\"total_size\":10.9}"})", {JobState::inProgress, 0, 0, 0, 10, 4, false}, {}, true},
      {"folder size beyond 2^53 ignored", transfer, "update_folder_files",
       R"({"info":"{\"id\":1,\"num_entries\":4,\"total_size\":1e300}"})", {JobState::inProgress, 0, 0, 0, 4000, 4, false}, {},
       true},
      {"negative folder size ignored", transfer, "update_folder_files",
       R"({"info":"{\"id\":1,\"num_entries\":-2,\"total_size\":-5.0}"})", {JobState::inProgress, 0, 0, 0, 4000, 0, false}, {},
       true},
      {"folder info of a wrong kind", transfer, "update_folder_files",
       R"({"info":"{\"id\":\"1\",\"num_entries\":4,\"total_size\":1.0}"})", {JobState::inProgress, 0, 0, 0, 4000, 3, false},
       {}, true},
      {"folder info that is no JSON", transfer, "update_folder_files", R"({"info":"{\"id\":1,"})",
       {JobState::inProgress, 0, 0, 0, 4000, 3, false}, {}, true},
  };
  // Each case gets its own fixture, since ids, batches and the log would otherwise carry over and
  // the id check below would fail on the second case.
  for (const EventRow& r : rows) {
    SCOPED_TRACE(r.what);
    Jobs j;
    // The type is fixed by which add call is used. The update below cannot be left out for
    // directories either, because it also sets the state and the current file number.
    const std::int32_t id = r.start.type == JobType::deleteDir
                                ? j.jobs->addDeleteDirJob("/a", r.start.totalSize, false, r.start.fileCount)
                            : r.start.type == JobType::deleteFile ? j.jobs->addDeleteFileJob("/a", r.start.totalSize, false)
                                                                  : j.jobs->addTransferJob("/a", r.start.totalSize, false);
    ASSERT_EQ(id, 1);
    j.jobs->updateJob(id, [&](JobProgress& p) {
      p.state = r.start.state;
      p.fileNum = r.start.fileNum;
      p.fileCount = r.start.fileCount;
      p.err = r.start.err;
    });
    // Job 7 has no row. It keeps the batch non-empty when job 1 leaves it, and it gives the case
    // "done for a job not in the table" an id that belongs to a batch but not to the table.
    j.jobs->registerTransferConflictBatch({id, 7});
    const QJsonObject event = obj(r.event);
    const std::string name = r.name;
    // Stays empty for the other events, so comparing it with the case's answer also proves that
    // only job_done cases expect one.
    std::optional<bool> answer;
    if (name == "job_progress") j.jobs->tryUpdateJobProgress(event);
    if (name == "job_error") j.jobs->jobError(event);
    if (name == "update_folder_files") j.jobs->updateFolderFiles(event);
    if (name == "job_done") {
      // The answer comes through a future, and the result may be read only once the wait has
      // succeeded; the fatal assertion stops the test before a read that could block.
      QFuture<bool> f = j.jobs->jobDone(event);
      ASSERT_TRUE(j.wait(f));
      answer = f.result();
    }
    // The table holds one row, even in cases whose event names job 7 or 9, so this row shows that
    // a foreign id changed nothing.
    const JobProgress& p = j.row(0);
    EXPECT_EQ(p.state, r.expect.state);
    EXPECT_EQ(p.fileNum, r.expect.fileNum);
    EXPECT_DOUBLE_EQ(p.speed, r.expect.speed);
    EXPECT_EQ(p.finishedSize, r.expect.finishedSize);
    EXPECT_EQ(p.totalSize, r.expect.totalSize);
    EXPECT_EQ(p.fileCount, r.expect.fileCount);
    EXPECT_EQ(p.fileNumReported, r.expect.reported);
    EXPECT_EQ(p.err, r.expect.err);
    EXPECT_EQ(answer, r.answer);
    // Asks about job 1 only. It leaves the batch when it ends, as done, failed or skipped, and
    // stays for progress, for refused events and for a directory that still has entries to go.
    EXPECT_EQ(j.jobs->hasTransferConflictJob(id), r.inBatch);
    if (r.logged) {
      EXPECT_TRUE(j.logged(r.logged)) << r.logged;
    }
  }
}

// No row is added here: the batch mapping must be cleaned up by id alone, because a job can have a
// mapping without a row, as an auto-started stored job does.
TEST(JobEvents, DoneAndErrorOfAnUnknownJobDropItsBatchMapping) {
  Jobs j;
  j.jobs->registerTransferConflictBatch({5, 6});
  j.jobs->rememberTransferConflictBatch(5, true);
  // Job 5 leaves, but 6 is still in the batch, so the answer remembered through 5 must survive and
  // be found through 6.
  ASSERT_TRUE(j.wait(j.jobs->jobDone(obj(R"({"id":"5","file_num":"0","speed":"0"})"))));
  EXPECT_FALSE(j.jobs->hasTransferConflictJob(5));
  EXPECT_EQ(j.jobs->transferConflictRememberOverrideConfirm(j.jobs->transferConflictBatchId(6)), true);
  j.jobs->jobError(obj(R"({"id":"6","err":"x","file_num":"0"})"));
  EXPECT_FALSE(j.jobs->hasTransferConflictJob(6));
  // The batch's last job gone, its remembered answer goes with it.
  EXPECT_EQ(j.jobs->rememberedConflictBatch(), std::nullopt);
  EXPECT_TRUE(j.jobs->jobTable().empty());
}

TEST(JobBatches, NumberedFromOneAndRememberedUntilTheirLastJobLeaves) {
  Jobs j;
  // An empty batch uses up no number: the next one still gets 1.
  j.jobs->registerTransferConflictBatch({});
  j.jobs->registerTransferConflictBatch({10, 11});
  j.jobs->registerTransferConflictBatch({12});
  EXPECT_EQ(j.jobs->transferConflictBatchId(10), 1);
  EXPECT_EQ(j.jobs->transferConflictBatchId(11), 1);
  EXPECT_EQ(j.jobs->transferConflictBatchId(12), 2);
  EXPECT_EQ(j.jobs->transferConflictBatchId(13), std::nullopt);
  // An answer without an override choice still counts as remembered: the batch is reported as 1
  // although the stored value is empty. Callers must keep "no batch remembered" apart from
  // "remembered without a choice".
  j.jobs->rememberTransferConflictBatch(10, std::nullopt);
  EXPECT_EQ(j.jobs->rememberedConflictBatch(), 1);
  // Removing the job through which the answer was given is not enough to forget it, since job 11
  // still shares the batch.
  j.jobs->unregisterTransferConflictJob(10);
  EXPECT_EQ(j.jobs->rememberedConflictBatch(), 1);
  j.jobs->unregisterTransferConflictJob(11);
  EXPECT_EQ(j.jobs->rememberedConflictBatch(), std::nullopt);
  j.jobs->rememberTransferConflictBatch(12, true);
  EXPECT_EQ(j.jobs->transferConflictRememberOverrideConfirm(2), true);
  // Batch 1 has lost its jobs, and batch 2's answer must not leak into a question about it. Asking
  // with no batch at all gives nothing as well.
  EXPECT_EQ(j.jobs->transferConflictRememberOverrideConfirm(1), std::nullopt);
  EXPECT_EQ(j.jobs->transferConflictRememberOverrideConfirm(std::nullopt), std::nullopt);
}

// An empty row with calls means the job was resumed without a row; an empty row without calls
// means the stored text was refused.
struct LastJobRow {
  const char* what;
  const char* value;
  // The row added ("" for none) as "name|fileNum|isRemote|state".
  std::string row;
  // Add and resume calls to the core in order, arguments included; the first argument is the job
  // id.
  std::vector<std::string> calls;
};

// The source side depends on is_remote: when true the job reads from "remote", otherwise from
// "to". With remote /r/b, to /l/b and false, the core gets /l/b as source and /r/b as target, and
// the row is named /l/b. The stored id is used only if auto_start is the boolean true and the id
// is an integer; otherwise the job gets a new id and waits paused.
TEST(LoadLastJob, StoredJobsWithAndWithoutAutoStart) {
  const std::vector<LastJobRow> rows = {
      {"auto start with an id: resumed under it, no row",
       R"({"remote":"/r/a","to":"/l/a","show_hidden":true,"file_num":3,"is_remote":true,"auto_start":true,"id":12})", "",
       {"sessionAddJob(12,/r/a,/l/a,3,true,true)", "sessionResumeJob(12,true)"}},
      {"auto start without an id: a new id and a paused row",
       R"({"remote":"/r/a","to":"/l/a","show_hidden":false,"file_num":3,"is_remote":true,"auto_start":true})",
       "/r/a|3|1|paused", {"sessionAddJob(1,/r/a,/l/a,3,false,true)"}},
      {"an id without auto start is not taken",
       R"({"remote":"/r/a","to":"/l/a","show_hidden":false,"file_num":0,"is_remote":false,"auto_start":false,"id":12})",
       "/l/a|0|0|paused", {"sessionAddJob(1,/l/a,/r/a,0,false,false)"}},
      {"an upload reads from the local side",
       R"({"remote":"/r/b","to":"/l/b","show_hidden":false,"file_num":1,"is_remote":false})", "/l/b|1|0|paused",
       {"sessionAddJob(1,/l/b,/r/b,1,false,false)"}},
      {"an id that is no integer with auto start",
       R"({"remote":"/r","to":"/l","show_hidden":false,"file_num":1,"is_remote":true,"auto_start":true,"id":"12"})",
       "/r|1|1|paused", {"sessionAddJob(1,/r,/l,1,false,true)"}},
      {"auto start that is not true",
       R"({"remote":"/r","to":"/l","show_hidden":false,"file_num":1,"is_remote":true,"auto_start":"true","id":12})",
       "/r|1|1|paused", {"sessionAddJob(1,/r,/l,1,false,true)"}},
      {"a negative file number counts as 0",
       R"({"remote":"/r","to":"/l","show_hidden":false,"file_num":-4,"is_remote":true})", "/r|0|1|paused",
       {"sessionAddJob(1,/r,/l,0,false,true)"}},
      {"no \"to\"", R"({"remote":"/r","show_hidden":false,"file_num":1,"is_remote":true})", "", {}},
      {"no \"show_hidden\"", R"({"remote":"/r","to":"/l","file_num":1,"is_remote":true})", "", {}},
      {"a file number as text", R"({"remote":"/r","to":"/l","show_hidden":false,"file_num":"1","is_remote":true})", "", {}},
      {"a fractional file number", R"({"remote":"/r","to":"/l","show_hidden":false,"file_num":1.5,"is_remote":true})", "",
       {}},
      {"not JSON", R"({"remote":)", "", {}},
  };
  for (const LastJobRow& r : rows) {
    SCOPED_TRACE(r.what);
    Jobs j;
    // The stored job arrives as text under "value", so the controller parses it a second time, and
    // the last case can give it broken JSON inside a well-formed event.
    QJsonObject event{{"name", "load_last_job"}, {"value", QString::fromUtf8(r.value)}};
    ASSERT_TRUE(j.wait(j.jobs->loadLastJob(event)));
    // Stays empty when the table is empty. A built text contains the separators, so the two cannot
    // be confused.
    std::string row;
    if (!j.jobs->jobTable().empty()) {
      const JobProgress& p = j.row(0);
      EXPECT_EQ(p.type, JobType::transfer);
      row = p.jobName.toStdString() + "|" + std::to_string(p.fileNum) + "|" + std::to_string(p.isRemote) + "|" +
            (p.state == JobState::paused ? "paused" : "other");
    }
    EXPECT_EQ(j.jobs->jobTable().size(), row.empty() ? 0u : 1u);
    EXPECT_EQ(row, r.row);
    // Filtered to these two names, so other core calls, such as the one asking for a job id, do
    // not disturb the comparison.
    EXPECT_EQ(j.calls({"sessionAddJob", "sessionResumeJob"}), r.calls);
    EXPECT_TRUE(j.logged("load last job: "));
    // A refused job makes no call at all: the checks on its fields come before the core is told
    // anything.
    if (r.calls.empty()) {
      EXPECT_TRUE(j.logged("Failed to load last job: "));
    } else {
      // A job of its own batch: its overwrite answer covers only itself.
      const std::int32_t id = r.row.empty() ? 12 : 1;
      // The row-less case kept its stored id 12; the others took the first number of a fresh
      // window, 1.
      EXPECT_TRUE(j.jobs->hasTransferConflictJob(id));
    }
  }
}

TEST(LoadLastJob, APausedRowResumesFromTheQueue) {
  Jobs j;
  ASSERT_TRUE(j.wait(j.jobs->loadLastJob(
      {{"value", R"({"remote":"/r","to":"/l","show_hidden":false,"file_num":2,"is_remote":true})"}})));
  // Starts at -1 because the expected row index is 0, which a signal that did not fire would
  // otherwise seem to confirm.
  int changed = -1;
  QObject::connect(j.jobs.get(), &JobController::rowChanged, [&](int row) { changed = row; });
  j.jobs->resumeJob(1);
  EXPECT_EQ(j.row(0).state, JobState::inProgress);
  EXPECT_EQ(changed, 0);
  // An unknown id is logged and goes no further: the list below still holds only the call for job
  // 1.
  j.jobs->resumeJob(9);
  EXPECT_TRUE(j.logged("jobId 9 is not exists"));
  EXPECT_EQ(j.calls({"sessionResumeJob"}), std::vector<std::string>{"sessionResumeJob(1,true)"});
}

TEST(JobIds, TheCoreCounterElseOneCounterPerWindow) {
  Jobs j;
  // The recording core answers an empty text: no number.
  EXPECT_EQ(j.jobs->addTransferJob("/a", 1, false), 1);
  EXPECT_EQ(j.jobs->addTransferJob("/b", 1, false), 2);
  // A second session's controller in the same window takes the window's counter.
  auto other = j.make();
  // Number 3 although this controller's own table is empty: a counter per controller would give 1,
  // and two sessions in one window would then share ids.
  EXPECT_EQ(other->addDeleteFileJob("/c", 1, true), 3);
  EXPECT_TRUE(j.logged("Failed to get transfer job id: "));
  // From here the core answers with a number, which wins over the window's counter.
  j.core.answers["mainGetCommonSync:transfer-job-id"] = ui_abi::Value{std::string("41")};
  EXPECT_EQ(j.jobs->addDeleteDirJob("/d", 1, false, 2), 41);
  // Taking 41 from the core did not move the window's counter, which last gave out 3, so the five
  // unusable answers below yield 4 to 8.
  std::int32_t expected = 4;
  // The fourth text is all digits but too large for a 32-bit id, so it is refused like the others
  // and not cut down.
  for (const char* bad : {"12abc", "1e3", "", "99999999999", "-"}) {
    j.core.answers["mainGetCommonSync:transfer-job-id"] = ui_abi::Value{std::string(bad)};
    EXPECT_EQ(JobID::of(*j.t->w).next(), expected++) << bad;
  }
  // Two transfers and the directory job; number 3 went into the other controller's table.
  ASSERT_EQ(j.jobs->jobTable().size(), 3u);
  EXPECT_EQ(j.row(2).type, JobType::deleteDir);
  EXPECT_EQ(j.row(2).fileCount, 2);
}

TEST(JobFields, NumbersAreDecimalDigitsOnly) {
  // The whole text must match: no plus sign, spaces, exponent or hex prefix. The last text has
  // only digits but exceeds 64 bits, and overflow counts as no number.
  for (const char* text : {"12abc", "1e3", "", "+1", " 1", "1 ", "0x10", "-", "1.0", "99999999999999999999"})
    EXPECT_EQ(job_fields::parse_int(text), std::nullopt) << text;
  EXPECT_EQ(job_fields::parse_int("-12"), -12);
  EXPECT_EQ(job_fields::parse_int("0"), 0);
  // Narrower than a usual floating-point parser: exponents, hex, a leading dot and the word
  // "infinity" are refused, while "NaN" and "inf" below are accepted.
  for (const char* text : {"1e3", "", ".5", "12abc", "0x1p3", "infinity", "1.5.0"})
    EXPECT_EQ(job_fields::parse_real(text), std::nullopt) << text;
  EXPECT_EQ(job_fields::parse_real("1024.5"), 1024.5);
  // Parsing and judging are two steps: the text must parse, since an empty optional would be
  // dereferenced here, and the speed step then turns what is not finite into 0.
  EXPECT_EQ(job_fields::speed(*job_fields::parse_real("NaN")), 0);
  EXPECT_EQ(job_fields::speed(*job_fields::parse_real("inf")), 0);
  // 400 nines exceed the largest double, about 1.8e308, and the next line's value lies below the
  // smallest one above 0. Both still parse, and both end as 0.
  EXPECT_EQ(job_fields::speed(*job_fields::parse_real(QString(400, '9'))), 0);
  EXPECT_EQ(job_fields::speed(*job_fields::parse_real("0." + QString(400, '0') + "1")), 0);
  EXPECT_EQ(job_fields::job_id(QJsonValue(1.5)), std::nullopt);
  // This is 2^32 + 1, which would become job 1 if it were cut to 32 bits. It is refused, so an
  // event cannot reach the wrong row.
  EXPECT_EQ(job_fields::job_id(QJsonValue("4294967297")), std::nullopt);
  EXPECT_EQ(job_fields::job_id(QJsonValue(7.0)), 7);
}

// The listener has room for one pending wait. A second start fails at once and leaves the first
// one pending, and once a wait has ended, by result or time-out, a new one may start.
TEST(JobResults, OneWaitAtATimeEndedByAResultOrFiveSeconds) {
  Jobs j;
  JobResultListener& l = j.jobs->jobResultListener();
  l.complete(obj(R"({"id":"1"})"));  // no wait: dropped
  QFuture<QJsonObject> first = l.start();
  QFuture<QJsonObject> second = l.start();
  ASSERT_TRUE(second.isFinished());
  // The failure is stored in the future and thrown when it is waited for, not by the start call
  // itself.
  EXPECT_THROW(second.waitForFinished(), std::runtime_error);
  // A transfer's error completes no wait; a removal's result does.
  const std::int32_t t = j.jobs->addTransferJob("/t", 1, false);
  const std::int32_t f = j.jobs->addDeleteFileJob("/f", 1, false);
  // The same event shape is sent for both jobs; only the type of the row with that id decides
  // whether the waiting caller hears of it.
  j.jobs->jobError(QJsonObject{{"id", QString::number(t)}, {"err", "x"}, {"file_num", "0"}});
  EXPECT_FALSE(first.isFinished());
  j.jobs->jobError(QJsonObject{{"id", QString::number(f)}, {"err", "denied"}, {"file_num", "0"}});
  ASSERT_TRUE(first.isFinished());
  EXPECT_EQ(first.result().value("err").toString(), "denied");
  EXPECT_FALSE(l.waiting());

  QFuture<QJsonObject> late = l.start();
  // Stops one millisecond short of 5000, so the next step checks the exact limit.
  j.clock.advance(4999);
  EXPECT_FALSE(late.isFinished());
  j.clock.advance(1);
  ASSERT_TRUE(late.isFinished());
  // Caught by hand because the message matters too, not just that something is thrown.
  try {
    late.waitForFinished();
    ADD_FAILURE() << "no time-out";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Time out");
  }
  // A job_done completes the next wait even for a job not in the table.
  QFuture<QJsonObject> next = l.start();
  (void)j.jobs->jobDone(obj(R"({"id":"99","file_num":"0","speed":"0"})"));
  // Checked without a wait: the listener is completed during the jobDone call itself.
  ASSERT_TRUE(next.isFinished());
  EXPECT_EQ(next.result().value("id").toString(), "99");
}

// On the steady clock the tips come at 2000, 3500, 4500 and 7000 ms. The first is too early and
// 3500 shows one; 4500 is only 1000 later, and 7000 is 3500 later. A refused tip does not restart
// the three seconds: 7000 is just 2500 after the refused one at 4500, yet it is due.
TEST(JobErrors, TheOneWayTipAtMostOnceInThreeSecondsOfTheSteadyClock) {
  Jobs j;
  ASSERT_TRUE(j.t->show());
  const std::int32_t id = j.jobs->addTransferJob("/t", 1, true);
  const QJsonObject tip{{"id", QString::number(id)}, {"err", "one-way-file-transfer-tip"}, {"file_num", "0"}};
  auto& dialogs = j.t->w->dialogs();
  // Counts the dialogs open now, not those shown so far, so the old one must be gone before the
  // next count means anything.
  auto boxes = [&] { return dialogs.tags().filter("one-way-file-transfer-tip").size(); };
  // The three seconds count from the controller's start too.
  j.clock.advance(2000);
  j.jobs->jobError(tip);
  EXPECT_EQ(boxes(), 0);
  j.clock.advance(1500);
  j.jobs->jobError(tip);
  EXPECT_EQ(boxes(), 1);
  dialogs.dismissAll();
  // Closing may need turns of the event loop; without this wait the old box could still be counted
  // below.
  ui_core::testing::process_until([&] { return boxes() == 0; }, std::chrono::seconds(5));
  // A wall clock set back by a day changes nothing: only the steady clock counts.
  j.clock.jump_wall(-86'400'000);
  j.clock.advance(1000);
  j.jobs->jobError(tip);
  EXPECT_EQ(boxes(), 0);
  j.clock.advance(2500);
  // The tip is due, but there is nowhere to show it. The attempt must not use up the three
  // seconds, which the same tip proves by appearing at once when dialogs are back, with no time
  // passed.
  j.haveDialogs = false;
  j.jobs->jobError(tip);
  EXPECT_EQ(boxes(), 0);
  j.haveDialogs = true;
  j.jobs->jobError(tip);
  EXPECT_EQ(boxes(), 1);
}

// One failing cancel must not leave the rest of the batch running, so job 3 is cancelled although
// job 2 fails.
TEST(JobCancel, ABatchCancelledInOrderPastAFailure) {
  Jobs j;
  const std::int32_t a = j.jobs->addTransferJob("/a", 1, false), b = j.jobs->addTransferJob("/b", 1, false),
                     c = j.jobs->addTransferJob("/c", 1, false), other = j.jobs->addTransferJob("/o", 1, false);
  j.jobs->registerTransferConflictBatch({a, b, c});
  j.jobs->registerTransferConflictBatch({other});
  // A finished row keeps its state.
  j.jobs->updateJob(b, [](JobProgress& p) { p.state = JobState::done; });
  j.jobs->rememberTransferConflictBatch(a, true);
  j.core.failures["sessionCancelJob#2"] = "no such job";
  // Any member stands for the whole batch: the last one is passed, and the calls still run in the
  // order of registration, 1, 2, 3.
  ASSERT_TRUE(j.wait(j.jobs->cancelTransferConflictBatch(c)));
  EXPECT_EQ(j.calls({"sessionCancelJob"}),
            (std::vector<std::string>{"sessionCancelJob(1)", "sessionCancelJob(2)", "sessionCancelJob(3)"}));
  EXPECT_TRUE(j.logged("Failed to cancel transfer job 2 in conflict batch: "));
  // Rows of jobs 1 and 3. Row 1 was already finished, so it must not gain the "cancel" text,
  // though the core was asked to cancel it too.
  for (int row : {0, 2}) {
    EXPECT_EQ(j.row(row).state, JobState::done);
    EXPECT_EQ(j.row(row).err, "cancel");
  }
  EXPECT_EQ(j.row(1).err, "");
  // The other batch is untouched; this is also the state in which a new transfer starts.
  EXPECT_EQ(j.row(3).state, JobState::inProgress);
  EXPECT_TRUE(j.jobs->hasTransferConflictJob(other));
  EXPECT_FALSE(j.jobs->hasTransferConflictJob(a));
  EXPECT_EQ(j.jobs->rememberedConflictBatch(), std::nullopt);
  // A job of no batch is cancelled alone.
  ASSERT_TRUE(j.wait(j.jobs->cancelTransferConflictBatch(77)));
  EXPECT_EQ(j.calls({"sessionCancelJob"}).back(), "sessionCancelJob(77)");
}

TEST(JobQueue, DeleteAndUserCancelChangeTheRowsTheViewsFollow) {
  Jobs j;
  std::vector<std::string> seen;
  // First and last index are joined without a separator, so "+00" is one row inserted at 0. This
  // works while the indexes have one digit.
  QObject::connect(j.jobs.get(), &JobController::rowsInserted, [&](int f, int l) { seen.push_back("+" + std::to_string(f) + std::to_string(l)); });
  QObject::connect(j.jobs.get(), &JobController::rowChanged, [&](int r) { seen.push_back("~" + std::to_string(r)); });
  QObject::connect(j.jobs.get(), &JobController::rowRemoved, [&](int r) { seen.push_back("-" + std::to_string(r)); });
  const std::int32_t a = j.jobs->addDeleteDirJob("/d", 0, true, 4);
  const std::int32_t b = j.jobs->addTransferJob("/t", 5, true);
  j.jobs->registerTransferConflictBatch({b});
  // Without a state the row counts as cancelled by the user: error, with "cancel" as its text.
  // File number 2 is counted from 0, hence 3 of 4 in the status.
  j.jobs->updateJobStatus(a, 2);
  EXPECT_EQ(j.row(0).state, JobState::error);
  EXPECT_EQ(j.row(0).err, "cancel");
  EXPECT_EQ(j.row(0).fileNum, 2);
  EXPECT_EQ(j.row(0).getStatus(kSame), "Error 3/4 files");
  // No file number is passed, and the finished text shows the full count instead of the current
  // position.
  j.jobs->updateJobStatus(a, std::nullopt, JobState::done);
  EXPECT_EQ(j.row(0).getStatus(kSame), "Finished 4/4 files");
  // These take row indexes, not job ids. Index 1 is the transfer with id 2; index 5 is past the
  // end and must be ignored without a signal.
  j.jobs->removeAt(1);
  j.jobs->removeAt(5);
  // The row is already gone, yet the core must still be told and the batch mapping dropped; no row
  // signal follows.
  ASSERT_TRUE(j.wait(j.jobs->cancelJob(b)));
  EXPECT_FALSE(j.jobs->hasTransferConflictJob(b));
  EXPECT_EQ(j.calls({"sessionCancelJob"}), std::vector<std::string>{"sessionCancelJob(2)"});
  EXPECT_EQ(seen, (std::vector<std::string>{"+00", "+11", "~0", "~0", "-1"}));
}

// The job is built directly, without a controller, because the texts depend on the row's own
// fields alone.
struct StatusRow {
  const char* what;
  JobProgress job;
  std::string status, percent;
};

// A reported file number is shown plus one and held to the count: 8 of 2 gives 9, shown as 2/2. An
// unreported one is shown as it is, so a paused row at 2 reads 2/5. The percentage comes from the
// sizes alone: 9000 of 4000 is held at 100%, a total of 0 gives 0%, and a finished row without a
// finished size also says 0%.
TEST(JobStatus, TheRowTextsAndTheirClamps) {
  // Uses the same formatter as the rows, so a change in how sizes are written does not break these
  // cases.
  const auto size = [](double b) { return ui_core::readable_file_size(b).toStdString(); };
  const std::vector<StatusRow> rows = {
      {"running, first file reported",
       {.type = JobType::transfer, .state = JobState::inProgress, .fileNumReported = true, .finishedSize = 1000,
        .totalSize = 4000, .fileCount = 3},
       "1/3 files, " + size(1000) + " / " + size(4000), "25%"},
      {"finished",
       {.type = JobType::transfer, .state = JobState::done, .fileNumReported = true, .totalSize = 4000, .fileCount = 3},
       "Finished, 3/3 files, " + size(4000), "0%"},
      {"no size", {.type = JobType::transfer, .state = JobState::none, .fileCount = 1}, "0/1 files", "0%"},
      {"paused", {.type = JobType::transfer, .state = JobState::paused, .fileNum = 2, .totalSize = 10, .fileCount = 5},
       "2/5 files, " + size(10), "0%"},
      {"a reported number beyond the count",
       {.type = JobType::transfer, .state = JobState::error, .fileNumReported = true, .fileNum = 8, .fileCount = 2},
       "Error, 2/2 files", "0%"},
      {"more finished than the total",
       {.type = JobType::transfer, .state = JobState::inProgress, .finishedSize = 9000, .totalSize = 4000, .fileCount = 1},
       "0/1 files, " + size(9000) + " / " + size(4000), "100%"},
      {"cancelled", {.type = JobType::transfer, .state = JobState::done, .fileCount = 1, .err = "cancel"}, "Cancel, 1/1 files",
       "0%"},
      {"skipped", {.type = JobType::transfer, .state = JobState::done, .fileCount = 1, .err = "skipped"},
       "Skipped, 1/1 files", "0%"},
      {"file removal cancelled", {.type = JobType::deleteFile, .state = JobState::error, .err = "cancel"}, "Cancel", "0%"},
      {"file removal waiting", {.type = JobType::deleteFile, .state = JobState::none}, "Waiting", "0%"},
      {"directory removal running",
       {.type = JobType::deleteDir, .state = JobState::inProgress, .fileNumReported = true, .fileNum = 1, .totalSize = 10,
        .fileCount = 4},
       "2/4 files, " + size(10), "0%"},
  };
  for (const StatusRow& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.job.getStatus(kSame).toStdString(), r.status);
    EXPECT_EQ(r.job.percentText().toStdString(), r.percent);
    EXPECT_GE(r.job.progress(), 0.0);
    EXPECT_LE(r.job.progress(), 1.0);
  }
  // -50 of 100 would be -50%; the lower clamp gives 0.
  JobProgress backwards{.finishedSize = -50, .totalSize = 100};
  EXPECT_EQ(backwards.percentText(), "0%");
}

// The id is read leniently, as a number or as digits in text, and anything else becomes 0. The
// other fields tested with a wrong type make the whole record fail, so a caller gets either a full
// record or none.
TEST(FileLogRecords, DefaultsForMissingKeysAndFailuresForWrongTypes) {
  const auto ok = TransferJobData::fromJson(obj(
      R"({"connId":3,"id":"5","dataSource":"/a","isRemote":true,"totalSize":10,"finishedSize":4,"transferred":4,"done":false,"cancel":true,"error":"x"})"));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->connId, 3);
  EXPECT_EQ(ok->id, 5);
  EXPECT_EQ(ok->dataSource, "/a");
  EXPECT_TRUE(ok->isRemote);
  EXPECT_EQ(ok->totalSize, 10);
  EXPECT_EQ(ok->finishedSize, 4);
  EXPECT_TRUE(ok->cancel);
  EXPECT_EQ(ok->error, "x");
  const auto empty = TransferJobData::fromJson(QJsonObject{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->id, 0);
  EXPECT_EQ(empty->dataSource, "");
  EXPECT_FALSE(empty->done);
  struct IdRow {
    const char* json;
    std::int64_t id;
  };
  // A null total size is accepted as well: null counts like a missing key, not like a wrong type.
  for (const IdRow& r : {IdRow{R"({"id":7})", 7}, IdRow{R"({"id":"12abc"})", 0}, IdRow{R"({"id":true})", 0},
                         IdRow{R"({"id":null,"totalSize":null})", 0}, IdRow{R"({"id":[1]})", 0}}) {
    const auto d = TransferJobData::fromJson(obj(r.json));
    ASSERT_TRUE(d.has_value()) << r.json;
    EXPECT_EQ(d->id, r.id) << r.json;
  }
  // Whole-number fields refuse 1.5 and 1e300 instead of cutting them, unlike the folder size in
  // the job table, where 10.9 becomes 10.
  for (const char* bad : {R"({"connId":"3"})", R"({"totalSize":1.5})", R"({"done":"true"})", R"({"dataSource":1})",
                          R"({"transferred":1e300})"})
    EXPECT_FALSE(TransferJobData::fromJson(obj(bad)).has_value()) << bad;
  const auto rename = FileRenamenLog::fromJson(obj(R"({"connId":2,"path":"/a","newName":"b"})"));
  ASSERT_TRUE(rename.has_value());
  EXPECT_EQ(rename->path, "/a");
  EXPECT_EQ(rename->newName, "b");
  EXPECT_TRUE(FileRenamenLog::fromJson(QJsonObject{}).has_value());
  EXPECT_FALSE(FileRenamenLog::fromJson(obj(R"({"newName":false})")).has_value());
}

}  // namespace
}  // namespace ui_models

// The overwrite questions of a session on the recording core: one question at a time, the
// answer carried through a batch or remembered for it, Skip-all and Cancel of a batch,
// questions that outlive their batch, and the events dropped on the way in.
#include <gtest/gtest.h>

#include <deque>

#include "files/file_jobs_testing.hpp"

namespace ui_models {
namespace {

using namespace jobs_testing;

struct Questions : Jobs {
  std::unique_ptr<FileDialogEventLoop> loop;
  std::vector<FileConfirmQuestion> asked;
  // The dialog's answers, in order; an empty queue leaves the question open in `open`.
  std::deque<FileConfirmAnswer> answers;
  std::shared_ptr<QPromise<FileConfirmAnswer>> open;

  Questions() {
    loop = std::make_unique<FileDialogEventLoop>(*jobs, clock);
    loop->showFileConfirmDialog = [this](const FileConfirmQuestion& q) {
      asked.push_back(q);
      if (!answers.empty()) {
        FileConfirmAnswer a = answers.front();
        answers.pop_front();
        return QtFuture::makeReadyFuture(a);
      }
      open = std::make_shared<QPromise<FileConfirmAnswer>>();
      open->start();
      return open->future();
    };
    loop->on_ready();
  }
  ~Questions() { loop.reset(); }
  std::vector<std::int32_t> send(int files) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < files; ++i) ids.push_back(jobs->addTransferJob(QStringLiteral("/l/f%1").arg(i), 10, false));
    jobs->registerTransferConflictBatch(ids);
    return ids;
  }
  void conflict(std::int32_t id, const char* fileNum = "0", const char* identical = "false") {
    loop->postOverrideFileConfirm(QJsonObject{{"name", "override_file_confirm"},
                                              {"id", QString::number(id)},
                                              {"file_num", fileNum},
                                              {"read_path", QStringLiteral("/r/f%1").arg(id)},
                                              {"is_identical", identical},
                                              {"is_upload", "true"}});
  }
  // One run of the loop, until it waits for the next events again.
  bool run() {
    clock.advance(FileDialogEventLoop::kDrainMs);
    return process_until([&] { return loop->queued() == 0 && loop->timer_running(); }, std::chrono::seconds(5));
  }
  std::vector<std::string> answered() const { return calls({"sessionSetConfirmOverrideFile"}); }
};

const FileConfirmAnswer kSkipAll{std::nullopt, true};

TEST(OverwriteQuestions, SkipForAllAnswersTheRestOfTheBatchWithoutAsking) {
  Questions q;
  const auto ids = q.send(3);
  for (std::int32_t id : ids) q.conflict(id, "0", id == 1 ? "true" : "false");
  q.answers = {kSkipAll};
  ASSERT_TRUE(q.run());
  ASSERT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.asked[0].title, "Overwrite");
  EXPECT_EQ(q.asked[0].content, "/r/f1");
  EXPECT_TRUE(q.asked[0].showCheckbox);
  EXPECT_TRUE(q.asked[0].isIdentical);
  EXPECT_EQ(q.answered(), (std::vector<std::string>{"sessionSetConfirmOverrideFile(1,0,false,true,true)",
                                                    "sessionSetConfirmOverrideFile(2,0,false,true,true)",
                                                    "sessionSetConfirmOverrideFile(3,0,false,true,true)"}));
  EXPECT_TRUE(q.logged("FileDialogEventLoop: consuming<jobId: 2 batchId: 1 overrideConfirm: null, skip: true>"));
  // Between runs the loop forgets its carried answer.
  EXPECT_EQ(q.loop->batchId(), std::nullopt);
  EXPECT_FALSE(q.loop->skip());

  // A later, separate send is asked again; its box left unticked.
  const auto later = q.send(1);
  q.conflict(later[0]);
  q.answers = {FileConfirmAnswer{true, false}};
  ASSERT_TRUE(q.run());
  EXPECT_EQ(q.asked.size(), 2u);
  EXPECT_EQ(q.answered().back(), "sessionSetConfirmOverrideFile(4,0,true,false,true)");

  // The first batch's skip is still remembered in a later run: answered without asking,
  // with the box of the last dialog.
  q.conflict(ids[1], "5");
  ASSERT_TRUE(q.run());
  EXPECT_EQ(q.asked.size(), 2u);
  EXPECT_EQ(q.answered().back(), "sessionSetConfirmOverrideFile(2,5,false,false,true)");
}

TEST(OverwriteQuestions, OverwriteForAllIsRememberedUntilTheBatchEnds) {
  Questions q;
  const auto ids = q.send(2);
  q.conflict(ids[0]);
  q.answers = {FileConfirmAnswer{true, true}};
  ASSERT_TRUE(q.run());
  q.conflict(ids[1], "3");
  ASSERT_TRUE(q.run());
  EXPECT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.answered(), (std::vector<std::string>{"sessionSetConfirmOverrideFile(1,0,true,true,true)",
                                                    "sessionSetConfirmOverrideFile(2,3,true,true,true)"}));
  // Both jobs end: the answer goes with the batch.
  for (std::int32_t id : ids)
    ASSERT_TRUE(q.wait(q.jobs->jobDone(QJsonObject{{"id", QString::number(id)}, {"file_num", "0"}, {"speed", "1"}})));
  EXPECT_EQ(q.jobs->rememberedConflictBatch(), std::nullopt);
}

TEST(OverwriteQuestions, CancelOnTheFirstQuestionCancelsTheWholeBatch) {
  Questions q;
  const auto ids = q.send(3);
  const auto other = q.send(1);
  for (std::int32_t id : ids) q.conflict(id);
  q.answers = {FileConfirmAnswer{false, false}};
  ASSERT_TRUE(q.run());
  ASSERT_TRUE(process_until([&] { return q.calls({"sessionCancelJob"}).size() == 3; }, std::chrono::seconds(5)));
  EXPECT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.calls({"sessionCancelJob"}),
            (std::vector<std::string>{"sessionCancelJob(1)", "sessionCancelJob(2)", "sessionCancelJob(3)"}));
  EXPECT_TRUE(q.answered().empty());
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(q.row(row).state, JobState::done);
    EXPECT_EQ(q.row(row).err, "cancel");
  }
  EXPECT_EQ(q.row(3).state, JobState::inProgress);
  EXPECT_TRUE(q.jobs->hasTransferConflictJob(other[0]));
  // The questions queued for the other two were dropped unasked.
  EXPECT_TRUE(q.logged("Ignore override confirm for inactive job: "));
  // A question that comes after the cancel does not even join the queue.
  q.conflict(ids[2]);
  EXPECT_EQ(q.loop->queued(), 0u);
  EXPECT_TRUE(q.logged("Ignore stale override confirm event: "));
  // The core's error for a job cancelled with its batch is not shown.
  q.jobs->jobError(QJsonObject{{"id", "2"}, {"err", "cancelled"}, {"file_num", "0"}});
  EXPECT_EQ(q.row(1).err, "cancel");
}

TEST(OverwriteQuestions, OneQuestionAtATimeAndNoAnswerForABatchCancelledMeanwhile) {
  Questions q;
  const auto ids = q.send(2);
  q.conflict(ids[0]);
  q.conflict(ids[1]);
  q.clock.advance(FileDialogEventLoop::kDrainMs);
  ASSERT_TRUE(process_until([&] { return q.open != nullptr; }, std::chrono::seconds(5)));
  // The second waits while the first is open.
  q.clock.advance(1000);
  EXPECT_EQ(q.asked.size(), 1u);
  ASSERT_TRUE(q.wait(q.jobs->cancelTransferConflictBatch(ids[1])));
  q.open->addResult(FileConfirmAnswer{true, true});
  q.open->finish();
  ASSERT_TRUE(process_until([&] { return q.loop->queued() == 0 && q.loop->timer_running(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(q.logged("Ignore override confirm result for inactive job: "));
  EXPECT_TRUE(q.answered().empty());
  EXPECT_EQ(q.asked.size(), 1u);
  EXPECT_EQ(q.jobs->rememberedConflictBatch(), std::nullopt);
}

TEST(OverwriteQuestions, BadQuestionsAreDroppedAndNobodyToAskMeansSkip) {
  Questions q;
  const auto ids = q.send(1);
  for (const char* id : {"abc", "", "7", "1e3"})
    q.loop->postOverrideFileConfirm(QJsonObject{{"id", id}, {"file_num", "0"}, {"read_path", "/r"}});
  q.loop->postOverrideFileConfirm(QJsonObject{{"file_num", "0"}});
  EXPECT_EQ(q.loop->queued(), 0u);

  // A file number that is no number gets no answer: it could name another file.
  q.conflict(ids[0], "12abc");
  ASSERT_TRUE(q.run());
  EXPECT_TRUE(q.logged("Ignore override confirm without a file number: "));
  EXPECT_TRUE(q.answered().empty());
  EXPECT_TRUE(q.asked.empty());

  // The session's dialogs gone: skipped, nothing remembered.
  q.haveDialogs = false;
  q.conflict(ids[0], "1");
  ASSERT_TRUE(q.run());
  EXPECT_TRUE(q.asked.empty());
  EXPECT_EQ(q.answered().back(), "sessionSetConfirmOverrideFile(1,1,false,false,true)");

  // A dialog taken away unanswered skips too.
  q.haveDialogs = true;
  q.conflict(ids[0], "2");
  q.clock.advance(FileDialogEventLoop::kDrainMs);
  ASSERT_TRUE(process_until([&] { return q.open != nullptr; }, std::chrono::seconds(5)));
  q.open.reset();
  ASSERT_TRUE(process_until([&] { return q.answered().size() == 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(q.answered().back(), "sessionSetConfirmOverrideFile(1,2,false,false,true)");
  // A negative file number is the first file.
  q.answers = {FileConfirmAnswer{true, false}};
  q.conflict(ids[0], "-1");
  ASSERT_TRUE(q.run());
  EXPECT_EQ(q.answered().back(), "sessionSetConfirmOverrideFile(1,0,true,false,true)");
}

TEST(OverwriteQuestions, AClosedLoopAnswersNothingLate) {
  Questions q;
  const auto ids = q.send(1);
  q.conflict(ids[0]);
  q.clock.advance(FileDialogEventLoop::kDrainMs);
  ASSERT_TRUE(process_until([&] { return q.open != nullptr; }, std::chrono::seconds(5)));
  q.loop.reset();
  q.open->addResult(FileConfirmAnswer{true, true});
  q.open->finish();
  QCoreApplication::processEvents();
  EXPECT_TRUE(q.answered().empty());
}

}  // namespace
}  // namespace ui_models

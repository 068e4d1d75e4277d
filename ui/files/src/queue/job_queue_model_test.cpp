// The queue's rows over a session's job table (recording core): inserts, changes and
// removals row by row, the badges, the bar and progress line of a running transfer only,
// Resume and Delete through the core.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "recording_core.hpp"
#include "ui_files/job_queue_model.hpp"
#include "ui_core/theme.hpp"
#include "ui_core/vqk.hpp"
#include "window_fixture.hpp"

namespace ui_files {
namespace {

using ui_models::JobProgress;
using ui_models::JobState;

struct Queue {
  ui_core::testing::RecordingCore core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QUuid session = QUuid::createUuid();
  std::unique_ptr<ui_models::JobController> jobs;
  std::unique_ptr<JobQueueModel> model;
  Queue() {
    t = std::make_unique<ui_core::testing::TestWindow>("file transfer", 3);
    jobs = std::make_unique<ui_models::JobController>(
        *t->w, *t->w->ffi().impl(), [this] { return session; },
        [this]() -> ui_core::OverlayDialogManager* { return &t->w->dialogs(); });
    model = std::make_unique<JobQueueModel>(*jobs);
  }
  ~Queue() {
    model.reset();
    jobs.reset();
    t.reset();
  }
  QVariant at(int row, JobQueueModel::Role role) const { return model->data(model->index(row), role); }
};

TEST(JobQueueModel, FollowsTheTableRowByRow) {
  Queue q;
  QSignalSpy inserted(q.model.get(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(q.model.get(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(q.model.get(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(q.model.get(), &QAbstractItemModel::modelReset);
  EXPECT_EQ(q.model->count(), 0);
  const auto up = q.jobs->addTransferJob("/home/me/a.txt", 2000, false);
  const auto down = q.jobs->addTransferJob("/srv/b.iso", 0, true);
  q.jobs->addDeleteFileJob("/srv/old.log", 10, true);
  EXPECT_EQ(inserted.size(), 3);
  EXPECT_EQ(q.model->count(), 3);
  ASSERT_TRUE(q.jobs->updateJob(up, [](JobProgress& j) {
    j.finishedSize = 500;
    j.fileNumReported = true;
    j.speed = 1.5 * 1024 * 1024;
  }));
  q.jobs->removeAt(1);
  EXPECT_EQ(removed.size(), 1);
  EXPECT_EQ(q.model->count(), 2);
  EXPECT_EQ(reset.size(), 0);
  // Upload: a right arrow in blue, running: the bar at a quarter and the speed.
  EXPECT_EQ(q.at(0, JobQueueModel::BadgeRole).toString(), "ft-arrow-right");
  EXPECT_EQ(q.at(0, JobQueueModel::BadgeColorRole).value<QColor>().rgba(), ui_core::kVqkBlue);
  EXPECT_TRUE(q.at(0, JobQueueModel::ActiveRole).toBool());
  EXPECT_DOUBLE_EQ(q.at(0, JobQueueModel::ProgressRole).toDouble(), 0.25);
  EXPECT_EQ(q.at(0, JobQueueModel::SpeedLineRole).toString(), QString("25%  \u00B7  1.50 MB/s"));
  // A deletion: a red trash, never a bar.
  EXPECT_EQ(q.at(1, JobQueueModel::BadgeRole).toString(), "ft-trash");
  EXPECT_EQ(q.at(1, JobQueueModel::BadgeColorRole).value<QColor>().rgba(), ui_core::VqkFt::kDeleteBadge);
  EXPECT_FALSE(q.at(1, JobQueueModel::ActiveRole).toBool());
  EXPECT_FALSE(q.at(5, JobQueueModel::NameRole).isValid());
  (void)down;
  q.jobs->refresh();
  EXPECT_EQ(reset.size(), 1);
  EXPECT_EQ(q.model->count(), 2);
}

TEST(JobQueueModel, ProgressLinesBeforeAndAfterTheCoreReports) {
  struct Case {
    std::int64_t finished, total;
    bool reported;
    double speed;
    const char* line;
  } cases[] = {{0, 0, false, 0, "0%"},
               {0, 0, true, 0, "0%  \u00B7  0.00 B/s"},
               {420, 1000, false, 9e9, "42%"},
               {420, 1000, true, 1.5 * 1024 * 1024, "42%  \u00B7  1.50 MB/s"}};
  for (const Case& c : cases) {
    JobProgress j;
    j.finishedSize = c.finished;
    j.totalSize = c.total;
    j.fileNumReported = c.reported;
    j.speed = c.speed;
    EXPECT_EQ(job_speed_line(j), QString::fromUtf8(c.line)) << c.line;
  }
}

TEST(JobQueueModel, ResumeAsksTheCoreAndDeleteRemovesTheRowThenCancels) {
  Queue q;
  const auto a = q.jobs->addTransferJob("/a", 10, false);
  const auto b = q.jobs->addTransferJob("/b", 10, false);
  q.jobs->updateJob(b, [](JobProgress& j) { j.state = JobState::paused; });
  EXPECT_FALSE(q.at(0, JobQueueModel::PausedRole).toBool());
  EXPECT_TRUE(q.at(1, JobQueueModel::PausedRole).toBool());
  q.model->resume(1);
  EXPECT_FALSE(q.core.calls_of("sessionResumeJob").empty());
  q.model->remove(0);
  ASSERT_EQ(q.model->count(), 1);
  EXPECT_EQ(q.at(0, JobQueueModel::NameRole).toString(), "/b");
  const auto cancels = q.core.calls_of("sessionCancelJob");
  ASSERT_EQ(cancels.size(), 1u);
  bool named_a = false;
  for (const auto& arg : cancels[0].args)
    if (const auto* i = std::get_if<std::int64_t>(&arg); i && *i == a) named_a = true;
  EXPECT_TRUE(named_a);
  q.model->remove(7);  // out of range: nothing
  EXPECT_EQ(q.model->count(), 1);
}

}  // namespace
}  // namespace ui_files

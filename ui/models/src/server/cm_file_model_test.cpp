// The incoming file log on a fake clock: rows of transfers, removals, new folders and
// renames, the unread counter they raise, speed samples and the shown log.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include "recording_core.hpp"
#include "ui_models/cm_file_model.hpp"
#include "ui_models/server_model.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using ui_core::testing::process_until;

std::string client(int id, const char* peer) {
  return R"({"id":)" + std::to_string(id) +
         R"(,"authorized":true,"is_file_transfer":true,"is_view_camera":false,"port_forward":"","name":"n",)"
         R"("peer_id":")" + peer +
         R"(","keyboard":true,"clipboard":true,"audio":true,"file":true,"restart":true,"recording":true,)"
         R"("block_input":false,"disconnected":false,"from_switch":false,"in_voice_call":false,)"
         R"("incoming_voice_call":false})";
}

QJsonObject event_of(const char* key, const std::string& json) {
  return {{"name", "cm_file_transfer_log"}, {key, QString::fromStdString(json)}};
}

struct CmFileModelTest : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  ServerModel* server = nullptr;
  CmFileModel* files = nullptr;
  bool sidePage = false;

  CmFileModelTest() {
    t = std::make_unique<ui_core::testing::TestWindow>("cm", 0, &clock);
    files = &CmFileModel::of(*t->w);
    server = &t->w->globalFFI()->model<ServerModel>(*t->w);
    files->sidePageShown = [this] { return sidePage; };
    for (int id : {3, 4})
      server->addConnection(QJsonObject{{"client", QString::fromStdString(client(id, id == 3 ? "p" : "q"))}});
    files->updateCurrentClientId(3);
    files->updateCurrentClientId(4);
    clock.advance(0);
  }
  Client& c(int id) { return *server->clients().find(id); }
  const std::vector<CmFileLog>& rows(int id) { return files->jobTable(id)->rows(); }
  static std::string job(int conn, const std::string& rest) {
    return R"({"connId":)" + std::to_string(conn) + (rest.empty() ? "" : "," + rest) + "}";
  }
};

TEST_F(CmFileModelTest, TransferRowsFollowTheirJobs) {
  struct Step {
    std::string json;
    JobState state;
    std::int64_t finished;
    const char* error;
    const char* status;
  };
  const std::string base = R"("id":7,"dataSource":"/a/<b>x</b>","isRemote":true,"totalSize":100,)";
  const Step steps[] = {
      {job(3, base + R"("finishedSize":0)"), JobState::none, 0, "", "Waiting"},
      {job(3, base + R"("finishedSize":40)"), JobState::inProgress, 40, "", "Transfer file"},
      {job(3, base + R"("finishedSize":400)"), JobState::done, 100, "", "Finished"},
      {job(3, base + R"("finishedSize":10,"error":"disk full")"), JobState::error, 10, "disk full", "Error"},
      {job(3, base + R"("finishedSize":10,"cancel":true)"), JobState::done, 10, "skipped", "Skipped"},
      {job(3, base + R"("finishedSize":10,"error":"skipped")"), JobState::done, 10, "skipped", "Skipped"},
      {job(3, base + R"("finishedSize":0,"done":true)"), JobState::done, 0, "skipped", "Skipped"},
  };
  const Translate tr = [](const QString& s) { return s; };
  for (const Step& s : steps) {
    files->onFileTransferLog(event_of("transfer", s.json));
    ASSERT_EQ(rows(3).size(), 1u) << s.json;
    const CmFileLog& r = rows(3)[0];
    EXPECT_EQ(r.state, s.state) << s.json;
    EXPECT_EQ(r.finishedSize, s.finished) << s.json;
    EXPECT_EQ(r.errorText, s.error) << s.json;
    EXPECT_EQ(r.display(tr), s.status) << s.json;
    EXPECT_EQ(r.action, CmFileAction::remoteToLocal);
    EXPECT_EQ(r.name, "/a/<b>x</b>");
  }
  EXPECT_EQ(c(3).unreadChatMessageCount(), 1);
}

TEST_F(CmFileModelTest, AnArrayGivesOneRowPerJobAndABadOneStopsTheRest) {
  QSignalSpy shown(&files->currentJobTable(), &CmFileLogTable::changed);
  files->onFileTransferLog(event_of("transfer", "[" + job(3, R"("id":1)") + "," + job(3, R"("id":"17")") + "]"));
  ASSERT_EQ(rows(3).size(), 2u);
  EXPECT_EQ(rows(3)[1].id, 17);
  EXPECT_EQ(rows(3)[0].action, CmFileAction::localToRemote);
  EXPECT_EQ(c(3).unreadChatMessageCount(), 2);
  const int notified = shown.size();
  EXPECT_GT(notified, 0);
  files->onFileTransferLog(event_of("transfer", "[" + job(3, R"("id":2)") + "," + job(3, R"("totalSize":1.5)") + "," +
                                               job(3, R"("id":3)") + "]"));
  EXPECT_EQ(rows(3).size(), 3u);
  // Events that do not decode, for a connection without a log, or of another key type.
  for (const QJsonObject& bad : {event_of("transfer", "{"), event_of("transfer", job(9, R"("id":5)")), event_of("transfer", "5"),
                                 QJsonObject{{"transfer", 5}}, event_of("remove", R"({"connId":3,"path":1})"),
                                 event_of("create_dir", R"({"connId":3,"id":1.5})"), event_of("rename", R"({"connId":"3"})"),
                                 QJsonObject{{"name", "cm_file_transfer_log"}}})
    files->onFileTransferLog(bad);
  EXPECT_EQ(rows(3).size(), 3u);
  EXPECT_EQ(files->jobTable(9), nullptr);
}

TEST_F(CmFileModelTest, SpeedIsSampledAtMostOncePerSecond) {
  auto at = [&](std::int64_t transferred) {
    files->onFileTransferLog(
        event_of("transfer", job(3, R"("id":1,"totalSize":1000,"finishedSize":1,"transferred":)" + std::to_string(transferred))));
    return rows(3)[0].speed;
  };
  EXPECT_EQ(at(100), 0) << "the first event never samples";
  clock.advance(999);
  EXPECT_EQ(at(200), 0);
  clock.advance(1);
  EXPECT_EQ(at(300), 300) << "the first sample is all so far";
  clock.advance(500);
  EXPECT_EQ(at(400), 300);
  clock.advance(700);
  EXPECT_EQ(at(1000), 700);
  clock.advance(1000);
  EXPECT_EQ(at(10), 0) << "a count that went back is no negative speed";
}

TEST_F(CmFileModelTest, RenamesFoldersAndRowsMatchedById) {
  files->onFileTransferLog(event_of("rename", R"({"connId":3,"path":"a.txt","newName":"b.txt"})"));
  files->onFileTransferLog(event_of("create_dir", R"({"connId":3,"id":9,"path":"/new"})"));
  ASSERT_EQ(rows(3).size(), 2u);
  EXPECT_EQ(rows(3)[0].name, "a.txt -> b.txt");
  EXPECT_EQ(rows(3)[0].action, CmFileAction::rename);
  EXPECT_EQ(rows(3)[0].id, 0);
  EXPECT_EQ(rows(3)[1].action, CmFileAction::createDir);
  EXPECT_EQ(rows(3)[1].state, JobState::done);
  // A transfer without an id takes over the rename's row.
  files->onFileTransferLog(event_of("transfer", job(3, R"("dataSource":"/f","totalSize":5,"finishedSize":5)")));
  ASSERT_EQ(rows(3).size(), 2u);
  EXPECT_EQ(rows(3)[0].action, CmFileAction::localToRemote);
  EXPECT_EQ(rows(3)[0].name, "/f");
  EXPECT_EQ(c(3).unreadChatMessageCount(), 2);
}

TEST_F(CmFileModelTest, ARemovedDirectoryFoldsItsChildRemovals) {
  auto remove = [&](const char* path, bool dir) {
    QJsonObject o{{"connId", 4}, {"id", 1}, {"path", path}, {"dir", dir}};
    files->onFileTransferLog(event_of("remove", QJsonDocument(o).toJson().toStdString()));
  };
  remove("/d/x", false);
  remove("/dx", false);
  remove("/d\\y", false);
  EXPECT_EQ(c(4).unreadChatMessageCount(), 3);
  remove("/d", true);
  ASSERT_EQ(rows(4).size(), 2u);
  EXPECT_EQ(rows(4)[0].name, "/dx");
  EXPECT_EQ(rows(4)[1].name, "/d");
  EXPECT_EQ(c(4).unreadChatMessageCount(), 2);
  // A connection whose client is gone still gets its row.
  server->onClientRemove(QJsonObject{{"id", "4"}, {"close", "true"}});
  remove("/e", false);
  EXPECT_EQ(rows(4).size(), 3u);
}

TEST_F(CmFileModelTest, TheOpenSidePageOfThatConnectionCountsNothing) {
  sidePage = true;
  server->jumpTo(3);
  files->onFileTransferLog(event_of("create_dir", R"({"connId":3,"id":1,"path":"/a"})"));
  files->onFileTransferLog(event_of("create_dir", R"({"connId":4,"id":1,"path":"/a"})"));
  files->onFileTransferLog(event_of("remove", R"({"connId":3,"id":2,"path":"/a"})"));
  EXPECT_EQ(c(3).unreadChatMessageCount(), 0);
  EXPECT_EQ(c(4).unreadChatMessageCount(), 1);
  sidePage = false;
  files->onFileTransferLog(event_of("create_dir", R"({"connId":3,"id":1,"path":"/a"})"));
  EXPECT_EQ(c(3).unreadChatMessageCount(), 1);
}

TEST_F(CmFileModelTest, TheShownLogFollowsTheSelectionATurnLater) {
  QSignalSpy switched(files, &CmFileModel::currentJobTableChanged);
  files->updateCurrentClientId(3);
  clock.advance(0);
  EXPECT_EQ(&files->currentJobTable(), files->jobTable(3));
  files->onFileTransferLog(event_of("create_dir", R"({"connId":3,"id":1,"path":"/a"})"));
  EXPECT_EQ(files->currentJobTable().length(), 1);
  files->updateCurrentClientId(11);
  EXPECT_EQ(&files->currentJobTable(), files->jobTable(3));
  clock.advance(0);
  EXPECT_EQ(&files->currentJobTable(), files->jobTable(11));
  EXPECT_EQ(files->currentJobTable().length(), 0);
  EXPECT_EQ(switched.size(), 2);
}

TEST_F(CmFileModelTest, AFloodKeepsTheNewestRows) {
  for (int i = 1; i <= CmFileLogTable::kMaxRows + 1; ++i)
    files->onFileTransferLog(event_of("create_dir", R"({"connId":3,"id":)" + std::to_string(i) + R"(,"path":"/a"})"));
  ASSERT_EQ(rows(3).size(), static_cast<std::size_t>(CmFileLogTable::kMaxRows));
  EXPECT_EQ(rows(3).front().id, 2);
  EXPECT_EQ(rows(3).back().id, CmFileLogTable::kMaxRows + 1);
}

}  // namespace
}  // namespace ui_models

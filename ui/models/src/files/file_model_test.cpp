// The file model of a session over the recording core on a fake clock: which pending read
// an answer completes, time-outs and session changes, the ready and close sequences, the
// deletion questions with their counters and box, and the sends with their refusals.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "files/files_testing.hpp"
#include "log_testing.hpp"
#include "session/session_testing.hpp"
#include "ui_core/book_dialogs.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"

namespace ui_models {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

// Local listings, peer options and local empty directories by path or name.
struct FilesCore : session_testing::LendingCore {
  std::map<std::string, std::string> localDirs, peerOptions, localEmptyDirs;
  void on_async(std::int64_t port, core_abi::Call call) override {
    const std::string m(call.spec().method);
    const std::map<std::string, std::string>* table = m == "sessionReadLocalDirSync"                  ? &localDirs
                                                      : m == "sessionGetPeerOption"                     ? &peerOptions
                                                      : m == "sessionReadLocalEmptyDirsRecursiveSync" ? &localEmptyDirs
                                                                                                        : nullptr;
    if (!table) return LendingCore::on_async(port, std::move(call));
    const std::string key = call.text(m == "sessionGetPeerOption" ? "name" : "path");
    seen.push_back({call.window, m, call.args});
    auto it = table->find(key);
    if (it != table->end())
      core_abi::post_ok(port, Value{it->second});
    else if (table == &peerOptions)
      core_abi::post_ok(port, Value{std::string()});
    else
      core_abi::post_error(port, "test", "no such directory");
  }
};

using files_testing::entry;
using files_testing::listing;

QJsonObject fileDir(const std::string& value, const char* isLocal = "false") {
  return {{"name", "file_dir"}, {"value", QString::fromStdString(value)}, {"is_local", isLocal}};
}

template <class T>
std::string error_of(QFuture<T> f) {
  if (!f.isFinished()) return "pending";
  try {
    f.waitForFinished();
    if constexpr (!std::is_void_v<T>) (void)f.result();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

struct Files {
  FilesCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::shared_ptr<FFI> ffi;
  log_testing::Logged logged;

  explicit Files(bool shown = false) {
    t = std::make_unique<ui_core::testing::TestWindow>("remote", 3, &clock);
    if (shown) {
      EXPECT_TRUE(t->show());
    }
    ffi = std::make_shared<FFI>(*t->w);
    ffi->start(StartArgs{.id = "peer", .isFileTransfer = true});
  }
  ~Files() {
    ffi.reset();
    t.reset();
  }
  FileModel& m() { return *ffi->fileModel(); }
  FileController& local() { return m().localController(); }
  FileController& remote() { return m().remoteController(); }
  FileFetcher& fetcher() { return m().fileFetcher(); }
  std::size_t count(const char* op) const { return core.calls_of(op).size(); }
  std::vector<std::string> remoteReads() const {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of("sessionReadRemoteDir")) out.push_back(c.text(1));
    return out;
  }
  // Steps the clock and the window's queue until `done` (bounded).
  bool run_until(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      QCoreApplication::processEvents();
      if (done()) return true;
      clock.advance(50);
    }
    return done();
  }
};

TEST(FileModelReads, OpeningAThenBWithAAnsweringLastShowsB) {
  Files s;
  QFuture<bool> a = s.remote().openDirectory("/a"), b = s.remote().openDirectory("/b");
  EXPECT_EQ(s.remoteReads(), (std::vector<std::string>{"/a", "/b"}));
  s.m().receiveFileDir(fileDir(listing("/b", entry("x"))));
  s.m().receiveFileDir(fileDir(listing("/a", entry("y"))));
  ASSERT_TRUE(a.isFinished() && b.isFinished());
  EXPECT_TRUE(a.result());
  EXPECT_TRUE(b.result());
  EXPECT_EQ(s.remote().directory().path, "/b");
  ASSERT_EQ(s.remote().directory().entries.size(), 1u);
  EXPECT_EQ(s.remote().directory().entries[0].path, "/b/x");
  EXPECT_EQ(s.remote().history(), QStringList{""});
}

// A refresh (a transfer that ended, say) while a click's folder is still on its way reads
// that folder again; it does not put the old one back.
TEST(FileModelReads, ARefreshDuringAnOpenKeepsTheOpenedFolder) {
  Files s;
  QFuture<bool> opened = s.remote().openDirectory("/a");
  QFuture<bool> refreshed = s.remote().refresh();
  EXPECT_EQ(s.remoteReads(), (std::vector<std::string>{"/a"})) << "one read for both";
  s.m().receiveFileDir(fileDir(listing("/a", entry("y"))));
  ASSERT_TRUE(opened.isFinished() && refreshed.isFinished());
  EXPECT_TRUE(opened.result());
  EXPECT_EQ(s.remote().directory().path, "/a");
  // Once it is shown, a refresh reads it again.
  (void)s.remote().refresh();
  EXPECT_EQ(s.remoteReads(), (std::vector<std::string>{"/a", "/a"}));
}

TEST(FileModelReads, TheHomeAnswerIsRecognisedByWhatIsPending) {
  struct Case {
    const char* name;
    std::vector<QString> opens;  // "" asks for the home
    const char* answer;
    std::size_t pendingAfter;
    QString directory, home;
  };
  const Case cases[] = {
      {"nothing pending", {}, "/Users/a", 0, "/Users/a", "/Users/a"},
      {"only the home request", {""}, "/Users/a", 0, "/Users/a", "/Users/a"},
      {"home and /tmp pending", {"", "/tmp"}, "/Users/a", 2, "", ""},
      {"home and the answered path pending", {"", "/tmp"}, "/tmp", 1, "/tmp", ""},
  };
  for (const Case& c : cases) {
    Files s;
    for (const QString& p : c.opens) p.isEmpty() ? s.remote().goToHomeDirectory() : (void)s.remote().openDirectory(p);
    s.m().receiveFileDir(fileDir(listing(c.answer, entry("f"))));
    EXPECT_EQ(s.fetcher().pendingRemoteReads(), c.pendingAfter) << c.name;
    EXPECT_EQ(s.remote().directory().path, c.directory) << c.name;
    EXPECT_EQ(s.remote().homePath(), c.home) << c.name;
  }
}

TEST(FileModelReads, AnAnswerAfterThirtySecondsChangesNothing) {
  Files s;
  QFuture<bool> f = s.remote().openDirectory("/a");
  s.clock.advance(kRemoteReadTimeoutMs - 1);
  EXPECT_FALSE(f.isFinished());
  s.clock.advance(1);
  ASSERT_TRUE(f.isFinished());
  EXPECT_FALSE(f.result());
  EXPECT_TRUE(s.logged.sink->contains("Failed to openDirectory /a: Failed to read dir, timeout"));
  s.m().receiveFileDir(fileDir(listing("/a", entry("late"))));
  EXPECT_EQ(s.remote().directory().path, "");
  EXPECT_EQ(s.fetcher().pendingRemoteReads(), 0u);
}

TEST(FileModelReads, OneRequestPerPathAndTheOtherFlagAsksOnceTheFirstLeft) {
  Files s;
  auto f1 = s.fetcher().fetchDirectory("/a", false, false), f2 = s.fetcher().fetchDirectory("/a", false, false);
  auto other = s.fetcher().fetchDirectory("/a", false, true);
  EXPECT_EQ(s.count("sessionReadRemoteDir"), 1u);
  s.m().receiveFileDir(fileDir(listing("/a", entry("x"))));
  EXPECT_EQ(error_of(f1), "");
  EXPECT_EQ(error_of(f2), "");
  EXPECT_EQ(f1.result().entries.size(), 1u);
  EXPECT_FALSE(other.isFinished());
  const auto reads = s.core.calls_of("sessionReadRemoteDir");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(std::get<bool>(reads[1].args.back()), true);
}

TEST(FileModelReads, ASessionChangeFailsEveryPendingReadAndTheWaitingOtherFlag) {
  Files s;
  auto same = s.fetcher().fetchDirectory("/a", false, false);
  auto other = s.fetcher().fetchDirectory("/a", false, true);
  auto home = s.fetcher().fetchDirectory("", false, false);
  s.fetcher().beginRemoteSession();
  for (const std::string& e : {error_of(same), error_of(other), error_of(home)}) EXPECT_EQ(e, kSessionChangedError);
  EXPECT_EQ(s.count("sessionReadRemoteDir"), 2u);
  EXPECT_EQ(s.fetcher().pendingRemoteReads(), 0u);
}

TEST(FileModelReads, AJobErrorWithIdZeroFailsOnlyTheOnePendingRead) {
  struct Case {
    const char* name;
    int pending;
    QJsonObject event;
    std::string want;  // of the first read
  };
  const Case cases[] = {
      {"one pending", 1, {{"id", "0"}, {"err", "denied"}}, "denied"},
      {"one pending, no text", 1, {{"id", 0}}, "Unknown error"},
      {"two pending", 2, {{"id", "0"}, {"err", "denied"}}, "pending"},
      {"an id that is no number", 1, {{"id", "12abc"}, {"err", "denied"}}, "pending"},
      {"an exponent", 1, {{"id", "1e3"}, {"err", "denied"}}, "pending"},
  };
  for (const Case& c : cases) {
    Files s;
    auto first = s.fetcher().fetchDirectory("/a", false, false);
    if (c.pending > 1) (void)s.fetcher().fetchDirectory("/b", false, false);
    s.m().handleJobError(c.event);
    EXPECT_EQ(error_of(first), c.want) << c.name;
  }
}

TEST(FileModelReads, RecursiveAndEmptyDirectoryReadsEndByAnswerErrorOrTimeOut) {
  Files s;
  auto answered = s.fetcher().fetchDirectoryRecursiveToRemove(7, "/r", false);
  EXPECT_EQ(error_of(s.fetcher().fetchDirectoryRecursiveToRemove(7, "/r", false)),
            "Failed to registerRemoveTask, already have same ReadRecursive job");
  s.m().receiveFileDir(fileDir(listing("/r", entry("a") + "," + entry("sub/b", 4, 5), 7)));
  ASSERT_EQ(error_of(answered), "");
  EXPECT_EQ(answered.result().entries.size(), 2u);
  EXPECT_EQ(s.remote().directory().path, "") << "a job's listing never shows";
  EXPECT_EQ(s.remote().homePath(), "");

  auto failed = s.fetcher().fetchDirectoryRecursiveToRemove(8, "/r", false);
  s.m().handleJobError({{"id", "8"}, {"err", "no access"}});
  EXPECT_EQ(error_of(failed), "no access");
  auto late = s.fetcher().fetchDirectoryRecursiveToRemove(9, "/r", false);
  s.clock.advance(kRecursiveReadTimeoutMs);
  EXPECT_EQ(error_of(late), "Failed to read dir, timeout");

  auto empty = s.fetcher().readEmptyDirs("/r", false, false);
  s.m().receiveEmptyDirs({{"value", R"({"path":"/r","empty_dirs":[{"id":0,"path":"/r/e","entries":[]}]})"},
                          {"is_local", "false"}});
  ASSERT_EQ(error_of(empty), "");
  ASSERT_EQ(empty.result().size(), 1u);
  EXPECT_EQ(empty.result()[0].path, "/r/e");
  auto none = s.fetcher().readEmptyDirs("/q", false, false);
  s.clock.advance(kEmptyDirsTimeoutMs);
  EXPECT_EQ(error_of(none), "Failed to read empty dirs, timeout");
}

TEST(FileModelReads, UndecodableAnswersCompleteNothingAndAreLogged) {
  Files s;
  auto f = s.fetcher().fetchDirectory("/a", false, false);
  for (const char* bad : {"{", "[]", R"({"id":"0","path":"/a","entries":[]})", R"({"id":0,"path":"/a","entries":[1]})"})
    s.m().receiveFileDir(fileDir(bad));
  s.m().receiveFileDir({{"value", 5}, {"is_local", "false"}});
  s.m().receiveEmptyDirs({{"value", "{"}, {"is_local", "false"}});
  EXPECT_FALSE(f.isFinished());
  EXPECT_TRUE(s.logged.sink->contains("tryCompleteJob err: "));
  EXPECT_TRUE(s.logged.sink->contains("initDirAndHome err="));
}

TEST(FileModelReady, OpensTheStoredDirectoryAndStoresTheLastOnesOnClose) {
  Files s;
  s.core.answers["mainGetHomeDir"] = Value{std::string("/home/u")};
  s.core.localDirs["/home/u"] = listing("/home/u", entry("f"));
  s.core.peerOptions["remote_dir"] = "/data";
  s.core.peerOptions["remote_show_hidden"] = "Y";
  QFuture<void> ready = s.m().onReady();
  ASSERT_TRUE(s.run_until([&] { return !s.remoteReads().empty(); }));
  EXPECT_EQ(s.local().directory().path, "/home/u");
  EXPECT_EQ(s.local().homePath(), "/home/u");
  EXPECT_EQ(s.remoteReads(), std::vector<std::string>{"/data"});
  EXPECT_TRUE(s.remote().showHidden());
  s.m().receiveFileDir(fileDir(listing("/data", entry("d", 0))));
  EXPECT_EQ(s.remote().directory().path, "/data");
  ASSERT_TRUE(s.run_until([&] { return ready.isFinished(); }));

  QFuture<void> closed = s.m().close();
  ASSERT_TRUE(s.run_until([&] { return closed.isFinished(); }));
  std::vector<std::pair<std::string, std::string>> stored;
  for (const auto& c : s.core.calls_of("sessionPeerOption")) stored.emplace_back(c.text(1), c.text(2));
  EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{
                        {"local_dir", "/home/u"}, {"local_show_hidden", ""}, {"remote_dir", "/data"}, {"remote_show_hidden", "Y"}}));
  EXPECT_EQ(s.remote().directory().path, "");
  EXPECT_FALSE(s.remote().showHidden());
}

TEST(FileModelReady, NoOpenableDirectoryIsTriedOnceMoreAfterASecond) {
  Files s;
  QFuture<void> ready = s.m().onReady();
  ASSERT_TRUE(s.run_until([&] { return s.count("sessionReadLocalDirSync") == 1; }));
  const std::int64_t first = s.clock.steady_ms();
  ASSERT_TRUE(s.run_until([&] { return s.count("sessionReadLocalDirSync") == 2; }));
  EXPECT_GE(s.clock.steady_ms() - first, kReadyRetryMs);
  // The remote side starts after the local side's retry, with the home request.
  ASSERT_TRUE(s.run_until([&] { return !s.remoteReads().empty(); }));
  EXPECT_EQ(s.remoteReads(), std::vector<std::string>{""});
  EXPECT_EQ(s.count("sessionReadLocalDirSync"), 2u);
}

TEST(FileModelReady, ANewReadyCancelsThePreviousOnesWaits) {
  Files s;
  s.core.localDirs[""] = listing("/home/u");
  (void)s.m().onReady();
  QCoreApplication::processEvents();
  (void)s.m().onReady();
  ASSERT_TRUE(s.run_until([&] { return !s.remoteReads().empty(); }));
  s.clock.advance(5000);
  QCoreApplication::processEvents();
  EXPECT_EQ(s.count("sessionReadLocalDirSync"), 1u);
  EXPECT_EQ(s.remoteReads().size(), 1u);
}

TEST(FileModelReady, AWindowsPeerReadsDriveRootsAndListsDrivesAboveThem) {
  Files s;
  s.ffi->ffiModel()->pi.platform = "Windows";
  s.core.localDirs[""] = listing("/home/u");
  (void)s.m().onReady();
  ASSERT_TRUE(s.run_until([&] { return !s.remoteReads().empty(); }));
  s.m().receiveFileDir(fileDir(listing("C:\\\\Users\\\\a")));
  EXPECT_EQ(s.remote().directory().path, "C:\\Users\\a");
  (void)s.remote().openDirectory("/D:");
  s.m().receiveFileDir(fileDir(listing("D:\\\\")));
  s.remote().goToParentDirectory();
  s.m().receiveFileDir(fileDir(listing("/", entry("E:", 3))));
  ASSERT_EQ(s.remote().directory().entries.size(), 1u);
  const QString drive = s.remote().directory().entries[0].path;
  EXPECT_EQ(drive, "/E:");
  (void)s.remote().openDirectory(drive);
  EXPECT_EQ(s.remoteReads(), (std::vector<std::string>{"", "D:\\", "/", "E:\\"}));
}

TEST(FileModelNavigation, BackSkipsTheCurrentPathAndStopsAtAnEmptyOneAndOpensSortAscending) {
  Files s;
  s.core.localDirs["/a"] = listing("/a", entry("b") + "," + entry("A") + "," + entry("d", 0));
  s.core.localDirs["/b"] = listing("/b", entry("y") + "," + entry("X"));
  auto open = [&](const char* p) {
    QFuture<bool> f = s.local().openDirectory(p);
    return process_until([&] { return f.isFinished(); }) && f.result();
  };
  ASSERT_TRUE(open("/a"));
  ASSERT_TRUE(open("/b"));
  ASSERT_TRUE(open("/b"));
  EXPECT_EQ(s.local().history(), (QStringList{"", "/a", "/b"}));
  s.local().goBack();
  ASSERT_TRUE(process_until([&] { return s.local().directory().path == "/a"; }));
  EXPECT_EQ(s.local().history(), QStringList{""});
  s.local().goBack();
  EXPECT_TRUE(s.local().history().isEmpty());
  s.local().goBack();
  EXPECT_EQ(s.local().directory().path, "/a");
  QStringList names;
  for (const Entry& e : s.local().directory().entries) names << e.name;
  EXPECT_EQ(names, (QStringList{"d", "A", "b"}));

  s.local().changeSortStyle(SortBy::name, false);
  names.clear();
  for (const Entry& e : s.local().directory().entries) names << e.name;
  EXPECT_EQ(names, (QStringList{"d", "b", "A"}));
  ASSERT_TRUE(open("/b"));
  names.clear();
  for (const Entry& e : s.local().directory().entries) names << e.name;
  EXPECT_EQ(names, (QStringList{"X", "y"}));
  EXPECT_FALSE(s.local().sortAscending());
}

TEST(FileModelEvents, TheSessionRoutesPeerInfoAndFileEventsToItsFileModel) {
  session_testing::Session s;
  s.start(StartArgs{.id = "peer", .isFileTransfer = true});
  s.push(R"({"name":"peer_info","version":"1.3.0","platform":"Linux","displays":"[]"})");
  ASSERT_TRUE(process_until([&] { return s.count("mainGetHomeDir") == 1; }));
  auto f = s.ffi->fileModel()->fileFetcher().fetchDirectory("/a", false, false);
  QJsonObject dir = fileDir(listing("/a", entry("x")));
  s.push(QString::fromUtf8(QJsonDocument(dir).toJson(QJsonDocument::Compact)));
  EXPECT_EQ(error_of(f), "");
}

// The deletion of a directory with three files, answered step by step.
struct Answer {
  bool tick, ok;
};

struct DeleteCase {
  const char* name;
  std::vector<Answer> answers;
  std::vector<std::string> removedNums;
  std::size_t treesRemoved;
  QStringList titles;
};

TEST(FileModelDelete, CountersBoxAndDeclinedFilesDecideWhatGoes) {
  const DeleteCase cases[] = {
      {"box and OK at the first", {{true, true}}, {"0", "1", "2"}, 1, {"Not an empty directory (1/3)"}},
      {"box and Cancel at the first", {{true, false}}, {}, 0, {"Not an empty directory (1/3)"}},
      {"OK, Cancel, OK",
       {{false, true}, {false, false}, {false, true}},
       {"0", "2"},
       0,
       {"Not an empty directory (1/3)", "Not an empty directory (2/3)", "Not an empty directory (3/3)"}},
      {"OK to all three",
       {{false, true}, {false, true}, {false, true}},
       {"0", "1", "2"},
       1,
       {"Not an empty directory (1/3)", "Not an empty directory (2/3)", "Not an empty directory (3/3)"}},
  };
  for (const DeleteCase& c : cases) {
    Files s(true);
    SelectedItems selection(true);
    Entry dir;
    dir.entryType = 0;
    dir.name = "f";
    dir.path = "/home/u/f";
    selection.add(dir);
    QFuture<void> run = s.local().removeAction(selection);
    const auto reads = s.core.calls_of("sessionReadDirToRemoveRecursive");
    ASSERT_EQ(reads.size(), 1u) << c.name;
    const auto readId = std::get<std::int64_t>(reads[0].args[1]);
    s.m().receiveFileDir(
        fileDir(listing("/home/u/f", entry("a") + "," + entry("b") + "," + entry("sub/c"), readId), "true"));
    QStringList titles;
    std::size_t answered = 0;
    std::int64_t job = -1;
    // Answers every removal sent so far with its job result.
    auto results = [&] {
      for (auto sent = s.core.calls_of("sessionRemoveFile"); answered < sent.size(); ++answered) {
        job = std::get<std::int64_t>(sent[answered].args[1]);
        s.m().jobController().jobDone({{"name", "job_done"},
                                       {"id", QString::number(job)},
                                       {"file_num", QString::fromStdString(std::to_string(std::get<std::int64_t>(sent[answered].args[3])))}});
      }
    };
    for (const Answer& a : c.answers) {
      auto* box = ui_core::testing::open_dialog_content<RemoveDialogModel>(s.ffi->dialogs());
      ASSERT_NE(box, nullptr) << c.name;
      titles << box->title;
      EXPECT_TRUE(box->showCheckbox);
      if (a.tick) box->toggle();
      qobject_cast<ui_core::DialogButtonModel*>(box->buttons()[a.ok ? 1 : 0])->press();
      results();
    }
    ASSERT_TRUE(s.run_until([&] {
      results();
      return run.isFinished();
    })) << c.name;
    std::vector<std::string> nums;
    for (const auto& call : s.core.calls_of("sessionRemoveFile")) {
      nums.push_back(std::to_string(std::get<std::int64_t>(call.args[3])));
      EXPECT_EQ(call.text(2).substr(0, 10), "/home/u/f/");
    }
    EXPECT_EQ(nums, c.removedNums) << c.name;
    EXPECT_EQ(s.count("sessionRemoveAllEmptyDirs"), c.treesRemoved) << c.name;
    EXPECT_EQ(titles, c.titles) << c.name;
    const auto& table = s.m().jobController().jobTable();
    ASSERT_EQ(table.size(), 1u) << c.name;
    EXPECT_EQ(table[0].fileCount, 3);
    if (c.removedNums.empty()) {
      EXPECT_EQ(table[0].state, JobState::done) << c.name;
      EXPECT_EQ(table[0].err, "cancel") << c.name;
    }
  }
}

TEST(FileModelDelete, AnEmptyDirectoryIsAskedOnceWithoutBoxAndLeavesTheHistoryBeneathIt) {
  Files s(true);
  for (const char* p : {"/a", "/a/b", "/ab", "/z"}) s.core.localDirs[p] = listing(p);
  for (const char* p : {"/a", "/a/b", "/ab", "/z"}) {
    QFuture<bool> f = s.local().openDirectory(p);
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  EXPECT_EQ(s.local().history(), (QStringList{"", "/a", "/a/b", "/ab"}));
  SelectedItems selection(true);
  Entry dir;
  dir.entryType = 0;
  dir.name = "a";
  dir.path = "/a";
  selection.add(dir);
  QFuture<void> run = s.local().removeAction(selection);
  const auto readId = std::get<std::int64_t>(s.core.calls_of("sessionReadDirToRemoveRecursive").at(0).args[1]);
  s.m().receiveFileDir(fileDir(listing("/a", "", readId), "true"));
  auto* box = ui_core::testing::open_dialog_content<RemoveDialogModel>(s.ffi->dialogs());
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->showCheckbox);
  EXPECT_EQ(box->text, "a");
  qobject_cast<ui_core::DialogButtonModel*>(box->buttons()[1])->press();
  ASSERT_TRUE(s.run_until([&] { return run.isFinished(); }));
  EXPECT_EQ(s.count("sessionRemoveAllEmptyDirs"), 1u);
  EXPECT_EQ(s.local().history(), (QStringList{"", "/ab"}));
}

TEST(FileModelSend, FoldersGoWithTheirEmptyDirectoriesAndNamesThatStepOutAreRefused) {
  Files s;
  s.core.localDirs["/home/u"] = listing("/home/u");
  QFuture<bool> opened = s.local().openDirectory("/home/u");
  ASSERT_TRUE(process_until([&] { return opened.isFinished(); }));
  s.core.localEmptyDirs["/home/u/f"] =
      R"([{"id":0,"path":"/home/u/f/e","entries":[]},{"id":0,"path":"/etc/x","entries":[]}])";
  SelectedItems selection(true);
  Entry folder, hostile;
  folder.entryType = 0;
  folder.name = "f";
  folder.path = "/home/u/f";
  hostile.name = "..";
  hostile.path = "/home/u/..";
  selection.add(folder);
  selection.add(hostile);
  auto target = std::make_shared<FileDirectory>();
  target->path = "/r";
  QFuture<void> sent = s.local().sendFiles(selection, DirectoryData{DirectoryOptions{}, target});
  ASSERT_TRUE(s.run_until([&] { return sent.isFinished(); }));
  const auto sends = s.core.calls_of("sessionSendFiles");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].text(2), "/home/u/f");
  EXPECT_EQ(sends[0].text(3), "/r/f");
  const auto made = s.core.calls_of("sessionCreateDir");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].text(2), "/r/f/e");
  EXPECT_TRUE(std::get<bool>(made[0].args[3]));
  ASSERT_EQ(s.m().jobController().jobTable().size(), 1u);
  EXPECT_TRUE(s.m().jobController().hasTransferConflictJob(s.m().jobController().jobTable()[0].id));
}

TEST(FileModelActions, RenameRefusesTakenAndInvalidNamesAndSendsOnlyANewOne) {
  struct Case {
    const char* text;
    const char* error;  // shown under the field; empty: the dialog closed
    bool renamed;
  };
  const Case cases[] = {
      {"f", "", false},  {"", "", false},       {"g", "Already exists", false},
      {"..", "Invalid file name", false},       {"a/b", "Invalid file name", false}, {"h", "", true},
  };
  for (const Case& c : cases) {
    Files s(true);
    s.core.localDirs["/d"] = listing("/d", entry("f") + "," + entry("g"));
    QFuture<bool> opened = s.local().openDirectory("/d");
    ASSERT_TRUE(process_until([&] { return opened.isFinished(); }));
    s.local().renameAction(s.local().directory().entries[0], true);
    auto* box = ui_core::testing::open_dialog_content<ui_core::RenameDialogModel>(s.ffi->dialogs());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->name_label, "Rename f");
    box->setText(c.text);
    box->submit();
    EXPECT_EQ(box->errorText(), c.error) << c.text;
    const auto renames = s.core.calls_of("sessionRenameFile");
    ASSERT_EQ(renames.size(), c.renamed ? 1u : 0u) << c.text;
    if (c.renamed) {
      EXPECT_EQ(renames[0].text(2), "/d/f");
      EXPECT_EQ(renames[0].text(3), "h");
    }
  }
}

TEST(FileModelActions, CreateFolderRefusesDotNames) {
  Files s;
  for (const char* p : {"/d/.", "/d/..", "/d/new"}) s.local().createDir(p);
  const auto made = s.core.calls_of("sessionCreateDir");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].text(2), "/d/new");
  EXPECT_FALSE(std::get<bool>(made[0].args[3])) << "the local side's folder";
}

TEST(FileModelSend, AnOlderPeerGetsTheRemoteSidesFoldersWithoutTheirEmptyDirectories) {
  Files s;
  s.ffi->ffiModel()->pi.version = "1.3.2";
  s.core.answers["versionToNumber:1.3.2"] = Value{std::int64_t{1'003'002}};
  s.core.answers["versionToNumber:1.3.3"] = Value{std::int64_t{1'003'003}};
  SelectedItems selection(false);
  Entry folder;
  folder.entryType = 0;
  folder.name = "f";
  folder.path = "/r/f";
  selection.add(folder);
  auto target = std::make_shared<FileDirectory>();
  target->path = "/home/u";
  QFuture<void> sent = s.remote().sendFiles(selection, DirectoryData{DirectoryOptions{}, target});
  ASSERT_TRUE(sent.isFinished());
  EXPECT_EQ(s.count("sessionSendFiles"), 1u);
  EXPECT_EQ(s.count("sessionReadRemoteEmptyDirsRecursiveSync"), 0u);
  EXPECT_EQ(s.core.calls_of("sessionSendFiles")[0].text(3), "/home/u/f");
}

}  // namespace
}  // namespace ui_models

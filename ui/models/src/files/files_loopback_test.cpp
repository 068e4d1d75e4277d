// File transfers of a session with the stand-in core's loopback peer, driven through the
// file model as the panes drive it, with no page or pane: copies both ways, overwrite questions
// with skip and cancel, a directory deleted file by file, a job left unfinished and
// resumed in the next session, a peer sending hostile names, and the last directory
// opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "jvq_common/base/sha256.hpp"
#include "standin_window.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_models/file_dialogs.hpp"
#include "ui_models/file_jobs.hpp"
#include "ui_models/file_model.hpp"
#include "ui_models/session.hpp"

namespace ui_models {
namespace {

namespace stdfs = std::filesystem;
using ui_core::testing::process_until;
// Upper limit for one wait on an event. The settle() calls use short fixed times of their own
// instead.
constexpr std::chrono::seconds kWait{10};

// Makes the parent directories first, so a test can name a nested path in one call. Binary mode
// keeps the bytes as given, and the stream is a temporary, so the file is closed when the
// statement ends and can be read or digested on the next line.
void write_file(const stdfs::path& p, const std::string& bytes) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string sha256_of(const stdfs::path& p) {
  jvq_common::Sha256 h;
  h.update(quillon_testing::read_file(p));
  return h.hex_digest();
}
// Every entry below `dir` by its relative path: a file's digest, "dir" for a directory.
std::map<std::string, std::string> tree_of(const stdfs::path& dir) {
  std::map<std::string, std::string> out;
  // A directory that does not exist gives the same empty map as an empty one, so tests can poll
  // this before a copy has created anything.
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    out[stdfs::relative(e.path(), dir).string()] = e.is_directory() ? "dir" : sha256_of(e.path());
  // Two trees compare equal only when paths, kinds and file contents agree, so a stray file under
  // another name also makes a comparison fail.
  return out;
}
// Runs the window's events for a while, for a late event to show itself.
void settle(std::chrono::milliseconds d) {
  // Nothing ends this loop early: to show that something does not happen, the whole time has to
  // pass while events are still being handled.
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}
QString q(const stdfs::path& p) { return QString::fromStdString(p.string()); }

// The stand-in core with one loopback peer, "files", whose "/" is `root`; this machine's
// side works in `local`. One file-transfer session at a time, opened and closed as the
// page does it.
struct FilesLoopback {
  // The order of these members matters. `root` and `local` are initialised from `dirs`, and
  // members are destroyed in reverse, so the session goes before the window it was built on and
  // the temporary directory goes last.
  quillon_testing::TempDir dirs;
  stdfs::path root = dirs.path() / "peer", local = dirs.path() / "local";
  std::unique_ptr<testing::StandinWindow> sw;
  std::shared_ptr<FFI> ffi;

  // `extra` is raw JSON put inside the peer's object after its "files" value, so it has to start
  // with a comma: `, "file_pace_ms": 20` gives {"id": "files", "files": "<root>", "file_pace_ms":
  // 20}.
  explicit FilesLoopback(const std::string& extra = "") {
    stdfs::create_directories(root);
    stdfs::create_directories(local);
    auto scenario = core_standin::parse_scenario(R"({"peers": [{"id": "files", "files": ")" +
                                                 root.string() + "\"" + extra + "}]}");
    EXPECT_TRUE(scenario);
    sw = std::make_unique<testing::StandinWindow>(false, std::move(*scenario));
    // The deletion questions are dialogs of the window's overlay.
    EXPECT_TRUE(sw->t->show());
  }
  // Also ends the session of a test that left early on a failed ASSERT, while the window and
  // directories still exist. After an explicit close() it does nothing.
  ~FilesLoopback() { close(); }

  // This and the three accessors below go through `ffi`, so they may be used only between open()
  // and close(). A reference taken in one session must not be carried into the next, because
  // open() makes a new FFI.
  FileModel& model() { return *ffi->fileModel(); }
  FileController& remote() { return model().remoteController(); }
  FileController& local_side() { return model().localController(); }
  JobController& jobs() { return model().jobController(); }

  // A new session; true once both sides show a directory.
  bool open() {
    // Only the session object is new; the window and its core stay. That lets a test close, open
    // again and find what the earlier session stored. Call close() before a second open(), as this
    // replaces `ffi` without ending its session.
    ffi = std::make_shared<FFI>(*sw->t->w);
    ffi->start(StartArgs{.id = "files", .isFileTransfer = true});
    // Waits for any directory on each side, not a particular one. A test that expects a certain
    // path has to wait for that path itself.
    return process_until(
        [&] { return !remote().path().isEmpty() && !local_side().path().isEmpty(); }, kWait);
  }
  // As the page's dispose: the model stores its last directories, then the session closes.
  void close() {
    if (!ffi) return;
    // The model goes first, while its session is still there to store through. Both futures are
    // waited for with events running, and `ffi` is released only after that.
    QFuture<void> stored = model().close();
    process_until([&] { return stored.isFinished(); }, kWait);
    QFuture<void> closed = ffi->close();
    process_until([&] { return closed.isFinished(); }, kWait);
    ffi.reset();
  }

  bool opened(FileController& side, const stdfs::path& dir) {
    QFuture<bool> f = side.openDirectory(q(dir));
    // The order of the conditions matters: result() blocks on an unfinished future, which would
    // stop the event handling it depends on, so it is read only once the future has finished. The
    // path is compared too, so a reported success that leaves the side elsewhere counts as a
    // failure.
    return process_until([&] { return f.isFinished(); }, kWait) && f.result() &&
           side.path() == q(dir);
  }
  // Takes the path as the peer names it, where "/" is `root`: "/docs" here is `root / "docs"` on
  // disk.
  bool opened_remote(const QString& path) {
    QFuture<bool> f = remote().openDirectory(path);
    return process_until([&] { return f.isFinished(); }, kWait) && f.result() &&
           remote().path() == path;
  }
  // The listed entries of a side with these names, as a pane's selection.
  std::unique_ptr<SelectedItems> select(FileController& side, const std::set<QString>& names) {
    auto items = std::make_unique<SelectedItems>(side.isLocal);
    for (const Entry& e : side.directory().entries)
      if (names.contains(e.name)) items->add(e);
    // Catches a name missing from the current listing: asking for two names with one listed gives
    // 1 against 2. The side must already show the directory that holds the entries.
    EXPECT_EQ(items->count(), static_cast<int>(names.size()));
    return items;
  }
  // Sends the entries from one side into the other side's directory; the new rows' ids.
  std::vector<std::int32_t> send(FileController& from, FileController& to,
                                 const std::set<QString>& names) {
    // New rows are recognised by position, as those appended after this count. With 0 rows before,
    // two entries give rows 0 and 1; a second send in the same session starts at 2 and gives rows
    // 2 and 3.
    const std::size_t before = jobs().jobTable().size();
    QFuture<void> sent = from.sendFiles(*select(from, names), to.directoryData());
    EXPECT_TRUE(process_until([&] { return sent.isFinished(); }, kWait));
    std::vector<std::int32_t> ids;
    for (std::size_t i = before; i < jobs().jobTable().size(); ++i)
      ids.push_back(jobs().jobTable()[i].id);
    return ids;
  }
  // An error counts as an end as well, so callers check the state or the error text afterwards. An
  // id without a row keeps the wait going until it times out.
  bool ended(const std::vector<std::int32_t>& ids) {
    return process_until(
        [&] {
          for (std::int32_t id : ids) {
            const JobProgress* j = jobs().job(id);
            if (!j || (j->state != JobState::done && j->state != JobState::error)) return false;
          }
          return true;
        },
        kWait);
  }
  // Counts from the creation of the window, across sessions and earlier sends. To measure one
  // step, take the count before it and compare the difference.
  int calls_of(const std::string& op) const {
    int n = 0;
    for (const auto& e : sw->core->calls().entries()) n += e.op == op;
    return n;
  }
};

TEST(FilesLoopback, AFileAndAFolderWithAnEmptySubfolderCopyBothWaysByteForByte) {
  FilesLoopback s;
  write_file(s.root / "report.bin", std::string(600'000, 'r') + "tail");
  write_file(s.root / "photos/one.jpg", "one");
  write_file(s.root / "photos/deep/two.jpg", std::string(300'000, '2'));
  // No file inside would cause this directory to be made on the way, so it reaches the other side
  // only if directories are copied in their own right.
  stdfs::create_directories(s.root / "photos/empty");
  write_file(s.local / "up/notes.txt", "notes\n");
  write_file(s.local / "up/tree/leaf.txt", std::string(400'000, 'l'));
  stdfs::create_directories(s.local / "up/tree/hollow");
  stdfs::create_directories(s.local / "down");
  ASSERT_TRUE(s.open());
  EXPECT_EQ(s.remote().homePath(), "/");
  EXPECT_EQ(s.remote().path(), "/");
  // The local side's home is the window's own home directory, not `local`, which is why tests open
  // a directory under `local` before they send.
  EXPECT_EQ(s.local_side().homePath(), q(s.sw->home.path()));

  // Down: the peer's "/" into the local "down".
  ASSERT_TRUE(s.opened(s.local_side(), s.local / "down"));
  auto down = s.send(s.remote(), s.local_side(), {"report.bin", "photos"});
  // One row for each selected entry, not for each file: the whole "photos" folder is a single job.
  ASSERT_EQ(down.size(), 2u);
  ASSERT_TRUE(s.ended(down));
  for (std::int32_t id : down)
    EXPECT_EQ(s.jobs().job(id)->state, JobState::done) << s.jobs().job(id)->err.toStdString();
  const std::map<std::string, std::string> expected_down{
      {"report.bin", sha256_of(s.root / "report.bin")},
      {"photos", "dir"},
      {"photos/one.jpg", sha256_of(s.root / "photos/one.jpg")},
      {"photos/deep", "dir"},
      {"photos/deep/two.jpg", sha256_of(s.root / "photos/deep/two.jpg")},
      {"photos/empty", "dir"}};
  // The rows may say done slightly before the disk shows the result, so the tree is waited for.
  // The EXPECT_EQ after it prints both maps when they differ.
  EXPECT_TRUE(process_until([&] { return tree_of(s.local / "down") == expected_down; }, kWait));
  EXPECT_EQ(tree_of(s.local / "down"), expected_down);

  // Up: the local "up" into the peer's "/".
  ASSERT_TRUE(s.opened(s.local_side(), s.local / "up"));
  // Sends into the directory the remote side shows, which is still "/" from the start of the
  // session.
  auto up = s.send(s.local_side(), s.remote(), {"notes.txt", "tree"});
  ASSERT_EQ(up.size(), 2u);
  ASSERT_TRUE(s.ended(up));
  for (std::int32_t id : up)
    EXPECT_EQ(s.jobs().job(id)->state, JobState::done) << s.jobs().job(id)->err.toStdString();
  // The peer's directory also holds the files of the download, so only the four uploaded paths are
  // picked out. A path not there yet is left out, which keeps the comparison unequal until it
  // arrives.
  auto uploaded = [&] {
    auto t = tree_of(s.root);
    std::map<std::string, std::string> mine;
    for (const char* k : {"notes.txt", "tree", "tree/leaf.txt", "tree/hollow"})
      if (t.contains(k)) mine[k] = t[k];
    return mine;
  };
  const std::map<std::string, std::string> expected_up{
      {"notes.txt", sha256_of(s.local / "up/notes.txt")},
      {"tree", "dir"},
      {"tree/leaf.txt", sha256_of(s.local / "up/tree/leaf.txt")},
      {"tree/hollow", "dir"}};
  EXPECT_TRUE(process_until([&] { return uploaded() == expected_up; }, kWait));
  EXPECT_EQ(uploaded(), expected_up);
  // Six entries were there from the start and four were uploaded under other names, so 10 are
  // expected; a leftover partial file would make it 11.
  EXPECT_EQ(tree_of(s.root).size(), expected_down.size() + expected_up.size())
      << "nothing else written";
}

TEST(FilesLoopback, OneAnswerForAllConflictsOfASendSkipsThemAndCancelStopsTheWholeSend) {
  FilesLoopback s;
  const std::set<QString> names{"a.txt", "b.txt", "c.txt"};
  for (const QString& n : names) {
    // The two sides differ in content, so the question must not call the files identical, and an
    // overwrite would change the digests held in `kept`.
    write_file(s.root / n.toStdString(), "peer's " + n.toStdString());
    write_file(s.local / n.toStdString(), "mine " + n.toStdString());
  }
  const auto kept = tree_of(s.local);
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.opened(s.local_side(), s.local));

  struct Round {
    const char* name;
    // An empty answer skips the conflicting file and its job ends with "skipped"; false cancels,
    // and the jobs end with "cancel".
    std::optional<bool> answer;
  };
  for (const Round& r : {Round{"skip for all", std::nullopt}, Round{"cancel", false}}) {
    SCOPED_TRACE(r.name);
    // The page's dialog: each question recorded, answered with the box ticked.
    auto questions = std::make_shared<std::vector<FileConfirmQuestion>>();
    // The handler stays installed in the model after its round is over, so it shares ownership of
    // the vector rather than referring to a local one.
    const std::vector<FileConfirmQuestion>& asked = *questions;
    s.model().evtLoop().showFileConfirmDialog = [questions, answer = r.answer](
                                                    const FileConfirmQuestion& question) {
      questions->push_back(question);
      return QtFuture::makeReadyFuture(FileConfirmAnswer{.overwrite = answer, .applyToAll = true});
    };
    const int cancels = s.calls_of("session_cancel_job");
    auto ids = s.send(s.remote(), s.local_side(), names);
    ASSERT_EQ(ids.size(), 3u);
    ASSERT_TRUE(s.ended(ids));
    if (r.answer.has_value()) {
      // Waits for at least three calls and then checks for exactly three, so a surplus call shows
      // up as a wrong count instead of a timeout.
      EXPECT_TRUE(
          process_until([&] { return s.calls_of("session_cancel_job") - cancels >= 3; }, kWait));
      EXPECT_EQ(s.calls_of("session_cancel_job") - cancels, 3);
      for (std::int32_t id : ids) EXPECT_EQ(s.jobs().job(id)->err, "cancel");
    } else {
      for (std::int32_t id : ids) EXPECT_EQ(s.jobs().job(id)->err, "skipped");
      EXPECT_EQ(s.calls_of("session_cancel_job"), cancels);
    }
    // Three conflicts but one question, since the first answer applies to the rest. Which file is
    // asked about first is not fixed, so any of the three names is accepted.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_FALSE(asked[0].isIdentical);
    EXPECT_TRUE(
        names.contains(stdfs::path(asked[0].content.toStdString()).filename().string().c_str()))
        << asked[0].content.toStdString();
    // Let a late question or write show itself.
    settle(std::chrono::milliseconds(500));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(tree_of(s.local), kept);
  }
}

// The open deletion question whose title carries `mark`, once there is one.
RemoveDialogModel* remove_question(FilesLoopback& s, const QString& mark) {
  // Stays null if no such question opens in time, so callers must check it. A dialog that is
  // closing is passed over, because an answered question can still be listed while it goes away.
  RemoveDialogModel* found = nullptr;
  process_until(
      [&] {
        ui_core::OverlayDialogManager& m = s.ffi->dialogs();
        for (const QString& tag : m.tags())
          if (auto* c = qobject_cast<RemoveDialogModel*>(m.find(tag)->content());
              c && !m.find(tag)->closing() && c->title.endsWith(mark))
            found = c;
        return found != nullptr;
      },
      kWait);
  return found;
}

TEST(FilesLoopback, ADeclinedFileOfADeletedFolderKeepsItAndTheFolder) {
  FilesLoopback s;
  for (const char* n : {"f1.txt", "f2.txt", "f3.txt"}) write_file(s.root / "old" / n, n);
  write_file(s.root / "other.txt", "stays");
  ASSERT_TRUE(s.open());
  // Not waited for here: the future cannot finish until the questions below are answered.
  QFuture<void> removed = s.remote().removeAction(*s.select(s.remote(), {"old"}));
  std::vector<std::string> asked;
  for (int i = 1; i <= 3; ++i) {
    RemoveDialogModel* d = remove_question(s, QStringLiteral("(%1/3)").arg(i));
    ASSERT_TRUE(d) << "question " << i;
    EXPECT_TRUE(d->showCheckbox);
    // The box stays unticked, so each answer covers one file and the next question still comes.
    EXPECT_FALSE(d->checked());
    // The path is the question's last line.
    asked.push_back(d->text.split(QLatin1Char('\n')).back().toStdString());
    ASSERT_EQ(d->owned.size(), 2u);
    // Index 0 is Cancel and 1 is OK, so the files of questions 1 and 3 are deleted and that of
    // question 2 is kept.
    d->owned[i == 2 ? 0 : 1]->press();  // Cancel, OK
  }
  ASSERT_TRUE(process_until([&] { return removed.isFinished(); }, kWait));
  const std::set<std::string> paths(asked.begin(), asked.end());
  // Compared as a set because the order of the questions is not fixed. The declined file is
  // therefore taken from the second question: if that was about f3.txt, f3.txt is the one that
  // must remain.
  ASSERT_EQ(paths, (std::set<std::string>{"/old/f1.txt", "/old/f2.txt", "/old/f3.txt"}));
  const std::string declined = stdfs::path(asked[1]).filename().string();
  const std::map<std::string, std::string> left{
      {"old", "dir"},
      {"old/" + declined, sha256_of(s.root / "old" / declined)},
      {"other.txt", sha256_of(s.root / "other.txt")}};
  EXPECT_TRUE(process_until([&] { return tree_of(s.root) == left; }, kWait));
  EXPECT_EQ(tree_of(s.root), left);
  EXPECT_EQ(s.calls_of("session_remove_file"), 2);
  EXPECT_EQ(s.calls_of("session_remove_all_empty_dirs"), 0)
      << "a folder that keeps a file is not removed";
  // Let a late removal of the folder show itself.
  settle(std::chrono::milliseconds(500));
  EXPECT_EQ(tree_of(s.root), left);
  EXPECT_TRUE(process_until([&] { return s.remote().path() == "/"; }, kWait));
}

TEST(FilesLoopback, ADownloadCutShortByClosingComesBackPausedAndResumesToAnEqualCopy) {
  FilesLoopback s(R"(, "file_pace_ms": 20)");
  std::string big(8u << 20, '\0');
  // The bytes climb slightly faster than their index (42 gives 42, 43 gives 44) and repeat after
  // 32,768 bytes. Data resumed a few bytes off would change the digest, which a constant fill
  // could hide.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 7);
  write_file(s.root / "big.bin", big);
  stdfs::create_directories(s.local / "down");
  ASSERT_TRUE(s.open());
  ASSERT_TRUE(s.opened(s.local_side(), s.local / "down"));
  auto ids = s.send(s.remote(), s.local_side(), {"big.bin"});
  ASSERT_EQ(ids.size(), 1u);
  // Bytes must have arrived before the session is closed, and the job must not be done yet;
  // otherwise there would be nothing to resume.
  ASSERT_TRUE(process_until([&] { return s.jobs().job(ids[0])->finishedSize > 0; }, kWait))
      << "under way";
  ASSERT_NE(s.jobs().job(ids[0])->state, JobState::done);
  s.close();
  // Closing leaves no partial file in the target directory, under its final name or another one.
  EXPECT_TRUE(process_until([&] { return stdfs::is_empty(s.local / "down"); }, kWait));

  ASSERT_TRUE(s.open());
  ASSERT_TRUE(process_until([&] { return s.jobs().jobTable().size() == 1; }, kWait))
      << "the kept job is listed";
  // A copy, used for the id and the fields checked here. The state after resuming is read again
  // through job(), since this copy does not follow it.
  const JobProgress row = s.jobs().jobTable()[0];
  EXPECT_EQ(row.state, JobState::paused);
  EXPECT_EQ(row.type, JobType::transfer);
  EXPECT_EQ(row.jobName, "/big.bin");
  EXPECT_TRUE(row.isRemote);
  // Added back to the core without starting: nothing is written until Resume.
  settle(std::chrono::milliseconds(300));
  EXPECT_TRUE(stdfs::is_empty(s.local / "down"));
  s.jobs().resumeJob(row.id);
  // Checked without running events in between, so resumeJob() itself has to change the state.
  EXPECT_EQ(s.jobs().job(row.id)->state, JobState::inProgress);
  ASSERT_TRUE(s.ended({row.id}));
  EXPECT_EQ(s.jobs().job(row.id)->state, JobState::done) << s.jobs().job(row.id)->err.toStdString();
  EXPECT_EQ(tree_of(s.local / "down"),
            (std::map<std::string, std::string>{{"big.bin", sha256_of(s.root / "big.bin")}}));
}

TEST(FilesLoopback, HostileNamesOfThePeerAreNotListedAndWriteNothingOutsideTheTarget) {
  FilesLoopback s(R"(, "hostile_names": true)");
  write_file(s.root / "docs/a.txt", "alpha\n");
  write_file(s.root / "docs/sub/b.bin", std::string(100'000, 'b'));
  // Lies beside `root` and `local` in the same temporary directory, so a write that climbs out of
  // the target and touches it is noticed.
  write_file(s.dirs.path() / "outside/secret.txt", "not yours");
  stdfs::create_directories(s.local / "in");
  // The path is outside the temporary directory and may already exist on this machine. In that
  // case its presence proves nothing, and the last check is left out.
  const bool absolute_before = stdfs::exists("/tmp/absolute.txt");
  ASSERT_TRUE(s.open());
  auto names = [&] {
    std::set<QString> out;
    for (const Entry& e : s.remote().directory().entries) out.insert(e.name);
    return out;
  };
  // An exact set: any further name taken over from the peer's listing fails the test.
  EXPECT_EQ(names(), (std::set<QString>{"docs"}));
  ASSERT_TRUE(s.opened_remote("/docs"));
  EXPECT_EQ(names(), (std::set<QString>{"a.txt", "sub"}));
  ASSERT_TRUE(s.opened_remote("/"));

  auto outside_target = [&] {
    auto all = tree_of(s.dirs.path());
    // The trailing slash matters: what is inside the target is dropped, but the entry "local/in"
    // itself and a sibling such as "local/in2" are still compared.
    std::erase_if(all, [](const auto& e) { return e.first.starts_with("local/in/"); });
    return all;
  };
  const auto before = outside_target();
  ASSERT_TRUE(s.opened(s.local_side(), s.local / "in"));
  auto ids = s.send(s.remote(), s.local_side(), {"docs"});
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_TRUE(s.ended(ids));
  // One bad name fails the job for the whole folder, even though the real files in it have valid
  // names.
  EXPECT_EQ(s.jobs().job(ids[0])->state, JobState::error);
  EXPECT_NE(s.jobs().job(ids[0])->err.indexOf("invalid file name"), -1)
      << s.jobs().job(ids[0])->err.toStdString();
  settle(std::chrono::milliseconds(300));
  EXPECT_EQ(outside_target(), before);
  // How much was copied before the error is not fixed, so any part of the four real entries is
  // accepted and nothing else.
  for (const auto& [path, digest] : tree_of(s.local / "in"))
    EXPECT_TRUE(
        std::set<std::string>({"docs", "docs/a.txt", "docs/sub", "docs/sub/b.bin"}).contains(path))
        << path;
  if (!absolute_before) {
    EXPECT_FALSE(stdfs::exists("/tmp/absolute.txt"));
  }
}

TEST(FilesLoopback, TheNextSessionOpensTheLastDirectoriesOfBothSides) {
  FilesLoopback s;
  write_file(s.root / "docs/deeper/a.txt", "a");
  write_file(s.root / "top.txt", "t");
  stdfs::create_directories(s.local / "here");
  ASSERT_TRUE(s.open());
  // Both directories differ from the homes of their sides, so a session that merely opened its
  // defaults could not pass.
  ASSERT_TRUE(s.opened_remote("/docs/deeper"));
  ASSERT_TRUE(s.opened(s.local_side(), s.local / "here"));
  s.close();
  ASSERT_TRUE(s.open());
  // open() may return while a side still shows another directory, so each expected path is waited
  // for.
  EXPECT_TRUE(process_until([&] { return s.remote().path() == "/docs/deeper"; }, kWait))
      << s.remote().path().toStdString();
  EXPECT_TRUE(process_until([&] { return s.local_side().path() == q(s.local / "here"); }, kWait))
      << s.local_side().path().toStdString();
  // The listing has to match the path as well: the entries of "/" would be "docs" and "top.txt",
  // two instead of one.
  ASSERT_EQ(s.remote().directory().entries.size(), 1u);
  EXPECT_EQ(s.remote().directory().entries[0].name, "a.txt");
}

}  // namespace
}  // namespace ui_models

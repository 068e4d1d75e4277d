// The peer's files through the real bridge: listings, transfers both ways, overwrite
// questions, cancel, deletes and renames, and every way out of the peer's "/" refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "jvq_common/base/sha256.hpp"
#include "jvq_common/peer_config/peer_config.hpp"
#include "loopback/probe_testing.hpp"

namespace core_standin::loopback {
namespace {

namespace stdfs = std::filesystem;
using testing::LoopbackCore;
using testing::Probe;
using testing::ProbeOptions;

// Replaces existing content, since ofstream truncates by default; the overwrite table relies on
// this to reset its target for each case. The stream is a temporary, so the file is flushed and
// closed when the statement ends and the next call sees the whole text.
void write_text(const stdfs::path& p, const std::string& text) {
  stdfs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}
// A file that is missing or can't be opened reads as "", the same as an empty one, so existence
// has to be checked apart from content.
std::string read_text(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
// Lets large files be compared by hash, so that a mismatch prints two short strings and not
// 700,003 bytes twice.
std::string digest_of(const stdfs::path& p) {
  jvq_common::Sha256 h;
  h.update(read_text(p));
  return h.hex_digest();
}
// Every regular file below `dir`, by its path relative to it.
std::set<std::string> files_below(const stdfs::path& dir) {
  std::set<std::string> out;
  // recursive_directory_iterator throws on a missing directory; here that case counts as holding
  // no files, which suits targets that were never created.
  if (!stdfs::exists(dir)) return out;
  // is_directory() follows links, so is_symlink() is asked as well: a link to a directory counts
  // as an entry of its own. The iterator doesn't descend into linked directories by default. Plain
  // directories are left out, so an empty one doesn't show in the result.
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_symlink() || !e.is_directory()) out.insert(stdfs::relative(e.path(), dir).string());
  return out;
}

// A peer whose "/" is a directory of its own, beside a directory outside it, and this
// machine's side in a third.
struct FilesFixture {
  // Must stay the first member: the three paths below are initialised from it, and since members
  // are destroyed in reverse order it outlives the core and the probe that use those paths.
  quillon_testing::TempDir dirs;
  // The three are siblings, so "/../outside" seen from the peer's root names a directory that
  // really exists. An escape would therefore succeed visibly and not merely fail for want of a
  // target.
  stdfs::path root = dirs.path() / "peer", outside = dirs.path() / "outside",
              local = dirs.path() / "local";
  // Declared before the probe, so the probe is built after the core and destroyed before it.
  std::unique_ptr<LoopbackCore> lc;
  std::unique_ptr<Probe> p;

  // `extra` is spliced into the peer's JSON object right after the "files" value, so it must be
  // empty or begin with a comma: `, "file_pace_ms": 20` gives `"files": "<root>", "file_pace_ms":
  // 20}`.
  explicit FilesFixture(const std::string& extra = "") {
    write_text(root / "docs/a.txt", "alpha\n");
    // 700,000 + 3 bytes; together with the 6 bytes of a.txt this makes the 700,009 that the
    // download test expects as its total.
    write_text(root / "docs/sub/b.bin", std::string(700'000, 'b') + "end");
    write_text(root / "docs/.hidden", "h");
    // "empty" itself holds a directory and only "deeper" holds nothing, which tells the two apart
    // in the empty directory listing.
    stdfs::create_directories(root / "docs/empty/deeper");
    write_text(outside / "secret.txt", "not yours");
    stdfs::create_directories(local);
    // Four links lead out, to a file and to a directory, each by an absolute and by a relative
    // target. Relative targets are resolved from the link's own directory, here the root, so
    // "../outside" is the sibling directory. Only inner_link stays inside.
    stdfs::create_symlink(outside / "secret.txt", root / "abs_link");
    stdfs::create_symlink("../outside/secret.txt", root / "rel_link");
    stdfs::create_symlink(outside, root / "dir_link");
    stdfs::create_symlink("../outside", root / "rel_dir_link");
    stdfs::create_symlink("docs/a.txt", root / "inner_link");
    // The raw string ends with the opening quote of the path and the next piece closes it. The
    // path goes in unescaped, so it must hold no quote or backslash.
    lc = std::make_unique<LoopbackCore>(R"({"peers": [{"id": "files", "files": ")" + root.string() +
                                        "\"" + extra + "}]}");
    p = std::make_unique<Probe>("files", ProbeOptions{.file_transfer = true});
    p->open();
    // Throws because a constructor can't use ASSERT_*, which returns from the function. Once the
    // fixture exists, every test can count on a session that is logged in.
    if (!p->next("peer_info")) throw std::runtime_error("no login");
  }
  // The next job_done or job_error of job `id`.
  std::optional<nlohmann::json> job_end(int id) {
    // Searches p->events itself and leaves them as they are, so events of other names that came
    // before the end of the job can still be read with next(). The result is empty if no end
    // arrives in time, hence the ASSERT_TRUE after most calls.
    std::optional<nlohmann::json> found;
    p->wait([&] {
      // The predicate may run many times, so each run scans again from the last match. Ends of
      // other jobs lying before the match are passed over for good: ask for jobs in the order in
      // which they end.
      for (std::size_t i = seen_; i < p->events.size(); ++i) {
        const auto& e = p->events[i];
        const std::string name = e.value("name", "");
        // The name is tested first because value("id", "") throws if an event carries an id that
        // isn't a string.
        if ((name == "job_done" || name == "job_error") &&
            e.value("id", "") == std::to_string(id)) {
          found = e;
          // Moves past the match, so a second call with the same id waits for a new end. The
          // deleting test needs this, as it uses id 30 for every file.
          seen_ = i + 1;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The answer comes as an event and not as the call's result. Its "value" is a string holding
  // JSON, so it's parsed a second time. Empty if no "file_dir" arrives.
  std::optional<nlohmann::json> listing(const QString& path, bool hidden = false) {
    p->await(p->impl.sessionReadRemoteDir(p->id, path, hidden));
    auto e = p->next("file_dir");
    if (!e) return std::nullopt;
    return nlohmann::json::parse((*e)["value"].get<std::string>());
  }
  // The bridge takes absolute paths for this machine's side; "" gives the local directory itself.
  QString local_path(const std::string& rel) const {
    return QString::fromStdString((local / rel).string());
  }
  std::size_t seen_ = 0;
};

// Drops the order of the entries, so listings can be compared as whole maps. In the expectations
// below directories have type 0 and files type 4.
std::map<std::string, int> entry_types(const nlohmann::json& listing) {
  std::map<std::string, int> out;
  for (const auto& e : listing["entries"])
    out[e["name"].get<std::string>()] = e["entry_type"].get<int>();
  return out;
}

TEST(LoopbackFiles, ListingsOfThePeersFilesStayBeneathItsRoot) {
  FilesFixture f;
  auto home = f.listing("");
  ASSERT_TRUE(home);
  // An empty path asks for the peer's starting directory, and the answer names it as the peer sees
  // it, "/", not by its real path on disk.
  EXPECT_EQ((*home)["path"], "/");
  EXPECT_EQ((*home)["id"], 0);
  auto types = entry_types(*home);
  EXPECT_EQ(types["docs"], 0);
  EXPECT_EQ(types["inner_link"], 4) << "a link inside is shown as its file";
  EXPECT_EQ(types["dir_link"], 4) << "a link out is never shown as the directory it leads to";
  auto docs = f.listing("/docs");
  ASSERT_TRUE(docs);
  // Comparing the whole map also proves that .hidden is left out when hidden files aren't asked
  // for.
  EXPECT_EQ(entry_types(*docs),
            (std::map<std::string, int>{{"a.txt", 4}, {"sub", 0}, {"empty", 0}}));
  // The trailing slash is deliberate input: "/docs/" has to be accepted just like "/docs".
  auto with_hidden = f.listing("/docs/", true);
  ASSERT_TRUE(with_hidden);
  EXPECT_EQ(entry_types(*with_hidden).count(".hidden"), 1u);
  for (const auto& e : (*docs)["entries"])
    if (e["name"] == "a.txt") {
      // "alpha\n" is five letters and a newline.
      EXPECT_EQ(e["size"], 6);
    }

  // The local side answers by result.
  write_text(f.local / "l.txt", "x");
  auto local = nlohmann::json::parse(
      f.p->await(f.p->impl.sessionReadLocalDirSync(f.p->id, f.local_path(""), false))
          .toStdString());
  EXPECT_EQ(entry_types(local), (std::map<std::string, int>{{"l.txt", 4}}));

  // "/docs/../.." climbs one level past the root. "/rel_link/.." would shrink to a harmless "/" if
  // ".." were removed as text, yet it passes through a link that leads out and must be refused.
  for (const char* bad : {"/../outside", "docs", "/dir_link", "/docs/../..", "/rel_link/.."}) {
    SCOPED_TRACE(bad);
    f.p->await(f.p->impl.sessionReadRemoteDir(f.p->id, QString::fromUtf8(bad), false));
    auto err = f.p->next("job_error");
    ASSERT_TRUE(err);
    // A listing request takes no job id, so its failure is reported under id "0", as text.
    EXPECT_EQ((*err)["id"], "0");
  }

  f.p->await(f.p->impl.sessionReadRemoteEmptyDirsRecursiveSync(f.p->id, "/docs", false));
  auto empty = f.p->next("empty_dirs");
  ASSERT_TRUE(empty);
  auto value = nlohmann::json::parse((*empty)["value"].get<std::string>());
  EXPECT_EQ(value["path"], "/docs");
  // Just one entry: docs/empty isn't reported beside its child, and docs/sub holds a file.
  ASSERT_EQ(value["empty_dirs"].size(), 1u);
  EXPECT_EQ(value["empty_dirs"][0]["path"], "/docs/empty/deeper");
}

TEST(LoopbackFiles, DownloadsAndUploadsCopyEveryByte) {
  FilesFixture f;
  // The last two flags are the direction, true for a download, and whether the path is a
  // directory; the Case struct of the next test passes them under those names.
  f.p->await(
      f.p->impl.sessionSendFiles(f.p->id, 7, "/docs", f.local_path("docs"), false, true, true));
  auto end = f.job_end(7);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["name"], "job_done") << end->dump();
  // The hidden file isn't copied along. Empty directories wouldn't show here, as files_below lists
  // no directories.
  EXPECT_EQ(files_below(f.local / "docs"), (std::set<std::string>{"a.txt", "sub/b.bin"}));
  EXPECT_EQ(digest_of(f.local / "docs/sub/b.bin"), digest_of(f.root / "docs/sub/b.bin"));
  auto info = f.p->next("update_folder_files");
  ASSERT_TRUE(info);
  auto counts = nlohmann::json::parse((*info)["info"].get<std::string>());
  EXPECT_EQ(counts["id"], 7);
  // Counts files only, a.txt and sub/b.bin, and not the directory between them.
  EXPECT_EQ(counts["num_entries"], 2);
  EXPECT_EQ(counts["total_size"], 6 + 700'003);
  auto progress = f.p->next("job_progress");
  ASSERT_TRUE(progress);
  // Progress carries its numbers as text, here "700009", while the folder's info above has real
  // numbers.
  EXPECT_EQ((*progress)["finished_size"], std::to_string(6 + 700'003));

  // Upload one file into a folder the peer does not have yet, and back through a link
  // that stays inside.
  write_text(f.local / "up.txt", "uploaded");
  f.p->await(f.p->impl.sessionSendFiles(f.p->id, 8, f.local_path("up.txt"), "/new/dir/up.txt",
                                        false, false, false));
  auto up = f.job_end(8);
  ASSERT_TRUE(up);
  EXPECT_EQ((*up)["name"], "job_done") << up->dump();
  // Neither "new" nor "new/dir" existed, so the upload has to create the missing parents itself.
  EXPECT_EQ(read_text(f.root / "new/dir/up.txt"), "uploaded");
  f.p->await(f.p->impl.sessionSendFiles(f.p->id, 9, "/inner_link", f.local_path("inner.txt"), false,
                                        true, false));
  ASSERT_TRUE(f.job_end(9));
  // The download follows the link and stores the content of docs/a.txt.
  EXPECT_EQ(read_text(f.local / "inner.txt"), "alpha\n");
  // No temporary file is left anywhere.
  for (const auto& dir : {f.root, f.local})
    for (const auto& name : files_below(dir))
      EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
}

TEST(LoopbackFiles, EveryWayOutIsRefusedAndNothingIsWrittenOutside) {
  FilesFixture f;
  struct Case {
    const char* name;
    QString path, to;
    bool download, is_dir;
  };
  // The length must be given, or the conversion would stop at the NUL and yield the plain path
  // "/docs/a". It counts 7 bytes, the NUL and the 4 of ".txt", 12 in all.
  const QString nul = QString::fromUtf8("/docs/a\0.txt", 12);
  const Case cases[] = {
      {"parent traversal", "/../outside/secret.txt", f.local_path("s1.txt"), true, false},
      {"relative", "docs/a.txt", f.local_path("s2.txt"), true, false},
      {"NUL", nul, f.local_path("s3.txt"), true, false},
      {"absolute link out", "/abs_link", f.local_path("s4.txt"), true, false},
      {"relative link out", "/rel_link", f.local_path("s5.txt"), true, false},
      {"through a directory link out", "/dir_link/secret.txt", f.local_path("s6.txt"), true, false},
      {"a target that climbs", "/docs/a.txt", f.local_path("sub/../../../escape.txt"), true, false},
      {"upload above the root", f.local_path("up.txt"), "/../up.txt", false, false},
      {"upload through a link out", f.local_path("up.txt"), "/dir_link/up.txt", false, false},
      {"upload through a relative link out", f.local_path("up.txt"), "/rel_dir_link/up.txt", false,
       false},
  };
  // Has to exist before the upload cases run; otherwise they could fail for a missing source and
  // prove nothing about the target.
  write_text(f.local / "up.txt", "up");
  // Raised before each use, so every request below has an id of its own and job_end can't take one
  // case's error for another's.
  int id = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f.p->await(
        f.p->impl.sessionSendFiles(f.p->id, ++id, c.path, c.to, false, c.download, c.is_dir));
    auto end = f.job_end(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["name"], "job_error");
  }
  // The job's error alone isn't enough: these checks on the disk show that no refused upload or
  // delete reached the linked directory and that refused downloads left nothing in the local one.
  EXPECT_EQ(files_below(f.outside), (std::set<std::string>{"secret.txt"}));
  EXPECT_EQ(read_text(f.outside / "secret.txt"), "not yours");
  EXPECT_EQ(files_below(f.local), (std::set<std::string>{"up.txt"}));
  EXPECT_FALSE(stdfs::exists(f.dirs.path() / "escape.txt"));
  // Where "/../up.txt" would land if it were joined to the root unchecked.
  EXPECT_FALSE(stdfs::exists(f.dirs.path() / "up.txt"));

  // Renames and folders get the same checks.
  const std::pair<QString, QString> renames[] = {{"/docs/a.txt", "../evil.txt"},
                                                 {"/docs/a.txt", "x/y"},
                                                 {"/docs/a.txt", ".."},
                                                 {"/docs/a.txt", ""},
                                                 {"/docs/a.txt", QString::fromUtf8("a\0b", 3)},
                                                 {"/", "top"}};
  // A new name must be a single plain component: nothing with a slash, not "..", not empty and
  // without a NUL. The last pair has a good name but tries to rename the root itself.
  for (const auto& [path, name] : renames) {
    SCOPED_TRACE(name.toStdString());
    f.p->await(f.p->impl.sessionRenameFile(f.p->id, ++id, path, name, true));
    auto end = f.job_end(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["name"], "job_error");
  }
  EXPECT_TRUE(stdfs::exists(f.root / "docs/a.txt"));
  // The parent is a link that leads out, so creating below it or deleting through it would act on
  // the outside directory.
  f.p->await(f.p->impl.sessionCreateDir(f.p->id, ++id, "/dir_link/made", true));
  EXPECT_EQ((*f.job_end(id))["name"], "job_error");
  f.p->await(f.p->impl.sessionRemoveFile(f.p->id, ++id, "/dir_link/secret.txt", 0, true));
  EXPECT_EQ((*f.job_end(id))["name"], "job_error");
  EXPECT_TRUE(stdfs::exists(f.outside / "secret.txt"));
  EXPECT_FALSE(stdfs::exists(f.outside / "made"));
}

TEST(LoopbackFiles, APeerSendingHostileNamesWritesNothingOutsideTheTarget) {
  FilesFixture f(R"(, "hostile_names": true)");
  auto docs = f.listing("/docs");
  ASSERT_TRUE(docs);
  // The name is passed on in the listing as the peer sent it; the refusal comes only when a file
  // is to be written under it.
  EXPECT_EQ(entry_types(*docs).count("../outside.txt"), 1u) << "the listing carries them";
  // The target lies two levels down, so "../outside.txt" joined to it would land in
  // "in/outside.txt", still within the test's own directory where it can be looked for.
  f.p->await(
      f.p->impl.sessionSendFiles(f.p->id, 3, "/docs", f.local_path("in/docs"), false, true, true));
  auto end = f.job_end(3);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["name"], "job_error");
  EXPECT_NE((*end)["err"].get<std::string>().find("invalid file name"), std::string::npos)
      << end->dump();
  // The job ends in an error, but the files with good names are written and kept.
  EXPECT_EQ(files_below(f.local / "in"), (std::set<std::string>{"docs/a.txt", "docs/sub/b.bin"}));
  EXPECT_FALSE(stdfs::exists(f.local / "in/outside.txt"));
  EXPECT_FALSE(stdfs::exists(f.local / "outside.txt"));
  // Joining an absolute name with std::filesystem's "/" discards the directory on its left, so
  // such a name would be written exactly where it points. This path is outside the fixture: a file
  // already there from elsewhere fails the test.
  EXPECT_FALSE(stdfs::exists("/tmp/absolute.txt"));
}

TEST(LoopbackFiles, OverwriteQuestionsTable) {
  FilesFixture f;
  struct Case {
    const char* name;
    std::string existing;  // content of the target already there
    bool overwrite, remember;
    std::string expect_end, expect_content;
    bool identical;
  };
  const Case cases[] = {
      {"overwrite", "old", true, false, "job_done", "alpha\n", false},
      {"skip", "old", false, false, "job_error", "old", false},
      {"identical, overwrite", "alpha\n", true, false, "job_done", "alpha\n", true},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the target back for each case, as the one before may have replaced it with the peer's
    // content.
    write_text(f.local / "a.txt", c.existing);
    f.p->await(f.p->impl.sessionSendFiles(f.p->id, ++id, "/docs/a.txt", f.local_path("a.txt"),
                                          false, true, false));
    // The copy waits for an answer whenever the target exists, even when both files are the same,
    // as the third case shows.
    auto ask = f.p->next("override_file_confirm");
    ASSERT_TRUE(ask);
    EXPECT_EQ((*ask)["id"], std::to_string(id));
    EXPECT_EQ((*ask)["file_num"], "0");
    EXPECT_EQ((*ask)["read_path"], "/docs/a.txt");
    EXPECT_EQ((*ask)["is_identical"], c.identical ? "true" : "false");
    EXPECT_EQ((*ask)["is_upload"], "false");
    // Arguments after the job id: the number of the file asked about, overwrite or skip, remember
    // the answer, and whether the job is an upload, matching "is_upload" in the question.
    f.p->await(
        f.p->impl.sessionSetConfirmOverrideFile(f.p->id, id, 0, c.overwrite, c.remember, false));
    auto end = f.job_end(id);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["name"], c.expect_end);
    if (c.expect_end == "job_error") {
      // Skipping the only file of a job ends it as an error with this text, which isn't a failure
      // of the copy.
      EXPECT_EQ((*end)["err"], "skipped");
    }
    EXPECT_EQ(read_text(f.local / "a.txt"), c.expect_content);
  }
  // Remembered for the rest of the job: two files there, one question.
  write_text(f.local / "docs/a.txt", "1");
  write_text(f.local / "docs/sub/b.bin", "2");
  f.p->await(
      f.p->impl.sessionSendFiles(f.p->id, 20, "/docs", f.local_path("docs"), false, true, true));
  auto ask = f.p->next("override_file_confirm");
  ASSERT_TRUE(ask);
  // The file's number is taken from the question, so the test doesn't depend on which of the two
  // files comes first.
  f.p->await(f.p->impl.sessionSetConfirmOverrideFile(
      f.p->id, 20, std::stoi((*ask)["file_num"].get<std::string>()), true, true, false));
  auto end = f.job_end(20);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["name"], "job_done");
  // Checked after the job's end, when both files have been handled, so a second question would
  // have arrived by now.
  EXPECT_FALSE(f.p->has_pending("override_file_confirm"));
  EXPECT_EQ(read_text(f.local / "docs/a.txt"), "alpha\n");
  EXPECT_EQ(digest_of(f.local / "docs/sub/b.bin"), digest_of(f.root / "docs/sub/b.bin"));
  // Skipped and remembered: nothing changes.
  f.p->await(
      f.p->impl.sessionSendFiles(f.p->id, 21, f.local_path("docs"), "/docs", false, false, true));
  ask = f.p->next("override_file_confirm");
  ASSERT_TRUE(ask);
  EXPECT_EQ((*ask)["is_upload"], "true");
  // The local copies were just replaced with the peer's files, so both sides hold the same bytes.
  EXPECT_EQ((*ask)["is_identical"], "true");
  f.p->await(f.p->impl.sessionSetConfirmOverrideFile(
      f.p->id, 21, std::stoi((*ask)["file_num"].get<std::string>()), false, true, true));
  // A folder whose files are all skipped by a remembered answer ends as done, unlike the single
  // skipped file in the table above.
  EXPECT_EQ((*f.job_end(21))["name"], "job_done");
}

TEST(LoopbackFiles, ACancelledJobLeavesNoPartialFile) {
  FilesFixture f(R"(, "file_pace_ms": 20)");
  // 8 MiB, which together with the pacing keeps the copy running long enough to be cancelled
  // midway.
  write_text(f.root / "big.bin", std::string(8u << 20, 'z'));
  f.p->await(f.p->impl.sessionSendFiles(f.p->id, 5, "/big.bin", f.local_path("big.bin"), false,
                                        true, false));
  // Cancelling before the first progress might hit a job that hasn't started, and the check for a
  // partial file would then prove nothing.
  ASSERT_TRUE(f.p->next("job_progress")) << "the copy is under way";
  f.p->await(f.p->impl.sessionCancelJob(f.p->id, 5));
  // The job stops at its next piece and takes its temporary file with it.
  EXPECT_TRUE(quillon_testing::wait_until([&] { return stdfs::is_empty(f.local); }))
      << *files_below(f.local).begin();
  // Silence can't be waited for as an event, so the test keeps receiving for 300 ms and then looks
  // through everything that has arrived since the session began.
  const auto quiet_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  f.p->wait([&] { return std::chrono::steady_clock::now() > quiet_until; });
  for (const auto& e : f.p->events)
    EXPECT_FALSE((e["name"] == "job_done" || e["name"] == "job_error") && e.value("id", "") == "5")
        << "a cancelled job reports nothing more";

  // A stored job runs only once resumed, from the file it names.
  f.p->await(f.p->impl.sessionAddJob(f.p->id, 6, "/docs", f.local_path("resumed"), 1, false, true));
  // Adding a job must neither create the target directory nor start copying.
  EXPECT_TRUE(stdfs::is_empty(f.local));
  f.p->await(f.p->impl.sessionResumeJob(f.p->id, 6, true));
  auto end = f.job_end(6);
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["name"], "job_done");
  // The job was added with file number 1 and /docs has two visible files, numbered 0 and 1, so
  // only the second is copied.
  EXPECT_EQ(files_below(f.local / "resumed").size(), 1u) << "the first file was done before";
}

// The "load_last_job" value of an event, read back.
nlohmann::json kept_job(const nlohmann::json& event) {
  // As with listings, "value" is a string that holds JSON.
  return nlohmann::json::parse(event["value"].get<std::string>());
}

TEST(LoopbackFiles, UnfinishedJobsAreKeptAndComeBackOnTheNextFileTransfer) {
  FilesFixture f(R"(, "file_pace_ms": 20)");
  write_text(f.root / "big.bin", std::string(8u << 20, 'z'));
  // Kept out of f.local, because the test later waits for that directory to be empty.
  write_text(f.dirs.path() / "mine/up.txt", "upload me\n");
  const QString up = QString::fromStdString((f.dirs.path() / "mine/up.txt").string());
  // A download under way, and an upload added but never resumed, when the window closes.
  f.p->await(f.p->impl.sessionSendFiles(f.p->id, 5, "/big.bin", f.local_path("big.bin"), false,
                                        true, false));
  ASSERT_TRUE(f.p->next("job_progress"));
  f.p->await(f.p->impl.sessionAddJob(f.p->id, 6, up, "/incoming/up.txt", 0, false, false));
  f.p->await(f.p->impl.sessionClose(f.p->id));
  EXPECT_TRUE(quillon_testing::wait_until([&] { return stdfs::is_empty(f.local); }))
      << "the interrupted copy leaves nothing";
  // Kept with the peer's settings, in its file too.
  EXPECT_TRUE(quillon_testing::wait_until([&] {
    // Loads the settings anew on each try, since they may be written after sessionClose returns.
    // Downloads are kept in read_jobs and uploads in write_jobs; the upload is kept although it
    // never ran.
    auto c = jvq_common::load_peer_config("files");
    return c.transfer.read_jobs.size() == 1 && c.transfer.write_jobs.size() == 1;
  }));

  Probe again("files", ProbeOptions{.file_transfer = true});
  again.open();
  ASSERT_TRUE(again.next("permission"));
  // Both are read in one declaration, which runs from left to right, so the download is expected
  // first and the upload second.
  auto down = again.next("load_last_job"), upload = again.next("load_last_job");
  ASSERT_TRUE(down && upload);
  // The whole object is compared, so a field added to or dropped from kept jobs fails here. The id
  // is still that of the first session.
  EXPECT_EQ(kept_job(*down), (nlohmann::json{{"id", 5},
                                             {"remote", "/big.bin"},
                                             {"to", f.local_path("big.bin").toStdString()},
                                             {"show_hidden", false},
                                             {"file_num", 0},
                                             {"is_remote", true},
                                             {"auto_start", false}}));
  // "remote" is the peer's path either way.
  EXPECT_EQ(kept_job(*upload)["remote"], "/incoming/up.txt");
  EXPECT_EQ(kept_job(*upload)["to"], up.toStdString());
  EXPECT_EQ(kept_job(*upload)["is_remote"], false);
  // The UI adds the download back under an id of its own and resumes it.
  const nlohmann::json d = kept_job(*down);
  // For a download the source is the peer's path and the target the local one, so "remote" goes
  // first and "to" second.
  again.await(again.impl.sessionAddJob(again.id, 40, QString::fromStdString(d["remote"]),
                                       QString::fromStdString(d["to"]), d["file_num"], false,
                                       true));
  again.await(again.impl.sessionResumeJob(again.id, 40, true));
  std::optional<nlohmann::json> end;
  // f.job_end can't be used, as it reads the events of the fixture's first probe. Ends of other
  // jobs are passed over until the one with id 40.
  for (auto e = again.next("job_done"); e; e = again.next("job_done"))
    if ((*e)["id"] == "40") {
      end = e;
      break;
    }
  ASSERT_TRUE(end);
  EXPECT_EQ(digest_of(f.local / "big.bin"), digest_of(f.root / "big.bin"));
  // Handed out once: the done download and the upload nobody added back are gone.
  again.await(again.impl.sessionClose(again.id));
  // Polled because the stored settings may change only after the close; the third session must not
  // open before that.
  EXPECT_TRUE(quillon_testing::wait_until([&] {
    return jvq_common::load_peer_config("files").transfer.read_jobs.empty();
  }));
  Probe third("files", ProbeOptions{.file_transfer = true});
  third.open();
  ASSERT_TRUE(third.next("permission"));
  EXPECT_FALSE(third.has_pending("load_last_job"));
}

TEST(LoopbackFiles, AKeptJobThatIsNotOneIsDroppedAndTheOthersSent) {
  // Doesn't use FilesFixture, whose constructor already opens a session: the kept jobs have to be
  // stored before the login that hands them out.
  quillon_testing::TempDir dirs;
  stdfs::create_directories(dirs.path() / "peer");
  LoopbackCore lc(R"({"peers": [{"id": "files", "files": ")" + (dirs.path() / "peer").string() +
                  "\"}]}");
  // Carries true flags and a file number of 2, so the comparison at the end shows that these
  // values come back from the store and aren't filled in.
  const nlohmann::json good{{"id", 12},       {"remote", "/a.txt"}, {"to", "/tmp/a.txt"},
                            {"show_hidden", true}, {"file_num", 2},  {"is_remote", true},
                            {"auto_start", true}};
  jvq_common::PeerConfig c;
  // Text that isn't JSON, an object lacking fields, and one whose "remote" is a number. The good
  // job stands last, so it is sent only if the bad ones before it are dropped without ending the
  // loop.
  c.transfer.read_jobs = {"not json", R"({"remote": "/a.txt", "to": "/tmp/a.txt"})",
                          R"({"remote": 1, "to": "/x", "is_remote": true, "file_num": 0,
                              "show_hidden": false})",
                          good.dump()};
  // Complete and well typed, but its file number is negative.
  c.transfer.write_jobs = {R"({"remote": "/b", "to": "/tmp/b", "is_remote": false,
                               "file_num": -1, "show_hidden": false})"};
  jvq_common::store_peer_config(c, "files");
  Probe p("files", ProbeOptions{.file_transfer = true});
  p.open();
  ASSERT_TRUE(p.next("permission"));
  auto sent = p.next("load_last_job");
  ASSERT_TRUE(sent);
  EXPECT_EQ(kept_job(*sent), good);
  EXPECT_FALSE(p.has_pending("load_last_job"));
}

TEST(LoopbackFiles, DeletingADirectoryFileByFile) {
  FilesFixture f;
  f.p->await(f.p->impl.sessionReadDirToRemoveRecursive(f.p->id, 30, "/docs", true));
  auto listed = f.p->next("file_dir");
  ASSERT_TRUE(listed);
  EXPECT_EQ((*listed)["is_local"], "false");
  auto list = nlohmann::json::parse((*listed)["value"].get<std::string>());
  EXPECT_EQ(list["id"], 30);
  std::set<std::string> names;
  for (const auto& e : list["entries"]) names.insert(e["name"].get<std::string>());
  // Names are relative to /docs at any depth, hidden files are included as asked, and directories
  // aren't listed; they are removed in a step of their own.
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub/b.bin", ".hidden"}));
  int num = 0;
  // The set is sorted, so the files go as .hidden, a.txt, sub/b.bin with numbers 0, 1, 2. Each
  // delete must report its end under the shared id before the next is sent.
  for (const auto& name : names) {
    f.p->await(f.p->impl.sessionRemoveFile(f.p->id, 30, QString::fromStdString("/docs/" + name),
                                           num, true));
    auto end = f.job_end(30);
    ASSERT_TRUE(end);
    EXPECT_EQ((*end)["name"], "job_done");
    EXPECT_EQ((*end)["file_num"], std::to_string(num++));
  }
  // Works only once the files are gone. It takes the nested empty directories and /docs itself.
  f.p->await(f.p->impl.sessionRemoveAllEmptyDirs(f.p->id, 30, "/docs", true));
  EXPECT_EQ((*f.job_end(30))["name"], "job_done");
  EXPECT_FALSE(stdfs::exists(f.root / "docs"));
  // A directory that still holds a file stays.
  write_text(f.root / "keep/x", "x");
  f.p->await(f.p->impl.sessionRemoveAllEmptyDirs(f.p->id, 31, "/keep", true));
  EXPECT_EQ((*f.job_end(31))["name"], "job_error");
  EXPECT_TRUE(stdfs::exists(f.root / "keep/x"));
  // Folders and a rename.
  f.p->await(f.p->impl.sessionCreateDir(f.p->id, 32, "/made/deeper", true));
  EXPECT_EQ((*f.job_end(32))["name"], "job_done");
  EXPECT_TRUE(stdfs::is_directory(f.root / "made/deeper"));
  // The new name is relative to the entry's own directory, so /keep/x becomes /keep/y.
  f.p->await(f.p->impl.sessionRenameFile(f.p->id, 33, "/keep/x", "y", true));
  EXPECT_EQ((*f.job_end(33))["name"], "job_done");
  EXPECT_EQ(read_text(f.root / "keep/y"), "x");
  // "keep" is the directory made above, so the target name is taken and the rename must fail.
  f.p->await(f.p->impl.sessionRenameFile(f.p->id, 34, "/made", "keep", true));
  EXPECT_EQ((*f.job_end(34))["name"], "job_error") << "no entry is renamed over another";
}

}  // namespace
}  // namespace core_standin::loopback

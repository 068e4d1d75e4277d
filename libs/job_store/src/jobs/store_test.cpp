/*
 * Checks the job store against real files in temporary directories, comparing results, error texts
 * and what is left on disk. The tests of opening first lay out records and logs with put_record
 * and put_file and then call open_job_store; since the store lock is exclusive, a test that opens
 * again must first let the earlier store go. The tests of operations work on the fixture's store
 * and give it jobs through add, which writes the record and fills the map without running
 * anything. The tests of the retained window need no files and use a bare JobState.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include "job_store/job_store.hpp"
#include "jobs/store_impl.hpp"
#include "jobs/test_support.hpp"
#include "jvq_common/base/fs.hpp"
#include "testing/testing.hpp"

namespace job_store {
namespace {

namespace jfs = jvq_common::fs;
using quillon_testing::TempDir;
using testing::count_files;
using testing::make_saved;
using testing::new_id;

using quillon_testing::err;

// An ASSERT needs a function returning void and leaves just this helper when it fails; the calling
// test is marked failed but goes on.
void put_record(const std::filesystem::path& dir, const Saved& s) {
  ASSERT_TRUE(jfs::ensure_private_dir(dir));
  ASSERT_TRUE(write_job_record(dir, s));
}

// Writes any bytes under any name, so tests can create damaged, misnamed or oversized files that
// write_job_record would not produce.
void put_file(const std::filesystem::path& p, std::string_view bytes) {
  jfs::WriteOptions quick;
  quick.durable = false;
  ASSERT_TRUE(jfs::write_file_atomic(p, bytes, quick));
}

// One log line as load_event_log reads it. Tests cut characters off its end to imitate an append
// that was interrupted.
std::string event_line(std::uint64_t seq, const std::string& text) {
  return event_to_json(Event{seq, "stdout", text}) + "\n";
}

TEST(JobStoreOpen, CreatesPrivateDirectoryAndLocksIt) {
  TempDir t;
  // The parent "a" doesn't exist either, so the open has to create both levels.
  auto dir = t.path() / "a" / "jobs";
  auto first = open_job_store(dir);
  ASSERT_TRUE(first) << err(first);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "store.lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE((*first)->jobs.empty());

  EXPECT_EQ(err(open_job_store(dir)), "automation store is already in use");
  // Drops the last reference; the destructor closes the lock file, and the next open succeeds.
  first->reset();
  EXPECT_TRUE(open_job_store(dir));
}

TEST(JobStoreOpen, SettlesInterruptedJobsAsUnknown) {
  TempDir t;
  auto dir = t.path() / "jobs";
  Saved s = make_saved(new_id(), "o", JobStatus::Running, 10);
  s.info.started_ms = 11;
  // A running job wouldn't normally have an exit code. It is set here so that the test can see it
  // being cleared.
  s.info.exit_code = 4;
  s.info.output_truncated = true;
  put_record(dir, s);
  Saved done = make_saved(new_id(), "o", JobStatus::Succeeded, 12, 13);
  put_record(dir, done);

  auto store = open_job_store(dir);
  ASSERT_TRUE(store) << err(store);
  // The same checks run on the entry in memory and on the record read back from disk, which shows
  // that the settled state was also written.
  for (const JobInfo& i : {testing::info_of(**store, s.info.id),
                           parse_saved_job(*jfs::read_file(dir / (s.info.id + ".json")))->info}) {
    EXPECT_EQ(i.status, JobStatus::Unknown);
    EXPECT_EQ(i.error, "executor restarted; command was not rerun");
    EXPECT_FALSE(i.exit_code);
    EXPECT_TRUE(i.ended_ms && *i.ended_ms > 0);
    EXPECT_EQ(i.started_ms, 11u);
    EXPECT_TRUE(i.output_truncated);
  }
  // A job that had already finished comes through the open unchanged in every compared field.
  EXPECT_EQ(testing::info_of(**store, done.info.id), done.info);
}

TEST(JobStoreOpen, RefusesRecordsThatDoNotBelong) {
  TempDir t;
  auto dir = t.path() / "jobs";
  std::string a = new_id(), b = new_id();
  put_record(dir, make_saved(a, "o", JobStatus::Succeeded, 1, 2));
  // The content still names the first ID while the file now carries the second, so the record is
  // well formed and fails on its identity alone.
  std::filesystem::rename(dir / (a + ".json"), dir / (b + ".json"));
  EXPECT_EQ(err(open_job_store(dir)), "task record identity does not match its filename");
  std::filesystem::remove(dir / (b + ".json"));

  // The upper-case form of the right ID is not the file's name either.
  Saved upper = make_saved(a, "o", JobStatus::Succeeded, 1, 2);
  for (char& c : upper.info.id) c = static_cast<char>(toupper(c));
  put_file(dir / (a + ".json"), *saved_job_to_json(upper));
  // The returned store is a temporary that dies with this statement, so its lock is free for the
  // next open.
  EXPECT_TRUE(open_job_store(dir));  // parsed and formatted again, it matches
  std::filesystem::remove(dir / (a + ".json"));

  put_file(dir / "notes.json", "{}");
  auto r = open_job_store(dir);
  // rfind with position 0 can match at the start alone, so this asks whether the message begins
  // with the text. The name of the missing field is left open.
  EXPECT_EQ(
      err(r).rfind("invalid task record " + (dir / "notes.json").string() + ": missing field", 0),
      0u)
      << err(r);
  std::filesystem::remove(dir / "notes.json");

  // Files that are not records are ignored, ".json" included.
  put_file(dir / ".json", "junk");
  put_file(dir / (a + ".tmp"), "junk");
  EXPECT_TRUE(open_job_store(dir));
}

TEST(JobStoreOpen, SettlingARecordSpelledOtherwiseKeepsOneFile) {
  TempDir t;
  auto dir = t.path() / "jobs";
  std::string id = new_id();
  for (std::string spelling : {"{" + id + "}", "urn:uuid:" + id, id}) {
    // The third spelling starts as the plain ID and is turned to upper case here. The loop
    // variable is a copy, so id itself keeps its canonical form for the file name and the checks.
    if (spelling == id)
      for (char& c : spelling) c = static_cast<char>(toupper(c));
    SCOPED_TRACE(spelling);
    ASSERT_TRUE(jfs::ensure_private_dir(dir));
    put_file(dir / (id + ".json"),
             *saved_job_to_json(make_saved(spelling, "o", JobStatus::Running, 1)));
    // The first open settles the job and rewrites its record. The second would meet any extra file
    // written under the other spelling, and shows that the settled record loads again.
    for (int open = 0; open < 2; ++open) {
      auto store = open_job_store(dir);
      ASSERT_TRUE(store) << err(store);
      EXPECT_EQ(testing::info_of(**store, id).status, JobStatus::Unknown);
    }
    EXPECT_EQ(count_files(dir), 2u);  // the record and store.lock
    EXPECT_EQ(parse_saved_job(*jfs::read_file(dir / (id + ".json")))->info.id, id);
    // Each spelling starts from an empty directory; a leftover file would spoil the count of the
    // next round.
    std::filesystem::remove_all(dir);
  }
}

// Sets a file's times `age` into the past.
void age_file(const std::filesystem::path& p, std::chrono::seconds age) {
  const std::time_t then = std::time(nullptr) - static_cast<std::time_t>(age.count());
  // Access and modification time are both set, and AT_SYMLINK_NOFOLLOW would apply them to a link
  // rather than to its target.
  struct timespec times[2] = {{then, 0}, {then, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

TEST(JobStoreOpen, RemovesRecordTemporariesOlderThanAMinute) {
  TempDir t;
  auto dir = t.path() / "jobs";
  std::string id = new_id();
  put_record(dir, make_saved(id, "o", JobStatus::Succeeded, 1, 2));
  const std::string temp = "." + id + ".json.tmp-0123456789abcdef";
  // Each case is a file name, its age and whether the open should remove it. The second case, at
  // 61 seconds, lies just past the minute. The later ones are old enough but differ from the
  // expected name in one respect: the ID, the extension, the case of the hex digits or the whole
  // pattern.
  struct Case {
    std::string name;
    std::chrono::seconds age;
    bool removed;
  } cases[] = {
      {temp, std::chrono::seconds(600), true},
      {"." + new_id() + ".json.tmp-fedcba9876543210", std::chrono::seconds(61), true},
      // Its writer may still be at work.
      {"." + new_id() + ".json.tmp-00000000000000ff", std::chrono::seconds(0), false},
      // Not what a killed record write leaves.
      {".notes.json.tmp-0123456789abcdef", std::chrono::seconds(600), false},
      {"." + id + ".jsonl.tmp-0123456789abcdef", std::chrono::seconds(600), false},
      {"." + id + ".json.tmp-0123456789ABCDEF", std::chrono::seconds(600), false},
      {id + ".tmp", std::chrono::seconds(600), false},
  };
  for (const auto& c : cases) {
    // The content is broken JSON, so if one of these files were taken for a record, the open
    // itself would fail.
    put_file(dir / c.name, "{");
    // Has to follow the write, which gives the file the current time.
    age_file(dir / c.name, c.age);
  }
  auto store = open_job_store(dir);
  ASSERT_TRUE(store) << err(store);
  EXPECT_EQ((*store)->jobs.size(), 1u);
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(std::filesystem::exists(dir / (id + ".json")));
}

TEST(JobStoreOpen, AFifoNamedLikeARecordFailsTheOpenAtOnce) {
  TempDir t;
  auto dir = t.path() / "jobs";
  ASSERT_TRUE(jfs::ensure_private_dir(dir));
  // Starts as an error with another text, so the last check can't pass if the callback never ran.
  jvq_common::Result<std::shared_ptr<JobStore>> store = jvq_common::fail("not run");
  EXPECT_TRUE(quillon_testing::returns_despite_fifo(dir / (new_id() + ".json"),
                                                    [&] { store = open_job_store(dir); }));
  EXPECT_NE(err(store).find("not a regular file"), std::string::npos) << err(store);
}

TEST(JobStoreOpen, LoadsEventLogs) {
  TempDir t;
  auto dir = t.path() / "jobs";
  std::string id = new_id();
  put_record(dir, make_saved(id, "o", JobStatus::Succeeded, 1, 2));
  auto log = dir / (id + ".jsonl");

  // The empty line between the two events must be skipped without being counted as an event.
  put_file(log, event_line(1, "a") + "\n" + event_line(2, "b"));
  {
    auto s = open_job_store(dir);
    ASSERT_TRUE(s) << err(s);
    auto& st = (*s)->jobs.at(id)->state;
    EXPECT_EQ(st.retained.size(), 2u);
    EXPECT_EQ(st.last_seq, 2u);
    // Loading an existing log doesn't count towards log_size, which covers what this process
    // appends.
    EXPECT_EQ(st.log_size, 0u);
  }
  // A line of spaces isn't empty, so it is parsed and fails. Because it ends in a newline, it
  // counts as damage and not as a cut line.
  put_file(log, event_line(1, "a") + "   \n");
  EXPECT_FALSE(open_job_store(dir));

  // A last line cut short by a crash loses only that line; a complete one needs no newline.
  std::string cut = event_line(2, "second");
  // Removing 6 characters takes the newline and the last 5 of the JSON, so the second event no
  // longer parses and the first remains the last one.
  put_file(log, event_line(1, "a") + cut.substr(0, cut.size() - 6));
  {
    auto s = open_job_store(dir);
    ASSERT_TRUE(s) << err(s);
    EXPECT_EQ((*s)->jobs.at(id)->state.last_seq, 1u);
  }
  // Only the newline is missing here. The line still parses, so the event is kept.
  put_file(log, event_line(1, "a") + cut.substr(0, cut.size() - 1));
  {
    auto s = open_job_store(dir);
    ASSERT_TRUE(s) << err(s);
    EXPECT_EQ((*s)->jobs.at(id)->state.last_seq, 2u);
  }
  put_file(log, cut.substr(0, 10) + "\n" + event_line(3, "c"));
  EXPECT_FALSE(open_job_store(dir));  // damage before the end is not a crash mid-append

  // Retained text is bounded: two of 300000 keep the second, one of 600000 keeps none.
  put_file(log, event_line(4, std::string(300000, 'x')) + event_line(9, std::string(300000, 'y')));
  {
    auto s = open_job_store(dir);
    ASSERT_TRUE(s) << err(s);
    auto& st = (*s)->jobs.at(id)->state;
    ASSERT_EQ(st.retained.size(), 1u);
    EXPECT_EQ(st.retained.front().seq, 9u);
    EXPECT_EQ(st.retained_size, 300000u);
    // The numbers jump from 4 to 9, which loading accepts; it takes the number of the last event
    // as it stands.
    EXPECT_EQ(st.last_seq, 9u);
  }
  put_file(log, event_line(5, std::string(600000, 'z')));
  {
    auto s = open_job_store(dir);
    ASSERT_TRUE(s) << err(s);
    auto& st = (*s)->jobs.at(id)->state;
    EXPECT_TRUE(st.retained.empty());
    EXPECT_EQ(st.retained_size, 0u);
    // The sequence number advances even though the event's text was too large to keep.
    EXPECT_EQ(st.last_seq, 5u);
  }

  // Exactly the storage limit loads; one byte more does not.
  std::string head = event_line(1, "");
  // The event with empty text gives the length of everything around the text, newline included.
  // Each 'q' adds one byte because JSON doesn't escape it, so the line comes out at exactly the
  // limit.
  std::string full = event_line(1, std::string(kOutputFileCap - head.size(), 'q'));
  ASSERT_EQ(full.size(), kOutputFileCap);
  put_file(log, full);
  EXPECT_TRUE(open_job_store(dir));
  // The extra byte is an empty line, which the parser would skip, so the size alone causes the
  // refusal.
  put_file(log, full + "\n");
  EXPECT_EQ(err(open_job_store(dir)), "task log exceeds its storage limit");
}

// Only a log that really is too big reads as one: another read failure keeps its own
// message, whatever the path's words.
TEST(JobStoreOpen, AnUnreadableLogKeepsItsOwnErrorWhateverItsPathSays) {
  TempDir t;
  // The directory's name puts "larger than" into the path and so into any message that quotes it.
  // Code that recognised the size error by its wording would be misled.
  auto dir = t.path() / "larger than" / "jobs";
  std::string id = new_id();
  put_record(dir, make_saved(id, "o", JobStatus::Succeeded, 1, 2));
  put_file(t.path() / "small", event_line(1, "a"));
  // The size check follows the link and finds a small file, so it passes. The refusal then comes
  // from read_file.
  std::filesystem::create_symlink(t.path() / "small", dir / (id + ".jsonl"));
  std::string e = err(open_job_store(dir));
  EXPECT_NE(e, "task log exceeds its storage limit");
  EXPECT_NE(e.find("symbolic links"), std::string::npos) << e;
}

class JobStoreOps : public testing::StoreFixture {
 protected:
  // A job recorded on disk and in the store as if it had run.
  std::string add(JobStatus status, std::uint64_t created, std::optional<std::uint64_t> ended,
                  std::string owner = "owner") {
    std::string id = new_id();
    Saved s = make_saved(id, owner, status, created, ended);
    EXPECT_TRUE(write_job_record(dir(), s));
    JobState state;
    state.saved = s;
    // The map is guarded by the store lock, also against threads the fixture's store might be
    // shared with.
    std::lock_guard lock(store->mu);
    store->jobs.emplace(id, std::make_shared<JobEntry>(std::move(state)));
    return id;
  }
  bool has(const std::string& id) {
    std::lock_guard lock(store->mu);
    return store->jobs.count(id) == 1;
  }
};

TEST_F(JobStoreOps, LookupHidesOtherOwnersJobs) {
  std::string id = add(JobStatus::Succeeded, 1, 2);
  EXPECT_TRUE(lookup_job_entry(*store, "owner", id));
  EXPECT_EQ(err(lookup_job_entry(*store, "other", id)), "task not found");
  EXPECT_EQ(err(lookup_job_entry(*store, "owner", new_id())), "task not found");
  // The same UUID in upper case is not found, since the lookup compares text and doesn't convert
  // the ID.
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(err(lookup_job_entry(*store, "owner", upper)), "task not found");
}

TEST_F(JobStoreOps, ListsNewestFirstWithoutAStore) {
  EXPECT_TRUE(list_job_records(tmp.path() / "missing")->empty());
  // Created at 1000, 3000 and 2000, so the expected order is b, c, a. The end times play no part
  // in the sorting.
  std::string a = add(JobStatus::Succeeded, 1000, 1), b = add(JobStatus::Failed, 3000, 1),
              c = add(JobStatus::Unknown, 2000, 1);
  auto list = list_job_records(dir());
  ASSERT_TRUE(list) << err(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, b);
  EXPECT_EQ((*list)[1].id, c);
  EXPECT_EQ((*list)[2].id, a);

  // Equal times keep the order in which the directory lists the records.
  std::string d = add(JobStatus::Succeeded, 500, 1), e = add(JobStatus::Succeeded, 500, 1);
  // The order of a directory listing is unspecified, so it is read from the directory itself
  // instead of being assumed from the order of creation.
  std::vector<std::string> dir_order;
  for (auto& ent : std::filesystem::directory_iterator(dir())) {
    std::string n = ent.path().filename();
    if (n == d + ".json" || n == e + ".json") dir_order.push_back(n.substr(0, n.size() - 5));
  }
  list = list_job_records(dir());
  EXPECT_EQ((*list)[3].id, dir_order[0]);
  EXPECT_EQ((*list)[4].id, dir_order[1]);

  // Valid JSON that isn't a record still fails the whole listing; it isn't passed over.
  put_file(dir() / "x.json", "[]");
  EXPECT_FALSE(list_job_records(dir()));
}

TEST_F(JobStoreOps, OwnerListingAndLoadingTakeNoLockAndSkipOtherOwners) {
  EXPECT_TRUE(list_owner_job_records(tmp.path() / "missing", "owner")->empty());
  std::string mine = add(JobStatus::Running, 1000, std::nullopt),
              newer = add(JobStatus::Succeeded, 2000, 1);
  // The other owner's job is the newest, so it would come first in the list if the owner weren't
  // checked.
  Saved theirs = make_saved(new_id(), "other", JobStatus::Queued, 3000);
  put_record(dir(), theirs);
  // Only names with the extension "json" exactly are records.
  for (const char* name : {"x.tmp", ".json", "y.JSON", "z.json.tmp"}) put_file(dir() / name, "{");

  auto listed = list_owner_job_records(dir(), "owner");
  ASSERT_TRUE(listed) << err(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, newer);
  EXPECT_EQ((*listed)[1].id, mine);
  EXPECT_EQ(list_owner_job_records(dir(), std::nullopt)->size(), 3u);

  auto loaded = load_owned_job(dir(), mine, "owner");
  ASSERT_TRUE(loaded) << err(loaded);
  EXPECT_EQ(loaded->info.status, JobStatus::Running);
  std::string upper = mine;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  // Three failures are told apart from here on: a spelling that isn't canonical is refused before
  // any file is read, another owner's job reads as not found, and an unknown ID gives the error of
  // the missing file.
  EXPECT_EQ(err(load_owned_job(dir(), upper, "owner")), "invalid job ID");
  EXPECT_EQ(err(load_owned_job(dir(), "{" + mine + "}", "owner")), "invalid job ID");
  EXPECT_EQ(err(load_owned_job(dir(), theirs.info.id, "owner")), "task not found");
  EXPECT_NE(err(load_owned_job(dir(), new_id(), "owner")).find("No such file"), std::string::npos);

  // The store's owner holds its lock meanwhile; one corrupt record fails the listing.
  put_file(dir() / (new_id() + ".json"), "{\"owner\":");
  EXPECT_FALSE(list_owner_job_records(dir(), "owner"));
}

TEST_F(JobStoreOps, CancellationLeavesOneMarkerForActiveJobsOnly) {
  std::string running = add(JobStatus::Running, 1, std::nullopt);
  std::string done = add(JobStatus::Succeeded, 1, 2);
  std::string upper = running;
  for (char& c : upper) c = static_cast<char>(toupper(c));
  EXPECT_EQ(err(request_job_cancel(dir(), upper)), "invalid job ID");
  // Any failure will do here; the wording of the UUID error is left open.
  EXPECT_NE(err(request_job_cancel(dir(), "not-a-uuid")), "<no error>");
  auto missing = request_job_cancel(dir(), new_id());
  EXPECT_NE(err(missing).find("No such file or directory"), std::string::npos) << err(missing);

  EXPECT_TRUE(request_job_cancel(dir(), done));
  EXPECT_FALSE(std::filesystem::exists(dir() / (done + ".cancel")));
  EXPECT_EQ(err(cancel_job_for_owner(dir(), "other", running)), "task not found");
  EXPECT_TRUE(request_job_cancel(dir(), running));
  // A second request finds the marker already there and still succeeds. The check below shows that
  // its content was neither doubled nor changed.
  EXPECT_TRUE(cancel_job_for_owner(dir(), "owner", running));
  EXPECT_EQ(*jfs::read_file(dir() / (running + ".cancel")), "cancel");
}

TEST_F(JobStoreOps, ArchivingRemovesEverythingOfFinishedJobsOnly) {
  std::string queued = add(JobStatus::Queued, 1, std::nullopt);
  EXPECT_EQ(err(archive_job_by_id(*store, queued)), "cancel running jobs before archiving");
  EXPECT_TRUE(std::filesystem::exists(dir() / (queued + ".json")));

  std::string id = add(JobStatus::Failed, 1, 2);
  for (const char* suffix : {"jsonl", "stdout", "stderr", "cancel", "run"})
    put_file(dir() / (id + "." + suffix), "x");
  EXPECT_EQ(err(archive_job(*store, "other", id)), "task not found");
  std::size_t before = count_files(dir());
  ASSERT_TRUE(archive_job(*store, "owner", id));
  // The difference of 6 is the five files written above plus the record.
  EXPECT_EQ(count_files(dir()), before - 6);
  EXPECT_FALSE(has(id));
  auto listed = list_job_records(dir());
  ASSERT_TRUE(listed);
  for (const auto& j : *listed) EXPECT_NE(j.id, id);
  EXPECT_EQ(err(archive_job_by_id(*store, id)), "task not found");

  // The record goes last: when a log cannot be removed, the job stays whole enough to be
  // listed and archived again, never a set of logs without their record.
  std::string stuck = add(JobStatus::Succeeded, 1, 2);
  // A directory stands where the log should be, and unlink can't remove it. By then the stdout
  // file is already gone, while the suffixes after "stderr", the record among them, haven't been
  // reached.
  std::filesystem::create_directories(dir() / (stuck + ".stderr") / "in-the-way");
  put_file(dir() / (stuck + ".stdout"), "x");
  EXPECT_NE(err(archive_job(*store, "owner", stuck)), "<no error>");
  EXPECT_TRUE(std::filesystem::exists(dir() / (stuck + ".json")));
  EXPECT_TRUE(has(stuck));
  std::filesystem::remove_all(dir() / (stuck + ".stderr"));
  // The retry succeeds although the stdout file was removed the first time, because missing files
  // are skipped.
  EXPECT_TRUE(archive_job(*store, "owner", stuck));
  EXPECT_FALSE(std::filesystem::exists(dir() / (stuck + ".json")));
}

TEST_F(JobStoreOps, PruningHonoursRetentionAndActivity) {
  // With now at 172801000 and a retention of 86400000, old has an age of 172800000 and edge one of
  // exactly 86400000, so both go. fresh is one millisecond short at 86399999. future ends after
  // now and counts as age 0, and unknown is kept for its status.
  const std::uint64_t day = 86400000;
  std::string old = add(JobStatus::Succeeded, 1, 1000);
  std::string edge = add(JobStatus::Cancelled, 1, 1000 + day);
  std::string fresh = add(JobStatus::Failed, 1, 1001 + day);
  std::string unknown = add(JobStatus::Unknown, 1, 1);
  std::string future = add(JobStatus::Succeeded, 1, 10 * day);
  put_file(dir() / (old + ".stdout"), "x");
  const std::uint64_t now = 1000 + 2 * day;

  EXPECT_EQ(*prune_expired_jobs(*store, 0, now), 0u);
  std::string active = add(JobStatus::Running, 1, std::nullopt);
  // The running job holds back the pruning of all others, including those long expired.
  EXPECT_EQ(*prune_expired_jobs(*store, day, now), 0u);
  EXPECT_TRUE(has(old));
  // The entry is finished by hand so that it no longer blocks pruning. Ending at now gives it age
  // 0, so it is kept itself.
  store->jobs.at(active)->state.saved.info.status = JobStatus::Failed;
  store->jobs.at(active)->state.saved.info.ended_ms = now;

  EXPECT_EQ(*prune_expired_jobs(*store, day, now), 2u);
  EXPECT_FALSE(has(old));
  EXPECT_FALSE(has(edge));
  EXPECT_FALSE(std::filesystem::exists(dir() / (old + ".stdout")));
  EXPECT_FALSE(std::filesystem::exists(dir() / (edge + ".json")));
  for (const auto& kept : {fresh, unknown, future, active}) EXPECT_TRUE(has(kept));
}

// The retained window holds at most kRetainedEventText bytes of text: exactly that many
// stay, one byte more drops the oldest event.
TEST(RetainedEvents, WindowBoundary) {
  for (std::size_t extra : {0u, 1u}) {
    JobState state;
    retain_event(state, Event{1, "stdout", std::string(kRetainedEventText / 2, 'a')});
    // The three texts add up to the limit when extra is 0 and to one byte more when it is 1. In
    // the second case the first event goes, leaving half the limit plus the 1 byte of "c".
    retain_event(state, Event{2, "stdout", std::string(kRetainedEventText / 2 - 1 + extra, 'b')});
    retain_event(state, Event{3, "stdout", "c"});
    ASSERT_EQ(state.retained.size(), extra ? 2u : 3u) << extra;
    EXPECT_EQ(state.retained.front().seq, extra ? 2u : 1u);
    EXPECT_EQ(state.retained_size, extra ? kRetainedEventText / 2 + 1 : kRetainedEventText);
  }
  JobState big;
  // A single event one byte over the limit leaves the window empty, with its size back at 0.
  retain_event(big, Event{1, "stdout", std::string(kRetainedEventText + 1, 'x')});
  EXPECT_TRUE(big.retained.empty());
  EXPECT_EQ(big.retained_size, 0u);
}

}  // namespace
}  // namespace job_store

#include "job_store/job_records.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "jvq_common/base/fs.hpp"
#include "testing/testing.hpp"

namespace job_store {
namespace {

const char* kId = "3b0c9f4e-5d6a-4f7b-8c9d-0e1f2a3b4c5d";

Saved sample() {
  Saved s;
  s.owner = "grant-1";
  s.request_key = "k";
  s.fingerprint = "ab";
  s.info.id = kId;
  s.info.label = "build";
  s.info.program = "/bin/true";
  s.info.cwd = "/tmp";
  s.info.status = JobStatus::Queued;
  s.info.created_ms = 1000;
  return s;
}

const std::string kQueuedJson =
    std::string(R"({"owner":"grant-1","request_key":"k","fingerprint":"ab","info":{"id":")") + kId +
    R"(","label":"build","program":"/bin/true","cwd":"/tmp","execution_uid":null,"status":"queued",)"
    R"("created_ms":1000,"started_ms":null,"ended_ms":null,"exit_code":null,"error":null,)"
    R"("output_truncated":false}})";

TEST(JobRecords, AbsentOptionalsAreWrittenAsNullAndMayBeLeftOut) {
  EXPECT_EQ(*saved_job_to_json(sample()), kQueuedJson);
  auto back = parse_saved_job(kQueuedJson);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, sample());
  std::string without =
      std::string(R"({"owner":"grant-1","request_key":"k","fingerprint":"ab","info":{"id":")") +
      kId +
      R"(","label":"build","program":"/bin/true","cwd":"/tmp","status":"queued",)"
      R"("created_ms":1000,"output_truncated":false}})";
  auto left_out = parse_saved_job(without);
  ASSERT_TRUE(left_out) << left_out.error().message;
  EXPECT_EQ(*left_out, sample());
}

TEST(JobRecords, ArrayFormsAndExitCodes) {
  Saved s = sample();
  s.info.status = JobStatus::Failed;
  s.info.exit_code = -7;
  s.info.started_ms = 1001;
  s.info.ended_ms = 1002;
  s.info.execution_uid = 501;
  s.info.error = "boom \"x\"";
  auto text = saved_job_to_json(s);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(R"("exit_code":-7)"), std::string::npos);
  EXPECT_EQ(*parse_saved_job(*text), s);
  std::string arr =
      std::string(R"(["grant-1","k","ab",[")") + kId +
      R"(","build","/bin/true","/tmp",501,"failed",1000,1001,1002,-7,"boom \"x\"",false]])";
  auto a = parse_saved_job(arr);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(*a, s);
  EXPECT_FALSE(parse_saved_job(R"(["grant-1","k","ab"])"));
  // Optional fields are not optional in the array form.
  EXPECT_FALSE(parse_saved_job(std::string(R"(["o","k","f",[")") + kId +
                               R"(","l","p","/",null,"queued",1,null,null,null,null]])"));
}

TEST(JobRecords, FieldRules) {
  auto with = [](const std::string& from, const std::string& to) {
    std::string t = kQueuedJson;
    t.replace(t.find(from), from.size(), to);
    return parse_saved_job(t);
  };
  EXPECT_FALSE(with(R"("exit_code":null)", R"("exit_code":2147483648)"));
  EXPECT_EQ(with(R"("exit_code":null)", R"("exit_code":-2147483648)")->info.exit_code, INT32_MIN);
  EXPECT_FALSE(with(R"("execution_uid":null)", R"("execution_uid":4294967296)"));
  EXPECT_FALSE(with(R"("created_ms":1000)", R"("created_ms":-1)"));
  EXPECT_FALSE(with(R"("output_truncated":false)", R"("output_truncated":0)"));
  EXPECT_FALSE(with(R"("status":"queued")", R"("status":"paused")"));
  EXPECT_EQ(with(R"("status":"queued")", R"("status":{"timed_out":null})")->info.status,
            JobStatus::TimedOut);
  EXPECT_TRUE(with(R"("label":"build")", R"("label":"build","extra":[1,{"a":null}])"));
  EXPECT_TRUE(with(R"("owner":"grant-1")", R"("zzz":1,"owner":"grant-1")"));
  EXPECT_FALSE(with(R"("label":"build")", R"("label":"build","label":"x")"));
  EXPECT_FALSE(parse_saved_job(kQueuedJson + "x"));
  EXPECT_TRUE(parse_saved_job("\n " + kQueuedJson + " \n"));
}

TEST(JobRecords, EventsAndStatusNames) {
  Event e{3, "stderr", "a\nb\x01"};
  EXPECT_EQ(event_to_json(e), R"({"seq":3,"stream":"stderr","text":"a\nb\u0001"})");
  EXPECT_EQ(*parse_event(event_to_json(e)), e);
  EXPECT_EQ(*parse_event(R"([3,"stderr","a\nb\u0001"])"), e);
  EXPECT_FALSE(parse_event(R"({"seq":3,"stream":"stderr"})"));
  EXPECT_EQ(*parse_job_status(R"("unknown")"), JobStatus::Unknown);
  EXPECT_EQ(job_status_name(JobStatus::TimedOut), "timed_out");
  EXPECT_TRUE(is_active(JobStatus::Running));
  EXPECT_FALSE(is_active(JobStatus::Succeeded));
}

TEST(JobRecords, OnlyJsonExtensionNamesAreRecords) {
  struct {
    const char* name;
    bool record;
  } cases[] = {{"a.json", true},      {".json", false},   {"a.jsonl", false}, {"a.json.tmp", false},
               {"store.lock", false}, {"a.b.json", true}, {"json", false},    {"a.JSON", false}};
  for (const auto& c : cases) EXPECT_EQ(is_record_file_name(c.name), c.record) << c.name;
}

TEST(JobRecords, DurableWriteReplacesWholeAndLeavesNothingBehind) {
  quillon_testing::TempDir dir;
  Saved s = sample();
  ASSERT_TRUE(write_job_record(dir.path(), s));
  s.info.status = JobStatus::Running;
  ASSERT_TRUE(write_job_record(dir.path(), s));
  auto back =
      parse_saved_job(*jvq_common::fs::read_file(dir.path() / (std::string(kId) + ".json")));
  EXPECT_EQ(back->info.status, JobStatus::Running);
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
  struct stat st {};
  ::stat((dir.path() / (std::string(kId) + ".json")).c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A path that is not UTF-8 cannot be written, and the old record stays.
  s.info.cwd = std::string("/tmp/\xfe");
  EXPECT_EQ(write_job_record(dir.path(), s).error().message,
            "path contains invalid UTF-8 characters");
  EXPECT_EQ(parse_saved_job(*jvq_common::fs::read_file(dir.path() / (std::string(kId) + ".json")))
                ->info.cwd,
            "/tmp");
}

}  // namespace
}  // namespace job_store

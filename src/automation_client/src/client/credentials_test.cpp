#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "automation_client/credentials.hpp"
#include "automation_host/home.hpp"
#include "automation_host/local_jobs.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;

std::string run(const std::string& cmd) {
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

mode_t mode_of(const stdfs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

void spit(const stdfs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

job_store::Credential sample() {
  job_store::Credential c;
  c.info.id = "6f1b7c2e-93a4-4d8e-b1f0-2a3b4c5d6e7f";
  c.info.name = "Quillon MCP";
  c.info.account = "acc";
  c.info.controller = "111";
  c.info.device = "222";
  c.info.scopes = {job_store::Scope::Input, job_store::Scope::Exec, job_store::Scope::FilesRead};
  c.info.file_roots = {"/b", "/a"};
  c.info.expires_ms = 1234;
  for (std::size_t i = 0; i < 32; ++i) c.secret[i] = static_cast<std::uint8_t>(i * 8);
  return c;
}

class Credentials : public ::testing::Test {
 protected:
  quillon_testing::TempDir tmp;
  stdfs::path home = tmp.path() / "automation";
  quillon_testing::ScopedEnv home_env{"HOME", tmp.path().string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv, home.string()};
  quillon_testing::ScopedEnv profile_env{kAutomationProfileEnv, std::nullopt};
};

TEST_F(Credentials, KeysOfProfileAndDeviceNameTheFiles) {
  EXPECT_EQ(automation_profile(), "default");
  // Independent keys: sha256sum of the same bytes.
  EXPECT_EQ(text_key("default"), run("printf %s default | sha256sum | cut -d' ' -f1"));
  EXPECT_EQ(text_key(""), run("printf '' | sha256sum | cut -d' ' -f1"));
  EXPECT_EQ(*credential_path("Dev-1"),
            home / "controllers" / text_key("default") / (text_key("Dev-1") + ".json"));
  EXPECT_NE(*credential_path("dev-1"), *credential_path("Dev-1"));
  EXPECT_EQ(pending_pairing_path("Dev-1")->filename(), text_key("Dev-1") + ".pending");
  {
    quillon_testing::ScopedEnv empty(kAutomationProfileEnv, "");
    EXPECT_EQ(automation_profile(), "");
    EXPECT_EQ(credential_path("x")->parent_path().filename(), text_key(""));
  }
  {
    quillon_testing::ScopedEnv bad(kAutomationProfileEnv, "\xff\xfe");
    EXPECT_EQ(automation_profile(), "default");
  }
  EXPECT_EQ(automation_host::transfer_store_dir("p"),
            home / "controllers" / text_key("p") / "jobs");
  {
    quillon_testing::ScopedEnv relative(automation_host::kAutomationHomeEnv, "rel");
    EXPECT_EQ(*automation_home(), stdfs::path("rel"));
  }
}

TEST_F(Credentials, StoredCredentialReadsBackHereAndInPython) {
  const auto c = sample();
  stdfs::create_directories(home / "controllers" / text_key("default"));
  ::chmod((home / "controllers" / text_key("default")).c_str(), 0755);
  ASSERT_TRUE(store_credential("222", c));
  const auto path = *credential_path("222");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  auto back = load_credential("222");
  ASSERT_TRUE(back && *back) << (back ? "" : back.error().message);
  EXPECT_EQ(**back, c);
  const std::string py =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(list(d), list(d[\"info\"]), d[\"info\"][\"scopes\"], d[\"secret\"][:3], "
      "len(d[\"secret\"]))' ";
  EXPECT_EQ(run(py + path.string()),
            "['info', 'secret'] ['id', 'name', 'account', 'controller', 'device', 'scopes', "
            "'file_roots', "
            "'expires_ms'] ['files_read', 'exec', 'input'] [0, 8, 16] 32");
  // Nothing but the credential is left in the directory.
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : stdfs::directory_iterator(path.parent_path())) ++files;
  EXPECT_EQ(files, 1u);

  auto replaced = c;
  replaced.secret[0] = 99;
  ASSERT_TRUE(store_credential("222", replaced));
  EXPECT_EQ(load_credential("222")->value().secret[0], 99);
}

TEST_F(Credentials, FileFormsThatLoadAndThatFail) {
  EXPECT_FALSE(load_credential("none")->has_value());
  const auto path = *credential_path("d");
  stdfs::create_directories(path.parent_path());
  std::string secret = "[";
  for (int i = 0; i < 32; ++i) secret += (i ? "," : "") + std::to_string(i);
  secret += "]";
  const std::string info =
      R"({"expires_ms":5,"file_roots":[],"scopes":["exec","exec"],"device":"d","controller":"c","account":"a","name":"n","id":"i"})";
  const std::string info_array = R"(["i","n","a","c","d",["input"],["/x"],7])";
  struct Case {
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {"{\"secret\":" + secret + ",\"extra\":1,\"info\":" + info + "}", true},
      {" [" + info_array + "," + secret + "]\n", true},
      {"{\"info\":" + info + ",\"secret\":" + secret + "} x", false},
      {"{\"info\":" + info + ",\"secret\":" + secret.substr(0, secret.rfind(',')) + "]}",
       false},  // 31
      {"{\"info\":" + info + ",\"secret\":" + secret.substr(0, secret.size() - 1) + ",1]}",
       false},  // 33
      {"{\"info\":" + info + ",\"secret\":[256" + secret.substr(2) + "}", false},
      {"{\"info\":" + info + ",\"secret\":[-1" + secret.substr(2) + "}", false},
      {"{\"info\":" + info + ",\"secret\":\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"}",
       false},
      {"{\"info\":" + info + ",\"info\":" + info + ",\"secret\":" + secret + "}", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    spit(path, c.text);
    auto r = load_credential("d");
    if (c.loads) {
      ASSERT_TRUE(r && *r) << c.text << ": " << (r ? "" : r.error().message);
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_NE(r.error().message.find(" at line "), std::string::npos) << r.error().message;
    }
  }
  stdfs::remove(path);
  stdfs::create_directories(path);
  EXPECT_FALSE(load_credential("d"));
}

// A credential file that has not changed is not read again; every change of it (in place,
// of the same length; by a rename; its removal) shows at the next load.
TEST_F(Credentials, AnUnchangedFileIsReadOnceAndEveryChangeShowsAtTheNextLoad) {
  ASSERT_TRUE(store_credential("d", sample()));
  const auto path = *credential_path("d");
  // Changes within the file system's clock tick of the last one cannot be told apart by
  // status: a file changed this second is read at every load.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(load_credential("d"));
  const std::uint64_t before = quillon_testing::process_io_count("syscr");
  for (int i = 0; i < 20; ++i) {
    auto again = load_credential("d");
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->info, sample().info);
    EXPECT_EQ((*again)->secret, sample().secret);
  }
  EXPECT_LT(quillon_testing::process_io_count("syscr") - before, 5u);

  // Another name of the same length, written over the old one in place.
  std::string text = quillon_testing::read_file(path);
  const auto at = text.find("Quillon MCP");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 11, "Quillon CLI");
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  auto changed = load_credential("d");
  ASSERT_TRUE(changed && *changed);
  EXPECT_EQ((*changed)->info.name, "Quillon CLI");

  auto replacement = sample();
  replacement.secret[0] = 99;
  replacement.info.id = "a new grant";
  spit(path.parent_path() / "next", *job_store::to_json(replacement));
  stdfs::rename(path.parent_path() / "next", path);
  auto replaced = load_credential("d");
  ASSERT_TRUE(replaced && *replaced);
  EXPECT_EQ((*replaced)->info.id, "a new grant");
  EXPECT_EQ((*replaced)->secret[0], 99);

  stdfs::remove(path);
  auto removed = load_credential("d");
  ASSERT_TRUE(removed);
  EXPECT_FALSE(removed->has_value());
}

TEST_F(Credentials, AFailedWriteLeavesTheOlderFileAndNoTemporary) {
  const auto path = *credential_path("d");
  ASSERT_TRUE(store_credential("d", sample()));
  // A directory where the credential belongs: the rename fails.
  stdfs::remove(path);
  stdfs::create_directories(path / "inside");
  auto r = store_credential("d", sample());
  ASSERT_FALSE(r);
  std::size_t entries = 0;
  for ([[maybe_unused]] auto& e : stdfs::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  EXPECT_EQ(write_controller_file("bare-name", "x").error().message,
            "missing controller directory");
}

TEST(ErrorCause, ChainReadsOutermostFirstAndKeepsTheKind) {
  using namespace jvq_common;
  Error inner(ErrorKind::TimedOut, "deadline has elapsed");
  auto outer = fail_with_cause("automation transport connection failed",
                               wrap_error("Failed to connect: Please try later", inner));
  const Error& e = outer.error();
  EXPECT_EQ(e.message, "automation transport connection failed");
  EXPECT_EQ(e.kind, ErrorKind::TimedOut);
  ASSERT_NE(error_cause(e), nullptr);
  EXPECT_EQ(error_cause(e)->message, "Failed to connect: Please try later");
  EXPECT_EQ(error_chain_text(e),
            "automation transport connection failed: Failed to connect: Please try later: deadline "
            "has elapsed");
  EXPECT_EQ(error_chain_text(inner), "deadline has elapsed");
  EXPECT_EQ(error_cause(inner), nullptr);
}

}  // namespace
}  // namespace automation_client

#include "automation_host/pairings.hpp"

#include <sodium.h>

#include <fcntl.h>

#include <atomic>
#include <ctime>

#include "automation_host/grants.hpp"
#include "host/test_fixture.hpp"
#include "jvq_common/base/random.hpp"
#include "jvq_common/config/options.hpp"
#include "jvq_common/config/platform.hpp"

namespace automation_host::testing {
namespace {

using job_store::Scope;
using PairingTest = HostTest;

const job_store::ScopeSet kAll{Scope::FilesRead, Scope::FilesWrite, Scope::Exec, Scope::Screenshot,
                               Scope::Input};

std::vector<stdfs::path> files_in(const stdfs::path& d) {
  std::vector<stdfs::path> out;
  if (!stdfs::exists(d)) return out;
  for (auto& e : stdfs::directory_iterator(d)) out.push_back(e.path());
  return out;
}

TEST_F(PairingTest, ApproveTurnsAPendingPairingIntoAGrant) {
  auto files = dir("work");
  auto id = add_pairing(kAll);
  auto state = ok({{"action", "state"}});
  ASSERT_EQ(state["pending"].size(), 1u);
  EXPECT_EQ(state["pending"][0]["id"], id);
  EXPECT_EQ(state["pending"][0]["scopes"],
            (json{"files_read", "files_write", "exec", "screenshot", "input"}));
  EXPECT_FALSE(state["pending"][0].contains("credential"));

  const auto before = job_store::unix_time_ms();
  state = ok({{"action", "approve"},
              {"id", id},
              {"scopes", {"input", "files_read", "input"}},
              {"file_roots", {files.string()}},
              {"duration_hours", 2}});
  EXPECT_EQ(state["pending"], json::array());
  ASSERT_EQ(state["grants"].size(), 1u);
  const auto& grant = state["grants"][0];
  EXPECT_EQ(grant["scopes"], (json{"files_read", "input"}));
  EXPECT_EQ(grant["file_roots"], json{stdfs::canonical(files).string()});
  EXPECT_EQ(grant["device"], kDeviceId);
  EXPECT_EQ(grant["account"], "ada@example.com");
  EXPECT_EQ(grant["controller"], "ctl-7");
  EXPECT_EQ(grant["name"], "Ada's agent");
  EXPECT_GE(grant["expires_ms"].get<std::uint64_t>(), before + 2 * kHourMs);
  EXPECT_LE(grant["expires_ms"].get<std::uint64_t>(), job_store::unix_time_ms() + 2 * kHourMs);
  EXPECT_FALSE(grant.contains("secret"));
  EXPECT_EQ(state.dump().find("secret"), std::string::npos);

  // The pairing now carries the credential the controller is to receive, in a private file.
  const auto record_path = home / "pairings" / (id + ".json");
  EXPECT_EQ(mode_of(home / "pairings"), 0700u);
  EXPECT_EQ(mode_of(record_path), 0600u);
  auto record = load_pairing(slurp(record_path));
  ASSERT_TRUE(record) << record.error().message;
  ASSERT_TRUE(record->credential);
  EXPECT_EQ(record->credential->info.id, grant["id"].get<std::string>());
  auto stored = job_store::parse_credential(
      slurp(home / "grants" / (grant["id"].get<std::string>() + ".json")));
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *record->credential);
  EXPECT_EQ(mode_of(home / "grants" / (grant["id"].get<std::string>() + ".json")), 0600u);
  // Nothing temporary is left beside the record.
  EXPECT_EQ(files_in(home / "pairings").size(), 1u);

  EXPECT_EQ(error({{"action", "approve"}, {"id", id}, {"scopes", {"input"}}}),
            "pairing expired or already approved");
}

TEST_F(PairingTest, ApprovalChecksScopesAndRoots) {
  auto id = add_pairing({Scope::FilesRead, Scope::Exec});
  EXPECT_EQ(error({{"action", "approve"}, {"id", id}, {"scopes", json::array()}}),
            "invalid approved scopes");
  EXPECT_EQ(error({{"action", "approve"}, {"id", id}, {"scopes", {"input"}}}),
            "invalid approved scopes");
  EXPECT_NE(error({{"action", "approve"}, {"id", id}, {"scopes", {"root"}}})
                .find("unknown variant `root`"),
            std::string::npos);
  EXPECT_FALSE(error({{"action", "approve"}, {"id", id}}).empty());
  EXPECT_EQ(error({{"action", "approve"}, {"id", id}, {"scopes", {"files_read"}}}),
            "file access requires explicit allowed directories");
  const char* kContains =
      "choose a directory that does not contain Quillon's private automation data";
  stdfs::create_directories(home / "jobs");
  for (const auto& root : {home, home / "jobs", stdfs::path("/"), user_home})
    EXPECT_EQ(error({{"action", "approve"},
                     {"id", id},
                     {"scopes", {"files_read"}},
                     {"file_roots", {root.string()}}}),
              kContains)
        << root;
  EXPECT_FALSE(error({{"action", "approve"},
                      {"id", id},
                      {"scopes", {"files_read"}},
                      {"file_roots", {(tmp.path() / "gone").string()}}})
                   .empty());
  spit(tmp.path() / "plain", "x");
  EXPECT_EQ(error({{"action", "approve"},
                   {"id", id},
                   {"scopes", {"files_read"}},
                   {"file_roots", {(tmp.path() / "plain").string()}}}),
            "allowed file root is not a directory");
  // No failed approval left a grant behind.
  EXPECT_TRUE(files_in(home / "grants").empty());

  // Exec alone drops the roots it was given.
  auto state = ok({{"action", "approve"},
                   {"id", id},
                   {"scopes", {"exec"}},
                   {"file_roots", {dir("w").string()}}});
  EXPECT_EQ(state["grants"][0]["file_roots"], json::array());
}

TEST_F(PairingTest, DurationIsClampedAndDefaults) {
  struct Case {
    json hours;
    std::uint64_t expect_hours;
  } cases[] = {{0, 1}, {720, 720}, {100000, 720}, {-5, 24}, {2.5, 24}, {"12", 24}, {nullptr, 24}};
  for (const auto& c : cases) {
    auto id = add_pairing({Scope::Exec});
    json request{{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}};
    if (!c.hours.is_null()) request["duration_hours"] = c.hours;
    const auto before = job_store::unix_time_ms();
    ok(request);
    auto record = load_pairing(slurp(home / "pairings" / (id + ".json")));
    ASSERT_TRUE(record && record->credential);
    auto expires = record->credential->info.expires_ms;
    EXPECT_GE(expires, before + c.expect_hours * kHourMs) << c.hours.dump();
    EXPECT_LE(expires, job_store::unix_time_ms() + c.expect_hours * kHourMs) << c.hours.dump();
  }
}

TEST_F(PairingTest, OnlyTheCanonicalIdIsAccepted) {
  auto id = add_pairing({Scope::Exec});
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string simple;
  for (char c : id)
    if (c != '-') simple += c;
  for (const auto& other : {upper, simple, "{" + id + "}", "urn:uuid:" + id}) {
    EXPECT_EQ(error({{"action", "approve"}, {"id", other}, {"scopes", {"exec"}}}),
              "invalid pairing ID")
        << other;
    EXPECT_EQ(error({{"action", "reject"}, {"id", other}}), "invalid pairing ID") << other;
  }
  for (const char* bad : {"../../grants/x", "nope", ""}) {
    auto message = error({{"action", "reject"}, {"id", bad}});
    EXPECT_NE(message, "invalid pairing ID") << bad;  // the UUID parser's own error
    EXPECT_FALSE(message.empty());
  }
  ok({{"action", "reject"}, {"id", id}});
  EXPECT_FALSE(stdfs::exists(home / "pairings" / (id + ".json")));
  EXPECT_NE(error({{"action", "reject"}, {"id", id}}).find("No such file or directory"),
            std::string::npos);
}

TEST_F(PairingTest, ListingDropsExpiredRecordsAndIgnoresOtherFiles) {
  const auto now = job_store::unix_time_ms();
  auto live = add_pairing({Scope::Exec}, now + 60'000);
  auto at_now = add_pairing({Scope::Exec}, now);
  spit(home / "pairings" / "notes.txt", "not a record");
  spit(home / "pairings" / "abc.json.tmp", "{");
  spit(home / "pairings" / ".json", "{");
  auto listed = list_pairings(now);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].id, live);
  // Expiry at the exact millisecond deletes the record.
  EXPECT_FALSE(stdfs::exists(home / "pairings" / (at_now + ".json")));
  EXPECT_TRUE(stdfs::exists(home / "pairings" / "notes.txt"));

  EXPECT_NE(
      error({{"action", "approve"}, {"id", at_now}, {"scopes", {"exec"}}}).find("No such file"),
      std::string::npos);

  // A record that does not parse (an empty one too) is left out; the rest still lists,
  // and so the state answer still comes.
  spit(home / "pairings" / "bad.json", "{not json");
  spit(home / "pairings" / (jvq_common::Uuid::new_v4().to_string() + ".json"), "");
  listed = list_pairings(now);
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(ok({{"action", "state"}})["pending"].size(), 1u);
  EXPECT_TRUE(stdfs::exists(home / "pairings" / "bad.json"));
  // A record that cannot be read at all still fails the listing.
  stdfs::create_directory(home / "pairings" / "sub.json");
  EXPECT_FALSE(list_pairings(now));
}

TEST_F(PairingTest, AnExpiredPairingCannotBeApproved) {
  auto id = add_pairing({Scope::Exec}, job_store::unix_time_ms() - 1);
  EXPECT_EQ(error({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}}),
            "pairing expired or already approved");
  EXPECT_TRUE(files_in(home / "grants").empty());
}

TEST_F(PairingTest, WrittenRecordsReadBackEqual) {
  job_store::Pairing p;
  p.id = jvq_common::Uuid::new_v4().to_string();
  p.account = "a";
  p.controller = "c";
  p.name = "n";
  p.scopes = {Scope::Input, Scope::FilesRead};
  p.expires_ms = 42;
  job_store::Credential cred;
  cred.info.id = jvq_common::Uuid::new_v4().to_string();
  cred.info.scopes = {Scope::Exec};
  cred.info.file_roots = {"/srv"};
  cred.secret.fill(7);
  p.credential = cred;
  auto path = home / "pairings" / (p.id + ".json");
  ASSERT_TRUE(approve_pairing(path, p));
  auto text = slurp(path);
  EXPECT_NE(text.find(R"("scopes":["files_read","input"])"), std::string::npos) << text;
  auto back = load_pairing(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, p);
}

std::atomic<int> random_calls{0};
int fail_from_call = 0;

TEST_F(PairingTest, AGrantWhoseCredentialCannotBeStoredIsRemoved) {
  auto id = add_pairing({Scope::Exec});
  // The grant's ID and secret come out fine; the record's temporary name then finds the
  // random source broken, so storing the credential in the pairing fails.
  random_calls = 0;
  fail_from_call = 3;
  jvq_common::set_random_source_for_tests([](std::span<std::uint8_t> out) {
    if (++random_calls >= fail_from_call)
      std::fill(out.begin(), out.end(), std::uint8_t{0});
    else
      randombytes_buf(out.data(), out.size());
  });
  auto message = error({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  jvq_common::set_random_source_for_tests(nullptr);
  EXPECT_EQ(message, "random source unavailable");
  EXPECT_EQ(random_calls.load(), 3);
  EXPECT_TRUE(files_in(home / "grants").empty());
  // Still pending, and approvable once the source works again.
  auto state = ok({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  EXPECT_EQ(state["grants"].size(), 1u);
}

TEST_F(PairingTest, ADeviceWithoutAnIdGrantsNothingAndSaysWhy) {
  // The one way left to an empty ID: the host-name form on a machine whose name is empty.
  struct NamelessMachine : jvq_common::config::SystemInfo {
    Result<std::string> machine_uid() override { return std::string("machine"); }
    Result<std::vector<jvq_common::config::LinkLayerRecord>> link_layer_addresses() override {
      return std::vector<jvq_common::config::LinkLayerRecord>{};
    }
    Result<std::string> host_name() override { return std::string(); }
    std::optional<std::string> effective_user_name() override { return std::nullopt; }
  };
  auto id = add_pairing({Scope::Exec});
  jvq_common::config::install_system_info(std::make_shared<NamelessMachine>());
  jvq_common::config::apply_custom_client_settings(json{{"allow-hostname-as-id", "Y"}}, false);
  ASSERT_TRUE(jvq_common::config::set_id(""));
  auto message = error({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  jvq_common::config::install_system_info(nullptr);
  EXPECT_EQ(message, "this device has no ID yet");
  EXPECT_TRUE(files_in(home / "grants").empty());
}

TEST_F(PairingTest, ABrokenRandomSourceWritesNoGrant) {
  auto id = add_pairing({Scope::Exec});
  jvq_common::set_random_source_for_tests(
      [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), std::uint8_t{0}); });
  auto message = error({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  jvq_common::set_random_source_for_tests(nullptr);
  EXPECT_EQ(message, "random source unavailable");
  EXPECT_TRUE(files_in(home / "grants").empty());
}

TEST_F(PairingTest, RevokeEndsTheGrantsTerminalsAndLeaseThenRemovesIt) {
  auto id = add_pairing({Scope::Exec});
  auto state = ok({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  const std::string grant = state["grants"][0]["id"];
  desktop.lease = DesktopLease{grant, "s", {}, {}, {}, job_store::unix_time_ms() + 60'000};

  EXPECT_EQ(error({{"action", "revoke"}}), "grant ID is required");
  EXPECT_TRUE(desktop.lease);
  EXPECT_EQ(error({{"action", "revoke"}, {"id", "{" + grant + "}"}}), "invalid grant ID");

  state = ok({{"action", "revoke"}, {"id", grant}});
  EXPECT_EQ(state["grants"], json::array());
  EXPECT_FALSE(desktop.lease);
  EXPECT_FALSE(stdfs::exists(home / "grants" / (grant + ".json")));

  // A second revoke still ends that grant's lease, then reports the missing file.
  desktop.lease = DesktopLease{grant, "s", {}, {}, {}, job_store::unix_time_ms() + 60'000};
  EXPECT_NE(error({{"action", "revoke"}, {"id", grant}}).find("No such file or directory"),
            std::string::npos);
  EXPECT_FALSE(desktop.lease);
}

TEST_F(PairingTest, RevokingAnotherGrantLeavesTheLease) {
  desktop.lease = DesktopLease{"grant-b", "s", {}, {}, {}, job_store::unix_time_ms() + 60'000};
  desktop.lease_active = true;
  auto other = jvq_common::Uuid::new_v4().to_string();
  EXPECT_FALSE(error({{"action", "revoke"}, {"id", other}}).empty());
  EXPECT_TRUE(desktop.lease);
  EXPECT_TRUE(desktop.lease_active.load());
}

Result<job_store::Credential> take(const std::string& id, std::string_view controller = "ctl-7",
                                   Result<void> delivered = {}) {
  return take_pairing_credential(id, controller, job_store::unix_time_ms(),
                                 [&](const job_store::Credential&) { return delivered; });
}

TEST_F(PairingTest, ACredentialIsHandedOutOnceAndThenDroppedFromThePairing) {
  auto id = add_pairing({Scope::Exec});
  auto pending = take(id);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().message, "pairing is not approved");
  auto state = ok({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  EXPECT_EQ(take(id, "someone-else").error().message, "pairing not found");
  // A hand-over that fails keeps the credential where the controller can get it again.
  auto failed = take(id, "ctl-7", jvq_common::fail("connection reset"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "connection reset");
  EXPECT_TRUE(stdfs::exists(home / "pairings" / (id + ".json")));
  auto taken = take(id);
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(taken->info.id, state["grants"][0]["id"].get<std::string>());
  EXPECT_FALSE(stdfs::exists(home / "pairings" / (id + ".json")));
  EXPECT_FALSE(take(id));
}

TEST_F(PairingTest, AnApprovalThatStoppedBeforeItsGrantIsMadeAgainWithOneGrant) {
  // What an approval killed after storing the credential leaves: the pairing holds a
  // credential whose grant file was never written.
  auto id = add_pairing({Scope::Exec});
  auto record = load_pairing(slurp(home / "pairings" / (id + ".json")));
  ASSERT_TRUE(record);
  job_store::Credential unwritten;
  unwritten.info = {jvq_common::Uuid::new_v4().to_string(),
                    "Ada's agent",
                    "ada@example.com",
                    "ctl-7",
                    kDeviceId,
                    {Scope::Exec},
                    {},
                    job_store::unix_time_ms() + kHourMs};
  record->credential = unwritten;
  spit(home / "pairings" / (id + ".json"), *job_store::to_json(*record));

  auto state = ok({{"action", "state"}});
  ASSERT_EQ(state["pending"].size(), 1u);
  EXPECT_EQ(state["pending"][0]["id"], id);
  EXPECT_EQ(take(id).error().message, "pairing is not approved");

  state = ok({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  ASSERT_EQ(state["grants"].size(), 1u);
  EXPECT_EQ(state["pending"], json::array());
  EXPECT_EQ(files_in(home / "grants").size(), 1u);
  // A retry once the grant exists mints nothing.
  EXPECT_EQ(error({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}}),
            "pairing expired or already approved");
  EXPECT_EQ(files_in(home / "grants").size(), 1u);
  auto taken = take(id);
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(taken->info.id, state["grants"][0]["id"].get<std::string>());
}

TEST_F(PairingTest, RevocationTakesTheCredentialOutOfItsPairing) {
  auto id = add_pairing({Scope::Exec});
  auto other = add_pairing({Scope::Exec});
  auto state = ok({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  const std::string grant = state["grants"][0]["id"];
  state = ok({{"action", "revoke"}, {"id", grant}});
  EXPECT_EQ(state["grants"], json::array());
  // Neither handed out nor offered for approval again; other pairings stay.
  EXPECT_FALSE(stdfs::exists(home / "pairings" / (id + ".json")));
  ASSERT_EQ(state["pending"].size(), 1u);
  EXPECT_EQ(state["pending"][0]["id"], other);
}

TEST_F(PairingTest, OpeningTheStoresRemovesStaleTemporaries) {
  auto id = add_pairing({Scope::Exec});
  ok({{"action", "approve"}, {"id", id}, {"scopes", {"exec"}}});
  const auto tmp_name = [](const std::string& stem) {
    return stem + "." + jvq_common::Uuid::new_v4().to_string() + ".tmp";
  };
  const std::vector<stdfs::path> stale{home / "pairings" / tmp_name(id),
                                       home / "grants" / tmp_name(id),
                                       home / tmp_name("job-retention")};
  const std::vector<stdfs::path> kept{
      home / "pairings" / tmp_name(id),  // young: a writer may be at work
      home / "pairings" / "abc.json.tmp", home / "grants" / "notes.tmp"};
  const std::time_t old = std::time(nullptr) - 120;
  for (const auto& p : stale) {
    spit(p, "{");
    struct timespec times[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  for (const auto& p : kept) spit(p, "{");
  make_host();
  for (const auto& p : stale) EXPECT_FALSE(stdfs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(stdfs::exists(p)) << p;
  EXPECT_TRUE(stdfs::exists(home / "pairings" / (id + ".json")));
}

}  // namespace
}  // namespace automation_host::testing

/*
 * Runs the grant store and the file-root opener against real files in the fixture's temporary
 * directories. The first group creates grants and then looks at what reached the disk, what a
 * listing shows and what the cache reads again. The clock is passed in as plain milliseconds, so
 * expiry is tested at exact values without waiting. The second group opens paths through a list of
 * allowed roots, with links and ".." placed to lead outside. Its last test takes its roots from an
 * approved pairing, so approval and opening are checked against each other.
 */
#include "automation_host/grants.hpp"

#include <fcntl.h>

#include "automation_host/file_roots.hpp"
#include "host/grants_internal.hpp"
#include "host/test_fixture.hpp"
#include "jvq_common/base/random.hpp"

namespace automation_host::testing {
namespace {

using job_store::GrantInfo;
using job_store::Scope;
using quillon_testing::err;

// Every test gets a fresh grants directory from the host fixture, so counting files or testing for
// emptiness sees only that test's own writes.
class GrantTest : public HostTest {
 protected:
  stdfs::path grants() {
    auto d = grants_dir();
    EXPECT_TRUE(d) << d.error().message;
    return *d;
  }
  // Builds a request that is valid at time 1000 for scopes without file access, so a test can
  // spoil one field and know that this field caused the refusal. Scopes for files also need
  // `roots`.
  GrantInfo request(job_store::ScopeSet scopes, std::vector<stdfs::path> roots = {}) {
    GrantInfo g;
    // Creation must assign its own ID; this value lets a test see that the caller's was not used.
    g.id = "ignored";
    g.name = "agent";
    g.account = "acct";
    g.controller = "ctl";
    g.device = kDeviceId;
    g.scopes = std::move(scopes);
    g.file_roots = std::move(roots);
    g.expires_ms = 2000;
    return g;
  }
};

// The ID becomes part of a file name, so one grant must have exactly one accepted spelling.
TEST_F(GrantTest, OnlyTheCanonicalIdNamesAFile) {
  const stdfs::path d = "/g";
  const std::string id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  EXPECT_EQ(*grant_file_path(d, id), d / (id + ".json"));
  // The all-zero UUID passes, as only the form of the text counts, not which UUID it is.
  EXPECT_TRUE(grant_file_path(d, "00000000-0000-0000-0000-000000000000"));
  // All four are spellings of a UUID that the parser understands, so it is the comparison with the
  // canonical text that refuses them. The missing cause in the error tells this case from a parse
  // failure.
  for (const std::string& other :
       std::vector<std::string>{"0F8FAD5B-D9CB-469F-A165-70867728950E", "{" + id + "}",
                                "urn:uuid:" + id, "0f8fad5bd9cb469fa16570867728950e"}) {
    auto r = grant_file_path(d, other);
    ASSERT_FALSE(r) << other;
    EXPECT_EQ(r.error().message, "invalid grant ID");
    EXPECT_FALSE(r.error().detail_as<jvq_common::Error>()) << other;  // no cause
  }
  // One digit short, a letter that is not hexadecimal, and a path: these fail in the parser
  // itself. Joined to the directory unchecked, the last one would name a file outside it.
  for (const char* bad : {"0f8fad5b-d9cb-469f-a165-70867728950",
                          "0f8fad5b-d9cb-469f-a165-70867728950g", "../x.json"}) {
    auto r = grant_file_path(d, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "invalid grant ID");
    EXPECT_TRUE(r.error().detail_as<jvq_common::Error>()) << bad;  // the parser's error as cause
  }
}

// Each case breaks one field of a good request. The request that expires at 1000 is made at 1000,
// which shows that an expiry equal to the present time is already too late.
TEST_F(GrantTest, CreationChecksTheRequest) {
  auto g = grants();
  struct Case {
    std::function<void(GrantInfo&)> change;
    const char* message;
  } cases[] = {
      {[](GrantInfo& i) { i.account.clear(); },
       "account, controller, device, scopes and future expiry are required"},
      {[](GrantInfo& i) { i.controller.clear(); },
       "account, controller, device, scopes and future expiry are required"},
      {[](GrantInfo& i) { i.device.clear(); },
       "account, controller, device, scopes and future expiry are required"},
      {[](GrantInfo& i) { i.scopes.clear(); },
       "account, controller, device, scopes and future expiry are required"},
      {[](GrantInfo& i) { i.expires_ms = 1000; },
       "account, controller, device, scopes and future expiry are required"},
      {[](GrantInfo& i) { i.scopes = {Scope::FilesWrite}; },
       "file access requires explicit allowed directories"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that one case's change does not carry over into the next.
    auto info = request({Scope::Exec});
    c.change(info);
    auto r = create_grant(g, info, 1000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.message);
  }
  // A refused request must not leave a record or a temporary file behind.
  EXPECT_TRUE(stdfs::is_empty(g));
  // One millisecond before expiry is still in time; an empty name is fine.
  auto info = request({Scope::Exec});
  info.name.clear();
  EXPECT_TRUE(create_grant(g, info, 1999));
}

// Roots are stored as canonical paths when the grant has a file scope, whatever spelling the
// request used.
TEST_F(GrantTest, AllowedDirectoriesAreResolvedAndChecked) {
  auto g = grants();
  auto work = dir("work");
  stdfs::create_directory_symlink(work, tmp.path() / "via-link");
  spit(tmp.path() / "plain", "x");

  // The link and its target resolve to the same directory. Both stay in the list, so roots are
  // neither merged nor reordered.
  auto r = create_grant(g, request({Scope::FilesRead}, {tmp.path() / "via-link", work}), 1000);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->info.file_roots,
            (std::vector<stdfs::path>{stdfs::canonical(work), stdfs::canonical(work)}));

  {
    // A relative root is taken from the working directory.
    const auto cwd = stdfs::current_path();
    // The working directory belongs to the whole process. It is put back before the first
    // assertion, because a failing ASSERT returns at once and would leave later tests in the wrong
    // place.
    stdfs::current_path(tmp.path());
    auto rel = create_grant(g, request({Scope::FilesRead}, {"work"}), 1000);
    stdfs::current_path(cwd);
    ASSERT_TRUE(rel) << rel.error().message;
    EXPECT_EQ(rel->info.file_roots[0], stdfs::canonical(work));
  }

  // The same two bad roots are given in both orders. The error follows whichever stands first, so
  // roots are checked in list order and the first failure ends the check.
  auto plain = create_grant(
      g, request({Scope::FilesRead}, {tmp.path() / "plain", tmp.path() / "gone"}), 1000);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().message, "allowed file root is not a directory");
  auto gone = create_grant(
      g, request({Scope::FilesRead}, {tmp.path() / "gone", tmp.path() / "plain"}), 1000);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "allowed directory does not exist");
  // The message is a fixed text; the underlying system error is kept as its cause.
  EXPECT_TRUE(gone.error().detail_as<jvq_common::Error>());

  // Without a file scope the roots are stored as given.
  auto exec = create_grant(g, request({Scope::Exec}, {"not/checked"}), 1000);
  ASSERT_TRUE(exec);
  EXPECT_EQ(exec->info.file_roots, std::vector<stdfs::path>{"not/checked"});
}

// Follows a grant from creation through listing to removal, with damaged and foreign files added
// beside it.
TEST_F(GrantTest, ACreatedGrantIsOnePrivateFileThatListsWithoutItsSecret) {
  auto g = grants();
  EXPECT_EQ(mode_of(g), 0700u);
  auto a = create_grant(g, request({Scope::Exec}), 1000);
  auto b = create_grant(g, request({Scope::Exec}), 1000);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->info.id, "ignored");
  EXPECT_NE(a->info.id, b->info.id);
  EXPECT_NE(a->secret, b->secret);
  const auto file = g / (a->info.id + ".json");
  EXPECT_EQ(mode_of(file), 0600u);
  // The file holds the whole credential, secret included, which is why its mode must be 0600 and
  // why the listing is searched for the word "secret" below.
  auto back = job_store::parse_credential(slurp(file));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *a);

  auto listed = list_grants(g);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(listed->size(), 2u);
  auto answer = grant_list_to_json(*listed);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->dump().find("secret"), std::string::npos);

  // Other names are ignored; a record that does not parse (empty, half written) is left
  // out and the others still list; one that cannot be read fails the listing.
  for (const char* name : {"x.txt", "y.JSON", "z.json.tmp", ".json"}) spit(g / name, "{");
  // None of the four names counts as a record: the suffix is matched by case, must come last and
  // needs something before it.
  EXPECT_EQ(list_grants(g)->size(), 2u);
  spit(g / "broken.json", "{\"info\":");
  // An empty file under a well-formed ID must be passed over just like one with a foreign name.
  spit(g / (jvq_common::Uuid::new_v4().to_string() + ".json"), "");
  auto skipping = list_grants(g);
  ASSERT_TRUE(skipping) << skipping.error().message;
  EXPECT_EQ(skipping->size(), 2u);
  // A directory with a record's name cannot be read as a regular file. That is a read error and
  // not a parse error, so the whole listing fails instead of coming back silently short.
  stdfs::create_directory(g / "sub.json");
  EXPECT_FALSE(list_grants(g));
  stdfs::remove(g / "sub.json");

  ASSERT_TRUE(remove_grant_file(g, a->info.id));
  EXPECT_FALSE(stdfs::exists(file));
  // Removing a grant that is already gone is reported as a failure, so a caller can tell the two
  // outcomes apart.
  EXPECT_FALSE(remove_grant_file(g, a->info.id));
}

// Publishes a second credential under an ID that is taken. It differs only in its secret, so an
// overwrite would show in the file's bytes.
TEST_F(GrantTest, AGrantFileIsWrittenOnceAndNeverReplaced) {
  auto g = grants();
  auto a = create_grant(g, request({Scope::Exec}), 1000);
  ASSERT_TRUE(a);
  const auto file = g / (a->info.id + ".json");
  const auto before = slurp(file);
  auto other = *a;
  other.secret.fill(7);
  auto r = detail::publish_grant(g, other);
  ASSERT_FALSE(r);
  // This is the system's text for EEXIST, so the refusal comes from the claim on the name itself.
  EXPECT_NE(r.error().message.find("File exists"), std::string::npos) << r.error().message;
  EXPECT_EQ(slurp(file), before);
  // One entry in the directory means that the refused write also cleaned up its temporary file.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(g), stdfs::directory_iterator()), 1);
}

// A grant is read once while its record stands: expiry and scope are judged from memory at
// every lookup, a revoked grant is gone at the next one, and a record put in its place is
// read again.
TEST_F(GrantTest, AKeptGrantIsReadOnceAndItsRevocationSeenAtOnce) {
  auto g = grants();
  auto created = create_grant(g, request({Scope::FilesRead}, {dir("shared")}), 1000);
  ASSERT_TRUE(created) << created.error().message;
  const std::string id = created->info.id;
  GrantCache cache;
  // Three equal lookups must cost one read, which the counter below confirms.
  for (int i = 0; i < 3; ++i) {
    auto r = stored_grant_for(cache, g, id, "ctl", "files.download.chunk", 1500);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->id, id);
  }
  EXPECT_EQ(cache.records_read(), 1u);
  // The grant expires at 2000, so 1500 is in time and 2000 itself is too late. The kept copy must
  // not outlive its expiry.
  EXPECT_EQ(err(stored_grant_for(cache, g, id, "ctl", "files.download.chunk", 2000)),
            "grant expired");
  EXPECT_EQ(err(stored_grant_for(cache, g, id, "ctl", "files.upload.chunk", 1500)),
            "grant does not allow this operation");
  // Another controller gets the same answer as for a missing grant, so the reply does not tell it
  // that the ID exists.
  EXPECT_EQ(err(stored_grant_for(cache, g, id, "other", "files.stat", 1500)), "grant not found");
  // The three refusals were decided from the kept record, so the count is still 1.
  EXPECT_EQ(cache.records_read(), 1u);

  // Another record under the same name (another file): read again.
  const auto file = g / (id + ".json");
  auto widened = *created;
  widened.info.scopes = {Scope::FilesRead, Scope::FilesWrite};
  spit(g / "next", *job_store::to_json(widened));
  // The rename keeps the path but puts a different file behind it, so a cache that went by name
  // alone would go on refusing the upload.
  stdfs::rename(g / "next", file);
  ASSERT_TRUE(stored_grant_for(cache, g, id, "ctl", "files.upload.chunk", 1500));
  EXPECT_EQ(cache.records_read(), 2u);

  ASSERT_TRUE(remove_grant_file(g, id));
  EXPECT_EQ(err(cache.load(g, id)), "grant not found");
  // A malformed ID is reported by the cache as not found, while `grant_file_path` calls it
  // invalid.
  EXPECT_EQ(err(cache.load(g, "not-a-uuid")), "grant not found");
}

// Without working randomness neither the ID nor the secret can be trusted to be unique, so
// creation must stop before it touches the disk.
TEST_F(GrantTest, AFailingRandomSourceWritesNothing) {
  auto g = grants();
  jvq_common::set_random_source_for_tests(
      [](std::span<std::uint8_t> out) { std::fill(out.begin(), out.end(), std::uint8_t{0}); });
  auto r = create_grant(g, request({Scope::Exec}), 1000);
  // The source is set for the whole process, so it is reset before any assertion can leave the
  // test early.
  jvq_common::set_random_source_for_tests(nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "random source unavailable");
  EXPECT_TRUE(stdfs::is_empty(g));
}

// File access under allowed directories.
class FileRootsTest : public HostTest {
 protected:
  // Member initialisers run in the order of declaration and before `SetUp`, so `roots` must stay
  // below `root`. The paths are canonical because approval returns canonical paths, and a test
  // compares the two.
  stdfs::path root = stdfs::canonical(dir("allowed"));
  stdfs::path outside = stdfs::canonical(dir("outside"));
  std::vector<stdfs::path> roots{root};

  void SetUp() override {
    HostTest::SetUp();
    stdfs::create_directories(root / "sub");
    spit(root / "sub" / "file.txt", "inside");
    spit(outside / "secret.txt", "secret");
  }
  jvq_common::Result<jvq_common::fs::UniqueFd> open(const stdfs::path& p, int flags = O_RDONLY,
                                                    mode_t mode = 0) {
    return open_in_file_roots(roots, p, flags, mode);
  }
};

// Each refused path would reach an existing file if it were simply opened, apart from the relative
// one, which depends on the working directory. A refusal therefore comes from the root check and
// not from a missing file.
TEST_F(FileRootsTest, TraversalIsRefused) {
  EXPECT_TRUE(open(root / "sub" / "file.txt"));
  // The root itself may be opened, not only what lies beneath it.
  EXPECT_TRUE(open(root, O_RDONLY | O_DIRECTORY));
  // Three ways out by link: an absolute link to a file, a link to a directory used in the middle
  // of a path, and a relative link that climbs with "..".
  stdfs::create_symlink(outside / "secret.txt", root / "escape");
  stdfs::create_directory_symlink(outside, root / "sub" / "out");
  stdfs::create_symlink("../../outside/secret.txt", root / "sub" / "up");
  // The sibling's name begins with the full text of the root, as in "allowed-evil" and "allowed".
  // A comparison by string prefix would let it in; one by path component does not.
  const stdfs::path sibling = root.string() + "-evil";
  stdfs::create_directories(sibling);
  spit(sibling / "f", "x");
  for (const auto& bad :
       {root / ".." / "outside" / "secret.txt",
        root / "sub" / ".." / ".." / "outside" / "secret.txt", stdfs::path("allowed/sub/file.txt"),
        outside / "secret.txt", root / "escape", root / "sub" / "out" / "secret.txt",
        root / "sub" / "up", sibling / "f"}) {
    EXPECT_FALSE(open(bad)) << bad;
  }
  // Nothing is created through a link that leads out.
  EXPECT_FALSE(open(root / "sub" / "out" / "made.txt", O_WRONLY | O_CREAT | O_EXCL, 0600));
  EXPECT_FALSE(stdfs::exists(outside / "made.txt"));
  // The same flags succeed inside the root, so the refusal above is due to the link and not to the
  // flags.
  EXPECT_TRUE(open(root / "sub" / "made.txt", O_WRONLY | O_CREAT | O_EXCL, 0600));
}

// Approval checks a directory once, but its name can later come to mean something else. The opener
// must notice this at each open.
TEST_F(FileRootsTest, ARootSwappedForALinkAfterApprovalIsRefused) {
  auto id = add_pairing({Scope::FilesRead});
  auto state = ok({{"action", "approve"},
                   {"id", id},
                   {"scopes", {"files_read"}},
                   {"file_roots", {root.string()}}});
  std::vector<stdfs::path> granted;
  // Takes the roots from the grant as the host reports it, so the test uses what approval really
  // stored.
  for (const auto& r : state["grants"][0]["file_roots"]) granted.emplace_back(r.get<std::string>());
  ASSERT_EQ(granted, roots);

  // The allowed directory is replaced by a link to somewhere else.
  stdfs::rename(root, tmp.path() / "moved");
  stdfs::create_directory_symlink(outside, root);
  // "secret.txt" exists behind the new link, so resolving the root again here would open it. The
  // stored path has to be walked without following a link.
  auto r = open_in_file_roots(granted, root / "secret.txt", O_RDONLY);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("symbolic link"), std::string::npos) << r.error().message;
}

}  // namespace
}  // namespace automation_host::testing

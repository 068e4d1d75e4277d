// The file transfers against the device's file methods, in process: real files on both
// sides, the device's transfer store, and a remote that can lose its connection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include "automation_client/file_client.hpp"
#include "automation_host/home.hpp"
#include "device_double/files_device.hpp"
#include "device_double/secured_device.hpp"
#include "jvq_common/base/digest.hpp"
#include "jvq_common/base/error_cause.hpp"
#include "jvq_common/config/device_id.hpp"
#include "jvq_common/transport/runtime.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"

namespace automation_client {
namespace {

namespace stdfs = std::filesystem;
using boost::asio::awaitable;
using json = nlohmann::json;
using quillon_testing::FilesDevice;
using quillon_testing::FilesFaults;

// Runs upload_path and download_path against a FilesDevice and compares the files, the JSON
// results and the requests made on the way. The Transfers cases run once per Carrier: a
// RecordingRemote wraps either an in-process LocalRemote or a connection to a secured device, and
// both end at the same FilesDevice, whose faults the test sets. Work happens on the fixture's
// runtime while the test thread waits in block_on, so what the remote and the sink recorded is
// read after the call returns. The remaining cases check grants, paging, attempts, reports, keys
// and names with smaller setups.
std::string slurp(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces existing content but does not create parent directories. The temporary stream closes at
// the end of the statement, so the file is complete when this returns.
void put_bytes(const stdfs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

// The bytes repeat with period 251, a prime, so a chunk written at the wrong offset shows up
// unless it is off by a multiple of 251. Seeds 4 and 5 start with 28 and 35 and differ at every
// position, while the length stays the same.
std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 7) % 251);
  return s;
}

// The automation connection as the transfers see it, carried in process to the
// device's file methods. A dropped connection fails every request until reconnected.
class LocalRemote : public FileRemote {
 public:
  explicit LocalRemote(FilesDevice& device) : device_(device) {}
  awaitable<Result<RemoteReply>> call(std::string method, json params, std::string raw) override {
    // While disconnected, a request fails before it reaches the device, so the device's state
    // cannot change.
    if (!connected_) co_return std::unexpected(transport_error(kClosed));
    auto a = device_.handle(method, params, raw);
    // The device has already handled the request when the answer is Drop. It may therefore hold a
    // chunk whose reply the client did not get, which is why a resumed upload has to go by the
    // device's count and not its own.
    if (a.kind == FilesDevice::Answer::Drop) {
      connected_ = false;
      co_return std::unexpected(transport_error(kClosed));
    }
    // A refusal becomes a rejected error, not a transport error, and so is not retried by
    // run_transfer_attempts.
    if (a.kind == FilesDevice::Answer::Refuse) co_return std::unexpected(rejected_error(a.error));
    co_return RemoteReply{std::move(a.result), std::move(a.raw)};
  }
  awaitable<Result<void>> reconnect() override {
    connected_ = true;
    device_.connection_opened();
    co_return Result<void>{};
  }
  std::string device_id() const override { return "123456789"; }
  // What the automation connection says when its stream ends.
  static constexpr const char* kClosed =
      "automation connection closed; query the original task before retrying";

 private:
  FilesDevice& device_;
  bool connected_ = true;
};

// Every method asked and every reconnect, however the requests travel.
class RecordingRemote : public FileRemote {
 public:
  explicit RecordingRemote(std::unique_ptr<FileRemote> inner) : inner_(std::move(inner)) {}
  awaitable<Result<RemoteReply>> call(std::string method, json params, std::string raw) override {
    // Recorded before forwarding, so requests that fail or lose the connection are counted too.
    methods.push_back(method);
    if (probe) probe(method);
    auto reply = co_await inner_->call(method, std::move(params), std::move(raw));
    // Edits touch successful replies; an error goes through unchanged.
    if (reply && edit) edit(method, *reply);
    co_return reply;
  }
  awaitable<Result<void>> reconnect() override {
    ++reconnects;
    co_return co_await inner_->reconnect();
  }
  std::string device_id() const override { return inner_->device_id(); }
  // Forwards the inner executor, so that wrapping a connection does not hide the strand its work
  // belongs on.
  boost::asio::any_io_executor executor() override { return inner_->executor(); }

  // Also counts a reconnect that a test makes itself through this remote, so tests compare the
  // number before doing so.
  int reconnects = 0;
  std::vector<std::string> methods;
  // Changes a reply before the transfer sees it: a receiver that says what it should not.
  std::function<void(std::string_view method, RemoteReply&)> edit;
  // Sees each request as the transfer makes it, on the transfer's thread.
  std::function<void(std::string_view method)> probe;
  int count(std::string_view method) const {
    return static_cast<int>(std::count(methods.begin(), methods.end(), method));
  }

 private:
  std::unique_ptr<FileRemote> inner_;
};

class TransferFiles : public ::testing::Test {
 protected:
  quillon_testing::InMemoryTmpdir in_memory;
  quillon_testing::TempDir tmp;
  // Members initialize in declaration order, so the temporary directory exists by now. The path is
  // made canonical because tests compare path text with what the transfers return, and a link in
  // the temporary path would make the two differ.
  stdfs::path base = stdfs::canonical(tmp.path());
  stdfs::path local = base / "local";
  stdfs::path device_root = base / "device";
  stdfs::path home = base / "home";
  // Both variables point into the temporary tree, so that stores and settings found through them
  // stay out of the user's real home.
  quillon_testing::ScopedEnv home_env{"HOME", base.string()};
  quillon_testing::ScopedEnv automation_env{automation_host::kAutomationHomeEnv, home.string()};
  std::unique_ptr<FilesDevice> device;
  // Declared last and so destroyed first, before the device and the directories its work may use.
  jvq_common::Runtime rt{jvq_common::Runtime::Options{1, 2, "files-test"}};

  void SetUp() override {
    stdfs::create_directories(local);
    stdfs::create_directories(device_root);
    // The reset comes before set_id, so the id set next is the one in force during the test. The
    // grant test relies on it: config::get_id supplies the controller and device of the local
    // grant.
    quillon_testing::reset_process_state_for_tests();
    ASSERT_TRUE(jvq_common::config::set_id(kController));
    job_store::GrantInfo g;
    g.id = "aaaaaaaa-2222-4333-8444-555555555555";
    g.scopes = {job_store::Scope::FilesRead, job_store::Scope::FilesWrite};
    // Just device_root is granted, so a sibling such as base/"not-allowed" serves as a path the
    // device must refuse.
    g.file_roots = {device_root};
    // All bits set is the largest 64-bit time, so the grant does not expire during a test.
    g.expires_ms = ~std::uint64_t{0};
    device = std::make_unique<FilesDevice>(g, base / "device-store");
  }
  void TearDown() override {
    // The runtime stops first, so that no transfer is still running while stores are awaited and
    // the process state is reset.
    rt.shutdown();
    quillon_testing::wait_for_background_stores();
    quillon_testing::reset_process_state_for_tests();
  }
  static constexpr const char* kController = "815209374";
};

// How the requests reach the device: in process, or through automation_call over the
// secured loopback connection to the device double's host agent.
enum class Carrier { InProcess, SecuredConnection };

class Transfers : public TransferFiles, public ::testing::WithParamInterface<Carrier> {
 protected:
  std::unique_ptr<quillon_testing::SecuredDevice> secured;
  std::unique_ptr<RecordingRemote> remote;
  // Points into the object that `remote` owns, and stays null for the in-process carrier. It must
  // not be used once `remote` has been dropped.
  quillon_testing::ConnectionRemote* connection_remote = nullptr;  // under `remote`, if any
  std::vector<std::string> lines;
  TransferTiming fast{std::chrono::milliseconds(1), std::chrono::milliseconds(250)};

  void SetUp() override {
    // The base SetUp creates the directories and the device that both carriers below are built on.
    TransferFiles::SetUp();
    if (GetParam() == Carrier::InProcess) {
      remote = std::make_unique<RecordingRemote>(std::make_unique<LocalRemote>(*device));
      return;
    }
    quillon_testing::AutomationAgentOptions o;
    o.controller = kController;
    // The same scopes and root as the in-process grant, so a test can expect the same refusals
    // from either carrier.
    o.approve_scopes = {"files_read", "files_write"};
    o.approve_file_roots = {device_root.string()};
    // The file methods must be added before the options are moved into the SecuredDevice on the
    // next line.
    quillon_testing::add_files_methods(o, *device);
    secured = std::make_unique<quillon_testing::SecuredDevice>(base / "certs", std::move(o));
    auto connected = rt.block_on(secured->connect_paired());
    ASSERT_TRUE(connected) << jvq_common::error_chain_text(connected.error());
    auto inner = std::make_unique<quillon_testing::ConnectionRemote>(*secured, std::move(*connected));
    // The raw pointer is taken before ownership moves into the RecordingRemote; afterwards `inner`
    // is null.
    connection_remote = inner.get();
    remote = std::make_unique<RecordingRemote>(std::move(inner));
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped at a failed assertion, and then there may be no remote
    // yet.
    if (remote) {
      // Moving the unique_ptr leaves the object where it is, so `r` stays valid until drop_remote
      // destroys it, after the strand has been read from it.
      FileRemote& r = *remote;
      on_connection_strand(r, drop_remote(std::move(remote)));
    }
    // The remote was built on a reference to this device, so the device goes after it, and before
    // the base fixture stops the runtime.
    secured.reset();
    TransferFiles::TearDown();
  }
  // Runs `task` where the transfers run, on the strand of `r`'s connection (in place,
  // without one). Only there may the connection be closed or replaced: a
  // transfer's last completion can still be running there after its result came back
  // here. The strand is looked up on the runtime, so this thread holds no part of it.
  template <class T>
  T on_connection_strand(FileRemote& r, awaitable<T> task) {
    // The lambda captures nothing and takes its inputs as parameters, because a coroutine keeps
    // parameters in its own frame while captures live in the lambda object.
    return rt.block_on([](FileRemote& on, awaitable<T> t) -> awaitable<T> {
      auto strand = on.executor();
      co_return co_await jvq_common::on_strand(std::move(strand), std::move(t));
    }(r, std::move(task)));
  }
  // Takes ownership and destroys the remote explicitly in the body, which runs on the strand. Left
  // to the parameter's own destructor, the moment would depend on when the coroutine frame is
  // released.
  static awaitable<void> drop_remote(std::unique_ptr<RecordingRemote> r) {
    r.reset();
    co_return;
  }
  LineSink sink() {
    // The view is copied into a string, since it need not stay valid after the sink returns. Lines
    // are added during the transfer and read once block_on has returned.
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
  [[nodiscard]] Result<json> upload(const stdfs::path& source, std::string to, std::string key,
                                    bool overwrite = false) {
    return rt.block_on(upload_path(*remote, source, std::move(to), std::move(key), overwrite, false,
                                   sink(), fast));
  }
  [[nodiscard]] Result<json> download(std::string from, const stdfs::path& to, std::string key,
                                      bool overwrite = false) {
    return rt.block_on(download_path(*remote, std::move(from), to, std::move(key), overwrite, false,
                                     sink(), fast));
  }
  // The local tree: a.txt, empty, sub/big.bin (three chunks), sub/deeper/c.txt, a link.
  void make_tree(const stdfs::path& root) {
    stdfs::create_directories(root / "sub" / "deeper");
    put_bytes(root / "a.txt", "alpha");
    put_bytes(root / "empty", "");
    put_bytes(root / "sub" / "big.bin", pattern(300000, 1));
    put_bytes(root / "sub" / "deeper" / "c.txt", "gamma");
    // The link's target is relative, so it names the a.txt beside it. It points to a regular file,
    // which shows that links are skipped for being links and not for being broken.
    stdfs::create_symlink("a.txt", root / "link");
  }
  void expect_tree_copied(const stdfs::path& from, const stdfs::path& to) {
    for (const char* f : {"a.txt", "empty", "sub/big.bin", "sub/deeper/c.txt"})
      EXPECT_EQ(slurp(to / f), slurp(from / f)) << f;
    // symlink_status does not follow links, so this also catches a link that was copied but
    // dangles. Neither a link nor a copy of its target may arrive.
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(to / "link")));
  }
};

TEST_P(Transfers, TreeUploadThenADroppedRerunResumesEveryFile) {
  make_tree(local / "tree");
  // One drop in total: the first attempt at the file loses the connection after a chunk and the
  // second runs undisturbed.
  device->change_faults([](FilesFaults& f) {
    f.drop_after_chunks = 1;
    f.drops = 1;
  });
  // The trailing "/" means "into this directory", so the tree keeps its own name and lands in
  // device_root/tree.
  auto first = upload(local / "tree", device_root.string() + "/", "key-1");
  ASSERT_TRUE(first) << first.error().message;
  // The drop is retried within the file: one reconnect, and the tree is complete.
  EXPECT_EQ(remote->reconnects, 1);
  EXPECT_EQ((*first)["kind"], "upload");
  EXPECT_EQ((*first)["path"], (device_root / "tree").string());
  EXPECT_EQ((*first)["file_count"], 4);
  // The link adds nothing: four files with 300010 bytes together, the empty one counted as a file.
  EXPECT_EQ((*first)["total_bytes"], 5 + 0 + 300000 + 5);
  EXPECT_EQ((*first)["status"], "failed");  // the link is skipped
  EXPECT_EQ((*first)["failed_entries"], 1);
  EXPECT_EQ((*first)["failures"][0]["path"], (device_root / "tree" / "link").string());
  EXPECT_EQ((*first)["failures"][0]["error"],
            "symlink, special file or directory queue limit; no implicit traversal");
  expect_tree_copied(local / "tree", device_root / "tree");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines.back(),
      R"({"file_failure":{"error":"symlink, special file or directory queue limit; no implicit traversal","path":")" +
          (device_root / "tree" / "link").string() + R"("}})");

  // The same key again: every file's begin reports it finished; no chunk is sent.
  remote->methods.clear();
  auto again = upload(local / "tree", device_root.string() + "/", "key-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(remote->count("files.upload.chunk"), 0);
  EXPECT_EQ(remote->count("files.upload.finish"), 0);
  // Files that were already finished still count, so a rerun reports the same four files although
  // it sent no content.
  EXPECT_EQ((*again)["file_count"], 4);
}

// Whether this thread is running the strand that `ex` is.
bool running_on(const boost::asio::any_io_executor& ex) {
  namespace asio = boost::asio;
  // target() returns null unless the stored type matches exactly, so both forms a strand can take
  // here are tried: over the type-erased executor and over the io_context's own.
  if (const auto* s = ex.target<asio::strand<asio::any_io_executor>>())
    return s->running_in_this_thread();
  if (const auto* s = ex.target<asio::strand<asio::io_context::executor_type>>())
    return s->running_in_this_thread();
  // An executor of another type counts as "off", so the strand test fails on it instead of passing
  // without having checked anything.
  return false;
}

TEST_P(Transfers, AFilesRequestsAreMadeOnItsConnectionsStrandBothWays) {
  if (GetParam() == Carrier::InProcess) GTEST_SKIP() << "no connection";
  int on = 0, off = 0;
  // The probe runs while the test thread waits in block_on, so plain counters read afterwards are
  // enough.
  remote->probe = [&](std::string_view) {
    ++(running_on(connection_remote->connection().stream.executor()) ? on : off);
  };
  put_bytes(local / "three.bin", pattern(300000, 3));
  auto up = upload(local / "three.bin", (device_root / "three.bin").string(), "k-strand");
  ASSERT_TRUE(up) << up.error().message;
  auto down = download((device_root / "three.bin").string(), local / "back.bin", "k-back");
  ASSERT_TRUE(down) << down.error().message;
  EXPECT_EQ(slurp(local / "back.bin"), slurp(local / "three.bin"));
  // Three chunks each way among them: no request hops onto the strand and back.
  EXPECT_EQ(off, 0) << on << " on the strand";
  // Six of these are the chunks, three each way; the rest are requests around them, such as the
  // upload's begin. The lower bound keeps the zero above from being met by a probe that was hardly
  // called.
  EXPECT_GE(on, 8);
}

TEST_P(Transfers, UploadResumesAfterAFailedRunWithTheSameKey) {
  put_bytes(local / "big.bin", pattern(400000, 2));
  // No number of drops is set here, and each of the three attempts loses its connection after one
  // chunk. Every attempt still leaves its chunk on the device, so three of the four are held in
  // the end.
  device->change_faults([](FilesFaults& f) { f.drop_after_chunks = 1; });
  auto failed = upload(local / "big.bin", (device_root / "big.bin").string(), "k");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, LocalRemote::kClosed);
  EXPECT_TRUE(is_transport(failed.error()));
  EXPECT_EQ(remote->reconnects, 2);  // three attempts
  // The partial content is not visible under the target name before the upload finishes.
  EXPECT_FALSE(stdfs::exists(device_root / "big.bin"));

  // -1 turns the fault off; the next run has to get through on its first attempt.
  device->change_faults([](FilesFaults& f) { f.drop_after_chunks = -1; });
  remote->methods.clear();
  // The third failure returned without a reconnect, so the connection is still down and has to be
  // restored here, on its strand.
  ASSERT_TRUE(on_connection_strand(*remote, remote->reconnect()));
  // Source, destination and key are the same as before, which is what lets the device match the
  // request to its partial file.
  auto resumed = upload(local / "big.bin", (device_root / "big.bin").string(), "k");
  ASSERT_TRUE(resumed) << resumed.error().message;
  EXPECT_EQ((*resumed)["status"], "succeeded");
  EXPECT_EQ(remote->count("files.upload.chunk"), 1);  // 3 of the 4 chunks were held
  EXPECT_EQ(slurp(device_root / "big.bin"), slurp(local / "big.bin"));
}

TEST_P(Transfers, UploadReplyFaultsAndDestinations) {
  const std::string content = "content";
  put_bytes(local / "f.txt", content);
  // The begin reply as a receiver holding `transferred` bytes whose digest is `prefix`.
  auto claim = [](std::uint64_t transferred, std::string prefix) {
    // Captures by value, because the returned function runs long after claim's parameters are
    // gone. Replies other than the one to begin pass untouched.
    return [=](std::string_view method, RemoteReply& reply) {
      if (method != "files.upload.begin") return;
      reply.result["transfer"]["transferred"] = transferred;
      reply.result["prefix_sha256"] = prefix;
    };
  };
  using Edit = std::function<void(std::string_view, RemoteReply&)>;
  // A case either sets a device fault or rewrites the begin reply. The source is the 7 bytes
  // "content": a claim of 8 bytes runs past its end, even with the right digest for the whole
  // file. A claim of 3 bytes with the digest of "cot" fails because the source starts with "con".
  // The claimed count and the digest must both agree with the source before a byte is sent.
  struct Case {
    std::function<void(quillon_testing::FilesFaults&)> fault;
    Edit edit;
    std::string error;
  } cases[] = {
      {[](auto& f) { f.omit_prefix_sha256 = true; }, {}, "receiver prefix hash is missing"},
      {[](auto& f) { f.omit_transferred = true; }, {}, "receiver progress is missing"},
      // More than the whole file, vouched for with the whole file's digest.
      {[](auto&) {}, claim(content.size() + 1, jvq_common::sha256_hex(content)), "early eof"},
      {[](auto&) {}, claim(0, std::string(64, '0')),
       "partial file does not match this source; cancel it and use a new request key"},
      {[](auto&) {}, claim(3, jvq_common::sha256_hex("cot")),
       "partial file does not match this source; cancel it and use a new request key"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    device->change_faults([&](FilesFaults& f) {
      // Starts from default faults, so that one case's fault does not leak into the next.
      f = {};
      c.fault(f);
    });
    remote->edit = c.edit;
    remote->methods.clear();
    // Each case has its own target and key, so none of them resumes what an earlier one left on
    // the device.
    const stdfs::path to = device_root / ("x" + std::to_string(n));
    auto r = upload(local / "f.txt", to.string(), "key" + std::to_string(n));
    ++n;
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
    EXPECT_EQ(remote->count("files.upload.finish"), 0);
    EXPECT_FALSE(stdfs::exists(to));
  }
  remote->edit = {};
  device->change_faults([](FilesFaults& f) { f = {}; });
  // These errors are not transport errors, so each case ended at its first attempt.
  EXPECT_EQ(remote->reconnects, 0);
  // A destination without a trailing "/" is the file itself.
  ASSERT_TRUE(upload(local / "f.txt", (device_root / "named").string(), "k2"));
  EXPECT_EQ(slurp(device_root / "named"), "content");
  // A device refusal is not retried.
  auto refused = upload(local / "f.txt", (base / "not-allowed").string(), "k3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "path is outside the authorized directories");
  EXPECT_EQ(remote->reconnects, 0);
  // /dev/null exists but is a character device. The upload refuses it by its type instead of
  // trying to read it.
  auto special = upload(stdfs::path("/dev/null"), device_root.string() + "/", "k4");
  ASSERT_FALSE(special);
  EXPECT_EQ(special.error().message, "source is not a regular file or directory");
}

TEST_P(Transfers, TreeDownloadThenADroppedRerunResumes) {
  make_tree(device_root / "tree");
  // The target directory exists, so the download puts the tree inside it under the remote name:
  // in/tree.
  stdfs::create_directories(local / "in");
  device->change_faults([](FilesFaults& f) {
    f.drop_after_chunks = 1;
    f.drops = 1;
  });
  auto first = download((device_root / "tree").string(), local / "in", "key-d");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(remote->reconnects, 1);
  EXPECT_EQ((*first)["path"], (local / "in" / "tree").string());
  EXPECT_EQ((*first)["file_count"], 4);
  // As with the upload, the result is a success that lists the skipped link, not an error.
  EXPECT_EQ((*first)["failed_entries"], 1);  // the link
  expect_tree_copied(device_root / "tree", local / "in" / "tree");
  // One store per target under the home's "received".
  EXPECT_EQ(
      std::distance(stdfs::directory_iterator(home / "received"), stdfs::directory_iterator()), 4);

  // Again with the same key: nothing is written, each device transfer is finished.
  remote->methods.clear();
  auto again = download((device_root / "tree").string(), local / "in", "key-d");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(remote->count("files.download.chunk"), 4);  // one at the end offset per file
  // The local files are complete, so there is no partial content whose prefix would need checking.
  EXPECT_EQ(remote->count("files.download.prefix"), 0);
}

TEST_P(Transfers, DownloadResumesAfterAFailedRunAndChecksThePrefix) {
  put_bytes(device_root / "big.bin", pattern(400000, 3));
  // Three drops use up exactly the three attempts. The fault is then spent, and the later resume
  // needs no change of faults.
  device->change_faults([](FilesFaults& f) {
    f.drop_after_chunks = 1;
    f.drops = 3;
  });
  auto failed = download((device_root / "big.bin").string(), local / "big.bin", "k");
  ASSERT_FALSE(failed);
  EXPECT_EQ(remote->reconnects, 2);
  EXPECT_FALSE(stdfs::exists(local / "big.bin"));  // never half-written

  // Needed because the last failed attempt leaves the connection closed, and done on the strand
  // that owns it.
  ASSERT_TRUE(on_connection_strand(*remote, remote->reconnect()));
  remote->methods.clear();
  auto resumed = download((device_root / "big.bin").string(), local / "big.bin", "k");
  ASSERT_TRUE(resumed) << resumed.error().message;
  // The prefix kept locally is compared with the source once, and then the one missing chunk is
  // fetched: three of four had arrived, one per attempt.
  EXPECT_EQ(remote->count("files.download.prefix"), 1);
  EXPECT_EQ(remote->count("files.download.chunk"), 1);
  EXPECT_EQ(slurp(local / "big.bin"), slurp(device_root / "big.bin"));
  // A single file's result differs from a tree's summary: it carries the digest of the content and
  // has no file count or failure list. Comparing the whole object also catches extra members.
  EXPECT_EQ((*resumed), (json{{"kind", "download"},
                              {"status", "succeeded"},
                              {"path", (local / "big.bin").string()},
                              {"total_bytes", 400000},
                              {"sha256", jvq_common::sha256_hex(pattern(400000, 3))}}));

  // A source that changed after a partial run fails the prefix check.
  put_bytes(device_root / "other.bin", pattern(700000, 4));
  // 700000 bytes take more than three chunks, so the file is still incomplete after three attempts
  // that bring one chunk each.
  device->change_faults([](FilesFaults& f) {
    f.drop_after_chunks = 1;
    f.drops = 3;
  });
  // Partial files sit beside the target under a fixed prefix; counting them tells whether a failed
  // run kept its data or cleaned up.
  auto partials = [&] {
    int n = 0;
    for (const auto& e : stdfs::directory_iterator(local))
      n += e.path().filename().string().starts_with(".quillon-upload-") ? 1 : 0;
    return n;
  };
  ASSERT_FALSE(download((device_root / "other.bin").string(), local / "other.bin", "k"));
  EXPECT_EQ(partials(), 1);  // lost the device: kept to resume
  // The new content has the same length, so the size cannot reveal the change; the prefix digest
  // has to.
  put_bytes(device_root / "other.bin", pattern(700000, 5));
  ASSERT_TRUE(on_connection_strand(*remote, remote->reconnect()));
  auto changed = download((device_root / "other.bin").string(), local / "other.bin", "k");
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error().message,
            "local partial file no longer matches this source; use a new request key");
  EXPECT_FALSE(stdfs::exists(local / "other.bin"));
  EXPECT_EQ(partials(), 0);  // ended for good: nothing is left to resume
}

TEST_P(Transfers, DownloadRefusesHostileRepliesAndNames) {
  put_bytes(device_root / "f.bin", pattern(1000, 6));
  stdfs::create_directories(device_root / "dir");
  put_bytes(device_root / "dir" / "ok", "x");
  stdfs::create_directories(local / "in");
  // The first rows spoil the chunks or the path in the stat reply, the later ones add an entry to
  // a directory listing. Names with a NUL are built with an explicit length, 6 for "/x/a\0b",
  // because the plain constructor would stop at the NUL and yield the harmless "/x/a".
  struct Case {
    std::string source;
    std::function<void(quillon_testing::FilesFaults&)> fault;
    std::string error;
  } cases[] = {
      {"f.bin", [](auto& f) { f.empty_download_chunk = true; },
       "source ended before its declared length"},
      {"f.bin", [](auto& f) { f.oversized_download_chunk = true; }, "file chunk is too large"},
      {"f.bin", [](auto& f) { f.stat_path = nullptr; }, "remote path is missing"},
      {"f.bin", [](auto& f) { f.stat_path = "/x/.."; }, "invalid remote filename"},
      {"f.bin", [](auto& f) { f.stat_path = "/"; }, "remote source name is required"},
      {"f.bin", [](auto& f) { f.stat_path = std::string("/x/a\0b", 6); },
       "invalid remote filename"},
      {"dir",
       [](auto& f) {
         // Joined to the target, ".." would lead out of the directory being filled. Such a name
         // ends the whole download, unlike a link, which is skipped and listed.
         f.extra_list_entries = {{{"name", ".."}, {"kind", "file"}}};
       },
       "invalid remote filename"},
      {"dir",
       [](auto& f) {
         // A listed name must be a single component; "a/b" would reach into another directory.
         f.extra_list_entries = {{{"name", "a/b"}, {"kind", "file"}}};
       },
       "invalid remote filename"},
      {"dir",
       [](auto& f) {
         // A backslash is an ordinary character in a POSIX file name, but it is refused like "/",
         // in line with remote_source_name, which treats both as separators.
         f.extra_list_entries = {{{"name", "a\\b"}, {"kind", "file"}}};
       },
       "invalid remote filename"},
      {"dir",
       [](auto& f) {
         f.extra_list_entries = {{{"name", ""}, {"kind", "file"}}};
       },
       "invalid remote filename"},
      {"dir",
       [](auto& f) {
         f.extra_list_entries = {{{"name", std::string("a\0b", 3)}, {"kind", "file"}}};
       },
       "invalid remote filename"},
      {"dir",
       [](auto& f) {
         // An entry without any name has its own message, apart from a name that is present but
         // invalid.
         f.extra_list_entries = {{{"kind", "file"}}};
       },
       "remote filename is missing"},
  };
  int n = 0;
  for (const auto& c : cases) {
    device->change_faults([&](FilesFaults& f) {
      f = {};
      c.fault(f);
    });
    // The target directory is shared by the cases, but the key is new each time, so no case
    // continues a predecessor's partial download.
    auto r = download((device_root / c.source).string(), local / "in", "key" + std::to_string(n++));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message, c.error);
  }
  // Several cases fail after the transfer of f.bin has begun; even then the target name must not
  // appear.
  EXPECT_FALSE(stdfs::exists(local / "in" / "f.bin"));
  EXPECT_EQ(remote->reconnects, 0);
  // Without overwrite an existing target stays.
  device->change_faults([](FilesFaults& f) { f = {}; });
  put_bytes(local / "in" / "f.bin", "mine");
  auto exists = download((device_root / "f.bin").string(), local / "in", "k-new");
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().message, "destination exists or is not a regular file");
  EXPECT_EQ(slurp(local / "in" / "f.bin"), "mine");
  // The same call with overwrite set and a fresh key replaces the file, which shows that its mere
  // existence caused the refusal above.
  ASSERT_TRUE(download((device_root / "f.bin").string(), local / "in", "k-over", true));
  EXPECT_EQ(slurp(local / "in" / "f.bin"), pattern(1000, 6));
}

TEST_P(Transfers, TheDirectoryQueueIsBounded) {
  // The bound is the client's own: 4097 more round trips over the connection add nothing.
  if (GetParam() == Carrier::SecuredConnection) GTEST_SKIP();
  // 4097 directories beside one file: the last directory finds the queue full.
  auto make_wide = [](const stdfs::path& root) {
    stdfs::create_directories(root);
    // One more than kMaxDirectoryQueue. The 4097 directories are siblings, so they are queued from
    // the same listing, and exactly one finds no room.
    for (int i = 0; i < 4097; ++i) stdfs::create_directory(root / std::to_string(i));
    put_bytes(root / "file", "f");
  };
  make_wide(local / "up");
  make_wide(device_root / "down");
  stdfs::create_directories(local / "in");
  // The upload names its destination without a trailing "/", so the tree is called "wide". The
  // download goes into an existing directory and keeps the name "down".
  struct Case {
    const char* name;
    std::function<Result<json>()> run;
    stdfs::path written;
  } cases[] = {
      {"upload", [&] { return upload(local / "up", (device_root / "wide").string(), "k"); },
       device_root / "wide"},
      {"download", [&] { return download((device_root / "down").string(), local / "in", "k"); },
       local / "in" / "down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.run();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ((*r)["failed_entries"], 1);
    // The file is still copied, since the limit applies to pending directories and not to the
    // entries beside them.
    EXPECT_EQ((*r)["file_count"], 1);
    EXPECT_EQ((*r)["failures"][0]["error"],
              "symlink, special file or directory queue limit; no implicit traversal");
    // 4096 directories and the file. The directory that did not fit is not created on the
    // receiving side either.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(c.written), stdfs::directory_iterator()),
              4096 + 1);
  }
}

// Tests the retry rule alone, with an attempt that fails each time and a remote that just counts
// reconnects. The remote's call() exists to satisfy the interface; the attempt here does not use
// it.
TEST(TransferAttempts, TransportFailuresReconnectTwiceRefusalsNever) {
  struct Scripted : FileRemote {
    awaitable<Result<RemoteReply>> call(std::string, json, std::string) override {
      co_return RemoteReply{};
    }
    awaitable<Result<void>> reconnect() override {
      ++reconnects;
      co_return Result<void>{};
    }
    std::string device_id() const override { return "1"; }
    int reconnects = 0;
  };
  jvq_common::Runtime rt{jvq_common::Runtime::Options{1, 1, "attempts"}};
  struct Case {
    bool transport;
    int reconnects;
  } cases[] = {{true, 2}, {false, 0}};
  for (const auto& c : cases) {
    Scripted remote;
    int attempts = 0;
    // Kept in a named variable because run_transfer_attempts takes it by reference and calls it
    // again after suspending.
    std::function<awaitable<Result<json>>()> attempt = [&]() -> awaitable<Result<json>> {
      ++attempts;
      // The number in the text shows which attempt's error came back.
      std::string text = "failure " + std::to_string(attempts);
      co_return std::unexpected(c.transport ? transport_error(text) : rejected_error(text));
    };
    auto r =
        rt.block_on(run_transfer_attempts(remote, attempt, {std::chrono::milliseconds(1), {}}));
    ASSERT_FALSE(r);
    EXPECT_EQ(remote.reconnects, c.reconnects);
    // The last attempt's error is returned: "failure 3" after two reconnects, "failure 1" for a
    // refusal, which ends the run at once.
    EXPECT_EQ(r.error().message, "failure " + std::to_string(c.reconnects + 1));
  }
}

TEST(TransferReports, FailureListKeepsTheFirstHundred) {
  // 100 fills the list exactly and is not truncated; 150 leaves 50 failures that are counted and
  // printed but not listed.
  for (int n : {100, 150}) {
    FailureList f;
    int printed = 0;
    f.line = [&](std::string_view) { ++printed; };
    for (int i = 0; i < n; ++i)
      push_path_error(f, "/p" + std::to_string(i), jvq_common::Error("e"));
    auto s = transfer_summary("download", "/root", 0, 0, f);
    EXPECT_EQ(s["failed_entries"], n);
    EXPECT_EQ(s["failures"].size(), 100u);
    // The first failures are kept, not the latest: index 99 holds "/p99" in both rounds.
    EXPECT_EQ(s["failures"][99]["path"], "/p99");
    EXPECT_EQ(s["failures_truncated"], n > 100);
    EXPECT_EQ(s["status"], "failed");
    EXPECT_EQ(printed, n);
  }
  FailureList none;
  // The exact text fixes the member names, their byte order and the value types, with the counts
  // as numbers and the flag as a boolean.
  EXPECT_EQ(
      transfer_summary("upload", "/r", 2, 7, none).dump(),
      R"({"failed_entries":0,"failures":[],"failures_truncated":false,"file_count":2,"kind":"upload","path":"/r","status":"succeeded","total_bytes":7})");
  std::string progress;
  print_transfer_progress([&](std::string_view l) { progress = l; }, "id", 5, 9);
  EXPECT_EQ(progress, R"({"total_bytes":9,"transfer_id":"id","transferred":5})");
}

// Computes the keys a second time with another SHA-256 implementation, so a change to field order,
// separators or encoding fails here. Such a change would give existing transfers new keys.
TEST(TransferReports, KeysMatchPythonHashlib) {
  if (!quillon_testing::have_program("python3")) GTEST_SKIP() << "python3 missing";
  // The columns are request key, remote path, device id and local path. The last row has non-ASCII
  // text as UTF-8 bytes, which is also what encode() produces on the Python side.
  json cases = json::array({json::array({"key", "/srv/in/a.txt", "123456789", "/home/u/a.txt"}),
                            json::array({"", "", "", ""}),
                            json::array({"k\xc3\xa9y", "C:\\x\\y", "dev", "/t/\xc3\xa9"})});
  auto py = quillon_testing::run_command({"python3", "-c",
                                          "import hashlib,json,sys\n"
                                          "for k,r,d,l in json.loads(sys.stdin.read()):\n"
                                          "  h=lambda s: hashlib.sha256(s.encode()).hexdigest()\n"
                                          "  print(h(k+'\\0'+r), h(d+'\\0'+r+'\\0'+l+'\\0'+k))\n"},
                                         std::chrono::seconds(30), cases.dump());
  ASSERT_EQ(py.exit_code, 0);
  std::istringstream out(py.out);
  for (const auto& c : cases) {
    std::string child, store;
    // Python prints two digests per line, and reading by whitespace takes them in the same order
    // as the cases.
    out >> child >> store;
    EXPECT_EQ(child_request_key(c[0].get<std::string>(), c[1].get<std::string>()), child);
    // The arguments follow the function's order, not the columns': device, remote path, local
    // path, then request key.
    EXPECT_EQ(download_store_key(c[2].get<std::string>(), c[1].get<std::string>(),
                                 c[3].get<std::string>(), c[0].get<std::string>()),
              store);
  }
}

TEST(TransferReports, Names) {
  // The second column holds the expected name or, for inputs without one, the expected error. Both
  // separators count on any platform, so "C:\dir\f.txt\" gives "f.txt".
  struct Case {
    std::string remote;
    std::string name;
  } cases[] = {{"/var/log/app.log", "app.log"},         {"/var/log/", "log"},
               {"C:\\dir\\f.txt\\", "f.txt"},           {"plain", "plain"},
               {"/", "remote source name is required"}, {"", "remote source name is required"}};
  for (const auto& c : cases) {
    auto r = remote_source_name(c.remote);
    EXPECT_EQ(r ? *r : r.error().message, c.name) << c.remote;
  }
  EXPECT_EQ(*local_file_name("/a/b.txt"), "b.txt");
  // "/" has no last component, so the name is empty and fails with the same message as invalid
  // UTF-8.
  EXPECT_EQ(local_file_name("/").error().message, "source filename must be UTF-8");
  // The byte 0xff cannot occur in valid UTF-8.
  EXPECT_EQ(local_file_name("/a/\xff").error().message, "source filename must be UTF-8");
}

TEST_F(TransferFiles, LocalPathsAndTheImplicitGrant) {
  stdfs::create_directories(local / "in");
  put_bytes(local / "in" / "a.txt", "a");
  // A file gives its parent, a directory gives itself, and a path below a missing directory gives
  // the nearest ancestor that exists.
  struct Case {
    stdfs::path path;
    stdfs::path root;
  } cases[] = {{local / "in" / "a.txt", local / "in"},
               {local / "in", local / "in"},
               {local / "in" / "new" / "a.txt", local / "in"}};
  for (const auto& c : cases) {
    auto g = local_transfer_grant(c.path, false);
    ASSERT_TRUE(g) << g.error().message;
    EXPECT_EQ(g->file_roots, std::vector<stdfs::path>{c.root}) << c.path;
    EXPECT_EQ(g->id, "local-transfer");
    EXPECT_EQ(g->controller, "815209374");
  }
  // Must run before client-roots.json is written below: without the file, the caller is told where
  // to save the directories.
  auto saved = local_transfer_grant(local / "in" / "a.txt", true);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message,
            "save allowed local file directories in Quillon Settings → Network → AI / MCP first");
  stdfs::create_directories(home);
  put_bytes(home / "client-roots.json", " [\"/data\", \"/x\"] ");
  auto roots = local_transfer_grant(local / "in" / "a.txt", true);
  ASSERT_TRUE(roots);
  // Saved roots are used as written and in their order. They are not checked for existence, and
  // the local path passed in adds nothing to them.
  EXPECT_EQ(roots->file_roots, (std::vector<stdfs::path>{"/data", "/x"}));
  // Text after the array makes the whole file invalid; the roots before it are not used.
  put_bytes(home / "client-roots.json", "[\"/data\"] x");
  EXPECT_FALSE(local_transfer_grant(local, true));

  // The working directory belongs to the whole process. It is restored before the assertions,
  // since a failing ASSERT would return early and leave later tests in the wrong directory.
  auto old = stdfs::current_path();
  stdfs::current_path(local);
  auto rel = absolute_local_path("in/./a.txt");
  // This would lead to an existing directory, yet it is refused because the text contains "..".
  auto up = absolute_local_path("../local/in");
  stdfs::current_path(old);
  ASSERT_TRUE(rel);
  EXPECT_EQ(*rel, local / "in" / "a.txt");
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message, "path must be absolute without parent traversal");
}

// A device whose listings page on: each directory's first page holds its entries, the
// pages after it are empty and each names the next offset, `pages` in all or without end.
class PagingRemote : public FileRemote {
 public:
  PagingRemote(FileRemote& inner, int pages, bool same_offset)
      : inner_(inner), pages_(pages), same_offset_(same_offset) {}
  awaitable<Result<RemoteReply>> call(std::string method, json params, std::string raw) override {
    // Requests other than listings go straight to the inner remote, so files are transferred as
    // usual.
    if (method != "files.list") co_return co_await inner_.call(method, params, raw);
    ++lists;
    // Pages are counted per directory and start at 1, because a new map entry begins at 0.
    int page = ++served_[params["path"].get<std::string>()];
    // Keeps a client without a bound from listing for ever.
    if (page > 5000) co_return std::unexpected(rejected_error("listing has no end"));
    std::uint64_t offset = params["offset"].get<std::uint64_t>();
    RemoteReply reply{{{"path", params["path"]}, {"entries", json::array()}}, {}};
    // The device is asked for the first page alone; later pages keep the empty entry list made
    // above.
    if (page == 1) {
      auto first = co_await inner_.call(method, params, raw);
      if (!first) co_return first;
      reply = std::move(*first);
    }
    // A null offset ends the listing. With pages_ at 1000, page 1000 is the first to carry it; a
    // negative pages_ never does, and the client is sent on to the next offset or back to the same
    // one.
    reply.result["next_offset"] = pages_ >= 0 && page >= pages_ ? json(nullptr)
                                  : same_offset_                ? json(offset)
                                                                : json(offset + 1);
    co_return reply;
  }
  awaitable<Result<void>> reconnect() override { co_return co_await inner_.reconnect(); }
  std::string device_id() const override { return inner_.device_id(); }
  // Sums the listing requests over all directories, unlike served_, which is kept per path.
  int lists = 0;

 private:
  FileRemote& inner_;
  int pages_;
  bool same_offset_;
  std::map<std::string, int> served_;
};

TEST_F(TransferFiles, ADirectoryListingHasAtMostAThousandPages) {
  stdfs::create_directories(device_root / "dir" / "sub");
  put_bytes(device_root / "dir" / "a", "a");
  put_bytes(device_root / "dir" / "sub" / "b", "b");
  // With 1000 pages in each of the two directories the client makes 2000 requests and succeeds, so
  // the bound is per directory and includes page 1000. Without an end it gives up after 1000
  // requests in "dir" and does not list "sub" at all.
  struct Case {
    std::string name;
    int pages;  // -1: without end
    bool same_offset;
    int lists;
    std::string error;  // empty: the whole tree arrives
  } cases[] = {
      {"a thousand pages in each directory", 1000, false, 2000, ""},
      {"offsets without end", -1, false, 1000, "remote directory listing exceeds 1000 pages"},
      {"the same offset again and again", -1, true, 1000,
       "remote directory listing exceeds 1000 pages"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New remotes for each case, so the page counts start at zero.
    LocalRemote inner(*device);
    PagingRemote remote(inner, c.pages, c.same_offset);
    // The key is the same each time; the separate target gives each case its own
    // download_store_key.
    const stdfs::path target = local / ("in" + std::to_string(n++));
    stdfs::create_directories(target);
    auto r = rt.block_on(download_path(remote, (device_root / "dir").string(), target, "k", false,
                                       false, [](std::string_view) {}, {}));
    EXPECT_EQ(remote.lists, c.lists);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ((*r)["file_count"], 2);
      EXPECT_EQ(slurp(target / "dir" / "sub" / "b"), "b");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.error);
      EXPECT_EQ(slurp(target / "dir" / "a"), "a");  // what was listed before stays
    }
  }
}

// Runs each Transfers case with both carriers and names the runs after them, so a failure shows
// which way the requests travelled.
INSTANTIATE_TEST_SUITE_P(Carriers, Transfers,
                         ::testing::Values(Carrier::InProcess, Carrier::SecuredConnection),
                         [](const auto& info) {
                           return info.param == Carrier::InProcess ? "InProcess"
                                                                   : "SecuredConnection";
                         });

}  // namespace
}  // namespace automation_client

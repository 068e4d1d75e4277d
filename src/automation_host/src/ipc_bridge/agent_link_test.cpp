#include "automation_host/agent_link.hpp"
#include "automation_host/grants.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "automation_host/ipc_automation.hpp"
#include "host/test_fixture.hpp"
#include "ipc/connection.hpp"
#include "ipc/listener.hpp"
#include "ipc/server.hpp"
#include "jvq_common/base/sha256.hpp"
#include "jvq_common/base/uuid.hpp"
#include "jvq_common/config/paths.hpp"

namespace automation_host::testing {
namespace {

namespace asio = boost::asio;
constexpr std::size_t kLinkChunk = 131072;

// The user's host agent as its IPC server serves it (the real connection handler and
// the host's automation), counting the connections it accepts. The first `drop_first`
// connections are closed after their first frame, unanswered: a host agent that goes
// away with a method in hand. With `hold` they are kept open unanswered instead.
class CountingAgent {
 public:
  CountingAgent(ipc::LocalAutomation& automation, int drop_first = 0, bool hold = false)
      : drop_(drop_first), hold_(hold) {
    ctx_.automation = &automation;
    ctx_.blocking_pool = &pool_;
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  // Ends the server and every connection it holds.
  ~CountingAgent() {
    io_.stop();
    thread_.join();
    pool_.join();
  }
  bool listening() const { return listening_.load(); }
  int accepts() const { return accepts_.load(); }
  // First frames of the connections that were dropped or held.
  int unanswered() const { return unanswered_.load(); }

 private:
  asio::awaitable<void> accept_loop() {
    auto listener = co_await ipc::ipc_bind_listener("");
    if (!listener) co_return;
    listening_ = true;
    for (;;) {
      auto socket = co_await listener->async_accept(asio::use_awaitable);
      ++accepts_;
      ipc::IpcConnection conn(std::move(socket));
      if (drop_ > 0) {
        --drop_;
        asio::co_spawn(io_, leave_after_first(std::move(conn)), asio::detached);
      } else {
        asio::co_spawn(io_, ipc::serve_ipc_connection(std::move(conn), "", ctx_), asio::detached);
      }
    }
  }
  asio::awaitable<void> leave_after_first(ipc::IpcConnection conn) {
    (void)co_await conn.next();
    ++unanswered_;
    if (!hold_) {
      conn.close();
      co_return;
    }
    (void)co_await conn.next();  // until the link or this agent ends
  }

  asio::io_context io_;
  asio::thread_pool pool_{2};
  ipc::HandlerContext ctx_;
  int drop_;
  bool hold_;
  std::atomic<int> unanswered_{0};
  std::atomic<bool> listening_{false};
  std::atomic<int> accepts_{0};
  std::thread thread_;
};

// The host's automation, noting the longest request text it was handed.
struct Measuring final : ipc::LocalAutomation {
  explicit Measuring(ipc::LocalAutomation& inner) : inner(inner) {}
  jvq_common::Result<std::string> dispatch_local_automation(const std::string& request) override {
    note(request);
    return inner.dispatch_local_automation(request);
  }
  jvq_common::Result<std::string> dispatch_with_raw(const std::string& request,
                                                    std::span<const std::uint8_t> raw,
                                                    std::vector<std::uint8_t>& raw_out) override {
    note(request);
    return inner.dispatch_with_raw(request, raw, raw_out);
  }
  void note(const std::string& request) {
    std::size_t seen = longest.load();
    while (request.size() > seen && !longest.compare_exchange_weak(seen, request.size())) {}
  }
  ipc::LocalAutomation& inner;
  std::atomic<std::size_t> longest{0};
};

// Local automation refuses root: as root the test runs with the effective user ID of
// nobody, which owns its files.
class AgentLinkTest : public HostTest {
 protected:
  jvq_common::Runtime rt;
  std::unique_ptr<IpcLocalAutomation> bridge;
  job_store::GrantInfo grant;
  stdfs::path files;
  bool lowered = false;

  void SetUp() override {
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(tmp.path().c_str(), 65534, 65534), 0);
      ASSERT_EQ(::seteuid(65534), 0);
      lowered = true;
    }
    HostTest::SetUp();
    bridge = std::make_unique<IpcLocalAutomation>(*host, rt);
    const stdfs::path ipc_root = tmp.path() / "ipc";
    stdfs::create_directories(ipc_root);
    ASSERT_TRUE(jvq_common::config::set_ipc_socket_root(ipc_root.string()));
    files = tmp.path() / "files";
    stdfs::create_directories(files);
    // The host agent runs a method under the grant its own store holds.
    job_store::GrantInfo info;
    info.account = "account";
    info.controller = "123456789";
    info.device = "987654321";
    info.scopes = {job_store::Scope::FilesRead, job_store::Scope::FilesWrite};
    info.file_roots = {stdfs::canonical(files)};
    info.expires_ms = job_store::unix_time_ms() + 3'600'000;
    auto dir = grants_dir();
    ASSERT_TRUE(dir) << dir.error().message;
    auto made = create_grant(*dir, info, job_store::unix_time_ms());
    ASSERT_TRUE(made) << made.error().message;
    grant = made->info;
  }
  void TearDown() override {
    bridge.reset();
    HostTest::TearDown();
    if (lowered) {
      EXPECT_EQ(::seteuid(0), 0);
    }
  }

  std::unique_ptr<CountingAgent> serve(int drop_first = 0, bool hold = false) {
    return serve_with(*bridge, drop_first, hold);
  }
  std::unique_ptr<CountingAgent> serve_with(ipc::LocalAutomation& automation, int drop_first = 0,
                                            bool hold = false) {
    auto agent = std::make_unique<CountingAgent>(automation, drop_first, hold);
    EXPECT_TRUE(
        quillon_testing::wait_until([&] { return agent->listening(); }, std::chrono::seconds(10)));
    return agent;
  }

  Result<RemoteAnswer> call(HostAgentLink& link, const std::string& method, json params,
                            std::span<const std::uint8_t> raw = {}) {
    return rt.block_on(link.call(grant, method, std::move(params), raw));
  }

  static std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    return bytes;
  }
  static std::string sha256(std::span<const std::uint8_t> bytes) {
    jvq_common::Sha256 h;
    h.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return h.hex_digest();
  }
  // Begins an upload of `source` to `target`; its transfer ID.
  std::string begin(HostAgentLink& link, const stdfs::path& target,
                    const std::vector<std::uint8_t>& source) {
    auto begun = call(link, "files.upload.begin",
                      {{"path", target.string()},
                       {"request_key", "key-" + target.filename().string()},
                       {"size", source.size()},
                       {"sha256", sha256(source)},
                       {"overwrite", false}});
    EXPECT_TRUE(begun) << (begun ? "" : begun.error().message);
    return begun ? begun->result["transfer"]["id"].get<std::string>() : std::string();
  }
  Result<RemoteAnswer> chunk(HostAgentLink& link, const std::string& id,
                             const std::vector<std::uint8_t>& source, std::size_t offset) {
    const std::size_t n = std::min(kLinkChunk, source.size() - offset);
    return call(link, "files.upload.chunk", {{"transfer_id", id}, {"offset", offset}},
                std::span<const std::uint8_t>(source.data() + offset, n));
  }
};

TEST_F(AgentLinkTest, AnUploadsChunksAndADownloadsShareOneConnection) {
  auto agent = serve();
  HostAgentLink link(rt.executor(), {});
  const auto source = pattern(9 * kLinkChunk + 17);
  const stdfs::path target = files / "up.bin";
  const std::string id = begin(link, target, source);
  for (std::size_t offset = 0; offset < source.size(); offset += kLinkChunk) {
    auto r = chunk(link, id, source, offset);
    ASSERT_TRUE(r) << offset << ": " << r.error().message;
    EXPECT_EQ(r->result["transferred"], std::min(offset + kLinkChunk, source.size()));
  }
  auto finished = call(link, "files.upload.finish", {{"transfer_id", id}});
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_EQ(finished->result["status"], "succeeded");
  const std::string written = slurp(target);
  EXPECT_TRUE(written.size() == source.size() &&
              std::equal(source.begin(), source.end(), written.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

  // The bytes come back the same way, as the raw part of the answers.
  auto down = call(link, "files.download.begin", {{"path", target.string()}});
  ASSERT_TRUE(down) << down.error().message;
  const std::string down_id = down->result["id"];
  std::vector<std::uint8_t> fetched;
  while (fetched.size() < source.size()) {
    auto r =
        call(link, "files.download.chunk", {{"transfer_id", down_id}, {"offset", fetched.size()}});
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_FALSE(r->raw.empty());
    fetched.insert(fetched.end(), r->raw.begin(), r->raw.end());
  }
  EXPECT_EQ(fetched, source);
  EXPECT_EQ(agent->accepts(), 1) << "one connection for every method of both transfers";
}

TEST_F(AgentLinkTest, ChunksTravelBesideTheRequestTextNotInIt) {
  Measuring measuring(*bridge);
  auto agent = serve_with(measuring);
  HostAgentLink link(rt.executor(), {});
  const auto source = pattern(2 * kLinkChunk);
  const stdfs::path target = files / "beside.bin";
  const std::string id = begin(link, target, source);
  for (std::size_t offset = 0; offset < source.size(); offset += kLinkChunk)
    ASSERT_TRUE(chunk(link, id, source, offset));
  ASSERT_TRUE(call(link, "files.upload.finish", {{"transfer_id", id}}));
  EXPECT_EQ(slurp(target).size(), source.size());
  EXPECT_LT(measuring.longest.load(), 2048u) << "a request's text carries no chunk";
}

// A method sent as any process that reaches the host agent's channel could send it: the
// answer's text, or the refusal.
Result<json> send_raw_method(jvq_common::Runtime& rt, const json& request) {
  return rt.block_on([](json request) -> asio::awaitable<Result<json>> {
    auto conn = co_await ipc::ipc_connect_user_server("", 3000);
    if (!conn) co_return std::unexpected(conn.error());
    const ipc::Data message = ipc::data::AutomationControl{request.dump()};
    if (auto sent = co_await conn->send(message); !sent) co_return std::unexpected(sent.error());
    auto next = co_await conn->next();
    if (!next) co_return std::unexpected(next.error());
    const auto* answer = *next ? std::get_if<ipc::data::AutomationControl>(&**next) : nullptr;
    if (!answer) co_return jvq_common::fail("no answer");
    json value = json::parse(answer->value);
    if (value.contains("error")) co_return jvq_common::fail(value["error"].get<std::string>());
    co_return value;
  }(request));
}

// The host agent runs a method only under a grant of its own store, named by ID and
// controller: grant fields in the request, or a grant that is unknown, another
// controller's, expired, revoked or lacking the method's scope, are refused and nothing
// is made.
TEST_F(AgentLinkTest, ForgedGrantsAreRefusedAndNothingRuns) {
  auto agent = serve();
  auto dir = grants_dir();
  ASSERT_TRUE(dir);
  const auto now = job_store::unix_time_ms();
  job_store::GrantInfo lapsed = grant;
  lapsed.expires_ms = now - 1000;
  auto expired = create_grant(*dir, lapsed, now - 2000);
  ASSERT_TRUE(expired) << expired.error().message;
  auto revoked = create_grant(*dir, grant, now);
  ASSERT_TRUE(revoked);
  ASSERT_TRUE(remove_grant_file(*dir, revoked->info.id));
  auto widened = grant_info_to_json(grant);
  ASSERT_TRUE(widened);
  (*widened)["file_roots"] = json::array({"/"});

  auto request = [&](const std::string& id, const std::string& controller,
                     const std::string& method, json params) {
    return json{{"action", kRemoteMethodAction}, {"grant_id", id}, {"controller", controller},
                {"method", method}, {"params", std::move(params)}, {"raw_length", 0}};
  };
  int made = 0;
  auto mkdir_in = [&](const stdfs::path& base) {
    return json{{"path", (base / ("made-" + std::to_string(++made))).string()}};
  };
  struct Case {
    std::string name;
    json request;
    std::string error;
  };
  json old_form = request(grant.id, grant.controller, "files.mkdir", mkdir_in("/tmp"));
  old_form.erase("grant_id");
  old_form["grant"] = *widened;
  json both = request(grant.id, grant.controller, "files.mkdir", mkdir_in("/tmp"));
  both["grant"] = *widened;
  const std::vector<Case> cases = {
      {"unknown ID",
       request(jvq_common::Uuid::new_v4().to_string(), grant.controller, "files.mkdir",
               mkdir_in(files)),
       "grant not found"},
      {"an ID not in canonical form",
       request("../" + grant.id, grant.controller, "files.mkdir", mkdir_in(files)),
       "grant not found"},
      {"grant fields with widened roots", old_form,
       "a method names its grant by grant_id; grant fields are not accepted"},
      {"grant fields beside the ID", both,
       "a method names its grant by grant_id; grant fields are not accepted"},
      {"another controller", request(grant.id, "111111111", "files.mkdir", mkdir_in(files)),
       "grant not found"},
      {"no controller",
       json{{"action", kRemoteMethodAction}, {"grant_id", grant.id}, {"method", "files.mkdir"},
            {"params", mkdir_in(files)}, {"raw_length", 0}},
       "grant_id and controller are required"},
      {"expired", request(expired->info.id, grant.controller, "files.mkdir", mkdir_in(files)),
       "grant expired"},
      {"revoked", request(revoked->info.id, grant.controller, "files.mkdir", mkdir_in(files)),
       "grant not found"},
      {"a scope it lacks",
       request(grant.id, grant.controller, "exec.start",
               {{"program", "/bin/mkdir"}, {"args", {(files / "made-exec").string()}},
                {"request_key", "forged"}}),
       "grant does not allow this operation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = send_raw_method(rt, c.request);
    ASSERT_FALSE(r) << r->dump();
    EXPECT_EQ(r.error().message, c.error);
  }
  for (int i = 1; i <= made; ++i) {
    EXPECT_FALSE(stdfs::exists(files / ("made-" + std::to_string(i)))) << i;
    EXPECT_FALSE(stdfs::exists(stdfs::path("/tmp") / ("made-" + std::to_string(i)))) << i;
  }
  EXPECT_FALSE(stdfs::exists(files / "made-exec"));
  // The grant itself, named as the device names it, is served.
  auto real = send_raw_method(rt, request(grant.id, grant.controller, "files.mkdir",
                                          {{"path", (files / "real").string()}}));
  ASSERT_TRUE(real) << real.error().message;
  EXPECT_TRUE(stdfs::is_directory(files / "real"));
}

TEST_F(AgentLinkTest, AHostAgentThatRestartedIsReachedAgainOnANewConnection) {
  HostAgentLink link(rt.executor(), {});
  const auto source = pattern(3 * kLinkChunk);
  const stdfs::path target = files / "restart.bin";
  auto agent = serve();
  const std::string id = begin(link, target, source);
  ASSERT_TRUE(chunk(link, id, source, 0));
  agent.reset();
  // No host agent: a clear error, and nothing is in place.
  auto lost = chunk(link, id, source, kLinkChunk);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().message, kDeviceAgentUnavailable);
  EXPECT_FALSE(stdfs::exists(target));
  // Back again: the kept connection is gone, the next method reconnects once and the
  // upload goes on from what the receiver holds.
  agent = serve();
  ASSERT_TRUE(chunk(link, id, source, kLinkChunk));
  agent.reset();
  agent = serve();
  auto last = chunk(link, id, source, 2 * kLinkChunk);
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(agent->accepts(), 1);
  auto finished = call(link, "files.upload.finish", {{"transfer_id", id}});
  ASSERT_TRUE(finished) << finished.error().message;
  EXPECT_EQ(slurp(target).size(), source.size());
}

TEST_F(AgentLinkTest, AConnectionLostWithAMethodInHandFailsThatMethodAndIsNotRetried) {
  // The first connection takes the chunk and closes unanswered: the host may have
  // written it, so the method fails instead of being sent again.
  auto agent = serve(/*drop_first=*/0);
  HostAgentLink link(rt.executor(), {});
  const auto source = pattern(2 * kLinkChunk);
  const stdfs::path target = files / "lost.bin";
  const std::string id = begin(link, target, source);
  agent.reset();
  agent = serve(/*drop_first=*/1);
  auto lost = chunk(link, id, source, 0);
  ASSERT_FALSE(lost);
  EXPECT_FALSE(lost.error().message.empty());
  EXPECT_EQ(agent->accepts(), 1) << "not retried on a second connection";
  auto finish_early = call(link, "files.upload.finish", {{"transfer_id", id}});
  ASSERT_FALSE(finish_early) << "half a file is no success";
  EXPECT_FALSE(stdfs::exists(target));
  for (std::size_t offset = 0; offset < source.size(); offset += kLinkChunk)
    ASSERT_TRUE(chunk(link, id, source, offset));
  ASSERT_TRUE(call(link, "files.upload.finish", {{"transfer_id", id}}));
  EXPECT_EQ(slurp(target).size(), source.size());
}

TEST_F(AgentLinkTest, AMethodCalledOnAStrandIsExchangedThereWithNoThreadOfTheLinks) {
  auto agent = serve();
  // The link's own executor never runs: only exchanges on the caller's strand complete.
  asio::io_context unrun;
  HostAgentLink link(unrun.get_executor(), {});
  const auto strand = asio::make_strand(rt.executor());
  auto call_on_strand = [&](const std::string& method, json params,
                            std::span<const std::uint8_t> raw = {}) -> Result<RemoteAnswer> {
    auto answer =
        asio::co_spawn(strand, link.call(grant, method, std::move(params), raw), asio::use_future);
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
      return jvq_common::fail("no answer on the caller's strand");
    return answer.get();
  };
  const auto source = pattern(2 * kLinkChunk + 5);
  const stdfs::path target = files / "strand.bin";
  auto begun = call_on_strand("files.upload.begin", {{"path", target.string()},
                                                     {"request_key", "key-strand"},
                                                     {"size", source.size()},
                                                     {"sha256", sha256(source)},
                                                     {"overwrite", false}});
  ASSERT_TRUE(begun) << begun.error().message;
  const std::string id = begun->result["transfer"]["id"];
  for (std::size_t offset = 0; offset < source.size(); offset += kLinkChunk) {
    const std::size_t n = std::min(kLinkChunk, source.size() - offset);
    auto r = call_on_strand("files.upload.chunk", {{"transfer_id", id}, {"offset", offset}},
                            std::span<const std::uint8_t>(source.data() + offset, n));
    ASSERT_TRUE(r) << offset << ": " << r.error().message;
  }
  auto finished = call_on_strand("files.upload.finish", {{"transfer_id", id}});
  ASSERT_TRUE(finished) << finished.error().message;
  const std::string written = slurp(target);
  EXPECT_TRUE(written.size() == source.size() &&
              std::equal(source.begin(), source.end(), written.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
  EXPECT_EQ(agent->accepts(), 1);
  link.close();
}

// A method in flight on a caller's strand when the link's own context ends, its frame
// destroyed with the caller's context after that: it holds nothing of the ended context
// (a use after free in the sanitizer build otherwise).
TEST_F(AgentLinkTest, AMethodInFlightWhenTheLinksContextEndsHoldsNothingOfIt) {
  auto agent = serve(1, true);
  auto own = std::make_unique<asio::io_context>();
  HostAgentLink link(own->get_executor(), {});
  auto caller = std::make_unique<asio::io_context>();
  asio::co_spawn(asio::make_strand(*caller),
                 link.call(grant, "files.stat", {{"path", files.string()}}, {}), asio::detached);
  std::thread runner([&] { caller->run(); });
  EXPECT_TRUE(quillon_testing::wait_until([&] { return agent->unanswered() == 1; },
                                          std::chrono::seconds(10)));
  caller->stop();
  runner.join();
  own.reset();
  link.close();
  caller.reset();
}

}  // namespace
}  // namespace automation_host::testing

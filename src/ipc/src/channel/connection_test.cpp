#include <pwd.h>
#include <sys/stat.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include <nlohmann/json.hpp>

#include "ipc/connection.hpp"
#include "ipc/listener.hpp"
#include "ipc_test_support.hpp"
#include "jvq_common/transport/timeout.hpp"

namespace ipc::testing {
namespace {

using jvq_common::Result;

// Writes raw bytes on the socket of `c`, bypassing the framing.
void write_raw(IpcConnection& c, std::string_view bytes) {
  ASSERT_EQ(::write(c.native_handle(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
}

std::string framed(std::string_view payload) {
  jvq_common::ByteBuf out;
  EXPECT_TRUE(jvq_common::frame_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(payload.data()),
                                    payload.size()),
      out));
  return out.to_string();
}

// Writes `bytes` to `to` one at a time, `gap` apart.
asio::awaitable<void> trickle(IpcConnection& to, std::string bytes, std::chrono::milliseconds gap) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  for (char c : bytes) {
    t.expires_after(gap);
    co_await t.async_wait(asio::use_awaitable);
    if (::write(to.native_handle(), &c, 1) != 1) co_return;
  }
}

// Sends `msg` from `a` while `b` receives it (a large message needs both at once).
void expect_passes(asio::io_context& io, IpcConnection& a, IpcConnection& b, const Data& msg) {
  auto recv = asio::co_spawn(io, b.next(), asio::use_future);
  ASSERT_TRUE(run(io, a.send(msg)));
  while (recv.wait_for(std::chrono::seconds(0)) != std::future_status::ready) io.run_one();
  auto r = recv.get();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, msg);
}

class Connection : public IpcTest {};

TEST_F(Connection, FramesDecodeSkipOrFailAsTheyArrive) {
  auto [a, b] = connection_pair(io);
  // Unknown variant, empty payload, keys in the other order, not UTF-8, trailing text:
  // each is no message and the next frame decodes normally.
  write_raw(a, framed(R"({"t":"NoSuchThing"})") + framed("") +
                   framed(R"({"c":null,"t":"Options"})") +
                   framed("{\"t\":\"Theme\",\"c\":\"\xff\"}") + framed(R"({"t":"Close"} x)") +
                   framed(R"({"t":"ClickTime","c":7})"));
  std::vector<std::optional<Data>> got;
  for (int i = 0; i < 6; ++i) {
    auto r = run(io, b.next());
    ASSERT_TRUE(r) << r.error().message;
    got.push_back(*r);
  }
  EXPECT_FALSE(got[0]);
  EXPECT_FALSE(got[1]);
  EXPECT_EQ(got[2], Data{data::Options{}});
  EXPECT_FALSE(got[3]);
  EXPECT_FALSE(got[4]);
  EXPECT_EQ(got[5], Data{data::ClickTime{7}});
}

TEST_F(Connection, SendThenCloseGivesTheMessageThenResetByThePeer) {
  auto [a, b] = connection_pair(io);
  ASSERT_TRUE(run(io, a.send(Data{data::SwitchSidesRequest{"peer-1"}})));
  a.close();
  auto first = run(io, b.next());
  ASSERT_TRUE(first && *first);
  EXPECT_EQ(**first, Data{data::SwitchSidesRequest{"peer-1"}});
  auto second = run(io, b.next());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "reset by the peer");
}

TEST_F(Connection, CloseInsideAFrameIsBytesRemaining) {
  auto [a, b] = connection_pair(io);
  std::string f = framed(R"({"t":"ClickTime","c":7})");
  write_raw(a, f.substr(0, f.size() / 2));
  a.close();
  auto r = run(io, b.next());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "bytes remaining on stream");
}

TEST_F(Connection, TimeOutInsideAFrameKeepsTheBytesForTheNextReceive) {
  auto [a, b] = connection_pair(io);
  std::string f = framed(R"({"t":"ClickTime","c":123456})");
  write_raw(a, f.substr(0, 5));
  auto r = run(io, b.next_timeout(50));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "deadline has elapsed");
  write_raw(a, f.substr(5));
  auto whole = run(io, b.next_timeout(2000));
  ASSERT_TRUE(whole && *whole);
  EXPECT_EQ(**whole, Data{data::ClickTime{123456}});
}

TEST_F(Connection, LargeFramesPassAndAnAnnouncedOneReservesLittle) {
  auto [a, b] = connection_pair(io);
  // 8 MiB of text in one message: well inside the frame limit.
  std::string big(8u << 20, 'x');
  Data msg{data::Theme{big}};
  expect_passes(io, a, b, msg);

  // A header announcing the largest accepted frame followed by a few bytes: the reader
  // waits for the rest without reserving it up front.
  std::uint32_t header = (static_cast<std::uint32_t>(kIpcMaxFrameLen) << 2) | 3u;
  std::string h(reinterpret_cast<const char*>(&header), 4);
  write_raw(a, h + std::string(1000, 'y'));
  auto pending = run(io, b.next_timeout(100));
  ASSERT_FALSE(pending);
  EXPECT_LE(b.read_buffer_capacity(), 2 * jvq_common::FrameCodec::kReadAheadMax);
  a.close();
  auto end = run(io, b.next());
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().message, "bytes remaining on stream");
}

// The largest messages the system writes: a file block and a read result, each of
// 1 MiB of the byte that takes most text, and an automation answer listing 2000 jobs
// with long program names.
TEST_F(Connection, TheFrameLimitIsAboveTheLargestMessages) {
  Bytes block(1u << 20, 0xFF);
  ipc::FS write{fs::WriteBlock{7, 1, block, false}};
  ReadJobInitResult read{3, 0, false, 5, FileResult(block)};
  nlohmann::json jobs = nlohmann::json::array();
  for (int i = 0; i < 2000; ++i)
    jobs.push_back({{"id", "00000000-0000-4000-8000-000000000000"},
                    {"program", std::string(1024, 'p')},
                    {"cwd", std::string(512, 'c')},
                    {"status", "succeeded"},
                    {"created_ms", 1700000000000}});
  const std::vector<Data> largest = {
      Data{data::FS{write}}, Data{data::ReadJobInitResult{read}},
      Data{data::AutomationControl{nlohmann::json{{"jobs", jobs}}.dump()}}};
  for (const Data& msg : largest) {
    SCOPED_TRACE(msg.index());
    std::size_t size = encode_ipc_data(msg).size();
    EXPECT_GT(size, 3u << 20);
    EXPECT_LT(size, kIpcMaxFrameLen / 2);
    auto [a, b] = connection_pair(io);
    expect_passes(io, a, b, msg);
  }
}

TEST_F(Connection, AHeaderAboveTheFrameLimitFailsAtOnce) {
  for (std::uint32_t n : {static_cast<std::uint32_t>(kIpcMaxFrameLen) + 1, 0x3FFFFFFFu}) {
    auto [a, b] = connection_pair(io);
    std::uint32_t header = (n << 2) | 3u;
    write_raw(a, std::string(reinterpret_cast<const char*>(&header), 4) + std::string(1000, 'y'));
    auto r = run(io, b.next_timeout(1000));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Too big packet");
    EXPECT_LE(b.read_buffer_capacity(), 2 * IpcConnection::kBufferSize);
  }
}

// The time-out counts from a frame's first byte: part of a frame and then silence ends
// the receive after it, and so does a frame trickling in too slowly, one byte at a time
// each well inside the time-out. Silence between whole frames is not bounded by it.
TEST_F(Connection, PartialFrameTimeOutCountsFromTheFramesFirstByte) {
  using namespace std::chrono_literals;
  const std::string frame = framed(R"({"t":"ClickTime","c":3})");
  {
    auto [a, b] = connection_pair(io);
    b.set_partial_frame_timeout(1000ms);
    auto idle = run(io, b.next_timeout(1200));
    ASSERT_FALSE(idle);
    EXPECT_EQ(idle.error().message, "deadline has elapsed");
    // A frame that takes well under the time-out, byte by byte, and one after it.
    asio::co_spawn(io, trickle(a, frame + frame, 10ms), asio::detached);
    for (int i = 0; i < 2; ++i) {
      auto trickled = run(io, b.next());
      ASSERT_TRUE(trickled && *trickled) << (trickled ? "no message" : trickled.error().message);
      EXPECT_EQ(**trickled, Data{data::ClickTime{3}});
    }
  }
  struct Case {
    const char* what;
    std::string bytes;
    std::chrono::milliseconds gap;
  } cases[] = {
      {"stalled", frame.substr(0, 5), 0ms},
      // 100 ms a byte: the whole frame would take about 2.5 s.
      {"trickling", frame, 100ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [a, b] = connection_pair(io);
    b.set_partial_frame_timeout(1000ms);
    auto start = std::chrono::steady_clock::now();
    if (c.gap == 0ms)
      write_raw(a, c.bytes);
    else
      asio::co_spawn(io, trickle(a, c.bytes, c.gap), asio::detached);
    auto r = run(io, b.next());
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << "the frame was received";
    EXPECT_EQ(r.error().message, "incomplete frame timed out");
    EXPECT_GE(took, 990ms);
    EXPECT_LT(took, 2000ms) << "before the whole frame could have come";
  }
}

TEST_F(Connection, TwoFramesInOneReadComeOutOneByOne) {
  auto [a, b] = connection_pair(io);
  write_raw(a, framed(R"({"t":"ClickTime","c":1})") + framed(R"({"t":"ClickTime","c":2})"));
  auto one = run(io, b.next());
  a.close();  // the second needs no further read
  auto two = run(io, b.next());
  ASSERT_TRUE(one && *one && two && *two);
  EXPECT_EQ(**one, Data{data::ClickTime{1}});
  EXPECT_EQ(**two, Data{data::ClickTime{2}});
}

TEST_F(Connection, ConnectFailsAtOnceForBadPathsAndMissingSockets) {
  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {std::string("/tmp/a\0b", 8), "NUL"},
      {"/tmp/" + std::string(120, 'p'), "too long"},
      {(tmp.path() / "nobody-here").string(), "No such file"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto r = run(io, ipc_connect_with_timeout(c.path, 5000));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(c.want), std::string::npos) << r.error().message;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
}

TEST_F(Connection, ClientRefusesUnsafeDirectoriesAndForeignPeers) {
  // A listening socket of our own at the main-channel path.
  const std::string path = jvq_common::config::ipc_path("");
  const auto dir = user_dir();
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  asio::local::stream_protocol::acceptor acceptor(io, asio::local::stream_protocol::endpoint(path));
  EXPECT_TRUE(run(io, ipc_connect_user_server("", 1000)));

  ::chmod(dir.c_str(), 0770);
  auto loose = run(io, ipc_connect_user_server("", 1000));
  ASSERT_FALSE(loose);
  EXPECT_NE(loose.error().message.find("unsafe ipc socket directory mode 0770"), std::string::npos);
  ::chmod(dir.c_str(), 0700);

  // A peer that runs as a user the client does not expect.
  IpcClientCheck check = ipc_client_check_for("");
  check.peer_uids = {4242};
  auto foreign = run(io, ipc_connect_checked(path, check, 1000));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message,
            "Rejected ipc peer uid " + std::to_string(::geteuid()) + " at " + path);

  // A symbolic link in place of the directory.
  acceptor.close();
  std::filesystem::remove_all(dir);
  std::filesystem::create_directory(tmp.path() / "elsewhere");
  std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", dir);
  auto linked = run(io, ipc_connect_user_server("", 1000));
  ASSERT_FALSE(linked);
  EXPECT_NE(linked.error().message.find("not a directory"), std::string::npos);

  // A directory of another user's (needs root to make).
  std::filesystem::remove(dir);
  std::filesystem::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
  asio::local::stream_protocol::acceptor again(io, asio::local::stream_protocol::endpoint(path));
  if (::geteuid() != 0) GTEST_SKIP() << "giving the directory to another user needs root";
  ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
  auto squatted = run(io, ipc_connect_user_server("", 1000));
  ASSERT_FALSE(squatted);
  EXPECT_NE(squatted.error().message.find("unsafe ipc socket directory owner, expected uid " +
                                          std::to_string(::geteuid()) + ", got 4242"),
            std::string::npos);
  ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
}

// A host agent on the main channel that answers one message with `reply`.
asio::awaitable<void> answer_once(IpcAcceptor& acceptor, std::optional<Data> reply) {
  auto s = co_await acceptor.async_accept(asio::use_awaitable);
  IpcConnection c(std::move(s));
  auto req = co_await c.next();
  if (req && *req && reply) co_await c.send(*reply);
  co_await c.next_timeout(2000);
}

TEST_F(Connection, OptionsFetchStoresWhatDiffersFromDefaultsAndFallsBackOtherwise) {
  namespace cfg = jvq_common::config;
  cfg::apply_custom_client_settings(nlohmann::json{{"my-option", "dark"}}, false);
  ASSERT_TRUE(cfg::set_options({{"local-only", "1"}}));

  // No agent: the local options, without waiting for the time-out.
  auto start = std::chrono::steady_clock::now();
  auto none = run(io, fetch_user_options_over_ipc());
  EXPECT_EQ(none.at("local-only"), "1");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  auto acceptor = run(io, ipc_bind_listener(""));
  ASSERT_TRUE(acceptor) << acceptor.error().message;

  // Another variant: local options, store unchanged.
  asio::co_spawn(io, answer_once(*acceptor, Data{data::ClickTime{1}}), asio::detached);
  auto other = run(io, fetch_user_options_over_ipc());
  EXPECT_EQ(other.at("local-only"), "1");

  // Options without a map: the same.
  asio::co_spawn(io, answer_once(*acceptor, Data{data::Options{}}), asio::detached);
  EXPECT_EQ(run(io, fetch_user_options_over_ipc()).at("local-only"), "1");

  // A map with one entry equal to its default: all returned, only the other stored.
  StringMap agent{{"my-option", "dark"}, {"key", "abc"}};
  asio::co_spawn(io, answer_once(*acceptor, Data{data::Options{agent}}), asio::detached);
  EXPECT_EQ(run(io, fetch_user_options_over_ipc()), agent);
  auto stored = cfg::get_config2().options;
  EXPECT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored.at("key"), "abc");
}

TEST(LsColumn, ThirdColumnOfTheFirstLineThatHasThree) {
  struct Case {
    const char* out;
    const char* want;
  } cases[] = {
      {"crw--w---- 1 501 4 0, 0 Jan 1 00:00 /dev/console\n", "501"},
      {"total 0\r\ncrw-------  1  alice  tty  /dev/console\r\n", "alice"},
      {"two fields\n\n  a\tb\u00a0c rest\n", "c"},
      {"", ""},
      {"only two\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(third_ls_column(c.out), c.want) << c.out;
}

TEST(Platform, CurrentUserAndConsoleOwnerComeFromTheSystem) {
  const passwd* pw = ::getpwuid(::geteuid());
  EXPECT_EQ(current_username(), pw && pw->pw_name ? pw->pw_name : "Unknown");
  struct stat st {};
  if (::stat("/dev/console", &st) == 0 && quillon_testing::have_program("ls")) {
    EXPECT_EQ(console_user_from_ls("-n"), std::to_string(st.st_uid));
  }
}

}  // namespace
}  // namespace ipc::testing

/*
 * Tests the filter that picks a level for each target, the file sink that formats, redacts,
 * rotates and optionally queues lines, and the start-up call that installs a sink for the process.
 * The sink tests work in a temporary directory on a clock held by the fixture, so a test moves
 * time by changing `now` and then reads the files back. Records go in through emit(), which asks
 * the sink's filter first, or through the logging macros once a sink is installed. A queueing sink
 * must be flushed before its files are read. Redactions and the installed sink belong to the whole
 * process, so tests undo them or set them in a forked child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "config/config_test_fixture.hpp"
#include "jvq_common/base/logger.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/testing.hpp"

namespace jvq_common {
namespace {

using log::Level;

// Sorted because directory_iterator promises no order. Digits sort before 'C', so a dated
// "service_r2..." comes before "service_rCURRENT.log" and back() is the current file.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// __FILE__ and __LINE__ expand here, not at the call, so a record written with the defaults names
// this declaration's line.
void emit(log::Sink& s, Level l, std::string_view target, std::string_view msg,
          const char* file = __FILE__, unsigned line = __LINE__) {
  if (s.enabled(l, target)) s.write(log::Record{l, target, file, line, msg});
}

TEST(LogFilter, ParsingAndLookup) {
  auto f = LogFilter::parse("info,jvq_common=trace");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->level_for("jvq_common"), Level::Trace);
  EXPECT_EQ(f->level_for("jvq_common::proxy"), Level::Trace);
  // A target covers itself and what follows it after "::"; a longer name that merely starts with
  // the same letters falls back to the bare level.
  EXPECT_EQ(f->level_for("jvq_commonx"), Level::Info);
  EXPECT_EQ(f->level_for("ipc"), Level::Info);
  // Spaces and letter case do not matter, and the most specific target wins: "a::b::c" lies under
  // both "a" and "a::b" and gets off.
  auto g = LogFilter::parse(" WARN , a=Debug, a::b=off ");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->level_for("x"), Level::Warn);
  EXPECT_EQ(g->level_for("a::c"), Level::Debug);
  EXPECT_EQ(g->level_for("a::b::c"), Level::Off);
  // One bad part rejects the whole text: "info,bogus" is refused although "info" alone would
  // parse.
  for (const char* bad : {"", ",", "loud", "a=loud", "=info", "info,bogus"})
    EXPECT_FALSE(LogFilter::parse(bad)) << bad;

  auto d = LogFilter::default_filter();
  EXPECT_EQ(d.level_for("jvq_common::proxy"), Level::Debug);
  EXPECT_EQ(d.level_for("http_client::connection::pool"), Level::Warn);
  EXPECT_EQ(d.level_for("webrtc::dtls"), Level::Warn);
  EXPECT_EQ(d.level_for("webrtc::ice::agent::agent_internal"), Level::Error);
  EXPECT_EQ(d.level_for("webrtc::peer_connection::x"), Level::Error);
}

class FileSinkTest : public ::testing::Test {
 protected:
  FileLoggerOptions opts(bool async = false) {
    FileLoggerOptions o;
    o.dir = tmp.path() / "logs" / "service";
    o.stem = "service";
    o.async_write = async;
    // The lambda reads the fixture's `now` each time it is called, so a test can move the clock of
    // a sink that is already open. The sink must not outlive the fixture.
    o.now = [this] { return now; };
    return o;
  }
  std::filesystem::path current() const {
    return tmp.path() / "logs" / "service" / "service_rCURRENT.log";
  }
  quillon_testing::TempDir tmp;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(FileSinkTest, LineFormatModesAndRedaction) {
  auto sink = make_file_sink(opts());
  log::add_redaction("DEV123456789");
  emit(*sink, Level::Info, "jvq_common::proxy", "hello from DEV123456789");
  emit(*sink, Level::Trace, "jvq_common", "filtered out by the default filter");
  // Goes straight to write(), past the filter check in emit(). A null file must come out as
  // "<unnamed>".
  sink->write(log::Record{Level::Warn, "x", nullptr, 0, "no source"});
  std::string text = quillon_testing::read_file(current());
  // regex_match has to cover the whole text, so the trace line would break the match if the filter
  // let it through. The line breaks inside the raw string are part of the pattern.
  std::regex line(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6} [+-]\d\d:\d\d\] INFO \[libs/jvq_common/src/base/logger_test\.cpp:\d+\] hello from <redacted>
\[[^\]]+\] WARN \[<unnamed>:0\] no source
)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  log::remove_redaction("DEV123456789");
  struct stat st {};
  ASSERT_EQ(::stat(current().c_str(), &st), 0);
  // st_mode also carries the file type; the mask leaves the nine permission bits. The log and its
  // directory must be open to their owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(current().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A relative file counts from the build directory: "../../q/tests/t.cpp" built in /w/src/b/x is
// /w/src/q/tests/t.cpp, shown as "tests/t.cpp". Paths outside the source directory stay whole,
// even with a "src" part inside or, like "quillon2", when only the first letters of the directory
// name agree.
TEST(SourceRelativeFile, CutsAtTheSourceDirectoryOnly) {
  struct Case {
    const char* file;
    const char* source;
    const char* build;
    const char* shown;
  } cases[] = {
      {"/home/u/src/quillon/libs/a/src/x.cpp", "/home/u/src/quillon", "/home/u/src/quillon/build",
       "libs/a/src/x.cpp"},
      {"/home/u/src/quillon/src/ipc/src/x.cpp", "/home/u/src/quillon/", "/tmp/b",
       "src/ipc/src/x.cpp"},
      {"../libs/a/src/x.cpp", "/w/src/q", "/w/src/q/build", "libs/a/src/x.cpp"},
      {"../../q/tests/t.cpp", "/w/src/q", "/w/src/b/x", "tests/t.cpp"},
      {"libs/a.cpp", "/w/q", "/w/q", "libs/a.cpp"},
      {"/usr/include/boost/asio/src/impl.hpp", "/home/u/src/quillon", "/home/u/src/quillon/build",
       "/usr/include/boost/asio/src/impl.hpp"},
      {"/home/u/src/quillon2/libs/x.cpp", "/home/u/src/quillon", "/b",
       "/home/u/src/quillon2/libs/x.cpp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source_relative_file(c.file, c.source, c.build), c.shown) << c.file;
}

// Each case in both modes: a queued line is checked against the limits as if written alone.
TEST_F(FileSinkTest, RotatesAtTheSizeLimitAndKeepsTheNewest) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    std::filesystem::remove_all(current().parent_path());
    auto o = opts(async);
    // Each message alone has at least 128 bytes, so two lines never fit in 200 and twenty records
    // force far more rotations than the three files kept.
    o.rotate_bytes = 200;
    o.keep_rotated = 3;
    auto sink = make_file_sink(o);
    for (int i = 0; i < 20; ++i) {
      emit(*sink, Level::Info, "t", "record " + std::to_string(i) + std::string(120, '.'));
      // Rotated names carry whole seconds, so files rotated within one second would clash; the
      // ".restart-NNNN" suffix keeps them apart, and the loop below requires at least one.
      now += std::chrono::milliseconds(300);  // some rotations share a second
    }
    sink->flush();
    auto names = files_in(current().parent_path());
    ASSERT_EQ(names.size(), 4u);  // three rotated and the current one
    EXPECT_EQ(names.back(), "service_rCURRENT.log");
    EXPECT_NE(quillon_testing::read_file(current()).find("record 19"), std::string::npos);
    bool restart = false;
    for (const auto& n : names) {
      if (n == names.back()) continue;
      EXPECT_TRUE(std::regex_match(
          n, std::regex(R"(service_r\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(\.restart-\d{4})?\.log)")))
          << n;
      restart = restart || n.find(".restart-") != std::string::npos;
    }
    EXPECT_TRUE(restart);
  }
}

TEST_F(FileSinkTest, RotatesWhenTheDateChanges) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async ? "async" : "sync");
    std::filesystem::remove_all(current().parent_path());
    auto sink = make_file_sink(opts(async));
    emit(*sink, Level::Info, "t", "yesterday");
    now += std::chrono::hours(24);
    emit(*sink, Level::Info, "t", "today");
    sink->flush();
    auto names = files_in(current().parent_path());
    ASSERT_EQ(names.size(), 2u);
    // names[0] is the rotated file. The record that finds the new date must open the new file, not
    // end the old one.
    EXPECT_EQ(quillon_testing::read_file(current().parent_path() / names[0]).find("today"),
              std::string::npos);
    EXPECT_NE(quillon_testing::read_file(current()).find("today"), std::string::npos);
    EXPECT_EQ(quillon_testing::read_file(current()).find("yesterday"), std::string::npos);
  }
}

void expect_in_order(const std::string& text, int count) {
  std::size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    // The closing newline keeps "n1" from matching "n10". Searching on from the last hit makes a
    // record that stands too early in the file count as missing.
    auto p = text.find("] n" + std::to_string(i) + "\n", pos);
    ASSERT_NE(p, std::string::npos) << i;
    pos = p;
  }
}

// Every record, in order, from several threads at once; a burst reaches the file in a
// few calls, not one per line.
TEST_F(FileSinkTest, AsyncWritesEveryRecordInOrderInFewCalls) {
  auto sink = make_file_sink(opts(true));
  emit(*sink, Level::Info, "t", "opens the file");
  sink->flush();
  // Taken after the first record is flushed, so the calls that open the file are not counted. One
  // call per line would add 300; the limit is 30.
  const std::uint64_t before = quillon_testing::process_io_count("syscw");
  for (int i = 0; i < 300; ++i) emit(*sink, Level::Info, "t", "n" + std::to_string(i));
  sink->flush();
  EXPECT_LT(quillon_testing::process_io_count("syscw") - before, 30u);
  expect_in_order(quillon_testing::read_file(current()), 300);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&sink, t] {
      for (int i = 0; i < 200; ++i)
        emit(*sink, Level::Info, "t", "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  sink->flush();
  const std::string text = quillon_testing::read_file(current());
  // Lines of different threads may mix freely; only the order within each thread is checked, so
  // the search starts anew for each.
  for (int t = 0; t < 4; ++t) {
    std::size_t pos = 0;
    for (int i = 0; i < 200; ++i) {
      auto p = text.find("] thread " + std::to_string(t) + " line " + std::to_string(i) + "\n", pos);
      ASSERT_NE(p, std::string::npos) << t << " " << i;
      pos = p;
    }
  }
}

// A process ended by a signal (sent, or its own abort) still leaves every queued line, in
// order and redacted, and ends by that signal.
TEST_F(FileSinkTest, AsyncQueueIsWrittenWhenASignalEndsTheProcess) {
  for (int signal : {SIGTERM, SIGABRT}) {
    SCOPED_TRACE(signal);
    std::filesystem::remove_all(current().parent_path());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The sink is made after the fork, so it exists in the child alone and the parent reads only
      // what the child left on disk.
      auto o = opts(true);
      o.now = nullptr;
      auto sink = make_file_sink(o);
      log::install_sink(sink, true);
      flush_log_on_ending_signals();
      log::add_redaction("SECRET-TOKEN-42");
      JVQ_INFO("t", "token SECRET-TOKEN-42");
      // No flush follows: the lines still queued can reach the file only through the handling of
      // the signal.
      for (int i = 0; i < 500; ++i) JVQ_INFO("t", "n{}", i);
      if (signal == SIGABRT) std::abort();
      ::kill(::getpid(), signal);
      ::_exit(3);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that survives its signal reaches _exit(3), and one that turns the signal into a
    // normal exit also fails here.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    const std::string text = quillon_testing::read_file(current());
    expect_in_order(text, 500);
    EXPECT_EQ(text.find("SECRET-TOKEN-42"), std::string::npos);
    EXPECT_NE(text.find("] token <redacted>\n"), std::string::npos);
  }
}

class StartLoggerTest : public config::testing::ConfigTest {};

TEST_F(StartLoggerTest, InstallsOnceUnderTheGivenDirectory) {
  quillon_testing::ScopedEnv filter(kLogFilterEnv, "info,jvq_common=trace");
  log::install_sink(nullptr, true);  // a process starts without a sink
  const auto base = tmp.path() / "given-logs";
  auto h = start_logger("service", base, false);
  ASSERT_TRUE(h);
  JVQ_TRACE("jvq_common::proxy", "trace of the shared library");
  JVQ_DEBUG("service", "debug of another module");
  JVQ_INFO("service", "info of another module");
  // A second call hands back the first logger and ignores its own arguments, so "other" never gets
  // a directory.
  auto again = start_logger("other", base, true);
  EXPECT_EQ(again, h);
  JVQ_INFO("service", "still the first directory");
  log::flush();
  auto dir = base / "service";
  std::vector<std::filesystem::path> logs_found;
  for (const auto& e : std::filesystem::directory_iterator(dir)) logs_found.push_back(e.path());
  ASSERT_EQ(logs_found.size(), 1u);
  std::string text = quillon_testing::read_file(logs_found[0]);
  EXPECT_TRUE(logs_found[0].filename().string().ends_with("_rCURRENT.log"));
  EXPECT_NE(text.find("trace of the shared library"), std::string::npos);
  EXPECT_EQ(text.find("debug of another module"), std::string::npos);
  EXPECT_NE(text.find("info of another module"), std::string::npos);
  EXPECT_NE(text.find("still the first directory"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(base / "other"));
  EXPECT_FALSE(std::filesystem::exists(config::log_dir()));
  // Leaves the process without a sink, as the test found it, so later tests do not log into a
  // directory that is gone.
  log::install_sink(nullptr, true);
}

}  // namespace
}  // namespace jvq_common

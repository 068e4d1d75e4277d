// Global event dispatch of PlatformFFI and its start-up against the recording core.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QPromise>

#include "jvq_common/base/log.hpp"
#include "recording_core.hpp"
#include "ui_core/platform_ffi.hpp"
#include "ui_core_testing.hpp"

namespace ui_core {
namespace {

using testing::gui_app;
using testing::process_until;

struct Dispatch : ::testing::Test {
  Dispatch() { gui_app(); }
  bridge::BridgeWindow window;
  PlatformFFI ffi{window, 0};
  std::vector<QString> log;
  EventHandler record(const QString& who) {
    return [this, who](const QJsonObject& e) {
      log.push_back(who + ":" + e.value("name").toString());
      return QtFuture::makeReadyFuture();
    };
  }
};

TEST_F(Dispatch, ReplaceOrKeepTheFirstHandler) {
  EXPECT_TRUE(ffi.registerEventHandler("theme", "t", record("first")));
  EXPECT_FALSE(ffi.registerEventHandler("theme", "t", record("second")));
  ffi.dispatch_text(R"({"name":"theme"})");
  EXPECT_TRUE(ffi.registerEventHandler("theme", "t", record("third"), true));
  ffi.dispatch_text(R"({"name":"theme"})");
  EXPECT_EQ(log, (std::vector<QString>{"first:theme", "third:theme"}));
}

TEST_F(Dispatch, UnhandledEventsReachTheFallbackOrAreDropped) {
  ffi.dispatch_text(R"({"name":"orphan"})");  // no fallback yet
  EXPECT_EQ(ffi.dropped(), 1u);
  ffi.registerEventHandler("theme", "t", record("named"));
  ffi.unregisterEventHandler("theme", "t");
  ffi.setEventCallback(record("fallback"));
  ffi.dispatch_text(R"({"name":"theme","dark":"dark"})");  // the empty map counts as unhandled
  ffi.dispatch_text(R"({"dark":"light"})");                // no "name"
  EXPECT_EQ(log, (std::vector<QString>{"fallback:theme", "fallback:"}));
}

TEST_F(Dispatch, BadItemsAreLoggedAndDropped) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  ffi.setEventCallback(record("fallback"));
  for (const char* bad : {"not json", "[1,2]", "\"text\"", "{\"name\":", ""})
    ffi.dispatch_text(bad);
  ffi.dispatch_text(R"({"name":"after"})");
  EXPECT_EQ(log, std::vector<QString>{"fallback:after"});
  EXPECT_EQ(ffi.dropped(), 5u);
  EXPECT_TRUE(sink->contains("json.decode fail(): "));
  // A failing handler is logged too, and later events still run.
  ffi.registerEventHandler("boom", "b", [](const QJsonObject&) -> QFuture<void> {
    throw std::runtime_error("bad handler");
  });
  ffi.dispatch_text(R"({"name":"boom"})");
  EXPECT_TRUE(sink->contains("bad handler"));
  jvq_common::log::install_sink(nullptr, true);
}

TEST_F(Dispatch, TwoItemsInterleaveAtTheirAwaitsAndOneEventsHandlersRunInOrder) {
  QPromise<void> slow;
  slow.start();
  ffi.registerEventHandler("a", "1", [&](const QJsonObject&) {
    log.push_back("a1 start");
    return slow.future();
  });
  ffi.registerEventHandler("a", "2", record("a2"));
  ffi.registerEventHandler("b", "1", record("b1"));
  ffi.dispatch_text(R"({"name":"a"})");
  ffi.dispatch_text(R"({"name":"b"})");  // starts while "a" waits
  EXPECT_EQ(log, (std::vector<QString>{"a1 start", "b1:b"}));
  slow.finish();
  EXPECT_TRUE(process_until([&] { return log.size() == 3; }));
  EXPECT_EQ(log.back(), "a2:a");
}

TEST(Redaction, SecretsAreMaskedInLoggedTexts) {
  struct Case {
    const char* text;
    const char* logged;
  };
  const Case cases[] = {
      {R"({"name":"x","password":"hunter2","connToken":"t\"k","id":"1"})",
       R"({"name":"x","password":"<redacted>","connToken":"<redacted>","id":"1"})"},
      {"url?key=abc&switch_uuid=u-1 rest", "url?key=<redacted>&switch_uuid=<redacted> rest"},
      {R"({"id":"1","key":"k1"})", R"({"id":"1","key":"<redacted>"})"},
      {R"(args {"switch_uuid": "s-1", "peer": "2"})", R"(args {"switch_uuid": "<redacted>", "peer": "2"})"},
      // A call argument that is itself a JSON text, escaped once and twice.
      {R"({"arg":"{\"id\":\"1\",\"password\":\"hunter2\"}"})",
       R"({"arg":"{\"id\":\"1\",\"password\":\"<redacted>\"}"})"},
      {R"({"a":"{\"b\":\"{\\\"password\\\":\\\"x\\\\\\\"y\\\"}\"}"})",
       R"({"a":"{\"b\":\"{\\\"password\\\":\\\"<redacted>\\\"}\"}"})"},
      {R"({"access_token":"eyJhbGciOi"})", R"({"access_token":"<redacted>"})"},
      {R"({"os-password":"root-pw","os_password":"pw2"})",
       R"({"os-password":"<redacted>","os_password":"<redacted>"})"},
      {R"({"password": 12345, "port": 21118})", R"({"password": "<redacted>", "port": 21118})"},
      {"Password=abc PASSWORD=def", "Password=<redacted> PASSWORD=<redacted>"},
      {R"({"ConnToken":"t","Access_Token":"a"})", R"({"ConnToken":"<redacted>","Access_Token":"<redacted>"})"},
      // The two-factor and bot secrets, the unlock PIN and password hashes.
      {R"({"2fa":"JBSWY3DP","bot":"123:abc","secret":"S3","pin":"1234","unlock_pin":987654})",
       R"({"2fa":"<redacted>","bot":"<redacted>","secret":"<redacted>","pin":"<redacted>","unlock_pin":"<redacted>"})"},
      {"otpauth://totp/x?secret=JBSWY3DP&issuer=q hash=abcdef pin=0000",
       "otpauth://totp/x?secret=<redacted>&issuer=q hash=<redacted> pin=<redacted>"},
      {R"({"hash":"d41d8c","switchUuid":"u-2"})", R"({"hash":"<redacted>","switchUuid":"<redacted>"})"},
      // Names that only contain a secret's name are no secrets.
      {R"({"keyboard":"map","api_key_id":"7","hashtag":"x"})",
       R"({"keyboard":"map","api_key_id":"7","hashtag":"x"})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redact_for_log(QString::fromUtf8(c.text)), QString::fromUtf8(c.logged)) << c.text;
}

TEST(Init, StartUpCallsInOrderAndOpensTheWindowsStream) {
  gui_app();
  struct Case {
    const char* app_type;
    std::int64_t window_id;
    const char* stream;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"main",
       0,
       "main",
       {"mainStartIpcUrlServer", "startGlobalEventStream", "mainDeviceId", "mainDeviceName",
        "mainSetHomeDir", "mainInit"}},
      {"remote",
       3,
       "remote,3",
       {"startGlobalEventStream", "mainDeviceId", "mainDeviceName", "mainSetHomeDir", "mainInit"}},
      {"file transfer",
       4,
       "file transfer",
       {"startGlobalEventStream", "mainDeviceId", "mainDeviceName", "mainSetHomeDir", "mainInit"}},
      {"cm",
       0,
       "cm",
       {"startGlobalEventStream", "cmInit", "mainDeviceId", "mainDeviceName", "mainSetHomeDir",
        "mainInit"}},
  };
  for (const Case& c : cases) {
    testing::RecordingCore core;
    bridge::BridgeWindow window;
    PlatformFFI ffi(window, c.window_id);
    QFuture<void> done = ffi.init(c.app_type);
    ASSERT_TRUE(process_until([&] { return done.isFinished(); })) << c.app_type;
    EXPECT_EQ(core.ops(), c.ops) << c.app_type;
    EXPECT_EQ(core.calls_of("startGlobalEventStream").at(0).text(0), c.stream);
    EXPECT_EQ(core.calls_of("mainSetHomeDir").at(0).text(0), "");
    // The stream delivers to this window's handlers.
    std::vector<QString> got;
    ffi.registerEventHandler("hello", "t", [&](const QJsonObject& e) {
      got.push_back(e.value("n").toString());
      return QtFuture::makeReadyFuture();
    });
    ASSERT_TRUE(core.push(window.id(), R"({"name":"hello","n":"1"})"));
    EXPECT_TRUE(process_until([&] { return !got.empty(); }));
  }
}

TEST(Init, AFrameLeaseAsksTheSizeAndGivesTheFrameBackOnce) {
  gui_app();
  testing::RecordingCore core;
  bridge::BridgeWindow window;
  PlatformFFI ffi(window, 0);
  EXPECT_FALSE(ffi.getRgba(QUuid::createUuid(), 0));  // before init: no bridge to ask
  QFuture<void> done = ffi.init("main");
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  core.seen.clear();
  {
    std::optional<bridge::FrameLease> lease = ffi.getRgba(QUuid::createUuid(), 0);
    ASSERT_TRUE(lease);
    EXPECT_TRUE(lease->bytes().empty());  // the recording core holds no frame
  }
  EXPECT_EQ(core.ops(), (std::vector<std::string>{"sessionGetRgbaSize", "sessionNextRgba"}));
}

TEST(Init, AFailingStepEndsTheGuardedPartAndStillFinishes) {
  gui_app();
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  const QString version = QCoreApplication::applicationVersion();
  QCoreApplication::setApplicationVersion("9.8.7");
  testing::RecordingCore core;
  bridge::BridgeWindow window;
  auto first =
      std::make_unique<bridge::CorvellaImpl>(window);  // a second bridge fails naming CorvellaImpl
  PlatformFFI ffi(window, 0);
  QFuture<void> done = ffi.init("main");
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_EQ(ffi.impl(), nullptr);
  EXPECT_TRUE(core.ops().empty());
  // Logged with the stack of the failure, and the version is read all the same.
  bool with_stack = false;
  for (const auto& e : sink->entries())
    if (e.message.starts_with("initialize failed: ") && e.message.find("\n#0 ") != std::string::npos &&
        e.message.find("\n#1 ") != std::string::npos)
      with_stack = true;
  EXPECT_TRUE(with_stack);
  EXPECT_EQ(ffi.appVersion(), "9.8.7");
  QFuture<QString> asked = ffi.getVersion();
  ASSERT_TRUE(process_until([&] { return asked.isFinished(); }));
  EXPECT_EQ(asked.result(), "9.8.7");
  QCoreApplication::setApplicationVersion(version);
  jvq_common::log::install_sink(nullptr, true);
}

}  // namespace
}  // namespace ui_core

// The call protocol against a scripted core: the operation symbols under test are test
// functions handed to CorvellaWire by name; records come from the core's allocators.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <QCoreApplication>

#include <chrono>
#include <map>
#include <string>

#include "bridge/guarded.hpp"
#include "core_abi/dispatch.hpp"
#include "corvella_impl.hpp"
#include "jvq_common/base/log.hpp"
#include "qt_testing.hpp"

namespace bridge {
namespace {

using ui_abi::Array;
using ui_abi::TypedData;
using ui_abi::UnknownKind;
using ui_abi::Value;

using testing::app;
using testing::process_until;

Value arr(std::initializer_list<Value> items) { return Value{Array(items)}; }
Value i32(std::int32_t i) { return Value{i}; }
Value txt(const char* s) { return Value{std::string(s)}; }

// What the scripted core saw and what it answers.
struct Script {
  std::vector<std::int64_t> ports;
  std::vector<core_abi::Arg> args;
  Value sync_reply;  // returned as is (to_cobject) by sync symbols
  int sync_calls = 0;
  int frees = 0;
  std::map<std::string, void*> hidden_or_replaced;
} g;

void async_text(std::int64_t port, wire_uint_8_list* key) {
  g.ports.push_back(port);
  g.args.push_back(core_abi::take_text(key));
}
WireSyncReply* sync_text(wire_uint_8_list* key) {
  g.args.push_back(core_abi::take_text(key));
  ++g.sync_calls;
  return ui_abi::to_cobject(g.sync_reply);
}
void counting_free(WireSyncReply* r) {
  ++g.frees;
  ui_abi::free_cobject(r);
}
void stream_text(std::int64_t port, wire_uint_8_list* app_type) {
  g.ports.push_back(port);
  g.args.push_back(core_abi::take_text(app_type));
}
void stream_event(std::int64_t port, wire_uint_8_list* session, wire_uint_8_list* id) {
  g.ports.push_back(port);
  g.args.push_back(core_abi::take_session_id(session));
  g.args.push_back(core_abi::take_text(id));
}
void async_switch_display(std::int64_t port, bool is_desktop, wire_uint_8_list* session,
                          wire_int_32_list* list) {
  g.ports.push_back(port);
  g.args.push_back(core_abi::arg_bool(is_desktop));
  g.args.push_back(core_abi::take_session_id(session));
  g.args.push_back(core_abi::take_int32_list(list));
}
void async_opt_text(std::int64_t port, wire_uint_8_list* url, wire_uint_8_list* method,
                    wire_uint_8_list* body, wire_uint_8_list* header) {
  g.ports.push_back(port);
  for (auto* l : {url, method}) g.args.push_back(core_abi::take_text(l));
  g.args.push_back(core_abi::take_opt_text(body));
  g.args.push_back(core_abi::take_text(header));
}
void async_text_list(std::int64_t port, wire_StringList* list) {
  g.ports.push_back(port);
  g.args.push_back(core_abi::take_text_list(list));
}
// A broken core whose int32 lists are misaligned; its records live in static storage,
// since the call fails before it could take them over.
alignas(8) std::uint8_t g_misaligned[64];
wire_int_32_list* misaligned_int32_list(std::int32_t len) {
  static wire_int_32_list record;
  record.ptr = reinterpret_cast<std::int32_t*>(g_misaligned + 1);
  record.len = len;
  return &record;
}
wire_uint_8_list* static_uint8_list(std::int32_t len) {
  static std::uint8_t bytes[64];
  static wire_uint_8_list record;
  record.ptr = bytes;
  record.len = len;
  return &record;
}

void* scripted_lookup(const char* name) {
  auto it = g.hidden_or_replaced.find(name);
  if (it != g.hidden_or_replaced.end()) return it->second;
  static const std::map<std::string, void*> table = {
      {"wire_main_get_option", reinterpret_cast<void*>(&async_text)},
      {"wire_main_get_local_option", reinterpret_cast<void*>(&sync_text)},
      {"wire_start_global_event_stream", reinterpret_cast<void*>(&stream_text)},
      {"wire_session_start", reinterpret_cast<void*>(&stream_event)},
      {"wire_session_switch_display", reinterpret_cast<void*>(&async_switch_display)},
      {"wire_main_http_request", reinterpret_cast<void*>(&async_opt_text)},
      {"wire_query_onlines", reinterpret_cast<void*>(&async_text_list)},
      {"wire_session_get_cursor_shape", reinterpret_cast<void*>(&stream_event)},
      {"free_SyncReply", reinterpret_cast<void*>(&counting_free)},
  };
  auto t = table.find(name);
  if (t != table.end()) return t->second;
  return ::dlsym(RTLD_DEFAULT, name);
}

bool post(std::int64_t port, const Value& message) {
  UiCObject* o = ui_abi::to_cobject(message);
  bool queued = PortDirectory::post_cobject(port, o);
  ui_abi::free_cobject(o);
  return queued;
}

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    g = Script{};
    window = std::make_unique<BridgeWindow>();
    impl = std::make_unique<CorvellaImpl>(*window, &scripted_lookup);
    before = core_abi::record_stats();
  }
  void TearDown() override {
    auto after = core_abi::record_stats();
    // Every record the bridge allocated reached the core.
    EXPECT_EQ(after.records_allocated - before.records_allocated,
              after.records_released - before.records_released);
  }
  template <class T>
  std::exception_ptr failure_of(QFuture<T> f) {
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
    try {
      f.waitForFinished();
      if constexpr (!std::is_void_v<T>) (void)f.result();
    } catch (...) {
      return std::current_exception();
    }
    return nullptr;
  }
  std::unique_ptr<BridgeWindow> window;
  std::unique_ptr<CorvellaImpl> impl;
  core_abi::RecordStats before;
};

std::string what(std::exception_ptr e) {
  try {
    if (e) std::rethrow_exception(e);
  } catch (const BridgeError& b) {
    return "BridgeError " + b.code() + " " + b.message();
  } catch (const BridgeTypeError& t) {
    return std::string("TypeError ") + t.what();
  } catch (const BridgeProtocolError& p) {
    return std::string("ProtocolError ") + p.what();
  } catch (const BridgeStreamEnded&) {
    return "StreamEnded";
  } catch (const std::exception& x) {
    return std::string("other ") + x.what();
  }
  return "none";
}

TEST_F(Protocol, AsyncRepliesByMessage) {
  struct Case {
    Value message;
    std::string expected;  // "ok:<text>" or what() of the failure
  };
  const Case cases[] = {
      {arr({i32(0), txt("v")}), "ok:v"},
      {arr({i32(0), txt("")}), "ok:"},
      {arr({i32(1), txt("C"), txt("M"), Value{}}), "BridgeError C M"},
      {arr({i32(1), i32(5), txt("M"), Value{}}),
       "TypeError error reply whose code or message is not text"},
      {arr({i32(2)}), "StreamEnded"},
      {arr({i32(3)}), "ProtocolError Unsupported message, action=3 raw=[3]"},
      {arr({i32(0), Value{true}}), "TypeError expected text, got true"},
      {txt("x"), "ProtocolError Unsupported message, action=null raw=\"x\""},
  };
  for (const Case& c : cases) {
    QFuture<QString> f = impl->mainGetOption("k");
    ASSERT_FALSE(g.ports.empty());
    ASSERT_TRUE(post(g.ports.back(), c.message));
    std::exception_ptr e = failure_of(f);
    std::string got = e ? what(e) : "ok:" + f.result().toStdString();
    EXPECT_EQ(got, c.expected) << c.message.debug_text();
  }
}

TEST_F(Protocol, ASecondPostToAReplyPortIsRefused) {
  QFuture<QString> f = impl->mainGetOption("k");
  std::int64_t port = g.ports.back();
  EXPECT_TRUE(post(port, arr({i32(0), txt("first")})));
  EXPECT_FALSE(post(port, arr({i32(0), txt("second")})));
  ASSERT_EQ(failure_of(f), nullptr);
  EXPECT_EQ(f.result(), "first");
}

TEST_F(Protocol, ArgumentsArriveInWireForm) {
  (void)impl->mainGetOption("");
  QUuid session = QUuid::fromString(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
  (void)impl->sessionSwitchDisplay(session, {2, -1});
  (void)impl->mainHttpRequest("u", "GET", std::nullopt, "h");
  (void)impl->queryOnlines({});
  ASSERT_EQ(g.args.size(), 9u);
  EXPECT_EQ(std::get<std::string>(g.args[0]), "");  // an empty text is a record of no bytes
  EXPECT_EQ(std::get<bool>(g.args[1]), true);       // the method supplies isDesktop
  std::string id = std::get<std::string>(g.args[2]);
  ASSERT_EQ(id.size(), 16u);
  EXPECT_EQ(static_cast<unsigned char>(id[0]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(id[15]), 0xef);
  EXPECT_EQ(std::get<std::vector<std::int32_t>>(g.args[3]), (std::vector<std::int32_t>{2, -1}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(g.args[6]));  // absent optional text
  EXPECT_TRUE(std::get<std::vector<std::string>>(g.args[8]).empty());
}

TEST_F(Protocol, SyncRepliesAreDecodedAndFreedOnce) {
  struct Case {
    Value reply;
    std::string expected;
  };
  const Case cases[] = {
      {arr({txt("v"), Value{true}}), "ok:v"},
      {arr({txt("bad"), Value{false}}), "BridgeError EXECUTE_SYNC bad"},
      {arr({i32(5), Value{false}}),
       "BridgeError EXECUTE_SYNC_ABORT sync error payload is not text: 5"},
      {arr({Value{true}, Value{true}}), "BridgeError EXECUTE_SYNC_ABORT expected text, got true"},
      {Value{UnknownKind{42}}, "BridgeError EXECUTE_SYNC_ABORT unknown message kind 42"},
      {arr({Value{UnknownKind{42}}, Value{true}}),
       "BridgeError EXECUTE_SYNC_ABORT unknown message kind 42"},
      {arr({txt("v")}),
       "BridgeError EXECUTE_SYNC_ABORT sync reply is not [payload, flag]: [\"v\"]"},
  };
  for (const Case& c : cases) {
    g.sync_reply = c.reply;
    int frees = g.frees;
    std::string got;
    try {
      got = "ok:" + impl->mainGetLocalOption("k").toStdString();
    } catch (...) {
      got = what(std::current_exception());
    }
    EXPECT_EQ(got, c.expected) << c.reply.debug_text();
    EXPECT_EQ(g.frees - frees, 1) << c.reply.debug_text();
  }
}

TEST_F(Protocol, AMissingSymbolFailsEachCallAndLeaksNothing) {
  g.hidden_or_replaced["wire_main_get_option"] = nullptr;
  g.hidden_or_replaced["wire_main_get_local_option"] = nullptr;
  g.hidden_or_replaced["wire_start_global_event_stream"] = nullptr;
  for (int i = 0; i < 2; ++i) {
    EXPECT_THROW((void)impl->mainGetOption("k"), BridgeArgumentError);
    try {
      (void)impl->mainGetLocalOption("k");
      ADD_FAILURE() << "no error";
    } catch (const BridgeError& e) {
      EXPECT_EQ(e.code(), "EXECUTE_SYNC_ABORT");
      EXPECT_EQ(e.message(), "native symbol not found: wire_main_get_local_option");
    }
  }
  std::string error;
  auto stream = impl->startGlobalEventStream("main");
  stream.listen([](QString) {}, [&](std::exception_ptr e) { error = what(e); });
  EXPECT_EQ(error, "other native symbol not found: wire_start_global_event_stream");
  EXPECT_EQ(g.frees, 0);
  // Found again once it is there.
  g.hidden_or_replaced.erase("wire_main_get_option");
  (void)impl->mainGetOption("k");
  EXPECT_EQ(g.ports.size(), 1u);
}

TEST_F(Protocol, AMisalignedInt32ListIsAnArgumentError) {
  g.hidden_or_replaced["new_int_32_list_0"] = reinterpret_cast<void*>(&misaligned_int32_list);
  g.hidden_or_replaced["new_uint_8_list_0"] = reinterpret_cast<void*>(&static_uint8_list);
  BridgeWindow other;
  CorvellaImpl second(other, &scripted_lookup);
  EXPECT_THROW((void)second.sessionSwitchDisplay(QUuid::createUuid(), {1}), BridgeArgumentError);
  EXPECT_TRUE(g.ports.empty());
}

TEST_F(Protocol, StreamsCallNothingUntilListenedAndEndAsTold) {
  auto never = impl->startGlobalEventStream("main");
  EXPECT_TRUE(g.ports.empty());  // never listened: never called, nothing converted
  std::vector<QString> items;
  std::string error;
  bool done = false;
  auto s = impl->startGlobalEventStream("remote,3");
  s.listen([&](QString t) { items.push_back(t); }, [&](std::exception_ptr e) { error = what(e); },
           [&] { done = true; });
  ASSERT_EQ(g.ports.size(), 1u);
  EXPECT_EQ(std::get<std::string>(g.args[0]), "remote,3");
  std::int64_t port = g.ports[0];
  EXPECT_TRUE(post(port, arr({i32(0), txt("{\"name\":\"a\"}")})));
  EXPECT_TRUE(post(port, arr({i32(0), txt("{\"name\":\"b\"}")})));
  EXPECT_TRUE(post(port, arr({i32(2)})));
  ASSERT_TRUE(process_until([&] { return done; }));
  EXPECT_EQ(items, (std::vector<QString>{"{\"name\":\"a\"}", "{\"name\":\"b\"}"}));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(post(port, arr({i32(0), txt("late")})));
  EXPECT_TRUE(s.name().starts_with("start_global_event_stream_"));
}

TEST_F(Protocol, ASessionStreamEndsOnAnUnknownTagAndRefusesPostsAfterCancel) {
  std::vector<EventToUI> items;
  std::string error;
  auto s = impl->sessionStart(QUuid::createUuid(), "peer");
  s.listen([&](EventToUI e) { items.push_back(e); },
           [&](std::exception_ptr e) { error = what(e); });
  std::int64_t port = g.ports.back();
  const std::uint8_t colors[] = {1, 2};
  EXPECT_TRUE(post(port, arr({i32(0), arr({i32(0), txt("close")})})));
  EXPECT_TRUE(
      post(port, arr({i32(0), arr({i32(3), txt("c"), i32(1), i32(2), i32(3), i32(4),
                                   Value{TypedData::copy_of(UiTypedData_kUint8, colors)}})})));
  EXPECT_TRUE(post(port, arr({i32(0), arr({i32(4)})})));
  ASSERT_TRUE(process_until([&] { return !error.empty(); }));
  EXPECT_EQ(error, "TypeError unreachable");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].text(), "EventToUI.event(field0: close)");
  EXPECT_EQ(items[1].text(),
            "EventToUI.cursor(id: c, hotx: 1, hoty: 2, width: 3, height: 4, colors: [1, 2])");
  EXPECT_FALSE(post(port, arr({i32(0), arr({i32(1), i32(0)})})));

  auto t = impl->sessionStart(QUuid::createUuid(), "peer");
  t.listen([](EventToUI) {});
  std::int64_t port2 = g.ports.back();
  t.cancel();
  EXPECT_FALSE(post(port2, arr({i32(0), arr({i32(1), i32(0)})})));
}

TEST_F(Protocol, CursorShapesNeedExactlyFiveItems) {
  const std::uint8_t colors[] = {9};
  Value bytes{TypedData::copy_of(UiTypedData_kUint8, colors)};
  struct Case {
    Value value;
    std::string expected;
  };
  const Case cases[] = {
      {Value{}, "none"},
      {arr({i32(1), i32(2), i32(3), i32(4), bytes}), "ok"},
      {arr({i32(1), i32(2), i32(3), bytes}), "TypeError unexpected arr length: expect 5 but see 4"},
      {arr({i32(1), i32(2), i32(3), i32(4), bytes, i32(6)}),
       "TypeError unexpected arr length: expect 5 but see 6"},
  };
  for (const Case& c : cases) {
    auto f = impl->sessionGetCursorShape(QUuid::createUuid(), "id");
    ASSERT_TRUE(post(g.ports.back(), arr({i32(0), c.value})));
    std::exception_ptr e = failure_of(f);
    std::string got = e ? what(e) : (f.result() ? "ok" : "none");
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(Protocol, ASecondBridgeInOneWindowFailsNamingTheClass) {
  try {
    CorvellaImpl again(*window, &scripted_lookup);
    ADD_FAILURE() << "second bridge built";
  } catch (const BridgeArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find("CorvellaImpl"), std::string::npos);
  }
  (void)impl->mainGetOption("still in use");
  EXPECT_EQ(g.ports.size(), 1u);
  BridgeWindow other;
  EXPECT_NO_THROW(CorvellaImpl(other, &scripted_lookup));
}

TEST_F(Protocol, GuardedSyncCallsLogAndYieldTheDefault) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  jvq_common::log::install_sink(sink, true);
  g.sync_reply = arr({txt("broken"), Value{false}});
  QString got =
      call_guarded(ui_abi::Op::mainGetLocalOption, [&] { return impl->mainGetLocalOption("k"); });
  EXPECT_EQ(got, QString());
  EXPECT_TRUE(sink->contains("mainGetLocalOption failed: EXECUTE_SYNC: broken"));
  g.sync_reply = arr({txt("v"), Value{true}});
  EXPECT_EQ(
      call_guarded(ui_abi::Op::mainGetLocalOption, [&] { return impl->mainGetLocalOption("k"); }),
      "v");
  jvq_common::log::install_sink(nullptr, true);
}

TEST_F(Protocol, ContinuationsAreDroppedOnceTheirReceiverIsGone) {
  auto receiver = std::make_unique<QObject>();
  std::vector<std::string> ran;
  QFuture<QString> kept = impl->mainGetOption("a");
  std::int64_t kept_port = g.ports.back();
  QFuture<QString> dropped = impl->mainGetOption("b");
  std::int64_t dropped_port = g.ports.back();
  QFuture<QString> failed = impl->mainGetOption("c");
  std::int64_t failed_port = g.ports.back();
  QObject other;
  when_done(
      kept, &other, [&](QString v) { ran.push_back("value " + v.toStdString()); },
      [&](const std::exception&) { ran.push_back("error"); });
  when_done(
      dropped, receiver.get(), [&](QString) { ran.push_back("dropped ran"); },
      [&](const std::exception&) { ran.push_back("dropped error"); });
  when_done(
      failed, &other, [&](QString) { ran.push_back("failed ran"); },
      [&](const std::exception& e) { ran.push_back(std::string("error ") + e.what()); });
  receiver.reset();
  ASSERT_TRUE(post(kept_port, arr({i32(0), txt("a")})));
  ASSERT_TRUE(post(dropped_port, arr({i32(0), txt("b")})));
  ASSERT_TRUE(post(failed_port, arr({i32(1), txt("C"), txt("M"), Value{}})));
  ASSERT_TRUE(process_until(
      [&] { return kept.isFinished() && dropped.isFinished() && failed.isFinished(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<std::string>{"value a", "error C: M"}));
}

TEST(EventToUIValue, EqualityHashAndText) {
  EventToUI a{EventToUI::Cursor{"x", 1, 2, 3, 4, {5, 6}}};
  EventToUI b{EventToUI::Cursor{"x", 1, 2, 3, 4, {5, 6}}};
  EventToUI c{EventToUI::Cursor{"x", 1, 2, 3, 4, {5, 7}}};
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<EventToUI>{}(a), std::hash<EventToUI>{}(b));
  EXPECT_NE(a, c);
  EXPECT_NE((EventToUI{EventToUI::Rgba{1}}), (EventToUI{EventToUI::Texture{1, false}}));
  EXPECT_EQ((EventToUI{EventToUI::Rgba{2}}).text(), "EventToUI.rgba(field0: 2)");
  EXPECT_EQ((EventToUI{EventToUI::Texture{1, true}}).text(),
            "EventToUI.texture(field0: 1, field1: true)");
  EXPECT_EQ((EventToUI{EventToUI::Cursor{"", 0, 0, 0, 0, {}}}).text(),
            "EventToUI.cursor(id: , hotx: 0, hoty: 0, width: 0, height: 0, colors: [])");
}

}  // namespace
}  // namespace bridge

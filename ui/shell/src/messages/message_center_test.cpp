// The message centre: its record, reply and merge rules as tables, and its polls against
// the API server double, through a recording core and through the stand-in core across a
// restart.
#include <gtest/gtest.h>

#include <QDate>
#include <QQmlComponent>

#include <nlohmann/json.hpp>

#include "account/account_testing.hpp"
#include "jvq_common/base/log.hpp"
#include "recording_core.hpp"
#include "ui_shell/messages.hpp"

namespace ui_shell {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::process_until;

std::string list_of(const std::vector<std::pair<int, const char*>>& items) {
  nlohmann::json list = nlohmann::json::array();
  for (auto [id, title] : items) list.push_back({{"id", id}, {"title", title}, {"body", "b"}, {"created_at", "2024-05-06 07:08:09"}});
  return nlohmann::json{{"list", list}}.dump();
}

std::vector<std::int64_t> ids_of(const std::vector<VqkMessage>& list) {
  std::vector<std::int64_t> out;
  for (const auto& m : list) out.push_back(m.id);
  return out;
}

TEST(VqkMessageRules, AnElementReadsOrSpoilsTheWholeReply) {
  struct Case {
    const char* element;
    bool ok;
    std::int64_t id;
  } cases[] = {
      {R"({"title":"no id"})", true, 0},
      {R"({"id":5})", true, 5},
      {R"({"id":9007199254740992})", true, std::int64_t{1} << 53},
      {R"({"id":9007199254740993})", false, 0},
      {R"({"id":18446744073709551615})", false, 0},
      {R"({"id":-1})", false, 0},
      {R"({"id":1.5})", false, 0},
      {R"({"id":1e3})", false, 0},
      {R"({"id":"5"})", false, 0},
      {R"({"id":null})", false, 0},
      {R"([1])", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    auto m = VqkMessage::fromJson(nlohmann::json::parse(c.element));
    ASSERT_EQ(m.has_value(), c.ok);
    if (m) {
      EXPECT_EQ(m->id, c.id);
    }
    const auto reply = vqkParseMessages(QString("{\"list\":[{\"id\":1},%1]}").arg(c.element));
    EXPECT_EQ(reply.has_value(), c.ok);
  }
  for (const char* body : {"[]", "\"x\"", R"({"list":"x"})", R"({"list":{}})", "<html>", ""})
    EXPECT_FALSE(vqkParseMessages(body)) << body;
  for (const char* body : {"{}", R"({"list":null})", R"({"list":[]})"}) {
    ASSERT_TRUE(vqkParseMessages(body)) << body;
    EXPECT_TRUE(vqkParseMessages(body)->empty());
  }
}

TEST(VqkMessageRules, TextsAreCutLevelIsOneOnlyAndTheCacheKeepsItsOrder) {
  nlohmann::json j{{"id", 7},
                   {"title", std::string(199, 't') + "\xF0\x9F\x98\x80"},
                   {"body", std::string(10'001, 'b')},
                   {"created_at", std::string(33, 'c')},
                   {"level", 2}};
  auto m = VqkMessage::fromJson(j);
  ASSERT_TRUE(m);
  // The emoji would be cut in half at 200: it goes whole.
  EXPECT_EQ(m->title, QString(199, 't'));
  EXPECT_EQ(m->body.size(), 10'000);
  EXPECT_EQ(m->created_at.size(), 32);
  EXPECT_FALSE(m->important);
  EXPECT_EQ(m->toJson().dump(), R"({"id":7,"title":")" + std::string(199, 't') + R"(","body":")" +
                                    std::string(10'000, 'b') + R"(","level":0,"created_at":")" +
                                    std::string(32, 'c') + "\"}");
  for (auto [level, important] : {std::pair{"1", true}, {"1.0", true}, {"\"1\"", false}, {"0", false}, {"true", false}}) {
    auto v = VqkMessage::fromJson(nlohmann::json::parse(std::string(R"({"level":)") + level + "}"));
    EXPECT_EQ(v->important, important) << level;
  }
  auto t = VqkMessage::fromJson(nlohmann::json::parse(R"({"title":42,"body":true,"created_at":null})"));
  EXPECT_EQ(t->title, "42");
  EXPECT_EQ(t->body, "true");
  EXPECT_EQ(t->created_at, "");
}

TEST(VqkMessageRules, TheMergeSkipsAnOwnersBacklog) {
  auto msgs = [](std::vector<int> ids) {
    std::vector<VqkMessage> out;
    for (int id : ids) out.push_back(VqkMessage{id, "t", "b", false, ""});
    return out;
  };
  struct Case {
    const char* name;
    std::optional<std::int64_t> baseline;
    std::vector<int> current;
    std::set<std::int64_t> hidden;
    bool owner_changed;
    std::vector<int> fetched;
    bool read;
    std::vector<std::int64_t> add;
    std::int64_t next;
  } cases[] = {
      {"first poll, no read marks", std::nullopt, {}, {}, true, {3, 9, 5}, false, {}, 9},
      {"first poll with read marks", std::nullopt, {5}, {3}, true, {3, 9, 5}, true, {9}, 9},
      {"first poll of nothing", std::nullopt, {}, {}, false, {}, false, {}, 0},
      {"a newer message", 9, {}, {}, false, {9, 10, 4}, false, {10}, 9},
      {"hidden stays away", 9, {}, {10}, false, {10, 11}, false, {11}, 9},
      {"present is not added twice", 9, {10}, {}, false, {10}, false, {}, 9},
      {"another owner's backlog", 9, {}, {}, true, {12, 20}, true, {}, 20},
      {"another owner with older ids", 30, {}, {}, true, {12, 20}, true, {}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const VqkMerge m = vqkMergeMessages(c.baseline, msgs(c.current), c.hidden, c.owner_changed, msgs(c.fetched), c.read);
    EXPECT_EQ(ids_of(m.add), c.add);
    EXPECT_EQ(m.baseline, c.next);
  }
}

TEST(VqkMessageRules, ShortTimes) {
  const QDate day(2024, 5, 6);
  EXPECT_EQ(vqkShortTime("2024-05-06 07:08:09", day), "07:08");
  EXPECT_EQ(vqkShortTime("2024-05-06 07:08:09", day.addDays(1)), "05-06");
  EXPECT_EQ(vqkShortTime("2024-05-06 07:0", day), "2024-05-06 07:0");
  EXPECT_EQ(vqkShortTime("", day), "");
}

// A main window over a recording core whose API server is the double, polling by hand.
struct Recorded {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<quillon_testing::ApiServer> api;
  explicit Recorded(quillon_testing::ApiServer::Handler handler) {
    register_shell_module();
    api = std::make_unique<quillon_testing::ApiServer>(std::move(handler));
    core.answers["mainGetApiServer"] = ui_abi::Value{api->url()};
    core.answers["mainGetLocalOption:enable-ui-http-on-core"] = ui_abi::Value{std::string("N")};
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
  }
  ~Recorded() {
    t->w->dialogs().dismissAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  VqkMessageCenter& center() { return t->w->globalFFI()->model<VqkMessageCenter>(*t->w); }
  void poll() {
    auto f = center().fetch();
    EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  std::string stored(const std::string& key) const {
    std::string last;
    for (const auto& s : core.calls_of("mainSetLocalOption"))
      if (s.text(0) == key) last = s.text(1);
    return last;
  }
};

TEST(VqkMessageCenter, ARevokedAccountIsSignedOutToldToTheCoreAndThenPollsInPublic) {
  Recorded r([](const ApiRequest& req) {
    if (req.target == "/api/vqk/messages") return ApiReply{401, R"({"error":"revoked"})", {}};
    return ApiReply{200, list_of({{4, "public"}}), {}};
  });
  r.core.answers["mainGetLocalOption:access_token"] = ui_abi::Value{std::string("tok-r")};
  r.poll();
  ASSERT_EQ(r.api->requests().size(), 1u);
  EXPECT_EQ(r.api->requests()[0].header("Authorization"), "Bearer tok-r");
  const auto common = r.core.calls_of("mainSetCommon");
  ASSERT_EQ(common.size(), 1u);
  EXPECT_EQ(common[0].text(0), "vqk-account-revoked");
  EXPECT_EQ(common[0].text(1), "");
  EXPECT_TRUE(process_until([&] { return r.stored("user_info") == "" && !r.core.calls_of("mainSetLocalOption").empty(); }));
  bool token_cleared = false;
  for (const auto& s : r.core.calls_of("mainSetLocalOption"))
    if (s.text(0) == "access_token" && s.text(1).empty()) token_cleared = true;
  EXPECT_TRUE(token_cleared);
  ASSERT_FALSE(r.t->w->toasts().entries().isEmpty());
  EXPECT_EQ(r.t->w->toasts().entries().back()->property("text").toString(), "Your account was disabled or signed out");
  // The core now holds no token: the next poll is the public one, without a bearer.
  r.core.answers["mainGetLocalOption:access_token"] = ui_abi::Value{std::string()};
  r.poll();
  ASSERT_EQ(r.api->requests().size(), 2u);
  EXPECT_EQ(r.api->requests()[1].target, "/api/vqk/messages/public");
  EXPECT_FALSE(r.api->requests()[1].header("Authorization"));
  EXPECT_EQ(r.api->requests()[1].header("Content-Type"), "application/json");
}

TEST(VqkMessageCenter, UnusableRepliesChangeNothing) {
  std::string reply;
  int status = 200;
  Recorded r([&](const ApiRequest&) { return ApiReply{status, reply, {}}; });
  r.core.answers["mainGetLocalOption:vqk-read-msgs"] = ui_abi::Value{std::string("1")};
  r.center().start();
  reply = list_of({{1, "one"}, {2, "two"}});
  r.poll();
  ASSERT_EQ(ids_of(r.center().messages()), (std::vector<std::int64_t>{2, 1}));
  const auto cache_writes = r.core.calls_of("mainSetLocalOption").size();
  for (auto [s, body] : std::vector<std::pair<int, std::string>>{
           {200, R"({"list":"x"})"},
           {200, R"({"list":[{"id":3},{"id":-4}]})"},
           {200, R"({"list":[{"id":3,"title":"big","body":")" + std::string(1 << 20, 'x') + "\"}]}"},
           {200, "<html>"},
           {500, list_of({{3, "three"}})},
           {401, list_of({{3, "three"}})}}) {
    SCOPED_TRACE(body.substr(0, 40));
    status = s;
    reply = body;
    r.poll();
    EXPECT_EQ(ids_of(r.center().messages()), (std::vector<std::int64_t>{2, 1}));
  }
  EXPECT_EQ(r.core.calls_of("mainSetLocalOption").size(), cache_writes);
  EXPECT_TRUE(r.core.calls_of("mainSetCommon").empty());
}

TEST(VqkMessageCenter, TheBadgeCountsUnreadVisibleMessagesUpTo99) {
  for (auto [count, badge] : {std::pair{150, "99+"}, {99, "99"}, {1, "1"}, {0, ""}}) {
    SCOPED_TRACE(count);
    std::vector<std::pair<int, const char*>> items;
    for (int i = 1; i <= count; ++i) items.push_back({i, "m"});
    Recorded r([&](const ApiRequest&) { return ApiReply{200, list_of(items), {}}; });
    r.core.answers["mainGetLocalOption:vqk-read-msgs"] = ui_abi::Value{std::string("100000")};
    QQmlComponent c(&r.t->w->engine());
    c.setData("import Quillon.Shell\nVqkMessageBell {}", QUrl("qrc:/test/bell.qml"));
    std::unique_ptr<QObject> bell(c.create());
    ASSERT_TRUE(bell) << c.errorString().toStdString();
    auto* model = bell->findChild<VqkMessageBellModel*>();
    ASSERT_TRUE(model);
    EXPECT_TRUE(r.center().started());
    EXPECT_TRUE(process_until([&] { return r.api->requests().size() == 1 && r.center().messages().size() == std::min<std::size_t>(count, 200); }));
    EXPECT_EQ(model->badge(), badge);
    EXPECT_EQ(model->unread(), count);
    // The minute's poll.
    r.clock.advance(VqkMessageCenter::kPollMs);
    EXPECT_TRUE(process_until([&] { return r.api->requests().size() == 2; }));
  }
}

TEST(VqkMessageCenter, MessagesReadAndHiddenMarksSurviveARestart) {
  AccountWindow a;
  std::string reply = list_of({{5, "old"}});
  a.serve([&](const ApiRequest&) { return ApiReply{200, reply, {}}; });
  {
    VqkMessageCenter center(a.w());
    center.start();
    EXPECT_TRUE(process_until([&] { return a.requests("/api/vqk/messages/public").size() == 1; }));
    process_until([&] { return a.w().localOption("vqk-msgs-baseline") == "5"; });
    // The backlog of the first poll is skipped; newer ones come in.
    EXPECT_TRUE(center.messages().empty());
    reply = list_of({{5, "old"}, {6, "six"}, {7, "seven"}, {8, "eight"}});
    auto f = center.fetch();
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    ASSERT_EQ(ids_of(center.messages()), (std::vector<std::int64_t>{8, 7, 6}));
    center.markRead({7});
    center.hide({6});
    EXPECT_EQ(center.unread(), 1);
  }
  // A restart: a new core over the same settings.
  a.s.t.reset();
  quillon_testing::wait_for_background_stores();
  a.s.core.reset();
  quillon_testing::reset_process_state_for_tests();
  a.s.core = std::make_unique<core_standin::StandinCore>(core_standin::Scenario{});
  a.s.core->install();
  a.s.t = std::make_unique<ui_core::testing::TestWindow>();
  ASSERT_TRUE(a.s.t->show());
  a.set_api_server(a.api->url());
  reply = R"({"list":"broken"})";
  VqkMessageCenter center(a.w());
  center.start();
  EXPECT_EQ(ids_of(center.messages()), (std::vector<std::int64_t>{8, 7}));
  EXPECT_EQ(ids_of(center.visible()), (std::vector<std::int64_t>{8, 7}));
  EXPECT_TRUE(center.isRead(7));
  EXPECT_TRUE(center.isHidden(6));
  EXPECT_EQ(center.unread(), 1);
  EXPECT_EQ(a.w().localOption("vqk-msgs-cache"),
            R"([{"id":8,"title":"eight","body":"b","level":0,"created_at":"2024-05-06 07:08:09"},)"
            R"({"id":7,"title":"seven","body":"b","level":0,"created_at":"2024-05-06 07:08:09"}])");
}

}  // namespace
}  // namespace ui_shell

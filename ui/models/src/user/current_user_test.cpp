// The current user's refresh against the API server double, over the stand-in core on
// both routes, and the account's pure rules: the labels, the login reply's types and the
// single sign-on providers of "/api/login-options".
#include <gtest/gtest.h>

#include <QJsonDocument>

#include <nlohmann/json.hpp>

#include "api_server/api_server.hpp"
#include "jvq_common/base/log.hpp"
#include "recording_core.hpp"
#include "standin_window.hpp"
#include "ui_models/api_client.hpp"
#include "ui_models/user_model.hpp"
#include "window_fixture.hpp"

namespace ui_models {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using quillon_testing::ApiServer;
using testing::StandinWindow;
using ui_core::testing::process_until;

TEST(UserLabels, HandleAndNameFollowTheTrimmedFields) {
  struct Case {
    const char *user, *display, *label, *name;
  } cases[] = {
      {"  bob ", "Bob", "Bob (@bob)", "Bob"},
      {"bob", "bob", "bob", "bob"},
      {"bob", " bob ", "bob", " bob "},
      {"bob", "   ", "bob", "bob"},
      {"", "Bob", "", "Bob"},
      {"", "", "", ""},
  };
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
  for (const Case& c : cases) {
    user.userName.set(c.user);
    user.displayName.set(c.display);
    EXPECT_EQ(user.accountLabelWithHandle(), c.label) << c.user << "/" << c.display;
    EXPECT_EQ(user.displayNameOrUserName(), c.name) << c.user << "/" << c.display;
  }
}

TEST(UserLabels, AChangedUserNameClearsTheNetworkErrorAndTheSameOneKeepsIt) {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
  user.userName.set("amy");
  user.networkError.set("timed out");
  user.userName.set("amy");
  EXPECT_EQ(user.networkErrorText(), "timed out");
  user.userName.set("");
  EXPECT_EQ(user.networkErrorText(), "");
}

TEST(LoginReply, WrongTypedTextsFailAndAUserThatIsNoObjectIsNone) {
  struct Case {
    const char* json;
    const char* error;  // empty: decodes
    bool user;
  } cases[] = {
      {R"({"type":"access_token","access_token":"t","user":{"name":"a"}})", "", true},
      {R"({"type":"email_check","tfa_type":null,"secret":"s","user":"amy"})", "", false},
      {R"({"type":7})", R"("type" is not a text)", false},
      {R"({"access_token":["t"]})", R"("access_token" is not a text)", false},
      {R"({"tfa_type":true})", R"("tfa_type" is not a text)", false},
      {R"({"secret":{}})", R"("secret" is not a text)", false},
  };
  for (const Case& c : cases) {
    const auto r = LoginResponse::fromJson(QJsonDocument::fromJson(c.json).object());
    if (*c.error) {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->user.has_value(), c.user) << c.json;
  }
}

std::string provider_names(const std::expected<std::vector<ConfigOP>, QString>& r) {
  if (!r) return "fails: " + r.error().toStdString();
  std::string out;
  for (const ConfigOP& p : *r) out += (out.empty() ? "" : ",") + p.name.toStdString() + (p.icon ? "+icon" : "");
  return out;
}

TEST(LoginOptions, TheFirstCommonListWinsElseTheOidcEntriesInOrder) {
  std::string many = "[";
  for (int i = 0; i < 70; ++i) many += (i ? ",\"oidc/p" : "\"oidc/p") + std::to_string(i) + "\"";
  many += "]";
  struct Case {
    std::string body, want;
  } cases[] = {
      {R"(["oidc/A","common-oidc/[{\"name\":\"L1\",\"icon\":\"<svg/>\"},{\"name\":\"L2\"}]","oidc/B"])",
       "L1+icon,L2"},
      {R"(["oidc/A","account","oidc/B"])", "A,B"},
      {R"(["common-oidc/[]","common-oidc/[{\"name\":\"x\"}]"])", ""},
      {R"([])", ""},
      {R"(["oidc/","oidc/bad\u0007bell","oidc/ok","common-x/y"])", "ok"},
      {R"(["common-oidc/[{\"name\":\"a\"},{\"name\":3},{\"icon\":\"i\"},{\"name\":\"b\",\"icon\":5}]"])", "a,b"},
      {R"({"oidc":"A"})", "fails: The login options are not a list"},
      {R"(["oidc/A",3])", "fails: The login options are not a list of texts"},
      {"not json", "fails: The login options are not a list"},
      {R"(["common-oidc/{\"name\":\"L\"}"])", "fails: The common providers are not a list"},
      {R"(["common-oidc/[\"L\"]"])", "fails: The common providers are not a list of objects"},
  };
  for (const Case& c : cases) EXPECT_EQ(provider_names(parseLoginOptions(QString::fromStdString(c.body))), c.want) << c.body;
  const auto kept = parseLoginOptions(QString::fromStdString(many));
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), kMaxOidcProviders);
  EXPECT_EQ(kept->back().name, "p63");
}

void serve_account_from(StandinWindow& s, const std::string& base) {
  QFuture<void> set = s.t->w->ffi().impl()->mainSetOption("api-server", QString::fromStdString(base));
  process_until([&] { return set.isFinished(); });
}

void store_local(StandinWindow& s, const char* key, const std::string& value) {
  QFuture<void> set = s.t->w->ffi().impl()->mainSetLocalOption(key, QString::fromStdString(value));
  process_until([&] { return set.isFinished(); });
}

// What the address books and groups were asked: each pull with the token it would send.
struct OtherModelsLog {
  std::vector<std::string> calls;
  explicit OtherModelsLog(StandinWindow& s) {
    QPointer<ui_core::WindowContext> w(s.t->w.get());
    UserModel::set_other_models(
        {[this](ui_core::WindowContext&) {
           calls.push_back("reset");
           return QtFuture::makeReadyFuture();
         },
         [this, w] {
           calls.push_back("pull " + (w ? w->localOption(ui_core::local_keys::kAccessToken).toStdString() : ""));
           return QtFuture::makeReadyFuture();
         }});
  }
  ~OtherModelsLog() { UserModel::set_other_models({}); }
};

constexpr const char* kRefreshedUser = R"({"name":"bob","display_name":"Bob","avatar":"","status":1})";

TEST(CurrentUser, TheServersAnswerKeepsOrDropsTheAccountBeforeTheBooksArePulled) {
  struct Case {
    int status;
    std::string body;
    const char* user;
    const char* error;
    bool server_error;
    const char* token_after;
    std::vector<std::string> calls;
  } cases[] = {
      {200, R"({"name":"amy","display_name":"Amy","avatar":"https://a/x.png"})", "amy", "", false, "tok-77",
       {"pull tok-77"}},
      {200, R"({"error":"Session expired"})", "bob", "Session expired", true, "tok-77", {"pull tok-77"}},
      {200, R"({"error":{"code":3}})", "bob", R"({"code":3})", true, "tok-77", {"pull tok-77"}},
      {401, R"({"error":"Unauthorized"})", "", "", false, "", {"reset", "pull "}},
      {400, "", "", "", false, "", {"pull "}},
      {502, "<html>bad gateway</html>", "bob", "The reply is not a JSON object", false, "tok-77", {"pull tok-77"}},
  };
  for (bool direct : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.status) + " " + c.body + (direct ? " direct" : " relayed"));
      StandinWindow s(direct);
      ApiServer api([&](const ApiRequest&) { return ApiReply{c.status, c.body, {}}; });
      serve_account_from(s, api.url());
      store_local(s, "access_token", "tok-77");
      store_local(s, "user_info", kRefreshedUser);
      OtherModelsLog others(s);
      UserModel& user = s.t->w->globalFFI()->model<UserModel>(*s.t->w);
      QFuture<void> done = user.refreshCurrentUser();
      // The stored user shows at once.
      EXPECT_EQ(user.userNameText(), "bob");
      ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
      EXPECT_FALSE(UserModel::refreshInProgress());
      EXPECT_EQ(user.userNameText(), c.user);
      EXPECT_EQ(user.networkErrorText(), c.error);
      EXPECT_EQ(user.serverErrorFlag(), c.server_error);
      EXPECT_EQ(s.t->w->localOption("access_token"), c.token_after);
      EXPECT_EQ(others.calls, c.calls);
      if (c.status == 200 && !c.server_error) {
        EXPECT_EQ(s.t->w->localOption("user_info"),
                  R"({"avatar":"https://a/x.png","display_name":"Amy","name":"amy","status":1})");
      }
      const auto got = api.requests();
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].method, "POST");
      EXPECT_EQ(got[0].target, "/api/currentUser");
      EXPECT_EQ(got[0].header("Authorization"), "Bearer tok-77");
      EXPECT_EQ(got[0].header("Content-Type"), "application/json");
      const auto body = nlohmann::json::parse(got[0].body);
      EXPECT_EQ(body.size(), 2u);
      EXPECT_TRUE(body["id"].is_string() && !body["id"].get<std::string>().empty());
      EXPECT_TRUE(body["uuid"].is_string() && !body["uuid"].get<std::string>().empty());
    }
  }
}

TEST(CurrentUser, AnUnreachableServerIsANetworkErrorThatKeepsTheStoredUser) {
  quillon_testing::DroppingServer dropping;
  StandinWindow s(true);
  serve_account_from(s, "http://127.0.0.1:" + std::to_string(dropping.port()));
  store_local(s, "access_token", "tok-1");
  store_local(s, "user_info", kRefreshedUser);
  OtherModelsLog others(s);
  UserModel& user = s.t->w->globalFFI()->model<UserModel>(*s.t->w);
  QFuture<void> done = user.refreshCurrentUser();
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_EQ(user.userNameText(), "bob");
  EXPECT_NE(user.networkErrorText(), "");
  EXPECT_FALSE(user.serverErrorFlag());
  EXPECT_EQ(others.calls, std::vector<std::string>{"pull tok-1"});
  EXPECT_GE(dropping.accepted(), 1u);
  EXPECT_FALSE(UserModel::refreshInProgress());
}

TEST(CurrentUser, ASecondRefreshWhileOneWaitsSendsAndPullsNothingInAnyWindow) {
  StandinWindow s(true);
  std::atomic<int> asked{0};
  ApiServer api([&](const ApiRequest&) {
    ++asked;
    return ApiReply{200, R"({"name":"amy"})", {}};
  });
  serve_account_from(s, api.url());
  store_local(s, "access_token", "tok-5");
  OtherModelsLog others(s);
  ui_core::testing::TestWindow second("remote", 1);
  UserModel& user = s.t->w->globalFFI()->model<UserModel>(*s.t->w);
  UserModel& other = second.w->globalFFI()->model<UserModel>(*second.w);
  QFuture<void> first = user.refreshCurrentUser();
  QFuture<void> again = user.refreshCurrentUser();
  QFuture<void> elsewhere = other.refreshCurrentUser();
  ASSERT_TRUE(process_until([&] { return first.isFinished() && again.isFinished() && elsewhere.isFinished(); }));
  EXPECT_EQ(asked.load(), 1);
  EXPECT_EQ(others.calls, std::vector<std::string>{"pull tok-5"});
  EXPECT_EQ(user.userNameText(), "amy");
  // Once done, the next one goes out again.
  QFuture<void> later = user.refreshCurrentUser();
  ASSERT_TRUE(process_until([&] { return later.isFinished(); }));
  EXPECT_EQ(asked.load(), 2);
}

TEST(CurrentUser, AWindowClosedMidwayLeavesNoFlagUp) {
  auto s = std::make_unique<StandinWindow>(true);
  ApiServer api([&](const ApiRequest&) { return ApiReply{200, R"({"name":"amy"})", {}}; });
  serve_account_from(*s, api.url());
  store_local(*s, "access_token", "tok-5");
  UserModel& user = s->t->w->globalFFI()->model<UserModel>(*s->t->w);
  QFuture<void> pending = user.refreshCurrentUser();
  ASSERT_TRUE(process_until([&] { return UserModel::refreshInProgress(); }));
  s.reset();
  ASSERT_TRUE(process_until([&] { return !UserModel::refreshInProgress(); }));
}

TEST(LoginOptions, TheServersListOrItsFailureOnBothRoutes) {
  struct Case {
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {200, R"(["oidc/github","oidc/azure"])", "github,azure"},
      {500, "{}", "request 500"},
      {200, R"("oidc/github")", "error: The login options are not a list"},
  };
  for (bool direct : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.body + (direct ? " direct" : " relayed"));
      StandinWindow s(direct);
      ApiServer api([&](const ApiRequest&) { return ApiReply{c.status, c.body, {}}; });
      serve_account_from(s, api.url());
      auto f = UserModel::queryOidcLoginOptions(*s.t->w);
      ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
      std::string got;
      try {
        std::vector<ConfigOP> list = f.result();
        for (const ConfigOP& p : list) got += (got.empty() ? "" : ",") + p.name.toStdString();
      } catch (const RequestException& e) {
        got = "request " + std::to_string(e.statusCode);
        // The relayed answer has no reason phrase of its own.
        EXPECT_EQ(e.error, direct ? "Internal Server Error" : "Request failed");
      } catch (const std::exception& e) {
        got = std::string("error: ") + e.what();
      }
      EXPECT_EQ(got, c.want);
      const auto asked = api.requests();
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].method, "GET");
      EXPECT_EQ(asked[0].target, "/api/login-options");
      EXPECT_FALSE(asked[0].header("Authorization"));
    }
  }
  // No API server: no providers, and nothing asked.
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow none;
  auto f = UserModel::queryOidcLoginOptions(*none.w);
  ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  EXPECT_TRUE(f.result().empty());
  EXPECT_TRUE(core.calls_of("mainHttpRequest").empty());
}

}  // namespace
}  // namespace ui_models

// The user model: its refresh and records over a recording core, and the sign-in, sign-out
// and the API address rules against the API server double through the stand-in core.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSslConfiguration>

#include <nlohmann/json.hpp>

#include "api_server/api_server.hpp"
#include "testing/certs.hpp"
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
using ui_core::testing::process_until;
using testing::StandinWindow;

TEST(UserModel, OnePerWindowAndARefreshClearsTheLastErrorUnlessAccountsAreOff) {
  for (bool accounts_off : {false, true}) {
    SCOPED_TRACE(accounts_off ? "accounts off" : "accounts on");
    ui_core::testing::RecordingCore core;
    core.answers["isDisableAccount"] = ui_abi::Value{accounts_off};
    ui_core::testing::TestWindow t, other;
    UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
    EXPECT_EQ(&t.w->globalFFI()->model<UserModel>(*t.w), &user);
    EXPECT_NE(&other.w->globalFFI()->model<UserModel>(*other.w), &user);
    int changes = 0;
    QObject::connect(&user, &UserModel::changed, [&] { ++changes; });
    user.networkError.set("connection refused");
    user.isRequestServerError.set(true);
    EXPECT_EQ(user.property("networkError").toString(), "connection refused");
    EXPECT_TRUE(user.property("serverError").toBool());
    changes = 0;
    QFuture<void> done = user.refreshCurrentUser();
    EXPECT_TRUE(done.isFinished());
    EXPECT_EQ(user.networkErrorText(), accounts_off ? "connection refused" : "");
    EXPECT_EQ(user.serverErrorFlag(), accounts_off);
    EXPECT_EQ(changes, accounts_off ? 0 : 2);
  }
}

TEST(UserModel, ARefreshWithATokenShowsTheStoredUserAndBadStoresReadAsNone) {
  struct Case {
    const char* token;
    const char* info;
    const char* name;
    bool info_read;
  } cases[] = {
      {"tok", R"({"name":"bob","display_name":"Bob","avatar":"a.png"})", "bob", true},
      {"", R"({"name":"bob"})", "", true},
      {"tok", "", "", false},
      {"tok", "{not json", "", false},
      {"tok", "[1,2]", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    ui_core::testing::RecordingCore core;
    core.answers["mainGetLocalOption:access_token"] = ui_abi::Value{std::string(c.token)};
    core.answers["mainGetLocalOption:user_info"] = ui_abi::Value{std::string(c.info)};
    ui_core::testing::TestWindow t;
    UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
    user.networkError.set("old");
    (void)user.refreshCurrentUser();
    EXPECT_EQ(user.userNameText(), c.name);
    EXPECT_EQ(UserModel::getLocalUserInfo(*t.w).has_value(), c.info_read);
    if (*c.name) {
      EXPECT_EQ(user.displayNameText(), "Bob");
      EXPECT_EQ(user.avatarText(), "a.png");
      EXPECT_TRUE(user.isLogin());
    }
  }
}

TEST(UserRecords, ParseAndWriteAsTheServerAndTheStoreExpect) {
  const UserPayload u = UserPayload::fromJson(
      QJsonDocument::fromJson(R"({"name":"n","display_name":7,"email":"e@x","status":-1})").object());
  EXPECT_EQ(u.displayName, "7");
  EXPECT_EQ(u.status, UserStatus::kUnverified);
  EXPECT_EQ(QJsonDocument(u.toJson()).toJson(QJsonDocument::Compact),
            R"({"avatar":"","display_name":"7","name":"n","status":-1})");
  for (auto [status, want] : {std::pair{"0", UserStatus::kDisabled}, {"1", UserStatus::kNormal},
                              {"5", UserStatus::kNormal}, {"\"0\"", UserStatus::kNormal}}) {
    const auto j = QJsonDocument::fromJson(QByteArray("{\"status\":") + status + "}").object();
    EXPECT_EQ(UserPayload::fromJson(j).status, want) << status;
  }
  LoginRequest r;
  r.username = "bob";
  r.id = "123";
  r.uuid = "u";
  r.type = "email_code";
  r.verificationCode = "123456";
  r.secret = "s";
  r.deviceInfo = QJsonObject{{"os", "linux"}};
  EXPECT_EQ(r.toJsonText(),
            R"({"username":"bob","id":"123","uuid":"u","autoLogin":true,"type":"email_code",)"
            R"("verificationCode":"123456","secret":"s","deviceInfo":{"os":"linux"}})");
}

TEST(ApiBase, HttpsOrLoopbackGoesOtherPlainHttpIsAskedTheRestRefused) {
  struct Case {
    const char* base;
    ApiBaseTrust trust;
  } cases[] = {
      {"https://api.example.com", ApiBaseTrust::trusted},
      {"HTTPS://api.example.com:8443", ApiBaseTrust::trusted},
      {"http://127.0.0.1:21114", ApiBaseTrust::trusted},
      {"http://127.8.0.1", ApiBaseTrust::trusted},
      {"http://[::1]:80", ApiBaseTrust::trusted},
      {"http://localhost:1", ApiBaseTrust::trusted},
      {"http://api.example.com", ApiBaseTrust::ask},
      {"http://10.0.0.2:21114", ApiBaseTrust::ask},
      {"http://127.0.0.1.example.com", ApiBaseTrust::ask},
      {"ftp://api.example.com", ApiBaseTrust::refused},
      {"http://", ApiBaseTrust::refused},
      {"api.example.com", ApiBaseTrust::refused},
      {"https://user:pw@api.example.com", ApiBaseTrust::refused},
  };
  for (const Case& c : cases) EXPECT_EQ(api_base_trust(c.base), c.trust) << c.base;
}

TEST(ApiBase, APlainHttpBaseIsAskedOnceAndWithoutAQuestionRefused) {
  ui_core::testing::RecordingCore core;
  ui_core::testing::TestWindow t;
  ApiGate gate;
  EXPECT_FALSE(gate.allow("http://api.example.com").result());
  QStringList asked;
  ApiGate asking;
  asking.ask = [&](const QString& host) {
    asked << host;
    return QtFuture::makeReadyFuture(host == "yes.example.com");
  };
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(asking.allow("http://yes.example.com").result());
    EXPECT_FALSE(asking.allow("http://no.example.com:81").result());
    EXPECT_TRUE(asking.allow("https://no.example.com").result());
  }
  EXPECT_EQ(asked, QStringList({"yes.example.com", "no.example.com"}));
}

// The stand-in's window with its API server set to `base`.
void set_api_server(StandinWindow& s, const std::string& base) {
  QFuture<void> set = s.t->w->ffi().impl()->mainSetOption("api-server", QString::fromStdString(base));
  process_until([&] { return set.isFinished(); });
}

template <class T>
std::string failure_of(QFuture<T> f) {
  EXPECT_TRUE(process_until([&] { return f.isFinished(); }));
  try {
    (void)f.result();
  } catch (const RequestException& e) {
    return "request " + std::to_string(e.statusCode) + " " + e.error.toStdString();
  } catch (const ApiNotSent& e) {
    return std::string("not sent: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
  return "";
}

TEST(UserLogin, TheServersAnswersMapToResultsAndErrors) {
  struct Case {
    int status;
    std::string body;
    std::string failure;
    const char* user_name;
  } cases[] = {
      {200, R"({"type":"access_token","access_token":"tok-1","user":{"name":"bob"}})", "", "bob"},
      {200, R"({"type":"email_check","tfa_type":"tfa_check","secret":"s1"})", "", ""},
      {403, R"({"error":"Wrong password"})", "request 403 Wrong password", ""},
      {500, R"({})", "request 500 ", ""},
      {200, R"({"error":"Locked"})", "request 0 Locked", ""},
      {502, "<html>bad gateway</html>", "error: The reply is not a JSON object", ""},
      {200, "", "error: The reply is not a JSON object", ""},
      {200, R"({"type":5,"access_token":"tok-9"})", "error: \"type\" is not a text", ""},
      {200, std::string((1 << 20) + 1, ' '), "error: The answer is larger than 1 MiB", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    StandinWindow s(true);
    ApiServer api([&](const ApiRequest&) { return ApiReply{c.status, c.body, {}}; });
    set_api_server(s, api.url());
    UserModel& user = s.t->w->globalFFI()->model<UserModel>(*s.t->w);
    LoginRequest r;
    r.username = "bob";
    r.password = " pw ";
    r.type = "account";
    auto f = user.login(r);
    EXPECT_EQ(failure_of(f), c.failure);
    EXPECT_EQ(user.userNameText(), c.user_name);
    if (*c.user_name) {
      EXPECT_EQ(s.t->w->localOption("user_info"),
                R"({"avatar":"","display_name":"","name":"bob","status":1})");
    }
    if (c.failure.empty() && !*c.user_name) {
      EXPECT_EQ(f.result().tfa_type, "tfa_check");
      EXPECT_EQ(f.result().secret, "s1");
    }
    // A 5xx that is no JSON says its status.
    if (c.status == 502) {
      ASSERT_FALSE(s.t->w->toasts().entries().isEmpty());
      EXPECT_EQ(s.t->w->toasts().entries().back()->property("text").toString(), "HTTP 502");
    }
    const auto got = api.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].target, "/api/login");
    EXPECT_EQ(got[0].header("X-Quillon-Client"), "2.18.2");
    EXPECT_EQ(got[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(got[0].header("Authorization"));
    const auto body = nlohmann::json::parse(got[0].body);
    EXPECT_EQ(body["password"], " pw ");
    EXPECT_EQ(body["autoLogin"], true);
    EXPECT_TRUE(body["deviceInfo"].is_object());
  }
}

TEST(UserLogin, NothingGoesToAPlainHttpServerElsewhereOrWithoutAServer) {
  {
    ui_core::testing::RecordingCore core;
    ui_core::testing::TestWindow t;
    UserModel& user = t.w->globalFFI()->model<UserModel>(*t.w);
    EXPECT_EQ(failure_of(user.login({})), "not sent: No API server is set");
    EXPECT_TRUE(core.calls_of("mainHttpRequest").empty());
  }
  StandinWindow s(true);
  UserModel& user = s.t->w->globalFFI()->model<UserModel>(*s.t->w);
  // Port 9 of a documentation address: a request would hang or be refused, not this.
  set_api_server(s, "http://192.0.2.1:9");
  EXPECT_EQ(failure_of(user.login({})), "not sent: Requests to 192.0.2.1 are not allowed");
}

TEST(UserLogin, SignInOverHttpsAndSignOutEmptyTheAccountAndLogNoSecret) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  {
    quillon_testing::TempDir certs;
    const auto pair = quillon_testing::make_test_certs(certs.path());
    const QSslConfiguration plain = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = plain;
    trusting.addCaCertificates(QString::fromStdString(pair.ca.string()));
    QSslConfiguration::setDefaultConfiguration(trusting);
    struct Restore {
      QSslConfiguration c;
      ~Restore() { QSslConfiguration::setDefaultConfiguration(c); }
    } restore{plain};
    StandinWindow s(true);
    ApiServer api(
        [](const ApiRequest& r) {
          if (r.target == "/api/logout") return ApiReply{500, "{\"secret\":\"logout-body\"}", {}};
          return ApiReply{200, R"({"type":"access_token","access_token":"tok-zz9","user":{"name":"amy"}})", {}};
        },
        ApiServer::Tls{pair.cert, pair.key});
    set_api_server(s, api.url("localhost"));
    auto* impl = s.t->w->ffi().impl();
    QFuture<void> trust = impl->mainSetLocalOption("access_token", "tok-zz9");
    process_until([&] { return trust.isFinished(); });
    UserModel& user = s.t->w->globalFFI()->model<UserModel>(*s.t->w);
    LoginRequest r;
    r.username = "amy";
    r.password = "pw-77-secret";
    r.type = "account";
    EXPECT_EQ(failure_of(user.login(r)), "");
    EXPECT_EQ(user.userNameText(), "amy");
    auto out = user.logOut();
    ASSERT_TRUE(process_until([&] { return out.isFinished(); }));
    EXPECT_EQ(user.userNameText(), "");
    EXPECT_EQ(s.t->w->localOption("access_token"), "");
    EXPECT_EQ(s.t->w->localOption("user_info"), "");
    const auto got = api.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].target, "/api/logout");
    EXPECT_EQ(got[1].header("Authorization"), "Bearer tok-zz9");
  }
  for (const char* secret : {"pw-77-secret", "tok-zz9", "logout-body"})
    EXPECT_FALSE(sink->contains(secret)) << secret;
  if (before) jvq_common::log::install_sink(before, true);
}

}  // namespace
}  // namespace ui_models

// The four account dialogs against the API server double through the stand-in core: the
// paths, members and bearer of each request, the local rules, and how failed replies read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account_testing.hpp"
#include "ui_shell/account.hpp"

namespace ui_shell {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::open_dialog_content;
using ui_core::testing::process_until;

nlohmann::json body_of(const ApiRequest& r) { return nlohmann::json::parse(r.body); }

QString last_toast(ui_core::WindowContext& w) {
  const auto entries = w.toasts().entries();
  return entries.isEmpty() ? QString() : entries.back()->property("text").toString();
}

TEST(AccountDialogs, RegisterSendsItsCodeAndAccountWithoutTokenAndReopensTheCard) {
  AccountWindow a;
  a.set_local("access_token", "tok-a");
  a.serve([](const ApiRequest& r) {
    if (r.target == "/api/vqk/register") return ApiReply{200, R"({"username":"amy"})", {}};
    return ApiReply{200, "", {}};
  });
  QStringList reopened;
  vqkRegisterDialog(a.w(), [&](const QString& name) { reopened << name; });
  auto* d = open_dialog_content<VqkEmailDialogModel>(a.w().dialogs());
  ASSERT_TRUE(d);
  auto* send = qobject_cast<VqkCodeButtonModel*>(d->codeButton());
  d->setEmail("no-at-sign");
  send->press();
  EXPECT_EQ(d->error(), "Invalid email");
  d->setEmail(" amy@example.com ");
  send->press();
  EXPECT_TRUE(process_until([&] { return send->remaining() == VqkCodeButtonModel::kCountdownSeconds; }));
  EXPECT_FALSE(send->enabled());
  EXPECT_EQ(send->label(), "Resend in 60 s");
  EXPECT_EQ(last_toast(a.w()), "Code sent, check your email");
  d->setCode(" abcdef ");
  d->setPassword(" 6chr ");
  d->setRepeat(" 6chr ");
  d->submit();
  EXPECT_TRUE(process_until([&] { return !reopened.isEmpty(); }));
  EXPECT_EQ(reopened, QStringList{"amy"});
  EXPECT_EQ(last_toast(a.w()), "Account created, please sign in");
  const auto code = a.requests("/api/vqk/email/send-code");
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(body_of(code[0]), (nlohmann::json{{"email", "amy@example.com"}, {"purpose", "register"}}));
  const auto reg = a.requests("/api/vqk/register");
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(body_of(reg[0]), (nlohmann::json{{"email", "amy@example.com"}, {"code", "abcdef"}, {"password", " 6chr "}}));
  for (const auto& r : a.api->requests()) {
    EXPECT_FALSE(r.header("Authorization")) << r.target;
    EXPECT_EQ(r.method, "POST");
  }
}

TEST(AccountDialogs, ResetStartsWithAnEmailAccountAndReopensWithTheEmailWhenNoNameCame) {
  AccountWindow a;
  a.serve([](const ApiRequest&) { return ApiReply{200, "{}", {}}; });
  vqkForgotPasswordDialog(a.w(), "bob", {});
  auto* plain = open_dialog_content<VqkEmailDialogModel>(a.w().dialogs());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->email(), "");
  plain->cancel();
  QStringList reopened;
  vqkForgotPasswordDialog(a.w(), "bob@example.com", [&](const QString& name) { reopened << name; });
  process_until([&] { return a.w().dialogs().tags().size() == 1; });
  auto* d = open_dialog_content<VqkEmailDialogModel>(a.w().dialogs());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->email(), "bob@example.com");
  d->setCode("123456");
  d->setPassword("new-password");
  d->setRepeat("new-password");
  d->submit();
  EXPECT_TRUE(process_until([&] { return !reopened.isEmpty(); }));
  EXPECT_EQ(reopened, QStringList{"bob@example.com"});
  const auto reset = a.requests("/api/vqk/reset-password");
  ASSERT_EQ(reset.size(), 1u);
  EXPECT_EQ(body_of(reset[0]),
            (nlohmann::json{{"email", "bob@example.com"}, {"code", "123456"}, {"new_password", "new-password"}}));
}

TEST(AccountDialogs, TheEmailFormChecksAllRulesAndTheLastBrokenOneSpeaks) {
  struct Case {
    const char* code;
    QString password, repeat;
    const char* error;
  } cases[] = {
      {"12345", "secret1", "secret2", "Passwords do not match"},
      {"12345", "secret1", "secret1", "Enter the 6-digit code"},
      {"abcdef", QString(33, 'x'), QString(33, 'x'), "Password must be 6-32 characters"},
      {"abcdef", "12345", "12345", "Password must be 6-32 characters"},
      {" abcdef ", QString(32, 'x'), QString(32, 'x'), ""},
      {"abcdef", QString("\u4e2d\u6587\u5bc6\u7801\u597d\u7684"), QString("\u4e2d\u6587\u5bc6\u7801\u597d\u7684"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + std::string(" ") + c.password.toStdString());
    AccountWindow a;
    a.serve([](const ApiRequest&) { return ApiReply{200, "{}", {}}; });
    vqkRegisterDialog(a.w(), {});
    auto* d = open_dialog_content<VqkEmailDialogModel>(a.w().dialogs());
    ASSERT_TRUE(d);
    d->setEmail("x@example.com");
    d->setCode(c.code);
    d->setPassword(c.password);
    d->setRepeat(c.repeat);
    d->submit();
    if (*c.error) {
      EXPECT_EQ(d->error(), c.error);
      EXPECT_FALSE(d->busy());
    } else {
      EXPECT_TRUE(process_until([&] { return a.requests("/api/vqk/register").size() == 1; }));
    }
  }
}

TEST(AccountDialogs, BindAndChangePasswordCarryTheBearerOverHttps) {
  AccountWindow a;
  a.set_local("access_token", "tok-b");
  int profiles = 0;
  a.serve(
      [&](const ApiRequest& r) {
        if (r.target == "/api/vqk/profile")
          return ApiReply{200, ++profiles == 1 ? R"({"email":null})" : R"({"email":"b@example.com"})", {}};
        if (r.target == "/api/vqk/change-password") return ApiReply{200, R"({"access_token":"tok-new"})", {}};
        return ApiReply{200, "{}", {}};
      },
      true);
  vqkChangePasswordDialog(a.w());
  auto* notice = open_dialog_content<VqkNoticeDialogModel>(a.w().dialogs());
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->title, "Bind an email first");
  qobject_cast<ui_core::DialogButtonModel*>(notice->buttons()[1])->press();
  auto* bind = open_dialog_content<VqkEmailDialogModel>(a.w().dialogs());
  ASSERT_TRUE(bind);
  EXPECT_FALSE(bind->has_passwords);
  bind->setEmail("b@example.com");
  qobject_cast<VqkCodeButtonModel*>(bind->codeButton())->press();
  EXPECT_TRUE(process_until([&] { return a.requests("/api/vqk/email/send-code-auth").size() == 1; }));
  bind->setCode("654321");
  bind->submit();
  // A bound e-mail leads straight back into the change.
  auto* change = open_dialog_content<VqkChangePasswordModel>(a.w().dialogs());
  ASSERT_TRUE(change);
  EXPECT_EQ(change->hint, "Code goes to b@example.com.");
  qobject_cast<VqkCodeButtonModel*>(change->codeButton())->press();
  EXPECT_TRUE(process_until([&] { return a.requests("/api/vqk/email/send-code-auth").size() == 2; }));
  change->setOldPassword("old-pass");
  change->setNewPassword("new-pass");
  change->setRepeat("new-pass");
  change->setCode(" 111222 ");
  change->submit();
  EXPECT_TRUE(process_until([&] { return a.w().localOption("access_token") == "tok-new"; }));
  EXPECT_TRUE(process_until([&] { return a.w().dialogs().tags().isEmpty(); }));
  EXPECT_EQ(last_toast(a.w()), "Password changed, other devices signed out");

  const auto sends = a.requests("/api/vqk/email/send-code-auth");
  EXPECT_EQ(body_of(sends[0]), (nlohmann::json{{"email", "b@example.com"}, {"purpose", "bind"}}));
  EXPECT_EQ(body_of(sends[1]), (nlohmann::json{{"purpose", "change"}}));
  EXPECT_EQ(body_of(a.requests("/api/vqk/email/bind").at(0)),
            (nlohmann::json{{"email", "b@example.com"}, {"code", "654321"}}));
  EXPECT_EQ(body_of(a.requests("/api/vqk/change-password").at(0)),
            (nlohmann::json{{"old_password", "old-pass"}, {"new_password", "new-pass"}, {"email_code", "111222"}}));
  ASSERT_EQ(a.requests("/api/vqk/profile").size(), 2u);
  EXPECT_EQ(a.requests("/api/vqk/profile")[0].method, "GET");
  for (const auto& r : a.api->requests()) EXPECT_EQ(r.header("Authorization"), "Bearer tok-b") << r.target;
}

TEST(AccountDialogs, TheChangeRulesSpeakInOrder) {
  struct Case {
    const char *old_pw, *new_pw, *repeat, *code, *error;
  } cases[] = {
      {"", "", "", "", "Enter current password"},
      {"old", "short", "short", "123456", "New password must be 6-32 characters"},
      {"old", "new-pass", "new-pas", "123456", "Passwords do not match"},
      {"same-pass", "same-pass", "same-pass", "123456", "New password must differ"},
      {"old", "new-pass", "new-pass", " 12345 ", "Enter the 6-digit email code"},
  };
  AccountWindow a;
  for (const Case& c : cases) {
    VqkChangePasswordModel m(a.w(), "b@example.com");
    m.setOldPassword(c.old_pw);
    m.setNewPassword(c.new_pw);
    m.setRepeat(c.repeat);
    m.setCode(c.code);
    m.submit();
    EXPECT_EQ(m.error(), c.error);
    EXPECT_FALSE(m.busy());
  }
}

TEST(AccountDialogs, FailedRepliesShowTheServersErrorOrNetworkErrorAndKeepTheDialog) {
  struct Case {
    const char* name;
    int status;
    const char* body;
    const char* error;
  } cases[] = {
      {"200 with error", 200, R"({"error":"Code expired","access_token":"t"})", "Code expired"},
      {"html 500", 500, "<html><h1>Internal Server Error</h1></html>", "Network error"},
      {"empty 200", 200, "", "Failed"},
      {"empty 502", 502, "", "Failed"},
      {"not an object", 200, "[1]", "Network error"},
      {"no token", 200, R"({"access_token":7})", "Failed"},
      {"dropped", 0, "", "Network error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountWindow a;
    quillon_testing::DroppingServer dropping;
    if (c.status == 0) {
      a.set_api_server("http://127.0.0.1:" + std::to_string(dropping.port()));
    } else {
      a.serve([&](const ApiRequest&) { return ApiReply{c.status, c.body, {}}; });
    }
    a.set_local("access_token", "tok-c");
    a.set_local("user_info", "");
    VqkChangePasswordModel* m = nullptr;
    {
      auto owned = std::make_unique<VqkChangePasswordModel>(a.w(), "c@example.com");
      m = owned.get();
      ui_core::DialogRequest request;
      request.view = QUrl("qrc:/qt/qml/Quillon/Shell/VqkChangePasswordView.qml");
      request.content = std::move(owned);
      request.made = [m](ui_core::Dialog& d) { m->attach(d); };
      (void)a.w().dialogs().show(std::move(request));
    }
    m->setOldPassword("old-pass");
    m->setNewPassword("new-pass");
    m->setRepeat("new-pass");
    m->setCode("123456");
    m->submit();
    EXPECT_TRUE(process_until([&] { return !m->busy(); }));
    EXPECT_EQ(m->error(), c.error);
    EXPECT_EQ(m->oldPassword(), "old-pass");
    EXPECT_EQ(a.w().dialogs().tags().size(), 1);
    EXPECT_EQ(a.w().localOption("access_token"), "tok-c");
    if (c.status == 0) {
      EXPECT_GE(dropping.accepted(), 1u);
    }
  }
}

TEST(AccountDialogs, AFailedProfileIsAnErrorToastAndRegistrationNeedsExactlyTrue) {
  struct Case {
    int status;
    const char* body;
    bool enabled;
  } cases[] = {
      {200, R"({"enabled":true})", true},   {200, R"({"enabled":"true"})", false},
      {200, R"({"enabled":1})", false},     {200, "{}", false},
      {500, R"({"enabled":true})", false},  {200, R"({"enabled":true,"error":"x"})", false},
      {200, "<html></html>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    AccountWindow a;
    a.serve([&](const ApiRequest&) { return ApiReply{c.status, c.body, {}}; });
    auto enabled = vqkRegisterEnabled(a.w());
    ASSERT_TRUE(process_until([&] { return enabled.isFinished(); }));
    EXPECT_EQ(enabled.result(), c.enabled);
    EXPECT_FALSE(a.requests("/api/vqk/register-enabled").at(0).header("Authorization"));
  }
  AccountWindow a;
  a.serve([](const ApiRequest&) { return ApiReply{401, R"({"error":"Not signed in"})", {}}; });
  vqkChangePasswordDialog(a.w());
  EXPECT_TRUE(process_until([&] { return last_toast(a.w()) == "Not signed in"; }));
  EXPECT_TRUE(a.w().dialogs().tags().isEmpty());
}

}  // namespace
}  // namespace ui_shell

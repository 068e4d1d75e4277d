// The sign-in card, the second step and the session's sign-in request, drawn offscreen
// against the API server double through the stand-in core, and the session rule over a
// recording core.
#include <gtest/gtest.h>

#include <QProcess>

#include <nlohmann/json.hpp>

#include "account_testing.hpp"
#include "recording_core.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_home/two_factor.hpp"
#include "ui_shell/account.hpp"
#include "ui_shell/shell_module.hpp"

namespace ui_shell {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::open_dialog_content;
using ui_core::testing::process_until;

// The test and the server double both derive codes from this one value, so their results can be
// compared.
constexpr const char* kTotpSecret = "JBFHX9CSUMMI2IFV";

// Runs the oathtool program and returns the code it prints, without the trailing newline. An empty
// string comes back when the program can't be started or takes longer than five seconds, so a
// caller has to check the length before using the code.
std::string totp_now() {
  QProcess p;
  p.start("oathtool", {"--totp", "-b", kTotpSecret});
  if (!p.waitForFinished(5000)) return {};
  return p.readAllStandardOutput().trimmed().toStdString();
}

// Each row gets a fresh window and server double, types an account and password, submits, and then
// follows one of two paths: an error that keeps the card open, or a finished future and stored
// options. The first three rows are refused by the card itself, so their status and body are never
// served for a login.
TEST(LoginCard, FormsRepliesAndFailuresShowWhatTheyShould) {
  struct Case {
    const char* name;
    const char* account;
    const char* password;
    int status;
    std::string body;
    const char* error;  // shown on the card; empty: it closed with true
    // Whether one request to /api/login is expected; false for the rows whose form is incomplete.
    bool sent;
  } cases[] = {
      {"no account", "", "pw", 200, "", "Enter your account", false},
      {"spaces only", "   ", "pw", 200, "", "Enter your account", false},
      {"no password", "bob", "", 200, "", "Enter your password", false},
      {"signed in", " bob ", "  ", 200,
       R"({"type":"access_token","access_token":"tok-1","user":{"name":"bob","display_name":"Bob"}})", "", true},
      {"server error", "bob", "pw", 403, R"({"error":"Wrong password"})", "Wrong password", true},
      {"200 with error", "bob", "pw", 200, R"({"error":"Locked"})", "Locked", true},
      {"html 500", "bob", "pw", 500, "<html><body>oops</body></html>", "Cannot reach the server", true},
      {"empty", "bob", "pw", 200, "", "Cannot reach the server", true},
      {"no token", "bob", "pw", 200, R"({"type":"access_token"})", "Unexpected server response", true},
      {"other type", "bob", "pw", 200, R"({"type":"sso"})", "Unexpected server response", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountWindow a;
    // The registration check gets its own good reply in each row, so a broken login body such as
    // the html 500 affects the sign-in alone.
    a.serve([&](const ApiRequest& r) {
      if (r.target == "/api/vqk/register-enabled") return ApiReply{200, R"({"enabled":true})", {}};
      return ApiReply{c.status, c.body, {}};
    });
    auto result = vqkLoginDialog(a.w());
    auto* card = open_dialog_content<VqkLoginCardModel>(a.w().dialogs());
    ASSERT_TRUE(card);
    // Waiting here lets the registration check finish before the form is submitted, so its reply
    // can't be confused with the login's.
    EXPECT_TRUE(process_until([&] { return card->registerEnabled(); }));
    card->setUser(c.account);
    card->setPassword(c.password);
    card->submit();
    // Tests the first character, so an empty string selects the signed-in path.
    if (*c.error) {
      // Both conditions matter: the error must be there and the card must be ready for another
      // try. The future stays unfinished, because a failed sign-in does not close the card.
      EXPECT_TRUE(process_until([&] { return !card->busy() && !card->error().isEmpty(); }));
      EXPECT_EQ(card->error(), c.error);
      EXPECT_FALSE(result.isFinished());
      // An edit clears the error.
      card->setPassword(QStringLiteral("x") + c.password);
      EXPECT_EQ(card->error(), "");
    } else {
      // An ASSERT, because reading result() from a future that is still unfinished would block the
      // test.
      ASSERT_TRUE(process_until([&] { return result.isFinished(); }));
      EXPECT_EQ(result.result(), std::optional<bool>(true));
      EXPECT_EQ(a.w().localOption("access_token"), "tok-1");
      // The stored user is a rebuilt object, not the reply's text: the reply has only name and
      // display_name, yet avatar is stored as empty and status as 1, with the keys in alphabetical
      // order.
      EXPECT_EQ(a.w().localOption("user_info"), R"({"avatar":"","display_name":"Bob","name":"bob","status":1})");
    }
    const auto logins = a.requests("/api/login");
    ASSERT_EQ(logins.size(), c.sent ? 1u : 0u);
    if (c.sent) {
      const auto body = nlohmann::json::parse(logins[0].body);
      // The account is trimmed but the password is not. In the "signed in" row " bob " goes out as
      // "bob", while the password of two spaces is sent unchanged and does not count as missing.
      EXPECT_EQ(body["username"], QString(c.account).trimmed().toStdString());
      EXPECT_EQ(body["password"], c.password);
      EXPECT_EQ(body["type"], "account");
      EXPECT_FALSE(logins[0].header("Authorization"));
    }
  }
}

// The card is opened with an account already filled in, which is why it should ask for the
// password first. A connection that breaks must read the same as an unusable reply, and the failed
// registration check must leave registration hidden without raising an error of its own.
TEST(LoginCard, ADroppedConnectionCannotReachTheServerAndRegistrationStaysHidden) {
  AccountWindow a;
  quillon_testing::DroppingServer dropping;
  a.set_api_server("http://127.0.0.1:" + std::to_string(dropping.port()));
  auto result = vqkLoginDialog(a.w(), nullptr, QStringLiteral("amy"));
  auto* card = open_dialog_content<VqkLoginCardModel>(a.w().dialogs());
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->passwordFirst());
  card->setPassword("pw");
  card->submit();
  EXPECT_TRUE(process_until([&] { return !card->error().isEmpty(); }));
  EXPECT_EQ(card->error(), "Cannot reach the server");
  EXPECT_FALSE(card->registerEnabled());
  // A lower bound only: the registration check and the sign-in both have to reach the server, and
  // the exact number of connections is left open.
  EXPECT_GE(dropping.accepted(), 2u);
  card->cancel();
  ASSERT_TRUE(process_until([&] { return result.isFinished(); }));
  // Cancelling gives false, which differs from the true of a sign-in and the empty optional of a
  // hand-over to the code step.
  EXPECT_EQ(result.result(), std::optional<bool>(false));
}

// Follows the whole exchange: the password request is answered with a demand for a code, the card
// closes, the code step opens, a wrong code is refused there and the right one stores the token.
TEST(LoginCard, ATwoFactorReplyHandsOverToTheCodeStepWhichSignsIn) {
  const std::string code = totp_now();
  // Stops here when oathtool is missing or failed, since the empty string would otherwise turn up
  // later as a puzzling sign-in failure.
  ASSERT_EQ(code.size(), 6u) << "oathtool gave no code";
  AccountWindow a;
  // One handler serves both stages and tells them apart by the body's type: "account" is the
  // password stage, and anything else is treated as a code. Other targets, the registration check
  // among them, get a 404.
  a.serve([&](const ApiRequest& r) {
    if (r.target != "/api/login") return ApiReply{404, "", {}};
    const auto body = nlohmann::json::parse(r.body);
    if (body["type"] == "account")
      return ApiReply{200, R"({"type":"email_check","tfa_type":"tfa_check","secret":"sec-1","user":{"name":"bob"}})", {}};
    // The double checks the code against its own run of oathtool.
    if (body.value("tfaCode", "") == totp_now() && body.value("verificationCode", "") == body.value("tfaCode", "") &&
        body["secret"] == "sec-1" && body["username"] == "bob")
      return ApiReply{200, R"({"type":"access_token","access_token":"tok-2fa","user":{"name":"bob"}})", {}};
    // A code request with any field off lands here, so a missing secret or user name also shows as
    // "Wrong code" and the token never arrives.
    return ApiReply{401, R"({"error":"Wrong code"})", {}};
  });
  auto result = vqkLoginDialog(a.w());
  auto* card = open_dialog_content<VqkLoginCardModel>(a.w().dialogs());
  ASSERT_TRUE(card);
  card->setUser("bob");
  card->setPassword("pw");
  card->submit();
  ASSERT_TRUE(process_until([&] { return result.isFinished(); }));
  // The card is finished but nobody is signed in yet, so the optional is empty, neither true nor
  // false.
  EXPECT_EQ(result.result(), std::nullopt);
  auto* step = open_dialog_content<VerificationCodeModel>(a.w().dialogs());
  ASSERT_TRUE(step);
  // The reply's type is email_check, but its tfa_type is tfa_check, and the step must go by the
  // latter and leave out the email.
  EXPECT_FALSE(step->show_email);
  auto* field = qobject_cast<ui_core::CodeFieldModel*>(step->code());
  // Picks a code that is certain to be wrong: "000000", or "111111" in the rare case that the real
  // code is "000000". No submit call follows, because filling in six digits is expected to send
  // the code by itself.
  field->setText("000000" == code ? "111111" : "000000");
  EXPECT_TRUE(process_until([&] { return !step->error().isEmpty(); }));
  EXPECT_EQ(step->error(), "Wrong code");
  field->setText(QString::fromStdString(code));
  EXPECT_TRUE(process_until([&] { return a.w().localOption("access_token") == "tok-2fa"; }));
  EXPECT_EQ(a.user().userNameText(), "bob");
  // One request for the password, one for the wrong code and one for the right code; more would
  // mean that a code was sent twice.
  EXPECT_EQ(a.requests("/api/login").size(), 3u);
}

// The server address is plain http on a host that is not this machine, so the user is asked before
// anything is sent. The recording core lets the test prove that a refusal causes no request at
// all.
TEST(LoginCard, APlainHttpServerElsewhereIsAskedOnceNamingItsHostAndARefusalSendsNothing) {
  register_shell_module();
  ui_core::testing::RecordingCore core;
  core.answers["mainGetApiServer"] = ui_abi::Value{std::string("http://accounts.example.net:21114")};
  ui_core::testing::TestWindow t;
  ASSERT_TRUE(t.show());
  (void)vqkLoginDialog(*t.w);
  auto* card = open_dialog_content<VqkLoginCardModel>(t.w->dialogs());
  ASSERT_TRUE(card);
  // The question for the registration check comes first; refuse it.
  auto* question = open_dialog_content<ui_home::CommonConfirmModel>(t.w->dialogs());
  ASSERT_TRUE(question);
  EXPECT_TRUE(question->question.contains("accounts.example.net")) << question->question.toStdString();
  question->cancel();
  card->setUser("bob");
  card->setPassword("pw");
  card->submit();
  // The refusal given to the registration check must also cover the sign-in: submitting fails at
  // once with the usual text, with no second question.
  EXPECT_TRUE(process_until([&] { return !card->error().isEmpty(); }));
  EXPECT_EQ(card->error(), "Cannot reach the server");
  // Nothing may have gone out through the core, neither the request nor the proxy lookup.
  EXPECT_TRUE(core.calls_of("mainHttpRequest").empty());
  EXPECT_TRUE(core.calls_of("mainGetProxyStatus").empty());
  // Goes through the dialogs still open to make sure that no new question was raised by the
  // submit.
  for (const QString& tag : t.w->dialogs().tags())
    EXPECT_FALSE(qobject_cast<ui_home::CommonConfirmModel*>(t.w->dialogs().find(tag)->content()));
}

// The text must match as a whole, ignoring case and surrounding white space. A longer text that
// merely starts with or contains one of the sentences is not taken, so wording supplied by a peer
// can't bring up the sign-in card.
TEST(SessionLogin, OnlyTheTwoSignInTextsAreTakenAndOnlyLogBackInSignsOut) {
  struct Case {
    const char* text;
    bool taken, signs_out;
  } cases[] = {
      {"Please login first", true, false},
      {"  please LOGIN first \n", true, false},
      {"Please log back in", true, true},
      {"PLEASE LOG BACK IN", true, true},
      {"Please login first, the peer says <img src=x>", false, false},
      {"You must log back in to the peer's admin", false, false},
      {"please login", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ui_core::testing::RecordingCore core;
    ui_core::testing::TestWindow t;
    ASSERT_TRUE(t.show());
    const QUuid session = QUuid::createUuid();
    EXPECT_EQ(vqkHandleLoginRequired(*t.w, session, c.text, t.w->dialogs()), c.taken);
    // The card is looked up only for texts that are taken; for the others the null pointer is the
    // expected outcome.
    auto* card = c.taken ? open_dialog_content<VqkLoginCardModel>(t.w->dialogs()) : nullptr;
    EXPECT_EQ(card != nullptr, c.taken);
    int cleared = 0;
    // Signing out shows up as two writes of an empty value, one for access_token and one for
    // user_info. "Please login first" must leave both options alone.
    for (const auto& s : core.calls_of("mainSetLocalOption"))
      if ((s.text(0) == "access_token" || s.text(0) == "user_info") && s.text(1).empty()) ++cleared;
    EXPECT_EQ(cleared, c.signs_out ? 2 : 0);
    if (card) card->cancel();
    process_until([&] { return t.w->dialogs().tags().isEmpty(); });
    // The card was cancelled or never opened, and only a completed sign-in may reconnect the
    // session.
    EXPECT_TRUE(core.calls_of("sessionReconnect").empty());
  }
}

// Uses a real local server behind the recording core: the sign-in itself succeeds over http, while
// the reconnect and the stored options can be read back from the recorded calls.
TEST(SessionLogin, ASignInReconnectsTheSession) {
  register_shell_module();
  quillon_testing::ApiServer api([](const ApiRequest&) {
    return ApiReply{200, R"({"type":"access_token","access_token":"tok-s","user":{"name":"bob"}})", {}};
  });
  ui_core::testing::RecordingCore core;
  core.answers["mainGetApiServer"] = ui_abi::Value{api.url()};
  core.answers["mainGetLocalOption:enable-ui-http-on-core"] = ui_abi::Value{std::string("N")};
  ui_core::testing::TestWindow t;
  ASSERT_TRUE(t.show());
  const QUuid session = QUuid::createUuid();
  // msgBox offers the text to the window's hook first.
  ASSERT_TRUE(t.w->login_required(session, "Please login first", t.w->dialogs()));
  auto* card = open_dialog_content<VqkLoginCardModel>(t.w->dialogs());
  ASSERT_TRUE(card);
  card->setUser("bob");
  card->setPassword("pw");
  card->submit();
  EXPECT_TRUE(process_until([&] { return !core.calls_of("sessionReconnect").empty(); }));
  const auto reconnects = core.calls_of("sessionReconnect");
  // Exactly one reconnect per sign-in, with false as its second argument.
  ASSERT_EQ(reconnects.size(), 1u);
  EXPECT_EQ(std::get<bool>(reconnects[0].args.at(1)), false);
  bool stored = false;
  for (const auto& s : core.calls_of("mainSetLocalOption"))
    if (s.text(0) == "access_token" && s.text(1) == "tok-s") stored = true;
  EXPECT_TRUE(stored);
  t.w->dialogs().dismissAll();
}

// The same call, loginDialog, has to open the dialog that belongs to the current look, and
// cancelling must finish with false in both.
TEST(LoginDialog, EachLookOpensItsOwnDialog) {
  register_shell_module();
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "product");
    ui_core::testing::RecordingCore core;
    // The look is decided by this local option: "Y" gives the classic one, an empty value the
    // product one.
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string(classic ? "Y" : "")};
    ui_core::testing::TestWindow t;
    ASSERT_TRUE(t.show());
    auto result = ui_core::loginDialog(*t.w);
    auto* card = classic ? nullptr : open_dialog_content<VqkLoginCardModel>(t.w->dialogs());
    auto* form = classic ? open_dialog_content<ui_settings::LoginDialogState>(t.w->dialogs()) : nullptr;
    EXPECT_EQ(card != nullptr, !classic);
    EXPECT_EQ(form != nullptr, classic);
    if (card) card->cancel();
    if (form) form->cancel();
    ASSERT_TRUE(process_until([&] { return result.isFinished(); }));
    EXPECT_EQ(result.result(), std::optional<bool>(false));
    t.w->dialogs().dismissAll();
  }
}

// Each round starts from a signed-in user, built by storing the token and user and then refreshing
// from the server, so that a change of name afterwards can only come from the dialog.
TEST(LogOutConfirm, OkSignsOutAndCancelKeepsTheAccount) {
  for (bool ok : {false, true}) {
    AccountWindow a;
    a.serve([](const ApiRequest& r) {
      if (r.target == "/api/currentUser") return ApiReply{200, R"({"name":"bob"})", {}};
      return ApiReply{200, "{}", {}};
    });
    a.set_local("access_token", "tok-x");
    a.set_local("user_info", R"({"name":"bob"})");
    QFuture<void> refreshed = a.user().refreshCurrentUser();
    ASSERT_TRUE(process_until([&] { return refreshed.isFinished(); }));
    ASSERT_EQ(a.user().userNameText(), "bob");
    logOutConfirmDialog(a.w());
    auto* q = open_dialog_content<ui_home::CommonConfirmModel>(a.w().dialogs());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->question, a.w().translate("logout_tip"));
    ok ? q->submit() : q->cancel();
    if (ok) {
      EXPECT_TRUE(process_until([&] { return a.user().userNameText().isEmpty(); }));
      EXPECT_EQ(a.w().localOption("access_token"), "");
      ASSERT_EQ(a.requests("/api/logout").size(), 1u);
      // The request still carries the old token, although the stored one is already empty at this
      // point.
      EXPECT_EQ(a.requests("/api/logout")[0].header("Authorization"), "Bearer tok-x");
    } else {
      // Lets the dialog close before looking, so a sign-out set off by cancelling would have had
      // time to show.
      process_until([&] { return a.w().dialogs().tags().isEmpty(); });
      EXPECT_EQ(a.user().userNameText(), "bob");
      EXPECT_TRUE(a.requests("/api/logout").empty());
    }
  }
}

}  // namespace
}  // namespace ui_shell

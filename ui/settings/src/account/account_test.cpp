// The account in the settings: the providers' branding and icons, the single sign-on
// controller and a provider's polling over a recording core on a fake clock, the sign-in
// form's rules and reply table, and sign-ins against the API server double through the
// stand-in core (password, e-mail code, authenticator code, a provider over the scenario's
// "account_auth"), with nothing secret in the log.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QProcess>

#include <nlohmann/json.hpp>

#include "account_window.hpp"
#include "app_core/totp.hpp"
#include "core_testing.hpp"
#include "jvq_common/base/log.hpp"
#include "jvq_common/config/paths.hpp"
#include "recording_core.hpp"
#include "ui_core/assets.hpp"
#include "ui_core/login_dialogs.hpp"
#include "ui_settings/account.hpp"
#include "ui_settings/settings_page.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::open_dialog_content;
using ui_core::testing::process_until;
using ui_core::testing::RecordingCore;
using ui_core::testing::TestWindow;
using ui_models::ConfigOP;

// For checks that something did not happen, where there is no condition to wait for: twenty rounds
// of the event loop with a limit of 2 ms each, so about 40 ms at most.
void settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// Names match without regard to case. An unknown name is its own label with the first letter
// raised ("my-idp" becomes "My-idp") and takes the default picture. keycloak takes the default
// picture as well.
TEST(OidcBranding, NamesAndIconKeys) {
  struct Case {
    const char *name, *label, *key, *asset;
  } cases[] = {
      {"azure", "Microsoft", "microsoft", "auth/auth-microsoft.svg"},
      {"AzUrE", "Microsoft", "microsoft", "auth/auth-microsoft.svg"},
      {"github", "GitHub", "github", "auth/auth-github.svg"},
      {"GITLAB", "GitLab", "gitlab", "auth/auth-gitlab.svg"},
      {"google", "Google", "google", "auth/auth-google.svg"},
      {"okta", "Okta", "okta", "auth/auth-okta.svg"},
      {"Auth0", "Auth0", "auth0", "auth/auth-auth0.svg"},
      {"keycloak", "Keycloak", "keycloak", "auth/auth-default.svg"},
      {"my-idp", "My-idp", "my-idp", "auth/auth-default.svg"},
  };
  for (const Case& c : cases) {
    const OidcProviderBranding b = oidcProviderBranding(c.name);
    EXPECT_EQ(b.label, c.label) << c.name;
    EXPECT_EQ(b.iconKey, c.key) << c.name;
    EXPECT_EQ(oidc_icon_asset(b.iconKey), c.asset) << c.name;
  }
}

TEST(OidcBranding, AServersIconDrawsOnlyWhenSmallAndSelfContained) {
  ui_core::testing::gui_app();
  const QString red =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><rect width="20" height="20" fill="#ff0000"/></svg>)";
  // The accepted `use` points inside its own document (#r). The refused pictures point out of it,
  // by https, file and http, with double quotes, single quotes and none. The last case is the
  // accepted red picture padded with kMaxProviderIconBytes spaces, so its size alone puts it over
  // the limit.
  struct Case {
    QString svg;
    bool acceptable;
  } cases[] = {
      {red, true},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><defs><rect id="r"/></defs><use xlink:href="#r"/></svg>)",
       true},
      {R"(<svg><image href="https://tracker.example/p.png"/></svg>)", false},
      {R"(<svg><image xlink:href='file:///etc/passwd'/></svg>)", false},
      {R"(<svg><use href=http://x/y/></svg>)", false},
      {red + QString(kMaxProviderIconBytes, u' '), false},
  };
  for (const Case& c : cases) EXPECT_EQ(provider_svg_acceptable(c.svg), c.acceptable) << c.svg.left(80).toStdString();

  // A red centre pixel shows that the server's picture was drawn and not the built-in github one.
  const QImage own = provider_icon({"github", red});
  ASSERT_EQ(own.size(), QSize(kProviderIconSize, kProviderIconSize));
  EXPECT_EQ(QColor(own.pixel(10, 10)), QColor(Qt::red));
  const QImage drawn = ui_core::render_svg("auth/auth-github.svg", kProviderIconSize);
  // Were this image null, the comparisons below could pass with nothing drawn at all.
  ASSERT_FALSE(drawn.isNull());
  // No icon, an SVG that does not parse and an SVG that is refused all end in the built-in
  // picture.
  for (const ConfigOP& fallback : {ConfigOP{"github", std::nullopt}, ConfigOP{"github", "<svg"},
                                   ConfigOP{"github", R"(<svg><image href="https://x/p.png"/></svg>)"}})
    EXPECT_EQ(provider_icon(fallback), drawn) << fallback.icon.value_or("none").toStdString();
  EXPECT_EQ(provider_icon({"keycloak", std::nullopt}), ui_core::render_svg("auth/auth-default.svg", kProviderIconSize));
}

// The core's single sign-on calls, in order ("auth:<provider>" for a start).
std::vector<std::string> auth_calls(const RecordingCore& core) {
  // Other calls to the core are left out, so the lists compared below hold nothing but starts and
  // cancels.
  std::vector<std::string> out;
  for (const auto& s : core.seen) {
    if (s.op == "mainAccountAuth") out.push_back("auth:" + s.text(0));
    if (s.op == "mainAccountAuthCancel") out.push_back("cancel");
  }
  return out;
}

// Every start first sends a cancel to clear what the core was doing, then its own "auth". In the
// first case b takes over before a reached its "auth", which leaves cancel, cancel, auth:b. In the
// second a has finished starting, so its pair comes whole before b's.
TEST(OidcController, StepsRunInOrderAndAnOlderAttemptStartsNothing) {
  struct Case {
    const char* name;
    bool settle_between;
    std::vector<std::string> calls;
    bool a_started;
  } cases[] = {
      {"B before A's start ran", false, {"cancel", "cancel", "auth:b"}, false},
      {"B after A's start", true, {"cancel", "auth:a", "cancel", "auth:b"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCore core;
    TestWindow t;
    OidcAuthController ctl(*t.w);
    QFuture<bool> a = ctl.start("a");
    if (c.settle_between) {
      ASSERT_TRUE(process_until([&] { return a.isFinished(); }));
    }
    QFuture<bool> b = ctl.start("b");
    ASSERT_TRUE(process_until([&] { return a.isFinished() && b.isFinished(); }));
    // A superseded start ends normally with false; it is not reported as an error.
    EXPECT_EQ(a.result(), c.a_started);
    EXPECT_TRUE(b.result());
    EXPECT_EQ(auth_calls(core), c.calls);
    EXPECT_EQ(ctl.currentOperation.value(), "b");
  }
}

TEST(OidcController, CancelIsForTheRunningProviderAndCloseCancelsTwiceForGood) {
  RecordingCore core;
  TestWindow t;
  OidcAuthController ctl(*t.w);
  QFuture<bool> a = ctl.start("a");
  ASSERT_TRUE(process_until([&] { return a.isFinished(); }));
  // Refused at once, because b is not the running provider: `result` is read here without turning
  // the event loop.
  EXPECT_FALSE(ctl.cancelCurrent("b").result());
  QFuture<bool> cancelled = ctl.cancelCurrent("a");
  // The cancel has been asked for but has not ended. Until it does no provider may start, which is
  // why b is refused just below.
  EXPECT_TRUE(ctl.cancelling.value());
  EXPECT_FALSE(ctl.canStart());
  EXPECT_FALSE(ctl.start("b").result());
  ASSERT_TRUE(process_until([&] { return cancelled.isFinished(); }));
  EXPECT_TRUE(cancelled.result());
  EXPECT_FALSE(ctl.cancelling.value());
  // Emptied so that the list compared below begins with the calls of the start that follows.
  core.seen.clear();

  // Closed while a start waits: the core cancels before and after it, and it starts nothing.
  QFuture<bool> late = ctl.start("c");
  QFuture<void> closed = ctl.close();
  // A second close ends like the first and adds no cancels of its own.
  QFuture<void> again = ctl.close();
  ASSERT_TRUE(process_until([&] { return closed.isFinished() && late.isFinished() && again.isFinished(); }));
  EXPECT_FALSE(late.result());
  // The start's own clearing cancel, then the close's two.
  EXPECT_EQ(auth_calls(core), (std::vector<std::string>{"cancel", "cancel", "cancel"}));
  // Closing is final: the controller takes no new start even after everything has ended.
  EXPECT_FALSE(ctl.canStart());
  EXPECT_FALSE(ctl.start("c").result());
  EXPECT_EQ(ctl.currentOperation.value(), "");

  // Closed during a password sign-in: no provider ran, nothing to cancel.
  RecordingCore quiet;
  OidcAuthController password(*t.w);
  // A password sign-in takes the same slot as a provider, under a key of its own, and so the close
  // can tell that the core has no provider sign-in to cancel.
  password.currentOperation.set(OidcAuthController::kPasswordOperation);
  QFuture<void> done = password.close();
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_TRUE(auth_calls(quiet).empty());
}

TEST(OidcController, AFailingBridgeCallFailsTheStart) {
  RecordingCore core;
  core.failures["mainAccountAuth"] = "no browser";
  TestWindow t;
  OidcAuthController ctl(*t.w);
  QFuture<bool> a = ctl.start("a");
  ASSERT_TRUE(process_until([&] { return a.isFinished(); }));
  // The bridge's failure travels inside the future: `result` throws it again, where a superseded
  // start would have given false.
  EXPECT_THROW((void)a.result(), std::exception);
}

// One provider view on a fake clock; `answer` is what the core's next poll answers.
struct ProviderFixture {
  // The order of the members matters. The window takes the clock, the controller takes the window
  // and the provider takes both, so each is declared after what it uses and destroyed before it.
  RecordingCore core;
  ui_core::FakeTimerFactory clock;
  TestWindow t{QStringLiteral("main"), 0, &clock};
  OidcAuthController ctl{*t.w};
  std::vector<QJsonObject> results;
  // Built by calling `make` during construction, which works because the window, the controller
  // and the list of results stand above it.
  std::unique_ptr<OidcProviderState> github = make("github");
  std::unique_ptr<OidcProviderState> make(const QString& name) {
    // The provider hands the finished sign-in's reply to this callback; in the real form the
    // dialog receives it.
    return std::make_unique<OidcProviderState>(*t.w, ctl, ConfigOP{name, std::nullopt},
                                               [this](const QJsonObject& body) { results.push_back(body); });
  }
  void answer(const std::string& json) { core.answers["mainAccountAuthResult"] = ui_abi::Value{json}; }
  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    for (const QUrl& u : t.services.urls.opened) out.push_back(u.toString().toStdString());
    return out;
  }
  // Time moves only here, by exactly one polling interval; `settle` then lets the core's answer
  // reach the provider.
  void tick() {
    clock.advance(OidcProviderState::kPollMs);
    settle();
  }
  // A start ends either in polling or in a failure, so both are waited for. A failed ASSERT leaves
  // this method alone, and the calling test goes on.
  void press(OidcProviderState& p) {
    p.press();
    ASSERT_TRUE(process_until([&] { return p.polling() || !p.failureMessage().isEmpty(); }));
    settle();
  }
};

TEST(OidcProvider, TheURLOpensOnceAndTheBoxKeepsTheFirst) {
  ProviderFixture f;
  f.answer(R"({"state_msg":"Requesting account auth","failed_msg":"","url":null})");
  f.press(*f.github);
  // While there is no URL the provider shows its own waiting text in place of the core's
  // "Requesting account auth".
  EXPECT_EQ(f.github->stateMessage(), "Waiting account auth");
  EXPECT_TRUE(f.github->statusShown());
  // A null `url_launched` counts as not launched, so this URL is opened here.
  f.answer(R"({"state_msg":"Requesting account auth","failed_msg":"","url":"https://id.example/one","url_launched":null})");
  f.tick();
  // A different URL in a later answer is neither opened nor shown: the attempt stays with the
  // first.
  f.answer(R"({"state_msg":"Requesting account auth","failed_msg":"","url":"https://id.example/two","url_launched":false})");
  f.tick();
  EXPECT_EQ(f.opened(), std::vector<std::string>{"https://id.example/one"});
  EXPECT_EQ(f.github->url(), "https://id.example/one");
  EXPECT_EQ(f.github->stateMessage(), "Requesting account auth");
  // The link unfolds and copies the URL.
  EXPECT_FALSE(f.github->urlExpanded());
  f.github->urlClicked();
  EXPECT_TRUE(f.github->urlExpanded());
  EXPECT_EQ(f.t.services.clipboard.texts, std::vector<QString>{"https://id.example/one"});
  // Finished: the reply goes to the dialog and polling ends.
  f.answer(R"({"state_msg":"Login account auth","failed_msg":"","auth_body":{"access_token":"t","type":"access_token"}})");
  // The answer that carries `auth_body` ends the attempt.
  f.tick();
  ASSERT_EQ(f.results.size(), 1u);
  EXPECT_EQ(f.results[0].value("access_token").toString(), "t");
  EXPECT_FALSE(f.github->polling());
  // The slot is free again, so another sign-in could start.
  EXPECT_EQ(f.ctl.currentOperation.value(), "");
  EXPECT_EQ(f.github->url(), "");
}

TEST(OidcProvider, StatesTheCoreReports) {
  // A URL is opened unless `url_launched` is the boolean true; the text "yes" does not count. The
  // long URL has 10 + 9000 = 9010 characters, over the limit of 8192, and fails like the
  // javascript: one. An answer that cannot be read is no failure: the provider keeps waiting and
  // polling.
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> opened;
    const char* state;
    const char* failure;
    bool polling;
    const char* url;
  } cases[] = {
      {"launched by the core", R"({"state_msg":"Requesting account auth","failed_msg":"","url":"https://a/b","url_launched":true})",
       {}, "Requesting account auth", "", true, "https://a/b"},
      {"url_launched not a bool", R"({"state_msg":"Requesting account auth","failed_msg":"","url":"https://a/b","url_launched":"yes"})",
       {"https://a/b"}, "Requesting account auth", "", true, "https://a/b"},
      {"a javascript: URL", R"J({"state_msg":"Requesting account auth","failed_msg":"","url":"javascript:alert(1)"})J",
       {}, "", "Failed", false, ""},
      {"a URL over 8 KiB", R"({"state_msg":"Requesting account auth","failed_msg":"","url":"https://a/)" + std::string(9000, 'x') + "\"}",
       {}, "", "Failed", false, ""},
      {"the core's failure", R"({"state_msg":"Requesting account auth","failed_msg":"Invalid sign-in address"})",
       {}, "", "Invalid sign-in address", false, ""},
      {"not JSON", "{oops", {}, "Waiting account auth", "", true, ""},
      {"null", "null", {}, "Waiting account auth", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderFixture f;
    // An empty answer lets the press end in plain polling, so that the case's answer is first met
    // by a tick.
    f.answer("");
    f.press(*f.github);
    f.answer(c.answer);
    // Two ticks with the same answer: the second shows that a URL is not opened again and that a
    // failure stays on show.
    f.tick();
    f.tick();
    EXPECT_EQ(f.opened(), c.opened);
    EXPECT_EQ(f.github->stateMessage(), c.state);
    EXPECT_EQ(f.github->failureMessage(), c.failure);
    EXPECT_EQ(f.github->polling(), c.polling);
    EXPECT_EQ(f.github->url(), c.url);
    // A failed provider keeps its status line, since that is where its message appears.
    EXPECT_TRUE(f.github->statusShown());
    EXPECT_EQ(f.ctl.currentOperation.value(), c.polling ? "github" : "");
    // After a failure the buttons work again.
    EXPECT_TRUE(f.github->enabled());
  }
}

TEST(OidcProvider, AnotherProviderSupersedesAndAPasswordSignInDisablesTheButtons) {
  ProviderFixture f;
  // Both providers share one controller, and with it the single slot for a running sign-in.
  auto google = f.make("google");
  f.answer(R"({"state_msg":"Requesting account auth","failed_msg":"","url":"https://a/gh"})");
  f.press(*f.github);
  // github is still polling here. Pressing google takes the slot from it without any explicit
  // cancel by the test.
  f.press(*google);
  f.tick();
  // One tick later github has stopped and hidden its status, with no failure to show.
  EXPECT_FALSE(f.github->polling());
  EXPECT_FALSE(f.github->statusShown());
  EXPECT_TRUE(google->polling());
  EXPECT_TRUE(google->statusShown());
  // The github page was opened once, for its own attempt, and google's once.
  EXPECT_EQ(f.opened(), (std::vector<std::string>{"https://a/gh", "https://a/gh"}));
  // The password sign-in takes the slot from google, so its status disappears and both buttons are
  // disabled.
  f.ctl.currentOperation.set(OidcAuthController::kPasswordOperation);
  EXPECT_FALSE(f.github->enabled());
  EXPECT_FALSE(google->enabled());
  EXPECT_FALSE(google->statusShown());
}

TEST(LoginForm, EmptyFieldsAndARunningSignInSendNothing) {
  RecordingCore core;
  TestWindow t;
  auto ctl = std::make_shared<OidcAuthController>(*t.w);
  LoginDialogState form(*t.w, ctl);
  // The user name is checked first: with both fields empty, only its error appears.
  form.onLogin();
  EXPECT_EQ(form.userNameError(), "Username missed");
  EXPECT_EQ(form.passwordError(), "");
  // Editing a field clears that field's error.
  form.setUserName("bob");
  EXPECT_EQ(form.userNameError(), "");
  form.onLogin();
  EXPECT_EQ(form.passwordError(), "Password missed");
  // The text is set directly, so the change must be announced by hand before the form clears the
  // error.
  form.passwordField().text = "pw";
  emit form.passwordField().changed();
  EXPECT_EQ(form.passwordError(), "");
  // Both fields are filled now, so the running provider is the one reason left for refusing the
  // sign-in.
  ctl->currentOperation.set("github");
  EXPECT_FALSE(form.loginEnabled());
  form.onLogin();
  // A request sent by mistake would need the event loop to show up; the check below would pass too
  // early without this.
  settle();
  EXPECT_TRUE(core.calls_of("mainGetApiServer").empty());
  EXPECT_FALSE(form.inProgress());
}

TEST(LoginReplies, EachReplyLeadsToItsStep) {
  // A token without a user still stores `user_info` and closes with true. A reply of type
  // "access_token" without a token does nothing: no store, no error, no closing. A missing
  // `tfa_type` means an e-mail code. An unknown `tfa_type` and an unknown `type` give different
  // errors.
  struct Case {
    const char* reply;
    std::vector<std::string> stored;  // local options set, in order
    std::optional<bool> closed;
    const char* error;
    int second_step;  // 0 none, 1 e-mail code, 2 authenticator code
  } cases[] = {
      {R"({"type":"access_token","access_token":"tok","user":{"name":"amy"}})", {"access_token", "user_info"}, true, "", 0},
      {R"({"type":"access_token","access_token":"tok"})", {"access_token", "user_info"}, true, "", 0},
      {R"({"type":"access_token"})", {}, std::nullopt, "", 0},
      {R"({"type":"email_check","secret":"s","user":{"name":"amy","email":"a@x"}})", {}, std::nullopt, "", 1},
      {R"({"type":"email_check","tfa_type":"email_check","secret":"s"})", {}, std::nullopt, "", 1},
      {R"({"type":"email_check","tfa_type":"tfa_check","secret":"s"})", {}, std::nullopt, "", 2},
      {R"({"type":"email_check","tfa_type":"sms"})", {}, std::nullopt, "Failed, bad tfa type from server", 0},
      {R"({"type":"sso"})", {}, std::nullopt, "Failed, bad response from server", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    RecordingCore core;
    TestWindow t;
    ASSERT_TRUE(t.show());
    const auto reply = ui_models::LoginResponse::fromJson(QJsonDocument::fromJson(c.reply).object());
    ASSERT_TRUE(reply);
    std::optional<bool> closed;
    QString error;
    bool stopped = false;
    // The three callbacks only record, in this order: the error's text, the end of the running
    // sign-in, and the closing with its answer.
    handleLoginResponse(*t.w, *reply, true,
                        {[&](const QString& e) { error = e; }, [&] { stopped = true; },
                         [&](std::optional<bool> r) { closed = r; }});
    auto* step = c.second_step ? open_dialog_content<VerificationCodeModel>(t.w->dialogs()) : nullptr;
    settle();
    std::vector<std::string> stored;
    for (const auto& s : core.calls_of("mainSetLocalOption")) stored.push_back(s.text(0));
    // The order counts too: the token is stored before the user.
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(error, c.error);
    // The running state is ended through this callback when a second step opens, not by the
    // replies that close the dialog or fail.
    EXPECT_EQ(stopped, c.second_step != 0);
    EXPECT_EQ(step != nullptr, c.second_step != 0);
    if (step) {
      // The address is shown only in an e-mail step whose reply names a user: the fourth reply has
      // one, the fifth does not.
      EXPECT_EQ(step->show_email, c.second_step == 1 && reply->user.has_value());
      // An e-mail code takes letters, an authenticator code only six digits.
      step->codeField().setText("AbC12x");
      EXPECT_EQ(step->codeField().ready(), c.second_step == 1);
    }
    t.w->dialogs().dismissAll();
    settle();
  }
}

// Shared by the oathtool command, which makes the code, and the server double, which checks it.
constexpr const char* kTotpSecret = "JBFHX9CSUMMI2IFV";

// Takes the code from a separate program, so the check does not rest on this project's own
// arithmetic alone. If oathtool is missing or takes over 5 seconds the result is empty, and the
// caller's check for six characters fails.
std::string oathtool_code() {
  QProcess p;
  p.start("oathtool", {"--totp", "-b", kTotpSecret});
  if (!p.waitForFinished(5000)) return {};
  return p.readAllStandardOutput().trimmed().toStdString();
}

// A classic main window over the stand-in core with its API server.
struct ClassicAccount : ui_models::testing::AccountWindow {
  explicit ClassicAccount(core_standin::Scenario scenario = {})
      : AccountWindow(
            [] {
              register_settings_module();
              install_account_dialogs();
            },
            std::move(scenario)) {
    // Replaces the reset and pull of the other models with entries in `log`. The pull records the
    // token stored at that moment, which shows whether it ran after the store.
    ui_models::UserModel::set_other_models({[this](ui_core::WindowContext&) {
                                              log.push_back("reset");
                                              return QtFuture::makeReadyFuture();
                                            },
                                            [this] {
                                              log.push_back("pull " + w().localOption("access_token").toStdString());
                                              return QtFuture::makeReadyFuture();
                                            }});
  }
  // The hooks hold `this` and belong to the class, not to one window, so they must be gone before
  // the fixture is.
  ~ClassicAccount() { ui_models::UserModel::set_other_models({}); }
  // Keeps the dialog's future for `answer`. The form may come back null, so callers check it
  // first.
  LoginDialogState* open() {
    result = classicLoginDialog(w());
    return open_dialog_content<LoginDialogState>(w().dialogs());
  }
  // Runs the event loop until the dialog has closed. If it never does, the expectation fails and
  // the answer is empty; reading `result` then would block the test.
  std::optional<bool> answer() {
    EXPECT_TRUE(process_until([&] { return result.isFinished(); }));
    return result.isFinished() ? result.result() : std::nullopt;
  }
  // Stores to disk run in the background; reading before they end could give the file's earlier
  // contents.
  nlohmann::json local_file() {
    quillon_testing::wait_for_background_stores();
    return app_core::testing::python_toml(jvq_common::config::config_file_path("_local"));
  }
  QFuture<std::optional<bool>> result;
  std::vector<std::string> log;
};

TEST(ClassicSignIn, APasswordSignInStoresTheAccountAndPullsTheBooks) {
  // Collects the log for the search at the end; the earlier sink is put back afterwards.
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto before = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  {
    ClassicAccount a;
    // Anything but the options request gets the successful reply, so what the form really sent is
    // checked separately below.
    a.serve([](const ApiRequest& r) {
      if (r.target == "/api/login-options") return ApiReply{200, R"(["oidc/github"])", {}};
      return ApiReply{200, R"({"type":"access_token","access_token":"tok-secret-1","user":{"name":"amy","display_name":"Amy"}})", {}};
    });
    auto* form = a.open();
    ASSERT_TRUE(form);
    // A second call joins the open dialog.
    auto joined = classicLoginDialog(a.w());
    ASSERT_TRUE(process_until([&] { return form->providers().size() == 1; }));
    form->setUserName("amy");
    form->passwordField().text = "pw-secret-9";
    form->onLogin();
    // The slot is taken within `onLogin` itself, so a second press is refused before any event is
    // processed.
    EXPECT_FALSE(form->loginEnabled());
    EXPECT_EQ(a.answer(), true);
    ASSERT_TRUE(process_until([&] { return joined.isFinished(); }));
    EXPECT_EQ(joined.result(), true);
    EXPECT_EQ(a.user().accountLabelWithHandle(), "Amy (@amy)");
    // The hook read the new token, so the pull came after the store, and it ran once for both
    // callers.
    EXPECT_EQ(a.log, std::vector<std::string>{"pull tok-secret-1"});
    nlohmann::json local = a.local_file()["options"];
    EXPECT_EQ(local["access_token"], "tok-secret-1");
    ASSERT_TRUE(local["user_info"].is_string());
    // `user_info` is JSON kept as a text inside the file, so it is parsed a second time.
    EXPECT_EQ(nlohmann::json::parse(local["user_info"].get<std::string>())["name"], "amy");
    const auto login = a.requests("/api/login");
    // One request alone: the call that joined the open dialog did not send another.
    ASSERT_EQ(login.size(), 1u);
    const auto body = nlohmann::json::parse(login[0].body);
    EXPECT_EQ(body["username"], "amy");
    EXPECT_EQ(body["password"], "pw-secret-9");
    EXPECT_EQ(body["type"], "account");
  }
  // Searched after the window is gone, so that lines logged while it closed are covered too.
  for (const char* secret : {"pw-secret-9", "tok-secret-1"}) EXPECT_FALSE(sink->contains(secret)) << secret;
  if (before) jvq_common::log::install_sink(before, true);
}

TEST(ClassicSignIn, FailuresShowUnderThePasswordAndKeepTheFields) {
  quillon_testing::DroppingServer dropping;
  // An `error` member is shown as it stands, whether the status is 403 or 200. A page that is not
  // JSON gives the general error and a toast with the status. A reply with a `type` of the wrong
  // kind gives the general error alone. Status 0 stands for a server that drops the connection.
  struct Case {
    int status;
    std::string body;
    const char* error;
    const char* toast;
  } cases[] = {
      {403, R"({"error":"Wrong password"})", "Wrong password", ""},
      {200, R"({"error":"Locked"})", "Locked", ""},
      {502, "<html>bad gateway</html>", "Unknown Error: The reply is not a JSON object", "HTTP 502"},
      {200, R"({"type":7})", "Unknown Error: \"type\" is not a text", ""},
      {0, "", "Unknown Error: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ClassicAccount a;
    if (c.status) {
      a.serve([&](const ApiRequest& r) {
        if (r.target == "/api/login-options") return ApiReply{200, "[]", {}};
        return ApiReply{c.status, c.body, {}};
      });
    } else {
      a.set_api_server("http://127.0.0.1:" + std::to_string(dropping.port()));
    }
    auto* form = a.open();
    ASSERT_TRUE(form);
    form->setUserName("bob");
    form->passwordField().text = "pw";
    form->onLogin();
    ASSERT_TRUE(process_until([&] { return !form->inProgress(); }));
    // Compared by its beginning, because the text after "Unknown Error: " for a dropped connection
    // is not fixed here.
    EXPECT_TRUE(form->passwordError().startsWith(c.error)) << "shown: " << form->passwordError().toStdString();
    EXPECT_EQ(form->userName(), "bob");
    EXPECT_EQ(form->passwordField().text, "pw");
    EXPECT_TRUE(form->loginEnabled());
    // Checked for the 502 case, the one row that names a toast.
    if (*c.toast) {
      ASSERT_FALSE(a.w().toasts().entries().isEmpty());
      EXPECT_EQ(a.w().toasts().entries().back()->property("text").toString(), c.toast);
    }
    // Closed with the X: false, the password emptied, the books pulled all the same.
    form->cancel();
    EXPECT_EQ(form->passwordField().text, "");
    EXPECT_EQ(a.answer(), false);
    // Nobody signed in, so the token is empty and the entry is just "pull " with its trailing
    // space.
    EXPECT_EQ(a.log, std::vector<std::string>{"pull "});
  }
}

TEST(ClassicSignIn, TheSecondStepWithAnEmailCodeOrAnAuthenticatorCode) {
  for (bool authenticator : {false, true}) {
    SCOPED_TRACE(authenticator ? "authenticator" : "e-mail");
    auto sink = std::make_shared<jvq_common::log::MemorySink>();
    auto before = jvq_common::log::current_sink();
    jvq_common::log::install_sink(sink, true);
    // Declared outside the block, so the code that was used can be searched for in the log after
    // the window has closed.
    std::string code;
    {
      ClassicAccount a;
      a.serve([&](const ApiRequest& r) {
        if (r.target == "/api/login-options") return ApiReply{200, "[]", {}};
        const auto body = nlohmann::json::parse(r.body);
        // The password request has the type "account" and is answered with the secret "step-1";
        // any other request is taken as the second step.
        if (body["type"] == "account")
          return ApiReply{200,
                          std::string(R"({"type":"email_check","secret":"step-1","tfa_type":")") +
                              (authenticator ? "tfa_check" : "email_check") + R"(","user":{"name":"amy","email":"amy@x"}})",
                          {}};
        const std::string got = body.value("verificationCode", "");
        // An authenticator code must arrive in both `tfaCode` and `verificationCode` and be valid
        // now. An e-mail code must come in `verificationCode` alone.
        const bool good = authenticator
                              ? body.value("tfaCode", "") == got &&
                                    app_core::totp_accepts(kTotpSecret, got, static_cast<std::uint64_t>(std::time(nullptr)))
                              : got == "Xy7Ab2" && !body.contains("tfaCode");
        // The second step has to return the secret of the first, which ties the code to the
        // password already accepted.
        if (!good || body["secret"] != "step-1") return ApiReply{200, R"({"error":"Wrong code"})", {}};
        return ApiReply{200, R"({"type":"access_token","access_token":"tok-step-2","user":{"name":"amy"}})", {}};
      });
      auto* form = a.open();
      ASSERT_TRUE(form);
      form->setUserName("amy");
      form->passwordField().text = "pw-secret-3";
      form->onLogin();
      auto* step = open_dialog_content<VerificationCodeModel>(a.w().dialogs());
      ASSERT_TRUE(step);
      EXPECT_EQ(step->show_email, !authenticator);
      // The form rests while the second step is open: its own request has ended.
      EXPECT_FALSE(form->inProgress());
      // A wrong code shows the server's error; the right one signs in at once.
      step->codeField().setText(authenticator ? "000000" : "Wrong1");
      ASSERT_TRUE(process_until([&] { return !step->error().isEmpty(); }));
      EXPECT_EQ(step->error(), "Wrong code");
      // Made just before use, because an authenticator code is valid for a short time only.
      code = authenticator ? oathtool_code() : "Xy7Ab2";
      ASSERT_EQ(code.size(), 6u);
      // Setting the sixth character sends the code; no button is pressed. It also shows that the
      // step can be used again after a wrong code.
      step->codeField().setText(QString::fromStdString(code));
      // The sign-in dialog closes with false once the second step signed in.
      EXPECT_EQ(a.answer(), false);
      EXPECT_EQ(a.w().localOption("access_token"), "tok-step-2");
      EXPECT_EQ(a.user().userNameText(), "amy");
      EXPECT_EQ(a.local_file()["options"]["access_token"], "tok-step-2");
    }
    // The password, the token, the secret between the steps and the code itself must all stay out
    // of the log.
    for (const std::string& secret : {std::string("pw-secret-3"), std::string("tok-step-2"), std::string("step-1"), code})
      EXPECT_FALSE(sink->contains(secret)) << secret;
    if (before) jvq_common::log::install_sink(before, true);
  }
}

TEST(ClassicSignIn, AProviderSignsInThroughTheCoreAndClosesTheDialog) {
  ClassicAccount* account = nullptr;
  std::string page;
  // The scenario needs the server's address, so the server is started first and the scenario is
  // built from its URL. gitlab has an address but no `auth_body`, which is why it never finishes.
  auto scenario_for = [](const std::string& url) {
    auto s = core_standin::parse_scenario(
        nlohmann::json{{"flags",
                        {{"account_auth",
                          {{"github",
                            {{"url", url},
                             {"auth_body",
                              {{"access_token", "tok-sso-4"}, {"type", "access_token"}, {"user", {{"name", "gus"}}}}}}},
                           {"gitlab", {{"url", url + "/lab"}}}}}}}}
            .dump());
    EXPECT_TRUE(s);
    return s ? std::move(*s) : core_standin::Scenario{};
  };
  quillon_testing::ApiServer api([](const ApiRequest& r) {
    if (r.target == "/api/login-options") return ApiReply{200, R"(["oidc/gitlab","oidc/github"])", {}};
    return ApiReply{200, "<html>sign in</html>", {}};
  });
  // The sign-in address points to the same server double, so the test needs nothing outside the
  // machine.
  page = api.url() + "/sso/page";
  ClassicAccount a(scenario_for(page));
  account = &a;
  a.set_api_server(api.url());
  auto* form = a.open();
  ASSERT_TRUE(form);
  ASSERT_TRUE(process_until([&] { return form->providers().size() == 2; }));
  auto& providers = form->providerStates();
  // The buttons follow the server's list, not the scenario, which names github first.
  EXPECT_EQ(providers[0]->name, "gitlab");
  // The gitlab flow never ends; github pressed after it replaces it.
  providers[0]->press();
  // gitlab must have its URL before github is pressed; otherwise it could be replaced before its
  // page was opened.
  ASSERT_TRUE(process_until([&] { return !providers[0]->url().isEmpty(); }));
  providers[1]->press();
  EXPECT_EQ(a.answer(), true);
  std::vector<std::string> opened;
  for (const QUrl& u : a.s.t->services.urls.opened) opened.push_back(u.toString().toStdString());
  // gitlab's page opens first and github's second, each once.
  EXPECT_EQ(opened, (std::vector<std::string>{page + "/lab", page}));
  // The core's `auth_body` goes through the same steps as a password reply: the account is stored
  // and the books are pulled with the new token.
  EXPECT_EQ(a.w().localOption("access_token"), "tok-sso-4");
  EXPECT_EQ(a.user().userNameText(), "gus");
  EXPECT_EQ(a.log, std::vector<std::string>{"pull tok-sso-4"});
  (void)account;
}

TEST(AccountTab, SigningInAndOutWhileItIsOpen) {
  RecordingCore core;
  core.answers["mainResolveAvatarUrl"] = ui_abi::Value{std::string("https://a.example/p.png")};
  TestWindow t;
  AccountTabState tab(*t.w);
  ui_models::UserModel& user = t.w->globalFFI()->model<ui_models::UserModel>(*t.w);
  EXPECT_FALSE(tab.signedIn());
  EXPECT_EQ(tab.buttonLabel(), "Login");
  EXPECT_EQ(tab.avatar(), nullptr);
  int changes = 0;
  // Connected after the tab was built, so the count leaves out the construction.
  QObject::connect(&tab, &AccountTabState::changed, [&] { ++changes; });
  (void)user.parseAndUpdateUser(ui_models::UserPayload{"bob", "Bob", "p.png", "", {}});
  // How many signals one update sends is left open; the tab must only have been told.
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(tab.signedIn());
  EXPECT_EQ(tab.buttonLabel(), "Logout (Bob (@bob))");
  EXPECT_EQ(tab.displayName(), "Bob");
  EXPECT_EQ(tab.handle(), "@bob");
  ASSERT_NE(tab.avatar(), nullptr);
  // The picture comes from the address the core resolved, not from the "p.png" of the user's data.
  EXPECT_EQ(tab.avatar()->property("source").toUrl(), QUrl("https://a.example/p.png"));
  // With the display name equal to the user name the handle is left out, so the label does not say
  // the name twice.
  user.displayName.set("bob");
  EXPECT_EQ(tab.buttonLabel(), "Logout (bob)");
  // Signing out through the model, not the tab's button: the open tab has to follow by itself and
  // drop its avatar.
  QFuture<void> out = user.reset();
  ASSERT_TRUE(process_until([&] { return out.isFinished(); }));
  EXPECT_FALSE(tab.signedIn());
  EXPECT_EQ(tab.buttonLabel(), "Login");
  EXPECT_EQ(tab.handle(), "");
  EXPECT_EQ(tab.avatar(), nullptr);
}

}  // namespace
}  // namespace ui_settings

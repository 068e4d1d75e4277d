// The account's views on a display, for a person (build/ui-screenshots/account/ when
// QUILLON_UI_SCREENSHOTS is set): the classic sign-in dialog with four providers (one with
// the server's own icon), its errors, a running provider with the URL box folded and
// open, a failed one, the second step, and the Account tab signed out and in; in both
// looks where the look has them, light and dark.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>

#include <nlohmann/json.hpp>

#include "api_server/api_server.hpp"
#include "standin_window.hpp"
#include "ui_settings/account.hpp"
#include "ui_settings/settings_page.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using quillon_testing::ApiReply;
using quillon_testing::ApiRequest;
using ui_core::testing::open_dialog_content;
using ui_core::testing::process_until;

// Scripts a sign-in for two of the four providers. The github entry gives an https address and
// keeps running; the keycloak entry gives a javascript: address, which is refused and so produces
// the failed provider's picture. A scenario that does not parse fails the test and yields an empty
// one.
core_standin::Scenario providers_scenario() {
  auto s = core_standin::parse_scenario(
      nlohmann::json{{"flags",
                      {{"account_auth",
                        {{"github", {{"url", "https://id.example.com/authorize?client=quillon&state=0123456789abcdef"}}},
                         {"keycloak", {{"url", "javascript:alert(1)"}}}}}}}}
          .dump());
  EXPECT_TRUE(s);
  return s ? std::move(*s) : core_standin::Scenario{};
}

// The options reply is a JSON array with a single string in it: "common-oidc/" followed by the
// provider list, itself dumped to JSON text. Every other request is refused with 403, which gives
// the picture of the server's error.
ApiReply login_options(const ApiRequest& r) {
  if (r.target == "/api/login-options") {
    const nlohmann::json providers = nlohmann::json::array(
        {{{"name", "github"},
          {"icon", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><circle cx="10" cy="10" r="9" fill="#2da44e"/><path d="M6 10l3 3 5-6" stroke="#fff" stroke-width="2" fill="none"/></svg>)"}},
         {{"name", "azure"}},
         {{"name", "google"}},
         {{"name", "keycloak"}}});
    return ApiReply{200, nlohmann::json::array({"common-oidc/" + providers.dump()}).dump(), {}};
  }
  return ApiReply{403, R"({"error":"Wrong password"})", {}};
}

struct AccountShots {
  ui_models::testing::StandinWindow s{true, providers_scenario()};
  quillon_testing::ApiServer api{login_options};
  QString look;

  ::testing::AssertionResult open(bool product, bool dark) {
    register_settings_module();
    install_account_dialogs();
    look = QString("%1-%2").arg(product ? "vqk" : "classic", dark ? "dark" : "light");
    // The first window serves only to store the options through its core.
    bridge::CorvellaImpl* impl = s.t->w->ffi().impl();
    std::vector<QFuture<void>> done{impl->mainSetLocalOption("vqk-classic-ui", product ? "N" : "Y"),
                                    impl->mainSetLocalOption("theme", dark ? "dark" : "light"),
                                    impl->mainSetOption("api-server", QString::fromStdString(api.url()))};
    // The stores run asynchronously, and the window made next reads the look and theme, so all of
    // them must have ended before it.
    for (auto& f : done) process_until([&] { return f.isFinished(); });
    // A window of its own, made after the look and theme are stored.
    s.t = std::make_unique<ui_core::testing::TestWindow>();
    if (!s.t->show()) return ::testing::AssertionFailure() << "no window";
    s.t->view->resize(760, 620);
    return ::testing::AssertionSuccess();
  }
  ui_core::WindowContext& w() { return *s.t->w; }
  // The look ends the file name: "login" in the classic dark look becomes
  // account/login-classic-dark.
  void shot(const QString& name) {
    QTest::qWait(150);
    ui_core::testing::save_settled_screenshot(s.t->view.get(), "account/" + name + "-" + look);
  }
  // Dialogs are dismissed while their window still lives. Objects given to deleteLater are not
  // removed by processEvents outside a running event loop, so their deletion is forced here,
  // before the members go.
  ~AccountShots() {
    if (!s.t) return;
    w().dialogs().dismissAll();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST(AccountShots, TheClassicSignInDialogItsProvidersAndErrors) {
  for (const bool dark : {false, true}) {
    AccountShots v;
    ASSERT_TRUE(v.open(false, dark));
    auto answer = classicLoginDialog(v.w());
    auto* form = open_dialog_content<LoginDialogState>(v.w().dialogs());
    ASSERT_TRUE(form);
    // The providers arrive from the API server after the dialog has opened; a picture taken
    // earlier would lack their buttons.
    ASSERT_TRUE(process_until([&] { return form->providers().size() == 4; }));
    v.shot("login");

    // Both fields are still empty, so the form answers by itself with the missing user name and no
    // request is sent.
    form->onLogin();
    v.shot("login-username-missed");
    form->setUserName("bob");
    // Writing `text` directly emits nothing; the signal is sent by hand so that the form and the
    // view notice the edit.
    form->passwordField().text = "wrong";
    emit form->passwordField().changed();
    form->onLogin();
    ASSERT_TRUE(process_until([&] { return !form->inProgress() && !form->passwordError().isEmpty(); }));
    v.shot("login-server-error");

    // The states follow the order of the server's list: index 0 is github and index 3, used below,
    // is keycloak.
    OidcProviderState& github = *form->providerStates()[0];
    github.press();
    ASSERT_TRUE(process_until([&] { return !github.url().isEmpty(); }));
    v.shot("login-provider-running");
    github.urlClicked();
    v.shot("login-provider-url-open");

    OidcProviderState& keycloak = *form->providerStates()[3];
    keycloak.press();
    // Waiting for `enabled` too makes the picture show buttons that can be pressed again.
    ASSERT_TRUE(process_until([&] { return !keycloak.failureMessage().isEmpty() && keycloak.enabled(); }));
    v.shot("login-provider-failed");
    form->cancel();
    ASSERT_TRUE(process_until([&] { return answer.isFinished(); }));
  }
}

TEST(AccountShots, TheSecondStepAndTheAccountTab) {
  for (const bool product : {true, false})
    for (const bool dark : {false, true}) {
      AccountShots v;
      ASSERT_TRUE(v.open(product, dark));
      // The second step is opened directly, with a made-up user, so no sign-in has to run before
      // it.
      auto step = verificationCodeDialog(v.w(), ui_models::UserPayload{"amy", "Amy", "", "amy@example.com", {}},
                                         "s", true);
      auto* code = open_dialog_content<VerificationCodeModel>(v.w().dialogs());
      ASSERT_TRUE(code);
      // Four characters leave the code incomplete; a full six-character code would be sent to the
      // server at once.
      code->codeField().setText("AB12");
      v.shot("verification");
      code->cancel();
      ASSERT_TRUE(process_until([&] { return step.isFinished(); }));

      // Declared before the page that points to it, so that the page is destroyed first.
      AccountTabState tab(v.w());
      QQmlComponent c(&v.w().engine());
      c.setData("import QtQuick\nimport Quillon.Settings\nSettingsAccountPage { anchors.fill: parent }\n",
                QUrl("qrc:/test/account_tab.qml"));
      std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(
          c.createWithInitialProperties({{"tabState", QVariant::fromValue<QObject*>(&tab)}})));
      ASSERT_TRUE(page) << c.errorString().toStdString();
      // The visual parent gives `anchors.fill` its size; the unique_ptr above remains the owner.
      page->setParentItem(v.s.t->view->property("page").value<QQuickItem*>());
      v.shot("account-tab-signed-out");
      (void)v.w().globalFFI()->model<ui_models::UserModel>(v.w()).parseAndUpdateUser(
          ui_models::UserPayload{"amy", "Amy Example", "", "", {}});
      // Updating the user model is enough: the tab follows its signal, and the same page now shows
      // the account.
      ASSERT_TRUE(tab.signedIn());
      v.shot("account-tab-signed-in");
    }
}

}  // namespace
}  // namespace ui_settings

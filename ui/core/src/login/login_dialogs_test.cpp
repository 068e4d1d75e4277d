// The login and elevation dialogs over a recording core, in both looks: what reaches the
// core and when, which dialog replaces which, tags, cancelling closes the connection, and
// secrets never logged; then each view driven by keys and clicks (offscreen).
#include <gtest/gtest.h>
#include <QQuickItem>
#include <QTest>

#include "jvq_common/base/log.hpp"
#include "recording_core.hpp"
#include "ui_core/login_dialogs.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

const QUuid kSession = QUuid::fromString(QStringLiteral("0b4d1e2a-5c6f-4a3b-9e8d-7f6a5b4c3d2e"));
const QString kSid = kSession.toString(QUuid::WithoutBraces);

struct Login : ::testing::TestWithParam<bool> {  // the product look or the classic one
  testing::RecordingCore core;
  // The window's clock stands still: nothing here may wait on a timer of the window.
  FakeTimerFactory clock;
  std::unique_ptr<testing::TestWindow> t;
  Login() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(GetParam() ? "" : "Y")};
    t = std::make_unique<testing::TestWindow>(QStringLiteral("remote"), 1, &clock);
    EXPECT_TRUE(t->show());
    tabs({"a", "b", "c"});
  }
  bool product() const { return GetParam(); }
  WindowContext& w() { return *t->w; }
  OverlayDialogManager& m() { return t->w->dialogs(); }

  void tabs(std::initializer_list<const char*> keys) {
    t->w->set_tabs(
        std::make_unique<DesktopTabController>(DesktopTabType::remoteScreen, t->w->timers()));
    for (const char* k : keys) t->w->tabs()->add(TabInfo{k, k, {}, {}, true, {}, {}, {}});
  }
  int tab_count() { return static_cast<int>(t->w->tabs()->tabs().size()); }

  // Each call of `op` as its arguments after the session, joined by "|".
  std::vector<std::string> calls(const std::string& op) {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of(op)) {
      std::string line;
      for (std::size_t i = 1; i < c.args.size(); ++i) {
        if (i > 1) line += "|";
        if (const auto* b = std::get_if<bool>(&c.args[i]))
          line += *b ? "true" : "false";
        else
          line += c.text(i);
      }
      EXPECT_EQ(c.text(0), kSession.toRfc4122().toStdString()) << op;
      out.push_back(line);
    }
    return out;
  }

  Dialog* only() {
    process_until([&] { return m().tags().size() == 1; }, std::chrono::seconds(5));
    if (m().tags().size() != 1) {
      ADD_FAILURE() << "dialogs open: " << m().tags().join(",").toStdString();
      return nullptr;
    }
    return m().find(m().tags().front());
  }
  // The content of the one dialog open, once it is a T (some dialogs ask the core first).
  template <class T>
  T* content() {
    T* found = nullptr;
    process_until(
        [&] {
          found = nullptr;
          if (m().tags().size() == 1)
            found = qobject_cast<T*>(m().find(m().tags().front())->content());
          return found != nullptr;
        },
        std::chrono::seconds(5));
    if (!found) ADD_FAILURE() << "dialogs open: " << m().tags().join(",").toStdString();
    return found;
  }
  // The dialog's own keys, as the frame passes them on.
  void key(int k) {
    QPointer<Dialog> d = only();
    ASSERT_NE(d, nullptr);
    d->key(k, true);
    if (d) d->key(k, false);
  }
  // Waits until the loading box is all that shows (closed dialogs may play their exit).
  bool logging_in() {
    return process_until(
        [&] {
          if (m().tags().size() != 1) return false;
          auto* l = qobject_cast<LoadingModel*>(m().find(m().tags().front())->content());
          return l && l->text == "Logging in...";
        },
        std::chrono::seconds(5));
  }
  DialogButtonModel* button(QObject* content, const QString& label) {
    QList<QObject*> list = content->property("buttons").value<QList<QObject*>>();
    for (QObject* b : list)
      if (auto* d = qobject_cast<DialogButtonModel*>(b); d && d->label() == label) return d;
    return nullptr;
  }
  QStringList labels(QObject* content) {
    QStringList out;
    for (QObject* b : content->property("buttons").value<QList<QObject*>>())
      out << qobject_cast<DialogButtonModel*>(b)->label();
    return out;
  }
};

TEST_P(Login, ThePasswordGoesTrimmedOnceWithTheRememberedFlagAndTurnsIntoLoggingIn) {
  struct Case {
    const char* typed;
    std::optional<bool> remembered;  // the core's answer
    bool toggle;                     // the user flips the remember choice
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"", std::nullopt, false, {}},
      {"   ", true, false, {}},  // only blanks: nothing sent, the dialog stays
      {"  pass word  ", std::nullopt, false, {"||pass word|false"}},
      {"x", true, false, {"||x|true"}},
      {"x", true, true, {"||x|false"}},
      {"x", false, true, {"||x|true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    core.seen.clear();
    m().dismissAll();
    if (c.remembered)
      core.answers["sessionGetRemember"] = ui_abi::Value{*c.remembered};
    else
      core.answers.erase("sessionGetRemember");
    enterPasswordDialog(w(), kSession, m());
    auto* model = content<ConnectDialogModel>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(core.calls_of("sessionGetRemember").size(), 1u);
    EXPECT_EQ(model->remember(), c.remembered.value_or(false));
    EXPECT_FALSE(model->has_os);
    // The product look shows its password alert for this dialog alone.
    EXPECT_EQ(only()->view().fileName(),
              product() ? "PasswordAlertView.qml" : "ConnectDialogView.qml");
    EXPECT_EQ(labels(model),
              product() ? (QStringList{"Cancel", "Connect"}) : (QStringList{"Cancel", "OK"}));
    if (c.toggle) model->setRemember(!model->remember());
    model->passwordField()->text = c.typed;
    key(Qt::Key_Return);
    model->submit();  // a second submit (the field's Enter, a double click) sends nothing more
    EXPECT_EQ(calls("sessionLogin"), c.sent);
    if (c.sent.empty()) {
      EXPECT_EQ(content<ConnectDialogModel>(), model);
      continue;
    }
    ASSERT_TRUE(logging_in());
    // The loading box's Cancel closes the connection.
    const int before = tab_count();
    qobject_cast<LoadingModel*>(only()->content())->pressCancel();
    EXPECT_EQ(tab_count(), before - 1);
    tabs({"a", "b", "c"});
  }
}

TEST_P(Login, TheOsAccountNeedsAUserNameAndGoesTrimmedWithThePassword) {
  // The OS account alone: the remembered flag is not read.
  enterUserLoginDialog(w(), kSession, m());
  auto* model = content<ConnectDialogModel>();
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(core.calls_of("sessionGetRemember").empty());
  EXPECT_EQ(only()->view().fileName(), "ConnectDialogView.qml");
  EXPECT_EQ(model->desc_tip, "terminal-admin-login-tip");
  EXPECT_EQ(model->passwordField(), nullptr);
  EXPECT_FALSE(model->osPasswordField()->auto_focus);
  model->setOsUsername("   ");
  model->submit();
  EXPECT_EQ(model->usernameError(), "Empty Username");
  EXPECT_TRUE(calls("sessionLogin").empty());
  model->setOsUsername(" admin ");
  EXPECT_TRUE(model->usernameError().isEmpty());  // typing clears it
  model->submit();
  EXPECT_EQ(calls("sessionLogin"), std::vector<std::string>{"admin|||false"});
  ASSERT_TRUE(logging_in());

  // Both: the classic form in either look; an empty connection password stays.
  core.seen.clear();
  enterUserLoginAndPasswordDialog(w(), kSession, m());
  model = content<ConnectDialogModel>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(only()->view().fileName(), "ConnectDialogView.qml");
  EXPECT_EQ(core.calls_of("sessionGetRemember").size(), 1u);
  EXPECT_TRUE(model->passwordField() && !model->passwordField()->auto_focus);
  model->setOsUsername("root");
  model->osPasswordField()->text = " os pw ";
  model->passwordField()->text = " ";
  key(Qt::Key_Return);
  EXPECT_TRUE(calls("sessionLogin").empty());
  model->passwordField()->text = " 123 ";
  key(Qt::Key_Return);
  EXPECT_EQ(calls("sessionLogin"), std::vector<std::string>{"root|os pw|123|false"});
}

TEST_P(Login, CancellingALoginDialogClosesTheConnectionOnce) {
  struct Case {
    const char* name;
    std::function<void()> open;
    bool by_escape;
  };
  auto password = [&] { enterPasswordDialog(w(), kSession, m()); };
  auto user = [&] { enterUserLoginDialog(w(), kSession, m()); };
  auto two_fa = [&] { enter2FaDialog(w(), kSession, m()); };
  auto wrong = [&] {
    wrongPasswordDialog(w(), kSession, m(), "re-input-password", "Wrong Password", "Try again");
  };
  auto accept = [&] {
    showWaitAcceptDialog(w(), "wait-remote-accept-nook", "Prompt", "Waiting", m());
  };
  const Case cases[] = {
      {"password", password, true}, {"password", password, false}, {"user", user, true},
      {"user", user, false},        {"2fa", two_fa, true},         {"2fa", two_fa, false},
      {"wrong", wrong, true},       {"wrong", wrong, false},       {"accept", accept, true},
      {"accept", accept, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.by_escape ? " by Escape" : " by Cancel"));
    tabs({"a", "b", "c"});
    m().dismissAll();
    c.open();
    QObject* model = content<QObject>();
    if (c.by_escape) {
      QPointer<Dialog> d = only();
      for (int i = 0; i < 2 && d; ++i) d->key(Qt::Key_Escape, true);
    } else {
      DialogButtonModel* cancel = button(model, "Cancel");
      ASSERT_NE(cancel, nullptr);
      cancel->press();
      cancel->press();
    }
    EXPECT_EQ(tab_count(), 2);
    EXPECT_TRUE(calls("sessionLogin").empty());
    EXPECT_TRUE(calls("sessionSend2Fa").empty());
  }
}

TEST_P(Login, TheTwoFactorOkFollowsTheCodeAndTheTrustChoiceOnlyWhenOffered) {
  struct Case {
    const char* typed;
    bool ready;
  };
  for (bool offered : {false, true}) {
    core.answers["sessionGetEnableTrustedDevices"] = ui_abi::Value{offered};
    enter2FaDialog(w(), kSession, m());
    auto* model = content<TwoFaDialogModel>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->title, "enter-2fa-title");
    EXPECT_EQ(model->codeField().title, "Verification code");
    EXPECT_EQ(model->trust_shown, offered);
    for (const Case& c : {Case{"12345", false}, Case{"123456", true}, Case{"12345a", false},
                          Case{"1234567", false}, Case{"", false}, Case{"654321", true}}) {
      model->codeField().setText(c.typed);
      EXPECT_EQ(model->ready(), c.ready) << c.typed;
      EXPECT_EQ(model->okButton().enabled(), c.ready) << c.typed;
    }
    model->codeField().setText("12345");
    model->okButton().press();  // disabled: nothing
    EXPECT_TRUE(calls("sessionSend2Fa").empty());
    model->setTrust(true);
    model->codeField().setText("123456");
    model->okButton().press();
    key(Qt::Key_Return);  // sent once
    EXPECT_EQ(calls("sessionSend2Fa"),
              std::vector<std::string>{offered ? "123456|true" : "123456|false"});
    ASSERT_TRUE(logging_in());
    core.seen.clear();
  }
  // Enter sends whatever the code holds.
  enter2FaDialog(w(), kSession, m());
  content<TwoFaDialogModel>()->codeField().setText("123");
  key(Qt::Key_Return);
  EXPECT_EQ(calls("sessionSend2Fa"), std::vector<std::string>{"123|false"});
}

TEST_P(Login, AWrongPasswordOffersThePasswordDialogAgain) {
  for (int k : {0, int(Qt::Key_Return)}) {
    m().showLoading("Connecting...");
    wrongPasswordDialog(w(), kSession, m(), "re-input-password", "Wrong Password",
                        "Do you want to enter again?");
    auto* box = content<MessageBoxModel>();  // the loading box went
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(labels(box), (QStringList{"Cancel", "Retry"}));
    if (k)
      key(k);
    else
      button(box, "Retry")->press();
    EXPECT_NE(content<ConnectDialogModel>(), nullptr);
    EXPECT_EQ(tab_count(), 3);
  }
}

TEST_P(Login, WaitingForTheAcceptStaysUntilReplaced) {
  m().showLoading("Connecting...");
  showWaitAcceptDialog(w(), "wait-remote-accept-nook", "Prompt", "Waiting for the peer", m());
  auto* box = content<MessageBoxModel>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(labels(box), QStringList{"Cancel"});
  key(Qt::Key_Return);  // nothing
  EXPECT_EQ(content<MessageBoxModel>(), box);
  EXPECT_EQ(tab_count(), 3);
  button(box, "Cancel")->press();
  EXPECT_EQ(tab_count(), 2);
  EXPECT_EQ(content<MessageBoxModel>(), box);
}

TEST_P(Login, TheOnBlockBoxJoinsItsTextsByTypeAndNeverStacksOnElevation) {
  struct Case {
    const char* type;
    const char* joined;
  };
  for (const Case& c : {Case{"on-uac", "Blocked\nrequest_elevation_tip"},
                        Case{"on-foreground-elevated", "Blocked\n\nrequest_elevation_tip"}}) {
    SCOPED_TRACE(c.type);
    m().dismissAll();
    m().showLoading("Connecting...");  // stays: the box dismisses nothing
    showOnBlockDialog(w(), kSession, c.type, "Prompt", "Blocked", m());
    const QString tag = kSid + "-" + c.type;
    ASSERT_TRUE(m().existing(tag));
    EXPECT_EQ(m().tags().size(), 2);
    auto* box = qobject_cast<MessageBoxModel*>(m().find(tag)->content());
    EXPECT_EQ(box->text, c.joined);
    EXPECT_EQ(labels(box), (QStringList{"Wait", "Request Elevation"}));
    m().find(tag)->key(Qt::Key_Escape, true);  // Wait
    EXPECT_TRUE(process_until([&] { return !m().existing(tag); }, std::chrono::seconds(5)));
    showOnBlockDialog(w(), kSession, c.type, "Prompt", "Blocked", m());
    m().find(tag)->key(Qt::Key_Return, true);  // Request Elevation
    EXPECT_NE(content<RequestElevationModel>(), nullptr);
    EXPECT_TRUE(m().existing(kSid + "-request-elevation"));
    // While an elevation dialog of the session is open, nothing shows.
    showOnBlockDialog(w(), kSession, c.type, "Prompt", "Blocked", m());
    EXPECT_EQ(m().tags(), QStringList{kSid + "-request-elevation"});
    showWaitUacDialog(w(), kSession, m(), "wait-uac");
    showOnBlockDialog(w(), kSession, c.type, "Prompt", "Blocked", m());
    EXPECT_EQ(m().tags(), QStringList{kSid + "-wait-uac"});
    // Another session's elevation does not hold it back.
    showOnBlockDialog(w(), QUuid::createUuid(), c.type, "Prompt", "Blocked", m());
    EXPECT_EQ(m().tags().size(), 2);
  }
}

TEST_P(Login, WindowsSessionsTakeTheValidItemsAndConnectWithTheChosenOne) {
  struct Case {
    const char* json;
    QStringList keys, names;
  };
  const Case cases[] = {
      {R"([{"sid":"1","name":"Console"},{"sid":"2","name":"<b>x</b>"}])",
       {"1", "2"},
       {"Console", "<b>x</b>"}},
      {R"([{"sid":1,"name":"n"},{"sid":"3"},"x",null,{"sid":"4","name":"RDP"}])", {"4"}, {"RDP"}},
      {R"({"sid":"1","name":"Console"})", {}, {}},
      {"not json", {}, {}},
      {"[]", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    core.seen.clear();
    tabs({"a", "b"});
    m().showLoading("Connecting...");
    showWindowsSessionsDialog(w(), "Multiple Windows sessions found",
                              "Please select the session you want to connect to", m(), kSession,
                              c.json);
    auto* model = content<WindowsSessionsModel>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->keys, c.keys);
    EXPECT_EQ(model->names, c.names);
    key(Qt::Key_Return);  // neither key does anything
    key(Qt::Key_Escape);
    EXPECT_EQ(content<WindowsSessionsModel>(), model);
    if (c.keys.isEmpty()) {
      // Nothing to choose: Cancel closes the connection.
      EXPECT_EQ(labels(model), QStringList{"Cancel"});
      button(model, "Cancel")->press();
      EXPECT_EQ(tab_count(), 1);
      EXPECT_TRUE(calls("sessionSendSelectedSessionId").empty());
      continue;
    }
    EXPECT_EQ(labels(model), QStringList{"Connect"});
    EXPECT_EQ(model->selected(), c.keys.front());
    model->select("no such key");
    model->select(c.keys.back());
    button(model, "Connect")->press();
    button(model, "Connect")->press();
    EXPECT_EQ(calls("sessionSendSelectedSessionId"),
              std::vector<std::string>{c.keys.back().toStdString()});
    EXPECT_EQ(tab_count(), 2);
  }
}

TEST_P(Login, TheElevationRequestChecksTheAccountAndWaitsForThePrompt) {
  // The request replaces every dialog of the manager.
  m().showLoading("Connecting...");
  showRequestElevationDialog(w(), kSession, m());
  auto* model = content<RequestElevationModel>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(m().tags(), QStringList{kSid + "-request-elevation"});
  EXPECT_FALSE(model->passwordField().auto_focus);
  model->setMethod("other");  // not a method
  EXPECT_EQ(model->method(), "");
  model->setMethod("logon");
  model->submit();
  EXPECT_EQ(model->usernameError(), "Empty Username");
  EXPECT_TRUE(model->passwordField().error_text.isEmpty());
  model->setUsername("admin");
  EXPECT_EQ(model->usernameError(), "Empty Username");  // stays once shown
  key(Qt::Key_Return);
  EXPECT_EQ(model->passwordField().error_text, "Empty Password");
  EXPECT_TRUE(calls("sessionElevateWithLogon").empty());
  model->passwordField().text = " pw ";
  model->setUsername(" admin");
  key(Qt::Key_Return);
  model->submit();
  // As typed, not trimmed.
  EXPECT_EQ(calls("sessionElevateWithLogon"), std::vector<std::string>{" admin| pw "});
  EXPECT_TRUE(calls("sessionElevateDirect").empty());
  auto* wait = content<MessageBoxModel>();
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(m().tags(), QStringList{kSid + "-wait-uac"});
  EXPECT_EQ(wait->title, "Wait");
  EXPECT_EQ(wait->text, "wait_accept_uac_tip");
  EXPECT_EQ(labels(wait), QStringList{"OK"});
  key(Qt::Key_Return);
  key(Qt::Key_Escape);
  EXPECT_EQ(content<MessageBoxModel>(), wait);  // neither key closes it
  button(wait, "OK")->press();
  EXPECT_TRUE(process_until([&] { return m().tags().isEmpty(); }, std::chrono::seconds(5)));

  // Back to asking the remote user: the account is not sent.
  showRequestElevationDialog(w(), kSession, m());
  model = content<RequestElevationModel>();
  model->setMethod("logon");
  model->setMethod("");
  model->submit();
  EXPECT_EQ(calls("sessionElevateDirect").size(), 1u);
  EXPECT_EQ(calls("sessionElevateWithLogon").size(), 1u);
  EXPECT_TRUE(m().existing(kSid + "-wait-uac"));

  // Cancel and Escape only close.
  for (int k : {0, int(Qt::Key_Escape)}) {
    showRequestElevationDialog(w(), kSession, m());
    model = content<RequestElevationModel>();
    if (k)
      key(k);
    else
      button(model, "Cancel")->press();
    EXPECT_TRUE(process_until([&] { return m().tags().isEmpty(); }, std::chrono::seconds(5)));
  }
  EXPECT_EQ(calls("sessionElevateDirect").size(), 1u);
  EXPECT_EQ(tab_count(), 3);
}

TEST_P(Login, AnElevationErrorOffersTheRequestAgainUnlessPermissionLacks) {
  struct Case {
    const char* text;
    QStringList buttons;
  };
  for (const Case& c :
       {Case{"No permission", {"Cancel"}}, Case{"Failed to elevate", {"Cancel", "Retry"}}}) {
    SCOPED_TRACE(c.text);
    m().dismissAll();
    m().showLoading("Connecting...");
    showElevationError(w(), kSession, "elevation-error", "Elevation Error", c.text, m());
    const QString tag = kSid + "-elevation-error";
    ASSERT_TRUE(m().existing(tag));
    EXPECT_EQ(m().tags().size(), 2);  // nothing dismissed
    auto* box = qobject_cast<MessageBoxModel*>(m().find(tag)->content());
    EXPECT_EQ(labels(box), c.buttons);
    m().find(tag)->key(Qt::Key_Escape, true);
    EXPECT_TRUE(process_until([&] { return !m().existing(tag); }, std::chrono::seconds(5)));
    showElevationError(w(), kSession, "elevation-error", "Elevation Error", c.text, m());
    m().find(tag)->key(Qt::Key_Return, true);  // Enter retries even without the button
    EXPECT_NE(content<RequestElevationModel>(), nullptr);
  }
}

TEST_P(Login, SessionMessagesOpenTheirDialogsByType) {
  struct Case {
    const char* type;
    const char* shown;  // the content's class, or "" when left to msgBox
    const char* tag_ending;
  };
  const Case cases[] = {
      {"input-password", "ui_core::ConnectDialogModel", ""},
      {"re-input-password", "ui_core::MessageBoxModel", ""},
      {"input-2fa", "ui_core::TwoFaDialogModel", ""},
      {"terminal-admin-login", "ui_core::ConnectDialogModel", ""},
      {"terminal-admin-login-password", "ui_core::ConnectDialogModel", ""},
      {"wait-remote-accept-nook", "ui_core::MessageBoxModel", ""},
      {"on-uac", "ui_core::MessageBoxModel", "-on-uac"},
      {"on-foreground-elevated", "ui_core::MessageBoxModel", "-on-foreground-elevated"},
      {"wait-uac", "ui_core::MessageBoxModel", "-wait-uac"},
      {"elevation-error", "ui_core::MessageBoxModel", "-elevation-error"},
      {"error", "", ""},
      {"input-password-x", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    m().dismissAll();
    const bool opened = showSessionLoginDialog(w(), kSession, m(), c.type, "Title", "Text");
    EXPECT_EQ(opened, *c.shown != 0);
    if (!opened) {
      EXPECT_TRUE(m().tags().isEmpty());
      continue;
    }
    Dialog* d = only();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->content()->metaObject()->className(), c.shown);
    if (*c.tag_ending) {
      EXPECT_EQ(d->tag(), kSid + c.tag_ending);
    }
  }
}

TEST_P(Login, SecretsNeverReachTheLog) {
  auto sink = std::make_shared<jvq_common::log::MemorySink>();
  auto previous = jvq_common::log::current_sink();
  jvq_common::log::install_sink(sink, true);
  core.failures["sessionLogin"] = "peer gone";
  core.failures["sessionElevateWithLogon"] = "peer gone";
  core.failures["sessionSend2Fa"] = "peer gone";
  const QString secrets[] = {"conn-Secret-1", "os-Secret-2", "elev-Secret-3", "864209"};
  enterUserLoginAndPasswordDialog(w(), kSession, m());
  auto* login = content<ConnectDialogModel>();
  login->setOsUsername("root");
  login->osPasswordField()->text = secrets[1];
  login->passwordField()->text = secrets[0];
  login->submit();
  showRequestElevationDialog(w(), kSession, m());
  auto* elevate = content<RequestElevationModel>();
  elevate->setMethod("logon");
  elevate->setUsername("admin");
  elevate->passwordField().text = secrets[2];
  elevate->submit();
  enter2FaDialog(w(), kSession, m());
  content<TwoFaDialogModel>()->codeField().setText(secrets[3]);
  key(Qt::Key_Return);
  // The failures come back and are logged.
  EXPECT_TRUE(
      process_until([&] { return sink->contains("sessionSend2Fa failed: test: peer gone"); },
                    std::chrono::seconds(5)));
  EXPECT_TRUE(sink->contains("sessionLogin failed: test: peer gone"));
  EXPECT_EQ(calls("sessionLogin").size(), 1u);
  for (const auto& e : sink->entries())
    for (const QString& s : secrets)
      EXPECT_EQ(e.message.find(s.toStdString()), std::string::npos) << e.message;
  jvq_common::log::install_sink(previous, true);
}

// --- the views, offscreen: typed into and clicked through ---

struct Views : Login {
  QList<QQuickItem*> items() { return testing::all_items(t->view->contentItem()); }
  QQuickItem* named(const QString& name) {
    QQuickItem* found = nullptr;
    process_until(
        [&] {
          found = nullptr;
          for (QQuickItem* i : items())
            if (i->objectName() == name && i->isVisible() && i->width() > 0) found = i;
          return found != nullptr;
        },
        std::chrono::seconds(5));
    return found;
  }
  // The settled frame of the newest dialog (the product look animates in).
  QQuickItem* frame() {
    QQuickItem* found = nullptr;
    process_until(
        [&] {
          found = nullptr;
          for (QQuickItem* i : items())
            if (i->objectName() == "frame") found = i;
          return found && found->width() > 0 && found->opacity() == 1 && found->scale() == 1;
        },
        std::chrono::seconds(5));
    return found;
  }
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(t->view.get(), Qt::LeftButton, {}, c.toPoint());
  }
  // The view of a button model.
  QQuickItem* button_item(QObject* model) {
    for (QQuickItem* i : items())
      if (i->isVisible() && i->property("button").value<QObject*>() == model) return i;
    return nullptr;
  }
  void type_into(QQuickItem* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    // The field's text input: itself, or the first one inside it.
    QQuickItem* input = field->inherits("QQuickTextInput") ? field : nullptr;
    for (QQuickItem* i : testing::all_items(field))
      if (!input && i->inherits("QQuickTextInput")) input = i;
    ASSERT_NE(input, nullptr);
    input->forceActiveFocus();
    ASSERT_TRUE(process_until([&] { return input->hasActiveFocus(); }, std::chrono::seconds(5)));
    keys(text);
  }
  void keys(const QString& text) {
    for (QChar c : text) QTest::keyClick(t->view.get(), c.toLatin1());
  }
};

TEST_P(Views, ThePasswordDialogIsTypedIntoAndSubmittedByEnter) {
  core.answers["sessionGetRemember"] = ui_abi::Value{true};
  enterPasswordDialog(w(), kSession, m());
  ASSERT_NE(frame(), nullptr);
  auto* model = content<ConnectDialogModel>();
  // The password field takes the keyboard focus by itself.
  QQuickItem* field = named(product() ? "alertPassword" : "password");
  ASSERT_NE(field, nullptr);
  QQuickItem* input = field->inherits("QQuickTextInput") ? field : nullptr;
  for (QQuickItem* i : testing::all_items(field))
    if (!input && i->inherits("QQuickTextInput")) input = i;
  EXPECT_TRUE(process_until([&] { return input && input->hasActiveFocus(); },
                            std::chrono::seconds(5)));
  QQuickItem* remember = named("remember");
  ASSERT_NE(remember, nullptr);
  EXPECT_TRUE(remember->property("checked").toBool());
  click(remember);
  EXPECT_FALSE(model->remember());
  if (product()) {
    type_into(named("alertPassword"), " hunter22 ");
  } else {
    type_into(named("password"), " hunter22 ");
  }
  EXPECT_EQ(model->passwordField()->text, " hunter22 ");
  // Enter in the field: the field's own accept and the frame's submit send it once.
  QTest::keyClick(t->view.get(), Qt::Key_Return);
  EXPECT_EQ(calls("sessionLogin"), std::vector<std::string>{"||hunter22|false"});
  EXPECT_TRUE(logging_in());
}

TEST_P(Views, TheOsAccountFormShowsItsErrorAndSendsWhatWasTyped) {
  enterUserLoginAndPasswordDialog(w(), kSession, m());
  ASSERT_NE(frame(), nullptr);
  auto* model = content<ConnectDialogModel>();
  click(button_item(button(model, "OK")));
  EXPECT_EQ(model->usernameError(), "Empty Username");
  QQuickItem* user = named("osUsername");
  EXPECT_EQ(user->property("errorText").toString(), "Empty Username");
  type_into(user, "root");
  EXPECT_TRUE(user->property("errorText").toString().isEmpty());
  type_into(named("osPassword"), "ospw");
  type_into(named("password"), "pw");
  click(button_item(button(model, "OK")));
  EXPECT_EQ(calls("sessionLogin"), std::vector<std::string>{"root|ospw|pw|false"});
}

TEST_P(Views, TheTwoFactorOkIsClickableOnlyForSixDigits) {
  core.answers["sessionGetEnableTrustedDevices"] = ui_abi::Value{true};
  enter2FaDialog(w(), kSession, m());
  ASSERT_NE(frame(), nullptr);
  auto* model = content<TwoFaDialogModel>();
  type_into(named("code"), "12345");
  QQuickItem* ok = button_item(&model->okButton());
  click(ok);
  EXPECT_TRUE(calls("sessionSend2Fa").empty());
  EXPECT_LT(ok->opacity(), 1);
  click(named("trust"));
  EXPECT_TRUE(model->trust());
  type_into(named("code"), "6");
  EXPECT_TRUE(process_until([&] { return ok->opacity() == 1; }, std::chrono::seconds(2)));
  click(ok);
  EXPECT_EQ(calls("sessionSend2Fa"), std::vector<std::string>{"123456|true"});
}

TEST_P(Views, TheElevationFieldsShowOnlyForTheAccountChoice) {
  showRequestElevationDialog(w(), kSession, m());
  ASSERT_NE(frame(), nullptr);
  auto* model = content<RequestElevationModel>();
  for (QQuickItem* i : items()) EXPECT_NE(i->objectName(), "username");
  click(named("logon"));
  EXPECT_EQ(model->method(), "logon");
  type_into(named("username"), "admin");
  click(button_item(button(model, "OK")));
  EXPECT_EQ(named("elevationPassword")->property("errorText").toString(), "Empty Password");
  type_into(named("elevationPassword"), "pw ");
  click(button_item(button(model, "OK")));
  EXPECT_EQ(calls("sessionElevateWithLogon"), std::vector<std::string>{"admin|pw "});
  EXPECT_TRUE(process_until([&] { return m().existing(kSid + "-wait-uac"); }));
}

TEST_P(Views, AWindowsSessionIsPickedByClickAndConnected) {
  showWindowsSessionsDialog(w(), "Multiple Windows sessions found", "Please select", m(), kSession,
                            R"([{"sid":"1","name":"Console"},{"sid":"7","name":"<b>x</b>"}])");
  ASSERT_NE(frame(), nullptr);
  auto* model = content<WindowsSessionsModel>();
  QQuickItem* second = named("session-7");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->property("title").toString(), "<b>x</b>");  // shown as typed
  click(second);
  EXPECT_EQ(model->selected(), "7");
  click(button_item(button(model, "Connect")));
  EXPECT_EQ(calls("sessionSendSelectedSessionId"), std::vector<std::string>{"7"});
}

TEST_P(Views, TheOnBlockBoxBreaksItsLinesAndRequestsElevationByClick) {
  showOnBlockDialog(w(), kSession, "on-uac", "Prompt", "Blocked by a prompt", m());
  ASSERT_NE(frame(), nullptr);
  auto* box = content<MessageBoxModel>();
  // The message runs on to its end; the tip starts a line of its own.
  QQuickItem *first = nullptr, *last = nullptr, *tip = nullptr;
  for (QQuickItem* i : items())
    if (i->inherits("QQuickText") && i->isVisible()) {
      const QString text = i->property("text").toString();
      if (text.startsWith("Blocked")) first = i;
      if (text.startsWith("prompt")) last = i;
      if (text.endsWith("request_elevation_tip")) tip = i;
    }
  ASSERT_TRUE(first && tip);
  if (first != tip) {  // word by word (the classic look)
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->y(), first->y());
    EXPECT_EQ(tip->x(), first->x());
    EXPECT_GT(tip->y(), first->y());
  } else {  // one centred block (the product look)
    EXPECT_EQ(first->property("text").toString(), "Blocked by a prompt\nrequest_elevation_tip");
    EXPECT_EQ(first->property("lineCount").toInt(), 2);
  }
  click(button_item(button(box, "Request Elevation")));
  EXPECT_NE(content<RequestElevationModel>(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, Login, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });
INSTANTIATE_TEST_SUITE_P(Looks, Views, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Product" : "Classic"; });

}  // namespace
}  // namespace ui_core

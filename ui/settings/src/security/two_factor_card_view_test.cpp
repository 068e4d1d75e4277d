// The Security tab's 2FA card offscreen over the stand-in core (a HOME of its own): its
// row opens the set-up dialog, whose QR code zbarimg reads back; a code that oathtool
// makes from the secret switches two-factor sign-in on and the card shows the bot and the
// trusted-device rows; switching off after the confirmation empties option "2fa" and the
// trusted devices, and the rows go.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "jvq_common/config/trusted_devices.hpp"
#include "security_tab.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_home/two_factor.hpp"
#include "ui_models/server_model.hpp"
#include "view_testing.hpp"
#include "window_fixture.hpp"

namespace ui_settings {
namespace {

using ui_core::testing::process_until;
using ui_core::testing::shown_item;
namespace cfg = jvq_common::config;

// A tool's output, trimmed; none when it did not end cleanly within 10 s.
std::optional<QString> run(const std::vector<std::string>& argv) {
  const auto r = quillon_testing::run_command(argv, std::chrono::seconds(10));
  if (r.exit_code != 0) return std::nullopt;
  // The tools end their output with a newline; without the trim the six-digit length check on the
  // code would fail.
  return QString::fromStdString(r.out).trimmed();
}

// Members are destroyed in reverse, so the order matters: HOME is redirected only once its
// directory exists, and both directories outlive the core, the window and the page that use them.
struct TwoFaCard : ::testing::Test {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  std::unique_ptr<QQuickItem> page;

  void SetUp() override {
    // This comes before any other set-up. TearDown still runs after a skip, which is why it tests
    // `core` before waiting on the stores.
    if (!quillon_testing::have_program("oathtool") || !quillon_testing::have_program("zbarimg"))
      GTEST_SKIP() << "no oathtool or zbarimg";
    ui_core::testing::gui_app();
    ASSERT_TRUE(cfg::set_ipc_socket_root(sockets.path().string()));
    // Process-wide state is dropped once HOME and the socket root point at the temporary
    // directories, and before the core starts, so nothing read from earlier places is carried in.
    quillon_testing::reset_process_state_for_tests();
    reset_tab_keys_for_testing();
    core = std::make_unique<core_standin::StandinCore>(core_standin::Scenario{});
    core->install();
    {
      // A throwaway window stores the option, so the window under test starts with it already set.
      // The write has to finish before the block ends and destroys this window.
      ui_core::testing::TestWindow setter;
      QFuture<void> f = setter.w->ffi().impl()->mainSetLocalOption("vqk-classic-ui", "Y");
      ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
    }
    t = std::make_unique<ui_core::testing::TestWindow>();
    ASSERT_TRUE(t->show());
    t->view->resize(900, 1400);
    // A resize takes effect through the event loop, so it is waited for before the page is laid
    // out at the same 900 by 1400.
    ASSERT_TRUE(process_until([&] { return t->view->height() == 1400; }));
    register_settings_module();
    QQmlComponent c(&t->w->engine(), QUrl(QStringLiteral("qrc:/qt/qml/Quillon/Settings/DesktopSettingPage.qml")));
    page.reset(qobject_cast<QQuickItem*>(c.createWithInitialProperties({{"initialPage", "safety"}})));
    ASSERT_NE(page, nullptr) << c.errorString().toStdString();
    // This sets only the visual parent; the unique_ptr stays the owner, and TearDown must free the
    // page before the window.
    page->setParentItem(t->view->contentItem()->childItems().at(0));
    page->setSize(QSizeF(900, 1400));
  }
  void TearDown() override {
    page.reset();
    t.reset();
    // Stores still running in the background must end while the core exists and HOME is still the
    // temporary one.
    if (core) quillon_testing::wait_for_background_stores();
    core.reset();
    reset_tab_keys_for_testing();
    (void)cfg::set_ipc_socket_root("/tmp");
  }
  SecurityTabState* safety() {
    // The page hands out its state as a plain QObject, so both casts may give null; the caller
    // then gets null and not a crash.
    auto* state = qobject_cast<SettingsPageState*>(page->property("settings").value<QObject*>());
    return state ? qobject_cast<SecurityTabState*>(state->tabState("safety")) : nullptr;
  }
  bool click_box(const char* row) {
    QQuickItem* r = nullptr;
    // The lambda also assigns `r`, so the row found last is the one searched below. A key such as
    // "2fa" is looked up as "row_2fa".
    if (!process_until([&] { return (r = shown_item(t->view.get(), QStringLiteral("row_") + row)) != nullptr; },
                       std::chrono::seconds(5)))
      return false;
    for (QQuickItem* i : ui_core::testing::all_items(r))
      if (i->objectName() == QLatin1String("box") && i->isVisible()) {
        ui_core::testing::click_item(t->view.get(), i);
        return true;
      }
    return false;
  }
  QString trusted() {
    QFuture<QString> f = t->w->ffi().impl()->mainGetTrustedDevices();
    // result() would block on an unfinished future. The text returned instead equals no device
    // list, so the closing comparison with "[]" fails on a timeout.
    if (!process_until([&] { return f.isFinished(); }, std::chrono::seconds(5))) return "(no answer)";
    return f.result();
  }
};

// Both directions share one test because switching off needs the state that switching on leaves
// behind.
TEST_F(TwoFaCard, AnAuthenticatorsCodeSwitchesItOnAndTheConfirmedOffEmptiesTheStores) {
  ASSERT_NE(safety(), nullptr);
  // The password card above takes its rows from the server model's first reading; the
  // card moves once it has them.
  auto& server = t->w->globalFFI()->model<ui_models::ServerModel>(*t->w);
  ASSERT_TRUE(process_until([&] { return server.passwordModelRuns() > 0; }));
  // A counted model run does not mean the rows are laid out. Ten turns of at most 10 ms let the
  // card settle, or the click would land where it used to be.
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(shown_item(t->view.get(), "row_bot"), nullptr);
  ASSERT_TRUE(click_box("2fa"));
  auto* setup = ui_core::testing::open_dialog_content<ui_home::TwoFaSetupModel>(t->w->dialogs());
  ASSERT_NE(setup, nullptr);
  QQuickItem* qr = nullptr;
  ASSERT_TRUE(process_until([&] {
    qr = shown_item(t->view.get(), "qr");
    // Status 1 is Image.Ready in Qt Quick; a grab taken earlier could lack the code.
    return qr && qr->property("status").toInt() == 1;
  }));
  quillon_testing::TempDir shots;
  const QString png = QString::fromStdString((shots.path() / "qr.png").string());
  ASSERT_TRUE(t->view->grabWindow().save(png));
  // With --raw the payload comes without its symbol type in front, and -q drops the summary, so
  // the output is the QR code's text alone.
  const std::optional<QString> decoded = run({"zbarimg", "--raw", "-q", png.toStdString()});
  ASSERT_TRUE(decoded) << "zbarimg read no QR code";
  // The secret is taken from the picture and not from the dialog's model, so the test relies on
  // what an authenticator would scan.
  const QString secret = ui_home::provisioning_secret(*decoded);
  ASSERT_FALSE(secret.isEmpty());
  QQuickItem* field = shown_item(t->view.get(), "code");
  ASSERT_NE(field, nullptr);
  ui_core::testing::click_item(t->view.get(), field->childItems().at(0));
  // The code depends on the current time, so it is made just before it is typed. -b says the
  // secret is base32.
  const std::optional<QString> code = run({"oathtool", "--totp", "-b", secret.toStdString()});
  ASSERT_TRUE(code && code->size() == 6);
  for (QChar c : *code) QTest::keyClick(t->view.get(), c.toLatin1());
  // Nothing here presses a button: the sixth digit alone must submit the code and close the
  // dialog.
  ASSERT_TRUE(process_until([&] { return t->w->dialogs().tags().isEmpty(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(process_until([&] { return shown_item(t->view.get(), "row_bot") != nullptr; }));
  EXPECT_NE(shown_item(t->view.get(), "row_enable-trusted-devices"), nullptr);
  EXPECT_TRUE(safety()->tfa());

  // A trusted device, then off: the confirmation first, then both stores are empty.
  auto seeded = cfg::parse_trusted_devices(R"([{"hwid":[1,2],"time":)" +
                                           std::to_string(QDateTime::currentMSecsSinceEpoch()) +
                                           R"(,"id":"111222333","name":"anna","platform":"Linux"}])");
  ASSERT_TRUE(seeded);
  ASSERT_TRUE(cfg::store_trusted_devices(*seeded));
  // Proves the core sees the seeded device; otherwise the empty list at the end would show
  // nothing.
  ASSERT_NE(trusted(), "[]");
  ASSERT_TRUE(click_box("2fa"));
  auto* confirm = ui_core::testing::open_dialog_content<ui_home::CommonConfirmModel>(t->w->dialogs());
  ASSERT_NE(confirm, nullptr);
  // The click only opened the question; switching off starts here. The row's going is awaited
  // before the stores are read.
  confirm->submit();
  ASSERT_TRUE(process_until([&] { return shown_item(t->view.get(), "row_bot") == nullptr; }));
  EXPECT_EQ(t->w->optionSync("2fa"), "");
  EXPECT_EQ(trusted(), "[]");
  EXPECT_FALSE(safety()->tfa());
}

}  // namespace
}  // namespace ui_settings

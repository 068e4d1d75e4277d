// The two-factor dialogs offscreen over the stand-in core (a HOME of its own): the QR code
// read back from the window by zbarimg carries the core's provisioning text, a code made
// from its secret by oathtool switches two-factor sign-in on, trusted devices go one by
// one and all at once, and switching off empties both.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QQuickItem>
#include <QTest>

#include "jvq_common/config/trusted_devices.hpp"
#include "ui_home/two_factor.hpp"
#include "standin_home.hpp"
#include "window_fixture.hpp"
#include "view_testing.hpp"

namespace ui_home {
namespace {

using ui_core::testing::click_item;
using ui_core::testing::process_until;
using ui_core::testing::save_screenshot;
using ui_core::testing::shown_item;

// A tool's output, or none when it did not run to a clean end within 10 s.
std::optional<QString> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(1000);
    return std::nullopt;
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void type(QQuickWindow* view, const QString& text) {
  for (QChar c : text) QTest::keyClick(view, c.toLatin1());
}

struct TwoFaStandin : ::testing::TestWithParam<bool> {  // dark
  testing::StandinHome home;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  int updates = 0;

  void SetUp() override {
    const std::string failed = home.start(false, GetParam());
    ASSERT_EQ(failed, "");
    t = std::make_unique<ui_core::testing::TestWindow>();
    ASSERT_TRUE(t->show());
  }
  ui_core::WindowContext& w() { return *t->w; }
  QString trusted() {
    QFuture<QString> f = w().ffi().impl()->mainGetTrustedDevices();
    if (!process_until([&] { return f.isFinished(); }, std::chrono::seconds(5)))
      return "(no answer)";
    return f.result();
  }
  template <class T>
  T* content() {
    return ui_core::testing::open_dialog_content<T>(w().dialogs());
  }
  // A frame drawn after now: the layout of every change before it has been applied.
  bool next_frame() {
    int frames = 0;
    auto c = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    t->view->update();
    const bool drawn = process_until([&] { return frames > 0; }, std::chrono::seconds(5));
    QObject::disconnect(c);
    return drawn;
  }
  bool no_dialog_but(int n) {
    return process_until([&] { return w().dialogs().tags().size() == n; }, std::chrono::seconds(5));
  }
  bool no_dialog() {
    return process_until([&] { return w().dialogs().tags().isEmpty(); }, std::chrono::seconds(5));
  }
};

TEST_P(TwoFaStandin, TheQrCodesSecretMakesACodeThatSwitchesItOnAndDevicesGo) {
  const QString shot = GetParam() ? "-dark" : "-light";
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  auto seeded = jvq_common::config::parse_trusted_devices(
      R"([{"hwid":[1,2],"time":)" + std::to_string(now - 3'600'000) +
      R"(,"id":"111222333","name":"anna","platform":"Linux"},{"hwid":[3],"time":)" +
      std::to_string(now - 40LL * ui_models::TrustedDevice::kDayMs) +
      R"(,"id":"444555666","name":"<b>bob</b>","platform":"Windows"},{"hwid":[4,255],"time":)" +
      std::to_string(now - 2 * 3'600'000) +
      R"(,"id":"777888999","name":"carol","platform":"Mac OS"}])");
  ASSERT_TRUE(seeded);
  ASSERT_TRUE(jvq_common::config::store_trusted_devices(*seeded));
  ASSERT_FALSE(w().ffi().impl()->mainHasValid2FaSync());

  // Set-up: read the QR code off the window as a phone would.
  QFuture<void> opened = change2fa(w(), [this] { ++updates; });
  auto* setup = content<TwoFaSetupModel>();
  ASSERT_NE(setup, nullptr);
  QQuickItem* qr = nullptr;
  ASSERT_TRUE(process_until([&] {
    qr = shown_item(t->view.get(), "qr");
    return qr && qr->property("status").toInt() == 1;  // Image.Ready
  }));
  EXPECT_TRUE(opened.isFinished());
  // The classic look's dialogs have no entry animation: the first frame is the last.
  EXPECT_FALSE(w().dialogs().find(w().dialogs().tags().front())->animated());
  quillon_testing::TempDir shots;
  const QString png = QString::fromStdString((shots.path() / "qr.png").string());
  ASSERT_TRUE(t->view->grabWindow().save(png));
  std::optional<QString> decoded = run("zbarimg", {"--raw", "-q", png});
  ASSERT_TRUE(decoded) << "zbarimg read no QR code";
  save_screenshot(t->view.get(), "2fa-setup" + shot);
  ASSERT_TRUE(decoded->startsWith("otpauth://totp/")) << decoded->toStdString();
  const QString secret = provisioning_secret(*decoded);
  ASSERT_FALSE(secret.isEmpty());
  EXPECT_EQ(setup->secret, secret);
  EXPECT_EQ(shown_item(t->view.get(), "secret")->property("text").toString(), secret);

  // A wrong code first: the field says so and the dialog stays.
  QQuickItem* field = shown_item(t->view.get(), "code");
  ASSERT_NE(field, nullptr);
  click_item(t->view.get(), field->childItems().at(0));
  type(t->view.get(), "00000");
  EXPECT_TRUE(setup->codeField().errorText().isEmpty());
  auto code = run("oathtool", {"--totp", "-b", secret});
  ASSERT_TRUE(code && code->size() == 6);
  // A code of another window than the right one's; never equal to it.
  const QString wrong =
      QString::number((code->toInt() + 500'000) % 1'000'000).rightJustified(6, '0');
  for (int i = 0; i < 5; ++i) QTest::keyClick(t->view.get(), Qt::Key_Backspace);
  type(t->view.get(), wrong);
  ASSERT_TRUE(process_until([&] { return !setup->codeField().errorText().isEmpty(); }));
  EXPECT_EQ(updates, 0);
  for (int i = 0; i < 6; ++i) QTest::keyClick(t->view.get(), Qt::Key_Backspace);
  // The code of this moment (made again: the window may have turned meanwhile).
  code = run("oathtool", {"--totp", "-b", secret});
  ASSERT_TRUE(code);
  type(t->view.get(), *code);
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(w().ffi().impl()->mainHasValid2FaSync());
  // Stored sealed, never as the secret itself.
  const QString stored = w().optionSync("2fa");
  EXPECT_FALSE(stored.isEmpty());
  EXPECT_FALSE(stored.contains(secret));

  // The trusted devices, newest first: one row, then the rest at once.
  QFuture<void> listed = manageTrustedDeviceDialog(w());
  auto* table = content<TrustedDevicesModel>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->devices().size(), 3u);
  EXPECT_EQ(table->devices()[0].id, "111222333");
  EXPECT_EQ(table->devices()[2].name, "<b>bob</b>");
  QQuickItem* row = nullptr;
  ASSERT_TRUE(process_until([&] { return (row = shown_item(t->view.get(), "row:1")) != nullptr; }));
  ASSERT_TRUE(next_frame());
  click_item(t->view.get(), row);
  ASSERT_TRUE(process_until([&] { return table->selection().size() == 1; }));
  save_screenshot(t->view.get(), "2fa-trusted-devices" + shot);
  table->deleteButton().press();
  auto* confirm = content<CommonConfirmModel>();
  ASSERT_NE(confirm, nullptr);
  confirm->submit();
  ASSERT_TRUE(process_until([&] { return table->devices().size() == 2; }));
  auto left = ui_models::TrustedDevice::decode(trusted());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, "111222333");
  EXPECT_EQ(left[1].id, "444555666");
  ASSERT_TRUE(no_dialog_but(1));
  // The dialog is centred again for its shorter table once a frame has been laid out.
  ASSERT_TRUE(next_frame());
  click_item(t->view.get(), shown_item(t->view.get(), "selectAll"));
  ASSERT_TRUE(process_until([&] { return table->selectAll(); }));
  table->deleteButton().press();
  confirm = content<CommonConfirmModel>();
  ASSERT_NE(confirm, nullptr);
  confirm->submit();
  ASSERT_TRUE(process_until([&] { return table->devices().empty(); }));
  EXPECT_EQ(trusted(), "[]");
  table->cancel();
  ASSERT_TRUE(no_dialog());

  // Off again: no dialog, the set-up and the devices gone.
  ASSERT_TRUE(jvq_common::config::store_trusted_devices(*seeded));
  QFuture<void> off = change2fa(w(), [this] { ++updates; });
  ASSERT_TRUE(process_until([&] { return off.isFinished(); }));
  EXPECT_EQ(updates, 2);
  EXPECT_TRUE(w().dialogs().tags().isEmpty());
  EXPECT_FALSE(w().ffi().impl()->mainHasValid2FaSync());
  EXPECT_EQ(trusted(), "[]");
}

TEST_P(TwoFaStandin, TheBotTokenIsTypedHiddenAndARefusalShowsInRed) {
  QFuture<void> opened = changeBot(w(), [this] { ++updates; });
  auto* bot = content<BotDialogModel>();
  ASSERT_NE(bot, nullptr);
  QQuickItem* token = nullptr;
  ASSERT_TRUE(process_until([&] { return (token = shown_item(t->view.get(), "token")) != nullptr; }));
  QObject* input = token->property("input").value<QObject*>();
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(process_until([&] { return input->property("activeFocus").toBool(); }));
  EXPECT_EQ(input->property("echoMode").toInt(), 2);  // TextInput.Password
  type(t->view.get(), "12345:short");
  EXPECT_EQ(bot->token(), "12345:short");
  bot->submit();
  ASSERT_TRUE(process_until([&] { return !bot->message().isEmpty(); }));
  EXPECT_EQ(bot->message(), w().translate("Invalid bot token"));
  EXPECT_TRUE(shown_item(t->view.get(), "message"));
  EXPECT_FALSE(w().ffi().impl()->mainHasValidBotSync());
  bot->setToken("  123456:" + QString(32, 'k') + " ");
  bot->submit();
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(w().ffi().impl()->mainHasValidBotSync());
  // No trace of the token in the call log.
  for (const auto& e : home.core->calls().entries())
    EXPECT_EQ(e.args.find("kkkkkkkk"), std::string::npos) << e.op;
  QFuture<void> off = changeBot(w(), [this] { ++updates; });
  ASSERT_TRUE(process_until([&] { return off.isFinished(); }));
  EXPECT_EQ(updates, 2);
  EXPECT_FALSE(w().ffi().impl()->mainHasValidBotSync());
}

INSTANTIATE_TEST_SUITE_P(Looks, TwoFaStandin, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace ui_home

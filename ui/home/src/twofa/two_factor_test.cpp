// The two-factor, bot and trusted-device dialogs over a recording core: what reaches the
// core and in which order, when OK may be pressed, what a refusal shows, the selection
// rules, and the removal request.
#include "ui_home/two_factor.hpp"

#include <gtest/gtest.h>

#include "recording_core.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_core::testing::process_until;

constexpr std::int64_t kNow = 1'760'000'000'000;
constexpr std::int64_t kDay = ui_models::TrustedDevice::kDayMs;

struct TwoFa : ::testing::Test {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  int updates = 0;
  std::function<void()> update = [this] { ++updates; };

  void open() {
    core.answers["mainGetLocalOption:vqk-classic-ui"] = ui_abi::Value{std::string("Y")};
    t = std::make_unique<ui_core::testing::TestWindow>(QStringLiteral("main"), 0, &clock);
    ASSERT_TRUE(t->show());
  }
  ui_core::WindowContext& w() { return *t->w; }
  ui_core::OverlayDialogManager& m() { return t->w->dialogs(); }
  template <class T>
  T* content() {
    return ui_core::testing::open_dialog_content<T>(m());
  }
  bool no_dialog() {
    return process_until([&] { return m().tags().isEmpty(); }, std::chrono::seconds(5));
  }
  bool finished(QFuture<void> f) {
    return process_until([&] { return f.isFinished(); }, std::chrono::seconds(5));
  }
  std::vector<std::string> texts(const std::string& op, std::size_t arg) {
    std::vector<std::string> out;
    for (const auto& c : core.calls_of(op)) out.push_back(c.text(arg));
    return out;
  }
  void press(QObject* content, const QString& label) {
    for (QObject* b : content->property("buttons").value<QList<QObject*>>())
      if (auto* d = qobject_cast<ui_core::DialogButtonModel*>(b); d->label() == label)
        return d->press();
    ADD_FAILURE() << "no button " << label.toStdString();
  }
};

TEST(TwoFaRules, TheSecretIsTheFirstSecretParameter) {
  struct Case {
    const char* text;
    const char* secret;
  } cases[] = {
      {"otpauth://totp/Q:1?secret=JBSWY3DP&issuer=Q", "JBSWY3DP"},
      {"otpauth://totp/Q:1?issuer=Q&secret=ABC", "ABC"},
      {"otpauth://totp/Q:1?secret=A&secret=B", "A"},
      {"otpauth://totp/Q:1?issuer=Q", ""},
      {"otpauth://totp/Q:1?secret=&issuer=Q", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(provisioning_secret(c.text), c.secret) << c.text;
}

TEST(TwoFaRules, TheRemovalRequestIsOneByteArrayPerDeviceInOrder) {
  EXPECT_EQ(removal_json({QByteArray("\x05\xff\x00", 3), QByteArray("\x80")}), "[[5,255,0],[128]]");
  EXPECT_EQ(removal_json({QByteArray()}), "[[]]");
  EXPECT_EQ(removal_json({}), "[]");
}

TEST(TwoFaRules, TheQrCodeIs160SquareWithAWhiteMargin) {
  const QImage qr =
      qr_image("otpauth://totp/Quillon:123456789?secret=JBSWY3DPEHPK3PXP&issuer=Quillon");
  ASSERT_FALSE(qr.isNull());
  EXPECT_EQ(qr.size(), QSize(160, 160));
  int dark_in_margin = 0, dark_inside = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool dark = qGray(qr.pixel(x, y)) < 128;
      const bool margin = x < 10 || y < 10 || x >= 150 || y >= 150;
      (margin ? dark_in_margin : dark_inside) += dark ? 1 : 0;
    }
  EXPECT_EQ(dark_in_margin, 0);
  // A finder pattern's dark corner sits at the inner square's corner.
  EXPECT_LT(qGray(qr.pixel(10, 10)), 128);
  EXPECT_GT(dark_inside, 140 * 140 / 4);
  // Longer than the largest version holds at level L: no code instead of a wrong one.
  EXPECT_TRUE(qr_image(QString(3000, QLatin1Char('a'))).isNull());
}

TEST_F(TwoFa, SwitchingOffEmptiesTheOptionThenTheDevicesWithoutADialog) {
  core.answers["mainHasValid2FaSync"] = ui_abi::Value{true};
  open();
  ASSERT_TRUE(finished(change2fa(w(), update)));
  EXPECT_EQ(updates, 1);
  EXPECT_TRUE(m().tags().isEmpty());
  EXPECT_EQ(texts("mainSetOption", 0), std::vector<std::string>{"2fa"});
  EXPECT_EQ(texts("mainSetOption", 1), std::vector<std::string>{""});
  std::vector<std::string> order;
  for (const auto& op : core.ops())
    if (op == "mainSetOption" || op == "mainClearTrustedDevices" || op == "mainGenerate2Fa")
      order.push_back(op);
  EXPECT_EQ(order, (std::vector<std::string>{"mainSetOption", "mainClearTrustedDevices"}));
}

TEST_F(TwoFa, SixDigitsVerifyAtOnceAWrongCodeShowsUntilTheNextChange) {
  core.answers["mainGenerate2Fa"] = ui_abi::Value{std::string("otpauth://totp/Q:1?issuer=Q")};
  core.answers["mainVerify2Fa:654321"] = ui_abi::Value{true};
  open();
  ASSERT_TRUE(finished(change2fa(w(), update)));
  auto* d = content<TwoFaSetupModel>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->secret, "");  // no "secret=": an empty line, the dialog usable
  EXPECT_FALSE(d->qr.isNull());
  EXPECT_TRUE(d->qr_source.toString().startsWith("data:image/png;base64,"));
  EXPECT_EQ(d->title, w().translate("enable-2fa-title"));
  // Letters do not get in; five digits leave OK off and ask nothing.
  d->codeField().setText("12a345");
  EXPECT_EQ(d->codeField().text(), "12345");
  EXPECT_FALSE(d->okButton().enabled());
  d->okButton().press();
  EXPECT_TRUE(core.calls_of("mainVerify2Fa").empty());
  d->codeField().setText("123456");
  ASSERT_TRUE(process_until([&] { return !d->codeField().errorText().isEmpty(); }));
  EXPECT_EQ(d->codeField().errorText(), w().translate("wrong-2fa-code"));
  EXPECT_EQ(texts("mainVerify2Fa", 0), std::vector<std::string>{"123456"});
  EXPECT_EQ(updates, 0);
  // The wrong code's error goes with the next change; the right code closes.
  d->codeField().setText("65432");
  EXPECT_TRUE(d->codeField().errorText().isEmpty());
  d->codeField().setText("654321");
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(texts("mainVerify2Fa", 0), (std::vector<std::string>{"123456", "654321"}));
}

TEST_F(TwoFa, OkAndTheSixthDigitSendTheCodeOnceAndCancelClosesWithoutUpdate) {
  core.answers["mainGenerate2Fa"] = ui_abi::Value{std::string("otpauth://totp/Q:1?secret=XYZ&a=b")};
  open();
  ASSERT_TRUE(finished(change2fa(w(), update)));
  auto* d = content<TwoFaSetupModel>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->secret, "XYZ");
  d->codeField().setText("111111");
  d->okButton().press();  // while the field's own check is under way
  ASSERT_TRUE(process_until([&] { return !d->codeField().errorText().isEmpty(); }));
  EXPECT_EQ(core.calls_of("mainVerify2Fa").size(), 1u);
  d->okButton().press();
  ASSERT_TRUE(process_until([&] { return core.calls_of("mainVerify2Fa").size() == 2; }));
  press(d, w().translate("Cancel"));
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(updates, 0);
}

TEST_F(TwoFa, TheBot) {
  struct Case {
    bool valid;          // mainHasValidBotSync
    const char* typed;   // nullptr: no dialog expected
    const char* answer;  // of mainVerifyBot
    bool closes;
  } cases[] = {
      {true, nullptr, "", false},
      {false, "   ", "", false},
      {false, " 123:tok ", "Invalid bot token", false},
      {false, "123:tok", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(valid)");
    core.seen.clear();
    core.answers["mainHasValidBotSync"] = ui_abi::Value{c.valid};
    core.answers["mainVerifyBot"] = ui_abi::Value{std::string(c.answer)};
    if (!t) open();
    updates = 0;
    ASSERT_TRUE(finished(changeBot(w(), update)));
    if (!c.typed) {
      EXPECT_TRUE(m().tags().isEmpty());
      EXPECT_EQ(texts("mainSetOption", 0), std::vector<std::string>{"bot"});
      EXPECT_EQ(texts("mainSetOption", 1), std::vector<std::string>{""});
      EXPECT_EQ(updates, 1);
      continue;
    }
    auto* d = content<BotDialogModel>();
    ASSERT_NE(d, nullptr);
    d->setToken(c.typed);
    d->submit();
    if (QString(c.typed).trimmed().isEmpty()) {
      EXPECT_FALSE(d->inProgress());
      EXPECT_TRUE(core.calls_of("mainVerifyBot").empty());
      press(d, w().translate("Cancel"));
      ASSERT_TRUE(no_dialog());
      continue;
    }
    EXPECT_EQ(texts("mainVerifyBot", 0),
              std::vector<std::string>{QString(c.typed).trimmed().toStdString()});
    if (c.closes) {
      ASSERT_TRUE(no_dialog());
      EXPECT_EQ(updates, 1);
      continue;
    }
    ASSERT_TRUE(process_until([&] { return !d->message().isEmpty(); }));
    EXPECT_EQ(d->message(), w().translate(c.answer));
    EXPECT_FALSE(d->inProgress());
    EXPECT_EQ(updates, 0);
    press(d, w().translate("Cancel"));
    ASSERT_TRUE(no_dialog());
  }
}

std::string devices_json() {
  // Listed oldest first; shown newest first.
  return R"([{"hwid":[1,1],"time":)" + std::to_string(kNow - 80 * kDay) +
         R"(,"id":"111","name":"a","platform":"Linux"},)"
         R"({"hwid":[2],"time":)" +
         std::to_string(kNow - kDay) +
         R"(,"id":"222","name":"b","platform":"Windows"},)"
         R"({"hwid":[3,255],"time":)" +
         std::to_string(kNow - 10 * kDay) +
         R"(,"id":"333","name":"<b>c</b>","platform":"Mac OS"}])";
}

TEST_F(TwoFa, TheTableSelectsByRowAndAllAndShowsTheDaysLeftNewestFirst) {
  core.answers["mainGetTrustedDevices"] = ui_abi::Value{devices_json()};
  open();
  ASSERT_TRUE(finished(manageTrustedDeviceDialog(w(), [] { return kNow; })));
  auto* d = content<TrustedDevicesModel>();
  ASSERT_NE(d, nullptr);
  const QVariantList rows = d->rows();
  ASSERT_EQ(rows.size(), 3);
  QStringList ids, days;
  for (const QVariant& r : rows) {
    ids << r.toMap()["id"].toString();
    days << r.toMap()["days"].toString();
  }
  EXPECT_EQ(ids, (QStringList{"222", "333", "111"}));
  EXPECT_EQ(days, (QStringList{"89", "80", "10"}));
  EXPECT_FALSE(d->deleteButton().enabled());
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(d->selectAll());
    d->setRowSelected(i, true);
  }
  EXPECT_TRUE(d->selectAll());
  d->setRowSelected(1, false);
  EXPECT_FALSE(d->selectAll());
  EXPECT_EQ(d->selection(), (QList<QByteArray>{"\x02", "\x01\x01"}));
  // Ticking again puts it last, never twice.
  d->setRowSelected(0, true);
  EXPECT_EQ(d->selection(), (QList<QByteArray>{"\x01\x01", "\x02"}));
  d->setAllSelected(true);
  EXPECT_EQ(d->selection(), (QList<QByteArray>{"\x02", "\x03\xff", "\x01\x01"}));
  EXPECT_TRUE(d->selectAll());
  d->setAllSelected(false);
  EXPECT_TRUE(d->selection().isEmpty());
  EXPECT_FALSE(d->deleteButton().enabled());
  // An empty selection asks nothing.
  d->pressDelete();
  EXPECT_EQ(m().tags().size(), 1);
}

TEST_F(TwoFa, DeletingSomeSendsTheirBytesDeletingAllClearsTheStore) {
  core.answers["mainGetTrustedDevices"] = ui_abi::Value{devices_json()};
  open();
  ASSERT_TRUE(finished(manageTrustedDeviceDialog(w(), [] { return kNow; })));
  auto* d = content<TrustedDevicesModel>();
  ASSERT_NE(d, nullptr);
  d->setRowSelected(2, true);
  d->setRowSelected(0, true);
  press(d, w().translate("Delete"));
  auto* q = content<CommonConfirmModel>();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->question, w().translate("Confirm Delete") + "?");
  // Cancel keeps everything.
  press(q, w().translate("Cancel"));
  ASSERT_TRUE(process_until([&] { return m().tags().size() == 1; }));
  EXPECT_TRUE(core.calls_of("mainRemoveTrustedDevices").empty());
  press(d, w().translate("Delete"));
  q = content<CommonConfirmModel>();
  ASSERT_NE(q, nullptr);
  press(q, w().translate("OK"));
  ASSERT_TRUE(process_until([&] { return d->devices().size() == 1; }));
  EXPECT_EQ(texts("mainRemoveTrustedDevices", 0), std::vector<std::string>{"[[1,1],[2]]"});
  EXPECT_EQ(d->devices()[0].id, "333");
  EXPECT_TRUE(d->selection().isEmpty());
  EXPECT_TRUE(core.calls_of("mainClearTrustedDevices").empty());
  // The one left, selected: the whole store goes with one call; Enter confirms.
  d->setRowSelected(0, true);
  d->pressDelete();
  ASSERT_TRUE(process_until([&] { return m().tags().size() == 2; }));
  m().find(m().tags().back())->key(Qt::Key_Return, true);
  ASSERT_TRUE(process_until([&] { return d->devices().empty(); }));
  EXPECT_EQ(core.calls_of("mainClearTrustedDevices").size(), 1u);
  EXPECT_EQ(core.calls_of("mainRemoveTrustedDevices").size(), 1u);
  EXPECT_FALSE(d->selectAll());
  press(d, w().translate("Close"));
  ASSERT_TRUE(no_dialog());
}

TEST_F(TwoFa, AnUnreadableListStillOpensTheDialog) {
  core.failures["mainGetTrustedDevices"] = "no store";
  open();
  ASSERT_TRUE(finished(manageTrustedDeviceDialog(w(), [] { return kNow; })));
  auto* d = content<TrustedDevicesModel>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->rows().isEmpty());
}

}  // namespace
}  // namespace ui_home

// The safety dialogs offscreen over the stand-in core (a HOME of its own), in both looks
// and both themes: a new ID typed into the view is refused by its rules and then taken
// by the core; a whitelist with a bad entry shows the entry and stores nothing, a good
// one is stored; a PIN is set, asked for, and refused for 30 s after five wrong ones.
// With QUILLON_UI_SCREENSHOTS=dir the chips, the whitelist error and the PIN dialogs are
// saved there for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>
#include <QTest>

#include "ui_home/security_dialogs.hpp"
#include "standin_home.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_core::testing::process_until;

struct Look {
  bool product, dark;
};

struct SecurityStandin : ::testing::TestWithParam<Look> {
  testing::StandinHome home;
  ui_core::FakeTimerFactory clock;
  std::unique_ptr<ui_core::testing::TestWindow> t;

  void SetUp() override {
    const std::string failed = home.start(GetParam().product, GetParam().dark);
    ASSERT_EQ(failed, "");
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    ASSERT_TRUE(t->show());
    ASSERT_EQ(t->w->product(), GetParam().product);
  }
  void TearDown() override {
    if (t) t->w->dialogs().dismissAll();
  }
  ui_core::WindowContext& w() { return *t->w; }
  auto* impl() { return w().ffi().impl(); }
  template <class T>
  T* content() {
    return ui_core::testing::open_dialog_content<T>(w().dialogs());
  }
  bool no_dialog() {
    return process_until([&] { return w().dialogs().tags().isEmpty(); }, std::chrono::seconds(5));
  }
  QQuickItem* shown(const char* name) {
    for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
      if (i->objectName() == QLatin1String(name) && i->isVisible() && i->width() > 0) return i;
    return nullptr;
  }
  // The item's text field has the focus: keys typed go there, as a user's do.
  bool focused(const char* name) {
    return process_until([&] {
      QQuickItem* item = shown(name);
      QQuickItem* focus = t->view->activeFocusItem();
      return item && focus && (item == focus || item->isAncestorOf(focus));
    });
  }
  void type(const QString& text) {
    for (QChar c : text) QTest::keyClick(t->view.get(), c.toLatin1());
  }
  void key(Qt::Key k) { QTest::keyClick(t->view.get(), k); }
  // Saved once the product look's entry has played and the last change is drawn.
  void shoot(const QString& name) {
    ASSERT_TRUE(process_until([&] {
      for (QQuickItem* i : ui_core::testing::all_items(t->view->contentItem()))
        if (i->property("grow").isValid() && i->property("shown").toDouble() < 1) return false;
      return true;
    }));
    int frames = 0;
    auto c = QObject::connect(t->view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    t->view->update();
    ASSERT_TRUE(process_until([&] { return frames > 0; }));
    QObject::disconnect(c);
    const QByteArray dir = qgetenv("QUILLON_UI_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString suffix = QString(GetParam().product ? "-product" : "-classic") + (GetParam().dark ? "-dark" : "-light");
    t->view->grabWindow().save(QString::fromLocal8Bit(dir) + "/" + name + suffix + ".png");
  }
  QString await_text(QFuture<QString> f) {
    if (!process_until([&] { return f.isFinished(); })) return "(no answer)";
    return f.result();
  }
};

TEST_P(SecurityStandin, ChangeIdTypedIntoTheViewIsCheckedThenTakenByTheCore) {
  const QString before = await_text(impl()->mainGetMyId());
  changeIdDialog(w());
  auto* m = content<ChangeIdModel>();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(focused("newId"));
  type("1ab");
  key(Qt::Key_Return);
  EXPECT_EQ(m->text(), "1ab");
  EXPECT_EQ(m->errorText(), "Prompt:  starts with a letter, length 6 to 16");
  ASSERT_NE(shown("chips"), nullptr);
  ASSERT_NE(shown("counter"), nullptr);
  shoot("change-id-chips");
  for (int i = 0; i < 3; ++i) key(Qt::Key_Backspace);
  type("quillon-2026");
  EXPECT_EQ(m->counter(), "12/16");
  key(Qt::Key_Return);
  // The poll's rounds run on the test's clock: each round moves it by one period. The
  // core answers within a few; the limit ends it within 300.
  for (int i = 0; i < 310 && !w().dialogs().tags().isEmpty(); ++i) {
    clock.advance(ChangeIdModel::kPollMs);
    process_until([&] { return w().dialogs().tags().isEmpty(); }, std::chrono::seconds(1));
  }
  ASSERT_TRUE(no_dialog()) << (m ? m->errorText().toStdString() : "");
  EXPECT_EQ(await_text(impl()->mainGetMyId()), "quillon-2026");
  EXPECT_NE(before, "quillon-2026");
}

TEST_P(SecurityStandin, AWhitelistWithJunkIsRefusedAndStoresNothingAGoodOneIsStored) {
  int updates = 0;
  QFuture<void> opened = changeWhiteList(w(), [&] { ++updates; });
  auto* m = content<WhitelistModel>();
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(opened.isFinished());
  ASSERT_TRUE(focused("list"));
  type("10.0.0.0/8");
  key(Qt::Key_Return);  // a new line, not OK
  type("01.2.3.4");
  EXPECT_EQ(m->text(), "10.0.0.0/8\n01.2.3.4");
  ASSERT_TRUE(w().dialogs().tags().size() == 1);
  qobject_cast<ui_core::DialogButtonModel*>(m->buttons().back())->press();  // OK
  EXPECT_EQ(m->message(), "Invalid IP 01.2.3.4");
  ASSERT_NE(shown("message"), nullptr);
  shoot("whitelist-error");
  EXPECT_EQ(impl()->mainGetOptionSync("whitelist"), "");
  EXPECT_EQ(updates, 0);
  EXPECT_FALSE(whitelistNotEmpty(w()));

  m->setText("10.0.0.0/8\n::1");
  m->submit();
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(impl()->mainGetOptionSync("whitelist"), "10.0.0.0/8,::1");
  EXPECT_TRUE(whitelistNotEmpty(w()));
  opened = changeWhiteList(w());
  m = content<WhitelistModel>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->text(), "10.0.0.0/8\n::1");
  m->clear();
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(impl()->mainGetOptionSync("whitelist"), "");

  // The ID whitelist drops the empty entry the IP one refuses.
  opened = changeIdWhiteList(w());
  m = content<WhitelistModel>();
  ASSERT_NE(m, nullptr);
  m->setText(",123456789;abc*");
  m->submit();
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(impl()->mainGetOptionSync("id-whitelist"), "123456789,abc*");
  EXPECT_TRUE(idWhitelistNotEmpty(w()));
}

TEST_P(SecurityStandin, APinIsSetThenAskedForWithTheBackOff) {
  int updates = 0;
  changeUnlockPinDialog(w(), QString(), [&] { ++updates; });
  auto* set = content<SetUnlockPinModel>();
  ASSERT_NE(set, nullptr);
  ASSERT_TRUE(focused("pin"));
  type(" 2468 ");
  set->setConfirmation("2469");
  key(Qt::Key_Return);
  EXPECT_EQ(set->confirmError(), "The confirmation is not identical.");
  shoot("unlock-pin-set");
  set->setConfirmation("2468");
  key(Qt::Key_Return);
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(updates, 1);
  EXPECT_EQ(impl()->mainGetUnlockPin(), "2468");

  UnlockPinGuard guard;
  int unlocked = 0;
  checkUnlockPinDialog(w(), impl()->mainGetUnlockPin(), [&] { ++unlocked; }, guard);
  auto* check = content<CheckUnlockPinModel>();
  ASSERT_NE(check, nullptr);
  ASSERT_TRUE(focused("pin"));
  for (int i = 0; i < UnlockPinGuard::kMaxWrong; ++i) {
    type("1357");
    key(Qt::Key_Return);
    EXPECT_EQ(check->pinField().error_text, "Wrong PIN") << i;
    if (i == 0) shoot("unlock-pin-wrong");
    for (int k = 0; k < 4; ++k) key(Qt::Key_Backspace);
  }
  type("2468");
  key(Qt::Key_Return);
  EXPECT_EQ(unlocked, 0);
  EXPECT_EQ(check->pinField().error_text, "Too many wrong PINs, try again later");
  shoot("unlock-pin-locked");
  clock.advance(UnlockPinGuard::kLockMs);
  key(Qt::Key_Return);
  ASSERT_TRUE(no_dialog());
  EXPECT_EQ(unlocked, 1);
  // The PIN never reaches the call log in clear.
  for (const auto& e : home.core->calls().entries()) EXPECT_EQ(e.args.find("2468"), std::string::npos) << e.op;
}

INSTANTIATE_TEST_SUITE_P(Looks, SecurityStandin,
                         ::testing::Values(Look{false, false}, Look{false, true}, Look{true, false}, Look{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.product ? "Product" : "Classic") +
                                  (info.param.dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace ui_home

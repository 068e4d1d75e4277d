// Fields, count-downs, toasts, the remote-input block, themes, and two windows with
// engines of their own in one process.
#include <gtest/gtest.h>

#include <QPointer>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "recording_core.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"
#include "window_fixture.hpp"

namespace ui_core {
namespace {

using testing::process_until;

QString same(const QString& s) { return s; }

TEST(CodeFields, TwoFactorCodeValidatesAsItIsTyped) {
  CodeFieldModel f(CodeFieldModel::TwoFa, same);
  int ready = 0, changes = 0;
  f.ready_callback = [&] { ++ready; };
  f.on_changed = [&] { ++changes; };
  f.setText("1234567");
  EXPECT_EQ(f.errorText(), "2FA code must be 6 digits.");
  f.setText("123456");
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(f.ready());
  EXPECT_EQ(f.errorText(), "2FA code must be 6 digits.");  // a ready code leaves the message
  f.setText("12345");
  EXPECT_TRUE(f.errorText().isEmpty());
  f.setText("12a345");  // only digits pass
  EXPECT_EQ(f.text(), "12345");
  EXPECT_EQ(changes, 3);
  f.caller_error = QStringLiteral("wrong code");
  EXPECT_EQ(f.errorText(), "wrong code");

  CodeFieldModel e(CodeFieldModel::EmailCode, same);
  e.ready_callback = [&] { ++ready; };
  e.setText("abcdef");
  EXPECT_EQ(ready, 2);
  EXPECT_TRUE(e.ready());
  e.setText("abcdefg");
  EXPECT_EQ(e.errorText(), "Email verification code must be 6 characters.");
  e.setText("abc");
  EXPECT_TRUE(e.errorText().isEmpty());
}

TEST(CodeFields, TheIdFieldGroupsAsItIsTyped) {
  IDTextEditingController c;
  c.edited("123", 3);
  EXPECT_EQ(c.text(), "123");
  c.edited("1234", 4);  // a fourth digit
  EXPECT_EQ(c.text(), "1 234");
  EXPECT_EQ(c.caret(), 5);
  EXPECT_EQ(c.id(), "1234");
  c.edited("1 2x34", 3);  // letters: as typed
  EXPECT_EQ(c.text(), "1 2x34");
  EXPECT_EQ(c.id(), "12x34");
  c.setId("123456789/r");
  EXPECT_EQ(c.text(), "123 456 789/r");
  EXPECT_EQ(c.id(), "123456789/r");
  c.edited("", 0);
  EXPECT_EQ(c.text(), "");
}

TEST(Strength, BarsAndLabels) {
  StrengthModel classic(same, false), product(same, true);
  EXPECT_EQ(classic.bars(), 0);
  EXPECT_TRUE(classic.label().isEmpty());
  classic.setPassword("v8#Lq2!zR0@pW9x&Tm4");
  EXPECT_EQ(classic.bars(), 3);
  EXPECT_EQ(classic.label(), "Strong");
  EXPECT_EQ(classic.colour(), QColor(Qt::green));
  product.setPassword("abc");
  EXPECT_EQ(product.bars(), 1);
  EXPECT_EQ(product.label(), "Weak");
  EXPECT_EQ(product.colour(), QColor::fromRgba(0xFFFF9F0A));
}

struct FakeClockWindow : ::testing::Test {
  testing::RecordingCore core;
  FakeTimerFactory timers;
  std::unique_ptr<testing::TestWindow> t;
  void open(bool product) {
    core.answers["mainGetLocalOption:vqk-classic-ui"] =
        ui_abi::Value{std::string(product ? "" : "Y")};
    t = std::make_unique<testing::TestWindow>("main", 0, &timers);
    ASSERT_TRUE(t->show());
  }
  void tick(std::int64_t ms) {
    timers.advance(ms);
    QCoreApplication::processEvents();
  }
};

TEST_F(FakeClockWindow, OkCountsDownAndPressesOnTheSixthTick) {
  open(false);
  int submits = 0;
  MsgBoxArgs a;
  a.type = "custom-info";
  a.title = "Update";
  a.text = "ready";
  a.submitTimeout = 5;
  a.onSubmit = [&] { ++submits; };
  msgBox(*t->w, t->w->dialogs(), a);
  auto* box = qobject_cast<MessageBoxModel*>(t->w->dialogs().find(msgbox_tag(a))->content());
  auto* ok = qobject_cast<DialogButtonModel*>(box->buttons().back());
  EXPECT_EQ(ok->label(), "OK (5s)");
  tick(5000);
  EXPECT_EQ(ok->label(), "OK (0s)");
  EXPECT_EQ(submits, 0);
  tick(1000);
  EXPECT_EQ(submits, 1);
  EXPECT_TRUE(t->w->dialogs().tags().isEmpty());
}

TEST_F(FakeClockWindow, ClassicToastsLastThreeSecondsEach) {
  open(false);
  t->w->showToast("one");
  tick(1000);
  t->w->showToast("two");
  EXPECT_EQ(t->w->toasts().entries().size(), 2);
  tick(2000);
  EXPECT_TRUE(process_until([&] { return t->w->toasts().entries().size() == 1; }));
  tick(1000);
  EXPECT_TRUE(process_until([&] { return t->w->toasts().entries().isEmpty(); }));
}

// A notice outlasts every toast around it, acts only while enabled, closes once and says so;
// closing all takes it too.
TEST_F(FakeClockWindow, ANoticeStaysUntilClosedAndReportsItsCloseOnce) {
  for (bool product : {true, false}) {
    open(product);
    int closed = 0, positive = 0;
    Toasts::Notice n = t->w->toasts().showNotice("clipboard", {"Copy?", "hello", "Decline", "Enable", false},
                                                 [&] { ++closed; });
    ASSERT_NE(n.model, nullptr);
    QPointer<ToastModel> notice = n.model;
    notice->onPositive = [&] { ++positive; };
    notice->positive();
    EXPECT_EQ(positive, 0) << "not while disabled";
    notice->setContent({"Copy?", "hello", "Decline", "Enable", true});
    notice->positive();
    EXPECT_EQ(positive, 1);
    t->w->showToast("Copied");
    t->w->showToast("Failed to copy");
    tick(60'000);
    ASSERT_TRUE(process_until([&] { return t->w->toasts().entries().size() == 1; }));
    EXPECT_EQ(t->w->toasts().entries()[0], notice.data());
    n.close();
    n.close();
    EXPECT_TRUE(notice->leaving());
    notice->positive();
    EXPECT_EQ(positive, 1) << "a leaving notice does not act";
    tick(Toasts::kProductExitMs);
    EXPECT_TRUE(process_until([&] { return t->w->toasts().entries().isEmpty(); }));
    EXPECT_EQ(closed, 1);

    Toasts::Notice other = t->w->toasts().showNotice("clipboard", {"Copy?", "", "Dismiss", "Copy", true}, [&] { ++closed; });
    t->w->toasts().closeAll();
    EXPECT_TRUE(t->w->toasts().entries().isEmpty());
    EXPECT_EQ(closed, 2);
    other.close();  // already gone: nothing
    EXPECT_EQ(closed, 2);
    t.reset();
  }
}

TEST_F(FakeClockWindow, ProductToastsReplaceEachOther) {
  open(true);
  t->w->showToast("Copied");
  tick(100);
  t->w->showToast("Failed to copy");
  ASSERT_EQ(t->w->toasts().entries().size(), 1);
  auto* shown = qobject_cast<ToastModel*>(t->w->toasts().entries()[0]);
  EXPECT_EQ(shown->text, "Failed to copy");
  EXPECT_EQ(shown->kind, int(ToastKind::Error));
  tick(Toasts::kProductMs);
  EXPECT_TRUE(shown->leaving());
  tick(Toasts::kProductExitMs);
  EXPECT_TRUE(process_until([&] { return t->w->toasts().entries().isEmpty(); }));
}

TEST_F(FakeClockWindow, RecentMouseInputBlocksWithin120ms) {
  open(true);
  struct Case {
    std::int64_t ago;
    bool blocked;
  };
  for (Case c : {Case{119, true}, Case{120, false}, Case{0, true}}) {
    core.answers["mainGetMouseTime"] = ui_abi::Value{static_cast<double>(timers.now_ms() - c.ago)};
    ObservableBool flag(!c.blocked);
    QFuture<void> done = t->w->shouldBeBlocked(flag);
    ASSERT_TRUE(process_until([&] { return timers.pending() == 1; }));  // the 120 ms wait began
    tick(119);
    EXPECT_FALSE(done.isFinished());
    tick(1);
    ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
    EXPECT_EQ(flag.value(), c.blocked) << c.ago << " ms ago";
    core.seen.clear();
  }
  ObservableBool flag(true);
  QFuture<void> done = t->w->shouldBeBlocked(flag, [] { return QtFuture::makeReadyFuture(false); });
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_FALSE(flag.value());
  EXPECT_TRUE(core.calls_of("mainCheckMouseTime").empty());

  // The block model drops the flag when the pointer leaves.
  auto shared = std::make_shared<ObservableBool>(true);
  RemoteBlockModel block(shared, [](ObservableBool&) {});
  EXPECT_TRUE(block.blocked());
  block.pointerLeft();
  EXPECT_FALSE(block.blocked());
}

TEST(Themes, PreferenceChangeAndInterpolation) {
  testing::RecordingCore core;
  core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string("")};
  testing::TestWindow t;
  t.w->platform_dark = [] { return true; };
  EXPECT_EQ(t.w->getThemeModePreference(), ThemeMode::system);
  EXPECT_EQ(t.w->currentThemeMode(), ThemeMode::dark);
  t.w->updateSystemWindowTheme();
  EXPECT_TRUE(t.services.host.calls.empty());  // the frame follows the system by itself

  QFuture<void> done = t.w->changeDarkMode(ThemeMode::system);
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  auto stored = core.calls_of("mainSetLocalOption");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].text(0), "theme");
  EXPECT_EQ(stored[0].text(1), "");  // an ordinary build stores the default
  EXPECT_EQ(core.calls_of("mainChangeTheme").at(0).text(0), "system");

  core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string("light")};
  t.w->updateSystemWindowTheme();
  ASSERT_EQ(t.services.host.calls.size(), 1u);
  EXPECT_EQ(t.services.host.calls[0].args.value("themeName").toString(), "light");
  for (const char* unknown : {"", "system", "blue"})
    EXPECT_EQ(theme_mode_of(unknown), ThemeMode::system);

  EXPECT_EQ(ColorThemeExtension::light().lerp(ColorThemeExtension::dark(), 1.0),
            ColorThemeExtension::dark());
  EXPECT_EQ(ColorThemeExtension::light().lerp(ColorThemeExtension::dark(), 0.0),
            ColorThemeExtension::light());
  EXPECT_EQ(TabbarTheme::light().lerp(TabbarTheme::dark(), 1.0), TabbarTheme::dark());
  EXPECT_EQ(TabbarTheme::dark().lerp(TabbarTheme::light(), 0.0), TabbarTheme::dark());
  // Halfway between 0xFFA2CBF1 and 0xFF1E4162, channel by channel.
  EXPECT_EQ(TabbarTheme::light().lerp(TabbarTheme::dark(), 0.5)
                .colours[TabbarTheme::unselectedTabIconColor],
            0xFF6086AAu);

  // What the views read, light and dark: the tab bar's ten colours by name, the scroll
  // bar's thumb by state.
  struct Look {
    bool dark;
    QRgb selected_text, hover, dragged, hovered, idle;
  };
  for (Look l : {Look{false, 0xFF000000, 0x8AFFFFFF, 0xFF212121, 0xFF616161, 0xFF9E9E9E},
                 Look{true, 0xFFFFFFFF, 0x42000000, 0xFFF5F5F5, 0xFFE0E0E0, 0xFF9E9E9E}}) {
    Theme theme(false);
    theme.setDark(l.dark);
    const QVariantMap tabbar = theme.tabbarColours();
    EXPECT_EQ(tabbar.size(), 10);
    EXPECT_EQ(tabbar.value("selectedTextColor").value<QColor>().rgba(), l.selected_text);
    EXPECT_EQ(tabbar.value("hoverColor").value<QColor>().rgba(), l.hover);
    EXPECT_EQ(tabbar.value("selectedTabIconColor").value<QColor>().rgba(), 0xFF0071FFu);
    EXPECT_EQ(theme.scrollbarThumb(true, true).rgba(), l.dragged);
    EXPECT_EQ(theme.scrollbarThumb(false, true).rgba(), l.hovered);
    EXPECT_EQ(theme.scrollbarThumb(false, false).rgba(), l.idle);
    EXPECT_NE(theme.radio(false, true), QColor(Qt::white));
  }

  int seen = -1;
  QObject::connect(t.w.get(), &WindowContext::revisionChanged, [&] { seen = t.w->revision(); });
  t.w->rebuild();
  EXPECT_EQ(seen, 1);
}

// Qt 6.4 tells no colour scheme: the window reads the brightness from the palette when
// the application's palette changes, and follows it only while the preference is system.
TEST(Themes, APaletteChangeIsFollowedWhenThePreferenceIsSystem) {
  struct Case {
    const char* preference;
    bool dark_after;
    std::size_t reports;  // mainChangeTheme calls of the main window
  };
  for (Case c : {Case{"", true, 1}, Case{"system", true, 1}, Case{"light", false, 0}}) {
    testing::RecordingCore core;
    core.answers["mainGetLocalOption:theme"] = ui_abi::Value{std::string(c.preference)};
    testing::TestWindow t;
    const QPalette before = QGuiApplication::palette();
    ASSERT_FALSE(t.w->theme().dark());
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x24));
    QGuiApplication::setPalette(dark);
    EXPECT_TRUE(process_until([&] { return t.w->theme().dark() == c.dark_after; })) << c.preference;
    EXPECT_TRUE(process_until([&] { return core.calls_of("mainChangeTheme").size() == c.reports; }));
    if (c.reports) {
      EXPECT_EQ(core.calls_of("mainChangeTheme").at(0).text(0), "dark");
    }
    QGuiApplication::setPalette(before);
    EXPECT_TRUE(process_until([&] { return !t.w->theme().dark(); })) << c.preference;
  }
}

QObject* singleton_of(QQmlEngine& engine) {
  QQmlComponent c(&engine);
  c.setData("import QtQuick\nimport Quillon.Core\nQtObject { property QtObject core: UiCore }",
            QUrl("qrc:/t.qml"));
  std::unique_ptr<QObject> o(c.create());
  return o ? o->property("core").value<QObject*>() : nullptr;
}

constexpr const char* kWidgetsQml = R"(
import QtQuick
import Quillon.Core
Item {
  width: 400; height: 300
  property var blockModel; property var avatarModel; property int clicks: 0
  property alias zero: zero; property alias twelve: twelve; property alias chat: chat
  property alias avatar: avatar; property alias field: field
  RemoteBlock {
    model: blockModel; width: 200; height: 100
    MouseArea { anchors.fill: parent; onClicked: clicks++ }
    TextInput { id: field; width: 100; height: 20; text: "x" }
  }
  Badge { id: zero; y: 120; count: 0 }
  Badge { id: twelve; y: 140; count: 12 }
  UnreadTopRight { id: chat; y: 160; count: 3 }
  Avatar { id: avatar; y: 200; model: avatarModel; Rectangle { objectName: "fallback"; anchors.fill: parent } }
}
)";

TEST(Widgets, TheBlockDropsPointerAndKeysAndBadgesHideBelowOne) {
  testing::RecordingCore core;
  testing::TestWindow t;
  ASSERT_TRUE(t.show());
  auto flag = std::make_shared<ObservableBool>(false);
  RemoteBlockModel block(flag, [](ObservableBool&) {});
  AvatarModel avatar("data:image/png;base64");  // no comma: the fallback
  QQmlComponent c(&t.w->engine());
  c.setData(kWidgetsQml, QUrl("qrc:/test/widgets.qml"));
  ASSERT_TRUE(c.isReady()) << c.errorString().toStdString();
  std::unique_ptr<QObject> page(
      c.createWithInitialProperties({{"blockModel", QVariant::fromValue<QObject*>(&block)},
                                     {"avatarModel", QVariant::fromValue<QObject*>(&avatar)}}));
  auto* item = qobject_cast<QQuickItem*>(page.get());
  ASSERT_NE(item, nullptr);
  item->setParentItem(t.view->contentItem()->childItems().at(0));
  auto field = page->property("field").value<QQuickItem*>();
  auto click = [&] {
    QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, QPoint(150, 50));
    QCoreApplication::processEvents();
  };
  click();
  EXPECT_EQ(page->property("clicks").toInt(), 1);
  field->forceActiveFocus();
  EXPECT_TRUE(field->hasActiveFocus());
  flag->set(true);
  EXPECT_FALSE(field->hasActiveFocus());
  field->forceActiveFocus();
  EXPECT_FALSE(field->hasActiveFocus());
  click();
  EXPECT_EQ(page->property("clicks").toInt(), 1);
  flag->set(false);
  click();
  EXPECT_EQ(page->property("clicks").toInt(), 2);

  EXPECT_FALSE(page->property("zero").value<QQuickItem*>()->isVisible());
  auto* twelve = page->property("twelve").value<QQuickItem*>();
  EXPECT_TRUE(twelve->isVisible());
  EXPECT_EQ(twelve->width(), 16);
  auto* chat = page->property("chat").value<QQuickItem*>();
  bool small_badge = false;
  for (QQuickItem* i : testing::all_items(chat))
    if (i->property("count").toInt() == 3 && i->isVisible()) small_badge = i->width() == 12;
  EXPECT_TRUE(small_badge);
  bool fallback_shown = false;
  for (QQuickItem* i : testing::all_items(page->property("avatar").value<QQuickItem*>()))
    if (i->objectName() == "fallback") fallback_shown = i->isVisible();
  EXPECT_TRUE(fallback_shown);
}

TEST(Widgets, ThePasswordFieldHidesUntilItsEyeIsPressed) {
  testing::RecordingCore core;
  testing::TestWindow t;
  ASSERT_TRUE(t.show());
  PasswordFieldModel model([](const QString& s) { return "tr:" + s; });
  EXPECT_EQ(model.title, "tr:Password");
  EXPECT_EQ(model.hint, "tr:Enter your password");
  EXPECT_EQ(PasswordFieldModel(same, QString("PIN")).title, "PIN");
  QQmlComponent c(&t.w->engine());
  c.setData("import QtQuick\nimport Quillon.Core\nPasswordField { }",
            QUrl("qrc:/test/password.qml"));
  std::unique_ptr<QObject> view(
      c.createWithInitialProperties({{"model", QVariant::fromValue<QObject*>(&model)}}));
  ASSERT_NE(view, nullptr) << c.errorString().toStdString();
  auto* item = qobject_cast<QQuickItem*>(view.get());
  item->setParentItem(t.view->contentItem()->childItems().at(0));
  auto* input = view->property("input").value<QQuickItem*>();
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(process_until([&] { return input->hasActiveFocus(); }, std::chrono::seconds(2)));
  EXPECT_EQ(input->property("echoMode").toInt(), 2);  // TextInput.Password
  for (char ch : std::string("s3cret")) QTest::keyClick(t.view.get(), ch);
  EXPECT_EQ(model.text, "s3cret");
  QQuickItem* eye = nullptr;
  for (QQuickItem* i : testing::all_items(item))
    if (i->objectName() == "eye") eye = i;
  ASSERT_NE(eye, nullptr);
  QTest::mouseClick(t.view.get(), Qt::LeftButton, {}, eye->mapToScene(QPointF(12, 12)).toPoint());
  EXPECT_TRUE(model.passwordVisible());
  EXPECT_EQ(input->property("echoMode").toInt(), 0);  // TextInput.Normal
  model.setErrorText("tr:wrong");
  bool error_shown = false;
  for (QQuickItem* i : testing::all_items(item))
    if (i->inherits("QQuickTextEdit") && i->property("text").toString() == "tr:wrong")
      error_shown = i->isVisible();
  EXPECT_TRUE(error_shown);
}

TEST(TwoWindows, EachEngineHasItsOwnContextAndAThemeChangeReachesTheOther) {
  testing::gui_app();
  // The core also tells a connection manager below this root, where none runs.
  quillon_testing::TempDir sockets;
  ASSERT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
  // The theme the change stores goes to a HOME of the test's own, not the user's.
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env("HOME", home.path().string());
  quillon_testing::reset_process_state_for_tests();
  core_standin::StandinCore core{core_standin::Scenario{}};
  core.install();
  testing::TestWindow main_window("main", 0), sub("remote", 3);
  ASSERT_NE(singleton_of(main_window.w->engine()), nullptr);
  EXPECT_EQ(singleton_of(main_window.w->engine()), &main_window.w->facade());
  EXPECT_EQ(singleton_of(sub.w->engine()), &sub.w->facade());
  EXPECT_EQ(WindowContext::of(&sub.w->engine()), sub.w.get());

  initSharedStates(main_window.w->registry(), "peer");
  EXPECT_TRUE(CurrentDisplayState.find(main_window.w->registry(), "peer").has_value());
  EXPECT_FALSE(CurrentDisplayState.find(sub.w->registry(), "peer").has_value());

  EXPECT_FALSE(sub.w->theme().dark());
  sub.w->platform_dark = [] { return false; };
  QFuture<void> done = main_window.w->changeDarkMode(ThemeMode::dark);
  ASSERT_TRUE(process_until([&] { return done.isFinished(); }));
  EXPECT_TRUE(main_window.w->theme().dark());
  EXPECT_TRUE(process_until([&] { return sub.w->theme().dark(); }));
  quillon_testing::wait_for_background_stores();
  (void)jvq_common::config::set_ipc_socket_root("/tmp");
}

}  // namespace
}  // namespace ui_core

// The permission guide and notice cards: the notice kinds, the panes opened, the card's
// poll and its one dialog per run (a fake clock over a recording core), and offscreen over
// the stand-in core, a permission granted a moment after Open closes the dialog by itself.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QSet>

#include <chrono>

#include "core_standin/standin.hpp"
#include "recording_core.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/dialogs.hpp"
#include "ui_core/msgbox.hpp"
#include "ui_core/widgets.hpp"
#include "ui_shell/notices.hpp"
#include "ui_shell/shell_module.hpp"
#include "window_fixture.hpp"

namespace ui_shell {
namespace {

using ui_abi::Value;
using ui_core::testing::process_until;

TEST(NoticeCard, KindsByTheUntranslatedTexts) {
  struct Case {
    const char *title, *text, *button;
    NoticeKind kind;
  } const cases[] = {
      {"", "install_daemon_tip", "Install", NoticeKind::Daemon},  // "daemon" before "install"
      {"", "install_tip", "", NoticeKind::Install},
      {"Status", "something", "Install", NoticeKind::Install},
      {"Status", "new-version-tip", "Update", NoticeKind::Status},
      {"status", "x", "", NoticeKind::Warning},
      {"Permissions", "config_screen", "Configure", NoticeKind::Warning},
      {"", "", "Install ", NoticeKind::Warning},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notice_kind(c.title, c.text, c.button), c.kind) << c.title << "|" << c.text << "|" << c.button;
}

struct GuideFixture {
  ui_core::testing::RecordingCore core;
  ui_core::FakeTimerFactory clock;
  RecordingPrivacyPaneOpener opener;
  std::unique_ptr<ui_core::testing::TestWindow> t;
  QStringList toasts;
  explicit GuideFixture(bool screen = true, bool access = true, bool input = true) {
    grant(screen, access, input);
    set_privacy_pane_opener(&opener);
    PermissionGuideCard::resetGuideOpenedForTests();
    register_shell_module();
    t = std::make_unique<ui_core::testing::TestWindow>("main", 0, &clock);
    EXPECT_TRUE(t->show());
    QObject::connect(&t->w->toasts(), &ui_core::Toasts::entriesChanged, [this] {
      for (QObject* e : t->w->toasts().entries())
        if (auto text = e->property("text").toString(); !toasts.contains(text)) toasts << text;
    });
  }
  ~GuideFixture() {
    t->w->dialogs().dismissAll();
    // The views go with their exit; a view whose engine went first animates on nothing.
    process_until([&] { return t->w->dialogs().tags().isEmpty(); });
    t.reset();
    set_privacy_pane_opener(nullptr);
  }
  void grant(bool screen, bool access, bool input) {
    core.answers["mainIsCanScreenRecording"] = Value{screen};
    core.answers["mainIsProcessTrusted"] = Value{access};
    core.answers["mainIsCanInputMonitoring"] = Value{input};
  }
  bool guide_open() {
    auto* d = t->w->dialogs().find(kPermissionGuideTag);
    return d && !d->closing();
  }
  ui_core::WindowContext& w() { return *t->w; }
};

TEST(PermissionGuide, OpenChecksWithThePromptThenOpensOnlyThatPane) {
  GuideFixture f(true, true, false);
  PermissionList list(f.w(), check_perms(f.w()));
  f.core.seen.clear();
  list.open(2);
  list.open(3);  // no such row
  EXPECT_TRUE(f.core.calls_of("mainIsCanScreenRecording").empty());
  EXPECT_TRUE(f.core.calls_of("mainIsProcessTrusted").empty());
  const auto checks = f.core.calls_of("mainIsCanInputMonitoring");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(std::get<bool>(checks[0].args.at(0)), true);
  ASSERT_EQ(f.opener.opened.size(), 1u);
  EXPECT_EQ(f.opener.opened[0], "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
  EXPECT_EQ(privacy_pane_address(PrivacyPane::ScreenCapture),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture");
  EXPECT_EQ(privacy_pane_address(PrivacyPane::Accessibility),
            "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

TEST(PermissionGuide, AllGrantedShowsNoCardAndNoDialog) {
  GuideFixture f;
  EXPECT_FALSE(vqkPermissionsMissing(f.w()));
  PermissionGuideCard card(f.w());
  f.clock.advance(3000);
  EXPECT_FALSE(card.missing());
  EXPECT_FALSE(f.guide_open());
  EXPECT_FALSE(PermissionGuideCard::guideOpened());
}

TEST(PermissionGuide, TheDialogOpensOncePerRunAndTheCardSaysOnceWhenAllAreGranted) {
  GuideFixture f(false, true, true);
  EXPECT_TRUE(vqkPermissionsMissing(f.w()));
  auto card = std::make_unique<PermissionGuideCard>(f.w());
  auto* list = qobject_cast<PermissionList*>(card->list());
  EXPECT_EQ(list->granted(), 2);
  EXPECT_FALSE(f.guide_open()) << "only after the first frame";
  f.clock.advance(0);
  ASSERT_TRUE(f.guide_open());
  auto* body = qobject_cast<PermissionGuideBody*>(f.w().dialogs().find(kPermissionGuideTag)->content());
  ASSERT_TRUE(body);

  // Later stops the dialog's poll; a card made later in the run opens no dialog.
  qobject_cast<ui_core::DialogButtonModel*>(body->buttons().at(0))->press();
  ASSERT_TRUE(process_until([&] { return !f.guide_open(); }));
  card = std::make_unique<PermissionGuideCard>(f.w());
  f.clock.advance(0);
  EXPECT_FALSE(f.guide_open());

  f.clock.advance(1000);
  EXPECT_TRUE(f.toasts.isEmpty());
  f.grant(true, true, true);
  f.clock.advance(1000);
  EXPECT_EQ(f.toasts, QStringList{"All permissions granted"});
  EXPECT_FALSE(card->missing());
  f.clock.advance(5000);
  EXPECT_EQ(f.toasts.size(), 1) << "once";
}

TEST(PermissionGuide, TheDialogClosesItselfWhenTheLastIsGranted) {
  GuideFixture f(false, false, true);
  vqkShowPermissionGuide(f.w());
  ASSERT_TRUE(f.guide_open());
  auto* body = qobject_cast<PermissionGuideBody*>(f.w().dialogs().find(kPermissionGuideTag)->content());
  auto* list = qobject_cast<PermissionList*>(body->list());
  f.grant(true, false, true);
  f.clock.advance(1000);
  EXPECT_EQ(list->granted(), 2);
  EXPECT_TRUE(f.guide_open());
  f.grant(true, true, true);
  f.clock.advance(1000);
  EXPECT_FALSE(f.guide_open());
  EXPECT_TRUE(f.toasts.isEmpty()) << "the toast is the card's";
}

TEST(NoticeCard, HelpNeedsALinkAndTheButtonItsLabel) {
  GuideFixture f;
  int pressed = 0, closed = 0;
  NoticeCard with_help(f.w(), {"Permissions", "config_screen", "", QStringLiteral("Help"), QStringLiteral("https://quillon.app/help")},
                       [&] { ++pressed; }, [&] { ++closed; });
  EXPECT_TRUE(with_help.hasHelp());
  EXPECT_TRUE(with_help.button().isEmpty());
  EXPECT_TRUE(with_help.closable());
  with_help.openHelp();
  ASSERT_EQ(f.t->services.urls.opened.size(), 1u);
  EXPECT_EQ(f.t->services.urls.opened[0], QUrl("https://quillon.app/help"));
  with_help.close();
  EXPECT_EQ(closed, 1);
  NoticeCard no_link(f.w(), {"", "install_tip", "Install", QStringLiteral("Help"), std::nullopt}, [&] { ++pressed; });
  EXPECT_FALSE(no_link.hasHelp());
  EXPECT_FALSE(no_link.closable());
  no_link.openHelp();
  EXPECT_EQ(f.t->services.urls.opened.size(), 1u);
  no_link.press();
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(no_link.icon(), "download");
  EXPECT_EQ(no_link.tint(), QColor(0xFF007AFF));
}

constexpr const char* kGuideCardQml = R"(
import QtQuick
import Quillon.Shell
VqkPermissionGuideCard { objectName: "card"; width: 600 }
)";

// Over the stand-in core: Screen Recording missing; the dialog opens once, Open asks the
// system (its record shows the request) and the pane; the grant a moment later closes the
// dialog within 1.5 s and the card says so once.
TEST(PermissionGuideView, ADelayedGrantClosesTheDialogWithOneToast) {
  quillon_testing::TempDir home;
  quillon_testing::ScopedEnv home_env{"HOME", home.path().string()};
  ui_core::testing::gui_app();
  quillon_testing::reset_process_state_for_tests();
  constexpr int kGrantMs = 600;
  auto scenario = core_standin::parse_scenario(
      R"({"flags": {"permissions": {"screen_recording": false}, "permission_grant_after_ms": 600}})");
  ASSERT_TRUE(scenario);
  core_standin::StandinCore core(std::move(*scenario));
  core.install();
  RecordingPrivacyPaneOpener opener;
  set_privacy_pane_opener(&opener);
  PermissionGuideCard::resetGuideOpenedForTests();
  register_shell_module();
  QStringList toasts;
  QSet<QObject*> seen;
  {
    ui_core::testing::TestWindow t;
    ASSERT_TRUE(t.show());
    QObject::connect(&t.w->toasts(), &ui_core::Toasts::entriesChanged, [&] {
      for (QObject* e : t.w->toasts().entries())
        if (!seen.contains(e)) {
          seen.insert(e);
          toasts << e->property("text").toString();
        }
    });
    PermissionGuideCard card(*t.w);
    QQmlComponent c(&t.w->engine());
    c.setData(kGuideCardQml, QUrl(QStringLiteral("qrc:/test/card.qml")));
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(
        c.createWithInitialProperties({{"card", QVariant::fromValue<QObject*>(&card)}})));
    ASSERT_TRUE(view) << c.errorString().toStdString();
    view->setParentItem(t.view->property("page").value<QQuickItem*>());
    EXPECT_GT(view->height(), 0);

    auto* body = ui_core::testing::open_dialog_content<PermissionGuideBody>(t.w->dialogs());
    ASSERT_TRUE(body);
    EXPECT_EQ(t.w->dialogs().tags(), QStringList{kPermissionGuideTag});
    const auto opened_at = std::chrono::steady_clock::now();
    qobject_cast<PermissionList*>(body->list())->open(0);
    const nlohmann::json record = *core.control("system", nlohmann::json::object());
    EXPECT_GE(record["screen_capture_requests"].get<int>(), 1) << record.dump();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_TRUE(opener.opened[0].endsWith("Privacy_ScreenCapture"));

    ASSERT_TRUE(process_until([&] { return !t.w->dialogs().existing(kPermissionGuideTag); }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - opened_at, std::chrono::milliseconds(kGrantMs + 1500));
    EXPECT_TRUE(process_until([&] { return view->height() == 0; }, std::chrono::seconds(3)));
    EXPECT_FALSE(card.missing());
    EXPECT_EQ(toasts.count("All permissions granted"), 1) << toasts.join(",").toStdString();
    EXPECT_FALSE(t.w->dialogs().existing(kPermissionGuideTag)) << "never again in this run";
    view.reset();
  }
  set_privacy_pane_opener(nullptr);
}

}  // namespace
}  // namespace ui_shell

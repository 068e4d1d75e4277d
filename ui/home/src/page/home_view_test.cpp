// The home page's view offscreen over the stand-in core (a HOME of its own, the classic
// look): the boards show the core's ID and password, a double click copies the ID, the
// online status reads the stand-in's rendezvous status, and a missing permission shows
// its card whose button asks with the prompt.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_core/rules.hpp"
#include "ui_home/home_page.hpp"
#include "window_fixture.hpp"

// fontconfig keeps the configuration it parsed for the first text until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace ui_home {
namespace {

using ui_core::testing::process_until;

constexpr const char* kHomeViewQml = R"(
import QtQuick
import Quillon.Home
DesktopHomePage { anchors.fill: parent }
)";

QQuickItem* home_view_item(QQuickItem* root, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == QLatin1String(name)) return i;
  return nullptr;
}

struct HomeView : ::testing::Test {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  std::unique_ptr<core_standin::StandinCore> core;

  void start(const char* scenario) {
    ui_core::testing::gui_app();
    ASSERT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
    quillon_testing::reset_process_state_for_tests();
    auto s = core_standin::parse_scenario(scenario);
    ASSERT_TRUE(s) << s.error().message;
    core = std::make_unique<core_standin::StandinCore>(*s);
    core->install();
    // The rule tests run the classic look; it is read when a window starts.
    ui_core::testing::TestWindow setter;
    QFuture<void> f = setter.w->ffi().impl()->mainSetLocalOption("vqk-classic-ui", "Y");
    ASSERT_TRUE(process_until([&] { return f.isFinished(); }));
  }
  ~HomeView() override {
    quillon_testing::wait_for_background_stores();
    core.reset();
    (void)jvq_common::config::set_ipc_socket_root("/tmp");
  }
};

struct Shown {
  ui_core::testing::TestWindow t;
  std::unique_ptr<DesktopHomePageState> state;
  std::unique_ptr<QObject> view;
  bool show() {
    if (!t.show()) return false;
    state = std::make_unique<DesktopHomePageState>(*t.w);
    QQmlComponent c(&t.w->engine());
    c.setData(kHomeViewQml, QUrl(QStringLiteral("qrc:/test/home.qml")));
    view.reset(c.isReady() ? c.createWithInitialProperties({{"home", QVariant::fromValue<QObject*>(state.get())}})
                           : nullptr);
    auto* item = qobject_cast<QQuickItem*>(view.get());
    if (!item) {
      for (const auto& e : c.errors()) qWarning("%s", qPrintable(e.toString()));
      return false;
    }
    item->setParentItem(t.view->contentItem()->childItems().at(0));
    return true;
  }
  QQuickItem* item(const char* name) { return home_view_item(t.view->contentItem(), name); }
  QString text(const char* name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QString();
  }
  ~Shown() {
    view.reset();
    state.reset();
  }
};

TEST_F(HomeView, TheBoardsShowTheCoreAndADoubleClickCopiesTheId) {
  start("{}");
  Shown s;
  ASSERT_TRUE(s.show());
  EXPECT_FALSE(s.t.w->product());
  QFuture<QString> id = s.t.w->ffi().impl()->mainGetMyId();
  ASSERT_TRUE(process_until([&] { return id.isFinished(); }));
  ASSERT_FALSE(id.result().isEmpty());
  const QString grouped = ui_core::format_id(id.result());
  ASSERT_TRUE(process_until([&] { return s.text("idField") == grouped; })) << s.text("idField").toStdString();
  // The one-time password arrives with the model's tick.
  const QString generating = s.t.w->translate("Generating ...");
  EXPECT_TRUE(process_until([&] { return !s.text("passwordField").isEmpty() && s.text("passwordField") != generating; }));
  EXPECT_TRUE(process_until([&] { return s.text("statusText") == s.t.w->translate("Ready"); }));
  ASSERT_NE(s.item("rightPane"), nullptr);
  EXPECT_TRUE(s.item("rightPane")->isVisible());
  EXPECT_FALSE(s.item("gear")->isVisible());

  // The field's place is read again for each try: under load the pane can still be laid
  // out when the first double click lands, which then misses it.
  QQuickItem* field = s.item("idField");
  bool copied = false;
  for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
    const QPointF centre = field->mapToScene(QPointF(field->width() / 4, field->height() / 2));
    QTest::mouseDClick(s.t.view.get(), Qt::LeftButton, {}, centre.toPoint());
    copied = process_until([&] { return !s.t.services.clipboard.texts.empty(); }, std::chrono::seconds(10));
  }
  ASSERT_TRUE(copied);
  EXPECT_EQ(s.t.services.clipboard.texts.back(), grouped);
  EXPECT_FALSE(s.t.w->toasts().entries().isEmpty());
}

TEST_F(HomeView, AMissingPermissionShowsItsCardWhoseButtonAsks) {
  start(R"({"flags":{"permissions":{"screen_recording":false}}})");
  Shown s;
  ASSERT_TRUE(s.show());
  ASSERT_TRUE(process_until([&] { return s.text("cardContent") == s.t.w->translate("config_screen"); }));
  QQuickItem* button = s.item("cardButton");
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isVisible());
  const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  QTest::mouseClick(s.t.view.get(), Qt::LeftButton, {}, centre.toPoint());
  EXPECT_TRUE(process_until([&] { return s.state->awaitingScreenRecording; }));
}

// Granted in the system's settings a moment after the ask, the permission's card goes at
// the page's next poll, well within a second and a half.
TEST_F(HomeView, AGrantedPermissionsCardGoesAtTheNextPoll) {
  start(R"({"flags":{"permissions":{"screen_recording":false},"permission_grant_after_ms":200}})");
  Shown s;
  ASSERT_TRUE(s.show());
  ASSERT_TRUE(process_until([&] { return s.text("cardContent") == s.t.w->translate("config_screen"); }));
  QQuickItem* button = s.item("cardButton");
  ASSERT_NE(button, nullptr);
  const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
  QTest::mouseClick(s.t.view.get(), Qt::LeftButton, {}, centre.toPoint());
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(process_until([&] { return s.text("cardContent") != s.t.w->translate("config_screen"); },
                            std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace ui_home

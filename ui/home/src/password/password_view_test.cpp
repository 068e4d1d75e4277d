// The permanent password dialog offscreen over the stand-in core (a HOME of its own): a
// password typed into the view is stored, the dialog opened again offers Remove, and
// Remove clears it.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "core_standin/standin.hpp"
#include "jvq_common/config/paths.hpp"
#include "testing/settings_reset.hpp"
#include "testing/testing.hpp"
#include "ui_home/password_dialog.hpp"
#include "window_fixture.hpp"

namespace ui_home {
namespace {

using ui_core::testing::process_until;

QQuickItem* named(QQuickItem* root, const char* name) {
  for (QQuickItem* i : ui_core::testing::all_items(root))
    if (i->objectName() == QLatin1String(name)) return i;
  return nullptr;
}

TEST(PasswordView, SetAndRemoveThroughTheStandin) {
  quillon_testing::TempDir sockets, home_dir;
  quillon_testing::ScopedEnv home_env{"HOME", home_dir.path().string()};
  ui_core::testing::gui_app();
  ASSERT_TRUE(jvq_common::config::set_ipc_socket_root(sockets.path().string()));
  quillon_testing::reset_process_state_for_tests();
  auto s = core_standin::parse_scenario("{}");
  ASSERT_TRUE(s);
  auto core = std::make_unique<core_standin::StandinCore>(*s);
  core->install();
  {
    ui_core::testing::TestWindow t;
    ASSERT_TRUE(t.show());
    auto model_of = [&]() -> SetPasswordModel* {
      auto tags = t.w->dialogs().tags();
      return tags.isEmpty() ? nullptr : qobject_cast<SetPasswordModel*>(t.w->dialogs().find(tags[0])->content());
    };
    int callbacks = 0;
    setPasswordDialog(*t.w, [&] { ++callbacks; });
    SetPasswordModel* m = model_of();
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(m->localPasswordSet());
    QQuickItem* field = nullptr;
    ASSERT_TRUE(process_until([&] { return (field = named(t.view->contentItem(), "password")) && field->width() > 0; }));
    ASSERT_NE(named(t.view->contentItem(), "ruleTags"), nullptr);
    // Typed into the password field, which has the focus, as a user does.
    ASSERT_TRUE(process_until([&] { return t.view->activeFocusItem() && field->isAncestorOf(t.view->activeFocusItem()); }));
    for (QChar c : QStringLiteral(" Quillon2026 ")) QTest::keyClick(t.view.get(), c.toLatin1());
    ASSERT_EQ(m->password(), " Quillon2026 ");
    m->setConfirmation(QStringLiteral("Quillon2026"));
    m->submit();
    ASSERT_TRUE(process_until([&] { return t.w->dialogs().tags().isEmpty(); }));
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(t.w->ffi().impl()->mainGetCommonSync("local-permanent-password-set"), "true");

    setPasswordDialog(*t.w);
    m = model_of();
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->localPasswordSet());
    EXPECT_EQ(m->buttons().size(), 3);
    m->remove();
    ASSERT_TRUE(process_until([&] { return t.w->dialogs().tags().isEmpty(); }));
    EXPECT_EQ(t.w->ffi().impl()->mainGetCommonSync("local-permanent-password-set"), "false");
    EXPECT_EQ(callbacks, 1);
    // The password never reaches the call log in clear.
    for (const auto& e : core->calls().entries()) EXPECT_EQ(e.args.find("Quillon2026"), std::string::npos) << e.op;
  }
  quillon_testing::wait_for_background_stores();
  core.reset();
  (void)jvq_common::config::set_ipc_socket_root("/tmp");
}

}  // namespace
}  // namespace ui_home
